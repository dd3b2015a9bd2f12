// Shared pieces of the kelmora.drawing bindings.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "drawing_kernel.hpp"
#include "sheet_kernel.hpp"
#include "kx_py.hpp"

namespace kx::drawing::bind {

using namespace kx::py;

// New NumPy arrays holding a copy of plain data.
Obj float_array(const double* data, std::vector<Py_ssize_t> shape);
Obj int_array(const int64_t* data, std::vector<Py_ssize_t> shape);
// A k x c array of doubles (c columns), checked.
Array<double> rows_of(const Obj& x, Py_ssize_t c, const char* what);
// The three numbers of a vector.
void three(const Obj& x, double out[3], const char* what);
// The mesh's node coordinates (n x 3) and its faces in order.
struct MeshView {
  Array<double> nodes;
  std::vector<Array<int64_t>> keep;
  std::vector<Face> faces;
};
MeshView mesh_view(const Obj& mm);
// The projection's input from a ModelMesh (its nodes, faces and every curve's polylines, kept
// alive in keep) and the mesh's size.
void read_mesh(const Obj& mm, const MeshView& v, std::vector<Array<int64_t>>& keep, ProjectInput& in);
// The model edges of a ModelMesh that are circles or arcs in space.
std::vector<SpaceCircle> space_circles(const Obj& mm);

// ---- the part's holes (holes.cpp) ----
struct PartHole {
  std::string label;  // its callout: "⌀6.6", "⌀9 ⌴⌀15 ↧8.6", "M8 ↧12", ...
  double at[3] = {0, 0, 0}, axis[3] = {0, 0, 1};  // a point on its axis; the drilling direction
  std::vector<double> radii;  // of the circles it shows where it is drilled, model metres
  // A plain round hole (not the hole tool's): whether it is blind, and how deep, is read off
  // the part itself.
  bool plain = false;
  // The axis of a whole revolution, standing for the bores the part has about it.
  bool revolved = false;
};
// Every hole of the part that the geometry description g (dimension dim) describes, copies by
// patterns and mirrors included, in feature order.
std::vector<PartHole> part_holes(const Obj& g, const Obj& dim);
// The holes of a body that no feature describes (one read from a CAD or STL file, or a part
// handed in with no features at all): every axis of the mesh's round edges that none of the
// known holes lies on, standing for the bores about it.
std::vector<PartHole> unfeatured_holes(const Obj& g, const Obj& mm, const std::vector<PartHole>& known);
// The holes as the part's mesh mm shows them: a plain hole's callout with its depth when it
// is blind, every bore about a revolution's axis a hole of its own.
std::vector<PartHole> bored(const std::vector<PartHole>& holes, const Obj& mm);

// Writes text as open(path, "w") does; the file is closed however it ends.
void write_text(const Obj& path, const std::string& text);

// ---- sheet items (sheet.cpp) ----
// drawing.TEXT_H as it is now.
double text_height(const Obj& module);
// The lettering width model on the text form of s.
double text_width(const Obj& s, double h);
// The text form of s fitted into room mm (lettered smaller down to min_h, then cut with an
// ellipsis); *h becomes the height to letter it.
Obj fit_text(const Obj& s, double* h, double min_h, double room);
// The text form of s broken into the lines it takes in a column room mm wide (sheet::wrap_text).
std::vector<Obj> wrap_lines(const Obj& s, double h, double room);
// A length as a drawing writes it (fmt_mm).
std::string fmt_mm(const Obj& v);
// A point of two numbers.
sheet::P2 point(const Obj& x, const char* what);
Obj points_array(const std::vector<sheet::P2>& pts);
void add_line(const Obj& sheet, const std::vector<sheet::P2>& pts, const Obj& style);
void add_text(const Obj& sheet, const Obj& s, const sheet::Place& p);
// The alignment a sheet text names ("left", "right", else centred).
sheet::Align align_of(const Obj& a);
// Lines, then arrowheads, then texts (text_of gives the text of each place's number).
void add_items(const Obj& sheet, const sheet::Items& items, const std::function<Obj(int)>& text_of);
// linear_dimension, diameter_dimension and leader_note as the drawing's own dimensions call them.
void linear_dimension(const Obj& sheet, sheet::P2 p1, sheet::P2 p2, const Obj& direction, double offset,
                      const Obj& value_mm, const Obj& prefix, const Obj& text, const Obj& tol);
void diameter_dimension(const Obj& sheet, sheet::P2 c, double r_paper, const Obj& value_mm, double angle_deg,
                        bool radius, const Obj& prefix, const Obj& avoid);
void leader_note(const Obj& sheet, sheet::P2 tip, const Obj& text, double dx, double dy);

// Registration, one group per file.
void def_spec(Module& m);        // constants, new_spec, aligned_move, view_moves
void def_frames(Module& m);      // view_axes, Projection
void def_model_mesh(Module& m);  // ModelMesh, _chain, read_msh_surface
void def_meshing(Module& m);     // model_mesh, part_geometry
void def_mass(Module& m);        // _oriented, mass_properties
void def_projection(Module& m);  // _Occluders, _sample, _runs, project
void def_sheet(Module& m);       // Sheet, fmt_mm, _text_width
void def_annotations(Module& m); // arrowheads, dimensions, notes, cutting lines, the drawing's own
void def_blocks(Module& m);      // tables, title block, scales, view names, tables and notes
void def_details(Module& m);     // hatching, polygon area, containment, clipping, detail views
void def_layout(Module& m);      // render, _section, _half_section
void def_output(Module& m);      // draw_on, figure, save, save_dxf, read_dxf_entities

}  // namespace kx::drawing::bind
