// Starting, editing and committing features: a command of the command bar begins a new
// feature (asking for its sketch plane first where it needs one), a row of the tree opens a
// feature, and the feature's property panel in the inspector commits it with OK or drops it
// with Cancel. The panel class is looked up when it is opened.
#include <cmath>

#include "design.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design {
namespace {

bool in(const Obj& seq, const Obj& x) { return seq.contains(x); }

bool known_kind(const Obj& f) { return this_mod().attr("KIND_LABEL").contains(get(f, "kind", str(""))); }

// k below 0 opens the property panel alone; k from 0 up also opens that sketch of the feature in
// the editor. A record whose kind is not in KIND_LABEL goes to edit_shape_at of the main panel
// instead, and with k given nothing happens for it.
void open_feature(const Obj& self, long long i, long long k) {
  Obj f = self.attr("feats")[i];
  if (!known_kind(f)) {
    if (k < 0) gui::PanelRef(self.attr("panel")).edit_shape_at(integer(i));
    return;
  }
  gui::PanelRef(self.attr("panel")).save();
  // The panel works on a deep copy, so the record in feats stays as it was until finish_property
  // puts the edited one in its place; Cancel then has nothing to undo.
  self.attr("open_property")(deepcopy(f), integer(i), false_());
  if (k >= 0) {
    Obj prop = self.attr("prop");
    prop.attr("edit_sketch")(prop.attr("sketch_keys")()[k]);
  }
}

// The first solid of a designed part sets the mesh's element size from the part's size, as
// an import does: the new project's size was made for its simple block.
void start_mesh_size(const Obj& self) {
  Obj p = self.attr("p");
  Obj mesh = get(p, "mesh", none());
  // Without a mesh section there is no size to set.
  if (mesh.is_none()) return;
  Obj box;
  try {
    box = import("kelmora.partfile").attr("body_bbox")(self.attr("geometry")(), 3);
  } catch (const error_already_set&) {
    // Only a ValueError is taken as a refused part; any other Python error goes on to the caller.
    if (!clear_error_if(PyExc_ValueError)) throw;
    return;  // a part the build refuses keeps the size it has
  }
  Obj np = import("numpy");
  // The longest side of the bounding box: corners (0, 0, 0) and (0.02, 0.05, 0.01) give 0.05.
  const double extent = to_float(np.attr("max")(
      sub(np.attr("asarray")(box[1], "dtype"_a = "float"), np.attr("asarray")(box[0], "dtype"_a = "float"))));
  // An empty or flat-to-a-point box, or one with an infinite or NaN corner, leaves the mesh size
  // alone.
  if (std::isfinite(extent) && extent > 0)
    mesh.set_item("size", import("kelmora.gui.project").attr("mesh_size_for")(floating(extent)));
}

}  // namespace

// `mode` and `prop` of the workspace carry the state between these methods: open_property sets
// them to "property" and the new panel, finish_property back to "model" and None. start only
// prepares a record; it enters the feature list when finish_property receives it.
void add_property(Class& c) {
  c.def(
      "start", "self, command",
      [](Args& a) -> Obj {
        Obj self = a.self(), command = a["command"], mod = this_mod(), pf = import("kelmora.partfile");
        Obj mode = self.attr("mode");
        if (equals(mode, "sketch")) return none();
        std::vector<Obj> c = gui::unpack(mod.attr("COMMANDS").item(command), 5);
        Obj kind = c[0], op = c[1], label = c[2], feats = self.attr("feats");
        bool solid = false;
        // Any feature that is not a reference counts here, whatever its op. With nothing but
        // reference features in the list, a hole, a modifying feature or a copy is refused below
        // with a message.
        for (const Obj& f : to_vector(feats)) solid = solid || !in(pf.attr("REF_KINDS"), get(f, "kind"));
        const bool needs_body =
            in(pf.attr("MODIFY_KINDS"), kind) || in(pf.attr("COPY_KINDS"), kind) || equals(kind, "hole");
        gui::AppRef app = gui::AppRef::of(self);
        if (!solid && needs_body) {
          messagebox().attr("showinfo")(gui::tr(label), str(gui::tr("Start with a shape or a sketch feature that adds material.")),
                                        "parent"_a = app.root());
          return none();
        }
        if (equals(mode, "drawing")) {
          self.attr("close_drawing")();
          gui::PanelRef panel = app.panel_or(none());
          // Once the drawing is closed the workspace is looked up afresh, and the command is
          // started on the one found. If that is this same object the command ends here, so start
          // does not call itself again.
          Obj ws = panel.is_none() ? none() : panel.ws_or(none()).obj();
          if (!ws.is_none() && !ws.is(self)) {
            ws.attr("show_tab")("features");
            ws.attr("start")(command);
          }
          return none();
        }
        if (equals(mode, "plane")) self.attr("cancel_plane")("refresh"_a = false_());
        // Only these three kinds wait for a plane; the others go on even when none is selected.
        if ((equals(kind, "extrude") || equals(kind, "revolve") || equals(kind, "rib")) &&
            self.attr("selected_plane").is_none()) {
          // The choice runs start again from the top, so the checks above are repeated; with a
          // plane now selected, the second pass goes beyond this block.
          Obj then = gui::callable(
              [self, command](const std::vector<Obj>& args) -> Obj {
                self.setattr("selected_plane", args.at(0));
                self.attr("start")(command);
                return none();
              },
              "plane_chosen");
          self.attr("choose_plane")(then);
          return none();
        }
        gui::PanelRef(self.attr("panel")).save();
        Obj rec = mod.attr("new_feature")(kind, op, feats, self.attr("selected_plane"));
        // Holes and cuts start in the direction that goes into the part.
        if (equals(kind, "hole") || (equals(kind, "extrude") && equals(op, "cut"))) {
          Obj q = rec["params"];
          // feats.len() is the place the new feature will take, so the whole present list comes
          // before it. The kind matters because `reverse` has opposite senses: how_it_misses reads
          // an unreversed hole as going against the sketch normal and an unreversed cut as going
          // along it. None keeps the value new_feature gave.
          Obj r = entering_reverse(feats, feats.len(), kind, q["sketch"]);
          if (!r.is_none()) put_param(q, kind, "reverse", r);
        }
        // Taken and cleared at once, so a made plane is handed to one panel at most, and only if
        // the feature starts on that very plane.
        Obj made = self.attr_or("_made_plane", none());
        self.setattr("_made_plane", none());
        self.attr("open_property")(rec, integer(feats.len()), true_());
        Obj prop = self.attr_or("prop", none());
        if (!made.is_none() && made == self.attr("selected_plane") && !prop.is_none() &&
            PyObject_HasAttrString(prop.get(), "_added_planes"))
          append(prop.attr("_added_planes"), made);
        return none();
      },
      "Begins a new feature of the command bar's `command`: asks for a sketch plane first when\n"
      "the feature needs one and none is selected, then opens its property panel.");
  c.def(
      "edit_feature", "self, i",
      [](Args& a) -> Obj {
        open_feature(a.self(), a["i"].as<long long>(), -1);
        return none();
      },
      "Opens feature i in its property panel (a shape or import in the Geometry step's dialog).");
  c.def(
      "edit_feature_sketch", "self, i, k",
      [](Args& a) -> Obj {
        open_feature(a.self(), a["i"].as<long long>(), a["k"].as<long long>());
        return none();
      },
      "Opens the k-th sketch of feature i in the sketch editor, its property panel behind it.");
  c.def(
      "open_property", "self, f, index, new",
      [](Args& a) -> Obj {
        Obj self = a.self(), f = a["f"], is_new = a["new"];
        self.setattr("mode", str("property"));
        Obj prop = this_mod().attr("PropertyPanel")(self, f, a["index"], is_new);
        // Must be set before show_property, which builds whatever panel `prop` holds.
        self.setattr("prop", prop);
        self.attr("show_property")();
        if (!is_new.truthy()) return none();
        Obj keys = prop.attr("sketch_keys")();
        if (!keys.truthy()) return none();
        Obj key = keys[0];
        Obj ents = get(prop.attr("get_sketch")(key), "entities", list());
        // A missing, None or empty entity list all count as an empty sketch; without a selected
        // plane the editor is not opened by itself.
        if ((ents.is_none() || !ents.truthy()) && !self.attr("selected_plane").is_none()) {
          Obj later = gui::callable(
              [self, key](const std::vector<Obj>&) -> Obj {
                // The panel may have been closed during the delay, and finish_property leaves None
                // here, so it is read again rather than captured.
                Obj p = self.attr("prop");
                if (!p.is_none()) p.attr("edit_sketch")(key);
                return none();
              },
              "open_first_sketch");
          gui::after(gui::AppRef::of(self).root(), 10, later);
        }
        return none();
      },
      "Opens the property panel of feature record f (at `index`; `new` for a feature not yet\n"
      "in the list); a new feature's empty first sketch opens in the editor 10 ms later.");
  c.def(
      "show_property", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        app.toggle_inspector(true_());
        Obj form = app.form();
        form.attr("clear")();
        self.attr("prop").attr("build")(form.attr("inner"));
        return none();
      },
      "Builds the open property panel into the inspector again.");
  c.def(
      "finish_property", "self, f",
      [](Args& a) -> Obj {
        Obj self = a.self(), f = a["f"];
        gui::AppRef app = gui::AppRef::of(self);
        // Kept locally because `prop` is cleared next, while `new` and `index` are still needed to
        // store the record.
        Obj prop = self.attr("prop");
        self.setattr("prop", none());
        app.viewer().set_pick(none());
        self.setattr("mode", str("model"));
        if (!f.is_none()) {
          Obj feats = self.attr("feats");
          if (!prop.is_none() && prop.attr("new").truthy()) {
            // Asked before the append: afterwards the new feature's own material would count, and
            // the first solid would never be recognised. start_mesh_size runs after it, since it
            // measures the part with f included.
            const bool first = !has_material(self.attr("geometry")());
            append(feats, f);
            if (first) start_mesh_size(self);
          } else if (!prop.is_none()) {
            Obj index = prop.attr("index");
            // The old name has to be read before the record is replaced; it is what _rename_uses
            // looks for in the other features.
            Obj old = get(feats[index], "name", str(""));
            feats.set_item(index, f);
            Obj nw = get(f, "name", str(""));
            if (!(nw == old)) this_mod().attr("_rename_uses")(feats, old, nw);
          }
          app.changed();
        }
        // show_model skips drawing a part whose key equals this one, so clearing it makes the next
        // picture a full redraw, also after Cancel.
        self.setattr("_shown_key", none());
        // Refreshed before the row is shown, so that the tree is up to date with the list. Row
        // names count from 0: a third feature just appended is "f:2".
        gui::PanelRef(self.attr("panel")).refresh();
        // A new feature's row is brought into sight at the foot of a long tree.
        if (!f.is_none() && !prop.is_none() && prop.attr("new").truthy())
          show_row(self, "f:" + std::to_string(self.attr("feats").len() - 1), false);
        return none();
      },
      "Closes the property panel: with a record (OK) it is stored, a rename re-pointing every\n"
      "reference, and the project marked changed; with None (Cancel) nothing is stored. The\n"
      "Geometry step is shown afresh either way.");
}

}  // namespace kx::design
