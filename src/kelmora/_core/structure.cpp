// Beam-and-shell structures in the native kernel: _core.Structure, made from a byte block of
// node coordinates, filled one member, support and load per call, then solved static or for
// natural frequencies. Arrays cross as byte strings of little-endian 64-bit floats. Solves
// release the interpreter lock and stop on Ctrl+C.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "core.hpp"
#include "structure_model.hpp"

using namespace kx::py;
namespace fe = kx::fe;
namespace ks = kx::structure;

// Exposes a ks::Model to Python through a State held by each Structure object. The editing methods
// convert their arguments and reach the model through model_of, which refuses while a solve has
// the busy flag set. solve and modal share one sequence: default_budget settles the memory budget,
// Busy sets the flag, run does the work without the lock, and the results are copied into a dict
// once the lock is back. The assertion below is what lets floats_of and float_bytes copy raw
// memory without swapping bytes.
static_assert(std::endian::native == std::endian::little, "byte blocks are little-endian");

namespace kx::core {
namespace {

// One State belongs to one Python object. The flags are plain bools because the interpreter lock
// orders every access to them; touching busy without the lock would be a data race.
struct State {
    ks::Model model;
    bool busy = false;  // a solve runs without the interpreter lock; read and set with it held
    bool budget_given = false;  // set_solver had a direct_mb
};

// The model of a kernel structure, refused while one of its solves runs in another thread.
ks::Model& model_of(const Obj& self) {
    // The test holds only at the moment of the call. Code that goes on to work without the lock
    // must also hold a Busy.
    State& st = get_state<State>(self);
    if (st.busy) throw RuntimeError("the structure is busy solving in another thread");
    return st.model;
}

// Without a budget of its own, a direct factor may take a share of the memory free now.
void default_budget(State& st) {
    // A budget given by the caller stays as it is. Otherwise the figure is asked for again at each
    // solve, since free memory changes between solves.
    if (st.budget_given) return;
    // Starting from the current options keeps the method chosen in set_solver; only direct_mb is
    // replaced.
    fe::SolverOptions o = st.model.solver_options();
    o.direct_mb = import("kelmora.memory").attr("direct_budget_mb")().as<double>();
    st.model.set_solver(o);
}

// Marks the structure busy for the lifetime of the object (made and destroyed with the lock).
class Busy {
public:
    explicit Busy(const Obj& self) : st_(get_state<State>(self)) {
        // Tested again although the callers have been through model_of: default_budget runs Python
        // code in between, during which another thread may have started a solve.
        if (st_.busy) throw RuntimeError("the structure is busy solving in another thread");
        st_.busy = true;
    }
    // Runs on exceptions too, so a cancelled or failed solve does not leave the structure refusing
    // later calls.
    ~Busy() { st_.busy = false; }
    // A copy would clear the flag on its own destruction while the first object's solve was still
    // running.
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    State& st_;
};

// The bytes object gets its own copy of the data, so the vector may be destroyed afterwards. An
// empty vector gives an empty byte string.
Obj float_bytes(const std::vector<double>& v) {
    return Obj::steal(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(v.data()),
                                                Py_ssize_t(v.size() * sizeof(double))));
}

// The floats of a bytes-like block whose length must be a whole number of `row` floats.
std::vector<double> floats_of(const Obj& block, std::size_t row, const char* what) {
    // Bytes are used directly and anything else goes through bytes(). The local b owns the memory
    // that data points into, so it must live until the copy below is done.
    Obj b = PyBytes_Check(block.get()) ? block : builtin("bytes")(block);
    char* data = nullptr;
    Py_ssize_t size = 0;
    check(PyBytes_AsStringAndSize(b.get(), &data, &size) == 0);
    // With row = 3 a unit is 24 bytes: 48 bytes give 6 floats, 50 bytes are refused, and an empty
    // block passes as an empty vector.
    const std::size_t unit = row * sizeof(double);
    if (size < 0 || std::size_t(size) % unit != 0)
        throw ValueError(std::string(what) + " must hold " + std::to_string(row) + " 64-bit floats per row (" +
                         std::to_string(size) + " bytes given)");
    std::vector<double> out(std::size_t(size) / sizeof(double));
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (size > 0) std::memcpy(out.data(), data, std::size_t(size));
    return out;
}

ks::Vec3 vec3(const Obj& v, const char* what) {
    std::vector<Obj> items = to_vector(v);
    if (items.size() != 3)
        throw ValueError(std::string(what) + " needs three components, not " + std::to_string(items.size()));
    return {to_float(items[0]), to_float(items[1]), to_float(items[2])};
}

// Also used for dof numbers and the mode count. PyNumber_Index takes integers and objects with
// __index__, and refuses a float such as 2.0 instead of cutting it off.
std::int64_t node_index(const Obj& v) { return Obj::steal(PyNumber_Index(v.get())).as<long long>(); }

Obj section_tuple(const ks::Section& s) {
    return tuple({floating(s[0]), floating(s[1]), floating(s[2]), floating(s[3]), floating(s[4]), floating(s[5])});
}

// Runs kernel work without the interpreter lock. The cancellation test takes the lock back to
// look for pending signals: Ctrl+C stops the work and its KeyboardInterrupt is raised here.
template <class F>
auto run(F&& work) -> decltype(work(fe::CancelFn())) {
    // Declared outside the try block so that an error saved by the cancellation test survives the
    // unwinding and can be raised in the handler.
    kx::py::SavedError interrupted;
    fe::CancelFn cancel = [&interrupted] {
        kx::py::Gil gil;
        // Python runs signal handlers only in its main thread; elsewhere this call returns 0, so a
        // solve started from another thread is not stopped by Ctrl+C here.
        if (PyErr_CheckSignals() < 0) {
            interrupted.keep_pending();
            return true;
        }
        return false;
    };
    try {
        // Lives inside the try block on purpose: unwinding destroys it before the handler below
        // runs, so the lock is held again when the saved error is raised.
        NoGil nogil;
        return work(cancel);
    } catch (const fe::Cancelled&) {
        if (interrupted.kept()) interrupted.raise();
        throw;
    }
}

}  // namespace

void add_structure(Module& m) {
    Class c(m, "Structure", {},
            "A beam-and-shell structure of the kernel: six unknowns per node (ux, uy, uz, rx, ry, rz).\n\n"
            "Structure(nodes): nodes is a byte string of little-endian 64-bit floats, x, y, z per\n"
            "node (node i is row i). Members, supports and loads are added one per call; beams and\n"
            "shells are numbered in call order. solve() and modal(n) return mappings of byte strings\n"
            "(little-endian 64-bit floats, row by row). Beams are exact two-node Timoshenko members\n"
            "with shear-consistent mass and rotary inertia; shells are flat four-node elements (a membrane with incompatible\n"
            "modes, the MITC4 plate, a drilling stiffness). Member end forces are section forces in\n"
            "the member's axes (N tension positive, Vy, Vz, T, My, Mz; end n1, then end n2); shell\n"
            "resultants and stresses are at the shell's centre in its own axes (x along n1 -> n2, z\n"
            "the normal (n2 - n1) x (n4 - n1)), top at +t/2 along the normal; reactions are K u - f\n"
            "at held unknowns. Mode shapes are mass-normalised. Solves release the interpreter lock\n"
            "and stop on Ctrl+C.");
    c.def("__init__", "self, nodes", [](Args& a) -> Obj {
        // __init__ can be called again on an existing object. Replacing its State during a solve
        // would destroy the model in use, so a busy structure is refused; on the first call there
        // is no state to test.
        if (!a.self().attr_or("_kx_state", Obj()).is_null()) model_of(a.self());  // not while it solves
        set_state(a.self(), std::make_unique<State>(State{ks::Model(floats_of(a["nodes"], 3, "the node block"))}));
        return none();
    });
    c.def("add_beam", "self, n1, n2, section, E, nu, density, up, load", [](Args& a) -> Obj {
        std::vector<Obj> sec = to_vector(a["section"]);
        if (sec.size() < 4 || sec.size() > 6)
            throw ValueError("a section needs four to six values (area, iy, iz, j, ky, kz), not " + std::to_string(sec.size()));
        // Four values fill area, iy, iz and j, and leave ky and kz at 0.
        ks::Section s{0, 0, 0, 0, 0, 0};
        for (std::size_t k = 0; k < sec.size(); ++k) s[k] = to_float(sec[k]);
        // Everything is converted before add_beam is reached, so an argument that fails to convert
        // leaves the model unchanged.
        ks::Beam b{node_index(a["n1"]), node_index(a["n2"]), s, to_float(a["E"]), to_float(a["nu"]),
                   to_float(a["density"]), vec3(a["up"], "up"), vec3(a["load"], "a beam load")};
        model_of(a.self()).add_beam(b);
        // The new member is the last one, so its index is the count less one: 0 for the first
        // beam.
        return integer(static_cast<long long>(model_of(a.self()).n_beams() - 1));
    }, "Adds a beam from node n1 to node n2; section = (area, iy, iz, j[, ky, kz]); up sets local y;\n"
       "load is a uniform force per unit length in global axes. Returns its index.");
    c.def("add_shell", "self, nodes, thickness, E, nu, density, pressure", [](Args& a) -> Obj {
        std::vector<Obj> ids = to_vector(a["nodes"]);
        if (ids.size() != 4) throw ValueError("a shell needs four different nodes");
        ks::Shell s{{node_index(ids[0]), node_index(ids[1]), node_index(ids[2]), node_index(ids[3])},
                    to_float(a["thickness"]), to_float(a["E"]), to_float(a["nu"]), to_float(a["density"]),
                    to_float(a["pressure"])};
        model_of(a.self()).add_shell(s);
        return integer(static_cast<long long>(model_of(a.self()).n_shells() - 1));
    }, "Adds a flat four-node shell; pressure acts along the normal (n2 - n1) x (n4 - n1). Returns its index.");
    c.def("fix", "self, node, dof, value", [](Args& a) -> Obj {
        model_of(a.self()).fix(node_index(a["node"]), static_cast<int>(node_index(a["dof"])), to_float(a["value"]));
        return none();
    }, "Holds degree of freedom dof (0 to 5) of node at value.");
    c.def("load", "self, node, dof, value", [](Args& a) -> Obj {
        model_of(a.self()).load(node_index(a["node"]), static_cast<int>(node_index(a["dof"])), to_float(a["value"]));
        return none();
    }, "Adds a force (dof 0 to 2) or moment (3 to 5) at node.");
    c.def("set_gravity", "self, g", [](Args& a) -> Obj {
        model_of(a.self()).set_gravity(vec3(a["g"], "gravity"));
        return none();
    }, "The acceleration of gravity, three components in global axes.");
    c.def("set_solver", "self, method=None, direct_mb=None", [](Args& a) -> Obj {
        // Built from the defaults, not from the current options: a call that gives only direct_mb
        // also puts the method back to its default.
        fe::SolverOptions o;
        if (!a["method"].is_none()) {
            o.method = a["method"].as<std::string>();
            if (o.method != "auto" && o.method != "direct" && o.method != "iterative")
                throw ValueError("the solver method must be \"auto\", \"direct\" or \"iterative\", not '" + o.method + "'");
        }
        if (!a["direct_mb"].is_none()) {
            o.direct_mb = to_float(a["direct_mb"]);
            // Written as a negated comparison so that NaN is refused along with zero and negative
            // numbers.
            if (!(o.direct_mb > 0)) throw ValueError("direct_mb must be a number of megabytes greater than zero");
        }
        model_of(a.self()).set_solver(o);
        // Set after the model has taken the options, so a refused call leaves the flag as it was.
        // Passing None returns to the budget worked out at each solve.
        get_state<State>(a.self()).budget_given = !a["direct_mb"].is_none();
        return none();
    }, "method: \"auto\" (default: the direct solver when its factor fits direct_mb, else\n"
       "preconditioned CG), \"direct\" (CHOLMOD) or \"iterative\" (preconditioned CG); direct_mb:\n"
       "the memory budget of a direct factor in megabytes (default: kelmora.memory.direct_budget_mb()\n"
       "at each solve).");
    c.def("solve", "self", [](Args& a) -> Obj {
        ks::Model& mdl = model_of(a.self());
        default_budget(get_state<State>(a.self()));
        // Held until the lambda returns, so other threads are refused while the results are being
        // copied as well.
        Busy busy(a.self());
        const ks::StaticResult r = run([&](const fe::CancelFn& cancel) { return mdl.solve(cancel); });
        Obj d = dict();
        d.set_item("u", float_bytes(r.u));
        d.set_item("reactions", float_bytes(r.reactions));
        d.set_item("beam_forces", float_bytes(r.beam_forces));
        d.set_item("shell_n", float_bytes(r.shell_n));
        d.set_item("shell_m", float_bytes(r.shell_m));
        d.set_item("shell_vm_top", float_bytes(r.shell_vm_top));
        d.set_item("shell_vm_bottom", float_bytes(r.shell_vm_bottom));
        d.set_item("converged", boolean(r.converged));
        d.set_item("iterations", integer(r.iterations));
        d.set_item("residual", floating(r.residual));
        d.set_item("notes", cast(r.notes));
        return d;
    }, "Static solution: u, reactions (six per node), beam_forces (two ends of six per beam),\n"
       "shell_n, shell_m (three per shell), shell_vm_top, shell_vm_bottom (one per shell) as byte\n"
       "strings; converged, iterations and residual of the linear solve; notes, a list of texts\n"
       "(shells warped beyond what the element holds).");
    c.def("modal", "self, n", [](Args& a) -> Obj {
        ks::Model& mdl = model_of(a.self());
        const long long count = node_index(a["n"]);
        // Tested before the cast below so that the count fits an int; a negative count becomes 0.
        if (count > 1000000) throw ValueError("at most 1000000 modes can be asked for");
        const int n = static_cast<int>(std::max(count, 0LL));
        default_budget(get_state<State>(a.self()));
        Busy busy(a.self());
        const ks::ModalResult r = run([&](const fe::CancelFn& cancel) { return mdl.modal(n, cancel); });
        Obj d = dict(), shapes = list();
        // One byte string per mode: with 100 nodes, 600 floats or 4800 bytes each.
        for (const auto& s : r.shapes) append(shapes, float_bytes(s));
        d.set_item("frequency_hz", cast(r.frequency_hz));
        d.set_item("shapes", shapes);
        d.set_item("converged", boolean(r.converged));
        d.set_item("iterations", integer(r.iterations));
        d.set_item("notes", cast(r.notes));
        return d;
    }, "The n lowest natural frequencies (Hz, ascending) and mass-normalised mode shapes (six per\n"
       "node each, as byte strings), by shift-invert Lanczos; converged tells whether the\n"
       "iterations converged and every pair's residual is small; notes as solve() gives them. A\n"
       "structure without supports (or held by less than rounding tells from nothing) raises\n"
       "ValueError \"the stiffness matrix is singular ...\"; one held softly has its near-rigid\n"
       "modes first. The model has at most as many modes\n"
       "as free unknowns: a larger n gives every mode found, and the time and memory then grow\n"
       "with the square of them.");
    c.def_staticmethod("section_rectangle", "h, b", [](Args& a) -> Obj {
        // The section helpers are static and touch no State, so they work while a structure is
        // solving. For h = 2, b = 1: area 2, iy 0.167, iz 0.667, j 0.458.
        return section_tuple(ks::section_rectangle(to_float(a["h"]), to_float(a["b"])));
    }, "Solid rectangle, height h along local y, width b along local z: (area, iy, iz, j, ky, kz).");
    c.def_staticmethod("section_circle", "d", [](Args& a) -> Obj {
        return section_tuple(ks::section_circle(to_float(a["d"])));
    }, "Solid round bar of diameter d: (area, iy, iz, j, ky, kz).");
    c.def_staticmethod("section_tube", "d, t", [](Args& a) -> Obj {
        // For d = 2, t = 0.5 the inner diameter is 1, giving area 2.356, iy = iz = 0.736 and j
        // twice that.
        return section_tuple(ks::section_tube(to_float(a["d"]), to_float(a["t"])));
    }, "Round tube of outer diameter d and wall thickness t: (area, iy, iz, j, ky, kz).");
    c.def_staticmethod("section_i", "h, b, tw, tf", [](Args& a) -> Obj {
        // For h = 10, b = 6, tw = tf = 1: the clear web is 8, area 20, iz 286.7, j 7, and ky = 10
        // / 20 = 0.5.
        return section_tuple(ks::section_i(to_float(a["h"]), to_float(a["b"]), to_float(a["tw"]), to_float(a["tf"])));
    }, "I or H section (height h along local y, flange width b, web tw, flanges tf): thin-walled\n"
       "torsion constant, shear along y carried by the web. (area, iy, iz, j, ky, kz).");
    c.finish();
}

}  // namespace kx::core
