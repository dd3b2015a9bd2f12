// Drawing the laid-out sheet on the canvas: the paper and its shadow, the sheet at the
// current zoom, the marks of the clicks so far and the selected dimension; previews are
// scratch sheets drawn over it in the preview colour and taken away without a redraw.
#include "drafting.hpp"

using namespace kx::py;
namespace gui = kx::gui;

namespace kx::drafting {

// All of these methods work on attributes of self. draw stores the view window and the factor _k,
// _ghost draws with that same _k so that a preview matches the sheet under it, and _ghosts lists
// the artists to take away again.
void add_sheet(Class& c) {
  c.def(
      "draw", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), ax = self.attr("ax"), canvas = self.attr("canvas"), sheet = self.attr("sheet");
        ax.attr("clear")();
        ax.attr("set_axis_off")();
        if (sheet.is_none()) {
          canvas.attr("draw_idle")();
          return none();
        }
        Obj w = canvas.attr("get_tk_widget")();
        double W = w.attr("winfo_width")().as<double>(), H = w.attr("winfo_height")().as<double>();
        canvas_size(W, H);
        Obj size = sheet.attr("size"), view = self.attr("_view");
        double sw = fl(sheet.attr("w")), sh = fl(sheet.attr("h"));
        // The remembered window is kept only while its third element equals the sheet's size, so a
        // sheet of another size is fitted to the canvas afresh.
        Window win = (view.is_none() || !(view[2] == size)) ? fit_sheet(sw, sh, W, H) : window_of(view);
        win = fit_shape(win, W, H);
        self.setattr("_view", view_obj(win, size));
        ax.attr("set_xlim")(win.x0, win.x1);
        ax.attr("set_ylim")(win.y0, win.y1);
        Obj Rect = import("matplotlib.patches").attr("Rectangle");
        // The shadow is the paper's rectangle shifted by 1.2 in x and -1.2 in y, with zorder 0 so
        // that the paper at zorder 1 covers all but its edge.
        ax.attr("add_patch")(Rect(tuple({floating(1.2), floating(-1.2)}), sw, sh, "facecolor"_a = "#5E6B78",
                                  "edgecolor"_a = "none", "zorder"_a = 0));
        ax.attr("add_patch")(Rect(tuple({integer(0), integer(0)}), sw, sh, "facecolor"_a = "white",
                                  "edgecolor"_a = "#3B444E", "linewidth"_a = 0.5, "zorder"_a = 1));
        double k = magnification(win, W, fl(self.attr("fig").attr("dpi")));
        self.setattr("_k", floating(k));
        D().attr("draw_on")(ax, sheet, "#111111", "k"_a = k);
        // ax.clear has already taken the old preview off the axes, so the list is just replaced
        // and nothing is removed artist by artist.
        self.setattr("_ghosts", list());
        for (const Obj& click : to_vector(self.attr("clicks"))) {
          Obj p = click[1];
          ax.attr("plot")(list({p[0]}), list({p[1]}), "marker"_a = "o", "ms"_a = 7, "mfc"_a = "none", "mec"_a = kGhost,
                          "mew"_a = 2, "zorder"_a = 5);
        }
        // This has to follow the setting of _k and _ghosts, because the highlight goes through
        // _ghost, which uses both.
        self.attr("_show_selection")();
        canvas.attr("draw_idle")();
        return none();
      },
      "Draws the paper, the sheet at the current zoom, the click marks and the selection.");
  c.def(
      "_status_scale", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), sheet = self.attr("sheet");
        if (sheet.is_none()) return none();
        Obj sc = sheet.attr_or("scale", none());
        if (!sc.truthy()) return none();
        set_status(self, scale_status(sheet));
        return none();
      },
      "Shows the sheet's size and scale in the status line.");
  c.def(
      "_clear_ghost", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        Obj passed = tuple({Obj::borrow(PyExc_ValueError), Obj::borrow(PyExc_AttributeError),
                            Obj::borrow(PyExc_NotImplementedError)});
        for (const Obj& artist : to_vector(self.attr("_ghosts"))) {
          try {
            artist.attr("remove")();
          } catch (const error_already_set&) {
            // An artist that can no longer be removed raises one of these three errors and is
            // passed over; any other exception goes on to the caller.
            if (!clear_error_if(passed)) throw;
          }
        }
        self.setattr("_ghosts", list());
        return none();
      },
      "Removes the preview's artists (no repaint).");
  c.def(
      "_ghost", "self, tmp, replace=True",
      [](Args& a) -> Obj {
        Obj self = a.self(), ax = self.attr("ax");
        if (a["replace"].truthy()) self.attr("_clear_ghost")();
        // draw_on is not asked what it created: the children of the axes that were not there
        // before the call are the preview's artists.
        Obj before = builtin("set")(ax.attr("get_children")());
        D().attr("draw_on")(ax, a["tmp"], kGhost, "k"_a = self.attr("_k"));
        // The list is fetched after _clear_ghost, which puts a new list in its place; one fetched
        // earlier would no longer be the one cleared next time.
        Obj ghosts = self.attr("_ghosts");
        for (const Obj& artist : to_vector(ax.attr("get_children")())) {
          if (before.contains(artist)) continue;
          if (artist.hasattr("set_zorder")) artist.attr("set_zorder")(6);
          append(ghosts, artist);
        }
        self.attr("canvas").attr("draw_idle")();
        return none();
      },
      "Draws a scratch sheet over the drawing in the preview colour, replacing the last preview.");
}

}  // namespace kx::drafting
