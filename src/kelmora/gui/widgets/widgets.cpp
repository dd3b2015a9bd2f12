// kelmora.gui.widgets: the widget toolkit's foundation. The live palette and pixel factor,
// display units of typed values, icons, wheel routing, fonts and styles, window fades,
// deferred deletion of Tk objects and tooltips. Everything but the finalisers of the
// deferred deletion runs on the Tk main thread.
#include "widgets.hpp"

using namespace kx::py;

namespace kx::widgets {
std::string platform() { return import("sys").attr("platform").as<std::string>(); }
}  // namespace kx::widgets

KX_MODULE(m) {
  m.add("__doc__",
        "The widget toolkit: the live palette PAL and pixel factor PX (both refilled in place,\n"
        "never rebound), px(), display units of typed values, Icons, wheel routing, fonts and\n"
        "widget styles (setup_style), window fades, deferred deletion of Tk objects dropped on\n"
        "other threads, Tooltip, the labelled-field Form with section headings, groups and\n"
        "entry marks, and the vertically scrolling ScrollFrame.");
  kx::widgets::add_palette(m);
  kx::widgets::add_scaling(m);
  kx::widgets::add_units(m);
  kx::widgets::add_icons(m);
  kx::widgets::add_wheel(m);
  kx::widgets::add_keys(m);
  kx::widgets::add_style(m);
  kx::widgets::add_fades(m);
  kx::widgets::add_deletion(m);
  kx::widgets::add_tooltip(m);
  kx::widgets::add_form(m);
  kx::widgets::add_scroll(m);
  kx::widgets::add_shaping(m);
  kx::widgets::add_bidi(m);
  // The widest printable ASCII character of each font fit_rows met, by the font's actual form.
  m.add_obj("_widest_ascii", dict());
}
