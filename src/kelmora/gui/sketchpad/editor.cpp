// SketchEditor's construction: its state, the widget tree (canvas, status bar, OK and
// Cancel in the canvas's corner), the canvas bindings and the first solve. The Pick record
// of a click is defined here too.
#include <algorithm>
#include <cmath>

#include "sketchpad.hpp"

using namespace kx::py;

namespace kx::sketchpad {

namespace {

Obj nothing1() {
  return gui::callable([](const std::vector<Obj>&) { return none(); }, "on_finish");
}
Obj nothing0() {
  return gui::callable([](const std::vector<Obj>&) { return none(); }, "on_change");
}

// The ten keys: the method is called without arguments and the key goes no further.
const char* const kKeys[][2] = {
    {"<Escape>", "escape"},   {"<Delete>", "delete_selection"}, {"<BackSpace>", "delete_selection"},
    {"<Return>", "end_chain"}, {"<Control-z>", "undo"},          {"<Control-y>", "redo"},
    {"<Control-Z>", "redo"},   {"<KeyPress-f>", "fit"},          {"<Home>", "fit"},
    {"<Control-a>", "select_all"},
};

// Mouse bindings handing the event to the method and its result back to Tk.
const char* const kMouse[][2] = {
    {"<Configure>", "_first_fit"}, {"<Motion>", "_motion"},           {"<ButtonPress-1>", "_press"},
    {"<B1-Motion>", "_drag_motion"}, {"<ButtonRelease-1>", "_release"}, {"<Double-Button-1>", "_double"},
    {"<ButtonPress-2>", "_pan_start"}, {"<B2-Motion>", "_pan_move"},
};

}  // namespace

void fit_status_lines(const Obj& label) {
  // Tk wraps the line at its wrap length; its natural height says how many rows that made.
  label.attr("configure")("height"_a = 0);
  auto pixels = [&](const char* key) {
    return std::llround(to_float(label.attr("winfo_fpixels")(builtin("str")(label.attr("cget")(key)))));
  };
  const long long frame = 2 * (pixels("highlightthickness") + pixels("borderwidth") + pixels("pady"));
  Obj font = import("tkinter.font").attr("Font")("font"_a = label.attr("cget")("font"));
  const long long row = std::max(1LL, font.attr("metrics")("linespace").as<long long>());
  const long long rows = (label.attr("winfo_reqheight")().as<long long>() - frame + row / 2) / row;
  label.attr("configure")("height"_a = std::max(2LL, rows));
}

void add_pick(Module& m) {
  Class c(m, "Pick", {}, "Where a click landed: the sketch position and what it snapped to.");
  c.def("__init__", "self, uv, point=None, on=None, mid=None, guides=(), grid=False", [](Args& a) -> Obj {
    Obj self = a.self();
    self.setattr("uv", import("numpy").attr("asarray")(a["uv"], "dtype"_a = import("builtins").attr("float")));
    self.setattr("point", a["point"]);
    self.setattr("on", a["on"]);
    self.setattr("mid", a["mid"]);
    self.setattr("guides", list(to_vector(a["guides"])));
    self.setattr("grid", a["grid"]);
    return none();
  });
  c.finish();
}

void add_editor(Class& c) {
  c.def("__init__",
        "self, parent, app, sk, title='', references=None, on_finish=None, on_change=None",
        [](Args& a) -> Obj {
    Obj self = a.self(), tk = import("tkinter"), ttk = import("tkinter.ttk");
    Obj mod = this_mod();
    ttk.attr("Frame").attr("__init__")(self, a["parent"], "style"_a = "Panel.TFrame");
    self.setattr("app", a["app"]);
    Obj work = mod.attr("ensure_lists")(sketch_mod().attr("from_legacy")(deepcopy(a["sk"])));
    self.setattr("sk", work);
    self.setattr("original", deepcopy(work));
    self.setattr("title", a["title"]);
    Obj refs = a["references"];
    self.setattr("refs", refs.is_none() || !refs.truthy() ? list() : refs);
    self.setattr("on_finish", a["on_finish"].is_none() ? nothing1() : a["on_finish"]);
    self.setattr("on_change", a["on_change"].is_none() ? nothing0() : a["on_change"]);
    self.setattr("col", mod.attr("theme_colours")());
    self.setattr("tool", "select");
    self.setattr("state", dict());
    self.setattr("selection", list());
    self.setattr("hover", none());
    self.setattr("show_relations", true);
    Obj opts = dict();
    opts.set_item("fillet", 0.002);
    opts.set_item("chamfer", 0.002);
    opts.set_item("offset", 0.002);
    opts.set_item("sides", 6);
    opts.set_item("reverse", false);
    opts.set_item("dim_kind", "smart");
    opts.set_item("count", 3);
    opts.set_item("count_c", 6);
    opts.set_item("angle", 360.0);
    self.setattr("opts", opts);
    self.setattr("tool_name", "select");
    self.setattr("undo_stack", list());
    self.setattr("redo_stack", list());
    Obj status = dict();
    status.set_item("status", "under defined");
    status.set_item("dof", 0);
    status.set_item("free", list());
    status.set_item("redundant", list());
    self.setattr("status", status);
    self.setattr("message", "");
    self.setattr("_drag", none());
    self.setattr("_solve_pending", false);
    self.setattr("_entry", none());
    self.setattr("_items", dict());
    self.setattr("scale", 1.0);
    self.setattr("origin_x", 0.0);
    self.setattr("origin_y", 0.0);

    Obj col = self.attr("col");
    Obj canvas = tk.attr("Canvas")(self, "background"_a = col["bg"], "highlightthickness"_a = 0,
                                   "cursor"_a = "crosshair");
    canvas.attr("pack")("fill"_a = "both", "expand"_a = true);
    self.setattr("canvas", canvas);
    Obj bar = ttk.attr("Frame")(self, "style"_a = "Panel.TFrame", "padding"_a = tuple({integer(8), integer(3)}));
    bar.attr("pack")("side"_a = "bottom", "fill"_a = "x");
    // The pointer's place keeps its room at the right; the status takes the rest, two lines
    // at least (the view above keeps its size while the line fits them), and wraps onto more
    // where it is longer (a refusal, Portuguese or Kannada at a large interface size) rather
    // than running past the window's edge.
    Obj where = ttk.attr("Label")(bar, "text"_a = "", "style"_a = "Muted.TLabel");
    where.attr("pack")("side"_a = "right", "anchor"_a = "n");
    self.setattr("where", where);
    Obj label = tk.attr("Label")(bar, "text"_a = "", "anchor"_a = "w", "justify"_a = "left", "height"_a = 2,
                                 "background"_a = gui::color_obj("panel"), "foreground"_a = gui::color_obj("ink"));
    label.attr("pack")("side"_a = "left", "fill"_a = "x", "expand"_a = true);
    self.setattr("status_label", label);
    // The read-out grows once the pointer moves over the sketch (its text is empty at first),
    // so the room is measured again whenever either of them changes size.
    Obj wrap = gui::callable([bar, label, where](const std::vector<Obj>&) -> Obj {
      const long long room = bar.attr("winfo_width")().as<long long>() - where.attr("winfo_reqwidth")().as<long long>() - gui::px(24);
      gui::set_wrap_length(label, std::max<long long>(room, gui::px(120)));
      fit_status_lines(label);
      return none();
    }, "wrap_status");
    gui::bind(bar, "<Configure>", wrap);
    gui::bind(where, "<Configure>", wrap);
    Obj corner = tk.attr("Frame")(canvas, "background"_a = col["bg"]);
    corner.attr("place")("relx"_a = 1.0, "x"_a = -10, "y"_a = 10, "anchor"_a = "ne");
    Obj icons = kx::gui::AppRef(a["app"]).icons();
    Obj tooltip = gui::widgets().attr("Tooltip");
    auto button = [&](const char* icon, const char* command, const char* tip) {
      Obj image = icons.attr("get")(icon, "big"_a = true);
      Obj b = ttk.attr("Button")(corner, "command"_a = self.attr(command), "style"_a = "Tool.TButton",
                                 "takefocus"_a = false);
      if (!image.is_none()) b.attr("configure")("image"_a = image);
      else b.attr("configure")("text"_a = str(gui::tr(tip)));
      b.attr("pack")("side"_a = "left", "padx"_a = 2);
      tooltip(b, str(gui::tr(tip)));
      return b;
    };
    self.setattr("ok_button", button("ok", "finish", gui::N_("Exit the sketch and keep it")));
    self.setattr("cancel_button", button("cancel", "cancel", gui::N_("Leave the sketch without the changes")));

    for (const auto& b : kMouse) {
      gui::bind(canvas, b[0], self.attr(b[1]), false);
      if (std::string(b[0]) == "<Double-Button-1>") {
        Obj end = self.attr("end_chain");
        gui::bind(canvas, "<ButtonPress-3>", gui::callable([end](const std::vector<Obj>&) {
          end();
          return none();
        }, "end_chain"), false);
      }
      if (std::string(b[0]) == "<B2-Motion>") {
        Obj zoom = self.attr("_zoom_at");
        gui::widgets().attr("wheel_router")(canvas).attr("register")(
            canvas, gui::callable([zoom](const std::vector<Obj>& v) {
              const double steps = to_float(v.at(1));
              zoom(v.at(2), v.at(3), std::pow(1.0 / kZoomStep, steps));
              return none();
            }, "wheel_zoom"));
      }
    }
    Obj zoom = self.attr("_zoom_at");
    gui::bind(canvas, "<Button-4>", gui::callable([zoom](const std::vector<Obj>& v) {
      zoom(v.at(0).attr("x"), v.at(0).attr("y"), 1.0 / kZoomStep);
      return none();
    }, "zoom_in"), false);
    gui::bind(canvas, "<Button-5>", gui::callable([zoom](const std::vector<Obj>& v) {
      zoom(v.at(0).attr("x"), v.at(0).attr("y"), kZoomStep);
      return none();
    }, "zoom_out"), false);
    for (const auto& k : kKeys) {
      Obj method = self.attr(k[1]);
      gui::bind(canvas, k[0], gui::callable([method](const std::vector<Obj>&) {
        method();
        return str("break");
      }, k[1]), false);
    }
    gui::bind(canvas, "<Enter>", self.attr("_enter"), false);
    self.setattr("_fitted", false);
    self.attr("solve")();
    return none();
  });

  c.def("_enter", "self, e=None", [](Args& a) -> Obj {
    // The canvas takes the keys when the pointer comes in, unless a value entry is open or
    // a text field of this window is being typed in (its Backspace must not delete).
    Obj self = a.self(), canvas = self.attr("canvas");
    if (!self.attr("_entry").is_none()) return none();
    Obj focus = none();
    gui::tcl_guard([&] { focus = canvas.attr("focus_get")(); });
    if (!focus.is_none()) {
      Obj tk = import("tkinter"), ttk = import("tkinter.ttk");
      Obj fields = tuple({tk.attr("Entry"), tk.attr("Spinbox"), ttk.attr("Entry")});
      if (focus.isinstance(fields)) return none();
    }
    canvas.attr("focus_set")();
    return none();
  }, "The pointer entered the canvas: it takes the keyboard focus.");
}

}  // namespace kx::sketchpad
