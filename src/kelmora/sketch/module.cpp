// kelmora.sketch: the sketch model and its 2D geometry. The operations work on plain
// records (dictionaries and lists) and arrays of points and keep no state.
#include "bind.hpp"

using namespace kx::py;

KX_MODULE(m) {
  using namespace kx::sketch::bind;
  m.obj().setattr("__doc__",
                  str("Sketch records, plane frames, contours, outlines and nesting of sketches.\n\n"
                      "A sketch is a dictionary: \"plane\" (\"XY\", \"YZ\" or \"XZ\"), \"offset\" (metres along\n"
                      "the plane's normal) or a \"frame\", \"entities\" (points, lines, arcs, circles and\n"
                      "splines by id, or closed legacy shapes), \"relations\" and \"dims\". Positions are\n"
                      "(u, v) in metres in the sketch plane, angles in degrees unless said otherwise. The\n"
                      "operations work on these plain records and keep no state; constraints.solve moves\n"
                      "the points until the relations and dimensions hold."));
  def_record(m);
  def_legacy(m);
  def_polyline(m);
  def_sampling(m);
  def_contours(m);
  def_checks(m);
  def_profile(m);
  def_build(m);
  def_erase(m);
  def_segchain(m);
  def_legacy_convert(m);
  def_corner(m);
  def_trim(m);
  def_copies(m);
  def_project(m);
}
