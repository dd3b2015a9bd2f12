// kelmora.triangles: STL surface files (ASCII and binary read, binary written) and the
// closure check of a triangulated surface.
#include "kx_py.hpp"
#include "stl_kernel.hpp"

using namespace kx::py;
namespace tri = kx::triangles;

namespace {

const char* kModuleDoc =
    "STL surface files and the check of triangulated surfaces.\n"
    "\n"
    "A triangle array is n x 3 x 3 floats: triangle, corner, coordinate; corners counter-\n"
    "clockwise seen from outside give an outward normal. STL numbers carry no unit: this\n"
    "module never scales, its callers multiply the array by their own factor.\n"
    "\n"
    "read_stl(path)              triangles of an ASCII or binary STL file\n"
    "write_stl(path, triangles)  a binary STL file\n"
    "check(triangles)            bounds, area, volume, open and non-manifold edges,\n"
    "                            degenerate triangles and whether the surface is watertight\n";

Obj triangle_array(size_t n, const double* values) {
  Array<double> out = new_array<double>({static_cast<Py_ssize_t>(n), 3, 3});
  if (n) std::copy(values, values + 9 * n, out.data);
  return out.obj;
}

Obj vector3(const double* v) {
  Array<double> out = new_array<double>({3});
  for (int i = 0; i < 3; ++i) out[static_cast<size_t>(i)] = v[i];
  return out.obj;
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__", kModuleDoc);

  m.def("read_stl", "path", [](Args& a) -> Obj {
    Obj path = a["path"];
    std::string file = fspath(path);
    std::optional<tri::FileContent> content;
    uint64_t n = 0;
    {
      NoGil nogil;
      content.emplace(file);
    }
    std::string_view bytes = content->bytes();
    if (tri::is_binary(bytes, n)) {
      Array<double> out = new_array<double>({static_cast<Py_ssize_t>(n), 3, 3});
      NoGil nogil;
      tri::binary_corners(bytes, n, out.data);
      return out.obj;
    }
    tri::AsciiResult r;
    {
      NoGil nogil;
      r = tri::parse_ascii(bytes);
    }
    switch (r.status) {
      case tri::AsciiResult::not_stl:
        throw ValueError(path.str() + " is neither a binary nor an ASCII STL file");
      case tri::AsciiResult::incomplete:
        throw ValueError(path.str() + ": the ASCII STL file is incomplete");
      case tri::AsciiResult::bad_number:
        throw ValueError(kx::parity::float_parse_error(r.bad_word));
      case tri::AsciiResult::ok:
        break;
    }
    return triangle_array(r.corners.size() / 9, r.corners.data());
  }, "Triangles (n x 3 x 3 floats) of an ASCII or binary STL file.");

  m.def("write_stl", "path, triangles", [](Args& a) -> Obj {
    Obj flat = import("numpy").attr("asarray")(a["triangles"], "dtype"_a = "float64").attr("reshape")(-1, 3, 3);
    Array<double> t = as_array<double>(flat);
    size_t n = static_cast<size_t>(t.shape[0]);
    if (n > tri::kMaxTriangles) throw ValueError("a binary STL file holds at most 4294967295 triangles");
    std::string file = fspath(a["path"]);
    NoGil nogil;
    tri::write_file(file, tri::binary_file(t.data, n));
    return none();
  }, "Writes triangles (n x 3 x 3, or any layout of whole corners) as a binary STL file.");

  m.def("check", "triangles", [](Args& a) -> Obj {
    Array<double> t = as_array<double>(a["triangles"]);
    if (t.shape.size() != 3 || t.shape[1] != 3 || t.shape[2] != 3)
      throw ValueError("triangles must be an n x 3 x 3 array of corners");
    if (t.shape[0] == 0) throw ValueError("the surface has no triangles to check");
    tri::SurfaceCheck c;
    {
      NoGil nogil;
      c = tri::check_surface(t.data, static_cast<size_t>(t.shape[0]));
    }
    Obj d = dict();
    d.set_item("triangles", integer(t.shape[0]));
    d.set_item("bounds", tuple({vector3(c.lo), vector3(c.hi)}));
    d.set_item("area", floating(c.area));
    d.set_item("volume", floating(c.volume));
    d.set_item("open_edges", integer(c.open_edges));
    d.set_item("nonmanifold_edges", integer(c.nonmanifold_edges));
    d.set_item("degenerate", integer(c.degenerate));
    d.set_item("watertight", boolean(c.open_edges == 0 && c.nonmanifold_edges == 0));
    return d;
  }, "Size and closure of a triangulated surface (n x 3 x 3): triangles, bounds, area, signed\n"
     "volume (positive for outward normals), open and non-manifold edges, degenerate\n"
     "triangles and whether it is watertight.");
}
