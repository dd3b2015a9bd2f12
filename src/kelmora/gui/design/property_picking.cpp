// Fillets, chamfers and shells in the property panel: their fields and the picking of edges
// or faces on the part before the feature. Picks are tags of that part's surface mesh while
// the panel is open and padded boxes in the feature; a stored box finds again only what it
// was made from: an item inside the box whose own box, padded, holds the stored one.
#include "property_panel.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design::panel {
namespace {

Obj np() { return import("numpy"); }

bool edges(const Obj& self) { return equals(self.attr("pick_what"), "edges"); }

// The nodes of curve `polys` (a list of polylines), stacked.
Obj curve_points(const Obj& nodes, const Obj& polys) {
  Obj idx = list();
  for (const Obj& p : to_vector(polys)) append(idx, np().attr("asarray")(p, "dtype"_a = "int64").attr("ravel")());
  return nodes.item(np().attr("concatenate")(idx));
}

Obj face_points(const Obj& nodes, const Obj& tris) {
  return nodes.item(np().attr("unique")(np().attr("asarray")(tris, "dtype"_a = "int64").attr("ravel")()));
}

// Whether stored box b was made from the item whose own box is `own`: the item lies in b,
// and b lies in the item's box padded once more as b was.
bool made_from(const Obj& b, const Obj& P, const Obj& own) {
  Obj mod = this_mod();
  if (!mod.attr("inside")(b, P).truthy()) return false;
  std::vector<double> B = b.as<std::vector<double>>(), O = own.as<std::vector<double>>();
  if (B.size() != 6 || O.size() != 6) return false;
  // own is the item's box with one pad; b at most one pad wider on a moved part.
  for (int k = 0; k < 3; ++k) {
    double reach = (O[k + 3] - O[k]) + 1e-12;
    if (B[k] < O[k] - reach || B[k + 3] > O[k + 3] + reach) return false;
  }
  return true;
}

std::vector<double> three(const Obj& x) { return x.as<std::vector<double>>(); }

// Whether the traits `have` of a curve fit the stored traits `want` (kind, direction, and a
// side of the curve for each stored side), as the build's script decides.
bool traits_fit(const Obj& want, const Obj& have) {
  if (!(get(want, "kind") == get(have, "kind"))) return false;
  std::vector<double> d = three(get(want, "dir", list())), e = three(have["dir"]);
  if (d.size() != 3 || e.size() != 3) return false;
  const bool unknown = (d[0] == 0 && d[1] == 0 && d[2] == 0) || (e[0] == 0 && e[1] == 0 && e[2] == 0);
  if (!unknown && std::fabs(d[0] * e[0] + d[1] * e[1] + d[2] * e[2]) < 0.999) return false;
  for (const Obj& side : to_vector(get(want, "sides", list()))) {
    std::vector<double> s = three(side);
    bool hit = false;
    for (const Obj& other : to_vector(have["sides"])) {
      std::vector<double> o = three(other);
      hit = hit || (s.size() == 3 && s[0] * o[0] + s[1] * o[1] + s[2] * o[2] > 0.9);
    }
    if (!hit) return false;
  }
  return true;
}

double centre_distance(const Obj& a, const Obj& b) {
  std::vector<double> A = three(a), B = three(b);
  double d = 0;
  for (int k = 0; k < 3; ++k) d += std::pow((A[k] + A[k + 3]) / 2 - (B[k] + B[k + 3]) / 2, 2);
  return d;
}

}  // namespace

void add_panel_picking(Class& c) {
  auto fields = [](const char* key, const char* label, const char* what) {
    return [key, label, what](Args& a) -> Obj {
      Obj self = a.self(), form = a["form"];
      Obj stored = get(self.attr("q"), key, floating(0.002));
      self.attr("_length")(form, key, str(gui::tr(label)), stored.is_none() ? floating(0.002) : stored);
      if (std::string(what) == "faces")
        self.attr("_check")(form, "outward", str(gui::tr("Walls outside the part")), get(self.attr("q"), "outward", false_()),
                            str(gui::tr("Off: the walls are inside the present outline; on: outside it (the outer edges come out round)")));
      self.attr("_pick_list")(a["parent"], what);
      return none();
    };
  };
  c.def("_fields_fillet", "self, parent, form", fields("radius", N_("Radius"), "edges"));
  c.def("_fields_chamfer", "self, parent, form", fields("distance", N_("Distance"), "edges"));
  c.def("_fields_shell", "self, parent, form", fields("thickness", N_("Wall thickness"), "faces"));
  c.def(
      "_pick_list", "self, parent, what",
      [](Args& a) -> Obj {
        Obj self = a.self(), what = a["what"];
        const bool e = equals(what, "edges");
        Obj box = T().attr("Labelframe")(a["parent"], "text"_a = str(gui::tr(e ? N_("Edges to round or bevel") : N_("Faces to leave open"))),
                                         "padding"_a = tuple({integer(10), integer(6)}));
        box.attr("pack")("fill"_a = "x", "pady"_a = pad(8, 0));
        gui::widgets()
            .attr("wrap_label")(T().attr("Label")(box, "text"_a = str(gui::tr("Click them in the view (click again to drop one).")),
                                                  "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(320), "justify"_a = "left"))
            .attr("pack")("anchor"_a = "w");
        Obj label = T().attr("Label")(box, "text"_a = str(gui::tr("Building the part to pick from ...")), "style"_a = "Panel.TLabel");
        label.attr("pack")("anchor"_a = "w", "pady"_a = pad(4, 0));
        self.setattr("pick_label", label);
        T().attr("Button")(box, "text"_a = str(gui::tr("Clear")), "command"_a = method_action(self, "clear_picks"))
            .attr("pack")("anchor"_a = "w", "pady"_a = pad(4, 0));
        self.setattr("pick_what", what);
        Obj ws = self.attr("ws");
        ws.attr("builder").attr("get")(ws.attr("geometry")(self.attr("index")), self.attr("_picking_ready"));
        return none();
      },
      "The block of picked edges or faces; asks for the part before the feature.");
  c.def(
      "_picking_ready", "self, mm",
      [](Args& a) -> Obj {
        Obj self = a.self(), mm = a["mm"];
        if (!current(self) || mm.is_none() || mm.isinstance(builtin("BaseException"))) return none();
        self.setattr("mesh_before", mm);
        self.setattr("_full_shown", false_());
        Obj boxes = get(self.attr("q"), edges(self) ? "edges" : "faces", list());
        if (boxes.is_none()) boxes = list();
        std::vector<Obj> stored = to_vector(boxes);
        Obj picked = list();
        Obj nodes = np().attr("asarray")(mm.attr("nodes"), "dtype"_a = "float");
        Obj mod = this_mod();
        const bool e = edges(self);
        std::vector<char> found(stored.size(), 0);
        std::vector<std::pair<Obj, Obj>> owns;  // (tag, own box) of each item with nodes
        for (const auto& [tag, item] : items(e ? mm.attr("curves") : mm.attr("faces"))) {
          Obj P = e ? curve_points(nodes, item) : face_points(nodes, item);
          if (builtin("len")(P).as<long long>() == 0) continue;
          Obj own = (e ? mod.attr("curve_box") : mod.attr("face_box"))(mm, tag);
          owns.emplace_back(tag, own);
          bool hit = false;
          for (size_t n = 0; n < stored.size(); ++n)
            if (made_from(stored[n], P, own)) {
              found[n] = 1;
              hit = true;
            }
          if (hit) append(picked, tag);
        }
        // An edge whose box no longer holds it (the part before changed) is the curve of the
        // same traits nearest its box, as the build finds it.
        Obj traits = e ? get(self.attr("q"), "edge_traits") : none();
        std::vector<Obj> wanted = traits.is_none() ? std::vector<Obj>{} : to_vector(traits);
        if (wanted.size() == stored.size()) {
          Obj have = dict();
          for (size_t n = 0; n < stored.size(); ++n) {
            if (found[n] || wanted[n].is_none()) continue;
            Obj best = none();
            double nearest = INFINITY;
            for (const auto& [tag, own] : owns) {
              if (!have.contains(tag)) have.set_item(tag, mod.attr("curve_traits")(mm, tag));
              if (!traits_fit(wanted[n], have.item(tag))) continue;
              const double d = centre_distance(stored[n], own);
              if (d < nearest) nearest = d, best = tag;
            }
            if (!best.is_none() && !picked.contains(best)) append(picked, best);
          }
        }
        self.setattr("picked", picked);
        self.attr("_show_picks")();
        return none();
      },
      "The part before the feature is built: finds the stored picks on it and shows them.");
  c.def(
      "_candidates", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), mm = self.attr("mesh_before"), out = dict();
        if (mm.is_none()) return out;
        Obj nodes = np().attr("asarray")(mm.attr("nodes"), "dtype"_a = "float");
        if (edges(self)) {
          for (const auto& [tag, polys] : items(mm.attr("curves"))) {
            bool seam = false;
            for (const Obj& p : to_vector(polys)) seam = seam || equals(mm.attr("edge_kind")(p), "seam");
            if (!seam) out.set_item(add(str("curve:"), builtin("str")(tag)), curve_points(nodes, polys));
          }
        } else {
          for (const auto& [tag, tris] : items(mm.attr("faces"))) {
            Obj T3 = np().attr("asarray")(tris, "dtype"_a = "int64").attr("reshape")(-1, 3);
            Obj centres = nodes.item(T3).attr("mean")("axis"_a = 1);
            out.set_item(add(str("face:"), builtin("str")(tag)),
                         np().attr("vstack")(list({centres, face_points(nodes, tris)})));
          }
        }
        return out;
      },
      "The pickable items of the part before the feature: {name: sample points}.");
  c.def(
      "_show_picks", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), mm = self.attr("mesh_before");
        if (mm.is_none()) return none();
        const bool e = edges(self);
        Obj n = builtin("len")(self.attr("picked"));
        const long long count = n.as<long long>();
        Obj text = str(e ? gui::tr(N_("1 edge picked"), N_("{n} edges picked"), count)
                         : gui::tr(N_("1 face picked"), N_("{n} faces picked"), count));
        if (!gui::tcl_guard([&] { self.attr("pick_label").attr("configure")("text"_a = text); })) return none();
        Obj colours = dict();
        for (const Obj& tag : to_vector(self.attr("picked"))) colours.set_item(tag, this_mod().attr("HIGHLIGHT"));
        Obj name = self.attr("v")["name"].attr("get")();
        Obj title = gui::tr(e ? N_("Pick edges for '{name}'") : N_("Pick faces to leave open for '{name}'"),
                        "name"_a = name);
        gui::ViewerRef viewer = gui::AppRef::of(self).viewer();
        next_picture(self.attr("ws"));
        if (e) viewer.solid(mm, "title"_a = title, "faces"_a = none(), "curves"_a = colours);
        else viewer.solid(mm, "title"_a = title, "faces"_a = colours, "curves"_a = none());
        self.setattr("_full_shown", false_());
        self.attr("ws").setattr("_shown_key", none());
        viewer.set_pick(self.attr("picked_in_view"), self.attr("_candidates")());
        return none();
      },
      "Shows the part before the feature with the picks highlighted, and turns picking on.");
  c.def(
      "picked_in_view", "self, name, additive=False",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // The pickable items stay those of the part before the feature while a preview shows
        // the part with it: a click there goes on picking and brings the picks back into view.
        if (self.attr("mesh_before").is_none()) return none();
        std::string name = a["name"].as<std::string>();
        size_t first = name.find(':');
        std::string rest = name.substr(first + 1);
        size_t second = rest.find(':');
        if (second != std::string::npos) rest = rest.substr(0, second);
        Obj tag = integer(std::stoll(rest));
        Obj picked = self.attr("picked");
        if (picked.contains(tag)) picked.attr("remove")(tag);
        else append(picked, tag);
        self.attr("_show_picks")();
        return none();
      },
      "Toggles the picked item `name` (\"curve:<tag>\" or \"face:<tag>\").");
  c.def(
      "clear_picks", "self",
      [](Args& a) -> Obj {
        a.self().setattr("picked", list());
        a.self().attr("_show_picks")();
        return none();
      },
      "Drops every pick.");
}

}  // namespace kx::design::panel
