// New feature records: a display name no feature uses yet and the starting parameters of the
// kind, with empty sketches on the chosen plane. Nothing is shared with the arguments.
#include "design.hpp"

using namespace kx::py;

namespace kx::design {
namespace {

Obj fl(double v) { return floating(v); }
Obj point(double x, double y, double z) { return list({fl(x), fl(y), fl(z)}); }

}  // namespace

void add_records(Module& m) {
  m.def(
      "new_feature", "kind, op, feats, plane",
      [](Args& a) -> Obj {
        Obj mod = this_mod(), kind = a["kind"], op = a["op"], feats = a["feats"], plane = a["plane"];
        Obj label = tr(mod.attr("KIND_LABEL").item(kind));
        Obj taken = builtin("set")();
        for (const Obj& f : to_vector(feats))
          if (f.contains("name")) taken.attr("add")(f.item("name"));
        Obj name;
        for (long long n = 1;; ++n) {
          name = add(label, add(str(" "), builtin("str")(integer(n))));
          if (!taken.contains(name)) break;
        }
        if (plane.is_none() || !plane.truthy()) plane = str("XY");
        Obj new_sketch = import("kelmora.sketch").attr("new");
        auto empty = [&](const Obj& pl, double offset) { return new_sketch(pl, fl(offset)); };
        Obj q = dict();
        for (const char* k : {"extrude", "revolve", "rib", "hole"})
          if (equals(kind, k)) q.set_item("sketch", empty(plane, 0.0));
        auto set = [&](const char* k, const Obj& v) { q.set_item(k, v); };
        if (equals(kind, "extrude")) {
          set("depth", fl(0.01));
          set("mode", str(equals(op, "cut") ? "through" : "blind"));
          set("reverse", false_());
          set("draft", fl(0.0));
        } else if (equals(kind, "revolve")) {
          set("axis", str("v"));
          set("angle", fl(360.0));
          set("u1", fl(0.0));
          set("v1", fl(0.0));
          set("u2", fl(0.0));
          set("v2", fl(1.0));
        } else if (equals(kind, "sweep")) {
          set("sketch", empty(plane, 0.0));
          set("path", empty(str(equals(plane, "XY") ? "XZ" : "XY"), 0.0));
        } else if (equals(kind, "loft")) {
          set("sections", list({empty(plane, 0.0), empty(plane, 0.02)}));
          set("ruled", false_());
        } else if (equals(kind, "rib")) {
          set("thickness", fl(0.002));
          set("depth", fl(0.01));
          set("side", str("both"));
          set("reverse", false_());
        } else if (equals(kind, "hole")) {
          set("type", str("simple"));
          set("size", str("M6"));
          set("fit", str("normal"));
          set("end", str("through"));
          set("depth", fl(0.01));
          set("reverse", false_());
        } else if (equals(kind, "fillet")) {
          set("radius", fl(0.002));
          set("edges", list());
        } else if (equals(kind, "chamfer")) {
          set("distance", fl(0.002));
          set("edges", list());
        } else if (equals(kind, "shell")) {
          set("thickness", fl(0.002));
          set("outward", false_());
          set("faces", list());
        } else if (equals(kind, "pattern_linear") || equals(kind, "pattern_circular")) {
          Obj srcs = mod.attr("sources")(feats, kind);
          set("source", srcs.truthy() ? srcs[-1] : str(""));
          if (equals(kind, "pattern_linear")) {
            set("dx", fl(1.0));
            set("dy", fl(0.0));
            set("dz", fl(0.0));
            set("spacing", fl(0.02));
            set("count", integer(3));
          } else {
            for (const char* k : {"x", "y", "z", "ax", "ay"}) set(k, fl(0.0));
            set("az", fl(1.0));
            set("count", integer(4));
            set("angle", fl(360.0));
          }
        } else if (equals(kind, "mirror")) {
          set("source", import("kelmora.partfile").attr("WHOLE_BODY"));
          set("plane", str("YZ"));
          set("offset", fl(0.0));
        } else if (equals(kind, "plane")) {
          set("how", str("offset"));
          set("base", plane);
          set("distance", fl(0.01));
          set("axis", str("u"));
          set("angle", fl(30.0));
          set("p1", point(0, 0, 0));
          set("p2", point(0.01, 0, 0));
          set("p3", point(0, 0.01, 0));
        } else if (equals(kind, "axis")) {
          set("p1", point(0, 0, 0));
          set("p2", point(0, 0, 0.01));
        }
        Obj rec = dict();
        rec.set_item("name", name);
        rec.set_item("kind", kind);
        rec.set_item("op", op);
        rec.set_item("params", q);
        return rec;
      },
      "A new feature record of `kind`: the first free name (label and number), the starting\n"
      "parameters, and empty sketches on `plane` (\"XY\" for None).");
}

}  // namespace kx::design
