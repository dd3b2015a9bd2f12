// kelmora.gui.sketcher: the shape-sketch dialog. Each source file adds one concern to
// SketchEditor: editor.cpp its life and window, view.cpp the view and snapping, drawing.cpp
// the canvas, mouse.cpp the gestures that make shapes, editing.cpp picking, the shape list
// and the property panel. Pixel arithmetic lives in kernel/canvas_math.hpp.
#pragma once

#include <string>
#include <vector>

#include "canvas_math.hpp"
#include "kx_gui.hpp"
#include "kx_py.hpp"

namespace kx::sketcher {

using kx::py::Obj;

// The most sides a regular polygon may have: more is refused before any outline is built.
constexpr long long kMaxSides = 10000;
constexpr int kSnapPx = 9;
inline const char* const kOrange = "#E8833A";
inline const char* const kAxisU = "#D2504B";
inline const char* const kAxisV = "#3E9B5B";

void add_tables(kx::py::Module& m);   // TOOLS, TOOL_TIPS, FIELDS, TYPE_LABEL, SNAP_PX, describe
void add_editor(kx::py::Class& c);    // construction, window, OK, run
void add_view(kx::py::Class& c);      // to_screen, to_world, fit, zoom, pan, grid, snapping
void add_drawing(kx::py::Class& c);   // redraw, _dimensions, _preview
void add_mouse(kx::py::Class& c);     // _motion, _press, _drag, _release, shapes from gestures
void add_editing(kx::py::Class& c);   // pick, select, _moved, delete, list and property panel

Obj S();  // kelmora.sketch
using kx::gui::tk;
using kx::gui::ttk;
using kx::gui::widgets;
Obj module();  // kelmora.gui.sketcher
double fl(const Obj& v);  // float(v)
Obj point(double u, double v);  // a new float array (u, v)
View view_of(const Obj& self);
// Why a record cannot be drawn before its outline is built (too many sides), or "".
std::string too_many_sides(const Obj& e);
// sketch.outline(e) when it can be built, else None (value, key and type errors).
Obj outline_or_none(const Obj& e);
// Outline points mapped to the canvas, xy interleaved.
std::vector<double> screen_points(const View& v, const Obj& outline);
// Tk command calling self.<method>() (any arguments dropped).
Obj call_method(const Obj& self, const char* method);
void set_status(const Obj& self, const Obj& text);
// text with its first `key` ("{why}", "{n}") replaced by value.
std::string fill(std::string text, const char* key, const std::string& value);

}  // namespace kx::sketcher
