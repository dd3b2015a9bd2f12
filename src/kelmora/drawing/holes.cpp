// The holes of a part as its features make them, for the drawing's hole callouts: hole
// features (simple, counterbored, countersunk, tapped; through or blind), round cuts (a
// cylinder cut, a disk cut from a flat part, the circles of an extruded cut), the round inner
// loops of an extruded profile, the bores about the axis of a revolution, and their copies by
// patterns and mirrors. Each
// hole is its position, its drilling axis, the radii of the circles it shows where it is
// drilled, and its callout text (diameter, then counterbore or countersink as the hole tool
// made it). Fillets and chamfers make no holes. The description is only read.
#include <cmath>
#include <optional>

#include "drawing.hpp"

namespace kx::drawing::bind {

namespace {

std::string mm_text(double metres) { return fmt_mm(floating(metres * 1000)); }

std::string g_text(double v) { return builtin("format")(floating(v), "g").as<std::string>(); }

struct Source {
  Obj feature;
  std::vector<PartHole> holes;
};

// The callout text and the radii of a hole feature's parameters.
void describe_hole(const Obj& q, PartHole& h) {
  Obj pf = import("kelmora.partfile");
  Obj dims = pf.attr("hole_dims")(q);
  const std::string kind = get(q, "type", str("simple")).as<std::string>();
  const double d = to_float(dims["d"]);
  const bool blind = dims.contains(str("depth"));
  std::string text;
  if (kind == "tapped" && dims.contains(str("thread_d"))) text = "M" + mm_text(to_float(dims["thread_d"]));
  else text = "\u2300" + mm_text(d);
  if (blind) text += " \u21A7" + mm_text(to_float(dims["depth"]));
  h.radii = {d / 2};
  if (kind == "cbore") {
    const double cd = to_float(dims["cbore_d"]);
    text += " \u2334\u2300" + mm_text(cd) + " \u21A7" + mm_text(to_float(dims["cbore_depth"]));
    h.radii.push_back(cd / 2);
  } else if (kind == "csk") {
    const double cd = to_float(dims["csk_d"]);
    text += " \u2335\u2300" + mm_text(cd) + " \u00D7 " + g_text(to_float(dims["csk_angle"])) + "\u00B0";
    h.radii.push_back(cd / 2);
  }
  h.label = text;
}

// The centre and radius of a closed contour of sketch sk that is one whole circle: a circle
// shape, a circle, or arcs that all run round one centre at one radius.
std::optional<std::pair<Obj, double>> round_contour(const Obj& sk, const Obj& c) {
  if (c["segs"].is_none()) {
    Obj e = get(sk, "entities")[c["entity"]];
    if (!equals(get(e, "type", str("")), "circle")) return std::nullopt;
    return std::pair{list({e["xc"], e["yc"]}), to_float(e["r"])};
  }
  const std::vector<Obj> segs = to_vector(c["segs"]);
  if (segs.size() == 1 && equals(segs[0][0], "circle")) return std::pair{segs[0][1], to_float(segs[0][2])};
  if (segs.empty()) return std::nullopt;
  double cu = 0, cv = 0, r = 0;
  for (size_t i = 0; i < segs.size(); ++i) {
    const Obj& s = segs[i];
    if (!equals(s[0], "arc")) return std::nullopt;
    const double u = to_float(s[2][0]), v = to_float(s[2][1]);
    const double ra = std::hypot(to_float(s[1][0]) - u, to_float(s[1][1]) - v);
    const double rb = std::hypot(to_float(s[3][0]) - u, to_float(s[3][1]) - v);
    if (i == 0) cu = u, cv = v, r = ra;
    const double tol = 1e-9 + 1e-7 * r;
    if (std::hypot(u - cu, v - cv) > tol || std::fabs(ra - r) > tol || std::fabs(rb - r) > tol) return std::nullopt;
  }
  return std::pair{segs[0][2], r};
}

// The holes an extruded profile makes: its round contours that leave no material inside.
// Contours at even nesting depth are outlines of material and those at odd depth openings in
// it; a cut turns that round, so there the round contours at even depth are its holes. A
// round outline of added material (a boss, a disc) is no hole, nor is a round island a cut
// leaves standing.
std::vector<PartHole> profile_holes(const Obj& sk, bool cut) {
  std::vector<PartHole> out;
  if (sk.is_none()) return out;
  Obj sketch = import("kelmora.sketch");
  const std::vector<Obj> contours = to_vector(sketch.attr("contours")(sk));
  if (contours.empty()) return out;
  const std::vector<Obj> depths = to_vector(sketch.attr("depths")(sk));
  double n[3];
  three(sketch.attr("normal")(sk), n, "a sketch's normal");
  for (size_t i = 0; i < contours.size() && i < depths.size(); ++i) {
    if ((depths[i].as<long long>() % 2 == 0) != cut) continue;
    const auto round = round_contour(sk, contours[i]);
    if (!round || !(round->second > 0)) continue;
    // A round contour with an island inside it (a ring cut round a hub) opens no hole.
    const double cu = to_float(round->first[0]), cv = to_float(round->first[1]);
    bool ring = false;
    for (size_t j = 0; j < contours.size() && j < depths.size() && !ring; ++j) {
      if (depths[j].as<long long>() != depths[i].as<long long>() + 1) continue;
      Array<double> o = as_array<double>(contours[j]["outline"]);
      ring = o.size() >= 2 && std::hypot(o[0] - cu, o[1] - cv) < round->second;
    }
    if (ring) continue;
    PartHole h;
    const Obj& c = round->first;
    three(sketch.attr("to_model")(sk, list({list({floating(to_float(c[0])), floating(to_float(c[1]))})}))[0], h.at,
          "a circle's centre");
    for (int k = 0; k < 3; ++k) h.axis[k] = n[k];
    h.radii = {round->second};
    h.label = "\u2300" + mm_text(2 * round->second);
    h.plain = true;
    out.push_back(h);
  }
  return out;
}

// The holes one feature makes where it stands (no copies).
std::vector<PartHole> own_holes(const Obj& f) {
  std::vector<PartHole> out;
  Obj q = get(f, "params", dict()), kind = get(f, "kind", str(""));
  Obj pf = import("kelmora.partfile");
  if (equals(kind, "hole")) {
    PartHole h;
    describe_hole(q, h);
    double axis[3];
    three(pf.attr("hole_axis")(q), axis, "a hole's axis");
    for (const Obj& p : to_vector(pf.attr("hole_points")(q))) {
      PartHole one = h;
      three(p, one.at, "a hole's position");
      for (int i = 0; i < 3; ++i) one.axis[i] = axis[i];
      out.push_back(one);
    }
    return out;
  }
  if (equals(kind, "revolve")) {
    // Only a whole turn makes round bores.
    if (to_float(get(q, "angle", floating(360.0))) < 360 - 1e-9) return out;
    Obj axis = pf.attr("revolve_axis")(q);
    PartHole h;
    three(axis[2], h.at, "a revolution's axis");
    three(axis[3], h.axis, "a revolution's axis");
    h.revolved = true;
    out.push_back(h);
    return out;
  }
  const bool cut = equals(get(f, "op", str("add")), "cut");
  // A sketched region is the profile of a part drawn flat and extruded as a whole.
  if (equals(kind, "extrude") || equals(kind, "sketch")) return profile_holes(get(q, "sketch", none()), cut);
  if (!cut) return out;
  PartHole h;
  const double r = to_float(get(q, "r", floating(0.0)));
  if (equals(kind, "disk")) {
    if (!(r > 0)) return out;
    h.at[0] = to_float(get(q, "xc", floating(0.0)));
    h.at[1] = to_float(get(q, "yc", floating(0.0)));
    h.radii = {r};
    h.label = "\u2300" + mm_text(2 * r);
    h.plain = true;
    out.push_back(h);
    return out;
  }
  if (!equals(kind, "cylinder")) return out;
  const double v[3] = {to_float(get(q, "ax", floating(0.0))), to_float(get(q, "ay", floating(0.0))),
                       to_float(get(q, "az", floating(1.0)))};
  const double len = std::hypot(v[0], v[1], v[2]);
  if (!(r > 0) || !(len > 0)) return out;
  h.at[0] = to_float(get(q, "x", floating(0.0)));
  h.at[1] = to_float(get(q, "y", floating(0.0)));
  h.at[2] = to_float(get(q, "z", floating(0.0)));
  for (int i = 0; i < 3; ++i) h.axis[i] = v[i] / len;
  h.radii = {r};
  h.label = "\u2300" + mm_text(2 * r);
  h.plain = true;
  out.push_back(h);
  return out;
}

// A hole carried by one copy of a pattern or mirror.
PartHole carried(const PartHole& h, const Obj& t) {
  Obj pf = import("kelmora.partfile");
  Obj np = import("numpy");
  Obj P = np.attr("array")(list({list({floating(h.at[0]), floating(h.at[1]), floating(h.at[2])}),
                                 list({floating(h.at[0] + h.axis[0]), floating(h.at[1] + h.axis[1]),
                                       floating(h.at[2] + h.axis[2])})}));
  Obj Q = pf.attr("apply_transform_points")(P, t);
  PartHole out = h;
  double tip[3];
  three(Q[0], out.at, "a carried point");
  three(Q[1], tip, "a carried point");
  for (int i = 0; i < 3; ++i) out.axis[i] = tip[i] - out.at[i];
  return out;
}

}  // namespace

std::vector<PartHole> part_holes(const Obj& g, const Obj& dim) {
  Obj pf = import("kelmora.partfile");
  Obj copy = import("copy").attr("deepcopy")(g);
  pf.attr("resolve_references")(copy);
  Obj feats = get(copy, "features", list());
  if (feats.is_none()) return {};
  Obj copy_kinds = pf.attr("COPY_KINDS");
  std::vector<PartHole> all;
  std::vector<Source> sources;
  const std::vector<Obj> list_ = to_vector(feats);
  for (size_t i = 0; i < list_.size(); ++i) {
    const Obj& f = list_[i];
    if (copy_kinds.contains(get(f, "kind", str("")))) {
      Obj src = pf.attr("feature_source")(feats, f, integer(static_cast<long long>(i)));
      std::vector<PartHole> base;
      if (src.is_none()) base = all;  // a mirror of the whole body
      else
        for (const Source& s : sources)
          if (s.feature.get() == src.get()) base = s.holes;
      std::vector<PartHole> made;
      for (const Obj& t : to_vector(pf.attr("copy_transforms")(f, dim)))
        for (const PartHole& h : base) made.push_back(carried(h, t));
      all.insert(all.end(), made.begin(), made.end());
      continue;
    }
    std::vector<PartHole> own = own_holes(f);
    sources.push_back({f, own});
    all.insert(all.end(), own.begin(), own.end());
  }
  return all;
}

std::vector<PartHole> unfeatured_holes(const Obj& g, const Obj& mm, const std::vector<PartHole>& known) {
  std::vector<PartHole> out;
  if (mm.is_none()) return out;
  Obj feats = get(g, "features", none());
  bool read = feats.is_none() || to_vector(feats).empty();
  if (!read)
    for (const Obj& f : to_vector(feats)) read = read || equals(get(f, "kind", str("")), "cad") || equals(get(f, "kind", str("")), "stl");
  if (!read) return out;
  const double size = to_float(mm.attr("size"));
  auto same_line = [&](const double a[3], const double u[3], const double b[3], const double w[3]) {
    const double lu = std::hypot(u[0], u[1], u[2]), lw = std::hypot(w[0], w[1], w[2]);
    if (!(lu > 0) || !(lw > 0)) return false;
    const double c[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    if (std::hypot(c[0], c[1], c[2]) > 1e-6 * lu * lw) return false;
    const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double e[3] = {d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]};
    return std::hypot(e[0], e[1], e[2]) / lu <= 1e-6 * size;
  };
  for (const SpaceCircle& k : space_circles(mm)) {
    bool taken = false;
    for (const PartHole& h : known) taken = taken || same_line(h.at, h.axis, k.c, k.n);
    for (const PartHole& h : out) taken = taken || same_line(h.at, h.axis, k.c, k.n);
    if (taken) continue;
    PartHole h;
    for (int i = 0; i < 3; ++i) h.at[i] = k.c[i], h.axis[i] = k.n[i];
    h.revolved = true;
    out.push_back(h);
  }
  return out;
}

std::vector<PartHole> bored(const std::vector<PartHole>& holes, const Obj& mm) {
  std::vector<PartHole> out;
  if (mm.is_none()) return holes;
  MeshView v = mesh_view(mm);
  const double size = to_float(mm.attr("size"));
  // A bore through the part reads as its diameter; one that ends in the part as its diameter
  // and its depth.
  auto callout = [](const Bore& b) {
    std::string text = "\u2300" + mm_text(2 * b.r);
    if (b.open0 != b.open1) text += " \u21A7" + mm_text(b.t1 - b.t0);
    return text;
  };
  std::optional<PartBores> part;
  for (const PartHole& h : holes) {
    if (!h.plain && !h.revolved) {
      out.push_back(h);
      continue;
    }
    std::vector<Bore> bores;
    {
      NoGil nogil;
      if (!part) part.emplace(v.nodes.data, v.faces, size);
      bores = part->on_axis(h.at, h.axis);
    }
    if (h.revolved) {
      for (const Bore& b : bores) {
        PartHole one = h;
        one.revolved = false;
        one.radii = {b.r};
        one.label = callout(b);
        out.push_back(one);
      }
      continue;
    }
    PartHole one = h;
    const double r = h.radii.empty() ? 0.0 : h.radii[0];
    for (const Bore& b : bores)
      if (std::fabs(b.r - r) <= 1e-6 * size + 1e-5 * r) {
        one.label = callout(b);
        break;
      }
    out.push_back(one);
  }
  return out;
}

}  // namespace kx::drawing::bind
