// Reading sketch records into the solver kernel's data and writing its results back.
#include "sketch_io.hpp"

namespace kx::constraints {

using namespace kx::py;

namespace {

// The record keys, made once per call (interned: their hashes are kept).
struct Keys {
  Obj id, type, x, y, p1, p2, c, pts, r, items, mode, value, driven, sign, entities, relations, dims;
  Keys() {
    auto k = [](const char* s) { return Obj::steal(PyUnicode_InternFromString(s)); };
    id = k("id"), type = k("type"), x = k("x"), y = k("y"), p1 = k("p1"), p2 = k("p2"), c = k("c");
    pts = k("pts"), r = k("r"), items = k("items"), mode = k("mode"), value = k("value");
    driven = k("driven"), sign = k("sign"), entities = k("entities"), relations = k("relations");
    dims = k("dims");
  }
};

// record.get(key), or a null Obj when the key is missing.
Obj get(const Obj& rec, const Obj& key) {
  // An exact dict is looked up directly. PyDict_GetItemWithError returns a borrowed reference,
  // hence Obj::borrow, and its null means either a missing key or a failed lookup; PyErr_Occurred
  // tells the two apart. Other mappings are asked through contains and item.
  if (PyDict_CheckExact(rec.get())) {
    PyObject* v = PyDict_GetItemWithError(rec.get(), key.get());
    if (!v && PyErr_Occurred()) throw error_already_set();
    return v ? Obj::borrow(v) : Obj();
  }
  if (!rec.contains(key)) return Obj();
  return rec.item(key);
}

// Strings are taken as they are and other objects by their str() form, so an id given as 7 and one
// given as "7" name the same entity.
std::string text(const Obj& v) {
  if (PyUnicode_Check(v.get())) return v.as<std::string>();
  return v.str();
}

// Only a missing key gives nullopt. A key that holds None still goes through text.
Opt<std::string> opt_text(const Obj& rec, const Obj& key) {
  Obj v = get(rec, key);
  if (v.is_null()) return std::nullopt;
  return text(v);
}

// Keeps two cases apart that records below merges: a missing key gives nullopt, while None gives a
// present but empty list.
Opt<std::vector<std::string>> opt_ids(const Obj& rec, const Obj& key) {
  Obj v = get(rec, key);
  if (v.is_null()) return std::nullopt;
  std::vector<std::string> out;
  if (v.is_none()) return out;
  for (const Obj& x : to_vector(v)) out.push_back(text(x));
  return out;
}

// The list under key; missing, None or empty: none.
std::vector<Obj> records(const Obj& sk, const Obj& key) {
  Obj v = get(sk, key);
  if (v.is_null() || v.is_none() || !v.truthy()) return {};
  return to_vector(v);
}

// The type is read first because it decides which other fields are looked at: x and y for a point,
// pts for a spline, r for a circle.
EntityData read_entity(const Keys& K, const Obj& e) {
  EntityData d;
  d.type = opt_text(e, K.type);
  if (d.type && *d.type == "point") {
    // Nothing reads the ends or centre of a point.
    d.x = to_float(e[K.x]);
    d.y = to_float(e[K.y]);
    d.id = opt_text(e, K.id);
    return d;
  }
  d.id = opt_text(e, K.id);
  d.p1 = opt_text(e, K.p1);
  d.p2 = opt_text(e, K.p2);
  d.c = opt_text(e, K.c);
  if (d.type && *d.type == "spline") d.pts = opt_ids(e, K.pts);
  if (d.type && *d.type == "circle") {
    Obj r = get(e, K.r);
    // A circle without r leaves d.r as it was constructed.
    if (!r.is_null()) d.r = to_float(r);
  }
  return d;
}

RelationData read_relation(const Keys& K, const Obj& r) {
  RelationData d;
  d.type = opt_text(r, K.type);
  d.items = opt_ids(r, K.items);
  d.mode = opt_text(r, K.mode);
  return d;
}

DimensionData read_dimension(const Keys& K, const Obj& rec) {
  DimensionData d;
  d.type = opt_text(rec, K.type);
  d.items = opt_ids(rec, K.items);
  Obj v = get(rec, K.value);
  if (!v.is_null()) {
    // A value that float() refuses does not stop the reading; the Python error is cleared and the
    // state says Bad. The text "2.5" gives 2.5 and Ok, while "abc" or None gives Bad. A missing
    // value leaves value_state untouched.
    PyObject* f = PyNumber_Float(v.get());
    if (f) {
      d.value = PyFloat_AsDouble(f);
      Py_DECREF(f);
      d.value_state = DimensionData::Value::Ok;
    } else {
      PyErr_Clear();
      d.value_state = DimensionData::Value::Bad;
    }
  }
  Obj driven = get(rec, K.driven);
  d.driven = !driven.is_null() && driven.truthy();
  Obj sign = get(rec, K.sign);
  if (!sign.is_null() && !sign.is_none()) d.sign = to_float(sign);
  return d;
}

}  // namespace

// These three overloads build a fresh Keys for a single record; read_sketch builds one and shares
// it across the whole sketch.
EntityData read_entity(const Obj& e) { return read_entity(Keys(), e); }
RelationData read_relation(const Obj& r) { return read_relation(Keys(), r); }
DimensionData read_dimension(const Obj& d) { return read_dimension(Keys(), d); }

// The record lists are replaced but the data vectors are appended to, so out.data must start
// empty. Then entry i of ents, rels and dims describes the same item as entry i of its data
// vector, which write_orientation relies on.
void read_sketch(const Obj& sk, PySketch& out) {
  const Keys K;
  out.sk = sk;
  out.ents = records(sk, K.entities);
  out.rels = records(sk, K.relations);
  out.dims = records(sk, K.dims);
  out.data.entities.reserve(out.ents.size());
  for (const Obj& e : out.ents) out.data.entities.push_back(read_entity(K, e));
  for (const Obj& r : out.rels) out.data.relations.push_back(read_relation(K, r));
  for (const Obj& d : out.dims) out.data.dims.push_back(read_dimension(K, d));
}

void write_orientation(const PySketch& ps) {
  const Keys K;
  for (size_t i = 0; i < ps.rels.size(); ++i)
    if (const auto& m = ps.data.relations[i].mode_written) ps.rels[i].set_item(K.mode, str(*m));
  for (size_t i = 0; i < ps.dims.size(); ++i)
    if (const auto& s = ps.data.dims[i].sign_written) ps.dims[i].set_item(K.sign, floating(*s));
}

void apply_solution(const Model& m, const Obj& sk, const double* x) {
  const Keys K;
  for (const Obj& e : records(sk, K.entities)) {
    Obj type = get(e, K.type);
    // A missing or None type becomes the empty string, which matches neither branch, so the record
    // is passed over.
    std::string t = type.is_null() || type.is_none() ? std::string() : text(type);
    if (t == "point") {
      std::string id = text(e[K.id]);
      // Fixed points keep the coordinates already in their record.
      if (m.fixed.count(id)) continue;
      Vec2 p = m.pt(x, id);
      e.set_item(K.x, floating(p.x));
      e.set_item(K.y, floating(p.y));
    } else if (t == "circle") {
      Obj id = get(e, K.id);
      if (id.is_null()) continue;
      // Component 2 of a circle is its radius. When the model has no variable for it, index gives
      // nothing and r stays unchanged.
      if (auto i = m.index(text(id), 2)) e.set_item(K.r, floating(x[*i]));
    }
  }
}

void raise_kernel_error(const Obj& module, const std::vector<Obj>* dims) {
  try {
    // Rethrows the exception in flight so the handlers below can sort it by type. A type without a
    // handler leaves as it is.
    throw;
  } catch (const SketchError& e) {
    throw py::Exception(module.attr("SketchError"), e.what());
  } catch (const KeyMissing& e) {
    // A message takes precedence and gives SketchError. Otherwise the KeyError carries the pair of
    // key and component, or the key alone when comp is negative.
    if (!e.message.empty()) throw py::Exception(module.attr("SketchError"), e.message);
    if (e.comp >= 0) throw KeyError(tuple({str(e.key), integer(e.comp)}));
    throw KeyError(str(e.key));
  } catch (const BadValue& e) {
    // The conversion is repeated only for the error it raises. If the index is out of range or the
    // conversion succeeds, the general ValueError follows.
    if (dims && e.dim >= 0 && e.dim < static_cast<int>(dims->size())) to_float((*dims)[e.dim]["value"]);
    throw ValueError("a dimension value is not a number");
  }
}

Obj status_record(const Status& st, bool with_converged) {
  Obj rec = dict();
  rec.set_item("status", str(st.status));
  rec.set_item("dof", integer(st.dof));
  Obj free = list();
  for (const std::string& id : st.free) append(free, str(id));
  rec.set_item("free", free);
  Obj red = list();
  for (const auto& [kind, index] : st.redundant) append(red, tuple({str(block_kind_name(kind)), integer(index)}));
  rec.set_item("redundant", red);
  if (with_converged) rec.set_item("converged", boolean(st.converged));
  return rec;
}

}  // namespace kx::constraints
