// kelmora.constraints: the sketch constraint solver (relations and driving dimensions solved
// together, with the fully / under / over defined analysis).
#include "kx_py.hpp"
#include "sketch_io.hpp"

using namespace kx::py;
namespace kc = kx::constraints;
using kc::guarded;

namespace {

// C++ state of a Model instance: the sketch as read and the kernel model over it.
struct ModelState {
  // The Python records and the data read from them. The model keeps referring to ps.data
  // (build_blocks sees the relations that _blocks reads into it again), so a ModelState must not
  // be copied or moved once its model is built. ps comes first so that it outlives model on
  // destruction.
  kc::PySketch ps;
  std::unique_ptr<kc::Model> model;
};

// C++ state of a residual function object.
struct ResidualState {
  std::shared_ptr<const kc::Equation> eq;
  // Not owned. The residual object's _model attribute holds the Python Model, and so keeps this
  // pointer valid.
  const kc::Model* model = nullptr;
};

ModelState& model_state(const Obj& m) { return get_state<ModelState>(m, "_kx_model"); }

Obj vec2(kc::Vec2 p) {
  Array<double> a = new_array<double>({2});
  a[0] = p.x;
  a[1] = p.y;
  return a.obj;
}

// Copies the values, so Python code can keep or change the array without reaching a vector the
// solver is still using.
Obj float_array(const double* v, Py_ssize_t n) {
  Array<double> a = new_array<double>({n});
  for (Py_ssize_t i = 0; i < n; ++i) a[i] = v[i];
  return a.obj;
}

// Widened to 64-bit integers, the type kernel_blocks asks for when the same unknowns come back
// from Python.
Obj int_array(const std::vector<int>& v) {
  Array<std::int64_t> a = new_array<std::int64_t>({static_cast<Py_ssize_t>(v.size())});
  for (size_t i = 0; i < v.size(); ++i) a[i] = v[i];
  return a.obj;
}

// x as a float vector of the model's length.
Eigen::VectorXd vector_of(const Obj& x) {
  Array<double> a = as_array<double>(x);
  Eigen::VectorXd v(static_cast<Eigen::Index>(a.size()));
  for (size_t i = 0; i < a.size(); ++i) v[static_cast<Eigen::Index>(i)] = a[i];
  return v;
}

// None means the drawing as read. The length check matters because the kernel functions take
// x.data() without a length: with 6 unknowns, an x of 4 values would be read past its end.
Eigen::VectorXd unknowns_of(const kc::Model& m, const Obj& x) {
  if (x.is_none()) return m.x0;
  Eigen::VectorXd v = vector_of(x);
  if (v.size() != m.n())
    throw ValueError("the vector of unknowns has " + std::to_string(v.size()) + " values, the sketch " +
                     std::to_string(m.n()));
  return v;
}

// A string is used as it is, another object by its str(): the id 7 finds the item "7".
std::string id_text(const Obj& v) { return PyUnicode_Check(v.get()) ? v.as<std::string>() : v.str(); }

// A residual function object around a built equation.
Obj residual_object(const Obj& module, const Obj& model_obj, const kc::Model& m, kc::Equation eq) {
  // The _Residual is made empty and then given its state. model_obj must be the Python object that
  // owns m, since storing it as _model is what keeps the raw pointer alive.
  Obj f = module.attr("_Residual")();
  auto st = std::make_unique<ResidualState>();
  st->eq = std::make_shared<const kc::Equation>(std::move(eq));
  st->model = &m;
  set_state(f, std::move(st), "_kx_residual");
  f.setattr("_model", model_obj);
  return f;
}

// The kernel blocks of a list of Python blocks (kind, index, function, unknowns). Our own
// residual objects run in C++; any other callable is called through the interpreter.
struct KernelBlocks {
  std::vector<kc::Block> blocks;
  // The Model shared by the blocks that hold eq; null when the blocks are all plain callables or
  // the list is empty.
  const kc::Model* model = nullptr;
};

// The equation blocks of constraints._blocks(m), used with a vector of n unknowns (and with
// the Model `owner` when given). Their unknowns are checked against n, and their equations
// against the owner, before the kernel indexes anything with them: blocks of another sketch
// or with changed numbers would read and write beyond the vector.
KernelBlocks kernel_blocks(const Obj& blocks, Eigen::Index n, const kc::Model* owner = nullptr) {
  KernelBlocks out;
  for (const Obj& t : to_vector(blocks)) {
    kc::Block b;
    std::string kind = t[0].as<std::string>();
    // Text other than "arc" or "dimension" counts as a relation, with no error for an unknown
    // word.
    b.kind = kind == "arc" ? kc::BlockKind::Arc : kind == "dimension" ? kc::BlockKind::Dimension
                                                                          : kc::BlockKind::Relation;
    b.index = static_cast<int>(t[1].as<long long>());
    Obj fn = t[2];
    Array<std::int64_t> vars = as_array<std::int64_t>(t[3]);
    // Valid numbers run from 0 to n - 1: with n = 4, 3 passes while 4 and -1 raise. The test comes
    // before the cast to int, so a large 64-bit number cannot wrap into range.
    for (size_t i = 0; i < vars.size(); ++i) {
      if (vars[i] < 0 || vars[i] >= n)
        throw ValueError("an equation block names unknown " + std::to_string(vars[i]) + " of " + std::to_string(n) +
                         ": pass the blocks of constraints._blocks(m) for the same Model");
      b.vars.push_back(static_cast<int>(vars[i]));
    }
    if (fn.hasattr("_kx_residual")) {
      ResidualState& rs = get_state<ResidualState>(fn, "_kx_residual");
      if (owner && rs.model != owner)
        throw ValueError("the equation blocks belong to another Model: pass those of constraints._blocks(m)");
      // The first native residual decides the model the kernel evaluates with. A residual of
      // another Model gets no eq and is called as a Python function instead, where it uses its own
      // model: for blocks of A, A, B the third takes that path.
      if (!out.model || out.model == rs.model) {
        out.model = rs.model;
        b.eq = rs.eq;
      }
    }
    if (!b.eq) {
      // fn is captured by value, so the callable lives as long as the block. Running it needs the
      // interpreter lock, which is why the functions that take blocks from Python keep the lock
      // during the kernel call.
      b.fn = [fn](const double* x, int n, std::vector<double>& res) {
        Obj r = fn(float_array(x, n));
        // The callable is free to return several values; they are appended, so the block's rows
        // follow those already in res.
        for (const Obj& v : to_vector(r)) res.push_back(to_float(v));
      };
    }
    out.blocks.push_back(std::move(b));
  }
  return out;
}

// Copied entry by entry through both index operators, because Eigen's MatrixXd is stored by
// columns and a raw memory copy into a row-ordered array would scramble the entries.
Obj matrix(const Eigen::MatrixXd& J) {
  Array<double> a = new_array<double>({static_cast<Py_ssize_t>(J.rows()), static_cast<Py_ssize_t>(J.cols())});
  for (Eigen::Index i = 0; i < J.rows(); ++i)
    for (Eigen::Index j = 0; j < J.cols(); ++j) a(i, j) = J(i, j);
  return a.obj;
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__",
        "The sketch constraint solver: solve(sketch, drag=None) moves a sketch's points and circle\n"
        "radii (metres) until its relations and driving dimensions hold, and tells whether the\n"
        "sketch is fully, under or over defined; check_dimension and measure give a dimension's\n"
        "present size. RELATIONS and DIMENSIONS list the kinds; ORIGIN is the id of the fixed\n"
        "origin point. Problems of the sketch are raised as SketchError, a ValueError.");
  m.add("ORIGIN", kc::kOrigin);
  {
    std::vector<Obj> rel, dim;
    for (const char* t : kc::kRelationTypes) rel.push_back(str(t));
    for (const char* t : kc::kDimensionTypes) dim.push_back(str(t));
    m.add_obj("RELATIONS", tuple(rel));
    m.add_obj("DIMENSIONS", tuple(dim));
  }
  exception_class(m, "SketchError", PyExc_ValueError,
                  "A sketch the solver cannot take (an id it lacks, an unknown relation or dimension,\n"
                  "items that cannot be related or measured, a size that is not above zero), with the\n"
                  "reason in plain words. A subclass of ValueError.");
  const Obj mod = m.obj();

  // ---- Model ----------------------------------------------------------------------------
  Class model(m, "Model", {},
              "Model(sk): the unknowns of a sketch: free point coordinates and circle radii\n"
              "(metres), with the lookups the equations use.");
  model.def("__init__", "self, sk", [](Args& a) -> Obj {
    // The state is complete before set_state attaches it at the end, so a sketch that fails to
    // read leaves no half-built state on the object.
    auto st = std::make_unique<ModelState>();
    kc::read_sketch(a["sk"], st->ps);
    ModelState* s = st.get();
    guarded(a.module(), &s->ps.dims, [&] { s->model = std::make_unique<kc::Model>(s->ps.data); });
    const kc::Model& md = *s->model;
    Obj self = a.self();
    self.setattr("sk", a["sk"]);
    Obj points = dict();
    for (size_t i = 0; i < md.point_ids.size(); ++i) points.set_item(md.point_ids[i], vec2(md.point_xy[i]));
    self.setattr("points", points);
    Obj ent = dict();
    // ent_rec[i] is the record number of the i-th id, which lets ent hold the Python records while
    // the kernel keeps its own numbering.
    for (size_t i = 0; i < md.ent_ids.size(); ++i) ent.set_item(md.ent_ids[i], s->ps.ents[md.ent_rec[i]]);
    self.setattr("ent", ent);
    Obj fixed = builtin("set")();
    for (const std::string& f : md.fixed) fixed.attr("add")(f);
    self.setattr("fixed", fixed);
    Obj rep = dict();
    // point_rep holds a point number. With ids O, a, b and point_rep 0, 1, 1, rep maps b to a, and
    // O and a to themselves.
    for (size_t i = 0; i < md.point_ids.size(); ++i) rep.set_item(md.point_ids[i], str(md.point_ids[md.point_rep[i]]));
    self.setattr("rep", rep);
    Obj index = dict();
    for (int i = 0; i < static_cast<int>(md.point_ids.size()); ++i) {
      // A negative number marks a point without unknowns, which therefore gets no entry in index.
      if (md.point_var[i] < 0) continue;
      index.set_item(tuple({str(md.point_ids[i]), integer(0)}), integer(md.point_var[i]));
      // y lies directly after x in the vector of unknowns: a point_var of 4 gives (id, 0) -> 4 and
      // (id, 1) -> 5.
      index.set_item(tuple({str(md.point_ids[i]), integer(1)}), integer(md.point_var[i] + 1));
    }
    std::vector<std::pair<int, std::string>> radii;
    for (const auto& [id, pos] : md.radius_var) radii.emplace_back(pos, id);
    // Sorted by position, so that the dictionary lists the radii in the order of the unknowns and
    // not in the order of radius_var.
    std::sort(radii.begin(), radii.end());
    for (const auto& [pos, id] : radii) index.set_item(tuple({str(id), integer(2)}), integer(pos));
    self.setattr("index", index);
    // A copy: changing m.x0 from Python does not change what the methods use when x is None, which
    // is the kernel's x0.
    self.setattr("x0", float_array(md.x0.data(), md.n()));
    self.setattr("size", floating(md.size));
    // Moving the unique_ptr leaves the ModelState at its address, so what the model refers to in
    // ps stays valid.
    set_state(self, std::move(st), "_kx_model");
    return none();
  },
        "Model(sk): reads the sketch dictionary sk once. Attributes: sk (the sketch itself), points\n"
        "(id -> position (u, v) in metres, the origin \"O\" first), ent (id -> entity record), fixed\n"
        "(ids of points that do not move), rep (point id -> the id standing for its group of\n"
        "coincident points), index ((id, 0 | 1 | 2) -> position of that unknown: x, y, or a circle's\n"
        "radius), x0 (the unknowns as drawn, a float array) and size (a length in metres, the\n"
        "sketch's extent). Raises SketchError, or KeyError for records lacking \"id\" or \"r\".");
  model.def("kind", "self, ident", [](Args& a) {
    const kc::Model& md = *model_state(a.self()).model;
    return guarded(a.module(), nullptr, [&] { return str(md.kind(id_text(a["ident"]))); });
  },
        "kind(ident) -> str: the type of the item with that id (\"point\", \"line\", \"arc\", \"circle\",\n"
        "\"spline\"; \"O\" is a point). Raises SketchError when the sketch has no such id.");
  model.def("points_of", "self, ident", [](Args& a) {
    const kc::Model& md = *model_state(a.self()).model;
    return guarded(a.module(), nullptr, [&] { return cast(md.points_of(id_text(a["ident"]))); });
  },
        "points_of(ident) -> list: the ids of the points the item is made of (a point: itself; a\n"
        "line: its ends; an arc: centre and ends; a circle: its centre). Raises SketchError for an\n"
        "unknown id.");
  model.def("shared_point", "self, a, b", [](Args& a) {
    const kc::Model& md = *model_state(a.self()).model;
    auto p = md.shared_point(id_text(a["a"]), id_text(a["b"]));
    return p ? str(*p) : none();
  },
        "shared_point(a, b) -> str | None: the id of a point that the items a and b both use, or\n"
        "None.");
  model.def("_size", "self", [](Args& a) { return floating(model_state(a.self()).model->size); });
  model.def("pt", "self, x, pid", [](Args& a) {
    const kc::Model& md = *model_state(a.self()).model;
    // Checked even for a fixed point, whose position does not depend on x, so a vector of the
    // wrong length raises whatever the pid.
    Eigen::VectorXd x = unknowns_of(md, a["x"]);
    std::string pid = id_text(a["pid"]);
    // A fixed point is the stored array itself.
    if (md.fixed.count(pid) && md.point_of.count(pid)) return a.self().attr("points")[pid];
    return guarded(a.module(), nullptr, [&] { return vec2(md.pt(x.data(), pid)); });
  },
        "pt(x, pid) -> array: the position (u, v) in metres of the point pid for the unknowns x (None:\n"
        "x0). Raises SketchError when the sketch has no such point.");
  model.def("radius", "self, x, ident", [](Args& a) {
    const kc::Model& md = *model_state(a.self()).model;
    Eigen::VectorXd x = unknowns_of(md, a["x"]);
    return guarded(a.module(), nullptr, [&] { return floating(md.radius(x.data(), id_text(a["ident"]))); });
  },
        "radius(x, ident) -> float: the radius in metres of the arc or circle ident for the unknowns x\n"
        "(None: x0). Raises SketchError for an unknown id.");
  model.def("centre", "self, x, ident", [](Args& a) {
    const kc::Model& md = *model_state(a.self()).model;
    Eigen::VectorXd x = unknowns_of(md, a["x"]);
    return guarded(a.module(), nullptr, [&] { return vec2(md.centre(x.data(), id_text(a["ident"]))); });
  },
        "centre(x, ident) -> array: the centre (u, v) in metres of the arc or circle ident for the\n"
        "unknowns x (None: x0).");
  model.def("line", "self, x, ident", [](Args& a) {
    const kc::Model& md = *model_state(a.self()).model;
    Eigen::VectorXd x = unknowns_of(md, a["x"]);
    return guarded(a.module(), nullptr, [&] {
      auto [p, q] = md.line(x.data(), id_text(a["ident"]));
      return tuple({vec2(p), vec2(q)});
    });
  },
        "line(x, ident) -> (array, array): the two ends (u, v) in metres of the line ident for the\n"
        "unknowns x (None: x0).");
  model.def("apply", "self, x", [](Args& a) -> Obj {
    ModelState& s = model_state(a.self());
    Eigen::VectorXd x = unknowns_of(*s.model, a["x"]);
    // The sketch written to is the sk attribute at the time of the call; the ids and numbering
    // come from the model, read at construction.
    guarded(a.module(), nullptr, [&] { kc::apply_solution(*s.model, a.self().attr("sk"), x.data()); });
    return none();
  },
        "apply(x) -> None: writes the positions and radii of the unknowns x (None: x0) into the\n"
        "sketch's point and circle records; fixed points keep theirs.");
  model.finish();

  // Created without arguments and given its state by residual_object or _blocks. That state is
  // also what lets kernel_blocks take the equation out and run it without the interpreter.
  Class residual(m, "_Residual", {}, "The residual function of one sketch item (zero when it holds).");
  residual.def("__call__", "self, x", [](Args& a) {
    ResidualState& rs = get_state<ResidualState>(a.self(), "_kx_residual");
    Eigen::VectorXd x = unknowns_of(*rs.model, a["x"]);
    // eval writes through a bare pointer, so the buffer must have the equation's count of values
    // beforehand.
    std::vector<double> out(rs.eq->count);
    guarded(a.module(), nullptr, [&] { rs.eq->eval(*rs.model, x.data(), out.data()); });
    return cast(out);
  });
  residual.finish();

  // ---- geometry helpers ----------------------------------------------------------------
  auto v2 = [](const Obj& v) { return kc::Vec2{to_float(v[0]), to_float(v[1])}; };
  m.def("_cross", "a, b", [v2](Args& a) { return floating(kc::cross(v2(a["a"]), v2(a["b"]))); });
  m.def("_unit_len", "d", [v2](Args& a) { return floating(kc::unit_len(v2(a["d"]))); });
  m.def("_dist_point_line", "p, a, b",
        [v2](Args& a) { return floating(kc::dist_point_line(v2(a["p"]), v2(a["a"]), v2(a["b"]))); });
  m.def("_is_round", "k", [](Args& a) {
    Obj k = a["k"];
    // The type test comes first: a value that is not a string gives False instead of a conversion
    // error.
    return boolean(PyUnicode_Check(k.get()) && kc::is_round(k.as<std::string>()));
  });

  // ---- equations -----------------------------------------------------------------------
  m.def("relation_equations", "m, r", [](Args& a) {
    ModelState& s = model_state(a["m"]);
    kc::RelationData r = kc::read_relation(a["r"]);
    kc::Equation eq;
    try {
      eq = guarded(a.module(), nullptr, [&] { return kc::relation_equation(*s.model, r); });
    } catch (...) {
      // A mode settled before the failure is still recorded in r, and then the first error goes on
      // to the caller.
      if (r.mode_written) quietly([&] { a["r"].set_item("mode", str(*r.mode_written)); });
      throw;
    }
    // The builder works on the C++ copy r, so a mode it chose has to be carried back to the Python
    // record by hand.
    if (r.mode_written) a["r"].set_item("mode", str(*r.mode_written));
    return residual_object(a.module(), a["m"], *s.model, std::move(eq));
  }, "relation_equations(m, r) -> callable: the residual function of the relation record r on the\n"
        "Model m: called with a vector of unknowns (like m.x0) it returns a list of numbers, all zero\n"
        "when the relation holds (lengths in metres). Building it checks r and may write its \"mode\".\n"
        "Raises SketchError for an unknown relation type, an id the sketch lacks or items the type\n"
        "cannot relate; KeyError for a record without \"type\" or \"items\".");
  m.def("dimension_equations", "m, d", [](Args& a) {
    ModelState& s = model_state(a["m"]);
    kc::DimensionData d = kc::read_dimension(a["d"]);
    std::vector<Obj> dims{a["d"]};
    kc::Equation eq = guarded(a.module(), &dims, [&] { return kc::dimension_equation(*s.model, d, 0); });
    // Reached when the equation was built; after an error d gains no sign, unlike the mode of a
    // relation.
    if (d.sign_written) a["d"].set_item("sign", floating(*d.sign_written));
    return residual_object(a.module(), a["m"], *s.model, std::move(eq));
  },
        "dimension_equations(m, d) -> callable: the residual function of the driving dimension d on\n"
        "the Model m: called with a vector of unknowns it returns a list of one number, zero when the\n"
        "dimension holds. Building it checks d and may write its \"sign\".\n"
        "Raises SketchError for an unknown type, items the type cannot take or a value that is not\n"
        "greater than zero (or not finite); KeyError for a record without \"type\", \"items\" or\n"
        "\"value\"; ValueError for a value that is no number.");
  m.def("_arc_equations_one", "m, e", [](Args& a) {
    ModelState& s = model_state(a["m"]);
    kc::EntityData e = kc::read_entity(a["e"]);
    return residual_object(a.module(), a["m"], *s.model, kc::arc_equation(*s.model, e));
  });
  m.def("_arc_equations", "m", [](Args& a) {
    ModelState& s = model_state(a["m"]);
    const kc::Model& md = *s.model;
    Obj out = list();
    for (size_t i = 0; i < md.ent_ids.size(); ++i) {
      const kc::EntityData& e = md.sk->entities[md.ent_rec[i]];
      // type is optional in a record, so it is tested for presence before its text is compared; a
      // record without one is passed over.
      if (e.type && *e.type == "arc") append(out, residual_object(a.module(), a["m"], md, kc::arc_equation(md, e)));
    }
    return out;
  });
  m.def("_block_vars", "m, items", [](Args& a) {
    const kc::Model& md = *model_state(a["m"]).model;
    std::vector<std::string> items;
    for (const Obj& v : to_vector(a["items"])) items.push_back(id_text(v));
    return guarded(a.module(), nullptr, [&] { return int_array(kc::block_vars(md, items)); });
  });
  m.def("_blocks", "m", [](Args& a) {
    ModelState& s = model_state(a["m"]);
    // The relation and dimension records of the sketch itself: what the builders record
    // in them stays in the sketch.
    kc::PySketch& ps = s.ps;
    // The records are read again on every call, so relations and dimensions edited since the Model
    // was made count. The lists of records and the entities are those of construction: an item
    // added to the sketch later needs a new Model.
    for (size_t i = 0; i < ps.rels.size(); ++i) ps.data.relations[i] = kc::read_relation(ps.rels[i]);
    for (size_t i = 0; i < ps.dims.size(); ++i) ps.data.dims[i] = kc::read_dimension(ps.dims[i]);
    std::vector<kc::Block> blocks;
    try {
      blocks = guarded(a.module(), &ps.dims, [&] { return kc::build_blocks(*s.model); });
    } catch (...) {
      // Orientations chosen before the failure are still written to the sketch; then the original
      // error is rethrown.
      quietly([&] { kc::write_orientation(ps); });
      throw;
    }
    kc::write_orientation(ps);
    Obj out = list();
    for (kc::Block& b : blocks) {
      // The same steps as residual_object, except that the block's equation is shared and not
      // wrapped anew; _model again keeps the raw pointer valid.
      Obj f = a.module().attr("_Residual")();
      auto st = std::make_unique<ResidualState>();
      st->eq = b.eq;
      st->model = s.model.get();
      set_state(f, std::move(st), "_kx_residual");
      f.setattr("_model", a["m"]);
      // kernel_blocks reads this tuple by position (kind, index, function, unknowns), so the two
      // must change together.
      append(out, tuple({str(kc::block_kind_name(b.kind)), integer(b.index), f, int_array(b.vars)}));
    }
    return out;
  });
  m.def("_residual", "blocks, x", [](Args& a) {
    Eigen::VectorXd x = vector_of(a["x"]);
    // No Model is at hand here, so the length of x is the bound for the unknowns the blocks name.
    KernelBlocks kb = kernel_blocks(a["blocks"], x.size());
    std::vector<double> r = guarded(a.module(), nullptr, [&] { return kc::residual(kb.model, kb.blocks, x); });
    return float_array(r.data(), static_cast<Py_ssize_t>(r.size()));
  });
  m.def("_jacobian", "blocks, x, h", [](Args& a) {
    Eigen::VectorXd x = vector_of(a["x"]);
    KernelBlocks kb = kernel_blocks(a["blocks"], x.size());
    double h = to_float(a["h"]);
    return matrix(guarded(a.module(), nullptr, [&] { return kc::jacobian(kb.model, kb.blocks, x, h); }));
  });
  m.def("_lm", "blocks, x0, scale, soft=None, iters=60", [](Args& a) {
    Eigen::VectorXd x0 = vector_of(a["x0"]);
    KernelBlocks kb = kernel_blocks(a["blocks"], x0.size());
    double scale = to_float(a["scale"]);
    std::optional<kc::Soft> soft;
    // soft is optional; when given it names unknowns by position, the values they are drawn to and
    // one weight for them all. With positions [4, 5] and targets [0.02, 0.01], unknown 4 is drawn
    // to 0.02 and unknown 5 to 0.01.
    if (!a["soft"].is_none()) {
      std::vector<Obj> parts = to_vector(a["soft"]);
      if (parts.size() != 3) throw ValueError("soft must be (positions, targets, weight)");
      soft.emplace();
      Array<std::int64_t> idx = as_array<std::int64_t>(parts[0]);
      Array<double> tgt = as_array<double>(parts[1]);
      if (idx.size() != tgt.size()) throw ValueError("soft positions and targets differ in length");
      for (size_t i = 0; i < idx.size(); ++i) {
        if (idx[i] < 0 || idx[i] >= x0.size()) throw IndexError("soft position out of range");
        soft->idx.push_back(static_cast<int>(idx[i]));
        soft->tgt.push_back(tgt[i]);
      }
      soft->w = to_float(parts[2]);
    }
    int iters = static_cast<int>(a["iters"].as<long long>());
    Eigen::VectorXd x = guarded(a.module(), nullptr, [&] {
      return kc::lm(kb.model, kb.blocks, x0, scale, soft ? &*soft : nullptr, iters);
    });
    return float_array(x.data(), x.size());
  });

  // ---- measuring, solving, status --------------------------------------------------------
  m.def("measure", "m, d, x=None", [](Args& a) {
    const kc::Model& md = *model_state(a["m"]).model;
    kc::DimensionData d = kc::read_dimension(a["d"]);
    Eigen::VectorXd x = unknowns_of(md, a["x"]);
    return floating(guarded(a.module(), nullptr, [&] { return kc::measure(md, d, x.data()); }));
  },
        "measure(m, d, x=None) -> float: the size of the dimension record d for the unknowns x of\n"
        "the Model m (m.x0, the drawing as it is, when None), in metres or, for \"angle\", degrees.\n"
        "Raises SketchError as check_dimension does; ValueError when x has the wrong length.");
  m.def("check_dimension", "sk, d", [](Args& a) {
    kc::PySketch ps;
    kc::read_sketch(a["sk"], ps);
    kc::DimensionData d = kc::read_dimension(a["d"]);
    return floating(guarded(a.module(), nullptr, [&] {
      // Made inside the guarded body, so that errors in building the model are handled as those of
      // measuring are. No equations are built: the size is that of the drawing as it stands,
      // whether or not its relations hold.
      kc::Model md(ps.data);
      return kc::measure(md, d);
    }));
  },
        "check_dimension(sk, d) -> float: the present size of the dimension record d in the sketch sk,\n"
        "without changing either: metres for \"distance\", \"hdistance\", \"vdistance\", \"radius\" and\n"
        "\"diameter\", degrees for \"angle\". d's own \"value\" is not read.\n"
        "Raises SketchError (a ValueError) for an unknown dimension type, an id the sketch lacks or\n"
        "items the dimension cannot measure; KeyError for a record without \"type\" or \"items\".");
  m.def("status", "m, blocks, x", [](Args& a) {
    const kc::Model& md = *model_state(a["m"]).model;
    Eigen::VectorXd x = unknowns_of(md, a["x"]);
    // Passing md as owner makes residuals of another Model an error here, where kernel_blocks
    // would otherwise accept them; the kernel analyses the blocks against this one Model.
    KernelBlocks kb = kernel_blocks(a["blocks"], x.size(), &md);
    kc::Status st = guarded(a.module(), nullptr, [&] { return kc::status(md, kb.blocks, x); });
    // false leaves out "converged", since no iteration has run.
    return kc::status_record(st, false);
  },
        "status(m, blocks, x) -> dict: the definition status of the equation blocks (from\n"
        "constraints._blocks(m)) at the unknowns x: {\"status\", \"dof\", \"free\", \"redundant\"} as solve\n"
        "returns them, without \"converged\". Raises SketchError when x holds non-finite numbers.");
  m.def("solve", "sk, drag=None", [](Args& a) {
    Obj sk = a["sk"];
    kc::PySketch ps;
    // Works on a fresh reading of sk, so nothing is kept from one call to the next except what is
    // written into sk.
    kc::read_sketch(sk, ps);
    // Held by pointer because it is built inside the guarded body but used until the end of the
    // function.
    std::unique_ptr<kc::Model> md;
    guarded(a.module(), &ps.dims, [&] { md = std::make_unique<kc::Model>(ps.data); });
    std::vector<kc::Block> blocks;
    try {
      blocks = guarded(a.module(), &ps.dims, [&] { return kc::build_blocks(*md); });
    } catch (...) {
      quietly([&] { kc::write_orientation(ps); });
      throw;
    }
    // Done before the iteration, so the orientation stays in the sketch even when the solve does
    // not converge.
    kc::write_orientation(ps);
    kc::Soft drag;
    Obj dr = a["drag"];
    if (!dr.is_none() && dr.len() > 0) {
      for (const Obj& pair : to_vector(dr.attr("items")())) {
        Obj pid = pair[0], target = pair[1];
        if (!PyUnicode_Check(pid.get())) continue;
        std::string id = pid.as<std::string>();
        for (int k = 0; k < 2; ++k) {
          // index gives no position for a coordinate that is not an unknown, so a fixed point in
          // drag adds nothing. Otherwise x and y are two separate pulls: a point at positions 4
          // and 5 dragged to (0.02, 0.01) adds 4 -> 0.02 and 5 -> 0.01.
          if (auto i = md->index(id, k)) {
            drag.idx.push_back(*i);
            drag.tgt.push_back(to_float(target[k]));
          }
        }
      }
    }
    kc::SolveResult res;
    guarded(a.module(), &ps.dims, [&] {
      // The lock is released inside the guarded body, so unwinding takes it back before an error
      // is handled as a Python exception. This requires blocks without Python callables, which is
      // why they come from build_blocks and not from kernel_blocks.
      NoGil nogil;
      res = kc::solve(*md, blocks, &drag);
    });
    // Driven values follow the solved positions, so without convergence neither is written.
    if (res.st.converged) {
      guarded(a.module(), nullptr, [&] { kc::apply_solution(*md, sk, res.x.data()); });
      // A driven (reference) dimension is written with the size it shows, so that what reads the
      // sketch sees the drawing's size; one that measures nothing keeps its value.
      for (size_t i = 0; i < ps.dims.size(); ++i) {
        // ps.dims and ps.data.dims run in parallel: the second tells whether a dimension is
        // driven, the first holds the Python record to write.
        if (!ps.data.dims[i].driven) continue;
        double v;
        try {
          v = kc::measure(*md, ps.data.dims[i], res.x.data());
        } catch (const std::exception&) {
          continue;
        }
        // An infinite or not-a-number size is not written either, so the record keeps its earlier
        // value.
        if (std::isfinite(v)) ps.dims[i].set_item("value", floating(v));
      }
    }
    return kc::status_record(res.st, true);
  },
        "solve(sk, drag=None) -> dict: solves the sketch's relations and driving dimensions in place.\n"
        "\n"
        "sk is a sketch dictionary: \"entities\" (points with \"x\", \"y\" in metres, lines, arcs,\n"
        "circles with \"r\" in metres, splines), \"relations\" and \"dims\" (see kelmora.sketch.relate and\n"
        "kelmora.sketch.dimension). drag maps point ids to target positions (u, v) in metres that the\n"
        "points are pulled towards while everything else holds (a pointer drag), or None. When the\n"
        "iteration converges, the solved point coordinates and circle radii are written into sk's\n"
        "entity records; otherwise sk's positions are left as they were. Relations and dimensions\n"
        "may gain \"mode\" and \"sign\" (the orientation kept).\n"
        "Returns {\"status\": \"fully defined\" | \"under defined\" | \"over defined\", \"dof\": the degrees of\n"
        "freedom left, \"free\": ids of entities that can still move, \"redundant\": (kind, index) of\n"
        "relations and dimensions that repeat or contradict others, \"converged\": bool}.\n"
        "Raises SketchError (a ValueError) for an id the sketch lacks, a point an entity names that\n"
        "is missing, an unknown relation or dimension, items that cannot be related or measured, a\n"
        "dimension that is not greater than zero, or non-finite numbers; KeyError for a record that\n"
        "lacks a key the solver reads (\"type\", \"items\", \"id\"); ValueError for a dimension value that\n"
        "is no number.");
}
