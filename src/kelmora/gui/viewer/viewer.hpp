// Shared pieces of kelmora.gui.viewer: the Viewer class is one class whose methods come from
// several files, each named after what it adds.
#pragma once

#include <string>

#include "kx_gui.hpp"
#include "kx_py.hpp"

namespace kx::viewer {

using namespace kx::py;
using kx::gui::N_;
using kx::gui::NC_;

void add_tables(Module& m);
void add_backdrop_functions(Module& m);  // mesh_gradient, _luminance, _logo_image, _add_lines3d
void add_canvas(Module& m);    // FigureCanvas, the figure canvas that draws while it can be seen
void add_frame(Class& c);      // construction, theme, axes life cycle, titles
void lay_out_now(const Obj& self);  // the picture laid out now, seen or not
void clear_figure(const Obj& fig);  // the figure emptied, its axes let go without clearing each
void add_length_axes(Module& m);  // _LengthLocator, _length_axes: flat axes in the display length unit
void add_colours(Class& c);    // backdrop and ink colours
void add_backdrops(Class& c);  // styling pass and backdrop pictures
void add_message(Class& c);    // the empty view
void add_saving(Class& c);     // pictures to files
void add_sampling_functions(Module& m);  // even_sample, principal_directions, nodal_from_cells, triangulation
void add_results(Class& c);               // result pictures: colour scales, outline, dots, arrows
void add_particle_functions(Module& m);   // seeding and the draw hook of the particles
void add_streamlines(Class& c);           // streamlines and moving particles of a 2D flow
void add_section_functions(Module& m);    // _len_text
void add_section(Class& c);               // a field on a section plane
void add_sketch2d_functions(Module& m);   // _style, _rect_patch, _draw_feature2d, _view_name, _frame2d
void add_camera(Class& c);                // camera on the 3D axes, 3D limits, home
void add_fast(Class& c);                  // fast frames while the view moves
void add_view_commands(Class& c);         // home, standard views, orient, rotate, roll, projection
void add_pan_zoom(Class& c);              // pan and zoom commands
void add_mouse(Class& c);                 // schemes, wheel, press, drag, zoom box, release
void add_probe(Class& c);                 // the 2D probe readout
void add_picking(Class& c);               // picking and the hover highlight
void add_design(Class& c);                // the design scene and its overlay
void add_solid(Class& c);                 // the shaded part and its visible edges
void add_meshes(Class& c);                // meshes with their boundary sets
void add_navbar(Module& m);               // NavBar, the floating view buttons
void add_sketch3d_functions(Module& m);   // _box3d, _outline2d, _draw_extruded, _draw_import, _draw_feature3d,
                                          // _draw_wire, _equal3d
void add_wire_functions(Module& m);       // _feature_wires, _primary_wires, _source_feature
void add_sketch(Class& c);                // the Geometry step's picture
void add_particles(Class& c);             // the moving-particles loop, pause, resume and stop
void add_finder_classes(Module& m);       // _GridTriFinder, _GridTriangulation

// The light and dark ink colours for texts on dark and on light backdrops.
inline constexpr const char* kLightInk = "#E8ECEF";
inline constexpr const char* kDarkInk = "#1F2B37";

bool dark_theme();
Obj mpl(const char* module);  // import("matplotlib.<module>")
Obj navigation_map();         // Viewer.NAVIGATION

// The colour bar of a flat picture w wide and h tall, placed alike for every style of the
// picture: under one much wider than tall, else on its right.
Obj flat_colorbar(const Obj& fig, const Obj& ax, const Obj& mappable, const Obj& label);

}  // namespace kx::viewer
