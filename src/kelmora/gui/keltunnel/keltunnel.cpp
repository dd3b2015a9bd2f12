// kelmora.gui.keltunnel: the virtual wind or water tunnel of a flow project. FIELDS lists the
// dialog's number rows, describe() the one-line state that the Geometry step shows, and
// TunnelDialog edits the project's tunnel settings and, on request, puts the tunnel's
// boundary conditions and far-field element size into the project. Only OK writes the
// project; numbers that are not finite never reach it.
#include <cmath>
#include <optional>
#include <string>

#include "kx_gui.hpp"
#include "kx_limits.hpp"
#include "kx_py.hpp"

using namespace kx::py;

namespace kx::keltunnel {
namespace {

using gui::N_;

using kx::limits::kLongestLength;

struct Field {
  const char* key;
  const char* label;
  const char* unit;
};
const Field kFields[] = {
    {"upstream", N_("Space in front of the body (x L)"), ""},
    {"downstream", N_("Space behind the body (x L)"), ""},
    {"side", N_("Space beside, above and below (x L)"), ""},
    {"speed", N_("Free-stream speed (along +x)"), "velocity"},
    {"intensity", N_("Inlet turbulence intensity (SST)"), ""},
    {"body_size", N_("Element size at the body (0 = L/40)"), "length"},
    {"grow", N_("Cells grow to full size over (x L)"), ""},
    {"wake_size", N_("Element size in the wake (0 = L/15)"), "length"},
    {"wake_length", N_("Refined wake length (x L)"), ""},
    {"area", N_("Reference area (0 = frontal area)"), "m² (2D: m)"},
};
// The automatic names of a box part's faces, which the tunnel's boundaries replace.
const char* const kBoxFaces[] = {"left", "right", "bottom", "top", "back", "front"};

Obj tunnel() { return import("kelmora.tunnel"); }
using kx::gui::widgets;
using kx::gui::tk;
using kx::gui::ttk;
Obj g_text(const Obj& v) { return builtin("format")(builtin("float")(v), "g"); }
using kx::gui::pad;

using kx::gui::show_error;

// The body's largest dimension (m), or nothing for a geometry that makes no material.
std::optional<double> body_length(const Obj& p) {
  Obj caught = tuple({Obj::borrow(PyExc_ValueError), Obj::borrow(PyExc_KeyError)});
  try {
    Obj box = import("kelmora.partfile").attr("body_bbox")(p["geometry"], p["dim"]);
    Obj ext = sub(box[1], box[0]);
    long long dim = p["dim"].as<long long>();
    double L = -INFINITY;
    for (long long k = 0; k < dim && k < 3; ++k) L = std::max(L, ext[k].as<double>());
    if (std::isfinite(L) && L > 0) return L;
  } catch (const error_already_set&) {
    if (!clear_error_if(caught)) throw;
  }
  return std::nullopt;
}

// Step 6 of OK: the tunnel's boundaries replace the box's, and the far-field size is the
// body's largest dimension.
void set_conditions(const Obj& p, const Obj& t) {
  Obj bcs = p["bcs"];
  for (const char* name : kBoxFaces)
    if (bcs.contains(name)) bcs.del_item(str(name));
  bcs.attr("update")(tunnel().attr("boundary_conditions")(t, p["dim"]));
  if (!flag(t, "floor") && bcs.contains("floor")) bcs.del_item(str("floor"));
  // A geometry that makes no material has no box: the size stays as it was.
  auto L = body_length(p);
  if (!L) return;
  Obj mesh = p["mesh"];
  mesh.set_item("size", floating(*L));
  Obj element = get(mesh, "element", none());
  bool kept = false;
  for (const char* e : {"quad_dominant", "tet4", "prism6"}) kept = kept || equals(element, e);
  if (!kept) mesh.set_item("element", p["dim"].as<long long>() == 2 ? "quad_dominant" : "tet4");
}

void ok(const Obj& self) {
  Obj t = builtin("dict")(self.attr("t"));
  t.set_item("on", boolean(self.attr("on").attr("get")().truthy()));
  Obj v = self.attr("v"), value_si = widgets().attr("value_si");
  for (const Field& f : kFields) {
    Obj x = value_si(v[f.key]);
    // inf and nan are no numbers here: they would be stored as Infinity and NaN.
    if (!PyFloat_Check(x.get()) || !std::isfinite(x.as<double>()) || x.as<double>() < 0) {
      return show_error(self, str(gui::with_decimal_hint(
                                  gui::tr("{name}: enter a number that is not negative", "name"_a = gui::tr(f.label))
                                      .as<std::string>(),
                                  x)));
    }
    t.set_item(f.key, x);
  }
  for (const char* k : {"upstream", "downstream", "side", "speed"})
    if (!(t[k].as<double>() > 0)) return show_error(self, str(gui::tr("Distances and the speed must be greater than zero")));
  // Each distance is a length, held to the rule of every length of a part (1000 km): past it
  // the tunnel's cells were counted as "inf" and the element size blamed.
  Obj p = gui::AppRef::of(self).project();
  if (auto L = body_length(p))
    for (const Field& f : kFields) {
      if (f.key != std::string("upstream") && f.key != std::string("downstream") && f.key != std::string("side"))
        continue;
      if (t[f.key].as<double>() * *L > kLongestLength)
        return show_error(self, gui::tr("{name}: must be at most {limit}", "name"_a = gui::tr(f.label),
                                        "limit"_a = builtin("format")(floating(kLongestLength / *L), ".10g")));
    }
  t.set_item("floor", boolean(self.attr("floor").attr("get")().truthy()));
  t.set_item("moving_floor", boolean(self.attr("moving").attr("get")().truthy()));
  p["geometry"].set_item("tunnel", t);
  if (t["on"].truthy() && self.attr("reset").attr("get")().truthy()) set_conditions(p, t);
  self.setattr("result", t);
  self.attr("destroy")();
}

}  // namespace
}  // namespace kx::keltunnel

KX_MODULE(m) {
  using namespace kx::keltunnel;
  m.add("__doc__", "KelTunnel: the virtual wind and water tunnel set-up of the Geometry step.");
  Obj fields = list();
  for (const Field& f : kFields) append(fields, tuple({str(f.key), str(f.label), str(f.unit)}));
  m.add_obj("FIELDS", fields);
  m.def(
      "describe", "g",
      [](Args& a) -> Obj {
        Obj t = tunnel().attr("settings")(a["g"]);
        if (!flag(t, "on")) return str(kx::gui::tr("Off: the shapes are the fluid region."));
        Obj floor = str("");
        if (flag(t, "floor") && flag(t, "moving_floor")) floor = str(kx::gui::tr(", on a moving floor"));
        else if (flag(t, "floor")) floor = str(kx::gui::tr(", on a fixed floor"));
        return kx::gui::tr("On: the shapes are the body, in a tunnel {u} L ahead, {d} L behind and {s} L to the sides{floor}.", "u"_a = g_text(t["upstream"]), "d"_a = g_text(t["downstream"]), "s"_a = g_text(t["side"]), "floor"_a = floor);
      },
      "The tunnel's state in one line.");
  Class c(m, "TunnelDialog", {import("kelmora.gui.panels").attr("Dialog")},
          "Puts the body in the virtual tunnel and sets the tunnel's size, flow and mesh.");
  c.def("__init__", "self, app", [](Args& a) -> Obj {
    Obj self = a.self();
    kx::gui::AppRef app = a["app"];
    Obj p = app.project();
    super(a).attr("__init__")(app.root(), kx::gui::tr("KelTunnel"));
    self.setattr("app", app);
    Obj t = tunnel().attr("settings")(p["geometry"]);
    self.setattr("t", t);
    // The rows scroll when they are taller than the screen leaves room for (a large interface
    // size, a small screen): OK and Cancel stay in reach below them.
    Obj scroll = widgets().attr("ScrollFrame")(self.attr("body"));
    scroll.attr("pack")("fill"_a = "both", "expand"_a = true);
    Obj content = scroll.attr("inner");
    content.attr("configure")("padding"_a = 0);
    widgets().attr("wrap_label")(ttk().attr("Label")(content,
                        "text"_a = kx::gui::tr("The shapes in the Geometry step become a body in a box-shaped tunnel. Air or "
                                               "water enters at 'inlet' (upstream, low x) and leaves at 'outlet'; the tunnel "
                                               "walls 'sides' let the flow slip; the body's surface is 'body'. L is the "
                                               "body's largest dimension."),
                        "style"_a = "Muted.TLabel", "wraplength"_a = 470, "justify"_a = "left"))
        .attr("pack")("anchor"_a = "w");
    Obj form = widgets().attr("Form")(content, "label_width"_a = 30).attr("pack")("pady"_a = pad(8, 0));
    auto boolvar = [&](bool v) { return tk().attr("BooleanVar")(self, "value"_a = boolean(v)); };
    self.setattr("on", boolvar(flag(t, "on")));
    form.attr("check")(kx::gui::tr("Put the body in KelTunnel"), self.attr("on"));
    Obj v = dict();
    self.setattr("v", v);
    for (const Field& f : kFields) {
      Obj stored = get(t, f.key, none());
      Obj shown = widgets().attr("num_text")(floating(0.0));
      if (!stored.is_none() && stored.truthy()) {
        try {
          shown = widgets().attr("num_text")(builtin("float")(stored));
        } catch (const error_already_set&) {
          // A stored value that is no number (a project file edited by hand) is shown as it
          // is, for OK to refuse in the row's words; it once left a dialog without buttons.
          if (!clear_error_if({PyExc_ValueError, PyExc_TypeError, PyExc_OverflowError})) throw;
          shown = builtin("str")(stored);
        }
      }
      Obj var = tk().attr("StringVar")(self, "value"_a = shown);
      v.set_item(f.key, var);
      form.attr("entry")(kx::gui::tr(f.label), var, f.unit);
    }
    self.setattr("floor", boolvar(flag(t, "floor")));
    Obj moving = get(t, "moving_floor", none());
    self.setattr("moving", boolvar(moving.is_none() ? true : moving.truthy()));
    self.setattr("reset", boolvar(true));
    Obj axis = str(p["dim"] == integer(3) ? "z" : "y");
    form.attr("check")(kx::gui::tr("The body stands on a floor (its lowest {axis})", "axis"_a = axis),
                       self.attr("floor"),
                       "tip"_a = kx::gui::tr("For cars, trains and buildings: the floor replaces the space below the body."));
    form.attr("check")(kx::gui::tr("The floor moves with the flow (rolling road)"), self.attr("moving"));
    form.attr("check")(kx::gui::tr("Set the boundary conditions and the far-field element size"), self.attr("reset"),
                       "tip"_a = kx::gui::tr("inlet: the speed above; outlet: pressure 0; sides: slip; floor and body: walls."));
    form.attr("note")(kx::gui::tr("A blockage (frontal area over tunnel section) below 5 % keeps the walls' effect small; "
                                  "the summary reports it after solving."));
    self.setattr("err", form.attr("note")("", "style"_a = "Bad.TLabel"));
    self.attr("buttons")();
    // The scrolled part is as tall as the rows (an error line below them included) while the
    // screen has room for them.
    const long long room = kx::gui::screen_room(self) - kx::gui::px(90);  // the buttons below
    Obj canvas = scroll.attr("canvas");
    auto fit = [content, canvas, room] {
      const long long high = content.attr("winfo_reqheight")().as<long long>();
      canvas.attr("configure")("width"_a = content.attr("winfo_reqwidth")(),
                               "height"_a = std::max<long long>(kx::gui::px(120), std::min(high, room)));
    };
    self.attr("update_idletasks")();
    fit();
    kx::gui::bind(content, "<Configure>", kx::gui::callable([fit](const std::vector<Obj>&) -> Obj {
                    kx::gui::tcl_guard(fit);
                    return none();
                  }));
    self.attr("run")();
    return none();
  });
  c.def_void(
      "ok", "self", ok,
      "Checks the rows and writes the tunnel settings (and, on request, the conditions) into the project.");
  c.finish();
}
