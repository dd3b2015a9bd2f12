// kelmora.gui.widgets: the widget toolkit. Each source file adds one concern to the module;
// pure arithmetic lives in kernel/look.hpp.
#pragma once

#include <functional>

#include "kx_gui.hpp"
#include "kx_py.hpp"
#include "look.hpp"

namespace kx::widgets {

using kx::py::Obj;

void add_palette(kx::py::Module& m);   // PAL, _BASE, ACCENTS, labels, _mix, make_palette
void add_scaling(kx::py::Module& m);   // PX, dpi_factor, set_pixel_scale, px
void add_units(kx::py::Module& m);     // display units and unit-aware field values
void add_icons(kx::py::Module& m);     // ICON_DIR, Icons
void add_keys(kx::py::Module& m);      // field_keys
void add_wheel(kx::py::Module& m);     // WheelRouter, wheel_router
void add_style(kx::py::Module& m);     // base_size, setup_style, style_text
void add_fades(kx::py::Module& m);     // fade_in, fade_dialogs
void add_deletion(kx::py::Module& m);  // safe_tk_deletion
void add_tooltip(kx::py::Module& m);   // Tooltip
void add_form(kx::py::Module& m);      // Form, section, group, mark
void add_scroll(kx::py::Module& m);    // ScrollFrame
void add_shaping(kx::py::Module& m);   // needs_shaping, shaped_image, shape_plot_texts
void add_bidi(kx::py::Module& m);      // visual_text, bidi_plot_texts

// Has every matplotlib.text.Text call its `method` (draw, _get_layout: taking the renderer)
// through fn(original, text, renderer), the original kept on the class as `kept_as`. Once per
// process; true (also when already in place).
bool wrap_text_method(const char* method, const char* kept_as,
                      const std::function<kx::py::Obj(const kx::py::Obj&, const kx::py::Obj&, const kx::py::Obj&)>& fn);

// sys.platform, read at each call so that one machine can exercise every branch.
std::string platform();

}  // namespace kx::widgets
