// The empty view: the wide logo on the soft mesh gradient with a title in the middle and an
// optional line of advice under it, drawn into the viewer's figure when there is nothing to show.
#include <algorithm>

#include "viewer.hpp"

namespace kx::viewer {

constexpr double kLogoWidest = 0.9;  // of the figure's width

void add_message(Class& c) {
  c.def("message", "self, title, text=''", [](Args& a) -> Obj {
    Obj self = a.self(), fig = self.attr("fig");
    self.attr("_forget_probe")();
    self.attr("_show_mpl")();
    self.attr("stop_particles")();
    clear_figure(fig);
    self.setattr("_solid", none());
    self.setattr("ax", none());
    const bool dark = dark_theme();
    if (equals(get(gui::pal(), "theme", none()), "contrast")) fig.attr("set_facecolor")(self.attr("background")());
    else self.attr("_mesh_backdrop")();
    Obj ink = dark ? str(kLightInk) : gui::color_obj("ink");
    Obj muted = dark ? str("#B8C0C8") : gui::color_obj("muted");
    Obj logo = a.module().attr("_logo_image")(dark);
    if (!logo.is_none()) {
      Obj size = fig.attr("get_size_inches")();
      const double w_in = to_float(size[0]), h_in = to_float(size[1]);
      Obj shape = logo.attr("shape");
      double h = h_in > 3 ? 0.2 : 0.14;
      double w = h * (to_float(shape[1]) / to_float(shape[0])) * (h_in / std::max(w_in, 0.1));
      // A view higher than wide (both side panels open) would cut the wide logo at its sides:
      // it then takes 0.9 of the width, in its own proportions.
      if (w > kLogoWidest) {
        h *= kLogoWidest / w;
        w = kLogoWidest;
      }
      Obj lax = fig.attr("add_axes")(tuple({floating(0.5 - w / 2), floating(0.61), floating(w), floating(h)}),
                                     "label"_a = "<logo>");
      lax.attr("imshow")(logo, "interpolation"_a = "bilinear");
      lax.attr("set_axis_off")();
    }
    // Messages name features and files: a "$" in them opens no formula.
    fig.attr("text")(0.5, 0.54, a["title"], "ha"_a = "center", "va"_a = "center", "fontsize"_a = 15, "color"_a = ink,
                     "parse_math"_a = false);
    if (a["text"].truthy())
      fig.attr("text")(0.5, 0.48, a["text"], "ha"_a = "center", "va"_a = "top", "fontsize"_a = 10, "color"_a = muted,
                       "wrap"_a = true, "parse_math"_a = false);
    self.attr("canvas").attr("draw_idle")();
    return none();
  }, "Shows the empty view: the logo, a title and an optional line of advice.");
}

}  // namespace kx::viewer
