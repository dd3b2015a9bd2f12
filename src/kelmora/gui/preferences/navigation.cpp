// The last two pages of the Preferences dialog: "Mouse and 3D" (mouse buttons, turning,
// what draws 3D pictures, smooth transitions, projection, axes) and "Start-up" (loading
// screen, tip, where the preferences are kept).
#include "preferences.hpp"

using namespace kx::py;
using kx::gui::N_;
namespace gui = kx::gui;

namespace kx::prefs {
namespace {

struct Row {
  const char* table;     // the viewer's table
  const char* keys;      // attribute: its keys
  const char* var;       // attribute: the label shown
  const char* key;       // the view setting
  const char* fallback;  // shown for a missing setting or one the table lacks
  const char* label;     // the row's label (marked for the catalogues where it is written)
};

void choice_row(const Obj& self, const Obj& form, const Obj& v, const Row& r) {
  Choices c = choices(viewer_table(r.table));
  self.setattr(r.keys, c.key_list());
  self.setattr(r.var, string_var(self, c.label_of(entry(v, r.key, str(r.fallback)), r.fallback)));
  form.attr("combo")(gui::tr(r.label), self.attr(r.var), c.label_list());
}

void switch_row(const Obj& self, const Obj& form, const Obj& from, const char* key, bool fallback,
                const char* var, const char* text) {
  self.setattr(var, bool_var(self, entry(from, key, boolean(fallback)).truthy()));
  form.attr("check")(gui::tr(text), self.attr(var));
}

void build_mouse(const Obj& self, const Obj& nb) {
  Obj form = packed_form(self.attr("_page")(nb, gui::tr("Mouse and 3D")));
  Obj v = entry(self.attr("s"), "view", dict());
  const Row nav = {"NAVIGATION_LABELS", "nav_keys", "nav", "navigation", "kelmora", N_("Mouse buttons")};
  const Row orbit = {"ORBITS", "orbit_keys", "orbit", "orbit", "turntable", N_("Turning")};
  const Row renderer = {"RENDERERS", "renderer_keys", "renderer", "renderer", "auto", N_("3D drawing")};
  const Row proj = {"PROJECTIONS", "proj_keys", "proj", "projection", "ortho", N_("3D projection (O)")};
  choice_row(self, form, v, nav);
  choice_row(self, form, v, orbit);
  choice_row(self, form, v, renderer);
  switch_row(self, form, v, "animate", true, "animate",
             N_("Smooth transitions: panels slide, the 3D view turns into place"));
  choice_row(self, form, v, proj);
  switch_row(self, form, v, "axes3d", false, "axes3d", N_("Show the axes and grid in 3D (A)"));
  form.attr("note")(gui::tr("In every style: scroll zooms at the pointer, double-click fits the model, Alt with the "
                       "turning button rolls, Shift+Left and Shift+Right roll by 10 degrees. There is no limit on "
                       "turning or zooming."));
}

void build_startup(const Obj& self, const Obj& nb) {
  Obj form = packed_form(self.attr("_page")(nb, gui::tr("Start-up")));
  Obj s = self.attr("s");
  switch_row(self, form, s, "splash", true, "splash", N_("Show the loading screen and opening credits"));
  switch_row(self, form, s, "tips", true, "tips", N_("Show a tip while loading"));
  Obj path = import("kelmora.gui.settings").attr("path")();
  form.attr("note")(gui::tr("Preferences are kept in {path}", "path"_a = path));
}

}  // namespace

void add_navigation(Class& c) {
  c.def("_navigation", "self, nb", [](Args& a) -> Obj {
    build_mouse(a.self(), a["nb"]);
    return none();
  }, "Builds the Mouse and 3D page.");
  c.def("_startup", "self, nb", [](Args& a) -> Obj {
    build_startup(a.self(), a["nb"]);
    return none();
  }, "Builds the Start-up page.");
}

}  // namespace kx::prefs
