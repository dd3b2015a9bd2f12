// Picking on a built part (a drawing.ModelMesh): the selection boxes in which fillets,
// chamfers and shells keep the edges and faces they work on, the test that finds them again
// on a rebuilt part, and the flat faces offered as sketch planes. The arithmetic is in
// kernel/pick; these functions read the mesh and return new values.
#include <cstdint>

#include "design.hpp"
#include "pick.hpp"

using namespace kx::py;

namespace kx::design {
namespace {

// Runs the kernel, turning its refusals into the errors NumPy's min/max and indexing give.
template <class F>
auto guarded(F&& f) {
  try {
    return f();
  } catch (const PickError& e) {
    std::string what = e.what();
    // PickError is the one type the kernel throws for both refusals, so the opening words of its
    // message decide here: text that starts with "a node index" becomes IndexError, the rest
    // ValueError. Rewording that message in the kernel changes which error Python sees.
    if (what.rfind("a node index", 0) == 0) throw IndexError(what);
    throw ValueError(what);
  }
}

// The reshape lets a single point (x, y, z) pass as one row; a count of numbers that is not a
// multiple of 3 raises NumPy's ValueError. No points at all give zero rows, and refusing those is
// left to the kernel.
Array<double> points(const Obj& P) {
  return as_array<double>(import("numpy").attr("asarray")(P, "dtype"_a = "float").attr("reshape")(-1, 3));
}

// Flattened row by row: triangle i of an m x 3 array ends up at 3i to 3i + 2, the layout the
// kernel expects, and a polyline keeps its order.
Array<int64_t> indices(const Obj& T) {
  return as_array<int64_t>(import("numpy").attr("asarray")(T, "dtype"_a = "int64").attr("reshape")(-1));
}

Obj box_list(const Box& b) {
  Obj out = list();
  for (double x : b) append(out, floating(x));
  return out;
}

Obj vec_array(const Vec3& v) {
  Array<double> a = new_array<double>({3});
  for (int j = 0; j < 3; ++j) a[j] = v[j];
  return a.obj;
}

Box box_arg(const Obj& box) {
  std::vector<Obj> f = gui::unpack(box, 6);
  Box b;
  for (int j = 0; j < 6; ++j) b[j] = to_float(f[j]);
  return b;
}

}  // namespace

void add_pickboxes(Module& m) {
  m.def(
      "_box_of", "P, size, rel",
      [](Args& a) -> Obj {
        Array<double> P = points(a["P"]);
        const double size = to_float(a["size"]), rel = to_float(a["rel"]);
        // For the points (0, 0, 0) and (3, 4, 0) with size 10 and rel 0.05, the diagonal is 5 and
        // the padding 0.25 + 0.001, so x runs from -0.251 to 3.251 and z from -0.251 to 0.251.
        return box_list(guarded([&] { return box_of(P.data, size_t(P.rows()), size, rel); }));
      },
      "[xmin, ymin, zmin, xmax, ymax, zmax] of the points P (n x 3), padded on every side by\n"
      "rel times the diagonal of their box plus 1e-4 * size. ValueError without points.");
  m.def(
      "curve_box", "mm, tag",
      [](Args& a) -> Obj {
        Obj mm = a["mm"];
        Obj polys = mm.attr("curves").item(a["tag"]);
        Array<double> X = points(mm.attr("nodes"));
        // The box needs only the extent of the edge, so its polylines are run together into one
        // list; a node that ends one and starts the next merely appears twice.
        std::vector<int64_t> idx;
        for (const Obj& poly : to_vector(polys)) {
          Array<int64_t> p = indices(poly);
          idx.insert(idx.end(), p.data, p.data + p.size());
        }
        const double size = to_float(mm.attr("size"));
        return box_list(guarded([&] { return box_of_nodes(X.data, size_t(X.rows()), idx.data(), idx.size(), size, 0.05); }));
      },
      "The selection box of model edge `tag` of the ModelMesh mm (5 % of the edge's diagonal\n"
      "and 1e-4 of the part's size around it).");
  m.def(
      "curve_traits", "mm, tag",
      [](Args& a) -> Obj {
        Obj mm = a["mm"];
        Array<double> X = points(mm.attr("nodes"));
        // Unlike in curve_box, the polylines stay separate and in order, since the chord and the
        // test for a closed curve depend on where each one starts and ends.
        std::vector<std::vector<int64_t>> polys, faces;
        for (const Obj& poly : to_vector(mm.attr("curves").item(a["tag"]))) {
          Array<int64_t> p = indices(poly);
          polys.emplace_back(p.data, p.data + p.size());
        }
        // The triangles of all the faces go in, without their tags; which of them the edge joins
        // is worked out by the kernel.
        for (const auto& [tag, tris] : items(mm.attr("faces"))) {
          Array<int64_t> T = indices(tris);
          faces.emplace_back(T.data, T.data + T.size());
        }
        // A part of size 0.1 gives a tolerance of 1e-5.
        const double tol = 1e-4 * to_float(mm.attr("size"));
        CurveTraits t = guarded([&] { return curve_traits(X.data, size_t(X.rows()), polys, faces, tol); });
        // Indexed by CurveTraits::kind, so the order must stay that of the kernel's 0, 1, 2, and a
        // new kind there needs a name here.
        static const char* kinds[] = {"line", "closed", "curve"};
        Obj out = dict(), sides = list();
        out.set_item("kind", kinds[t.kind]);
        out.set_item("dir", list({floating(t.dir[0]), floating(t.dir[1]), floating(t.dir[2])}));
        for (const Vec3& s : t.sides) append(sides, list({floating(s[0]), floating(s[1]), floating(s[2])}));
        out.set_item("sides", sides);
        return out;
      },
      "The traits by which the build finds model edge `tag` of the ModelMesh mm again on a\n"
      "changed part: {\"kind\": \"line\", \"closed\" or \"curve\", \"dir\": unit chord or axis,\n"
      "\"sides\": unit directions to the faces it joins}.");
  m.def(
      "face_box", "mm, tag",
      [](Args& a) -> Obj {
        Obj mm = a["mm"];
        Array<int64_t> T = indices(mm.attr("faces").item(a["tag"]));
        Array<double> X = points(mm.attr("nodes"));
        const double size = to_float(mm.attr("size"));
        return box_list(guarded([&] { return box_of_nodes(X.data, size_t(X.rows()), T.data, T.size(), size, 0.02); }));
      },
      "The selection box of face `tag` of the ModelMesh mm (2 % of the face's diagonal and\n"
      "1e-4 of the part's size around its nodes).");
  m.def(
      "inside", "box, P",
      [](Args& a) -> Obj {
        Box b = box_arg(a["box"]);
        Array<double> P = points(a["P"]);
        return boolean(guarded([&] { return inside(b, P.data, size_t(P.rows())); }));
      },
      "Whether every point of P (n x 3) lies in the box, its faces included.");
  m.def(
      "flat_faces", "mm",
      [](Args& a) -> Obj {
        Obj mm = a["mm"];
        // One array holds the triangles of the whole mesh; the loop cuts it into faces by their
        // triangle counts, which works only while both follow the order of mm.faces.
        Array<int64_t> T = as_array<int64_t>(import("kelmora.drawing").attr("oriented_triangles")(mm));
        Array<double> X = points(mm.attr("nodes"));
        Obj np = import("numpy"), out = dict();
        size_t start = 0;
        std::vector<char> seen;
        for (const auto& [tag, F] : items(mm.attr("faces"))) {
          const size_t k = size_t(np.attr("shape")(F)[0].as<long long>());
          if (k == 0) continue;
          // T.size() counts numbers, three to a triangle: with start 10 and k 4 at least 42 are
          // needed. Tested before the pointer is formed, so a short array raises an error instead
          // of being read past its end.
          if (3 * (start + k) > T.size()) throw ValueError("the oriented triangles do not match the faces");
          std::optional<Flat> flat;
          {
            const int64_t* rows = T.data + 3 * start;
            const size_t n_nodes = size_t(X.rows());
            flat = guarded([&] { return flat_face(X.data, n_nodes, rows, k, seen); });
          }
          // Moved on before the result is looked at, as a curved face takes up its rows too.
          start += k;
          if (flat) out.set_item(tag, tuple({vec_array(flat->centre), vec_array(flat->normal)}));
        }
        return out;
      },
      "{face tag: (centre, outward unit normal)} of the flat faces of the ModelMesh mm, in the\n"
      "order of mm.faces; curved faces, faces without triangles and faces without area are left\n"
      "out.");
}

}  // namespace kx::design
