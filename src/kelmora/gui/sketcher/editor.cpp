// SketchEditor's life: the working copy of the sketch and the editor state, the window's
// controls and bindings, the plane choice, OK (plane, offset and the sketch model's check)
// and the modal run. The caller's sketch is never changed; result is the working copy after
// OK and None otherwise.
#include <cmath>

#include "sketcher.hpp"

using namespace kx::py;

namespace kx::sketcher {
namespace {

using kx::gui::pad;

// Wraps a method as a Tk callback. The method is looked up by name when the event fires, and the
// lambda holds its own string and a reference to the dialog. Without with_event the event argument
// is dropped, so methods that take only self, such as redraw, can be bound.
Obj handler(const Obj& self, const char* method, bool with_event) {
  std::string name = method;
  return gui::callable(
      [self, name, with_event](const std::vector<Obj>& args) -> Obj {
        if (with_event) return self.attr(name)(args.at(0));
        return self.attr(name)();
      },
      method);
}

// Serves both ways in which Tk reports a wheel. With by_delta the sign of the event's delta picks
// the factor: 120 gives f_up, -120 gives f_down. Otherwise the button itself tells the direction
// and f_up is used alone.
Obj zoom_by(const Obj& self, double f_up, double f_down, bool by_delta) {
  return gui::callable([self, f_up, f_down, by_delta](const std::vector<Obj>& args) -> Obj {
    Obj e = args.at(0);
    double f = f_up;
    if (by_delta) f = e.attr("delta").as<double>() > 0 ? f_up : f_down;
    // The pointer position goes along in canvas pixels, so _zoom knows where the wheel was turned.
    return self.attr("_zoom")(floating(f), e.attr("x"), e.attr("y"));
  });
}

// Creates the widgets and keeps those that other methods need on self: canvas, list, props and
// status. The variables tool, snap, grid and sides as well as sk, dim and sel must exist before
// the call.
void build(const Obj& self, bool allow_plane) {
  Obj T = ttk(), sk = self.attr("sk"), u = widgets().attr("units")();
  std::string unit = u.attr("unit")("length").as<std::string>();
  Obj body = T.attr("Frame")(self, "style"_a = "Panel.TFrame", "padding"_a = 10);
  body.attr("pack")("fill"_a = "both", "expand"_a = true_());
  Obj top = T.attr("Frame")(body, "style"_a = "Panel.TFrame");
  top.attr("pack")("fill"_a = "x");
  Obj plane = get(sk, "plane", none());
  // The plane and offset variables are made even when their controls are not shown, because redraw
  // and ok read them for any 3D sketch.
  self.setattr("plane", tk().attr("StringVar")(self, "value"_a = plane.is_none() ? str("XY") : plane));
  Obj off = get(sk, "offset", none());
  double offset = off.is_none() ? 0.0 : fl(off);
  Obj offset_text = widgets().attr("num_text")(u.attr("from_si")(floating(offset), "length"));
  self.setattr("offset", tk().attr("StringVar")(self, "value"_a = offset_text));
  // The text as first shown, kept so that ok can tell an untouched field from an edited one. The
  // shown text may be rounded, so converting it back could shift the stored offset slightly.
  self.setattr("_offset_shown", offset_text);
  if (self.attr("dim") == integer(3) && allow_plane) {
    T.attr("Label")(top, "text"_a = gui::tr("Plane"), "style"_a = "Panel.TLabel").attr("pack")("side"_a = "left");
    Obj choice = T.attr("Combobox")(top, "textvariable"_a = self.attr("plane"), "values"_a = builtin("list")(S().attr("PLANES")),
                                    "state"_a = "readonly", "width"_a = 5);
    choice.attr("pack")("side"_a = "left", "padx"_a = pad(4, 12));
    // The plane is stored first, then the canvas is drawn again because the axis names depend on
    // it.
    gui::bind(choice, "<<ComboboxSelected>>", gui::callable([self](const std::vector<Obj>&) -> Obj {
                self.attr("_plane_changed")();
                return self.attr("redraw")();
              }));
    T.attr("Label")(top, "text"_a = gui::tr("Offset along the normal"), "style"_a = "Panel.TLabel")
        .attr("pack")("side"_a = "left");
    T.attr("Entry")(top, "textvariable"_a = self.attr("offset"), "width"_a = 9).attr("pack")("side"_a = "left", "padx"_a = pad(4, 2));
    T.attr("Label")(top, "text"_a = unit, "style"_a = "Muted.TLabel").attr("pack")("side"_a = "left", "padx"_a = pad(0, 12));
  }
  T.attr("Checkbutton")(top, "text"_a = gui::tr("Snap to grid"), "variable"_a = self.attr("snap")).attr("pack")("side"_a = "left");
  T.attr("Label")(top, "text"_a = gui::tr("Grid"), "style"_a = "Panel.TLabel").attr("pack")("side"_a = "left", "padx"_a = pad(10, 4));
  Obj grid = T.attr("Entry")(top, "textvariable"_a = self.attr("grid"), "width"_a = 7);
  grid.attr("pack")("side"_a = "left");
  // The grid text is read only when the canvas is redrawn, so both Enter and leaving the field ask
  // for a redraw.
  gui::bind(grid, "<Return>", handler(self, "redraw", false));
  gui::bind(grid, "<FocusOut>", handler(self, "redraw", false));
  T.attr("Label")(top, "text"_a = unit, "style"_a = "Muted.TLabel").attr("pack")("side"_a = "left", "padx"_a = pad(2, 0));
  T.attr("Button")(top, "text"_a = gui::tr("Fit"), "command"_a = call_method(self, "fit")).attr("pack")("side"_a = "right");

  Obj mid = T.attr("Frame")(body, "style"_a = "Panel.TFrame");
  mid.attr("pack")("fill"_a = "both", "expand"_a = true_(), "pady"_a = pad(8, 0));
  Obj tools = T.attr("Frame")(mid, "style"_a = "Panel.TFrame");
  tools.attr("pack")("side"_a = "left", "fill"_a = "y", "padx"_a = pad(0, 8));
  Obj tips = module().attr("TOOL_TIPS");
  // A TOOLS row starts with the tool's value and its label. The value is what the tool variable
  // holds, what _preview compares with and the key of the tip, so all three must match.
  for (const Obj& row : to_vector(module().attr("TOOLS"))) {
    // Tk sets the variable before it runs the command, so cancel_drawing already sees the new
    // tool.
    Obj b = T.attr("Radiobutton")(tools, "text"_a = gui::tr(row[0 + 1]), "value"_a = row[0], "variable"_a = self.attr("tool"),
                                  "style"_a = "SketchTool.TRadiobutton", "command"_a = call_method(self, "cancel_drawing"));
    b.attr("pack")("fill"_a = "x", "pady"_a = 1);
    widgets().attr("Tooltip")(b, gui::tr(tips[row[0]]));
  }
  Obj row = T.attr("Frame")(tools, "style"_a = "Panel.TFrame");
  row.attr("pack")("fill"_a = "x", "pady"_a = pad(6, 0));
  T.attr("Label")(row, "text"_a = gui::tr("Sides"), "style"_a = "Panel.TLabel").attr("pack")("side"_a = "left");
  // The limits 3 and 64 bind the arrows; text typed into the field is not held to them by this
  // widget.
  T.attr("Spinbox")(row, "from_"_a = 3, "to"_a = 64, "textvariable"_a = self.attr("sides"), "width"_a = 4)
      .attr("pack")("side"_a = "left", "padx"_a = pad(4, 0));
  T.attr("Button")(tools, "text"_a = gui::tr("Delete"), "command"_a = call_method(self, "delete"))
      .attr("pack")("fill"_a = "x", "pady"_a = pad(12, 0));
  // The size is only a request: the canvas is packed to expand, so redraw takes the real width and
  // height from the view each time.
  Obj canvas = tk().attr("Canvas")(mid, "width"_a = 620, "height"_a = 460, "background"_a = gui::color_obj("panel"),
                                   "highlightthickness"_a = 1, "highlightbackground"_a = gui::color_obj("line"),
                                   "highlightcolor"_a = gui::color_obj("line"), "cursor"_a = "crosshair");
  canvas.attr("pack")("side"_a = "left", "fill"_a = "both", "expand"_a = true_());
  self.setattr("canvas", canvas);
  Obj right = T.attr("Frame")(mid, "style"_a = "Panel.TFrame", "width"_a = 280);
  right.attr("pack")("side"_a = "left", "fill"_a = "y", "padx"_a = pad(8, 0));
  // The "browse" mode allows one selected row at most, which is why _list_selected looks only at
  // the first id. Column "#0" shows the row text, "size" the summary.
  Obj lst = T.attr("Treeview")(right, "columns"_a = tuple({str("size")}), "show"_a = "tree headings", "height"_a = 8,
                               "selectmode"_a = "browse");
  lst.attr("heading")("#0", "text"_a = gui::tr("Shape"));
  lst.attr("heading")("size", "text"_a = gui::tr("Size"));
  lst.attr("column")("#0", "width"_a = gui::px(110));
  lst.attr("column")("size", "width"_a = gui::px(160));
  lst.attr("pack")("fill"_a = "x");
  gui::bind(lst, "<<TreeviewSelect>>", handler(self, "_list_selected", false));
  self.setattr("list", lst);
  Obj props = T.attr("Frame")(right, "style"_a = "Panel.TFrame");
  props.attr("pack")("fill"_a = "x", "pady"_a = pad(8, 0));
  // An empty frame that show_props clears and fills again; widgets placed in it from elsewhere
  // would be destroyed with the rest.
  self.setattr("props", props);
  Obj status = T.attr("Label")(body, "text"_a = "", "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(900),
                               "justify"_a = "left");
  status.attr("pack")("fill"_a = "x", "pady"_a = pad(6, 0));
  self.setattr("status", status);
  Obj bottom = T.attr("Frame")(body, "style"_a = "Panel.TFrame");
  bottom.attr("pack")("fill"_a = "x", "pady"_a = pad(8, 0));
  T.attr("Label")(bottom, "text"_a = gui::tr("Shapes inside other shapes become holes; overlapping shapes join."),
                  "style"_a = "Muted.TLabel")
      .attr("pack")("side"_a = "left");
  T.attr("Button")(bottom, "text"_a = gui::tr("Cancel"), "command"_a = call_method(self, "destroy")).attr("pack")("side"_a = "right");
  T.attr("Button")(bottom, "text"_a = gui::tr("OK"), "style"_a = "Primary.TButton", "command"_a = call_method(self, "ok"))
      .attr("pack")("side"_a = "right", "padx"_a = pad(0, 6));

  struct Bind {
    const char* sequence;
    const char* method;
    bool event;
  };
  // The flag says whether the method takes the event: the pointer methods need its position, while
  // redraw and close_line take only self. Both the middle and the right button pan. <Configure>
  // redraws on each change of the canvas size.
  static const Bind kBinds[] = {
      {"<Configure>", "redraw", false},      {"<ButtonPress-1>", "_press", true},   {"<B1-Motion>", "_drag", true},
      {"<ButtonRelease-1>", "_release", true}, {"<Double-Button-1>", "close_line", false}, {"<Motion>", "_motion", true},
      {"<ButtonPress-2>", "_pan_start", true}, {"<ButtonPress-3>", "_pan_start", true}, {"<B2-Motion>", "_pan_move", true},
      {"<B3-Motion>", "_pan_move", true},
  };
  for (const Bind& b : kBinds) gui::bind(canvas, b.sequence, handler(self, b.method, b.event));
  // Windows and macOS send <MouseWheel> with a delta, X11 traditionally sends buttons 4 and 5. The
  // factors 1.2 and 1 / 1.2 cancel out, so one step in and one step out restore the scale.
  gui::bind(canvas, "<MouseWheel>", zoom_by(self, 1.2, 1 / 1.2, true));
  gui::bind(canvas, "<Button-4>", zoom_by(self, 1.2, 1.2, false));
  gui::bind(canvas, "<Button-5>", zoom_by(self, 1 / 1.2, 1 / 1.2, false));
  // Comes last because it fills the list and, through show_props, the props frame, which both have
  // to exist by then.
  self.attr("refresh_list")();
}

}  // namespace

void add_editor(Class& c) {
  c.def("__init__", "self, parent, sketch=None, dim=3, title='', references=(), allow_plane=True", [](Args& a) -> Obj {
    Obj self = a.self(), parent = a["parent"], sketch = a["sketch"];
    // The Tk window has to exist first: the variables and widgets below are made as its children.
    super(a).attr("__init__")(parent);
    tk().attr("Wm").attr("title")(self, a["title"].truthy() ? a["title"] : str(gui::tr("Sketch")));
    self.attr("transient")(parent);
    self.attr("configure")("bg"_a = gui::color_obj("panel"));
    // The deep copy keeps the edits away from the caller's sketch. None and an empty sketch both
    // count as false and start a new one.
    Obj sk = sketch.truthy() ? import("copy").attr("deepcopy")(sketch) : S().attr("new")();
    // The other methods index sk["entities"] directly, so a sketch without that key gets an empty
    // list here.
    if (!sk.contains("entities")) sk.set_item("entities", list());
    self.setattr("sk", sk);
    self.setattr("dim", a["dim"]);
    self.setattr("refs", builtin("list")(a["references"]));
    // Stays None unless ok replaces it, so Cancel and closing the window both make run return
    // None.
    self.setattr("result", none());
    self.setattr("sel", none());
    Obj var = tk();
    // A sketch that already has shapes opens with the select tool, an empty one with the rectangle
    // tool, ready to draw.
    self.setattr("tool", var.attr("StringVar")(self, "value"_a = sk["entities"].len() ? "select" : "rectangle"));
    self.setattr("snap", var.attr("BooleanVar")(self, "value"_a = true_()));
    Obj u = widgets().attr("units")();
    Obj grid = widgets().attr("num_text")(u.attr("from_si")(self.attr("_default_grid")(), "length"));
    self.setattr("grid", var.attr("StringVar")(self, "value"_a = grid));
    self.setattr("sides", var.attr("StringVar")(self, "value"_a = "6"));
    self.setattr("drag", none());
    self.setattr("clicks", list());
    self.setattr("cursor", point(0, 0));
    self.setattr("scale", floating(1.0));
    self.setattr("centre", point(0, 0));
    // All the state above has to be in place by now: build hands the variables to its widgets, and
    // its final refresh_list already reads sk and sel.
    build(self, a["allow_plane"].truthy());
    // Lets Tk work out the layout, so that the canvas has its size before fit is called.
    self.attr("update_idletasks")();
    self.attr("fit")();
    // Bound to the window, these keys work whichever child has the focus. They therefore also
    // arrive while an entry is being edited, which is why delete tests the focus itself.
    gui::bind(self, "<Escape>", call_method(self, "cancel_drawing"));
    gui::bind(self, "<Return>", call_method(self, "close_line"));
    gui::bind(self, "<Delete>", call_method(self, "delete"));
    gui::bind(self, "<BackSpace>", call_method(self, "delete"));
    return none();
  });
  c.def(
      "run", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::place_over(self, 4, gui::Clamp::Offsets);
        // Directs the application's input to this dialog until it is destroyed.
        self.attr("grab_set")();
        // Fitted once more because placing the window may have changed the size that the first fit
        // in __init__ worked with.
        self.attr("fit")();
        // Runs the event loop until the window is destroyed. The result is a plain Python
        // attribute and not a Tk value, so it can still be read afterwards.
        self.attr("wait_window")(self);
        return self.attr("result");
      },
      "Places the dialog over its master, makes it modal and waits; returns the sketch after OK, else None.");
  c.def(
      "ok", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), sk = self.attr("sk");
        if (self.attr("dim") == integer(3)) {
          // A sketch without a stored offset takes the reading branch even when the field is
          // untouched, so it leaves with a number: a field showing 0 stores an offset of zero.
          Obj text = self.attr("offset").attr("get")();
          // An offset field left as it was shown keeps the stored offset exactly.
          if (!(text == self.attr("_offset_shown") && !get(sk, "offset", none()).is_none())) {
            double v;
            try {
              // Only the ValueError of a text that is no number becomes a message, and the dialog
              // stays open with the stored offset unchanged. Other errors are passed on.
              v = fl(builtin("str")(text).attr("strip")());
            } catch (const error_already_set&) {
              if (!clear_error_if(Obj::borrow(PyExc_ValueError))) throw;
              set_status(self, str(gui::tr("The offset must be a number.")));
              return none();
            }
            sk.set_item("offset", widgets().attr("units")().attr("to_si")(floating(v), "length"));
          }
          // Written for 3D sketches alone; a 2D sketch gets neither plane nor offset here.
          sk.set_item("plane", self.attr("plane").attr("get")());
        }
        // The check runs after plane and offset are stored, so it sees the sketch as it would be
        // returned. Problems are joined into one line, two of them as "first; second", and the
        // dialog stays open for another try.
        Obj problems = S().attr("check")(sk);
        if (problems.truthy()) {
          set_status(self, str("; ").attr("join")(problems));
          return none();
        }
        // Set before the window goes: destroy ends the wait in run, which then returns this
        // attribute.
        self.setattr("result", sk);
        self.attr("destroy")();
        return none();
      },
      "Checks the sketch and closes the dialog with it as the result.");
  c.def(
      "_plane_changed", "self",
      [](Args& a) -> Obj {
        // Keeps the working copy in step with the variable before OK, so code that reads the plane
        // from sk sees the current choice.
        a.self().attr("sk").set_item("plane", a.self().attr("plane").attr("get")());
        return none();
      },
      "Stores the chosen plane in the sketch.");
  c.def_staticmethod(
      "_ok", "e", [](Args& a) { return boolean(!outline_or_none(a["e"]).is_none()); },
      "True when the shape's outline can be built.");
}

}  // namespace kx::sketcher
