// The layout of a drawing (render): the part's views projected (standard, pictorial, half
// section), its sections and details, one main scale and the arrangement of every view on
// the sheet, the user's moves, the views drawn with their labels, detail outlines and
// cutting lines, the automatic and the drawing's own dimensions, the border and the title
// block. Also the section and half-section views themselves (_section, _half_section).
// One call fills one new sheet; nothing is kept between calls. The numbers are worked out
// by the layout kernel (kernel/arrange.cpp, cut_views.cpp, callouts.cpp).
#include <map>
#include <optional>
#include <stdexcept>

#include "drawing.hpp"
#include "kx_messages.hpp"
#include "layout_kernel.hpp"

namespace kx::drawing::bind {

namespace L = kx::drawing::layout;
namespace S = kx::drawing::sheet;
using L::P2;

namespace {

// A cutting line this near a centre line (paper mm, half a wide line) runs on it.
constexpr double kOnCentreLine = 0.25;

Obj vec3(const double v[3]) { return float_array(v, {3}); }

Frame frame_of(const Obj& axes) {
  Frame f;
  three(axes[0], f.right, "the view's right axis");
  three(axes[1], f.up, "the view's up axis");
  three(axes[2], f.towards, "the view direction");
  return f;
}

// The two corners of a Projection's box.
std::pair<P2, P2> bbox(const Obj& p) {
  Obj bb = p.attr("bbox")();
  return {point(bb[0], "a view's extent"), point(bb[1], "a view's extent")};
}

// origin + P * f for a polyline of n x 2 view coordinates, appended to the sheet as
// Sheet.line would (fewer than two points add nothing).
void paper_line(const Obj& sheet_lines, P2 origin, double f, const Obj& P, const Obj& style) {
  Array<double> p = as_array<double>(P);
  if (p.size() % 2) throw ValueError("a polyline of a view must have two columns");
  const Py_ssize_t n = static_cast<Py_ssize_t>(p.size() / 2);
  if (n < 2) return;
  Array<double> out = new_array<double>({n, 2});
  for (Py_ssize_t i = 0; i < n; ++i) {
    out.data[2 * i] = origin.x + p.data[2 * i] * f;
    out.data[2 * i + 1] = origin.y + p.data[2 * i + 1] * f;
  }
  append(sheet_lines, tuple({out.obj, style}));
}

// origin + T * f for any array of 2D points (hatch triangles).
Obj paper_points(P2 origin, double f, const Obj& T) {
  Array<double> t = as_array<double>(T);
  if (t.size() % 2) throw ValueError("view points must have two coordinates");
  Array<double> out = new_array<double>(t.shape);
  for (size_t i = 0; i < t.size(); i += 2) {
    out.data[i] = origin.x + t.data[i] * f;
    out.data[i + 1] = origin.y + t.data[i + 1] * f;
  }
  return out.obj;
}

// The box of a mesh's nodes (all zero without nodes).
void node_box(const Obj& mm, double lo[3], double hi[3]) {
  MeshView v = mesh_view(mm);
  const size_t n = v.nodes.size() / 3;
  for (int k = 0; k < 3; ++k) lo[k] = hi[k] = 0;
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      const double x = v.nodes.data[3 * i + k];
      lo[k] = i == 0 ? x : std::min(lo[k], x);
      hi[k] = i == 0 ? x : std::max(hi[k], x);
    }
}

struct Detail {
  Obj entry, poly, proj;
  std::string name;
  double mag;
  P2 lo, hi;  // the outline's box
};

struct Layout {
  Obj mod, spec, sheet;
  Obj geo, mm;
  double size = 0;  // mesh size of the parts meshed here
  bool hidden = true;
  std::vector<Obj> names;  // view names of the entries of "views", repeats kept
  Obj halves;              // dict view name -> entry
  std::vector<std::pair<std::string, Obj>> projs;
  std::vector<std::pair<Obj, Obj>> sections;  // (entry, projection)
  std::vector<std::string> section_names;
  std::map<std::string, double> vscale;
  std::map<std::string, L::Ext> ext;
  std::vector<Detail> details;
  L::ArrangeInput arr;
  std::vector<std::string> extra;
  L::Room room;
  Obj sc;
  double fm = 1, f = 1000;
  double fw = 0, fh = 0;
  std::map<std::string, P2> centres;
  std::map<std::string, std::vector<L::CentreLine>> centre_lines_of;  // paper mm, per view
  std::vector<std::string> warnings;  // the views not drawn as asked, and why
  // How many lines, texts and arrowheads the sheet held before its border and title block.
  long long drawn_lines = 0, drawn_texts = 0, drawn_solids = 0;

  double factor(const std::string& name) const {
    auto it = vscale.find(name);
    return it == vscale.end() ? 1.0 : it->second;
  }
  L::Ext ext_of(const std::string& name) const {
    auto it = ext.find(name);
    return it == ext.end() ? L::Ext{} : it->second;
  }

  void standard_views(const Obj& g, const Obj& dim);
  Obj half_section_of(const Obj& n, const Obj& half, std::optional<std::vector<SpaceCircle>>& round);
  void sections_and_details();
  void reserve_room();
  std::optional<size_t> auto_index();
  void scale_and_arrangement(std::optional<size_t> index);
  bool on_paper() const;
  void lay_out(std::optional<size_t> index, bool with_moves);
  void moves();
  void place_views();
  void outlines_and_cutting_lines();
  Obj later_items(bool cutting_lines);
  void taken_boxes(std::vector<L::Box>& taken_h, std::vector<L::Box>& taken_v);
  void automatic_dimensions();
  void hole_callouts(const std::string& name, const Obj& p, P2 o, double ff, P2 pl, P2 ph);
  Obj g, dim;
  std::optional<std::vector<PartHole>> holes;
  std::vector<L::Box> taken_h, taken_v;  // what the automatic dimensions keep clear of
  void own_dimensions_border_title();

  void label(const std::string& name, P2 c, P2 lo, P2 hi, double f_view,
             const std::map<std::string, const Detail*>& detail_of);
};

void Layout::standard_views(const Obj& g, const Obj& dim) {
  if (geo.is_none()) geo = mod.attr("part_geometry")(g, dim);
  std::optional<double> size_hint;
  if (mm.is_none()) {
    Obj body_bbox = import("kelmora.partfile").attr("body_bbox");
    Obj box = body_bbox(import("copy").attr("deepcopy")(g), dim);
    Array<double> lo = as_array<double>(box[0]), hi = as_array<double>(box[1]);
    if (lo.size() != hi.size() || lo.size() == 0) throw ValueError("the part's box needs two corners of three numbers");
    double largest = hi[0] - lo[0];
    for (size_t i = 1; i < lo.size(); ++i) largest = std::max(largest, hi[i] - lo[i]);
    size_hint = largest / 50;
    mm = mod.attr("model_mesh")(geo, *size_hint);
  }
  size = size_hint && *size_hint != 0 ? *size_hint : to_float(mm.attr("size")) / 50;
  hidden = get(spec, "hidden", true_()).truthy();
  Obj view_name = mod.attr("_view_name");
  std::vector<Obj> views = to_vector(get(spec, "views", list()));
  for (const Obj& v : views) names.push_back(view_name(v));
  halves = dict();
  for (const Obj& v : views)
    if (PyDict_Check(v.get()) && flag(v, "half_section")) halves.set_item(view_name(v), v);
  // One projection per distinct name, where the name first came up; the last one made stays.
  Obj made = dict();
  std::optional<std::vector<SpaceCircle>> round;
  for (const Obj& n : names) {
    const bool iso = equals(n, "iso");
    if (halves.contains(n) && !iso) made.set_item(n, half_section_of(n, halves[n], round));
    else
      made.set_item(n, mod.attr("project")(mm, n, "hidden"_a = hidden && !iso));
  }
  for (const auto& [n, p] : items(made)) projs.push_back({n.as<std::string>(), p});
}

// The word a warning names a view by.
const char* view_word(const std::string& n) {
  for (const kx::msg::Word* w : {&kx::msg::kFrontView, &kx::msg::kBackView, &kx::msg::kTopView, &kx::msg::kBottomView,
                                 &kx::msg::kRightView, &kx::msg::kLeftView})
    if (n == w->text) return w->text;
  return nullptr;
}

// A standard view in half section: split on the part's own axis (the common axis of its
// coaxial round edges) or else on the view's line of symmetry, unless the entry places the
// split; a view that has neither, or whose cut would take nothing away, is drawn whole and
// the sheet says why.
Obj Layout::half_section_of(const Obj& n, const Obj& half, std::optional<std::vector<SpaceCircle>>& round) {
  const std::string name = n.as<std::string>();
  const char* word = view_word(name);
  auto whole = [&] { return mod.attr("project")(mm, n, "hidden"_a = hidden); };
  Obj entry = builtin("dict")(half);
  if (!round) round = space_circles(mm);
  double lo[3], hi[3];
  node_box(mm, lo, hi);
  const Frame frame = frame_of(mod.attr("view_axes")(n));
  Obj axis = get(entry, "axis", none());
  std::optional<bool> vertical;
  if (equals(axis, "h") || equals(axis, "v")) vertical = equals(axis, "v");
  auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  double mid[3];
  for (int i = 0; i < 3; ++i) mid[i] = (lo[i] + hi[i]) / 2;
  const bool placed = !get(entry, "at", none()).is_none();
  // A split placed by the entry is a horizontal one unless it says otherwise.
  std::optional<L::HalfAxis> split = L::half_axis(frame, *round, lo, hi, placed ? std::optional<bool>(vertical.value_or(false)) : vertical);
  if (!split && placed) split = L::HalfAxis{vertical.value_or(false), 0.0, dot(mid, frame.towards)};
  if (!split) {
    // A part with no axis across the view: its line of symmetry, where the view has one.
    Obj P = whole();
    std::vector<std::vector<double>> lines;
    for (const char* field : {"visible", "tangent", "hidden"})
      for (const Obj& Q : to_vector(P.attr(field))) {
        Array<double> q = as_array<double>(Q);
        lines.emplace_back(q.data, q.data + q.size());
      }
    auto [vlo, vhi] = bbox(P);
    for (const bool v : {false, true}) {
      if (vertical && *vertical != v) continue;
      const double at = v ? (vlo.x + vhi.x) / 2 : (vlo.y + vhi.y) / 2;
      if (L::mirror_symmetric(lines, v, at, 0.25 * size)) {
        split = L::HalfAxis{v, at, dot(mid, frame.towards)};
        break;
      }
    }
    if (!split) {
      warnings.push_back(word ? kx::msg::kHalfSectionNoAxis(word) : kx::msg::kHalfSectionNoAxis(name));
      return P;
    }
  }
  entry.set_item("axis", split->vertical ? "v" : "h");
  if (!placed) entry.set_item("at", floating(split->at));
  if (get(entry, "depth", none()).is_none()) entry.set_item("depth", floating(split->depth));
  // The part's farthest point from the origin, which the box taken away must reach beyond.
  double reach = 0;
  for (int i = 0; i < 3; ++i) reach += std::max(lo[i] * lo[i], hi[i] * hi[i]);
  entry.set_item("reach", floating(std::sqrt(reach)));
  // The quarter taken away must hold some of the part: a node of its mesh inside it.
  {
    MeshView mv = mesh_view(mm);
    const double* across = split->vertical ? frame.right : frame.up;
    const double on = 1e-6 * size;
    bool takes = false;
    for (size_t i = 0; i + 2 < mv.nodes.size() && !takes; i += 3) {
      const double* q = mv.nodes.data + i;
      takes = dot(q, frame.towards) > split->depth + on && dot(q, across) > to_float(entry["at"]) + on;
    }
    if (!takes) {
      warnings.push_back(word ? kx::msg::kHalfSectionCutsNothing(word) : kx::msg::kHalfSectionCutsNothing(name));
      return whole();
    }
  }
  return mod.attr("_half_section")(n, entry, geo, size, hidden);
}

void Layout::sections_and_details() {
  for (const Obj& s : to_vector(get(spec, "sections", list()))) {
    // A cutting line that misses the part cuts nothing: no section, and no cutting line
    // beside a view that it does not cross.
    {
      const Frame parent = frame_of(mod.attr("view_axes")(get(s, "view", str("front"))));
      const bool horizontal = equals(get(s, "axis", str("h")), "h");
      const L::SectionPlane pl = L::section_plane(parent, horizontal, flag(s, "flip"), to_float(get(s, "at", floating(0.0))));
      double lo[3], hi[3];
      node_box(mm, lo, hi);
      double least = HUGE_VAL, most = -HUGE_VAL;  // the box's corners from the plane
      for (int c = 0; c < 8; ++c) {
        double side = 0;
        for (int i = 0; i < 3; ++i) side += ((c >> i & 1) ? hi[i] : lo[i]) * pl.normal[i] - pl.point[i] * pl.normal[i];
        least = std::min(least, side);
        most = std::max(most, side);
      }
      // (A plane on a face of the part cuts that face.)
      if (least > 1e-6 * size || most < -1e-6 * size) {
        const std::string l = get(s, "label", str("A")).str();
        warnings.push_back(kx::msg::kSectionCutsNothing(l, l));
        continue;
      }
    }
    Obj p = mod.attr("_section")(s, geo, mm, size, hidden);
    sections.push_back({s, p});
  }
  Obj view_name = mod.attr("_view_name");
  for (const Obj& v : to_vector(get(spec, "views", list())))
    if (PyDict_Check(v.get())) vscale[view_name(v).as<std::string>()] = to_float(get(v, "scale", floating(1.0)));
  for (const auto& [n, p] : projs) {
    auto [lo, hi] = bbox(p);
    const double k = factor(n);
    ext[n] = {(hi.x - lo.x) * 1000 * k, (hi.y - lo.y) * 1000 * k};
  }
  Obj sources = dict();
  for (const auto& [n, p] : projs) sources.set_item(n, p);
  for (const auto& [s, p] : sections) {
    Obj name = add(str("sec_"), get(s, "label", str("A")));
    auto [lo, hi] = bbox(p);
    section_names.push_back(name.as<std::string>());
    ext[section_names.back()] = {(hi.x - lo.x) * 1000, (hi.y - lo.y) * 1000};
    sources.set_item(name, p);
  }
  for (const Obj& d : to_vector(get(spec, "details", list()))) {
    Obj parent = sources.attr("get")(get(d, "view", str("front")));
    if (parent.is_none()) continue;
    Detail det;
    det.entry = d;
    det.poly = mod.attr("detail_boundary")(d);
    det.name = "det_" + get(d, "label", str("B")).str();
    Obj mag = get(d, "mag");
    det.mag = mag.truthy() ? to_float(mag) : 2.0;
    det.proj = mod.attr("detail_projection")(parent, det.poly);
    // An outline clear of its view's lines holds nothing of the part.
    auto [vlo, vhi] = bbox(parent);
    Array<double> outline = as_array<double>(det.poly);
    double olo[2] = {HUGE_VAL, HUGE_VAL}, ohi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (size_t i = 0; i < outline.size(); ++i) {
      olo[i % 2] = std::min(olo[i % 2], outline[i]);
      ohi[i % 2] = std::max(ohi[i % 2], outline[i]);
    }
    if (olo[0] > vhi.x || ohi[0] < vlo.x || olo[1] > vhi.y || ohi[1] < vlo.y) {
      warnings.push_back(kx::msg::kDetailHoldsNothing(get(d, "label", str("B")).str()));
      continue;
    }
    Array<double> P = as_array<double>(det.poly);
    if (P.size() < 2 || P.size() % 2) throw ValueError("a detail outline must be a k x 2 array");
    det.lo = det.hi = {P[0], P[1]};
    for (size_t i = 0; i < P.size(); i += 2) {
      det.lo = {std::min(det.lo.x, P[i]), std::min(det.lo.y, P[i + 1])};
      det.hi = {std::max(det.hi.x, P[i]), std::max(det.hi.y, P[i + 1])};
    }
    vscale[det.name] = det.mag;
    ext[det.name] = {(det.hi.x - det.lo.x) * 1000 * det.mag, (det.hi.y - det.lo.y) * 1000 * det.mag};
    details.push_back(std::move(det));
  }
  arr.fr = ext_of("front");
  arr.tp = ext_of("top");
  arr.rt = ext_of("right");
  for (const Obj& n : names)
    if (!equals(n, "front") && !equals(n, "top") && !equals(n, "right")) extra.push_back(n.as<std::string>());
  for (const std::string& n : section_names) extra.push_back(n);
  for (const Detail& d : details) extra.push_back(d.name);
}

// The notes and tables on the sheet, and the room they leave the views.
void Layout::reserve_room() {
  Obj reserve = mod.attr("_tables_and_notes")(sheet, spec);
  room.top_reserve = to_float(reserve[0]);
  room.left_reserve = to_float(reserve[1]);
  Obj border = mod.attr("BORDER");
  for (int i = 0; i < 4; ++i) room.border[i] = to_float(border[i]);
  room.sheet_h = to_float(sheet.attr("h"));
  room.gap = arr.gap = 25.0;
  room.room_w = to_float(sheet.attr("w")) - room.border[0] - room.border[1] - 2 * room.gap - room.left_reserve;
  room.room_h = room.sheet_h - room.border[2] - room.border[3] - 2 * room.gap - room.top_reserve;
  arr.col_limit = room.room_h - 30.0;
}

// The extents of the views in extra, in its order (read anew for every arrangement).
void fill_extra(L::ArrangeInput& arr, const Layout& lay) {
  arr.extra.clear();
  for (const std::string& n : lay.extra) arr.extra.push_back(lay.ext_of(n));
}

// The scale "auto" starts from: the largest at which the views' boxes fit the room.
std::optional<size_t> Layout::auto_index() {
  Obj given = get(spec, "scale", str("auto"));
  if (!(equals(given, "auto") || !given.truthy())) return std::nullopt;
  std::vector<L::Scale> scales;
  for (const Obj& s : to_vector(mod.attr("SCALES"))) scales.push_back({s[0].as<long long>(), s[1].as<long long>()});
  if (scales.empty()) return std::nullopt;
  fill_extra(arr, *this);
  const bool first = equals(get(spec, "projection", str("first")), "first");
  return L::choose_arrangement(arr, scales, first, room.room_w, room.room_h).index;
}

// index: the scale of SCALES, for "auto"; else the drawing's own scale.
void Layout::scale_and_arrangement(std::optional<size_t> index) {
  std::vector<Obj> scale_objs = to_vector(mod.attr("SCALES"));
  std::vector<L::Scale> scales;
  for (const Obj& s : scale_objs) scales.push_back({s[0].as<long long>(), s[1].as<long long>()});
  fill_extra(arr, *this);
  Obj given = get(spec, "scale", str("auto"));
  const bool first = equals(get(spec, "projection", str("first")), "first");
  if (equals(given, "auto") || !given.truthy()) {
    sc = index && *index < scale_objs.size() ? scale_objs[*index] : none();
  } else {
    std::vector<Obj> parts;
    for (const Obj& x : to_vector(given)) parts.push_back(builtin("int")(x));
    // A zero or negative item would collapse every view while the title block shows it.
    for (const Obj& x : parts)
      if (PyObject_RichCompareBool(x.get(), integer(1).get(), Py_LT) == 1)
        throw ValueError("the drawing scale " + given.repr() + " needs whole numbers of 1 or more");
    sc = tuple(parts);
  }
  fm = to_float(truediv(sc[0], sc[1]));
  for (Detail& d : details) {
    double ratio;
    try {
      ratio = L::detail_ratio(scales, fm * d.mag);
    } catch (const std::domain_error& e) {
      throw ValueError(e.what());
    }
    const double v = ratio / fm;
    vscale[d.name] = v;
    ext[d.name] = {(d.hi.x - d.lo.x) * 1000 * v, (d.hi.y - d.lo.y) * 1000 * v};
  }
  f = fm * 1000.0;
  fill_extra(arr, *this);
  // The shelf and columns while they keep the views in the room, else wherever they fit.
  L::Arrangement tot = L::arrange(arr, fm);
  if (!L::fits(tot, room.room_w, room.room_h))
    if (auto packed = L::pack(arr, fm, first, room.room_w, room.room_h)) tot = std::move(*packed);
  const L::BlockCentres b = L::block_centres(arr, room, fm, first, {tot.width, tot.height});
  fw = arr.fr.w * fm;
  fh = arr.fr.h * fm;
  centres["front"] = b.front;
  if (b.top_view) centres["top"] = *b.top_view;
  if (b.right_view) centres["right"] = *b.right_view;
  for (const L::Placed& p : tot.out) centres[extra[p.index]] = {b.left + p.at.x, b.top - p.at.y};
}

void Layout::moves() {
  for (const auto& [name, d] : items(mod.attr("view_moves")(spec))) {
    auto it = centres.find(name.as<std::string>());
    if (it == centres.end()) continue;
    it->second = {it->second.x + to_float(d[0]), it->second.y + to_float(d[1])};
  }
}

void Layout::label(const std::string& name, P2 c, P2 lo, P2 hi, double f_view,
                   const std::map<std::string, const Detail*>& detail_of) {
  std::string text;
  Obj half = halves.attr("get")(name);
  if (auto it = detail_of.find(name); it != detail_of.end()) {
    Obj scale = mod.attr("scale_text")(sc, factor(name));
    text = "DETAIL " + get(it->second->entry, "label", str("B")).str() + " (" + scale.str() + ")";
  } else if (!half.is_none() && flag(half, "label")) {
    const std::string l = get(half, "label").str();
    text = "SECTION " + l + "-" + l;
  } else if (name.rfind("sec_", 0) == 0) {
    const std::string r = name.substr(4);
    text = "SECTION " + r + "-" + r;
  } else if (name == "iso") {
    text = "ISOMETRIC";
  }
  if (text.empty()) return;
  sheet.attr("text")(text, c.x, c.y - (hi.y - lo.y) * f_view / 2 - 8, text_height(mod), 0.0);
}

void Layout::place_views() {
  const double hatch_mm = L::hatch_spacing(fw, fh);
  std::map<std::string, const Detail*> detail_of;
  for (const Detail& d : details) detail_of[d.name] = &d;
  std::vector<std::pair<std::string, Obj>> order = projs;
  for (size_t i = 0; i < sections.size(); ++i) order.push_back({section_names[i], sections[i].second});
  for (const Detail& d : details) order.push_back({d.name, d.proj});
  const bool centre_lines = get(spec, "centre_lines", true_()).truthy();
  Obj views = sheet.attr("views"), lines = sheet.attr("lines"), hatch = mod.attr("_hatch");
  Obj visible = str("visible"), thin = str("thin"), hidden_style = str("hidden"), centre = str("centre");
  for (const auto& [name, p] : order) {
    const double fv = f * factor(name);
    auto [lo, hi] = bbox(p);
    auto it = centres.find(name);
    // A top or right view with no extent at all is not arranged, and is left out here too.
    if (it == centres.end()) continue;
    const P2 c = it->second;
    const P2 origin = c - (lo + hi) * 0.5 * fv;
    Obj record = dict();
    const double o[2] = {origin.x, origin.y};
    record.set_item("origin", float_array(o, {2}));
    record.set_item("scale", floating(fv));
    record.set_item("projection", p);
    views.set_item(name, record);
    for (const Obj& P : to_vector(p.attr("visible"))) paper_line(lines, origin, fv, P, visible);
    for (const Obj& P : to_vector(p.attr("tangent"))) paper_line(lines, origin, fv, P, thin);
    for (const Obj& P : to_vector(p.attr("hidden"))) paper_line(lines, origin, fv, P, hidden_style);
    if (centre_lines) {
      std::vector<L::CentreLine> crosses;
      for (const Obj& circle : to_vector(p.attr("circles"))) {
        const P2 cc = origin + point(circle[0], "a circle's centre") * fv;
        const double L = to_float(circle[1]) * fv + 3.0;
        crosses.push_back({true, cc.y, cc.x - L, cc.x + L});
        crosses.push_back({false, cc.x, cc.y - L, cc.y + L});
      }
      // Centre lines on one line (concentric circles, a row of holes) drawn once, joined
      // where they meet: overlapping dashes would fill each other's gaps.
      for (const L::CentreLine& c : L::joined_centre_lines(crosses)) {
        centre_lines_of[name].push_back(c);
        if (c.horizontal) add_line(sheet, {P2{c.from, c.at}, P2{c.to, c.at}}, centre);
        else add_line(sheet, {P2{c.at, c.from}, P2{c.at, c.to}}, centre);
      }
    }
    // Centre lines of the view itself (a half section's axis line), 3 mm beyond its outline.
    if (centre_lines)
      for (const Obj& C : to_vector(p.attr_or("centre", list()))) {
        Array<double> c = as_array<double>(C);
        if (c.size() != 4) continue;
        const P2 a = origin + P2{c[0], c[1]} * fv, b = origin + P2{c[2], c[3]} * fv;
        const double L = sheet::norm(b - a);
        if (!(L > 0)) continue;
        const P2 u = (b - a) * (3.0 / L);
        add_line(sheet, {a - u, b + u}, centre);
      }
    const long long before_hatch = lines.len();
    for (const Obj& tris : to_vector(p.attr("hatch"))) hatch(sheet, paper_points(origin, fv, tris), hatch_mm);
    if (auto d = detail_of.find(name); d != detail_of.end()) {
      Array<double> P = as_array<double>(d->second->poly);
      std::vector<P2> pts;
      for (size_t i = 0; i < P.size(); i += 2) pts.push_back(origin + P2{P[i], P[i + 1]} * fv);
      // A detail keeps the whole cut triangles its outline reaches into: their hatch lines
      // end at the outline.
      if (!pts.empty() && lines.len() > before_hatch) {
        Obj outline = points_array(pts), clip = mod.attr("clip_polyline");
        std::vector<Obj> drawn;
        while (lines.len() > before_hatch) {
          drawn.insert(drawn.begin(), lines[integer(lines.len() - 1)]);
          lines.del_item(integer(lines.len() - 1));
        }
        for (const Obj& l : drawn)
          for (const Obj& piece : to_vector(clip(l[0], outline)))
            if (piece.len() >= 2) append(lines, tuple({piece, l[1]}));
      }
      if (!pts.empty()) pts.push_back(pts.front());
      add_line(sheet, pts, thin);
    }
    label(name, c, lo, hi, fv, detail_of);
  }
}

// The paper boxes of a sheet's texts and of its arrowheads, grown by 0.5 mm.
void text_boxes(const Obj& sh, std::vector<L::Box>& out) {
  for (const Obj& t : to_vector(sh.attr("texts"))) {
    const double h = to_float(t[3]);
    out.push_back(
        L::text_extent({to_float(t[1]), to_float(t[2])}, text_width(t[0], h), h, to_float(t[4]), align_of(t[5]), 0.5));
  }
}

void solid_boxes(const Obj& sh, std::vector<L::Box>& out) {
  for (const Obj& entry : to_vector(sh.attr("solids"))) {
    Array<double> q = as_array<double>(entry);
    if (q.size() < 2) continue;
    L::Box b = {q[0], q[1], q[0], q[1]};
    for (size_t i = 0; i + 1 < q.size(); i += 2)
      b = {std::min(b.x0, q[i]), std::min(b.y0, q[i + 1]), std::max(b.x1, q[i]), std::max(b.y1, q[i + 1])};
    out.push_back({b.x0 - 0.5, b.y0 - 0.5, b.x1 + 0.5, b.y1 + 0.5});
  }
}

// Every straight piece of a sheet's polylines, (x0, y0, x1, y1) paper mm.
void line_segments(const Obj& sh, std::vector<std::array<double, 4>>& out) {
  for (const Obj& entry : to_vector(sh.attr("lines"))) {
    Array<double> q = as_array<double>(entry[0]);
    for (size_t i = 0; i + 3 < q.size(); i += 2) out.push_back({q[i], q[i + 1], q[i + 2], q[i + 3]});
  }
}

// What is drawn after the views' letters and dimensions, drawn as it will be on a scratch
// sheet to learn where it goes: the drawing's own dimensions, and the cutting lines with them.
Obj Layout::later_items(bool cutting_lines) {
  Obj views = sheet.attr("views"), scratch = mod.attr("Sheet")(get(spec, "sheet", str("A3")));
  if (cutting_lines)
    for (const auto& [s, p] : sections) {
      Obj parent = views.attr("get")(get(s, "view", str("front")));
      if (!parent.is_none()) mod.attr("cutting_line")(scratch, parent, s);
    }
  for (const Obj& d : to_vector(get(spec, "dims", list()))) {
    Obj v = views.attr("get")(get(d, "view", str("front")));
    if (!v.is_none()) mod.attr("_manual_dimension")(scratch, d, v);
  }
  return scratch;
}

void Layout::outlines_and_cutting_lines() {
  Obj views = sheet.attr("views");
  const double H = text_height(mod);
  std::vector<L::Box> later_boxes;
  std::vector<std::array<double, 4>> later_lines;
  if (!details.empty()) {
    Obj later = later_items(true);
    text_boxes(later, later_boxes);
    solid_boxes(later, later_boxes);
    line_segments(later, later_lines);
  }
  const double w = to_float(sheet.attr("w")), h = to_float(sheet.attr("h"));
  const L::Box frame = {room.border[0], room.border[3], w - room.border[1], h - room.border[2]};
  for (const Detail& d : details) {
    Obj parent = views.attr("get")(get(d.entry, "view", str("front")));
    if (parent.is_none()) continue;
    const P2 o = point(parent["origin"], "a view's origin");
    const double s = to_float(parent["scale"]);
    Array<double> P = as_array<double>(d.poly);
    std::vector<P2> pts;
    L::Box box = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (size_t i = 0; i < P.size(); i += 2) {
      pts.push_back(o + P2{P[i], P[i + 1]} * s);
      box = {std::min(box.x0, pts.back().x), std::min(box.y0, pts.back().y), std::max(box.x1, pts.back().x),
             std::max(box.y1, pts.back().y)};
    }
    if (pts.empty()) continue;
    pts.push_back(pts.front());
    add_line(sheet, pts, str("thin"));
    // Clear of the views' lines and texts, the letters before it, the cutting lines and the
    // drawing's own dimensions, where it can be.
    std::vector<L::Box> taken = later_boxes;
    text_boxes(sheet, taken);
    std::vector<std::array<double, 4>> segments = later_lines;
    line_segments(sheet, segments);
    Obj letter = str(get(d.entry, "label", str("B")).str());
    const P2 at = L::letter_place(box, text_width(letter, H), H, taken, segments, frame);
    sheet.attr("text")(letter, at.x, at.y, H, 0.0);
  }
  Obj cutting_line = mod.attr("cutting_line"), lines = sheet.attr("lines");
  for (const auto& [s, p] : sections) {
    const std::string view = get(s, "view", str("front")).str();
    Obj parent = views.attr("get")(view);
    if (parent.is_none()) continue;
    const long long k = lines.len();
    cutting_line(sheet, parent, s);
    // Its chain line (the first line it drew) runs on only where the view's centre lines do not.
    auto it = centre_lines_of.find(view);
    if (it == centre_lines_of.end() || lines.len() <= k) continue;
    Array<double> ab = as_array<double>(lines[k][0]);
    if (ab.size() != 4) continue;
    const bool horizontal = ab[1] == ab[3];
    const L::CentreLine chain = horizontal ? L::CentreLine{true, ab[1], ab[0], ab[2]} : L::CentreLine{false, ab[0], ab[1], ab[3]};
    const std::vector<L::CentreLine> left = L::uncovered(chain, it->second, kOnCentreLine);
    if (left.size() == 1 && left[0].from == std::min(chain.from, chain.to) && left[0].to == std::max(chain.from, chain.to))
      continue;
    Obj style = lines[k][1];
    lines.del_item(integer(k));
    for (size_t i = 0; i < left.size(); ++i) {
      const L::CentreLine& c = left[i];
      const std::vector<P2> pts = c.horizontal ? std::vector<P2>{{c.from, c.at}, {c.to, c.at}} : std::vector<P2>{{c.at, c.from}, {c.at, c.to}};
      lines.attr("insert")(integer(k + static_cast<long long>(i)), tuple({points_array(pts), style}));
    }
  }
}

// The boxes the automatic dimensions keep clear of: every text on the sheet so far (view
// names, section and detail letters, notes, tables) and the values and dimension lines of
// the drawing's own dimensions, drawn on a scratch sheet to learn where they will go. Lines
// along x stand in the way of horizontal dimensions (taken_h), lines along y of vertical
// ones (taken_v); the extension lines across them do not.
void Layout::taken_boxes(std::vector<L::Box>& taken_h, std::vector<L::Box>& taken_v) {
  auto texts_of = [&](const Obj& sh) {
    std::vector<L::Box> boxes;
    text_boxes(sh, boxes);
    taken_h.insert(taken_h.end(), boxes.begin(), boxes.end());
    taken_v.insert(taken_v.end(), boxes.begin(), boxes.end());
  };
  texts_of(sheet);
  Obj scratch = later_items(false);
  texts_of(scratch);
  for (const Obj& entry : to_vector(scratch.attr("lines"))) {
    Array<double> q = as_array<double>(entry[0]);
    if (q.size() != 4) continue;
    const L::Box b = {std::min(q[0], q[2]) - 0.5, std::min(q[1], q[3]) - 0.5, std::max(q[0], q[2]) + 0.5,
                      std::max(q[1], q[3]) + 0.5};
    if (std::fabs(q[1] - q[3]) < 1e-6) taken_h.push_back(b);
    if (std::fabs(q[0] - q[2]) < 1e-6) taken_v.push_back(b);
  }
}

void Layout::automatic_dimensions() {
  if (!get(spec, "auto_dims", true_()).truthy()) return;
  std::vector<Obj> cut_views;
  for (const auto& [s, p] : sections) cut_views.push_back(get(s, "view", str("front")));
  const double H = text_height(mod);
  Obj views = sheet.attr("views");
  taken_h.clear();
  taken_v.clear();
  taken_boxes(taken_h, taken_v);
  for (const char* name : {"front", "top", "right"}) {
    Obj v = views.attr("get")(name);
    if (v.is_none()) continue;
    Obj p = v["projection"];
    auto [lo, hi] = bbox(p);
    const P2 o = point(v["origin"], "a view's origin");
    const double ff = to_float(v["scale"]);
    const P2 pl = o + lo * ff, ph = o + hi * ff;
    bool cut = false;
    for (const Obj& c : cut_views) cut = cut || equals(c, name);
    const double off = cut ? 18.0 : 10.0;
    // Each overall size moves outwards, a line of lettering and more at a time, from where
    // it belongs until it meets no text and no dimension already there.
    auto clear = [&](L::P2 p1, L::P2 p2, S::Dir dir, double value, std::vector<L::Box>& taken) {
      const double w = text_width(str(fmt_mm(floating(value))), H);
      const double at = L::clear_offset(p1, p2, dir, off, w, H, taken, H + 3.0, 4);
      const L::Box b = L::linear_footprint(p1, p2, dir, at, w, H);
      taken_h.push_back(b);
      taken_v.push_back(b);
      return at;
    };
    double off_h = off, off_v = off;
    const std::string n = name;
    auto width = [&] {
      const double value = (hi.x - lo.x) * 1000;
      off_h = clear({pl.x, ph.y}, {ph.x, ph.y}, S::Dir::H, value, taken_h);
      linear_dimension(sheet, {pl.x, ph.y}, {ph.x, ph.y}, str("h"), off_h, floating(value), str(""), none(), none());
    };
    auto height = [&] {
      const double value = (hi.y - lo.y) * 1000;
      off_v = clear({ph.x, pl.y}, {ph.x, ph.y}, S::Dir::V, value, taken_v);
      linear_dimension(sheet, {ph.x, pl.y}, {ph.x, ph.y}, str("v"), off_v, floating(value), str(""), none(), none());
    };
    if (n == "front") {
      width();
      height();
    } else if (n == "top") {
      height();
    } else if (views.attr("get")("top").is_none()) {
      width();
    }
    hole_callouts(name, p, o, ff, pl, ph);
  }
}

// One callout per kind of hole the features drill square to the view, on the one nearest the
// middle of the view, with the number of them; only holes whose circle the view shows.
void Layout::hole_callouts(const std::string& name, const Obj& p, P2 o, double ff, P2 pl, P2 ph) {
  if (!holes) {
    std::vector<PartHole> known = part_holes(g, dim);
    std::vector<PartHole> read = unfeatured_holes(g, mm, known);
    known.insert(known.end(), read.begin(), read.end());
    holes = bored(known, mm);
  }
  const double H = text_height(mod);
  const Frame fr = frame_of(mod.attr("view_axes")(name));
  auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  std::vector<L::CircleIn> shown;
  for (const Obj& c : to_vector(p.attr("circles")))
    if (c[2].truthy()) shown.push_back({point(c[0], "a circle's centre"), to_float(c[1]), true});
  struct Kind {
    std::string label;
    std::vector<P2> centres;
    std::vector<double> r;  // the largest circle shown at each centre
  };
  std::vector<Kind> kinds;
  for (const PartHole& h : *holes) {
    if (std::fabs(dot(h.axis, fr.towards)) < (1 - 1e-6) * std::hypot(h.axis[0], h.axis[1], h.axis[2])) continue;
    const P2 c = {dot(h.at, fr.right), dot(h.at, fr.up)};
    double seen = 0;
    for (const L::CircleIn& s : shown)
      for (double r : h.radii)
        if (sheet::norm(s.centre - c) <= 1e-6 + 1e-5 * r && std::fabs(s.r - r) <= 1e-6 + 1e-5 * r) seen = std::max(seen, r);
    if (!(seen > 0)) continue;
    auto k = std::find_if(kinds.begin(), kinds.end(), [&](const Kind& x) { return x.label == h.label; });
    if (k == kinds.end()) {
      kinds.push_back({h.label, {}, {}});
      k = kinds.end() - 1;
    }
    bool again = false;
    for (const P2& q : k->centres) again = again || sheet::norm(q - c) < 1e-9;
    if (again) continue;
    k->centres.push_back(c);
    k->r.push_back(seen);
  }
  if (kinds.empty()) return;
  // What the callouts keep clear of: every line on the sheet and every text and dimension.
  std::vector<std::array<double, 4>> segments;
  line_segments(sheet, segments);
  std::vector<L::Box> taken = taken_h;
  taken.insert(taken.end(), taken_v.begin(), taken_v.end());
  solid_boxes(sheet, taken);  // the arrowheads of the cutting lines and dimensions
  const double w = to_float(sheet.attr("w")), h = to_float(sheet.attr("h"));
  const L::Box frame = {room.border[0], room.border[3], w - room.border[1], h - room.border[2]};
  const L::Box view = {pl.x, pl.y, ph.x, ph.y};
  const auto [lo, hi] = bbox(p);
  const P2 mid = (lo + hi) * 0.5;
  // Every circle the view shows, which the leaders keep out of.
  std::vector<std::array<double, 3>> rims;
  for (const Obj& cc : to_vector(p.attr("circles"))) {
    const P2 q = o + point(cc[0], "a circle's centre") * ff;
    rims.push_back({q.x, q.y, to_float(cc[1]) * ff});
  }
  // The larger holes first, as the diameters are.
  std::vector<size_t> order(kinds.size());
  for (size_t i = 0; i < kinds.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return *std::max_element(kinds[a].r.begin(), kinds[a].r.end()) > *std::max_element(kinds[b].r.begin(), kinds[b].r.end());
  });
  for (size_t rank = 0; rank < order.size(); ++rank) {
    const Kind& k = kinds[order[rank]];
    const size_t best = L::representative(k.centres, mid);
    const P2 c = k.centres[best];
    const double angle = L::leader_angle(c, mid, k.r[best], rank);
    Obj label = str((k.centres.size() >= 2 ? std::to_string(k.centres.size()) + "\u00D7 " : std::string()) + k.label);
    L::HoleCallout placed =
        L::hole_callout(o + c * ff, k.r[best] * ff, text_width(label, H), angle, H, taken, segments, view, frame, rims);
    for (const L::Box& b : placed.record) taken.push_back(b), taken_h.push_back(b), taken_v.push_back(b);
    segments.insert(segments.end(), placed.leader.begin(), placed.leader.end());
    add_items(sheet, placed.items, [&](int) { return label; });
  }
}

void Layout::own_dimensions_border_title() {
  Obj views = sheet.attr("views"), dim_items = sheet.attr("dim_items"), manual = mod.attr("_manual_dimension");
  long long i = 0;
  for (const Obj& d : to_vector(get(spec, "dims", list()))) {
    Obj v = views.attr("get")(get(d, "view", str("front")));
    if (!v.is_none()) {
      Obj m = sheet.attr("mark")();
      manual(sheet, d, v);
      dim_items.set_item(integer(i), sheet.attr("since")(m));
    }
    ++i;
  }
  drawn_lines = sheet.attr("lines").len();
  drawn_texts = sheet.attr("texts").len();
  drawn_solids = sheet.attr("solids").len();
  const double w = to_float(sheet.attr("w")), h = to_float(sheet.attr("h"));
  const double* b = room.border;
  sheet.attr("line")(points_array({{b[0], b[3]}, {w - b[1], b[3]}, {w - b[1], h - b[2]}, {b[0], h - b[2]}, {b[0], b[3]}}),
                     "border");
  mod.attr("title_block")(sheet, get(spec, "title", dict()), sc, get(spec, "projection", str("first")));
  sheet.setattr("scale", sc);
}

// Whether everything drawn before the border (views, labels, letters, cutting lines, notes,
// dimensions) lies inside the border and clear of the title block.
bool Layout::on_paper() const {
  const double w = to_float(sheet.attr("w")), h = to_float(sheet.attr("h"));
  const double* b = room.border;
  constexpr double slack = 0.01;  // mm
  const L::Box frame = {b[0] - slack, b[3] - slack, w - b[1] + slack, h - b[2] + slack};
  // The title block's rules (sheet_items.cpp): 180 mm wide and 32 mm high in the lower right.
  const L::Box title = {w - b[1] - 180.0 + slack, b[3], w - b[1], b[3] + 32.0 - slack};
  auto in_frame = [&](P2 p) { return p.x >= frame.x0 && p.x <= frame.x1 && p.y >= frame.y0 && p.y <= frame.y1; };
  // Whether the segment pq passes through the title block (Liang and Barsky's clipping).
  auto crosses_title = [&](P2 p, P2 q) {
    double t0 = 0, t1 = 1;
    const double d[2] = {q.x - p.x, q.y - p.y}, s[2] = {p.x, p.y}, lo[2] = {title.x0, title.y0}, hi[2] = {title.x1, title.y1};
    for (int c = 0; c < 2; ++c) {
      if (d[c] == 0) {
        if (!(s[c] > lo[c] && s[c] < hi[c])) return false;
        continue;
      }
      double a = (lo[c] - s[c]) / d[c], z = (hi[c] - s[c]) / d[c];
      if (a > z) std::swap(a, z);
      t0 = std::max(t0, a), t1 = std::min(t1, z);
    }
    return t0 < t1;
  };
  std::vector<Obj> lines = to_vector(sheet.attr("lines")), texts = to_vector(sheet.attr("texts")),
                   solids = to_vector(sheet.attr("solids"));
  for (long long i = 0; i < drawn_lines && i < static_cast<long long>(lines.size()); ++i) {
    Array<double> q = as_array<double>(lines[static_cast<size_t>(i)][0]);
    for (size_t k = 0; k + 1 < q.size(); k += 2) {
      if (!in_frame({q[k], q[k + 1]})) return false;
      if (k + 3 < q.size() && crosses_title({q[k], q[k + 1]}, {q[k + 2], q[k + 3]})) return false;
    }
  }
  std::vector<L::Box> boxes;
  for (long long i = 0; i < drawn_texts && i < static_cast<long long>(texts.size()); ++i) {
    const Obj& t = texts[static_cast<size_t>(i)];
    const double th = to_float(t[3]);
    boxes.push_back(L::text_extent({to_float(t[1]), to_float(t[2])}, text_width(t[0], th), th, to_float(t[4]), align_of(t[5])));
  }
  for (long long i = 0; i < drawn_solids && i < static_cast<long long>(solids.size()); ++i) {
    Array<double> q = as_array<double>(solids[static_cast<size_t>(i)]);
    for (size_t k = 0; k + 1 < q.size(); k += 2) boxes.push_back({q[k], q[k + 1], q[k], q[k + 1]});
  }
  for (const L::Box& x : boxes) {
    if (!in_frame({x.x0, x.y0}) || !in_frame({x.x1, x.y1})) return false;
    if (x.x0 < title.x1 && x.x1 > title.x0 && x.y0 < title.y1 && x.y1 > title.y0) return false;
  }
  return true;
}

// One whole layout on a new sheet at the scale given (see scale_and_arrangement).
void Layout::lay_out(std::optional<size_t> index, bool with_moves) {
  sheet = mod.attr("Sheet")(get(spec, "sheet", str("A3")));
  centres.clear();
  centre_lines_of.clear();
  reserve_room();
  scale_and_arrangement(index);
  if (with_moves) moves();
  place_views();
  outlines_and_cutting_lines();
  automatic_dimensions();
  own_dimensions_border_title();
}

Obj render(Args& a) {
  Layout lay;
  lay.mod = a.module();
  lay.spec = a["spec"];
  // The sheet comes first: a size it does not know fails before any work on the part.
  lay.sheet = lay.mod.attr("Sheet")(get(lay.spec, "sheet", str("A3")));
  lay.geo = a["geo"];
  lay.mm = a["mm"];
  lay.g = a["g"];
  lay.dim = a["dim"];
  lay.standard_views(a["g"], a["dim"]);
  lay.sections_and_details();
  lay.reserve_room();
  std::optional<size_t> index = lay.auto_index();
  if (index) {
    // "auto": the largest scale at which every view, with its label and its dimensions, lies
    // inside the border and clear of the title block, as laid out (before the user's moves).
    const size_t last = to_vector(lay.mod.attr("SCALES")).size() - 1;
    for (;; ++*index) {
      lay.lay_out(index, false);
      if (*index >= last || lay.on_paper()) break;
    }
    if (lay.mod.attr("view_moves")(lay.spec).len() > 0) lay.lay_out(index, true);
  } else {
    lay.lay_out(index, true);
  }
  Obj warnings = list();
  for (const std::string& w : lay.warnings) append(warnings, str(w));
  lay.sheet.setattr("warnings", warnings);
  return lay.sheet;
}

// ---- section and half-section views ------------------------------------------------------

Obj section(Args& a) {
  Obj s = a["s"], mod = a.module();
  const Frame parent = frame_of(mod.attr("view_axes")(get(s, "view", str("front"))));
  const double at = to_float(get(s, "at", floating(0.0)));
  const bool horizontal = equals(get(s, "axis", str("h")), "h");
  const L::SectionPlane pl = L::section_plane(parent, horizontal, flag(s, "flip"), at);
  Obj plane = tuple({vec3(pl.point), vec3(pl.normal)});
  Obj cut = mod.attr("model_mesh")(a["geo"], a["size"], "cut"_a = plane);
  return mod.attr("project")(cut, vec3(pl.normal), vec3(pl.up), "hidden"_a = false, "cut_plane"_a = plane);
}

Obj half_section(Args& a) {
  Obj mod = a.module(), name = a["name"];
  const Frame view = frame_of(mod.attr("view_axes")(name));
  if (!L::along_axes(view.towards) || !L::along_axes(view.up))
    throw ValueError("half sections are made of the front, top, side, back and bottom views");
  Obj v = a["v"];
  const double at = to_float(get(v, "at", floating(0.0)));
  const bool vertical = equals(get(v, "axis", str("h")), "v");
  const double depth = to_float(get(v, "depth", floating(0.0)));
  const double size = to_float(a["size"]);
  const double reach = to_float(get(v, "reach", floating(0.0)));
  const BoxCorners box = L::half_section_box(view, size, at, vertical, depth, reach);
  Obj cut = mod.attr("model_mesh")(a["geo"], a["size"], "remove"_a = tuple({vec3(box.lo), vec3(box.hi)}));
  double origin[3];
  for (int i = 0; i < 3; ++i) origin[i] = depth * view.towards[i];
  Obj P = mod.attr("project")(cut, name, "hidden"_a = a["hidden"].truthy(),
                              "cut_plane"_a = tuple({vec3(origin), vec3(view.towards)}));
  // Below the axis line (left of it, when it is upright) the view is the outside of the
  // part: only there are lines hidden.
  Obj kept = list();
  for (const Obj& Q : to_vector(P.attr("hidden"))) {
    Array<double> q = as_array<double>(Q);
    if (q.size() % 2) throw ValueError("a polyline of a view must have two columns");
    for (auto [from, to] : L::low_runs(q.data, q.size() / 2, at + 1e-6 * size, vertical ? 0 : 1))
      append(kept, float_array(q.data + 2 * from, {static_cast<Py_ssize_t>(to - from), 2}));
  }
  P.setattr("hidden", kept);
  // The line between the half in section and the half in view is a centre line, not an edge.
  const int k = vertical ? 0 : 1;
  const double on = 1e-6 * size;
  Obj shown = list();
  for (const Obj& Q : to_vector(P.attr("visible"))) {
    Array<double> q = as_array<double>(Q);
    const size_t n = q.size() / 2;
    size_t start = 0;
    for (size_t i = 0; i + 1 <= n; ++i) {
      const bool split = i + 1 < n && std::fabs(q[2 * i + k] - at) <= on && std::fabs(q[2 * i + 2 + k] - at) <= on;
      if (!split && i + 1 < n) continue;
      if (i + 1 - start >= 2 || (i + 1 == n && n - start >= 2))
        append(shown, float_array(q.data + 2 * start, {static_cast<Py_ssize_t>((split ? i + 1 : n) - start), 2}));
      start = i + 1;
    }
  }
  P.setattr("visible", shown);
  auto [lo, hi] = bbox(P);
  const double line[4] = {vertical ? at : lo.x, vertical ? lo.y : at, vertical ? at : hi.x, vertical ? hi.y : at};
  P.setattr("centre", list({float_array(line, {2, 2})}));
  return P;
}

}  // namespace

void def_layout(Module& m) {
  m.def("render", "spec, g, dim=3, mm=None, geo=None", render,
        "Lays out the drawing description spec of the part described by g on a new Sheet: the\n"
        "views with hidden lines, half sections, sections and details at one scale, labels,\n"
        "cutting lines, automatic and own dimensions, border and title block. mm (ModelMesh)\n"
        "and geo (Geometry) are used when given instead of meshing and building the part.\n"
        "Views that cannot be drawn as asked (a half section with no axis, a section or detail\n"
        "that holds nothing) are drawn whole or left out, and Sheet.warnings says why.");
  m.def("_section", "s, geo, mm, size, hidden", section,
        "The Projection of a section entry: the part cut along its cutting line and seen square\n"
        "to the cutting plane, with the cut faces to hatch and no hidden lines.");
  m.def("_half_section", "name, v, geo, size, hidden", half_section,
        "The Projection of a standard view in half section: the quarter nearest the viewer (beyond\n"
        "v['depth'] along the view) above the axis line at v['at'] (right of it for v['axis'] 'v')\n"
        "taken away, hidden lines kept on the side that is not cut; the box taken away reaches\n"
        "beyond v['reach'] (the part's farthest point from the origin, which the layout gives).");
}

}  // namespace kx::drawing::bind
