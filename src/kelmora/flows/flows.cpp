// kelmora.flows: the script-level front ends of compressible gas flow (CompressibleFlow)
// and two-phase flow (TwoPhaseFlow). They keep the mesh and the gas constants, turn every
// argument into the plain form of the native kernel (floats, lists of three floats, packed
// little-endian float64 bytes), hand it to one kernel object, and read the kernel's fields
// back into NumPy arrays that own their data. No numerics live here; the module's globals
// `_core` and `_mesh_core` are looked up at each call.
#include <cmath>
#include <string>
#include <vector>

#include "kx_messages.hpp"
#include "kx_parity.hpp"
#include "kx_py.hpp"

using namespace kx::py;

namespace {

const char* kModuleDoc =
    "Compressible gas flow and two-phase (volume of fluid) flow.\n\n"
    "CompressibleFlow solves the Euler equations, or the Navier-Stokes equations when a viscosity\n"
    "is given, for an ideal gas on any 2D or 3D mesh: density based, HLLC fluxes, second-order\n"
    "MUSCL reconstruction with Venkatakrishnan's limiter, three-stage Runge-Kutta in time, local\n"
    "time steps for steady runs. It is meant for flows from about Mach 0.3 upwards; at lower\n"
    "speeds the incompressible Flow solver is far cheaper and more accurate. Boundary patches\n"
    "that are given no condition are slip walls when the gas is inviscid and adiabatic no-slip\n"
    "walls when it is viscous.\n\n"
    "TwoPhaseFlow carries two immiscible incompressible fluids with the volume fraction alpha of\n"
    "the first: HRIC interface capturing, momentum moved with the same mass fluxes, and a\n"
    "balanced-force projection so that fluids at rest stay at rest. Surface tension is not\n"
    "included.\n\n"
    "Values are SI; the compressible model's temperatures are absolute (K).\n\n"
    "Example:\n\n"
    "    g = kx.CompressibleFlow(mesh)\n"
    "    g.supersonic_inlet(\"inlet\", p=1e5, T=300, velocity=(694.4, 0))  # Mach 2 at 300 K\n"
    "    g.extrapolate(\"outlet\").slip_wall(\"wall\")\n"
    "    g.solve()\n";

Obj np_(const Args& a) { return a.module().attr("np"); }
Obj core_(const Args& a) { return a.module().attr("_core"); }

// Packed little-endian float64 bytes copied into a new array that owns them; rows of
// `cols` values when cols is true.
Obj f64(const Obj& np, const Obj& buf, const Obj& cols) {
  // frombuffer gives a read-only view of the kernel's bytes; astype copies it even when the dtype
  // already matches, and that copy is writable and does not depend on buf.
  Obj arr = np.attr("frombuffer")(buf, "dtype"_a = "<f8").attr("astype")(np.attr("float64"));
  // cols may be a null Obj, None or 0 for a flat array. Otherwise -1 lets NumPy work out the rows:
  // 12 values with cols 3 become 4 x 3, and a count that does not divide raises its error.
  if (!cols.is_null() && cols.truthy()) arr = arr.attr("reshape")(-1, cols);
  return arr;
}

// Any iterable of numbers as a list of exactly three floats.
Obj vec(const Obj& v) {
  std::vector<Obj> items;
  for (const Obj& x : to_vector(v)) items.push_back(floating(to_float(x)));
  while (items.size() < 3) items.push_back(floating(0.0));
  // Cuts and does not fill here, as the loop above has already padded to three: (1, 2) gives [1.0,
  // 2.0, 0.0] and (1, 2, 3, 4) gives [1.0, 2.0, 3.0]. Wrong counts pass without an error, so
  // mesh_vector checks the original count.
  items.resize(3);
  return list(items);
}

// Refuses `n` components of `what` that are not of the model's mesh: `dim` of them, or three
// with a zero z in 2D (the rule of every model's vectors); `z` tells whether any z is nonzero.
void of_mesh(long long dim, size_t n, bool z, const std::string& what) {
  // In 3D this takes exactly 3 components, in 2D 2 or 3. The z test below matters for that last
  // form: (5, 0, 0) passes on a 2D mesh and (5, 0, 1) does not.
  if (static_cast<long long>(n) != dim && !(dim == 2 && n == 3))
    throw ValueError(what + " needs " + std::to_string(dim) + " components, not " + std::to_string(n));
  if (dim == 2 && z) throw ValueError(what + ": a 2D model has no z component");
}

long long dim_of(const Obj& self) { return self.attr("mesh").attr("dim").as<long long>(); }

// A vector of the model's mesh (a velocity, the gravity) as the kernel's three floats;
// ValueError otherwise.
Obj mesh_vector(const Obj& self, const Obj& v, const std::string& what) {
  const long long dim = dim_of(self);
  // Text and bytes can be iterated too, and bytes yield numbers: b"ab" gives 97 and 98. Both are
  // refused before anything is iterated.
  if (PyUnicode_Check(v.get()) || PyBytes_Check(v.get()))
    throw ValueError(what + " needs " + std::to_string(dim) + " components, not a text");
  const std::vector<Obj> items = to_vector(v);
  Obj three = vec(list(items));
  // The count is that of the caller's items, not of three, which has three entries whatever came
  // in; its padded 0.0 makes the z test pass for two components.
  of_mesh(dim, items.size(), to_float(three[2]) != 0.0, what);
  return three;
}

Obj velocity(const Obj& self, const Obj& v) { return mesh_vector(self, v, "velocity"); }

// `a, b, c = x` with the interpreter's messages.
std::vector<Obj> unpack3(const Obj& x) {
  Obj it = Obj::steal_or_null(PyObject_GetIter(x.get()));
  if (it.is_null()) {
    // A TypeError is reworded into the interpreter's unpacking message; an exception of another
    // kind goes on unchanged.
    if (!clear_error_if(PyExc_TypeError)) throw error_already_set();
    throw TypeError("cannot unpack non-iterable " + x.type_name() + " object");
  }
  std::vector<Obj> out;
  for (;;) {
    Obj item = Obj::steal_or_null(PyIter_Next(it.get()));
    if (item.is_null()) {
      // PyIter_Next returns null both at the end and on failure, and the pending exception is what
      // tells them apart.
      if (PyErr_Occurred()) throw error_already_set();
      break;
    }
    if (out.size() == 3) throw ValueError("too many values to unpack (expected 3)");
    out.push_back(item);
  }
  if (out.size() < 3)
    throw ValueError("not enough values to unpack (expected 3, got " + std::to_string(out.size()) + ")");
  return out;
}

// Sets the return annotation of a method of a finished class.
void returns(const Obj& cls, const char* method, const Obj& type) {
  // Taken from the class's __dict__ to get the stored function itself, not what attribute lookup
  // would bind. That needs the finished class, so the calls to this come after finish(). A method
  // without __annotations__ is left alone.
  Obj fn = Obj::steal(PyObject_GetAttrString(cls.get(), "__dict__"))[method];
  if (!fn.hasattr("__annotations__")) return;
  fn.attr("__annotations__").set_item("return", type);
}

// Returned by the methods that set up a model, so that calls can be chained as in
// g.extrapolate("outlet").slip_wall("wall").
Obj self_returning(Args& a) { return a.self(); }

// The Python object holds mesh, gamma and gas_constant; the state of the flow is held by the
// kernel object `_g`, and the fields are read back from it on each access.
void define_compressible(Module& m) {
  Class c(m, "CompressibleFlow", {},
          "Compressible flow of an ideal gas on any 2D or 3D mesh.\n\n"
          "Boundary patches that are given no condition are slip walls when the gas is inviscid\n"
          "(viscosity 0) and adiabatic no-slip walls when it is viscous. Velocities have the mesh's\n"
          "dimension (in 2D a third component of zero is taken too); ValueError otherwise.");
  c.def("__init__",
        "self, mesh, gamma: float = 1.4, gas_constant: float = 287.05, viscosity: float = 0.0, "
        "prandtl: float = 0.72, periodic: Sequence = ()",
        [](Args& a) -> Obj {
          Obj self = a.self();
          self.setattr("mesh", a["mesh"]);
          // The kernel gets gamma and gas_constant as plain numbers at construction.
          // speed_of_sound() reads both attributes again and initial() with `where` the second, so
          // assigning a new value afterwards changes what those compute and not what the kernel
          // was given.
          self.setattr("gamma", floating(to_float(a["gamma"])));
          self.setattr("gas_constant", floating(to_float(a["gas_constant"])));
          Obj handle = a.module().attr("_mesh_core")(a["mesh"]);
          Obj visc = floating(to_float(a["viscosity"]));
          Obj pr = floating(to_float(a["prandtl"]));
          Obj pairs = list();
          for (const Obj& e : to_vector(a["periodic"])) append(pairs, builtin("tuple")(e));
          self.setattr("_g", core_(a).attr("CompressibleFlow")(handle, self.attr("gamma"), self.attr("gas_constant"),
                                                               visc, pr, pairs));
          return none();
        });
  c.def("supersonic_inlet", "self, patch: str, p: float, T: float, velocity", [](Args& a) -> Obj {
    // The numbers and the velocity are converted before the kernel is called, so an argument that
    // fails leaves the patch as it was. The same holds for farfield, inlet, outlet and wall.
    a.self().attr("_g").attr("supersonic_inlet")(a["patch"], floating(to_float(a["p"])), floating(to_float(a["T"])),
                                                   velocity(a.self(), a["velocity"]));
    return self_returning(a);
  }, "Every quantity given (supersonic inflow).");
  c.def("farfield", "self, patch: str, p: float, T: float, velocity", [](Args& a) -> Obj {
    a.self().attr("_g").attr("farfield")(a["patch"], floating(to_float(a["p"])), floating(to_float(a["T"])),
                                           velocity(a.self(), a["velocity"]));
    return self_returning(a);
  }, "Free stream far from the body: characteristic (Riemann invariant) conditions.");
  c.def("inlet", "self, patch: str, velocity, T: float", [](Args& a) -> Obj {
    // The kernel's inlet takes the velocity before the temperature, unlike supersonic_inlet and
    // farfield, where it comes last.
    a.self().attr("_g").attr("inlet")(a["patch"], velocity(a.self(), a["velocity"]), floating(to_float(a["T"])));
    return self_returning(a);
  }, "Subsonic inflow with given velocity and temperature: a free stream through the Riemann\n"
     "invariants (the sound waves from inside leave through it), at a pressure drawn slowly\n"
     "towards the inlet's own, so that a steady flow holds the given values.");
  c.def("outlet", "self, patch: str, p: float", [](Args& a) -> Obj {
    a.self().attr("_g").attr("outlet")(a["patch"], floating(to_float(a["p"])));
    return self_returning(a);
  }, "Static pressure where the outflow is subsonic; extrapolated where supersonic.");
  c.def("extrapolate", "self, patch: str", [](Args& a) -> Obj {
    a.self().attr("_g").attr("extrapolate")(a["patch"]);
    return self_returning(a);
  }, "Zero gradient of everything (supersonic outflow).");
  c.def("slip_wall", "self, patch: str", [](Args& a) -> Obj {
    a.self().attr("_g").attr("slip_wall")(a["patch"]);
    return self_returning(a);
  }, "Inviscid wall or symmetry plane.");
  c.def("wall", "self, patch: str, velocity=(0.0, 0.0, 0.0), temperature: Optional[float] = None", [](Args& a) -> Obj {
    Obj t = a["temperature"];
    // The test is for None and not for truth, so a temperature of 0 reaches the kernel as a number
    // and is not taken for an adiabatic wall. The default velocity has three zeros and passes on a
    // 2D mesh, its z being zero.
    Obj temp = t.is_none() ? none() : floating(to_float(t));
    a.self().attr("_g").attr("wall")(a["patch"], velocity(a.self(), a["velocity"]), temp);
    return self_returning(a);
  }, "No-slip wall, adiabatic or at a fixed temperature.");
  c.def("initial", "self, p: float = None, T: float = None, velocity=(0.0, 0.0, 0.0), where: Optional[Callable] = None",
        [](Args& a) -> Obj {
          Obj self = a.self();
          Obj where = a["where"];
          // Without `where`, p and T are needed although their defaults are None, as both are
          // converted to floats. With it, the p, T and velocity of the call are not read: the
          // whole state comes from the function's result.
          if (where.is_none()) {
            self.attr("_g").attr("initial")(floating(to_float(a["p"])), floating(to_float(a["T"])), velocity(a.self(), a["velocity"]));
            return self;
          }
          Obj np = np_(a);
          // The centres property builds a new n x 3 array on each read, so it is read once; c here
          // hides the class builder of the same name.
          Obj c = self.attr("centres");
          Obj n = c.attr("shape")[0];
          Obj colon = Obj::steal(PySlice_New(nullptr, nullptr, nullptr));
          auto column = [&](int k) { return c[tuple({colon, integer(k)})]; };
          // `where` is called once with whole columns, not cell by cell, and must give exactly
          // three results.
          std::vector<Obj> res = unpack3(where(column(0), column(1), column(2)));
          Obj f = np.attr("float64");
          const long long cells = n.as<long long>();
          const std::string count = std::to_string(cells);
          auto shape_of = [](const Obj& arr) { return builtin("repr")(builtin("tuple")(arr.attr("shape"))).as<std::string>(); };
          // One number or one value per cell, else a ValueError that says so.
          auto per_cell = [&](const Obj& x, const std::string& what) {
            Obj arr = np.attr("asarray")(x, "dtype"_a = f);
            const long long nd = arr.attr("ndim").as<long long>();
            // The shape is tested first because broadcast_to would also stretch shape (1,): on a
            // mesh of 100 cells a number and shape (100,) pass, while (1,) and (100, 1) are
            // refused. The result may be a read-only view, which is enough since p and T are not
            // written to.
            if (nd == 0 || (nd == 1 && arr.attr("shape")[0].as<long long>() == cells))
              return np.attr("broadcast_to")(arr, tuple({n}));
            throw ValueError("where(x, y, z) must give " + what + " as one number or " + count +
                             " values (one per cell), not an array of shape " + shape_of(arr));
          };
          Obj p = per_cell(res[0], "the pressure");
          Obj T = per_cell(res[1], "the temperature");
          const long long dim = dim_of(self);
          const std::string velocity_forms = "the velocity as one vector of " + std::string(dim == 3 ? "3" : "2 or 3") +
                                             " components, an array of " + count +
                                             " rows of them (one per cell) or its components as " + count +
                                             " values each";
          // The velocity as its components, (u, v) or (u, v, w), each an array of n values or
          // one number: one column each. Otherwise one vector, or one row per cell.
          Obj v;
          // A tuple or list can mean components, one vector or a row per cell. It is taken as
          // components when it has one to three parts, at least one of them a NumPy array and no
          // array of more than one axis: (u, 0.0) with an array u is components, (50.0, 0.0) is
          // one vector. On a mesh of three cells, three arrays of three values are read as
          // components, not as rows.
          if (PyTuple_Check(res[2].get()) || PyList_Check(res[2].get())) {
            std::vector<Obj> parts = to_vector(res[2]);
            bool arrays = !parts.empty() && parts.size() <= 3;
            bool any_array = false;
            for (const Obj& q : parts) {
              const bool is_array = q.isinstance(np.attr("ndarray"));
              any_array = any_array || is_array;
              if (is_array && q.attr("ndim").as<long long>() > 1) arrays = false;
            }
            if (arrays && any_array) {
              Obj columns = list();
              // A number beside the arrays is spread over all cells by per_cell, so the columns
              // have equal length and can be stacked. The message counts components from 1.
              for (size_t i = 0; i < parts.size(); ++i)
                append(columns, per_cell(parts[i], "each component of the velocity (component " + std::to_string(i + 1) +
                                                       " is not)"));
              v = np.attr("stack")(columns, "axis"_a = 1);
            }
          }
          if (v.is_null()) v = np.attr("asarray")(res[2], "dtype"_a = f);
          const long long vd = v.attr("ndim").as<long long>();
          const long long rows = vd == 2 ? v.attr("shape")[0].as<long long>() : 1;
          // A 1-D result counts as one row of shape[-1] components. A 0-D one has an empty shape
          // that cannot be indexed, so comps stays 0 and the test on vd refuses it.
          const long long comps = vd >= 1 ? v.attr("shape")[-1].as<long long>() : 0;
          if (vd < 1 || vd > 2 || (rows != 1 && rows != cells) || comps < 2 || comps > 3)
            throw ValueError("where(x, y, z) must give " + velocity_forms + ", not an array of shape " + shape_of(v));
          // One vector becomes a single row, so that both forms have two axes from here on and
          // broadcast_to can repeat the row for each cell.
          if (vd != 2) v = v.attr("reshape")(1, -1);
          // Looked at before broadcasting, so one vector costs one comparison. A nonzero z in a
          // single row is enough for a 2D mesh to refuse the whole state.
          const bool z = comps == 3 && np.attr("any")(v[tuple({colon, integer(2)})]).truthy();
          of_mesh(dim, static_cast<size_t>(comps), z, "velocity");
          Obj k = v.attr("shape")[-1];
          v = np.attr("broadcast_to")(v, tuple({n, k}));
          Obj u = np.attr("zeros")(tuple({n, integer(3)}));
          // Fills the first k columns; with k = 2 the third keeps its zeros, which gives the
          // kernel its z component.
          u.set_item(tuple({colon, Obj::steal(PySlice_New(nullptr, k.get(), nullptr))}), v);
          // Density from the ideal gas law, p / (R T): 1e5 Pa at 300 K with R = 287.05 gives 1e5 /
          // 86115, about 1.161 kg/m3.
          Obj rho = truediv(p, mul(self.attr("gas_constant"), T));
          // Density, three velocity components, pressure is the row layout given to initial_cells:
          // 5 values or 40 bytes per cell, in the order of centres. The temperature goes in
          // through the density alone.
          Obj cols = np.attr("column_stack")(list({rho, u[tuple({colon, integer(0)})], u[tuple({colon, integer(1)})],
                                                   u[tuple({colon, integer(2)})], p}));
          Obj data = np.attr("ascontiguousarray")(cols, "dtype"_a = "<f8").attr("tobytes")();
          self.attr("_g").attr("initial_cells")(data);
          return self;
        },
        "Uniform initial state, or with `where(x, y, z) -> (p, T, velocity)` per cell centre\n"
        "(vectorised over NumPy arrays: return arrays). p and T: one number or n values; the\n"
        "velocity: one vector, an (n, 2) or (n, 3) array (a row per cell), or its components\n"
        "as a tuple (u, v) or (u, v, w) of arrays of n values (numbers allowed beside them).");
  c.def("settings", "self, cfl: Optional[float] = None, second_order: Optional[bool] = None", [](Args& a) -> Obj {
    a.self().attr("_g").attr("settings")(a["cfl"], a["second_order"]);
    return self_returning(a);
  }, "Courant number of the time steps (cfl) and second-order reconstruction on or off;\n"
     "None keeps the kernel's value.");
  c.def("solve", "self, tol: float = 1e-6, max_iter: int = 20000, callback: Optional[Callable] = None", [](Args& a) -> Obj {
    const double tol = to_float(a["tol"]);
    // The next test alone would let infinity through; this one takes out infinity and NaN.
    if (!std::isfinite(tol)) throw ValueError("tol must be finite");
    if (!(tol > 0.0)) throw ValueError("tol must be greater than zero");
    // Truncated like int(), so 0.5 becomes 0 and is refused by the next line.
    Obj max_iter = Obj::steal(PyNumber_Long(a["max_iter"].get()));
    if (max_iter.as<long long>() < 1) throw ValueError("max_iter must be at least 1");
    Obj r = builtin("dict")(a.self().attr("_g").attr("solve")(floating(tol), max_iter, a["callback"]));
    // A run that reached max_iter unconverged (not one its callback stopped) is warned of, as
    // the other solvers' are.
    const long long n = r.attr("get")("iterations", integer(0)).as<long long>();
    // Missing keys count as no iterations and converged, so they bring no warning. With max_iter
    // 500, an unconverged run of 500 iterations warns; one its callback stopped at 120 does not.
    if (!r.attr("get")("converged", boolean(true)).truthy() && n >= max_iter.as<long long>()) {
      std::string text = "CompressibleFlow.solve: " +
                         kx::msg::kGasSteadyNotConverged(std::to_string(n),
                                                         kx::parity::format_float(to_float(r["residual"]), ".2e"),
                                                         kx::parity::format_float(tol, "g"));
      Obj category = import("kelmora.model").attr("ConvergenceWarning");
      // A negative result means that the warning filter turned the warning into an exception; it
      // is passed on, and the result dict is then not returned though the kernel has run.
      if (PyErr_WarnEx(category.get(), text.c_str(), 2) < 0) throw error_already_set();
    }
    return r;
  }, "Steady state (local time steps) until the density residual falls by `tol` from the\n"
     "largest of the first iterations' (and at least to tol times a millionth of the flow's own\n"
     "scale, so that a flow started steady is converged); callback(iteration, residual) after\n"
     "each iteration may read the flow, and stops the iterations by returning False. A run that\n"
     "reaches max_iter unconverged writes a kelmora.model.ConvergenceWarning.");
  c.def("advance", "self, t_end: float", [](Args& a) -> Obj {
    Obj r = a.self().attr("_g").attr("advance")(floating(to_float(a["t_end"])));
    return Obj::steal(PyNumber_Long(r.get()));
  }, "Advance in time to t_end; returns the number of steps.");
  c.def("speed_of_sound", "self, T: float", [](Args& a) -> Obj {
    Obj self = a.self();
    const double T = to_float(a["T"]);
    // Written as a negated comparison so that NaN is refused as well. For T = 300 with the default
    // gas the product is 1.4 * 287.05 * 300 = 120561 and the speed about 347.2 m/s.
    if (!(T > 0.0)) throw ValueError("the temperature must be greater than zero (absolute, K)");
    Obj prod = mul(mul(self.attr("gamma"), self.attr("gas_constant")), floating(T));
    return floating(to_float(import("math").attr("sqrt")(prod)));
  }, "Speed of sound sqrt(gamma R T) at the absolute temperature T (K), in m/s.");
  c.def("force", "self, patch: str", [](Args& a) -> Obj {
    return np_(a).attr("array")(a.self().attr("_g").attr("force")(a["patch"]), "dtype"_a = np_(a).attr("float64"));
  }, "Pressure force of the gas on a patch.");
  c.def_property("patches", [](Args& a) -> Obj { return builtin("list")(a.self().attr("_g").attr("patches")); }, nullptr,
                 "The boundary patch names.");
  // Three columns in 2D too, which initial() relies on when it hands x, y and z to `where`.
  c.def_property("centres", [](Args& a) -> Obj { return f64(np_(a), a.self().attr("_g").attr("centres")(), integer(3)); },
                 nullptr, "Cell centres (m), one row of three per cell.");
  c.def_property("time", [](Args& a) -> Obj { return floating(to_float(a.self().attr("_g").attr("time"))); }, nullptr,
                 "The current time (s).");
  struct Scalar {
    const char* name;
    const char* doc;
  };
  static const Scalar scalars[] = {{"density", "Density per cell (kg/m3)."},
                                   {"pressure", "Pressure per cell (Pa)."},
                                   {"temperature", "Temperature per cell (K)."},
                                   {"mach", "Mach number per cell."}};
  for (const Scalar& s : scalars) {
    const std::string name = s.name;
    // name is captured by value because the getter runs long after the loop variable s is gone.
    // The same word is the Python property and the kernel's field.
    c.def_property(s.name, [name](Args& a) -> Obj {
      return f64(np_(a), a.self().attr("_g").attr("field")(name), Obj());
    }, nullptr, s.doc);
  }
  c.def_property("velocity", [](Args& a) -> Obj {
    // The field is read as three components per cell in 2D too, and the slice keeps the first
    // mesh.dim of them. For 8 cells of a 2D mesh, 24 values become 8 x 3 and then 8 x 2.
    Obj v = f64(np_(a), a.self().attr("_g").attr("field")("velocity"), integer(3));
    Obj colon = Obj::steal(PySlice_New(nullptr, nullptr, nullptr));
    Obj dim = a.self().attr("mesh").attr("dim");
    return v[tuple({colon, Obj::steal(PySlice_New(nullptr, dim.get(), nullptr))})];
  }, nullptr, "Velocity per cell (m/s), one row of mesh.dim components.");
  refuse_copies(c, "make another CompressibleFlow on the same mesh (its result arrays pickle)");
  Obj cls = c.finish();
  // Read from the module's globals, so np must have been added to m before this function runs.
  Obj np = m.attr("np");
  returns(cls, "solve", builtin("dict"));
  returns(cls, "advance", builtin("int"));
  returns(cls, "speed_of_sound", builtin("float"));
  returns(cls, "force", np.attr("ndarray"));
}

// Built like CompressibleFlow, with the kernel object in `_v`. The fluids' properties are not kept
// on the Python object, and centres come through field() as the other arrays do.
void define_twophase(Module& m) {
  Class c(m, "TwoPhaseFlow", {},
          "Two immiscible incompressible fluids; alpha = 1 is the first.\n\n"
          "fluid1, fluid2: {\"density\": kg/m3, \"viscosity\": Pa s}. gravity (m/s2): of the\n"
          "mesh's dimension (in 2D a third component of zero is taken too), default (0, -9.81, 0).\n"
          "bcs: patch name -> \"wall\" (no slip), \"slip\", or (\"pressure\", p, alpha_in): an open\n"
          "boundary at the pressure p (Pa) through which fluid with the fraction alpha_in of the\n"
          "first enters; patches not listed are no-slip walls.");
  c.def("__init__",
        "self, mesh, fluid1: Dict[str, float], fluid2: Dict[str, float], gravity=(0.0, -9.81, 0.0), "
        "bcs: Optional[Dict[str, object]] = None",
        [](Args& a) -> Obj {
          Obj self = a.self();
          // Must come before the kernel is made: mesh_vector reads the dimension from self.mesh to
          // check gravity.
          self.setattr("mesh", a["mesh"]);
          Obj spec = dict();
          Obj bcs = a["bcs"];
          if (!bcs.is_none() && bcs.truthy()) {
            for (const Obj& key : to_vector(bcs)) {
              Obj value = bcs[key];
              // The kernel gets one form for all conditions, (kind, p, alpha_in): "wall" becomes
              // ("wall", 0.0, 0.0) and ("pressure", 0, 1) becomes ("pressure", 0.0, 1.0). Strings
              // are sorted out first because unpack3 would split a three-letter one into
              // characters. The kind itself is not checked here.
              if (PyUnicode_Check(value.get())) {
                spec.set_item(key, tuple({value, floating(0.0), floating(0.0)}));
              } else {
                std::vector<Obj> three = unpack3(value);
                spec.set_item(key, tuple({three[0], floating(to_float(three[1])), floating(to_float(three[2]))}));
              }
            }
          }
          Obj handle = a.module().attr("_mesh_core")(a["mesh"]);
          Obj f1 = a["fluid1"], f2 = a["fluid2"];
          // The properties are picked by key, so a missing one raises before the kernel is made,
          // and further keys are not read.
          Obj d1 = floating(to_float(f1["density"]));
          Obj v1 = floating(to_float(f1["viscosity"]));
          Obj d2 = floating(to_float(f2["density"]));
          Obj v2 = floating(to_float(f2["viscosity"]));
          self.setattr("_v", core_(a).attr("TwoPhaseFlow")(handle, d1, v1, d2, v2, mesh_vector(self, a["gravity"], "gravity"), spec));
          return none();
        });
  c.def("fill", "self, inside: Callable[[float, float, float], bool], samples: int = 6", [](Args& a) -> Obj {
    a.self().attr("_v").attr("set_alpha_by")(a["inside"], Obj::steal(PyNumber_Long(a["samples"].get())));
    return self_returning(a);
  }, "Fill the first fluid where inside(x, y, z) is true (cell fractions by sampling).");
  c.def("set_alpha", "self, alpha", [](Args& a) -> Obj {
    // Sent as bare bytes in row order, so neither shape nor count is checked here and nothing is
    // broadcast: a single number goes on as one value of 8 bytes.
    Obj data = np_(a).attr("ascontiguousarray")(a["alpha"], "dtype"_a = "<f8").attr("tobytes")();
    a.self().attr("_v").attr("set_alpha")(data);
    return self_returning(a);
  });
  c.def("settings", "self, max_courant: Optional[float] = None, max_dt: Optional[float] = None", [](Args& a) -> Obj {
    a.self().attr("_v").attr("settings")(a["max_courant"], a["max_dt"]);
    return self_returning(a);
  });
  c.def("advance", "self, t_end: float, callback: Optional[Callable[[float], Optional[bool]]] = None", [](Args& a) -> Obj {
    Obj r = a.self().attr("_v").attr("advance")(floating(to_float(a["t_end"])), a["callback"]);
    return Obj::steal(PyNumber_Long(r.get()));
  }, "Advance to time t_end (steps held to the Courant limit); callback(time) after each step\n"
     "may read the flow, and stops the run by returning False.");
  c.def_property("centres", [](Args& a) -> Obj {
    return f64(np_(a), a.self().attr("_v").attr("field")("centres"), integer(3));
  });
  c.def_property("time", [](Args& a) -> Obj { return floating(to_float(a.self().attr("_v").attr("time"))); });
  c.def_property("alpha", [](Args& a) -> Obj { return f64(np_(a), a.self().attr("_v").attr("field")("alpha"), Obj()); });
  c.def_property("pressure", [](Args& a) -> Obj {
    return f64(np_(a), a.self().attr("_v").attr("field")("pressure"), Obj());
  });
  c.def_property("velocity", [](Args& a) -> Obj {
    Obj v = f64(np_(a), a.self().attr("_v").attr("field")("velocity"), integer(3));
    Obj colon = Obj::steal(PySlice_New(nullptr, nullptr, nullptr));
    Obj dim = a.self().attr("mesh").attr("dim");
    return v[tuple({colon, Obj::steal(PySlice_New(nullptr, dim.get(), nullptr))})];
  });
  c.def_property("volume_of_first", [](Args& a) -> Obj {
    return floating(to_float(a.self().attr("_v").attr("volume_of_first")));
  }, nullptr, "Volume (area in 2D) of the first fluid.");
  c.def_property("clipped_volume", [](Args& a) -> Obj {
    return floating(to_float(a.self().attr("_v").attr("clipped_volume")));
  }, nullptr, "Volume of the first fluid added or removed by keeping alpha within [0, 1].");
  refuse_copies(c, "make another TwoPhaseFlow on the same mesh (its result arrays pickle)");
  Obj cls = c.finish();
  returns(cls, "advance", builtin("int"));
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__", kModuleDoc);
  Obj typing = import("typing");
  // These four names appear in the annotations of the method signatures, so the module holds them
  // as globals before the classes are defined.
  for (const char* name : {"Callable", "Dict", "Optional", "Sequence"}) m.add_obj(name, typing.attr(name));
  m.add_obj("np", import("numpy"));
  m.add_obj("_core", import("kelmora._core"));
  // Imports kelmora.model while this module is still being set up, so that module must be able to
  // define mesh_core without names from here.
  m.add_obj("_mesh_core", import("kelmora.model").attr("mesh_core"));
  m.def("_f64", "buf, cols=None", [](Args& a) -> Obj { return f64(a.module().attr("np"), a["buf"], a["cols"]); },
                     "The packed little-endian 64-bit floats of buf as a new array that owns them; rows of\n"
                     "cols values when cols is given and not zero.");
  Obj vec_fn = m.def("_vec", "v", [](Args& a) -> Obj { return vec(a["v"]); },
                     "Any iterable of numbers as a list of exactly three floats (0.0 for missing\n"
                     "components, items after the third dropped).");
  vec_fn.attr("__annotations__").set_item("return", builtin("list"));
  define_compressible(m);
  define_twophase(m);
}
