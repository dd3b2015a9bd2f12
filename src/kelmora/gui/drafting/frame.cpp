// The drawing workspace's module level (its tables, spec_of, _scale_text, auto_mag) and the
// frame itself: the figure, the canvas, the status line, the fields every other file uses
// and the event connections. Nothing is laid out or drawn here.
#include "drafting.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

using namespace kx::py;
namespace gui = kx::gui;
using gui::N_;
using gui::NC_;

namespace kx::drafting {

Obj D() { return import("kelmora.drawing"); }
Obj detail_mags() { return D().attr("DETAIL_MAGS"); }
Obj module() { return import("kelmora.gui.drafting"); }
using kx::gui::tk;
using kx::gui::ttk;
double fl(const Obj& v) { return builtin("float")(v).as<double>(); }
Obj point(double x, double y) {
  return import("numpy").attr("array")(list({floating(x), floating(y)}), "dtype"_a = builtin("float"));
}
void set_status(const Obj& self, const std::string& text) { gui::set_wrapped(self.attr("status"), text); }

std::string scale_status(const Obj& sheet) {
  Obj sc = sheet.attr("scale");
  Obj s = builtin("str");
  // A scale chosen too large puts the views beyond the paper: said, since the sheet itself
  // only shows lines running off it.
  Obj box = sheet.attr("items_bbox")(sheet.attr("since")(tuple({integer(0), integer(0), integer(0)})));
  constexpr double kSlack = 0.5;  // mm
  const bool off = to_float(box[0][0]) < -kSlack || to_float(box[0][1]) < -kSlack ||
                   to_float(box[1][0]) > to_float(sheet.attr("w")) + kSlack ||
                   to_float(box[1][1]) > to_float(sheet.attr("h")) + kSlack;
  // Below the smallest standard scale there is nothing to choose, and beyond the largest
  // sheet no sheet: a part that runs off even then is far larger than a part is drawn (a
  // file read in the wrong units).
  std::string said = gui::tr("{sheet} sheet, scale {a}:{b}");
  if (off) {
    std::vector<Obj> scales = to_vector(D().attr("SCALES")), sheets = to_vector(D().attr("SHEETS"));
    const Obj& least = scales.back();
    const bool smallest = to_float(sc[0]) * to_float(least[1]) <= to_float(least[0]) * to_float(sc[1]);
    const bool largest = sheet.attr("size") == sheets.back();
    said = !smallest ? gui::tr("{sheet} sheet, scale {a}:{b}: the views run off the sheet; choose a smaller scale or "
                               "a larger sheet.")
           : !largest ? gui::tr("{sheet} sheet, scale {a}:{b}: the views run off the sheet even at the smallest scale; "
                                "choose a larger sheet.")
                      : gui::tr("{sheet} sheet, scale {a}:{b}: the part is too large for the largest sheet at the "
                                "smallest scale; check the units of the part.");
  }
  std::string out = format(said, "sheet"_a = sheet.attr("size"), "a"_a = s(sc[0]), "b"_a = s(sc[1]));
  // The views not drawn as asked, and why.
  for (const Obj& w : to_vector(sheet.attr_or("warnings", list()))) {
    std::string text = gui::library_text(w.as<std::string>());
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    out += "\n" + text;
  }
  return out;
}

std::string scale_text(const Obj& sc) {
  if (sc.is_null() || sc.is_none() || equals(sc, "auto") || equals(sc, "")) return gui::tr("Automatic");
  Obj s = builtin("str");
  return s(sc[0]).as<std::string>() + ":" + s(sc[1]).as<std::string>();
}

Obj call_method(const Obj& self, const char* method) {
  std::string name = method;
  return gui::callable([self, name](const std::vector<Obj>&) -> Obj {
    self.attr(name)();
    return none();
  }, method);
}

Obj widget_of(const Obj& self) { return self.attr("canvas").attr("get_tk_widget")(); }

Window window_of(const Obj& view) {
  Window w;
  w.x0 = fl(view[0][0]);
  w.x1 = fl(view[0][1]);
  w.y0 = fl(view[1][0]);
  w.y1 = fl(view[1][1]);
  return w;
}

Obj view_obj(const Window& w, const Obj& size) {
  return tuple({tuple({floating(w.x0), floating(w.x1)}), tuple({floating(w.y0), floating(w.y1)}), size});
}

namespace {

struct Pair {
  const char* key;
  const char* label;
};
const Pair kViewLabel[] = {
    {"front", NC_("view", "Front")}, {"top", NC_("view", "Top")},   {"right", NC_("view", "Right")},
    {"iso", NC_("view", "Isometric")}, {"back", NC_("view", "Back")}, {"left", NC_("view", "Left")},
    {"bottom", NC_("view", "Bottom")},
};
const Pair kProjections[] = {{"first", N_("First angle (ISO E)")}, {"third", N_("Third angle (ISO A)")}};
const Pair kTitleFields[] = {
    {"title", N_("Title")},       {"number", N_("Drawing number")}, {"material", N_("Material")},
    {"drawn", N_("Drawn by")},    {"date", N_("Date")},             {"revision", N_("Revision")},
    {"tolerance", N_("General tolerances")},
};
const char* const kCuttable[] = {"front", "top", "right", "back", "left", "bottom"};
const Pair kDetailTools[] = {{"detail_circle", "circle"}, {"detail_rect", "rect"}, {"detail_free", "free"}};

Obj pairs(const Pair* p, size_t n) {
  Obj l = list();
  for (size_t i = 0; i < n; ++i) append(l, tuple({str(p[i].key), str(p[i].label)}));
  return l;
}
Obj mapping(const Pair* p, size_t n) {
  Obj d = dict();
  for (size_t i = 0; i < n; ++i) d.set_item(p[i].key, p[i].label);
  return d;
}

// The project's drawing settings, made on first use and completed from a fresh default;
// values already there are never changed, and nothing is reported as an edit.
Obj spec_of(const Obj& p) {
  Obj d = get(p, "drawing", none());
  Obj deepcopy = import("copy").attr("deepcopy");
  if (!PyDict_Check(d.get())) {
    // The title block is written as the window shows the names: the default project name and
    // a library material's name in the window's language (a name of the user's own stays).
    Obj name = get(p, "name", none());
    d = D().attr("new_spec")(name.truthy() ? gui::project_name(p) : str(""));
    Obj mat = get(p, "material", none());
    Obj mname = PyDict_Check(mat.get()) ? get(mat, "name", none()) : none();
    Obj shown = str("");
    if (mname.truthy()) shown = equals(mname, "Custom") ? str(gui::tr("Custom values")) : gui::tr(builtin("str")(mname));
    d["title"].set_item("material", shown);
    p.set_item("drawing", d);
  }
  Obj fresh = D().attr("new_spec")(str(""));
  for (auto& [k, v] : items(fresh))
    if (!d.contains(k)) d.set_item(k, deepcopy(v));
  // A title block that is not a dictionary cannot be completed: it gives way to the default.
  if (!PyDict_Check(d["title"].get())) d.set_item("title", deepcopy(fresh["title"]));
  Obj t = d["title"];
  for (auto& [k, v] : items(fresh["title"]))
    if (!t.contains(k)) t.set_item(k, v);
  return d;
}

// Handler of a canvas event: self.<method>(e), looked up when the event comes. It holds the
// frame weakly: the canvas keeps its handlers, and a strong reference back to the frame
// would keep a closed drawing (figure and sheet) alive for good.
Obj forward(const Obj& self, const char* method, bool with_event) {
  std::string name = method;
  Obj ref = import("weakref").attr("ref")(self);
  return gui::callable([ref, name, with_event](const std::vector<Obj>& args) -> Obj {
    Obj target = ref();
    if (target.is_none()) return none();
    if (with_event && !args.empty()) target.attr(name)(args[0]);
    else target.attr(name)();
    return none();
  }, method);
}

}  // namespace

void add_tables(Module& m) {
  m.add("VIEW_LABEL", mapping(kViewLabel, std::size(kViewLabel)));
  m.add("PROJECTIONS", pairs(kProjections, std::size(kProjections)));
  m.add("TITLE_FIELDS", pairs(kTitleFields, std::size(kTitleFields)));
  std::vector<Obj> cut;
  for (const char* c : kCuttable) cut.push_back(str(c));
  m.add("CUTTABLE", tuple(cut));
  m.add("DETAIL_TOOLS", mapping(kDetailTools, std::size(kDetailTools)));
  m.add("LETTERS", "ABCDEFGHJKLMNPRSTUVWXYZ");
  m.add("GHOST", kGhost);
  m.def("spec_of", "p", [](Args& a) { return spec_of(a["p"]); },
        "The project's drawing settings (the dictionary held under \"drawing\"), made and completed as needed.");
  m.def("_scale_text", "sc", [](Args& a) { return str(scale_text(a["sc"])); },
        "The scale setting as the settings panel shows it.");
  m.def("linear_from", "view, v, a, b, q",
        [](Args& a) { return linear_from(a["view"], a["v"], a["a"], a["b"], a["q"]); },
        "The linear dimension between view points a and b of placed view v whose line passes through q.");
  m.def(
      "auto_mag", "extent_mm, target=55.0",
      [](Args& a) {
        std::vector<double> mags;
        for (const Obj& x : to_vector(detail_mags())) mags.push_back(fl(x));
        return floating(auto_mag(mags, fl(a["extent_mm"]), fl(a["target"])));
      },
      "The enlargement of drawing.DETAIL_MAGS that brings a region extent_mm across nearest to target mm.");
}

void add_frame(Class& c) {
  c.def("__init__", "self, parent, ws", [](Args& a) -> Obj {
    Obj self = a.self(), ws = a["ws"];
    super(a).attr("__init__")(a["parent"], "style"_a = "Panel.TFrame");
    self.setattr("ws", ws);
    self.setattr("app", gui::AppRef::of(ws));
    // The defaults a drawing is made with are no edit of the project.
    gui::AppRef app = gui::AppRef::of(self);
    Obj make = gui::callable([app](const std::vector<Obj>&) { return spec_of(app.project()); }, "spec_of");
    self.setattr("spec", app.has_completed_quietly() ? app.completed_quietly(make) : make());
    self.setattr("sheet", none());
    Obj fig = import("matplotlib.figure").attr("Figure")("figsize"_a = tuple({integer(8), integer(6)}), "dpi"_a = 100,
                                                         "facecolor"_a = kFace);
    self.setattr("fig", fig);
    Obj ax = fig.attr("add_axes")(list({integer(0), integer(0), integer(1), integer(1)}));
    ax.attr("set_axis_off")();
    self.setattr("ax", ax);
    Obj canvas;
    gui::toplevel_handlers_end_with(self, [&] {
      canvas = import("matplotlib.backends.backend_tkagg").attr("FigureCanvasTkAgg")(fig, "master"_a = self);
    });
    self.setattr("canvas", canvas);
    // The status line is packed first: the canvas asks for more height than the workspace
    // often has, and what is packed first keeps its room.
    Obj bar = ttk().attr("Frame")(self, "style"_a = "Panel.TFrame", "padding"_a = tuple({integer(8), integer(3)}));
    bar.attr("pack")("side"_a = "bottom", "fill"_a = "x");
    Obj status = ttk().attr("Label")(bar, "text"_a = "", "style"_a = "Muted.TLabel", "justify"_a = "left");
    status.attr("pack")("side"_a = "left");
    self.setattr("status", status);
    // A long line (an error, a longer language, a larger interface size) wraps at the bar's
    // width instead of running past the workspace's edge.
    gui::bind(bar, "<Configure>", gui::callable([status](const std::vector<Obj>& e) -> Obj {
                // Less the bar's padding and the label's own border, which it asks for beside the text.
                const long long wrap = e.at(0).attr("width").as<long long>() - 16 - 8;
                gui::tcl_guard([&] { gui::set_wrap_length(status, std::max<long long>(wrap, gui::px(60))); });
                return none();
              }));
    Obj w = canvas.attr("get_tk_widget")();
    w.attr("configure")("highlightthickness"_a = 0);
    w.attr("pack")("fill"_a = "both", "expand"_a = true_());
    self.setattr("tool", none());
    self.setattr("clicks", list());
    self.setattr("results", import("queue").attr("Queue")());
    self.setattr("busy", false_());
    self.setattr("_again", false_());
    self.setattr("_mm_cache", dict());
    self.setattr("_view", none());
    self.setattr("_press", none());
    self.setattr("_drag", none());
    self.setattr("_dimdrag", none());
    self.setattr("_shape", none());
    self.setattr("_ghosts", list());
    self.setattr("_sel", none());
    self.setattr("_radius", false_());
    self.setattr("_k", floating(1.0));
    // What the shown sheet was laid out from: the error of the last layout (None after a
    // good one) and the dimension list the shown sheet carries.
    self.setattr("_failed", none());
    self.setattr("_shown_dims", none());
    self.setattr("_laying_dims", none());
    struct Conn {
      const char* event;
      const char* method;
      bool with_event;
    };
    const Conn kConn[] = {{"scroll_event", "_scroll", true},
                          {"button_press_event", "_press_event", true},
                          {"motion_notify_event", "_motion", true},
                          {"button_release_event", "_release", true},
                          {"resize_event", "draw", false}};
    for (const Conn& k : kConn) canvas.attr("mpl_connect")(k.event, forward(self, k.method, k.with_event));
    gui::bind(w, "<Delete>", forward(self, "delete_selected", false), false);
    gui::bind(w, "<BackSpace>", forward(self, "delete_selected", false), false);
    gui::bind(w, "<Escape>", forward(self, "cancel_tool", false), false);
    return none();
  });
  c.def(
      "changed", "self, *args",
      [](Args& a) -> Obj {
        Obj self = a.self();
        self.attr("save_spec")();
        gui::AppRef::of(self).changed();
        self.attr("update_sheet")();
        return none();
      },
      "An edit in the panel's fields: save the panel, report the change, lay the sheet out again.");
}

}  // namespace kx::drafting

KX_MODULE(m) {
  m.add("__doc__", "The drawing workspace: the part's drawing laid out, shown, arranged and exported.");
  kx::drafting::add_tables(m);
  // The drawings set Chinese characters in the face of the interface language.
  kx::py::import("kelmora.drawing").attr("set_interface_language")(kx::py::import("kelmora.gui.translations").attr("language"));
  kx::py::Class c(m, "DrawingSheet", {kx::drafting::ttk().attr("Frame")},
                  "The drawing workspace: the laid-out sheet on a Matplotlib canvas, its tools and its panel.");
  kx::drafting::add_frame(c);
  kx::drafting::add_panel(c);
  kx::drafting::add_layout(c);
  kx::drafting::add_sheet(c);
  kx::drafting::add_pointer(c);
  kx::drafting::add_tools(c);
  kx::drafting::add_export(c);
  c.finish();
}
