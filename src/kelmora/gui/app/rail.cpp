// The workflow rail at the top of the navigator and switching between steps. The rail is
// redrawn from nothing at every call: a row per step with its tile, its name and a status
// mark (green tick done, amber "!" needs update, accent dot running), the shown step's row
// lit, and a hover text in the status bar. show_step is how every part of the program shows
// a step: the old panel saves and leaves, the shared chrome is handed back, the new panel
// builds and draws the view.
#include <cmath>

#include "steps.hpp"

using namespace kx::py;

namespace kx::app {
namespace {

// The note of a step that follows its name in the hover text ("" for none).
std::string note(const Obj& self, const std::string& key, const std::string& status) {
  if (key == "analysis") {
    Obj p = self.attr("project"), labels = mod().attr("P").attr("ANALYSIS_LABEL");
    Obj analysis = p["analysis"];
    Obj label = labels.contains(analysis) ? gui::tr(labels[analysis]) : builtin("str")(analysis);
    return label.as<std::string>() + ", " + builtin("str")(p["dim"]).as<std::string>() + "D";
  }
  if (key == "mesh" && status == "done")
    return gui::tr("{n} cells", "n"_a = self.attr("mesh").attr("n_cells")).as<std::string>();
  if (status == "done") return gui::tr("done");
  if (status == "stale") return gui::tr("needs update");
  if (status == "running") return gui::tr("running ...");
  return "";
}

}  // namespace

void add_rail(Class& c) {
  c.def(
      "draw_rail", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), m = mod();
        self.attr("draw_strips")();
        Obj rail = self.attr("rail");
        long long width = 0;
        if (!gui::tcl_guard([&] {
              rail.attr("delete")("all");
              width = rail.attr("winfo_width")().as<long long>();
            }))
          return none();
        Obj statuses = self.attr("statuses")();
        const double scale = gui::px_factor();
        const long long row = static_cast<long long>(30 * scale);
        const bool dark = equals(gui::pal().attr("get")("theme"), "dark");

        Obj font = import("tkinter.font");
        Obj family = str("TkDefaultFont");
        gui::tcl_guard([&] {
          family = font.attr("nametofont")("TkDefaultFont", "root"_a = self.attr("root")).attr("actual")("family");
        });
        double u = to_float(builtin("float")(self.attr("settings").attr("get")("ui_scale", 1.0)));
        long long size = std::max(8LL, kx::parity::round_to_int(9.5 * u));
        Obj regular = gui::measuring_font(self.attr("root"), tuple({family, integer(size)}));
        Obj bold = gui::measuring_font(self.attr("root"), tuple({family, integer(size), str("bold")}));
        self.setattr("_rail_fonts", tuple({regular, bold}));
        Obj bang_font = gui::held_font(self.attr("root"), tuple({str("TkDefaultFont"), integer(std::max(7LL, size - 2)), str("bold")}));

        const long long tile = static_cast<long long>(24 * scale);
        const double tx = 10 * scale, bx = width - 16 * scale, br = 6 * scale;
        const long long tick_w = std::max(1LL, kx::parity::round_to_int(1.6 * scale));
        const std::string current = builtin("str")(self.attr("step")).as<std::string>();
        Obj hues = m.attr("STEP_HUES");
        long long i = 0, shown_row = -1;
        for (const Obj& step : to_vector(m.attr("STEPS"))) {
          std::vector<Obj> st = gui::unpack(step, 4);
          const std::string key = st[0].as<std::string>();
          const bool cur = key == current;
          const std::string status = builtin("str")(statuses.attr("get")(st[0], "todo")).as<std::string>();
          Obj tag = str("step_" + key);
          const double y0 = 2.0 + i * row, y = y0 + row / 2.0;

          Obj surface = gui::color_obj(cur ? "sel" : "nav");
          if (cur)
            m.attr("round_rect")(rail, 2, y0 + 1, width - 2, y0 + row - 1, 7 * scale, "fill"_a = surface, "outline"_a = "",
                                 "tags"_a = tag);
          else
            rail.attr("create_rectangle")(2, y0 + 1, width - 2, y0 + row - 1, "fill"_a = surface, "outline"_a = "",
                                          "tags"_a = tag);

          const double hue = to_float(hues[static_cast<long long>(i % hues.len())]);
          Obj img = self.attr("step_tile")(st[2], tile, hue, surface);
          if (!img.is_none()) {
            rail.attr("create_image")(tx + tile / 2.0, y, "image"_a = img, "tags"_a = tag);
          } else {
            Obj fill = dark ? m.attr("hue_colour")(hue, 0.55, 0.55) : m.attr("hue_colour")(hue, 0.3, 1.0);
            m.attr("round_rect")(rail, tx, y - tile / 2.0, tx + tile, y + tile / 2.0, 6 * scale, "fill"_a = fill,
                                 "outline"_a = "", "tags"_a = tag);
          }

          Obj label = gui::tr(st[1]);
          // A name longer than the row ends in "..." before the status mark (the hover text
          // and the status bar say it whole).
          const double name_x = tx + tile + 9 * scale;
          const long long room = static_cast<long long>(bx - br - 6 * scale - name_x);
          Obj shown = room > 0 ? gui::widgets().attr("elide")(label, cur ? bold : regular, room) : label;
          rail.attr("create_text")(name_x, y, "text"_a = shown, "anchor"_a = "w", "fill"_a = gui::color_obj("ink"),
                                   "font"_a = cur ? bold : regular, "tags"_a = tag);

          const char* role = status == "done" ? "ok" : status == "stale" ? "warn" : status == "running" ? "accent" : nullptr;
          if (role) {
            rail.attr("create_oval")(bx - br, y - br, bx + br, y + br, "fill"_a = gui::color_obj(role), "outline"_a = "",
                                     "tags"_a = tag);
            if (status == "done")
              rail.attr("create_line")(bx - 0.5 * br, y, bx - 0.1 * br, y + 0.45 * br, bx + 0.55 * br, y - 0.45 * br,
                                       "fill"_a = "#FFFFFF", "width"_a = tick_w, "tags"_a = tag);
            else if (status == "stale")
              rail.attr("create_text")(bx, y, "text"_a = "!", "fill"_a = "#FFFFFF", "font"_a = bang_font, "tags"_a = tag);
          }

          std::string hover = label.as<std::string>() + " (" + step_keys(i) + ")";
          std::string n = note(self, key, status);
          if (!n.empty()) hover += ": " + n;
          Obj key_obj = st[0], hover_obj = str(hover);
          rail.attr("tag_bind")(tag, "<Button-1>", action([self, key_obj] { self.attr("go_step")(key_obj); }, "pick"));
          rail.attr("tag_bind")(tag, "<Enter>", action([self, rail, hover_obj] {
                                  rail.attr("configure")("cursor"_a = "hand2");
                                  self.attr("hint")(hover_obj);
                                }, "enter"));
          rail.attr("tag_bind")(tag, "<Leave>", action([self, rail] {
                                  rail.attr("configure")("cursor"_a = "");
                                  self.attr("hint")("");
                                }, "leave"));
          if (cur) shown_row = i;
          ++i;
        }
        // A rail made lower than its rows (a low window: the outline below keeps its room)
        // scrolls, and the shown step stays in sight.
        const long long full = 4 + i * row;
        gui::tcl_guard([&] {
          rail.attr("configure")("scrollregion"_a = tuple({integer(0), integer(0), integer(width), integer(full)}));
          const long long h = rail.attr("winfo_height")().as<long long>();
          if (h >= full) {
            rail.attr("yview_moveto")(0);
          } else if (shown_row >= 0) {
            const double top = to_float(rail.attr("canvasy")(0)), y0 = 2.0 + shown_row * row;
            if (y0 < top || y0 + row > top + h) rail.attr("yview_moveto")(std::max(0.0, (y0 + row - h) / full));
          }
        });
        return none();
      },
      "Redraws the strips, then the rail of workflow steps: tiles, names, status marks, the\n"
      "shown step lit, and the rows' hover texts and clicks.");

  c.def(
      "go_step", "self, key",
      [](Args& a) -> Obj {
        Obj self = a.self();
        self.attr("toggle_inspector")(true);
        self.attr("show_step")(a["key"]);
        return none();
      },
      "Opens a workflow step the user chose: the inspector unfolds when folded and shows it.");

  c.def(
      "show_step", "self, key, save=True",
      [](Args& a) -> Obj {
        Obj self = a.self(), key = a["key"], old = gui::AppRef(self).panel();
        Obj cls = none();
        for (const Obj& step : to_vector(mod().attr("STEPS"))) {
          std::vector<Obj> st = gui::unpack(step, 4);
          if (st[0] == key) cls = st[3];
        }
        if (cls.is_none()) throw KeyError(key);
        // Building the Geometry step again would close its workspace, and with it an open
        // sketch, drawing sheet or property panel, unsaved: the panel stays as it is.
        if (!old.is_none() && equals(key, "geometry") && equals(self.attr("step"), "geometry") && workspace_busy(self)) {
          self.attr("draw_rail")();
          self.attr("update_title")();
          self.attr("update_status")();
          return none();
        }
        if (!old.is_none()) {
          if (a["save"].truthy()) {
            gui::tcl_guard([&] { old.attr("save")(); });
            self.attr("_remember")();
          }
          gui::tcl_guard([&] { old.attr("leave")(); });
        }
        if (self.attr_or("_rebuild_pending", false_()).truthy()) {
          // A new look waited for the sketch or drawing to close: the window is built anew
          // and shows this step.
          self.setattr("_rebuild_pending", false_());
          self.setattr("panel", none());
          self.setattr("step", key);
          self.attr("_rebuild")();
          return none();
        }
        self.setattr("step", key);
        self.attr("form").attr("clear")();
        self.setattr("outline_owner", none());
        self.setattr("_context_owner", none());
        self.attr("set_modes")(none());
        gui::PanelRef panel = cls(self);
        self.setattr("panel", panel);
        panel.build(self.attr("form").attr("inner"));
        // The side panels share the width out anew once the new form has its size (the
        // inspector may need more for the values of its comboboxes), before the view draws
        // its picture for the width it is left.
        gui::tcl_guard([&] {
          self.attr("root").attr("update_idletasks")();
          self.attr("_give_way")();
          self.attr("root").attr("update_idletasks")();
        });
        if (self.attr_or("_context_owner", none()).is_none()) self.attr("_step_context")();
        try {
          panel.view();
        } catch (const error_already_set&) {
          Obj e = take_error_if(PyExc_Exception);
          if (e.is_null()) throw;
          self.attr("log")(gui::tr("Could not draw the view: {e}", "e"_a = gui::error_text(e)), "err");
        }
        refresh_outline_quietly(self);
        self.attr("draw_rail")();
        self.attr("update_title")();
        self.attr("update_status")();
        return none();
      },
      "Shows the workflow step key in the inspector: the old panel saves its fields (save true,\n"
      "with an undo snapshot) and leaves, the shared chrome is handed back, the new panel builds\n"
      "its form and draws the view; outline, rail, title and status follow.");
}

}  // namespace kx::app
