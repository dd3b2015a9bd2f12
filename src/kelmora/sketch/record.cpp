// The sketch record: new sketches, plane frames, mapping into the model, point tables.
#include <cmath>

#include "bind.hpp"
#include "kx_messages.hpp"

namespace kx::sketch::bind {

using namespace py;

namespace {

Vec3 vec3_of(const Obj& x) {
  Array<double> a = as_array<double>(x);
  if (a.size() != 3) throw ValueError("a frame vector needs three numbers");
  return {a[0], a[1], a[2]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 scaled(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Obj array3(const Vec3& a) {
  Array<double> out = new_array<double>({3});
  for (int i = 0; i < 3; ++i) out[i] = a[i];
  return out.obj;
}

Obj plane_of(const Obj& sk) { return get(sk, "plane", str("XY")); }

// 0 XY, 1 YZ, 2 XZ, -1 anything else.
int plane_index(const Obj& plane) {
  if (is_text(plane, "XY")) return 0;
  if (is_text(plane, "YZ")) return 1;
  if (is_text(plane, "XZ")) return 2;
  return -1;
}

[[noreturn]] void unknown_plane(const Obj& plane) {
  throw ValueError(msg::kUnknownSketchPlane(plane.str()) + " (use XY, YZ or XZ)");
}

// A flat array is one point and a two-dimensional one holds a point per row. Numbers past the
// second are ignored, so (1, 2, 9) reads as the point (1, 2).
Poly uv_rows(const Obj& uv) {
  Array<double> a = as_array<double>(uv);
  Poly out;
  if (a.shape.size() == 1 && a.shape[0] >= 2) return {{a[0], a[1]}};
  if (a.shape.size() != 2 || a.shape[1] < 2)
    throw ValueError("uv must be one point (u, v) or an array of points with two columns");
  for (Py_ssize_t i = 0; i < a.rows(); ++i) out.push_back({a(i, 0), a(i, 1)});
  return out;
}

Obj model_array(const std::vector<Vec3>& rows) {
  Array<double> out = new_array<double>({static_cast<Py_ssize_t>(rows.size()), 3});
  for (size_t i = 0; i < rows.size(); ++i)
    for (int k = 0; k < 3; ++k) out[3 * i + k] = rows[i][k];
  return out.obj;
}

}  // namespace

// A missing, None or otherwise false offset counts as 0.
double offset_of(const Obj& sk) {
  Obj off = get(sk, "offset");
  return off.is_none() || !off.truthy() ? 0.0 : to_float(off);
}

bool principal_plane(const Obj& plane) { return plane_index(plane) >= 0; }

// Called when the plane is not one of the three names: text raises KeyError, as a lookup in a
// dictionary would, and a value of another type raises ValueError.
void refuse_plane(const Obj& plane) {
  if (PyUnicode_Check(plane.get())) throw KeyError(plane);
  throw ValueError("the sketch plane must be a name (\"XY\", \"YZ\" or \"XZ\"), not " + plane.repr());
}

// An empty frame counts as none, so the sketch then falls back to its named plane.
bool has_frame(const Obj& sk) {
  Obj fr = get(sk, "frame");
  return !fr.is_none() && fr.truthy();
}

// A stored frame wins over the named plane. Without one, the axes are read off points mapped by
// to_model, which itself calls back here for a sketch with a frame. The two do not loop because
// both branch on has_frame, so that test must stay the same in both.
Frame frame_of(const Obj& sk) {
  if (has_frame(sk)) {
    Obj fr = sk["frame"];
    Vec3 origin = vec3_of(fr["origin"]);
    Vec3 u = vec3_of(fr["u"]);
    u = scaled(u, 1.0 / std::sqrt(dot(u, u)));
    Vec3 v = vec3_of(fr["v"]);
    // Removes from v its part along u, so the axes are at right angles even when the stored ones
    // are not. With u = (1, 0, 0) and v = (1, 2, 0), vu is 1 and v becomes (0, 2, 0), then (0, 1,
    // 0). u must have unit length before this step.
    const double vu = dot(v, u);
    for (int i = 0; i < 3; ++i) v[i] -= vu * u[i];
    v = scaled(v, 1.0 / std::sqrt(dot(v, v)));
    Vec3 n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    Obj given = get(fr, "n");
    // The stored n decides just the side: the normal is u x v, turned round when n points the
    // other way. The offset below follows the normal chosen here.
    if (!given.is_none() && dot(vec3_of(given), n) < 0) n = scaled(n, -1.0);
    const double off = offset_of(sk);
    for (int i = 0; i < 3; ++i) origin[i] += off * n[i];
    return {origin, u, v, n};
  }
  // The images of the origin and the two unit points give the axes as differences, in which the
  // offset cancels. For YZ with offset 0.5 they are (0.5, 0, 0), (0.5, 1, 0) and (0.5, 0, 1), so u
  // is +y and v is +z.
  const auto p = to_model(sk, {{0, 0}, {1, 0}, {0, 1}});
  Frame f;
  f.origin = p[0];
  for (int i = 0; i < 3; ++i) {
    f.u[i] = p[1][i] - p[0][i];
    f.v[i] = p[2][i] - p[0][i];
  }
  // In the order of plane_index. The XZ entry is +y although u x v gives -y there; it is the
  // direction in which to_model applies the offset.
  static const Vec3 normals[3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  // to_model has already thrown for an unknown plane, so the index is not -1 here.
  f.n = normals[plane_index(plane_of(sk))];
  return f;
}

std::vector<Vec3> to_model(const Obj& sk, const Poly& uv) {
  std::vector<Vec3> out;
  out.reserve(uv.size());
  if (has_frame(sk)) {
    const Frame f = frame_of(sk);
    for (const Pt& p : uv) {
      Vec3 r;
      for (int i = 0; i < 3; ++i) r[i] = f.origin[i] + p.u * f.u[i] + p.v * f.v[i];
      out.push_back(r);
    }
    return out;
  }
  const double w = offset_of(sk);
  const Obj plane = plane_of(sk);
  const int k = plane_index(plane);
  // Checked before the loop, so an unknown plane raises even for an empty list of points.
  if (k < 0) unknown_plane(plane);
  for (const Pt& p : uv) {
    if (k == 0) out.push_back({p.u, p.v, w});
    else if (k == 1) out.push_back({w, p.u, p.v});
    else out.push_back({p.u, w, p.v});
  }
  return out;
}

bool is_primitive(const Obj& e) {
  Obj t = get(e, "type");
  for (const char* p : {"point", "line", "arc", "spline"})
    if (is_text(t, p)) return true;
  return is_text(t, "circle") && e.contains(str("c"));
}

int PointTable::find(const Obj& id) const { return index.contains(id) ? index[id].as<int>() : -1; }

Pt PointTable::at(const Obj& id) const {
  const int i = find(id);
  if (i < 0) throw ValueError("the sketch has no point '" + id.str() + "'");
  return pos[static_cast<size_t>(i)];
}

// The same lookup as at, but the error also names the entity that refers to the point.
Pt PointTable::of(const Obj& e, const Obj& id) const {
  const int i = find(id);
  if (i < 0)
    throw ValueError(get(e, "type").str() + " '" + get(e, "id").str() + "' refers to the missing point '" + id.str() +
                     "'");
  return pos[static_cast<size_t>(i)];
}

// ids and pos run in parallel, and index maps an id to its slot in both. put keeps them in step: a
// repeated id takes the later position but stays in its first slot, so the order of ids does not
// change.
PointTable point_table(const Obj& sk) {
  PointTable P;
  P.index = dict();
  auto put = [&](const Obj& id, Pt p) {
    const int i = P.find(id);
    if (i >= 0) {
      P.pos[static_cast<size_t>(i)] = p;
      return;
    }
    P.index.set_item(id, integer(static_cast<long long>(P.ids.size())));
    P.ids.push_back(id);
    P.pos.push_back(p);
  };
  // The origin takes slot 0 and can be referred to without a record of its own.
  put(str("O"), {0.0, 0.0});
  for (const Obj& e : entities_of(sk))
    if (is_text(get(e, "type"), "point")) put(e["id"], {to_float(e["x"]), to_float(e["y"])});
  return P;
}

void def_record(Module& m) {
  m.add_obj("PLANES", tuple({str("XY"), str("YZ"), str("XZ")}));
  m.add_obj("TYPES", tuple({str("rectangle"), str("circle"), str("polygon"), str("regular"), str("slot")}));
  m.add_obj("PRIMITIVES", tuple({str("point"), str("line"), str("arc"), str("spline")}));
  // the most sides a regular polygon is built with, for the project checks
  Obj proxy = import("types").attr("MappingProxyType");
  Obj normal = dict();
  normal.set_item("XY", tuple({floating(0.0), floating(0.0), floating(1.0)}));
  normal.set_item("YZ", tuple({floating(1.0), floating(0.0), floating(0.0)}));
  normal.set_item("XZ", tuple({floating(0.0), floating(1.0), floating(0.0)}));
  // A read-only view, so that callers cannot alter the shared table through it.
  m.add_obj("NORMAL", proxy(normal));
  Obj axes = dict();
  axes.set_item("XY", tuple({str("x"), str("y")}));
  axes.set_item("YZ", tuple({str("y"), str("z")}));
  axes.set_item("XZ", tuple({str("x"), str("z")}));
  m.add_obj("AXES", proxy(axes));

  m.def("new", "plane='XY', offset=0.0", [](Args& a) {
    Obj sk = dict();
    sk.set_item("plane", a["plane"]);
    // The offset is converted at once and fails here; the plane is stored as given, and an unknown
    // one raises later, in frame_of or normal.
    sk.set_item("offset", floating(to_float(a["offset"])));
    sk.set_item("entities", list());
    return sk;
  }, "new(plane='XY', offset=0.0) -> dict: a new empty sketch {\"plane\", \"offset\", \"entities\"} on the\n"
        "principal plane \"XY\", \"YZ\" or \"XZ\", moved offset metres along the plane's normal.\n"
        "Raises ValueError when offset is no number.");

  m.def("frame", "sk", [](Args& a) {
    const Frame f = frame_of(a["sk"]);
    return tuple({array3(f.origin), array3(f.u), array3(f.v), array3(f.n)});
  }, "frame(sk) -> (origin, u, v, n): the sketch plane in model coordinates: its origin (metres)\n"
        "and the unit vectors of its u and v axes and of its normal, each a float array of three.\n"
        "Raises ValueError for an unknown plane or a frame whose vectors are not three numbers.");

  m.def("to_model", "sk, uv", [](Args& a) {
    const Poly uv = uv_rows(a["uv"]);
    return model_array(to_model(a["sk"], uv));
  }, "to_model(sk, uv) -> array: sketch points (u, v) in metres, one pair or an array (m, 2), as\n"
        "model points, an array (m, 3) in metres. Raises ValueError for an unknown plane or points\n"
        "that are not pairs.");

  m.def("normal", "sk", [](Args& a) {
    Obj sk = a["sk"];
    if (has_frame(sk)) return array3(frame_of(sk).n);
    Obj plane = plane_of(sk);
    // Tested before frame_of, which would report the same plane as a ValueError.
    if (!principal_plane(plane)) refuse_plane(plane);
    return array3(frame_of(sk).n);
  }, "normal(sk) -> array: the unit normal of the sketch plane (the extrusion direction), three\n"
        "numbers. Raises KeyError for an unknown plane name.");

  m.def("points", "sk", [](Args& a) {
    const PointTable P = point_table(a["sk"]);
    Obj out = dict();
    for (size_t i = 0; i < P.ids.size(); ++i) out.set_item(P.ids[i], vec_of(P.pos[i]));
    return out;
  }, "points(sk) -> dict: the position (u, v) in metres, a float array, of every point by id, the\n"
        "origin \"O\" first, then the point entities in list order.");

  m.def("is_primitive", "e", [](Args& a) { return boolean(is_primitive(a["e"])); },
        "is_primitive(e) -> bool: whether the entity record e is a drawn primitive (point, line, arc,\n"
        "spline, or a circle about a centre point) rather than a closed legacy shape (rectangle,\n"
        "circle by centre coordinates, polygon, regular polygon, slot).");
}

}  // namespace kx::sketch::bind
