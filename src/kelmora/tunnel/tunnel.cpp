// kelmora.tunnel: the virtual wind or water tunnel (KelTunnel) around a body: settings,
// enclosure, element sizes, wake box, boundary names and conditions, frontal area, force
// coefficients and the vortex-shedding analysis.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kx_py.hpp"
#include "tunnel_kernel.hpp"

using namespace kx::py;
namespace kt = kx::tunnel;

namespace {

// The text becomes the module's __doc__ below. Its axis convention is relied on throughout: index
// 0 is the flow direction and index dim - 1 the up axis.
constexpr const char* kModuleDoc =
    "The virtual tunnel (KelTunnel): a body in a box-shaped enclosure.\n"
    "\n"
    "The flow runs along +x, from 'inlet' (low x) to 'outlet' (high x); the other walls are\n"
    "'sides' (free slip), an optional 'floor' lies under the body, whose surface is 'body'.\n"
    "The up axis is y in 2D and z in 3D. Distances in the settings are multiples of the body\n"
    "length L, the largest extent of the body's box.\n"
    "\n"
    "Example:\n"
    "    t = tunnel.settings({'tunnel': {'on': True, 'speed': 25}})\n"
    "    lo, hi, L = tunnel.box((0, 0, 0), (1, 0.5, 0), t, 2)\n"
    "    tunnel.coefficients((2.0, 1.0), 1.2, 25.0, 0.5)\n";

// float(x), or nothing when x is no number (the TypeError or ValueError is cleared).
std::optional<double> try_float(const Obj& x) {
  // A failed conversion comes back as a null object with the Python error still pending, so it
  // must be cleared or thrown before any other Python call is made.
  Obj v = Obj::steal_or_null(PyNumber_Float(x.get()));
  if (v.is_null()) {
    // Only the two errors that mean "not a number" turn into an empty result: None gives a
    // TypeError, 'fast' a ValueError. Anything else, such as the OverflowError of a huge integer,
    // goes on to the caller.
    if (clear_error_if(PyExc_TypeError) || clear_error_if(PyExc_ValueError)) return std::nullopt;
    throw error_already_set();
  }
  return v.as<double>();
}

// A setting read as a number, where a missing key, None, False, 0 and '' all read as 0.
double number_or_zero(const Obj& t, const char* key) {
  // Truth is tested before the conversion, so None and '' never reach to_float. A negative number
  // or NaN is truthy and comes through unchanged.
  Obj v = t.attr("get")(key);
  return v.truthy() ? to_float(v) : 0.0;
}

// The value of `missing` counts only when the key is absent. A key stored as None reads as false
// even where `missing` is true, and any non-empty text reads as true.
bool flag(const Obj& t, const char* key, bool missing) {
  Obj v = t.attr("get")(key, missing);
  return v.truthy();
}

// A corner of a box as its own vector of floats (three coordinates or more).
std::vector<double> corner(const Obj& x) {
  Array<double> a = as_array<double>(x);
  // Only the number of dimensions is checked here; the number of coordinates is left to need_xyz,
  // which callers run before they index up to 2.
  if (a.shape.size() != 1) throw ValueError("a box corner must be a sequence of coordinates (x, y, z)");
  return std::vector<double>(a.data, a.data + a.size());
}

// Further coordinates are allowed. In box() this runs after the size and distance checks, so a
// body of zero size is reported before a corner that is too short.
void need_xyz(const std::vector<double>& v) {
  if (v.size() < 3) throw IndexError("a box corner needs three coordinates (x, y, z)");
}

Obj float_array(const std::vector<double>& v) {
  Array<double> out = new_array<double>({static_cast<Py_ssize_t>(v.size())});
  for (size_t i = 0; i < v.size(); ++i) out[i] = v[i];
  return out.obj;
}

// The histories are copied into plain vectors so that shedding() can hand them to the kernel while
// the interpreter lock is released.
std::vector<double> floats(const Obj& x) {
  Array<double> a = as_array<double>(x);
  if (a.shape.size() != 1) throw ValueError("a history must be a sequence of numbers");
  return std::vector<double>(a.data, a.data + a.size());
}

// Every value is text, so callers format numbers first. The fields keep the order in which they
// are listed.
Obj record(std::initializer_list<std::pair<const char*, std::string>> fields) {
  Obj d = dict();
  for (const auto& [k, v] : fields) d.set_item(k, v);
  return d;
}

// Corner triangles of the boundary facets of a named set: rows of three node numbers.
std::vector<std::int64_t> facet_triangles(const Obj& mesh, const Obj& name) {
  // The result is flat, three entries to a triangle, and gathers all kinds of facet in the set.
  // The column count alone decides how a table is split; the kind's name serves only the error
  // message.
  std::vector<std::int64_t> tri;
  Obj facets = mesh.attr("facets")(name);
  for (const Obj& pair : to_vector(facets.attr("items")())) {
    Obj kind = pair[0];
    Array<std::int64_t> conn = as_array<std::int64_t>(pair[1]);
    if (conn.shape.size() != 2) throw ValueError("the facets '" + kind.str() + "' are not a table of node numbers");
    const Py_ssize_t rows = conn.rows(), k = conn.cols();
    // Takes the same three columns from every row. For quadrilaterals all first halves therefore
    // come before all second halves, and the two triangles of one facet are not neighbours in the
    // list.
    auto block = [&](int a, int b, int c) {
      for (Py_ssize_t r = 0; r < rows; ++r) {
        tri.push_back(conn(r, a));
        tri.push_back(conn(r, b));
        tri.push_back(conn(r, c));
      }
    };
    // Corner nodes come first in a row, so the further nodes of 6, 8 and 9 column facets are
    // skipped and curved facets count as flat. Other column counts add nothing, which can leave
    // the list empty; frontal_area turns that into an error.
    if (k == 3 || k == 6) {
      block(0, 1, 2);
    } else if (k == 4 || k == 8 || k == 9) {
      // A row 10, 11, 12, 13 gives the triangles 10, 11, 12 and 10, 12, 13.
      block(0, 1, 2);  // quadrilaterals split along the diagonal from corner 0 to corner 2
      block(0, 2, 3);
    }
  }
  return tri;
}

// The flat index fills the table row by row. The size is a multiple of three because
// facet_triangles adds whole triangles, and an empty list gives a table of shape (0, 3).
Obj triangle_table(const std::vector<std::int64_t>& tri) {
  Array<std::int64_t> out = new_array<std::int64_t>({static_cast<Py_ssize_t>(tri.size() / 3), 3});
  for (size_t i = 0; i < tri.size(); ++i) out[i] = tri[i];
  return out.obj;
}

// The rows of the node table: a C-contiguous float view and its column count.
struct Nodes {
  Array<double> xyz;
  std::int64_t n = 0, cols = 0;
  explicit Nodes(const Obj& mesh) : xyz(as_array<double>(mesh.attr("nodes"))) {
    if (xyz.shape.size() != 2) throw ValueError("the mesh's nodes must be a table of coordinates");
    n = xyz.rows();
    cols = xyz.cols();
  }
  double at(std::int64_t node, int col) const {
    // Negative numbers count from the end as in Python: with 5 nodes, -1 is row 4 and -5 is row 0,
    // while -6 and 5 raise. Checking here keeps a bad node number from reading outside the table.
    if (node < -n || node >= n) throw IndexError("node " + std::to_string(node) + " is not in the mesh");
    // A table with only x and y columns ends here as soon as a z coordinate is asked for.
    if (col >= cols) throw IndexError("the mesh's nodes have no column " + std::to_string(col));
    return xyz(node < 0 ? node + n : node, col);
  }
};

// The two dimensions take different routes. In 2D only the nodes of the set matter; in 3D its
// facets are projected along x, and the nodes serve to recognise a round body, whose area then
// replaces the projected one.
Obj frontal_area(const Obj& mesh, const Obj& name) {
  Array<std::int64_t> ids = as_array<std::int64_t>(mesh.attr("node_set")(name));
  Nodes nodes(mesh);
  if (mesh.attr("dim") == integer(2)) {
    // Forces are per unit depth in 2D: the frontal "area" is the height along y.
    if (ids.size() == 0) throw ValueError("the set '" + name.str() + "' has no nodes: it has no height");
    // Starting from the first node needs a non-empty set, which the check above ensures. Nodes at
    // y = -0.5, 0.2 and 0.5 give a height of 1.0.
    double lo = nodes.at(ids[0], 1), hi = lo;
    for (size_t i = 0; i < ids.size(); ++i) {
      double y = nodes.at(ids[i], 1);
      // std::min and std::max keep their first argument when the other is NaN, so a bad coordinate
      // would vanish unnoticed. Setting both limits to NaN, and again on each later pass, carries
      // it into the result.
      if (std::isnan(y) || std::isnan(lo)) lo = hi = NAN;
      lo = std::min(lo, y);
      hi = std::max(hi, y);
    }
    return floating(hi - lo);
  }
  std::vector<std::int64_t> tri = facet_triangles(mesh, name);
  if (tri.empty()) throw ValueError("the set '" + name.str() + "' has no faces to project");
  // Leaving out x is the projection along the flow. Each corner gives a y, z pair, so a triangle
  // takes six numbers.
  std::vector<double> yz(tri.size() * 2);
  for (size_t i = 0; i < tri.size(); ++i) {
    yz[2 * i] = nodes.at(tri[i], 1);
    yz[2 * i + 1] = nodes.at(tri[i], 2);
  }
  std::vector<double> xyz;
  // All nodes of the set go in, including those that are not facet corners, since the corners
  // alone would miss nodes lying on a curved surface between them.
  xyz.reserve(3 * ids.size());
  for (size_t i = 0; i < ids.size(); ++i)
    for (int c = 0; c < 3; ++c) xyz.push_back(nodes.at(ids[i], c));
  double area;
  {
    // The kernel works on plain vectors filled above, so no Python object is touched while the
    // lock is released. The polygon area stays in force when revolution_area returns no value.
    NoGil nogil;
    area = kt::silhouette_area(yz);
    // A body of revolution about the flow's axis: the round section its facets approximate.
    area = kt::revolution_area(xyz, area).value_or(area);
  }
  return floating(area);
}

}  // namespace

KX_MODULE(m) {
  m.obj().setattr("__doc__", kModuleDoc);

  // The keys here are the complete set that settings() guarantees. A zero body_size or wake_size
  // stands for a size derived from the body length, as sizes() works it out.
  Obj defaults = dict();
  const std::vector<std::pair<const char*, Obj>> table = {
      {"on", false_()},          {"upstream", floating(3.0)},     {"downstream", floating(8.0)},
      {"side", floating(3.0)},   {"floor", false_()},             {"moving_floor", true_()},
      {"speed", floating(10.0)}, {"intensity", floating(0.01)},   {"body_size", floating(0.0)},
      {"wake_size", floating(0.0)}, {"wake_length", floating(3.0)}, {"grow", floating(2.0)},
      {"area", floating(0.0)}};
  for (const auto& [key, value] : table) defaults.set_item(key, value);
  m.add_obj("DEFAULTS", defaults);

  m.def("settings", "g", [](Args& a) {
    // DEFAULTS is copied at each call, so changing the returned settings leaves it alone, while a
    // change made to DEFAULTS itself shows in later calls.
    Obj t = builtin("dict")(a.module().attr("DEFAULTS"));
    Obj stored = a["g"].attr("get")("tunnel");
    // A missing, None or empty entry leaves the defaults as they are. Keys that DEFAULTS lacks are
    // taken over too, without a check.
    if (stored.truthy()) t.attr("update")(stored);
    return t;
  }, "The tunnel settings of a geometry description: a new dict, DEFAULTS updated with its\n"
     "'tunnel' entry.");

  m.def("check", "t", [](Args& a) -> Obj {
    std::optional<double> speed = try_float(a["t"]["speed"]);
    if (!speed) return str("KelTunnel: the speed must be a number");
    // Written as a negated comparison so that NaN, which fails every comparison, is refused along
    // with zero and negative speeds.
    if (!(*speed > 0.0)) return str("KelTunnel: the speed must be greater than zero");
    return none();
  }, "None when the settings can be used, else the message (only the speed is checked).");

  m.def("box", "lo, hi, t, dim", [](Args& a) {
    std::vector<double> lo = corner(a["lo"]), hi = corner(a["hi"]);
    Obj t = a["t"];
    const long long dim = a["dim"].as<long long>();
    // L stays NaN when the loop makes no pass, as with dim 0, and the test after it then raises.
    double L = NAN;
    bool nan = false;
    for (long long i = 0; i < dim && i < static_cast<long long>(lo.size()) && i < static_cast<long long>(hi.size()); ++i) {
      double s = hi[i] - lo[i];
      if (std::isnan(s)) nan = true;
      // The first extent is taken outright because nothing compares greater than the initial NaN.
      // For (0, 0, 0) to (1, 0.5, 0) in 2D the extents are 1 and 0.5, so L is 1.
      if (i == 0 || s > L) L = s;
    }
    // An extent of NaN loses the comparison in the loop and could hide behind a valid one, so it
    // is tracked separately and spoils L here.
    if (nan) L = NAN;
    if (!(L > 0.0)) throw ValueError("the body has zero size");
    double dist[3];
    // The order fixes the meaning of dist below: 0 upstream, 1 downstream, 2 side.
    const char* keys[3] = {"upstream", "downstream", "side"};
    for (int k = 0; k < 3; ++k) {
      dist[k] = to_float(t[keys[k]]);
      if (!(dist[k] > 0.0))
        throw ValueError(std::string("KelTunnel: the ") + keys[k] + " distance must be greater than zero");
    }
    need_xyz(lo);
    need_xyz(hi);
    if (lo.size() != hi.size()) throw ValueError("the box corners must have the same number of coordinates");
    std::vector<double> lo_t = lo, hi_t = hi;
    // With the default distances and the body (0, 0, 0) to (1, 0.5, 0), L = 1 puts the inlet at x
    // = -3, the outlet at x = 9 and the sides at y = -3 and 3.5.
    lo_t[0] = lo[0] - dist[0] * L;
    hi_t[0] = hi[0] + dist[1] * L;
    for (long long i = 1; i < dim; ++i) {
      lo_t.at(i) = lo[i] - dist[2] * L;
      hi_t.at(i) = hi[i] + dist[2] * L;
    }
    // Must follow the loop, which has already moved this wall outwards by the side distance. In
    // the example above the lower wall returns from y = -3 to y = 0, while the upper one stays at
    // 3.5.
    if (flag(t, "floor", false)) lo_t.at(dim - 1) = lo[dim - 1];
    // A 2D tunnel is flat at z = 0 whatever z the body's corners carry.
    if (dim == 2) lo_t[2] = hi_t[2] = 0.0;
    return tuple({float_array(lo_t), float_array(hi_t), floating(L)});
  }, "The enclosure around the body's box (lo, hi): (tunnel lo, tunnel hi, L), L the body\n"
     "length. The floor, when on, lies at the body's lowest point along the up axis.");

  m.def("sizes", "t, L", [](Args& a) {
    Obj t = a["t"];
    double L = to_float(a["L"]);
    double body = number_or_zero(t, "body_size"), wake = number_or_zero(t, "wake_size");
    // A size given in the settings is used as it stands, in absolute length and not as a multiple
    // of L. With both at zero, L = 2 gives 0.05 at the body and about 0.133 in the wake.
    return tuple({floating(body == 0.0 ? L / 40 : body), floating(wake == 0.0 ? L / 15 : wake)});
  }, "(element size at the body, element size in the wake); 0 in the settings means L/40 and\n"
     "L/15.");

  m.def("wake_box", "lo, hi, t, dim, L, tunnel_hi", [](Args& a) {
    std::vector<double> lo = corner(a["lo"]), hi = corner(a["hi"]);
    Obj t = a["t"];
    const long long dim = a["dim"].as<long long>();
    const double L = to_float(a["L"]);
    need_xyz(lo);
    need_xyz(hi);
    std::vector<double> lo_w(3), hi_w(3);
    for (int i = 0; i < 3; ++i) {
      // The margin is applied on all three axes first; the high x side, and in 2D both z limits,
      // are replaced further down.
      lo_w[i] = lo[i] - L / 4;
      hi_w[i] = hi[i] + L / 4;
    }
    const double outlet = to_float(a["tunnel_hi"][0]);
    // The reach is measured from the body's rear, not from the quarter margin. A body ending at x
    // = 1 with L = 1 and the default length 3 reaches x = 4; an outlet at x = 2.5 would cut it
    // there.
    const double reach = hi[0] + to_float(t.attr("get")("wake_length", 3.0)) * L;
    hi_w[0] = reach < outlet ? reach : outlet;
    // The 2D mesh plane z = 0 has to lie inside the box, so z gets a fixed thickness that does not
    // depend on L.
    if (dim == 2) {
      lo_w[2] = -1.0;
      hi_w[2] = 1.0;
    }
    return cast(std::vector<double>{lo_w[0], lo_w[1], lo_w[2], hi_w[0], hi_w[1], hi_w[2]});
  }, "The wake refinement box [x0, y0, z0, x1, y1, z1]: a quarter body length round the body\n"
     "and wake_length behind it, never past the outlet.");

  m.def("name_list", "t", [](Args& a) {
    std::vector<std::string> names = {"inlet", "outlet", "sides"};
    // The floor test matches the one in boundary_conditions, so both functions agree on which
    // boundaries exist. 'body' comes last in either case.
    if (flag(a["t"], "floor", false)) names.push_back("floor");
    names.push_back("body");
    return cast(names);
  }, "The boundary names the tunnel defines: inlet, outlet, sides, [floor,] body.");

  m.def("boundary_conditions", "t, dim", [](Args& a) {
    Obj t = a["t"];
    // The speed is turned into text once and shared by the inlet and a moving floor, so the two
    // can never differ by rounding.
    const std::string speed = kx::parity::float_repr(to_float(t["speed"]));
    const std::string intensity = kx::parity::float_repr(to_float(t.attr("get")("intensity", 0.01)));
    Obj bcs = dict();
    bcs.set_item("inlet", record({{"type", "inlet"}, {"vx", speed}, {"vy", "0"}, {"vz", "0"}, {"t", ""},
                                  {"intensity", intensity}, {"profile", "uniform"}}));
    bcs.set_item("outlet", record({{"type", "outlet"}, {"p", "0"}}));
    bcs.set_item("sides", record({{"type", "symmetry"}}));
    bcs.set_item("body", record({{"type", "wall"}, {"vx", ""}, {"vy", ""}, {"vz", ""}, {"t", ""}, {"q", ""}}));
    if (flag(t, "floor", false)) {
      // A moving floor travels with the stream at the inlet speed. An absent 'moving_floor' key
      // counts as moving, in line with DEFAULTS.
      const std::string vx = flag(t, "moving_floor", true) ? speed : "";
      bcs.set_item("floor", record({{"type", "wall"}, {"vx", vx}, {"vy", ""}, {"vz", ""}, {"t", ""}, {"q", ""}}));
    }
    return bcs;
  }, "The project boundary conditions of the tunnel's boundaries, by boundary name.");

  m.def("coefficients", "force, rho, U, area", [](Args& a) {
    std::vector<Obj> f = to_vector(a["force"]);
    const double rho = to_float(a["rho"]), U = to_float(a["U"]), area = to_float(a["area"]);
    if (f.size() < 2) throw IndexError("the force needs at least 2 components");
    // For force (2, 1), rho 1.2, U 25 and area 0.5, q is 375 and qa 187.5, which gives Cd of about
    // 0.0107 and Cl of about 0.0053.
    const double q = 0.5 * rho * U * U;
    const double qa = q * area;
    if (q == 0.0) throw ValueError("the dynamic pressure is zero (zero density or speed): no force coefficients");
    if (area == 0.0) throw ValueError("the reference area is zero: no force coefficients");
    // Two tiny factors can underflow to zero when multiplied although neither is zero itself, so
    // the divisor is tested as well.
    if (qa == 0.0) throw ValueError("the dynamic pressure times the reference area is zero: no force coefficients");
    Obj out = dict();
    out.set_item("Cd", to_float(f[0]) / qa);
    // The number of components decides which one is lift: the second in 2D, the third in 3D, where
    // the second becomes the side force. Components beyond the third are ignored.
    if (f.size() == 2) {
      out.set_item("Cl", to_float(f[1]) / qa);
    } else {
      out.set_item("Cs", to_float(f[1]) / qa);
      out.set_item("Cl", to_float(f[2]) / qa);
    }
    return out;
  }, "Force coefficients F / (q A), q = rho U^2 / 2: {'Cd', 'Cl'} for a 2D force, {'Cd', 'Cs',\n"
     "'Cl'} (side force along +y, lift along +z) for a 3D one.");

  m.def("shedding", "t, cd, cl, U, L, settle=0.5", [](Args& a) -> Obj {
    std::vector<double> t = floats(a["t"]), cd = floats(a["cd"]), cl = floats(a["cl"]);
    const double U = to_float(a["U"]), L = to_float(a["L"]), settle = to_float(a["settle"]);
    std::optional<kt::Shedding> s;
    {
      // The histories and scalars were converted above, so the analysis needs no Python object and
      // other threads can run meanwhile. The dictionary is built only after the lock is held
      // again.
      NoGil nogil;
      s = kt::shedding(t, cd, cl, U, L, settle);
    }
    if (!s) return none();
    Obj out = dict();
    out.set_item("strouhal", s->strouhal);
    out.set_item("period", s->period);
    out.set_item("cd_mean", s->cd_mean);
    out.set_item("cl_amplitude", s->cl_amplitude);
    out.set_item("cd_amplitude", s->cd_amplitude);
    out.set_item("periods", s->periods);
    out.set_item("period_spread", s->period_spread);
    out.set_item("amplitude_change", s->amplitude_change);
    return out;
  }, "Vortex shedding in the drag and lift histories after the first `settle` of the run:\n"
     "Strouhal number, period, mean drag, lift and drag amplitudes and the number of whole\n"
     "periods, with the spread of the period lengths and the change of the lift's swing from the\n"
     "first whole period to the last (each relative: near 0 once the shedding has settled);\n"
     "None when no periodic shedding can be measured.");

  m.def("frontal_area", "mesh, name='body'", [](Args& a) { return frontal_area(a["mesh"], a["name"]); },
        "The body's silhouette area seen along the flow (+x), from the boundary facets of the\n"
        "named set; for a body of revolution about an axis along x, the area of its round section\n"
        "(pi R², R from the nodes on its true surface). In 2D its height along y (per unit depth).");

  m.def("_facet_triangles", "mesh, name", [](Args& a) {
    return triangle_table(facet_triangles(a["mesh"], a["name"]));
  }, "The corner triangles (m, 3) of the boundary facets of a named set.");

  // Script helpers that the package root offers by name (kx.reynolds, kx.parabolic,
  // kx.drag_lift).
  m.def("reynolds", "U, L, nu", [](Args& a) {
    // A speed of 25, a length of 1 and a viscosity of 1.5e-5 give about 1.67 million.
    const double nu = to_float(a["nu"]);
    if (nu <= 0.0) throw ValueError("the kinematic viscosity must be above zero");
    return floating(to_float(a["U"]) * to_float(a["L"]) / nu);
  }, "Reynolds number U L / nu (speed, length, kinematic viscosity).");
  m.def("parabolic", "y, h, u_max", [](Args& a) {
    const double h = to_float(a["h"]);
    if (h <= 0.0) throw ValueError("the channel height must be above zero");
    // The arithmetic goes through Python's operators, so an array y is handled element by element.
    // With h = 2 and u_max = 3, y = 1 gives s = 0.5 and 12 x 0.5 x 0.5 = 3, the peak; both walls
    // give 0.
    Obj s = truediv(a["y"], floating(h));
    return mul(mul(floating(4.0 * to_float(a["u_max"])), s), sub(floating(1.0), s));
  }, "Poiseuille profile across a channel of height h: 4 u_max (y/h)(1 - y/h); y may be an array.");
  m.def("drag_lift", "force, rho, U, area", [](Args& a) {
    // Reading the entries by name picks the right lift for 2D and 3D forces alike; the side force
    // is dropped. The errors of coefficients() apply here too.
    Obj c = a.module().attr("coefficients")(a["force"], a["rho"], a["U"], a["area"]);
    return tuple({c["Cd"], c["Cl"]});
  }, "(Cd, Cl) of a force on a body: the drag and lift entries of coefficients().");
}
