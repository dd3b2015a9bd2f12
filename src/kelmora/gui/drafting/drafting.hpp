// kelmora.gui.drafting: the drawing workspace. One class, DrawingSheet (a ttk frame), built
// up over several files, each adding one concern: frame.cpp the module's tables, spec_of,
// construction and `changed`; layout.cpp the background layout and its poll; sheet.cpp
// drawing the sheet and the previews; panel.cpp the settings panel, its saving and its
// lists; pointer.cpp the mouse (zoom, pan, hover, the view under the pointer); export.cpp
// writing the sheet to a file. Window arithmetic lives in kernel/sheet_view.hpp.
#pragma once

#include <string>

#include "kx_gui.hpp"
#include "kx_py.hpp"
#include "sheet_view.hpp"

namespace kx::drafting {

using kx::py::Obj;

inline const char* const kGhost = "#E0731F";
inline const char* const kFace = "#8E9AA6";

void add_tables(kx::py::Module& m);  // VIEW_LABEL, PROJECTIONS, TITLE_FIELDS, ..., spec_of, auto_mag
void add_frame(kx::py::Class& c);    // __init__, changed
void add_panel(kx::py::Class& c);    // save_spec, build_panel, _notes_left, _title_left, remove
void add_layout(kx::py::Class& c);   // update_sheet, _work, _poll, wait
void add_sheet(kx::py::Class& c);    // draw, _status_scale, _clear_ghost, _ghost
void add_pointer(kx::py::Class& c);  // _scroll, _q, _shift, _press_event, _mm_per_pixel, ...
void add_tools(kx::py::Class& c);    // tools, labels, commit, flip, details' enlargement
void add_export(kx::py::Class& c);   // export

Obj D();       // kelmora.drawing
// drawing.DETAIL_MAGS, the enlargements of detail views (this table when the drawing
// module has none).
Obj detail_mags();
Obj module();  // kelmora.gui.drafting
using kx::gui::tk;
using kx::gui::ttk;
double fl(const Obj& v);  // float(v)
Obj point(double x, double y);  // a new float array [x, y]
void set_status(const Obj& self, const std::string& text);
// "{sheet} sheet, scale {a}:{b}" of a laid-out sheet, translated.
std::string scale_status(const Obj& sheet);
// The scale setting as the panel shows it ("Automatic", "1:2", "2.5:1").
std::string scale_text(const Obj& sc);
// A Tk command calling self.<method>() with any arguments dropped.
Obj call_method(const Obj& self, const char* method);
// The canvas's Tk widget.
Obj widget_of(const Obj& self);
// Window <-> the `_view` triple ((x0, x1), (y0, y1), size).
Window window_of(const Obj& view);
Obj view_obj(const Window& w, const Obj& size);
// The linear dimension entry between view points a and b of the placed view whose line
// passes through the sheet point q.
Obj linear_from(const Obj& view, const Obj& placed, const Obj& a, const Obj& b, const Obj& q);

}  // namespace kx::drafting
