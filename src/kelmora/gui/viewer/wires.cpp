// Wire outlines of the features of a designed part, as polylines in model coordinates:
// sketched regions, extrusions and revolutions from their real sketch contours, the copies
// of a pattern or mirror from the feature they repeat, and everything else as its box. The
// functions only compute: they draw nothing and change none of the records they read.
#include <cmath>

#include "arrays.hpp"
#include "kernel/wires.hpp"

namespace kx::viewer {

namespace {

// Imported at each call and not kept in a static; after the first time Python answers from its
// table of loaded modules.
Obj partfile() { return import("kelmora.partfile"); }

// The polylines of the kernel as n x 3 arrays.
Obj polylines(const std::vector<std::vector<wires::P3>>& lines) {
  Obj out = list();
  for (const auto& l : lines) {
    Array<double> a = new_array<double>({static_cast<Py_ssize_t>(l.size()), 3});
    // The array is filled row by row: the coordinates of point i lie at 3i, 3i + 1 and 3i + 2.
    for (size_t i = 0; i < l.size(); ++i)
      for (int j = 0; j < 3; ++j) a.data[3 * i + j] = l[i][static_cast<size_t>(j)];
    append(out, a.obj);
  }
  return out;
}

// The 2-row polyline from P[i] + a to P[i] + b.
Obj segment(const Obj& P, size_t i, const Obj& a, const Obj& b) {
  Obj p = P.item(integer(static_cast<long long>(i)));
  return np().attr("vstack")(list({add(p, a), add(p, b)}));
}

// The closed loops of a sketch in model coordinates, each repeating its first point.
std::vector<Obj> loops(const Obj& sk) {
  Obj SK = import("kelmora.sketch");
  std::vector<Obj> out;
  for (const Obj& o : to_vector(SK.attr("outlines")(sk))) {
    Obj uv = farr(o);
    // The first row is added before the change to model coordinates, so both ends of a loop map to
    // the same point. A square of 4 points gives 5 rows, and the lengths given to loop_samples
    // below count that repeated row.
    Obj closed = np().attr("vstack")(list({uv, uv[builtin("slice")(integer(1))]}));
    out.push_back(farr(SK.attr("to_model")(sk, closed)));
  }
  return out;
}

Obj vec3(double x, double y, double z) { return farr(list({floating(x), floating(y), floating(z)})); }

Obj sketched_wires(const Obj& f, const Obj& depth) {
  Obj q = f["params"], kind = f["kind"], out = list();
  Obj sk = q["sketch"];
  // A sketch on its own is shown on the XY plane at offset 0, whatever plane it names. The copy
  // keeps the feature's own record unchanged, and a shallow one is enough because only top-level
  // keys are replaced.
  if (equals(kind, "sketch")) {
    sk = builtin("dict")(sk);
    sk.set_item("plane", str("XY"));
    sk.set_item("offset", floating(0.0));
  }
  if (equals(kind, "sketch")) {
    // Without a depth, or with 0, just the flat loops are returned. Otherwise each loop is
    // repeated at the depth and joined to its copy by upright lines; a negative depth puts the
    // copy below.
    const bool deep = !depth.is_none() && to_float(depth) != 0.0;
    Obj up = deep ? vec3(0, 0, to_float(depth)) : Obj();
    for (const Obj& L : loops(sk)) {
      append(out, L);
      if (!deep) continue;
      append(out, add(L, up));
      for (size_t i : wires::loop_samples(static_cast<size_t>(L.len()), 6))
        append(out, segment(L, i, vec3(0, 0, 0), up));
    }
  } else if (equals(kind, "extrude")) {
    Obj nrm = farr(import("kelmora.sketch").attr("normal")(sk));
    // A "through" extrusion keeps these zeros, so its outlines stay on the sketch's plane; other
    // modes take the two ends from _extrude_span.
    double s0 = -0.0, s1 = 0.0;
    if (!equals(get(q, "mode", none()), "through")) {
      Obj span = partfile().attr("_extrude_span")(q);
      s0 = to_float(span[0]);
      s1 = to_float(span[1]);
    }
    // The ends are signed distances along the normal: a span of -2 to 3 with the normal along z
    // puts the loops 2 below and 3 above the sketch.
    Obj a = mul(nrm, floating(s0)), b = mul(nrm, floating(s1));
    for (const Obj& L : loops(sk)) {
      append(out, add(L, a));
      append(out, add(L, b));
      for (size_t i : wires::loop_samples(static_cast<size_t>(L.len()), 6)) append(out, segment(L, i, a, b));
    }
  } else {  // revolve
    Obj pf = partfile();
    Obj axis = pf.attr("revolve_axis")(q);
    Obj p3 = axis[2], d3 = axis[3], rotate = pf.attr("_rotate_points");
    const double ang = to_float(builtin("float")(get(q, "angle", integer(360)))) * M_PI / 180.0;
    // The small tolerance lets 360 degrees count as a full turn in spite of rounding.
    const bool partial = ang < 2 * M_PI - 1e-9;
    // Rings stand at quarters of the angle. A full turn has them at 0, 90, 180 and 270 degrees, as
    // a fifth would fall on the first; a turn of 180 has 0, 45, 90, 135 and 180, so its end face
    // is drawn too.
    const int rings = partial ? 5 : 4;
    const std::vector<double> arc = wires::angles(ang, 48);
    for (const Obj& L : loops(sk)) {
      for (int k = 0; k < rings; ++k) append(out, farr(rotate(L, p3, d3, floating(k * ang / 4))));
      const std::vector<size_t> rows = wires::loop_samples(static_cast<size_t>(L.len()), 4);
      Obj idx = list();
      for (size_t i : rows) append(idx, integer(static_cast<long long>(i)));
      // The type is given because an empty list would otherwise become a float array, which cannot
      // be used as an index.
      Obj picked = L.item(np().attr("asarray")(idx, "dtype"_a = "int64"));
      // Turn all sample points together through each angle, then read each point's arc.
      Obj turned = list();
      for (double t : arc) append(turned, farr(rotate(picked, p3, d3, floating(t))));
      Obj stack = np().attr("stack")(turned, "axis"_a = 1);  // samples x 48 x 3
      for (size_t j = 0; j < rows.size(); ++j)
        append(out, np().attr("ascontiguousarray")(stack.item(integer(static_cast<long long>(j)))));
    }
  }
  return out;
}

}  // namespace

void add_wire_functions(Module& m) {
  m.def("_source_feature", "feats, f, upto", [](Args& a) -> Obj {
    Obj params = get(a["f"], "params", dict());
    Obj name = get(params, "source", str(""));
    // A missing source and the whole body both name no single feature to repeat.
    if (!name.truthy() || name == partfile().attr("WHOLE_BODY")) return none();
    std::vector<Obj> feats = to_vector(a["feats"]);
    const long long upto = a["upto"].as<long long>();
    // Only features before upto are searched, so a copy never finds itself or a later feature.
    // When names repeat, the earliest wins.
    for (long long i = 0; i < upto && i < static_cast<long long>(feats.size()); ++i)
      if (get(feats[static_cast<size_t>(i)], "name", none()) == name) return feats[static_cast<size_t>(i)];
    return none();
  }, "The earlier feature that a pattern or mirror repeats, or None.");

  m.def("_primary_wires", "f, dim, depth=None", [](Args& a) -> Obj {
    Obj f = a["f"], kind = f["kind"];
    if (equals(kind, "sketch") || equals(kind, "extrude") || equals(kind, "revolve"))
      return sketched_wires(f, a["depth"]);
    Obj box = a.module().attr("_feature_bbox")(f, a["dim"]);
    // Any dim other than 2 is treated as 3D. Three coordinates are read from each corner in both
    // cases, so the box must always have them.
    const int dim = a["dim"] == integer(2) ? 2 : 3;
    Array<double> lo = as_array<double>(box[0]), hi = as_array<double>(box[1]);
    return polylines(wires::box_wires({lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}, dim));
  }, "The polylines of a feature that makes material of its own.");

  m.def("_feature_wires", "feats, i, dim, depth=None", [](Args& a) -> Obj {
    Obj mod = a.module(), feats = a["feats"];
    Obj f = feats.item(a["i"]), kind = f["kind"], pf = partfile();
    Obj out = list();
    // Features that modify others have no outline of their own and give an empty list, as does a
    // copy whose source is not found.
    if (builtin("bool")(pf.attr("MODIFY_KINDS").attr("__contains__")(kind)).truthy()) return out;
    if (builtin("bool")(pf.attr("COPY_KINDS").attr("__contains__")(kind)).truthy()) {
      Obj src = mod.attr("_source_feature")(feats, f, a["i"]);
      if (src.is_none()) return out;
      // Computed once and then moved by each transform: 3 transforms of 12 lines give 36 pairs. A
      // source that is itself a copy comes out as its box, since _primary_wires does not follow
      // sources.
      Obj base = mod.attr("_primary_wires")(src, a["dim"], a["depth"]);
      // The copies carry the operation of the feature they repeat, not one of the pattern or
      // mirror: copies of a cut are cuts.
      Obj op = get(src, "op", str("add"));
      for (const Obj& t : to_vector(pf.attr("copy_transforms")(f, a["dim"])))
        for (const Obj& P : to_vector(base)) append(out, tuple({pf.attr("apply_transform_points")(P, t), op}));
      return out;
    }
    Obj op = get(f, "op", str("add"));
    for (const Obj& P : to_vector(mod.attr("_primary_wires")(f, a["dim"], a["depth"]))) append(out, tuple({P, op}));
    return out;
  }, "The (polyline, operation) pairs of the feature at index i: its own outline, or its copies.");
}

}  // namespace kx::viewer
