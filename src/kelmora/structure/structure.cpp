// kelmora.structure: the script-level model of 3D frames and shells over the native kernel
// _core. This file holds the module, the degree-of-freedom names and their parser, the
// kernel-array reader and BeamSection; model.cpp the Structure, results.cpp its results.
#include "structure.hpp"

using namespace kx::py;

namespace kx::structure_module {

// `op` is one of Python's comparison codes, such as Py_LT. The section checks compare the script's
// own values by Python's rules, before from_kernel turns them into floats.
bool compare(const Obj& a, const Obj& b, int op) {
  return a.compare(b, op);
}

Obj kernel(const Obj& module) { return module.attr("_core"); }

// Turns a kernel byte string into an array the result can own: 96 bytes with cols 6 are 12 floats
// in two rows. With cols None or 0 the array stays flat. Both length checks come before numpy is
// called, so a wrong size is reported in terms of the kernel array.
Obj f64(const Obj& buf, const Obj& cols) {
  const Py_ssize_t n = buf.len();
  if (n % 8 != 0)
    throw ValueError("a kernel array of " + std::to_string(n) + " bytes is not a whole number of 64-bit floats");
  const bool shaped = !cols.is_none() && cols.truthy();
  if (shaped) {
    const long long c = cols.as<long long>();
    // The test c > 0 keeps the remainder defined; a negative count is left to reshape.
    if (c > 0 && (n / 8) % c != 0)
      throw ValueError("a kernel array of " + std::to_string(n / 8) + " floats does not fill rows of " +
                       std::to_string(c));
  }
  Obj np = import("numpy");
  // frombuffer reads the bytes in place (read-only, tied to them); astype copies.
  Obj a = np.attr("frombuffer")(buf, "dtype"_a = "<f8");
  if (shaped) a = a.attr("reshape")(-1, cols);
  return a.attr("astype")("float64");
}

namespace {

Obj dofs(const Module& m, const Obj& spec);

// Groups are tried before single names, and either way the answer is a tuple: "pinned" gives (0,
// 1, 2) and "uy" gives (1,).
Obj dofs_of_name(const Obj& groups, const Obj& names, const Obj& s) {
  if (groups.contains(s)) return groups[s];
  for (Py_ssize_t i = 0; i < names.len(); ++i)
    if (names[static_cast<long long>(i)] == s) return tuple({integer(i)});
  std::string all;
  // Each name brings its own comma, so the fixed end of the message reads on from the last one.
  for (Py_ssize_t i = 0; i < names.len(); ++i) all += names[static_cast<long long>(i)].as<std::string>() + ", ";
  throw ValueError("unknown degree of freedom '" + s.str() + "' (use " + all + "all, pinned)");
}

// Order and repeats are kept: ["pinned", 5] gives (0, 1, 2, 5), and ["pinned", "ux"] gives (0, 1,
// 2, 0). An empty iterable gives an empty tuple.
Obj dofs(const Module& m, const Obj& spec) {
  Obj groups = m.attr("_DOF_GROUPS"), names = m.attr("DOF_NAMES");
  // Text has to be caught before the loop, because a string is iterable itself and "ux" would be
  // taken apart into "u" and "x".
  if (PyUnicode_Check(spec.get())) return dofs_of_name(groups, names, spec);
  Obj items = PyLong_Check(spec.get()) ? tuple({spec}) : spec;
  std::vector<Obj> out;
  for (const Obj& item : to_vector(items)) {
    if (PyUnicode_Check(item.get())) {
      for (const Obj& d : to_vector(dofs_of_name(groups, names, item))) out.push_back(d);
    } else {
      // int() accepts other number types as well and drops a fraction, so 2.7 counts as 2.
      out.push_back(builtin("int")(item));
    }
  }
  // The range is checked once everything is expanded, so one bad number rejects the whole
  // specification.
  for (const Obj& d : out) {
    const long long v = d.as<long long>();
    if (v < 0 || v > 5) throw ValueError("degrees of freedom are 0 to 5 (ux, uy, uz, rx, ry, rz)");
  }
  return tuple(out);
}

// The section of the kernel's result: cls(*values).
Obj from_kernel(const Args& a, const char* op, std::vector<Obj> dims) {
  std::vector<Obj> floats;
  for (const Obj& d : dims) floats.push_back(floating(to_float(d)));
  Obj values = kernel(a.module()).attr("Structure").attr(op)(star(tuple(floats)));
  return a.self()(star(builtin("tuple")(values)));
}

}  // namespace

void define_section(Module& m) {
  Class c(m, "BeamSection", {},
          "Cross-section of a beam, in the member's local axes: x along the member from its first\n"
          "node to its second, y the member's `up` direction, z = x cross y.\n\n"
          "area: cross-section area (m2); iy, iz: second moments of area about local y and z (m4),\n"
          "iz resisting bending in the plane of `up`; j: torsion constant (m4); ky, kz: shear area\n"
          "factors belonging to local y and z. A shear area factor of 0 ignores shear deformation\n"
          "in that direction, so a section of four values is a beam without shear deformation.\n"
          "Immutable; rectangle, circle, tube and i_section make the common shapes.");
  // dataclass reads its fields from these annotations in this order, which thereby fixes the
  // positional arguments of the constructor. ky and kz must stay last: a field without a default
  // may not follow one with a default.
  Obj ann = dict();
  for (const char* f : {"area", "iy", "iz", "j", "ky", "kz"}) ann.set_item(f, builtin("float"));
  c.attr("__annotations__", ann);
  // A class attribute of the same name as a field becomes its default.
  c.attr("ky", 0.0);
  c.attr("kz", 0.0);
  // The values come in the order of the constructor's arguments, so BeamSection(*s.as_tuple())
  // gives an equal section.
  c.def("as_tuple", "self", [](Args& a) -> Obj {
    const Obj s = a.self();
    return tuple({s.attr("area"), s.attr("iy"), s.attr("iz"), s.attr("j"), s.attr("ky"), s.attr("kz")});
  });
  c.def_classmethod("rectangle", "cls, h, b", [](Args& a) -> Obj {
    return from_kernel(a, "section_rectangle", {a["h"], a["b"]});
  }, "Solid rectangle, height h along local y and width b along local z.");
  c.def_classmethod("circle", "cls, d", [](Args& a) -> Obj {
    return from_kernel(a, "section_circle", {a["d"]});
  }, "Solid round bar of diameter d.");
  c.def_classmethod("tube", "cls, d, t", [](Args& a) -> Obj {
    const Obj zero = integer(0);
    // Both limits are excluded: with d = 0.1 a wall of 0.04 passes and one of 0.05 raises. Because
    // the whole condition is negated, a NaN, for which the comparisons are false, raises too.
    if (!(compare(zero, a["t"], Py_LT) && compare(a["t"], truediv(a["d"], integer(2)), Py_LT)))
      throw ValueError("tube wall thickness must be between 0 and half the diameter");
    return from_kernel(a, "section_tube", {a["d"], a["t"]});
  }, "Round tube of outer diameter d and wall thickness t.");
  c.def_classmethod("i_section", "cls, h, b, tw, tf", [](Args& a) -> Obj {
    // tf2 is the thickness of both flanges together and must leave some height for the web: with h
    // = 0.2, tf = 0.01 passes and tf = 0.1 raises, as 0.2 is not below 0.2.
    const Obj zero = integer(0), tf2 = mul(integer(2), a["tf"]);
    if (!(compare(zero, a["tw"], Py_LT) && compare(a["tw"], a["b"], Py_LT) && compare(zero, tf2, Py_LT) &&
          compare(tf2, a["h"], Py_LT)))
      throw ValueError("I-section dimensions are inconsistent");
    return from_kernel(a, "section_i", {a["h"], a["b"], a["tw"], a["tf"]});
  }, "I or H section: height h along local y, flange width b along local z, web thickness tw,\n"
     "flange thickness tf; thin-walled torsion constant, shear carried by the web.");
  Obj cls = c.finish();
  // The decorator needs the finished class with its annotations and defaults, so it runs last.
  // Frozen makes assignment to a field raise; together with dataclass's default equality it also
  // gives a hash, so equal sections serve as the same dictionary key.
  m.add_obj("BeamSection", import("dataclasses").attr("dataclass")("frozen"_a = true)(cls));
}

}  // namespace kx::structure_module

using namespace kx::structure_module;

KX_MODULE(m) {
  m.add("__doc__",
        "Beams and shells: frames, trusses of bending members, plates and thin-walled shells.\n\n"
        "Every node has six unknowns: three displacements (ux, uy, uz) and three rotations (rx, ry,\n"
        "rz). Beams are two-node 3D frame members with shear deformation (Timoshenko beam\n"
        "theory); shells are flat four-node elements (a membrane with incompatible modes plus the\n"
        "MITC4 plate, which does not lock when thin); beams and shells may share nodes. Structure\n"
        "is the model: add nodes, members, supports and loads, then call solve() for a static\n"
        "result or modal(n) for natural frequencies. The native kernel _core does the numerical\n"
        "work. Values are SI (metres, newtons, pascals, kg/m3).\n\n"
        "Example:\n\n"
        "    import kelmora as kx\n"
        "    s = kx.Structure()\n"
        "    a = s.add_node((0, 0, 0))\n"
        "    b = s.add_node((2, 0, 0))\n"
        "    s.add_beam(a, b, kx.BeamSection.rectangle(0.1, 0.05), E=210e9, nu=0.3)\n"
        "    s.fix(a, \"all\").load(b, force=(0, 0, -1e4))\n"
        "    r = s.solve()\n"
        "    print(r.displacement[b])\n");
  Obj np = import("numpy");
  m.add_obj("np", np);
  m.add_obj("Optional", import("typing").attr("Optional"));
  // kernel() finds the native module through this attribute at the time of each call.
  m.add_obj("_core", import("kelmora._core"));
  // The position of a name is its number, which dofs_of_name relies on; the order also has to
  // agree with the groups below and with the range 0 to 5 that dofs accepts.
  m.add_obj("DOF_NAMES", tuple({str("ux"), str("uy"), str("uz"), str("rx"), str("ry"), str("rz")}));
  Obj groups = dict();
  auto nums = [](std::initializer_list<int> v) {
    std::vector<Obj> o;
    for (int i : v) o.push_back(integer(i));
    return tuple(o);
  };
  // "fixed" and "clamped" are other words for "all". "pinned" equals "translations" and leaves the
  // three rotations free.
  groups.set_item("all", nums({0, 1, 2, 3, 4, 5}));
  groups.set_item("fixed", nums({0, 1, 2, 3, 4, 5}));
  groups.set_item("clamped", nums({0, 1, 2, 3, 4, 5}));
  groups.set_item("pinned", nums({0, 1, 2}));
  groups.set_item("translations", nums({0, 1, 2}));
  groups.set_item("rotations", nums({3, 4, 5}));
  m.add_obj("_DOF_GROUPS", groups);
  m.def("_f64", "buf, cols=None", [](Args& a) { return f64(a["buf"], a["cols"]); },
        "The little-endian 64-bit floats of the byte string buf as a new array that owns its data;\n"
        "with cols (not 0) in rows of cols values. ValueError when the bytes do not fill them.");
  m.def("_dofs", "spec", [](Args& a) {
    // dofs takes its two tables from the module, so the running module is wrapped to reach them.
    Module here(a.module());
    return dofs(here, a["spec"]);
  }, "Degree-of-freedom numbers (0 to 5) of a name, a group name, a number, or an iterable of them.");
  define_section(m);
  define_results(m);
  define_structure(m);
}
