// The triangle finder of the particles and of the interpolators of a 2D vector field: a
// Matplotlib TriFinder over the kernel's grid of triangles (kernel/trigrid.hpp), built in a
// fraction of the time of Matplotlib's trapezoid map and answering a few hundred points in
// microseconds, with the same answers (-1 outside). _GridTriangulation is a triangulation
// whose get_trifinder gives it, so its interpolators use it too.
#include "arrays.hpp"
#include "kernel/trigrid.hpp"

namespace kx::viewer {

namespace {

Obj mtri() { return import("matplotlib.tri"); }

}  // namespace

void add_finder_classes(Module& m) {
  Class f(m, "_GridTriFinder", {mtri().attr("TriFinder")},
          "A triangle finder over a grid of the triangles: the index of the triangle holding each\n"
          "point, -1 outside.");
  f.def("__init__", "self, triangulation", [](Args& a) -> Obj {
    Obj self = a.self(), tri = a["triangulation"];
    super(a).attr("__init__")(tri);
    Array<double> x = as_array<double>(tri.attr("x")), y = as_array<double>(tri.attr("y"));
    Array<std::int64_t> t = as_array<std::int64_t>(tri.attr("get_masked_triangles")());
    std::unique_ptr<TriangleGrid> grid;
    {
      NoGil free;
      grid = std::make_unique<TriangleGrid>(x.data, y.data, x.size(), t.data, t.size() / 3);
    }
    set_state(self, std::move(grid), "_grid");
    return none();
  });
  f.def("__call__", "self, x, y", [](Args& a) -> Obj {
    Obj xa = farr(a["x"]), ya = farr(a["y"]);
    Obj shape = xa.attr("shape");
    if (!(shape == ya.attr("shape"))) throw ValueError("x and y must be array-like with the same shape");
    Array<double> x = as_array<double>(xa), y = as_array<double>(ya);
    Array<std::int64_t> out = new_array<std::int64_t>({static_cast<Py_ssize_t>(x.size())});
    const TriangleGrid& grid = get_state<TriangleGrid>(a.self(), "_grid");
    grid.find_many(x.data, y.data, x.size(), out.data);
    return out.obj.attr("reshape")(shape).attr("astype")("int32");
  }, "The index of the triangle holding each point (x, y), -1 outside.");
  f.finish();

  Class t(m, "_GridTriangulation", {mtri().attr("Triangulation")},
          "A triangulation whose triangle finder is a _GridTriFinder, made on first use.");
  t.def("get_trifinder", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj have = self.attr_or("_kx_finder", none());
    if (have.is_none()) {
      have = a.module().attr("_GridTriFinder")(self);
      self.setattr("_kx_finder", have);
    }
    return have;
  }, "The triangulation's grid triangle finder.");
  t.finish();
}

}  // namespace kx::viewer
