// Sketch editing in the workspace: a feature's sketch opens in the sketch editor, which takes
// the graphics area while its panel fills the inspector; the edges of the part built so far
// are projected onto the sketch plane as reference geometry; the command bar's sketch tools
// and commands drive the editor; leaving it hands the sketch back to the feature.
#include "design.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design {
namespace {

// The reference pairs (uv, xyz) of every edge of mm but the seams, projected along the normal
// of the frame (o, u, v).
Obj project_edges(const Obj& mm, const Obj& frame) {
  Obj np = import("numpy"), out = list();
  Obj o = frame[0], u = frame[1], v = frame[2];
  Obj nodes = mm.attr("nodes");
  Obj curves = mm.attr("curves");
  for (const Obj& tag : to_vector(curves))
    for (const Obj& poly : to_vector(curves.item(tag))) {
      if (equals(mm.attr("edge_kind")(poly), "seam")) continue;
      Obj P = nodes.item(np.attr("asarray")(poly, "dtype"_a = "int64"));
      Obj d = sub(P, o);
      Obj uv = np.attr("column_stack")(tuple({np.attr("dot")(d, u), np.attr("dot")(d, v)}));
      append(out, tuple({uv, P}));
    }
  return out;
}

}  // namespace

void add_editing(Class& c) {
  c.def(
      "new_sketch", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), mode = self.attr("mode");
        if (equals(mode, "sketch") || equals(mode, "plane")) return none();
        self.attr("start")("extrude");
        return none();
      },
      "A new extruded boss, sketched on the plane picked in the tree or on one chosen in the view.");
  c.def(
      "sketch_tool", "self, key",
      [](Args& a) -> Obj {
        Obj self = a.self(), key = a["key"];
        if (equals(self.attr("mode"), "sketch")) {
          self.attr("editor").attr("set_tool")(key);
          self.attr("bar").attr("press")(key);
          return none();
        }
        self.setattr("_tool_after", key);
        self.attr("start")("extrude");
        return none();
      },
      "Makes `key` the sketch editor's tool; with no sketch open, remembers it for the sketch of\n"
      "a new extruded boss.");
  c.def(
      "sketch_command", "self, key",
      [](Args& a) -> Obj {
        Obj self = a.self(), editor = self.attr("editor"), key = a["key"];
        if (editor.is_none()) return none();
        if (equals(key, "construction")) {
          editor.attr("toggle_construction")();
        } else if (equals(key, "relations")) {
          editor.setattr("show_relations", boolean(!editor.attr("show_relations").truthy()));
          editor.attr("redraw")();
        }
        return none();
      },
      "Runs a one-shot command of the open sketch editor: \"construction\" or \"relations\".");
  c.def(
      "exit_sketch", "self",
      [](Args& a) -> Obj {
        Obj editor = a.self().attr("editor");
        if (!editor.is_none()) editor.attr("finish")();
        return none();
      },
      "Keeps the sketch and goes back to the feature.");
  c.def(
      "edit_sketch", "self, sk, title, upto, done",
      [](Args& a) -> Obj {
        Obj self = a.self(), sk = a["sk"], upto = a["upto"], done = a["done"];
        gui::AppRef app = gui::AppRef::of(self);
        Obj Editor = import("kelmora.gui.sketchpad").attr("SketchEditor");
        self.setattr("mode", str("sketch"));
        app.viewer().set_pick(none());
        app.hint("");
        // The editor this call makes: the finish and reference callbacks act only for it.
        auto made = std::make_shared<Obj>();
        Obj finish = gui::callable(
            [self, app, done, made](const std::vector<Obj>& args) -> Obj {
              Obj result = args.empty() ? none() : args[0];
              Obj ed = self.attr("editor");
              self.setattr("editor", none());
              app.show_in_stage(none());
              if (!ed.is_none()) gui::tcl_guard([&] { ed.attr("destroy")(); });
              Obj bar = self.attr("bar");
              if (!bar.is_none()) bar.attr("enable_tabs")(none());
              self.setattr("mode", str("property"));
              if (!bar.is_none()) self.attr("show_tab")("features");
              done(result);
              return none();
            },
            "sketch_finished");
        Obj changed = gui::callable(
            [self](const std::vector<Obj>&) -> Obj { return self.attr("_sketch_changed")(); }, "sketch_changed");
        Obj editor = Editor(app.stage_body(), app, sk, "title"_a = a["title"], "on_finish"_a = finish,
                            "on_change"_a = changed);
        *made = editor;
        self.setattr("editor", editor);
        Obj tool = self.attr_or("_tool_after", none());
        self.setattr("_tool_after", none());
        if (!tool.is_none()) editor.attr("set_tool")(tool);
        app.show_in_stage(editor);
        Obj bar = self.attr("bar");
        if (!bar.is_none()) {
          bar.attr("enable_tabs")(list({str("sketch")}));
          self.attr("show_tab")("sketch");
        }
        app.toggle_inspector(true_());
        app.form().attr("clear")();
        editor.attr("build_panel")(app.form().attr("inner"));

        // Reference geometry: the part built from the features before upto.
        Obj g = self.attr("geometry")(upto);
        if (!has_material(g)) return none();
        Obj pf = import("kelmora.partfile"), feats = self.attr("feats");
        Obj proj = deepcopy(sk);
        Obj plane = get(proj, "plane", str("XY"));
        if (!pf.attr("BASE_PLANES").contains(plane)) {
          Obj value_error = builtin("ValueError");
          try {
            proj.set_item("frame", pf.attr("plane_frame")(feats, plane, upto));
          } catch (const error_already_set&) {
            if (!clear_error_if(value_error)) throw;
            // The plane cannot be found before this feature: no reference geometry rather
            // than the part's edges projected onto a plane the sketch does not lie on.
            app.hint(str(gui::tr("The sketch plane is not defined here, so no edges of the part are shown.")));
            return none();
          }
        }
        Obj ready = gui::callable(
            [self, made, proj](const std::vector<Obj>& args) -> Obj {
              Obj mm = args.at(0);
              if (made->is_null() || !self.attr("editor").is(*made)) return none();
              if (mm.is_none() || mm.isinstance(builtin("BaseException"))) return none();
              Obj refs = project_edges(mm, import("kelmora.sketch").attr("frame")(proj));
              made->setattr("refs", refs);
              made->attr("redraw")();
              return none();
            },
            "sketch_references");
        self.attr("builder").attr("get")(g, ready);
        return none();
      },
      "Opens the sketch editor on sketch `sk` (a copy) in place of the view, its panel in the\n"
      "inspector, with the edges of the part built before feature `upto` as references;\n"
      "done(result) is called once when it is left (the sketch, or None for Cancel).");
  c.def(
      "_sketch_changed", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), editor = self.attr("editor");
        if (editor.is_none()) return none();
        Obj bar = self.attr("bar");
        if (!bar.is_none()) bar.attr("press")(editor.attr("tool_name"));
        gui::tcl_guard([&] { editor.attr("build_panel")(gui::AppRef::of(self).form().attr("inner")); });
        return none();
      },
      "The editor changed the sketch, its tool or its selection: its panel is built again.");
}

}  // namespace kx::design
