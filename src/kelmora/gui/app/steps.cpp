// The workflow's side of the window as far as the window needs it to stand: the stage that
// shows the view or a workspace, the status hint, the steps' states, their tiles, the rail of
// steps in the navigator, and switching the inspector from one step to another.
#include <cmath>

#include "app.hpp"

using namespace kx::py;

namespace kx::app {
namespace {

// The step panel class of a STEPS record, or None while that panel has not landed.
Obj panel_class(const Obj& cls) {
  if (!PyUnicode_Check(cls.get())) return cls;
  Obj panels = import("kelmora.gui.panels");
  return panels.attr_or(cls.str(), none());
}

// Whether a project check names the step.
bool has_problem(const Obj& problems, const char* step) {
  for (const Obj& p : to_vector(problems))
    if (equals(gui::unpack(p, 2)[0], step)) return true;
  return false;
}

bool alive(const Obj& proc) {
  if (proc.is_none()) return false;
  return proc.attr("is_alive")().truthy();
}

}  // namespace

void add_steps(Class& c) {
  c.def(
      "set_command_bar", "self, bar",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (!a["bar"].is_none()) return none();
        if (!self.attr_or("_context_owner", none()).is_none()) {
          self.attr("set_context")(list());
          self.setattr("_context_owner", none());
        }
        self.attr("set_modes")(none());
        return none();
      },
      "A workspace gives the toolbar back (bar None): its commands and modes go.");

  c.def(
      "show_in_stage", "self, widget",
      [](Args& a) -> Obj {
        Obj self = a.self(), widget = a["widget"], shown = self.attr("_stage_widget");
        if (!shown.is_none()) gui::tcl_guard([&] { shown.attr("pack_forget")(); });
        self.setattr("_stage_widget", widget);
        Obj viewer = self.attr("viewer");
        if (widget.is_none()) {
          if (!managed(viewer)) viewer.attr("pack")("fill"_a = "both", "expand"_a = true);
        } else {
          viewer.attr("pack_forget")();
          widget.attr("pack")("in_"_a = self.attr("stage_body"), "fill"_a = "both", "expand"_a = true);
        }
        return none();
      },
      "Shows widget on the stage in place of the view; None brings the view back.");

  c.def(
      "hint", "self, text",
      [](Args& a) -> Obj {
        Obj self = a.self(), text = a["text"];
        gui::tcl_guard([&] {
          Obj label = self.attr_or("status_mid", none());
          if (!label.is_none()) label.attr("configure")("text"_a = text);
        });
        return none();
      },
      "Writes a short hint in the middle of the status bar; the empty text clears it.");

  c.def(
      "statuses", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), p = self.attr("project");
        Obj problems = mod().attr("P").attr("check_steps")(p);
        Obj out = dict();
        out.set_item("analysis", "done");
        out.set_item("geometry", has_problem(problems, "geometry") ? "todo" : "done");
        if (self.attr("mesh").is_none()) out.set_item("mesh", "todo");
        else out.set_item("mesh", mesh_stale(self) ? "stale" : "done");
        out.set_item("material", has_problem(problems, "material") ? "todo" : "done");
        bool loads = p.attr("get")("bcs", dict()).truthy() && !has_problem(problems, "loads");
        out.set_item("loads", loads ? "done" : "todo");
        const char* result = self.attr("result").is_none() ? "todo" : self.attr("result_stale")().truthy() ? "stale" : "done";
        out.set_item("solve", alive(self.attr("proc")) ? "running" : result);
        out.set_item("results", result);
        return out;
      },
      "Each step's state: 'done', 'todo', 'stale' or 'running'.");

  c.def(
      "step_tile", "self, icon, size, hue, surface",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (equals(gui::pal().attr("get")("theme"), "contrast")) return none();
        try {
          Obj os_path = import("os").attr("path");
          Obj path = os_path.attr("join")(mod().attr("ICON_DIR"), add(a["icon"], str("_40.png")));
          if (!os_path.attr("exists")(path).truthy()) return none();
          bool dark = equals(gui::pal().attr("get")("theme"), "dark");
          return import("kelmora.gui.skin").attr("icon_tile_photo")(path, a["size"], a["hue"], a["surface"], dark,
                                                                      self.attr("root"));
        } catch (const error_already_set&) {
          if (clear_error_if(PyExc_Exception)) return none();
          throw;
        }
      },
      "The tile of a step: its icon in white on a gradient of hue, on the colour surface; None\n"
      "in the high-contrast theme or when it cannot be made.");

  c.def(
      "draw_rail", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), m = mod();
        self.attr("draw_strips")();
        Obj rail = self.attr("rail");
        rail.attr("delete")("all");
        const double f = gui::px_factor();
        const double row = static_cast<long long>(30 * f), w = rail.attr("winfo_width")().as<long long>();
        double scale = to_float(builtin("float")(self.attr("settings").attr("get")("ui_scale", 1.0)));
        long long pt = std::max(8LL, static_cast<long long>(std::nearbyint(9.5 * scale)));
        Obj font = import("tkinter.font");
        Obj family = str("TkDefaultFont");
        gui::tcl_guard([&] { family = font.attr("nametofont")("TkDefaultFont", "root"_a = self.attr("root")).attr("actual")("family"); });
        Obj regular = tuple({family, integer(pt)}), bold = tuple({family, integer(pt), str("bold")});
        self.setattr("_rail_fonts", tuple({regular, bold}));
        Obj statuses = self.attr("statuses")();
        std::string current = self.attr("step").as<std::string>();
        long long i = 0;
        for (const Obj& step : to_vector(m.attr("STEPS"))) {
          std::vector<Obj> st = gui::unpack(step, 4);
          bool lit = equals(st[0], current.c_str());
          double y0 = 2 + i * row, cy = y0 + row / 2;
          Obj tag = str("rail_" + st[0].as<std::string>());
          Obj ground = gui::color_obj(lit ? "sel" : "nav");
          if (lit) m.attr("round_rect")(rail, 2, y0 + 1, w - 2, y0 + row - 1, 7 * f, "fill"_a = ground, "outline"_a = "", "tags"_a = tag);
          else rail.attr("create_rectangle")(2, y0 + 1, w - 2, y0 + row - 1, "fill"_a = ground, "outline"_a = "", "tags"_a = tag);
          double t = 0.72 * row, tx = 8 * f + t / 2;
          Obj hues = m.attr("STEP_HUES");
          double hue = to_float(hues[static_cast<long long>(i % hues.len())]);
          Obj img = self.attr("step_tile")(st[2], t, hue, ground);
          if (!img.is_none()) rail.attr("create_image")(tx, cy, "image"_a = img, "tags"_a = tag);
          else
            m.attr("round_rect")(rail, tx - t / 2, cy - t / 2, tx + t / 2, cy + t / 2, 6 * f,
                                 "fill"_a = equals(gui::pal().attr("get")("theme"), "dark") ? m.attr("hue_colour")(hue, 0.55, 0.55)
                                                                                           : m.attr("hue_colour")(hue, 0.3, 1.0),
                                 "outline"_a = "", "tags"_a = tag);
          rail.attr("create_text")(tx + t / 2 + 8 * f, cy, "text"_a = gui::tr_obj(st[1]), "anchor"_a = "w",
                                   "fill"_a = gui::color_obj("ink"), "font"_a = lit ? bold : regular, "tags"_a = tag);
          Obj status = statuses.attr("get")(st[0], "todo");
          const char* role = equals(status, "done") ? "ok" : equals(status, "stale") ? "warn" : equals(status, "running") ? "accent" : nullptr;
          if (role) {
            double r = 3.5 * f, bx = w - 12 * f;
            rail.attr("create_oval")(bx - r, cy - r, bx + r, cy + r, "fill"_a = gui::color_obj(role), "outline"_a = "", "tags"_a = tag);
          }
          Obj key = st[0];
          rail.attr("tag_bind")(tag, "<Button-1>", gui::callable([self, key](const std::vector<Obj>&) -> Obj {
                                  self.attr("go_step")(key);
                                  return none();
                                }));
          rail.attr("tag_bind")(tag, "<Enter>", gui::callable([rail](const std::vector<Obj>&) -> Obj {
                                  rail.attr("configure")("cursor"_a = "hand2");
                                  return none();
                                }));
          rail.attr("tag_bind")(tag, "<Leave>", gui::callable([rail](const std::vector<Obj>&) -> Obj {
                                  rail.attr("configure")("cursor"_a = "");
                                  return none();
                                }));
          ++i;
        }
        return none();
      },
      "Draws the rail of workflow steps in the navigator (after the strips).");

  c.def(
      "go_step", "self, key",
      [](Args& a) -> Obj {
        Obj self = a.self();
        self.attr("toggle_inspector")(true);
        self.attr("show_step")(a["key"]);
        return none();
      },
      "Opens a workflow step for the user: the inspector unfolds and shows it.");

  c.def(
      "show_step", "self, key, save=True",
      [](Args& a) -> Obj {
        Obj self = a.self(), key = a["key"], old = self.attr("panel");
        if (!old.is_none()) {
          if (a["save"].truthy()) gui::tcl_guard([&] { old.attr("save")(); });
          gui::tcl_guard([&] { old.attr("leave")(); });
        }
        self.setattr("step", key);
        self.attr("form").attr("clear")();
        self.setattr("outline_owner", none());
        self.setattr("_context_owner", none());
        self.attr("set_modes")(none());
        Obj cls = none(), label = key;
        for (const Obj& step : to_vector(mod().attr("STEPS"))) {
          std::vector<Obj> st = gui::unpack(step, 4);
          if (st[0] == key) {
            cls = panel_class(st[3]);
            label = st[1];
          }
        }
        Obj panel;
        if (cls.is_none()) {
          // A step whose panel has not landed shows its heading only.
          panel = import("kelmora.gui.panels").attr("Panel")(self);
          panel.setattr("title", label);
        } else {
          panel = cls(self);
        }
        self.setattr("panel", panel);
        panel.attr("build")(self.attr("form").attr("inner"));
        if (self.attr("_context_owner").is_none()) self.attr("_step_context")();
        try {
          panel.attr("view")();
        } catch (const error_already_set&) {
          if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
          Obj e = take_error();
          self.attr("log")(str(gui::tr("Could not draw the view: {e}")).attr("format")("e"_a = e), "err");
        }
        refresh_outline_quietly(self);
        self.attr("draw_rail")();
        self.attr("update_title")();
        self.attr("update_status")();
        return none();
      },
      "Shows the workflow step key in the inspector: the old panel saves (save true) and leaves,\n"
      "the new one builds its form and draws the view.");
}

}  // namespace kx::app
