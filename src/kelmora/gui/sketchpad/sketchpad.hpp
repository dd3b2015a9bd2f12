// What the files of kelmora.gui.sketchpad share: the neighbours looked up at each use
// (never kept in statics), conversions between sketch positions and the kernel's numbers,
// and the catching of the three error classes that edits and solves may raise.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "geometry.hpp"
#include "kx_gui.hpp"
#include "kx_py.hpp"

namespace kx::sketchpad {

using py::Obj;

inline Obj sketch_mod() { return py::import("kelmora.sketch"); }
inline Obj cons_mod() { return py::import("kelmora.constraints"); }
inline Obj this_mod() { return py::import("kelmora.gui.sketchpad"); }
inline const char* kOrigin = "O";

V2 to_v2(const Obj& x);
Obj uv_obj(V2 p);              // a new float array (u, v)
Obj deepcopy(const Obj& x);
Obj entity(const Obj& sk, const Obj& ident);  // sketch.entity
std::string kind(const Obj& sk, const Obj& ident);
V2 xy(const Obj& sk, const Obj& ident);       // point_xy as numbers
double pick_px();                              // sketchpad.PICK_PX, now
bool starts_with(const Obj& key, const char* prefix);

// Runs body; a SketchError, KeyError or ValueError raised in it is cleared and returned.
// Other errors pass.
std::optional<Obj> catch_sketch_errors(const std::function<void()>& body);

// What the status says of a closed profile that crosses itself (its first two items that
// cross), in the interface language; empty when none does.
std::string crossing_text(const Obj& status);
// The status line as tall as its wrapped lines, two at least (the view keeps its size while
// the line stays within two).
void fit_status_lines(const Obj& label);

View editor_view(const Obj& self);  // scale, origin_x, origin_y

// One pass over the sketch's entities for the hit test and the snaps: the points (the
// origin first) with their positions, every point's position by id, and the curves.
struct Scan {
  std::vector<Obj> point_ids;
  std::vector<V2> point_at;
  std::unordered_map<std::string, V2> at;
  std::vector<Obj> curves;
};
Scan scan(const Obj& sk);

// The module functions and the parts of the editor class.
void add_tables(py::Module& m);
void add_items(py::Module& m);
void add_inference(py::Module& m);
void add_pick(py::Module& m);
void add_editor(py::Class& c);
void add_view(py::Class& c);
void add_history(py::Class& c);
void add_selection(py::Class& c);
void add_hits(py::Class& c);
void add_snapping(py::Class& c);
void add_mouse(py::Class& c);
void add_drawing(py::Class& c);

}  // namespace kx::sketchpad
