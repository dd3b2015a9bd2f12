// Choosing the plane of a new sketch: the inspector lists the planes that may be used, the
// view shows the part built so far (or an empty scene) with a square on every plane and its
// flat faces clickable. A click on a square, a face or a button hands the plane's name on; a
// flat face first gets a reference plane of its own. Cancel or Escape leaves without a plane.
#include "design.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design {
namespace {

// Text after the first colon of a pick name.
Obj pick_key(const Obj& name) {
  std::string s = name.as<std::string>();
  size_t c = s.find(':');
  // "plane:a:b" gives "a:b", since only the first colon splits; a name without a colon comes back
  // whole.
  return str(c == std::string::npos ? s : s.substr(c + 1));
}

// A name that is not a str, None for example, simply does not match, and is never converted to a
// C++ string.
bool starts(const Obj& name, const char* prefix) {
  return name.isinstance(builtin("str")) && name.as<std::string>().rfind(prefix, 0) == 0;
}

// Clears the inspector form and fills it with one button per name. The buttons are kept by plane
// name in _plane_buttons, where _plane_hover finds them again.
void build_panel(const Obj& self, const Obj& names) {
  gui::AppRef app = gui::AppRef::of(self);
  Obj ttk = gui::ttk(), mod = this_mod();
  app.toggle_inspector(true_());
  Obj form = app.form();
  form.attr("clear")();
  Obj inner = form.attr("inner");
  Obj head = ttk.attr("Frame")(inner, "style"_a = "Panel.TFrame");
  head.attr("pack")("fill"_a = "x");
  ttk.attr("Label")(head, "text"_a = add(str(" "), str(gui::tr("Sketch plane"))), "image"_a = gui::app_icon(app, "plane"),
                    "compound"_a = "left", "style"_a = "Heading.TLabel")
      .attr("pack")("side"_a = "left");
  Obj cancel = ttk.attr("Button")(head, "image"_a = gui::app_icon(app, "cancel"), "style"_a = "Tool.TButton",
                                  "takefocus"_a = false_(), "command"_a = method_action(self, "cancel_plane"));
  // Clear of the inspector's fold button, which the main window places over the top right
  // corner of the form.
  cancel.attr("pack")("side"_a = "right", "padx"_a = tuple({integer(0), integer(gui::px(36))}));
  import("kelmora.gui.widgets").attr("Tooltip")(cancel, str(gui::tr("Cancel (Esc)")));
  gui::widgets()
      .attr("wrap_label")(ttk.attr("Label")(inner, "style"_a = "Muted.TLabel",
                                            "text"_a = str(gui::tr("Click a plane in the view, or a flat face of the part, to "
                                                             "sketch on it. Or pick one here:")),
                                            "wraplength"_a = gui::px(330), "justify"_a = "left"))
      .attr("pack")("anchor"_a = "w", "pady"_a = tuple({integer(6), integer(8)}));
  Obj buttons = dict();
  for (const Obj& name : to_vector(names)) {
    // The command carries the same "plane:" name as the square in the view, so _plane_chosen
    // treats a button and a click alike.
    Obj b = ttk.attr("Button")(inner, "text"_a = add(str("  "), mod.attr("plane_label")(name)),
                               "image"_a = gui::app_icon(app, "plane"), "compound"_a = "left",
                               "command"_a = method_action(self, "_plane_chosen", {add(str("plane:"), name)}));
    b.attr("pack")("fill"_a = "x", "pady"_a = 1);
    buttons.set_item(name, b);
  }
  self.setattr("_plane_buttons", buttons);
}

// The picture of the choice: the part (or an empty scene), the plane squares, the flat faces.
void show_choice(const Obj& self, const Obj& names, const Obj& upto, const Obj& mm) {
  // The build may answer long after it was asked for. If a plane has been chosen by a button or
  // the choice cancelled meanwhile, the mode is no longer "plane" and the view must be left alone.
  if (!equals(self.attr("mode"), "plane") || !self.attr("builder").attr("alive").truthy()) return;
  gui::AppRef app = gui::AppRef::of(self);
  gui::ViewerRef v = app.viewer();
  Obj np = import("numpy"), mod = this_mod();
  Obj lo, hi;
  // Without a part, or when its build failed, the planes can still be chosen: the scene is an
  // empty cube from -0.05 to 0.05, and _plane_mm stays none as choose_plane set it, so no faces
  // are offered below.
  if (mm.is_none() || mm.isinstance(builtin("BaseException"))) {
    lo = np.attr("array")(list({floating(-0.05), floating(-0.05), floating(-0.05)}));
    hi = np.attr("array")(list({floating(0.05), floating(0.05), floating(0.05)}));
    v.scene3d(lo, hi, "title"_a = str(gui::tr("Click a plane to sketch on")));
    v.view_preset("iso");
  } else {
    v.solid(mm, "title"_a = str(gui::tr("Click a plane or a flat face to sketch on")));
    self.setattr("_plane_mm", mm);
    Obj nodes = mm.attr("nodes");
    lo = nodes.attr("min")("axis"_a = 0);
    hi = nodes.attr("max")("axis"_a = 0);
  }
  // The view now holds the picture of the choice, so the key of what it showed before no longer
  // applies.
  self.setattr("_shown_key", none());
  Obj centre = mul(add(lo, hi), floating(0.5));
  Obj shown = self.attr("_plane_mm");
  // A part of 0.1 x 0.06 x 0.02 gets a half side of 0.06, a square 0.12 wide that stands out
  // beyond the longest side. In the empty scene the square is 0.08 wide and stays within the 0.1
  // cube.
  Obj half = shown.is_none() ? floating(0.04) : floating(0.6 * to_float(builtin("float")(sub(hi, lo).attr("max")())));
  Obj planes = list(), areas = dict(), candidates = dict(), feats = self.attr("feats");
  for (const Obj& name : to_vector(names)) {
    // A name for which no frame is found gets no square, though its button remains in the
    // inspector.
    Obj fr = mod.attr("_frame_of")(feats, name, upto);
    if (fr.is_none()) continue;
    Obj Q = mod.attr("plane_square")(fr, centre, half);
    Obj key = add(str("plane:"), name);
    append(planes, tuple({key, mod.attr("plane_label")(name), Q, mod.attr("PLANE_COLOUR")}));
    // The square is cut along its diagonal from corner 0 to corner 2 into two triangles, which
    // cover it only because plane_square gives the corners in order round the square.
    Obj t1 = np.attr("stack")(list({Q[0], Q[1], Q[2]})), t2 = np.attr("stack")(list({Q[0], Q[2], Q[3]}));
    areas.set_item(key, np.attr("stack")(list({t1, t2})));
    candidates.set_item(key, Q);
  }
  if (!shown.is_none()) {
    Obj flats = mod.attr("flat_faces")(shown);
    // Kept with centres and normals, because a click brings back only the tag and _plane_chosen
    // looks the rest up here.
    self.setattr("_plane_flats", flats);
    Obj faces = shown.attr("faces"), nodes = shown.attr("nodes");
    for (const Obj& tag : to_vector(flats)) {
      // Neighbouring triangles share nodes, so the indices are reduced to distinct ones before the
      // coordinates are taken.
      Obj idx = np.attr("unique")(faces.item(tag));
      candidates.set_item(add(str("face:"), builtin("str")(tag)), nodes.item(idx));
    }
  }
  // Drawing is held back here and asked for once at the end, when the overlay and the picks are
  // both in place.
  v.overlay("planes"_a = planes, "lines"_a = self.attr("_sketch_lines")(upto), "draw"_a = false_());
  Obj click = gui::callable(
      [self](const std::vector<Obj>& args) -> Obj { return self.attr("_plane_chosen")(args.at(0)); }, "plane_click");
  v.set_pick(click, candidates, "areas"_a = areas, "hover"_a = self.attr("_plane_hover"));
  v.canvas().attr("draw_idle")();
}

}  // namespace

// The methods share their state through attributes of self: choose_plane sets mode to "plane" and
// stores _plane_then and _plane_upto, show_choice adds the mesh and its flat faces, and
// _plane_chosen uses them all. Hover, choice and cancel do nothing unless the mode is still
// "plane", so a late event after the choice has ended has no effect.
void add_plane_choice(Class& c) {
  c.def(
      "choose_plane", "self, then, upto=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), then = a["then"], upto = a["upto"];
        gui::AppRef app = gui::AppRef::of(self);
        // Without upto the sketch comes after all the features: with five of them upto is 5.
        if (upto.is_none()) upto = integer(self.attr("feats").len());
        // Comes before build_panel clears the form, while the panel's fields can still be read.
        gui::PanelRef(self.attr("panel")).save();
        self.setattr("mode", str("plane"));
        self.setattr("selected_plane", none());
        Obj names = this_mod().attr("planes_before")(self.attr("feats"), upto);
        build_panel(self, names);
        self.setattr("_plane_then", then);
        self.setattr("_plane_upto", upto);
        // Emptied before any picture is made: show_choice reads _plane_mm to tell whether there is
        // a part, and a mesh left from an earlier choice would offer its faces again.
        self.setattr("_plane_flats", dict());
        self.setattr("_plane_mm", none());
        Obj g = self.attr("geometry")(upto);
        // With no solid to build the empty scene is shown at once. Otherwise the buttons already
        // work while the part is being built, and the squares and faces follow with the answer.
        if (!has_material(g)) {
          show_choice(self, names, upto, none());
          return none();
        }
        app.hint(str(gui::tr("Building the part ...")));
        Obj show = gui::callable(
            [self, names, upto, app](const std::vector<Obj>& args) -> Obj {
              app.hint("");
              show_choice(self, names, upto, args.at(0));
              return none();
            },
            "plane_picture");
        self.attr("builder").attr("get")(g, show);
        return none();
      },
      "Asks for the plane of a new sketch in the inspector and the view; then(name) receives\n"
      "the chosen plane (a flat face first gets a reference plane inserted at `upto`).");
  c.def(
      "_plane_hover", "self, name",
      [](Args& a) -> Obj {
        Obj self = a.self(), name = a["name"];
        if (!equals(self.attr("mode"), "plane")) return none();
        Obj label = str("");
        // The 6 is the length of "plane:".
        if (starts(name, "plane:")) label = this_mod().attr("plane_label")(str(name.as<std::string>().substr(6)));
        else if (starts(name, "face:")) label = str(gui::tr("Flat face (a plane is made on it)"));
        gui::AppRef::of(self).hint(label);
        Obj buttons = self.attr_or("_plane_buttons", none());
        if (buttons.is_none()) return none();
        // All the buttons are set each time, not just the one under the pointer, so the one left
        // behind is released.
        for (const Obj& n : to_vector(buttons)) {
          bool on = name.isinstance(builtin("str")) && name == add(str("plane:"), n);
          Obj b = buttons.item(n);
          gui::tcl_guard([&] { b.attr("state")(list({str(on ? "pressed" : "!pressed")})); });
        }
        return none();
      },
      "What is under the pointer while a plane is chosen: its name in the status bar, its\n"
      "button shown pressed.");
  c.def(
      "_plane_chosen", "self, name",
      [](Args& a) -> Obj {
        Obj self = a.self(), name = a["name"];
        gui::AppRef app = gui::AppRef::of(self);
        if (!equals(self.attr("mode"), "plane")) return none();
        app.viewer().set_pick(none());
        app.hint("");
        Obj then = self.attr("_plane_then"), upto = self.attr("_plane_upto");
        // Set before then(plane) is called: what it opens may set a mode of its own, which a later
        // assignment would overwrite.
        self.setattr("mode", str("model"));
        Obj plane;
        if (starts(name, "face:")) {
          // The pick name carries the tag as text, while _plane_flats is keyed by the number:
          // "face:7" is looked up as 7.
          Obj tag = builtin("int")(pick_key(name));
          std::vector<Obj> cn = gui::unpack(self.attr("_plane_flats").item(tag), 2);
          plane = self.attr("add_face_plane")(cn[0], cn[1], upto, self.attr("_plane_mm").attr("size"));
          // Made for the feature about to open: cancelling that feature removes it again.
          self.setattr("_made_plane", plane);
        } else {
          // The plane exists already, so nothing is inserted and _made_plane is not touched.
          plane = pick_key(name);
        }
        then(plane);
        return none();
      },
      "A plane square, flat face or plane button was chosen (pick name \"plane:...\" or\n"
      "\"face:<tag>\").");
  c.def(
      "cancel_plane", "self, refresh=True",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        if (!equals(self.attr("mode"), "plane")) return none();
        app.viewer().set_pick(none());
        app.hint("");
        self.setattr("mode", str("model"));
        // The stored then is not called on this way out, and _tool_after is dropped with the
        // choice; _plane_chosen leaves it as it is.
        self.setattr("_tool_after", none());
        // With refresh false the form and the view keep showing the choice until the caller puts
        // something else there.
        if (a["refresh"].truthy()) {
          self.setattr("_shown_key", none());
          gui::PanelRef(self.attr("panel")).refresh();
        }
        return none();
      },
      "Leaves the plane choice without a plane; with refresh the Geometry step is shown again.");
}

}  // namespace kx::design
