// kelmora.gui.viewer: the 2D/3D view of the main window. This file loads what the module
// names at load and its tables (colours, option tables with labels translated when shown,
// standard views, the navigation map); the Viewer's methods come from the files named after
// what they add.
#include "viewer.hpp"

namespace kx::viewer {

// A palette without a theme entry counts as light.
bool dark_theme() { return equals(get(gui::pal(), "theme", none()), "dark"); }
Obj mpl(const char* module) { return import((std::string("matplotlib.") + module).c_str()); }

// The colour bar keeps the right side whatever the picture's shape: a bar that moved under
// wide pictures jumped between two places as the user went from part to part.
Obj flat_colorbar(const Obj& fig, const Obj& ax, const Obj& mappable, const Obj& label) {
  // The bar takes its room from ax, 4.6 % of it after a gap of 4 %, so the picture itself becomes
  // a little narrower.
  Obj cb = fig.attr("colorbar")(mappable, "ax"_a = ax, "orientation"_a = "vertical", "fraction"_a = 0.046,
                                "pad"_a = 0.04);
  cb.attr("set_label")(label);
  // The scale's exponent ("1e8") starts over the bar and runs out over its tick labels:
  // set flush right to a bar made narrow (a large interface, a small view) it ran left over
  // the picture's frame.
  Obj exponent = cb.attr("ax").attr("yaxis").attr("get_offset_text")();
  exponent.attr("set_horizontalalignment")("left");
  exponent.attr("set_x")(0.0);
  return cb;
}

namespace {

struct Label {
  const char* key;
  const char* label;
};

// Builds a Python dict in the order of the rows, which is therefore the order in which a caller
// that walks the table meets the options. The labels are stored as they stand here, without
// translation, so that a change of language needs no new table.
Obj table(std::initializer_list<Label> rows) {
  Obj d = dict();
  for (const Label& r : rows) d.set_item(r.key, str(r.label));
  return d;
}

Obj vec(double x, double y, double z) { return tuple({floating(x), floating(y), floating(z)}); }

// In each row of the table w and up are at right angles; for iso the products are -1 - 1 + 2 = 0.
// They are not scaled to length 1 (the iso pair has lengths of about 1.73 and 2.45), so code that
// reads them must not count on unit vectors. A new row should keep the right angle.
struct Orientation {
  const char* name;
  double w[3], up[3];
  const char* label;
};
const Orientation kOrientations[] = {
    {"front", {0, -1, 0}, {0, 0, 1}, NC_("view", "Front")},
    {"back", {0, 1, 0}, {0, 0, 1}, NC_("view", "Back")},
    {"left", {-1, 0, 0}, {0, 0, 1}, NC_("view", "Left")},
    {"right", {1, 0, 0}, {0, 0, 1}, NC_("view", "Right")},
    {"top", {0, 0, 1}, {0, 1, 0}, NC_("view", "Top")},
    {"bottom", {0, 0, -1}, {0, -1, 0}, NC_("view", "Bottom")},
    {"iso", {1, -1, 1}, {-1, 1, 2}, NC_("view", "Isometric")},
};

// One row holds a button with its modifier and one action column for each style. The columns are
// matched to the style names by position in navigation_map, so a new style needs a field here, a
// name there and a case in its choice of column.
struct NavRow {
  int button;
  const char* modifier;
  const char* kelmora;
  const char* middle_shift;
  const char* middle_box;
};
// Mouse button and modifier to the action of each navigation style (nullptr: none).
const NavRow kNavigation[] = {
    {1, "", "orbit", nullptr, nullptr},        {2, "", "pan", "orbit", "orbit"},
    {3, "", "zoom", nullptr, "box"},           {1, "shift", "pan", nullptr, nullptr},
    {1, "alt", "roll", nullptr, nullptr},      {1, "ctrl", "tumble", "tumble", "tumble"},
    {2, "ctrl", "pan", "pan", "pan"},          {2, "shift", "zoom", "zoom", "zoom"},
    {2, "alt", nullptr, "roll", "roll"},       {3, "ctrl", "box", nullptr, nullptr},
};

}  // namespace

// Turns the rows into one dict per style, keyed by (button, modifier). The plain left button, for
// instance, becomes (1, "") with "orbit" under kelmora and has no entry under the other two
// styles.
Obj navigation_map() {
  Obj styles = dict();
  const char* names[3] = {"kelmora", "middle_shift", "middle_box"};
  for (int s = 0; s < 3; ++s) {
    Obj m = dict();
    for (const NavRow& r : kNavigation) {
      const char* act = s == 0 ? r.kelmora : (s == 1 ? r.middle_shift : r.middle_box);
      // Empty cells are left out and not stored as None, so a lookup must allow for a missing key.
      if (act) m.set_item(tuple({integer(r.button), str(r.modifier)}), str(act));
    }
    styles.set_item(names[s], m);
  }
  return styles;
}

void add_tables(Module& m) {
  m.add("HIGHLIGHT", "#E0731F");
  m.add_obj("SOLID_COLOUR", vec(0.7, 0.75, 0.81));
  m.add("EDGE_COLOUR", "#1B232B");
  m.add("HOVER_COLOUR", "#6FA8F5");
  // The keys are the names of the themes, and each value is a pair of colours.
  Obj dg = dict();
  dg.set_item("light", tuple({str("#AEBFD2"), str("#F5F7F9")}));
  dg.set_item("dark", tuple({str("#3A4654"), str("#191E25")}));
  m.add_obj("DESIGN_GRADIENT", dg);
  // Both dicts are filled in one pass from the same rows, so each orientation has a label under
  // the same key and in the same order.
  Obj orient = dict(), orient_labels = dict();
  for (const Orientation& o : kOrientations) {
    orient.set_item(o.name, tuple({vec(o.w[0], o.w[1], o.w[2]), vec(o.up[0], o.up[1], o.up[2])}));
    orient_labels.set_item(o.name, str(o.label));
  }
  m.add_obj("ORIENTATIONS", orient);
  m.add_obj("ORIENTATION_LABELS", orient_labels);
  m.add("TENSION", "#C0392B");
  m.add("COMPRESSION", "#2E6FBF");
  // The keys are the values of the setting and must stay stable; only the labels are meant to be
  // read by the user.
  m.add_obj("BACKGROUNDS", table({{"theme", N_("Theme colour")},
                                  {"white", N_("White")},
                                  {"light", N_("Light grey")},
                                  {"grey", N_("Mid grey")},
                                  {"dark", N_("Dark grey")},
                                  {"black", N_("Black")},
                                  {"gradient", N_("Gradient (blue to white)")},
                                  {"mesh", N_("Mesh gradient (soft rainbow)")}}));
  // Only the five plain colours have an entry. The keys theme, gradient and mesh of BACKGROUNDS
  // are missing here, so they must be dealt with before a colour is looked up in this table.
  m.add_obj("_BG", table({{"white", "#FFFFFF"}, {"light", "#EEF1F4"}, {"grey", "#9AA3AC"},
                          {"dark", "#2A3036"}, {"black", "#000000"}}));
  // Apart from auto, the keys are Matplotlib's own colour map names and must be spelt as
  // Matplotlib knows them, including the _r of a reversed map. Labels without N_ are proper names
  // that stay the same in every language.
  m.add_obj("COLOURMAPS", table({{"auto", N_("Automatic")},
                                 {"viridis", "viridis"},
                                 {"plasma", "plasma"},
                                 {"inferno", "inferno"},
                                 {"magma", "magma"},
                                 {"cividis", "cividis"},
                                 {"turbo", "turbo"},
                                 {"jet", N_("Rainbow (jet)")},
                                 {"coolwarm", "coolwarm"},
                                 {"RdBu_r", N_("Red-blue (diverging)")},
                                 {"Spectral_r", "Spectral"},
                                 {"Greys", N_("Greys")}}));
  m.add_obj("STYLES", table({{"contours", N_("Contours")},
                             {"dots", N_("Dots")},
                             {"arrows", N_("Arrows")},
                             {"streamlines", N_("Streamlines (2D)")},
                             {"particles", N_("Moving particles (2D flow)")}}));
  m.add_obj("VECTORS", table({{"auto", N_("Automatic")},
                              {"displacement", N_("Displacement")},
                              {"velocity", N_("Velocity")},
                              {"principal", N_("Principal stress directions")}}));
  m.add_obj("NAVIGATION_LABELS",
            table({{"kelmora", N_("Kelmora: left turns, middle pans, right zooms")},
                   {"middle_shift", N_("Midshift style: middle turns, Ctrl+middle pans, Shift+middle zooms")},
                   {"middle_box", N_("Midbox style: middle turns, Ctrl+middle pans, right drags a zoom box")}}));
  m.add_obj("ORBITS", table({{"turntable", N_("Turntable: a drag across turns about the vertical axis")},
                             {"free", N_("Free: turns in any direction, like a trackball")}}));
  m.add_obj("RENDERERS", table({{"auto", N_("Graphics card (OpenGL) where it works, else software")},
                                {"matplotlib", N_("Software (Matplotlib): slower, the same on every computer")}}));
  m.add_obj("PROJECTIONS", table({{"ortho", N_("Orthographic (parallel, as in drawings)")},
                                  {"persp", N_("Perspective")}}));
  // Each value is an (elevation, azimuth) pair in degrees, as Matplotlib's 3D axes take them: x
  // looks from the positive x axis, y from the positive y axis, and z straight down with x
  // pointing right.
  Obj views = dict();
  const struct {
    const char* name;
    double elev, azim;
  } kViews[] = {{"iso", 25, -60}, {"x", 0, 0}, {"y", 0, 90}, {"z", 90, -90}};
  for (const auto& v : kViews) views.set_item(v.name, tuple({floating(v.elev), floating(v.azim)}));
  m.add_obj("VIEWS", views);
}

}  // namespace kx::viewer

using namespace kx::viewer;

// Runs once, when Python first imports the module. The plain names and tables come first, then the
// module's functions and helper classes, and the Viewer class last.
KX_MODULE(m) {
  m.add("__doc__",
        "The 2D/3D view of the main window: Viewer (a Matplotlib figure on a Tk canvas, the\n"
        "shared 3D camera, backdrops per theme and view setting, titles, the empty view and\n"
        "the saving of pictures) and the option tables of the view settings.");
  // Names the module offers at load.
  m.add_obj("math", import("math"));
  m.add_obj("time", import("time"));
  m.add_obj("tk", import("tkinter"));
  m.add_obj("ttk", import("tkinter.ttk"));
  Obj typing = import("typing");
  // These names are copied one by one into the module, so Python code can import them from here as
  // it would from typing.
  for (const char* n : {"Any", "Callable", "Dict", "List", "Optional", "Sequence", "Tuple", "Union"})
    m.add_obj(n, typing.attr(n));
  m.add_obj("np", import("numpy"));
  Obj backend = import("matplotlib.backends.backend_tkagg");
  m.add_obj("FigureCanvasTkAgg", backend.attr("FigureCanvasTkAgg"));
  m.add_obj("NavigationToolbar2Tk", backend.attr("NavigationToolbar2Tk"));
  m.add_obj("Figure", import("matplotlib.figure").attr("Figure"));
  m.add_obj("plot", import("kelmora.plot"));
  // The library's pictures say their own texts in the interface language.
  import("kelmora.plot").attr("set_translator")(import("kelmora.gui.translations").attr("tr"));
  m.add_obj("SK", import("kelmora.sketch"));
  Obj partfile = import("kelmora.partfile");
  for (const char* n : {"COPY_KINDS", "MODIFY_KINDS", "extruded", "feature_bbox", "parse_points"})
    m.add_obj(n, partfile.attr(n));
  m.add_obj("Camera", import("kelmora.gui.camera").attr("Camera"));
  // Held in a variable because the mixin is needed twice: as a name of the module and as a base of
  // Viewer below.
  Obj gpuside = import("kelmora.gui.gpuside");
  m.add_obj("GpusideMixin", gpuside.attr("GpusideMixin"));
  Obj tr = import("kelmora.gui.translations");
  for (const char* n : {"N_", "NC_", "tr", "trc"}) m.add_obj(n, tr.attr(n));
  Obj widgets = import("kelmora.gui.widgets");
  for (const char* n : {"PAL", "Tooltip", "wheel_router"}) m.add_obj(n, widgets.attr(n));
  // The same function as feature_bbox above under a second name. _primary_wires looks it up in the
  // module by this name whenever it is called, so it cannot be dropped as a duplicate.
  m.add_obj("_feature_bbox", partfile.attr("feature_bbox"));

  add_tables(m);
  // One dict for the whole process, empty at load and shared by every Viewer; what is put in it
  // stays until it is removed or the program ends.
  m.add_obj("_MESH_CACHE", dict());
  m.add_obj("_LOGO_CACHE", dict());
  // The streamline and wire code fetches its helpers from the module by name when it runs, such as
  // _seed_particles or _source_feature. A helper renamed in its add function must therefore be
  // renamed in those lookups too, as the compiler will not notice.
  add_backdrop_functions(m);
  add_sampling_functions(m);
  add_particle_functions(m);
  add_finder_classes(m);
  add_section_functions(m);
  add_sketch2d_functions(m);
  add_length_axes(m);
  add_sketch3d_functions(m);
  add_wire_functions(m);

  add_navbar(m);
  add_canvas(m);
  // The mixin stands before the Tk frame, so where both define a method, Python finds the mixin's
  // first.
  Class c(m, "Viewer", {gpuside.attr("GpusideMixin"), import("tkinter.ttk").attr("Frame")},
          "The 2D/3D graphics area: a Matplotlib figure on a Tk canvas with the shared 3D camera,\n"
          "backdrops, titles, the empty view and the saving of pictures.");
  // A class attribute: every viewer reads the same dicts, and a change made through one viewer
  // would show in all.
  c.attr("NAVIGATION", navigation_map());
  add_frame(c);
  add_colours(c);
  add_backdrops(c);
  add_message(c);
  add_saving(c);
  add_results(c);
  add_streamlines(c);
  add_particles(c);
  add_section(c);
  add_camera(c);
  add_fast(c);
  add_view_commands(c);
  add_pan_zoom(c);
  add_mouse(c);
  add_probe(c);
  add_picking(c);
  add_design(c);
  add_solid(c);
  add_meshes(c);
  add_sketch(c);
  // Every group of methods has been added by this point; a new add function belongs above this
  // line.
  c.finish();

  // The members of Viewer that other window modules use (kx_app.hpp), for the tests.
  Obj contract = list();
  for (const char* name : kx::gui::VIEWER_CONTRACT) append(contract, str(name));
  // Gathered as a list and then frozen into a tuple, so no reader can alter it by accident.
  m.add_obj("CONTRACT", builtin("tuple")(contract));
}
