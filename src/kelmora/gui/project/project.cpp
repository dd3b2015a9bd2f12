// kelmora.gui.project: the project model. A project is one nested dictionary, ready to be
// written as JSON, holding the whole set-up of an analysis; this module makes its
// defaults, names its vocabulary, reads and writes project files and checks a project
// before meshing and solving. It draws nothing and keeps no state beyond its tables.
#include "project.hpp"

namespace kx::project {

using namespace kx::py;

// The null test has to come first, because PyDict_Check reads the object behind the pointer. None
// gives false, and a subclass of dict passes.
bool is_dict(const Obj& x) { return !x.is_null() && PyDict_Check(x.get()); }

// Python's own a < b, so it can run a comparison method written in Python, and it can raise, for
// example for a number against a text.
bool less(const Obj& a, const Obj& b) {
  int r = PyObject_RichCompareBool(a.get(), b.get(), Py_LT);
  // The comparison returns -1 when Python raised. Without this check the last line would turn that
  // into a plain false and leave the exception pending, to surface in some unrelated call.
  check(r >= 0);
  return r == 1;
}

}  // namespace kx::project

using namespace kx::py;
namespace kp = kx::project;

// Runs once, when Python imports the module. The bindings unpack their arguments and hand them to
// the kp functions; those that pass a.module() give the function this module object as well, so it
// can reach the attributes set here. Apart from a few conversions of None, numbers and results,
// the rules are kept in the kp functions and not in the lambdas.
KX_MODULE(m) {
  m.add("__doc__",
        "The project model: the project dictionary and its defaults for every analysis kind and\n"
        "dimension, the vocabulary of analyses, elements, meshing, shapes, library materials and\n"
        "boundary conditions, project files (JSON, '.kelmora') with the upgrade of older files,\n"
        "typed numbers, and the checks run before meshing and solving: whatever the runner's meshing\n"
        "or solve would refuse for a project is listed by check_steps first, in the same words.");
  // Both imports run while this module is still loading, so an error in either of them makes the
  // import of this module fail too.
  m.add("_mat", import("kelmora.materials"));
  Obj translations = import("kelmora.gui.translations");
  // N_ and tr are bound to the objects that translations holds at this moment. Replacing either
  // name in translations later does not change what this module offers.
  m.add("N_", translations.attr("N_"));
  m.add("tr", translations.attr("tr"));

  // These calls put further tables and functions on the same module. MESH_FIELDS and mesh_value
  // come from add_mesh_fields, and the function mesh_controls from add_mesh_controls.
  kp::add_vocabulary(m);
  kp::add_mesh_fields(m);
  kp::add_solver_fields(m);
  kp::add_mesh_controls(m);

  m.def(
      "bc_family", "analysis", [](Args& a) { return kp::bc_family(a["analysis"]); },
      "The key of BC_TYPES whose condition types apply to an analysis kind.");
  m.def(
      "default_bc", "analysis", [](Args& a) { return kp::default_bc(a.module(), a["analysis"]); },
      "A new boundary condition record for a newly chosen boundary: {'type': key}.");
  m.def(
      "element_family", "analysis", [](Args& a) { return kp::element_family(a["analysis"]); },
      "'cfd' for the flow analysis, else 'fem': the family of the element lists of ELEMENTS.");
  // Only method has a default; a call without it gets the choices for 'free'.
  m.def(
      "element_choices", "analysis, dim, source, method='free'",
      [](Args& a) { return kp::element_choices(a.module(), a["analysis"], a["dim"], a["source"], a["method"]); },
      "A new list of the element types to offer for an analysis, dimension, geometry source\n"
      "and meshing method, in the order to offer them.");
  // The rounding goes through text: format with .2g, then float. An extent of 0.33 m gives 0.0132,
  // the text "0.013" and so 0.013. Significant digits rather than decimals keep the result useful
  // at any scale: 0.00033 m gives 1.3e-05, where rounding to a fixed number of decimals could end
  // at 0.
  m.def(
      "mesh_size_for", "extent",
      [](Args& a) -> kx::py::Obj {
        // A 25th of the part's largest extent, to two significant digits (4 mm for a 100 mm
        // shaft): about 25 elements along it, a start the user then refines.
        return kx::py::builtin("float")(kx::py::builtin("format")(kx::py::floating(kx::py::to_float(a["extent"]) / 25.0), ".2g"));
      },
      "The element size a new part's mesh starts from: a 25th of its largest extent `extent`\n"
      "(metres), to two significant digits.");
  m.def(
      "method_choices", "p", [](Args& a) { return kp::method_choices(a["p"]); },
      "A new list of the meshing methods to offer for a project (empty unless it is built).");
  m.def(
      "new_project", "analysis='static', dim=2",
      [](Args& a) { return kp::new_project(a.module(), a["analysis"], a["dim"]); },
      "A new complete default project for an analysis kind and a dimension (2 or 3).");
  m.def(
      "default_gravity", "p", [](Args& a) { return kp::default_gravity(a["p"]); },
      "[0, -9.81, 0], or [0, 0, -9.81] for a 3D part standing on z (partfile.z_up): the gravity\n"
      "that pulls down the project's part, in m/s^2.");
  m.def(
      "gravity", "p", [](Args& a) { return kp::gravity(a["p"]); },
      "The project's body gravity: body['gravity'] as stored, except where it was never chosen\n"
      "(absent, or the new project's [0, -9.81, 0] while gravity is off), default_gravity(p).");
  // None for notes becomes a null Obj, which is how the C++ side is told that no list was given.
  // The project passed in is itself changed, so a caller that still needs the old state has to
  // copy it first.
  m.def(
      "upgrade", "p, notes=None",
      [](Args& a) { return kp::upgrade(a.module(), a["p"], a["notes"].is_none() ? Obj() : a["notes"]); },
      "Completes a project in place from the defaults of its analysis and dimension (an old\n"
      "format gets its parts standing on y, and what it held under a boundary name by the old\n"
      "rule goes under the names the builder makes now) and returns it, now of FORMAT_VERSION.\n"
      "notes: None, or a list that gets a text for each setting of one boundary (the boundary\n"
      "layer, a contact face) whose old name now stands for several, kept on the first. A format or\n"
      "dimension that is no integer raises ValueError or TypeError; a dimension other than 2 or 3\n"
      "raises ValueError.");
  // Returns None whatever happens in the writing; a caller that wants to recognise the file again
  // later uses write, which hands back the stamp.
  m.def(
      "save", "p, path",
      [](Args& a) -> Obj {
        kp::save(a["p"], a["path"]);
        return none();
      },
      "Writes a project as JSON; the file is replaced only once its new content is complete.");
  // In metres, and the same constant that caps the element size in the field table, so Python code
  // can test against the limit that mesh_value applies.
  m.add("LONGEST", kx::py::floating(kp::kLongest));
  // The text depends on the units chosen at the time of the call: quantity_text converts from SI,
  // formats the number and adds the unit. It also shortens exponents, so a number shown as 1e-09
  // becomes 1e-9.
  m.def(
      "length_text", "metres", [](Args& a) { return str(kp::length_text(kx::py::to_float(a["metres"]))); },
      "A length limit as the checks' messages say it: in the display length unit, with the unit.");
  m.def(
      "write", "p, path", [](Args& a) { return kp::write(a["p"], a["path"]); },
      "Writes a project as save does and returns the stamp of the file written: (size in bytes,\n"
      "modification time in ns, SHA-256 of the bytes written, in hex).");
  m.def(
      "file_stamp", "path", [](Args& a) { return kp::file_stamp(a["path"]); },
      "The stamp of the file path as write gives it, or None when there is no readable regular\n"
      "file there.");
  // The newer stamp comes first. A None from file_stamp gives False, so a file that has gone does
  // not show up as a change; a caller that cares about this has to test the stamp for None itself.
  m.def(
      "stamp_differs", "now, then", [](Args& a) { return boolean(kp::stamp_differs(a["now"], a["then"])); },
      "Whether the file changed between the stamps then and now: another size or another content\n"
      "(a new time alone is no change); False when either is None.");
  // The two optional arguments travel differently: notes given as None is turned into a null Obj,
  // as for upgrade, while stop is passed on as it came, None included.
  m.def(
      "load", "path, notes=None, stop=None",
      [](Args& a) {
        return kp::load(a.module(), a["path"], a["notes"].is_none() ? Obj() : a["notes"], a["stop"]);
      },
      "Reads a project file (JSON, '.kelmora') and returns the upgraded project.\n"
      "\n"
      "path: a path text or path object; notes: as for upgrade; stop: None, or a threading.Event\n"
      "for a read on a thread other than the window's, which then lets that thread run every few\n"
      "milliseconds and gives up with InterruptedError soon after the event is set. Raises ValueError naming the file for a file that is no\n"
      "project, an unknown analysis, a format written by a newer program, a dimension other than\n"
      "2 or 3, or an entry of the wrong kind (for example 'bcs' that is no table), with the key of\n"
      "that entry; OSError and UnicodeDecodeError when it cannot be read, and json.JSONDecodeError\n"
      "for text that is not JSON.");
  m.def(
      "num", "value, name, problems, positive=False, allow_blank=False",
      [](Args& a) -> Obj {
        // The problems are appended to: anything but a list is the caller's mistake, said so.
        if (!PyList_Check(a["problems"].get()))
          throw TypeError("problems must be a list, not " + a["problems"].type_name());
        // The flags are read by truth value, so any Python object will do. The tests run in a
        // fixed order and stop at the first failure, which gives one problem at most: blank, not a
        // number, not finite, not above zero. With positive set, "0" gives None and the message
        // that it must be greater than zero. With allow_blank, "  " gives None and no message, so
        // only the length of the list tells a blank value from a bad one.
        auto x = kp::num(a["value"], a["name"], a["problems"], a["positive"].truthy(), a["allow_blank"].truthy());
        return x ? floating(*x) : none();
      },
      "A stored value (number, typed text or None) as a float, or None after appending one\n"
      "readable problem to problems (none for a blank value when allow_blank is true).");
  m.def(
      "_form_problems", "p", [](Args& a) { return kp::form_problems(a.module(), a["p"]); },
      "The entries of a project record that are of the wrong kind (a table that is none, a list\n"
      "of something else), as (step, message) pairs; check_steps gives only these when any.");
  m.def(
      "holding_boundaries", "p", [](Args& a) { return kp::holding_boundaries(a["p"]); },
      "The names of the boundaries whose conditions hold the model as check_steps counts them\n"
      "(against rigid motion, the temperature level), in the order of p['bcs'].");
  // Here sets reaches the function as Python None when it is left out, not as a null Obj like the
  // notes of upgrade and load.
  m.def(
      "check_steps", "p, sets=None", [](Args& a) { return kp::check_steps(a.module(), a["p"], a["sets"]); },
      "The problems that would stop meshing or solving a project, as (step, message) pairs.\n"
      "\n"
      "p: the project dictionary (read only). sets: the names of the sets of the current mesh, or\n"
      "None. Returns a new list of (step, message) pairs, messages in the interface language. The\n"
      "steps come in the order 'geometry' (sizes, features and files of the part), 'mesh' (divisions,\n"
      "element size and controls, a mesh of more than ten million cells), 'material', 'analysis'\n"
      "and 'loads' (condition types and values, supports, body loads; and, when sets is given,\n"
      "boundaries that the mesh lacks). A record whose entries are of the wrong kind (a missing\n"
      "section, 'bcs' that is no table, a dimension other than 2 or 3, an unknown analysis) gives\n"
      "only those problems. Whatever runner.build_mesh or runner.solve would refuse for the project\n"
      "as it stands is listed here first, in the same words; what needs the mesh itself (a load on\n"
      "a boundary without length or area, a traction on an edge) is refused by the solve.\n"
      "Raises TypeError when p is not a dictionary.");
  // Runs the whole of check_steps on every call and keeps nothing between calls, so the result
  // belongs to the project as it is now.
  m.def(
      "check", "p, sets=None",
      [](Args& a) {
        Obj out = list();
        // Each pair is (step, message) and index 1 takes the message. Equal messages are not
        // merged, so the list is as long as the one from check_steps and the two can be matched by
        // position.
        for (const Obj& pair : to_vector(kp::check_steps(a.module(), a["p"], a["sets"]))) append(out, pair[1]);
        return out;
      },
      "The messages of check_steps(p, sets), in the same order, without their steps: an empty\n"
      "list when the project can be meshed and solved.");
  m.def(
      "questions", "p", [](Args& a) { return kp::questions(a.module(), a["p"]); },
      "What the solve would take in the project p but is unlikely to be what was meant, as texts\n"
      "in the interface language, for the window to ask about before it solves: a material value\n"
      "beyond the range of real materials (a Young's modulus above 1.5e12 Pa, a density or\n"
      "conductivity beyond any solid or fluid; the value said in SI units), and a static or\n"
      "transient structural run without any non-zero load, prescribed displacement or gravity.\n"
      "Only the values the analysis reads are looked at. Empty while check_steps(p) finds\n"
      "problems, which come first.");
  // Set or load conditions that are still incomplete do not show up here, so an empty list says
  // that the part can be meshed, not that it can be solved; check gives that answer.
  m.def(
      "meshing_problems", "p", [](Args& a) { return kp::meshing_problems(a.module(), a["p"]); },
      "The messages of the problems that stop meshing the project p: a record of the wrong shape,\n"
      "then the 'geometry' and 'mesh' steps of check_steps. runner.build_mesh refuses them.");
}
