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

  // Every operation on a sketch record (first parameter `sk`, or `e` for one entity) says a
  // record of the wrong shape (an entity that is no table, a point of the wrong kind) in a
  // ValueError, never as the raw TypeError or AttributeError of reading it. A KeyError passes:
  // it is the answer for an unknown id or plane.
  Obj inspect = import("inspect"), update_wrapper = import("functools").attr("update_wrapper");
  Obj mod = m.obj();
  for (const Obj& name : to_vector(builtin("list")(mod.attr("__dict__")))) {
    const std::string text = name.str();
    Obj fn = mod.attr(text);
    const bool function = builtin("callable")(fn).truthy() && !builtin("isinstance")(fn, builtin("type")).truthy();
    if (text.rfind("_", 0) == 0 || !function) continue;
    Obj params = builtin("list")(inspect.attr("signature")(fn).attr("parameters"));
    if (params.len() == 0 || !(params[0] == str("sk") || params[0] == str("e"))) continue;
    Obj signature = inspect.attr("signature")(fn);
    Obj wrapper = m.def(text.c_str(), "*args, **kwargs", [fn, signature](Args& a) -> Obj {
      try {
        return fn(star(a["args"]), starstar(a["kwargs"]));
      } catch (...) {
        translate_current_exception();
        // A call that does not fit the signature is the caller's TypeError, as it was.
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
          bool fits = true;
          quietly([&] {
            try {
              signature.attr("bind")(star(a["args"]), starstar(a["kwargs"]));
            } catch (...) {
              fits = false;
              throw;
            }
          });
          if (!fits) throw error_already_set();
        }
        auto what = take_data_error(false);
        if (!what) throw error_already_set();
        throw ValueError("sketch: " + *what);
      }
    });
    update_wrapper(wrapper, fn);
  }
}
