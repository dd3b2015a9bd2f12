// The solver kernel: the per-group analysis against the plain dense algorithm on the whole
// Jacobian, and the main equations.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "sketch_solver.hpp"

using namespace kx::constraints;

namespace {

EntityData point(const std::string& id, double x, double y) {
  EntityData e;
  e.id = id;
  e.type = "point";
  e.x = x;
  e.y = y;
  return e;
}

EntityData line(const std::string& id, const std::string& a, const std::string& b) {
  EntityData e;
  e.id = id;
  e.type = "line";
  e.p1 = a;
  e.p2 = b;
  return e;
}

RelationData relation(const std::string& t, std::vector<std::string> items) {
  RelationData r;
  r.type = t;
  r.items = std::move(items);
  return r;
}

DimensionData dimension(const std::string& t, double v, std::vector<std::string> items) {
  DimensionData d;
  d.type = t;
  d.items = std::move(items);
  d.value = v;
  d.value_state = DimensionData::Value::Ok;
  return d;
}

// K rectangles with jittered corners; every third one chained to the previous by a
// coincident corner, some duplicated relations, some without their position.
SketchData rectangles(int k, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jit(-0.002, 0.002);
  SketchData s;
  for (int i = 0; i < k; ++i) {
    std::string p = "r" + std::to_string(i) + "_";
    double x = 0.05 * i, y = 0.01 * (i % 3);
    s.entities.push_back(point(p + "a", x + jit(rng), y + jit(rng)));
    s.entities.push_back(point(p + "b", x + 0.03 + jit(rng), y + jit(rng)));
    s.entities.push_back(point(p + "c", x + 0.03 + jit(rng), y + 0.02 + jit(rng)));
    s.entities.push_back(point(p + "d", x + jit(rng), y + 0.02 + jit(rng)));
    s.entities.push_back(line(p + "l1", p + "a", p + "b"));
    s.entities.push_back(line(p + "l2", p + "b", p + "c"));
    s.entities.push_back(line(p + "l3", p + "c", p + "d"));
    s.entities.push_back(line(p + "l4", p + "d", p + "a"));
    s.relations.push_back(relation("horizontal", {p + "l1"}));
    s.relations.push_back(relation("vertical", {p + "l2"}));
    s.relations.push_back(relation("horizontal", {p + "l3"}));
    s.relations.push_back(relation("vertical", {p + "l4"}));
    if (i % 4 == 1) s.relations.push_back(relation("parallel", {p + "l1", p + "l3"}));
    if (i % 3 == 2) s.relations.push_back(relation("coincident", {p + "a", "r" + std::to_string(i - 1) + "_b"}));
    s.dims.push_back(dimension("hdistance", 0.03, {p + "l1"}));
    s.dims.push_back(dimension("vdistance", 0.02, {p + "l2"}));
    if (i % 5 != 3 && i % 3 != 2) {
      s.dims.push_back(dimension("hdistance", x, {kOrigin, p + "a"}));
      s.dims.push_back(dimension("vdistance", y, {kOrigin, p + "a"}));
    }
  }
  return s;
}

// The status analysis done plainly on the dense Jacobian of the whole sketch.
Status dense_status(const Model& m, const std::vector<Block>& blocks, const Eigen::VectorXd& x) {
  Status st;
  const int n = m.n();
  Eigen::MatrixXd J = jacobian(&m, blocks, x, 1e-7 * m.size);
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(J, Eigen::ComputeFullV);
  const Eigen::VectorXd& sv = svd.singularValues();
  const double tol = J.rows() ? 1e-6 * (sv.size() ? sv(0) : 1.0) : 0.0;
  int rank = 0;
  for (Eigen::Index i = 0; i < sv.size(); ++i) rank += sv(i) > tol;
  st.dof = n - rank;
  Eigen::MatrixXd acc(0, n);
  int acc_rank = 0, offset = 0;
  std::vector<double> buf;
  for (const Block& b : blocks) {
    eval_block(&m, b, x.data(), n, buf);
    const int k = static_cast<int>(buf.size());
    if (!k) continue;
    Eigen::MatrixXd stacked(acc.rows() + k, n);
    stacked << acc, J.middleRows(offset, k);
    offset += k;
    Eigen::JacobiSVD<Eigen::MatrixXd> s2(stacked);
    int count = 0;
    for (Eigen::Index i = 0; i < s2.singularValues().size(); ++i) count += s2.singularValues()(i) > std::max(tol, 1e-12);
    if (count < acc_rank + k && b.kind != BlockKind::Arc) st.redundant.emplace_back(b.kind, b.index);
    if (count > acc_rank) {
      acc = stacked;
      acc_rank = count;
    }
  }
  std::unordered_set<std::string> moving;
  if (st.dof > 0) {
    Eigen::MatrixXd N = svd.matrixV().rightCols(n - rank);
    for (int j = 0; j < n; ++j)
      if (N.row(j).norm() > 1e-6) moving.insert(m.keys[j].first);
  }
  for (size_t i = 0; i < m.ent_ids.size(); ++i) {
    const std::string& id = m.ent_ids[i];
    bool listed = false;
    for (const std::string& p : m.points_of(id)) listed |= moving.count(p) > 0;
    if (listed) st.free.push_back(id);
  }
  return st;
}

}  // namespace

TEST(SketchModel, UnknownsAndSize) {
  SketchData s;
  Model empty(s);
  EXPECT_EQ(empty.n(), 0);
  EXPECT_EQ(empty.size, 1.0);
  s.entities = {point("p", 3, 4)};
  Model one(s);
  EXPECT_EQ(one.n(), 2);
  EXPECT_EQ(one.size, 4.0);
  EXPECT_EQ(*one.index("p", 1), 1);
  EXPECT_THROW(one.kind("q"), SketchError);
  s.relations = {relation("fix", {"ghost"})};
  try {
    Model bad(s);
    FAIL();
  } catch (const SketchError& e) {
    EXPECT_STREQ(e.what(), "'ghost' is not in the sketch");
  }
}

TEST(SketchEquations, ResidualsAndRefusals) {
  SketchData s;
  s.entities = {point("a", 0, 0), point("b", 3, 0), point("c", 0, 1), point("d", 0, 5), line("l", "a", "b"),
                line("m", "c", "d")};
  Model m(s);
  double out[2];
  RelationData eq = relation("equal", {"l", "m"});
  relation_equation(m, eq).eval(m, m.x0.data(), out);
  EXPECT_EQ(out[0], -1.0);
  RelationData bad = relation("tangent", {"a", "l"});
  try {
    relation_equation(m, bad);
    FAIL();
  } catch (const SketchError& e) {
    EXPECT_STREQ(e.what(), "'tangent' cannot relate line and point");
  }
  DimensionData one = dimension("hdistance", 1.0, {"a"});
  EXPECT_THROW(dimension_equation(m, one, 0), SketchError);
  DimensionData ang = dimension("angle", std::nan(""), {"l", "m"});
  EXPECT_THROW(dimension_equation(m, ang, 0), SketchError);
  DimensionData h = dimension("hdistance", 3.0, {"b", "a"});
  dimension_equation(m, h, 0).eval(m, m.x0.data(), out);
  EXPECT_EQ(*h.sign_written, -1.0);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(measure(m, dimension("angle", 0, {"l", "m"})), 90.0);
}

// The groups analysed one by one give what the dense algorithm gives on the whole matrix.
TEST(SketchStatus, GroupsAgreeWithTheDenseAnalysis) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SketchData s = rectangles(9, seed);
    s.relations.push_back(relation("horizontal", {"r4_l1"}));
    Model m(s);
    std::vector<Block> blocks = build_blocks(m);
    Status got = status(m, blocks, m.x0);
    Status want = dense_status(m, blocks, m.x0);
    EXPECT_EQ(got.dof, want.dof);
    EXPECT_EQ(got.redundant, want.redundant);
    EXPECT_EQ(got.free, want.free);
    EXPECT_EQ(got.status, "over defined");
    SolveResult r = solve(m, blocks, nullptr);
    EXPECT_TRUE(r.st.converged);
    Status after = dense_status(m, blocks, r.x);
    EXPECT_EQ(r.st.dof, after.dof);
    EXPECT_EQ(r.st.free, after.free);
  }
}

// One iteration of the grouped solver is the minimum-norm least-squares step of the whole
// matrix (taken in full when it lowers the cost).
// The drawing after the minimum-norm least-squares step of the whole dense Jacobian, and
// after one iteration of the solver.
static std::pair<Eigen::VectorXd, Eigen::VectorXd> whole_and_solver_step(SketchData& s) {
  Model m(s);
  std::vector<Block> blocks = build_blocks(m);
  Eigen::MatrixXd J = jacobian(&m, blocks, m.x0, 1e-7 * m.size);
  std::vector<double> r = residual(&m, blocks, m.x0);
  Eigen::VectorXd rv = Eigen::Map<Eigen::VectorXd>(r.data(), static_cast<Eigen::Index>(r.size()));
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(J, Eigen::ComputeThinU | Eigen::ComputeThinV);
  svd.setThreshold(1e-10);
  return {m.x0 - svd.solve(rv), lm(&m, blocks, m.x0, m.size, nullptr, 1)};
}

TEST(SketchIteration, GroupedStepIsTheMinimumNormStep) {
  SketchData s = rectangles(6, 7);
  auto [want, got] = whole_and_solver_step(s);
  EXPECT_LT((got - want).cwiseAbs().maxCoeff(), 1e-12);
}

TEST(SketchSolve, DragKeepsTheRelations) {
  SketchData s = rectangles(3, 11);
  s.dims.resize(2);  // only the first rectangle's size
  Model m(s);
  std::vector<Block> blocks = build_blocks(m);
  Soft drag;
  drag.idx = {*m.index("r0_c", 0), *m.index("r0_c", 1)};
  drag.tgt = {0.2, 0.3};
  SolveResult r = solve(m, blocks, &drag);
  ASSERT_TRUE(r.st.converged);
  EXPECT_NEAR(r.x[drag.idx[0]], 0.2, 1e-3);
  EXPECT_NEAR(r.x[drag.idx[1]], 0.3, 1e-3);
  EXPECT_GT(r.st.dof, 0);
}

// Badly scaled groups (features of a millimetre beside features of a metre) keep the same
// free unknowns and ranks as the dense analysis.
TEST(SketchStatus, BadlyScaledGroupsAgreeWithTheDenseAnalysis) {
  SketchData s;
  s.entities = {point("a", 0, 0), point("b", 1.0, 0.01), point("c", 1.0005, 0.0102), point("d", 1.001, 0.0101),
                line("l1", "a", "b"), line("l2", "b", "c"), line("l3", "c", "d")};
  s.relations = {relation("horizontal", {"l1"}), relation("vertical", {"l2"}), relation("horizontal", {"l3"}),
                 relation("fix", {"a"})};
  s.dims = {dimension("distance", 0.0004, {"c", "d"}), dimension("hdistance", 1.0, {"l1"})};
  Model m(s);
  std::vector<Block> blocks = build_blocks(m);
  Status got = status(m, blocks, m.x0);
  Status want = dense_status(m, blocks, m.x0);
  EXPECT_EQ(got.dof, want.dof);
  EXPECT_EQ(got.free, want.free);
  EXPECT_EQ(got.redundant, want.redundant);
  EXPECT_EQ(got.dof, 1);
}

namespace {

// Factorises groups of at least `from` unknowns as sparse matrices while alive.
struct SparseFrom {
  int saved = sparse_from;
  explicit SparseFrom(int from) { sparse_from = from; }
  ~SparseFrom() { sparse_from = saved; }
};
constexpr int kNever = 1 << 30;

// A staircase of n connected lines, each horizontal or vertical with its length, the first
// point placed from the origin when `placed`.
SketchData staircase(int n, bool placed) {
  SketchData s;
  double x = 0, y = 0;
  for (int i = 0; i <= n; ++i) {
    s.entities.push_back(point("p" + std::to_string(i), x + 0.001 * std::sin(1.7 * i), y + 0.001 * std::cos(1.3 * i)));
    (i % 2 ? y : x) += 0.01;
  }
  for (int i = 0; i < n; ++i) {
    const std::string l = "l" + std::to_string(i);
    s.entities.push_back(line(l, "p" + std::to_string(i), "p" + std::to_string(i + 1)));
    s.relations.push_back(relation(i % 2 ? "vertical" : "horizontal", {l}));
    s.dims.push_back(dimension(i % 2 ? "vdistance" : "hdistance", 0.01, {l}));
  }
  if (placed) {
    s.dims.push_back(dimension("hdistance", 0.0, {kOrigin, "p0"}));
    s.dims.push_back(dimension("vdistance", 0.0, {kOrigin, "p0"}));
  }
  return s;
}

// Connected sketches with repeated, partly repeated and closing items, and arcs.
std::vector<std::pair<const char*, SketchData>> redundant_sketches() {
  std::vector<std::pair<const char*, SketchData>> out;
  SketchData a = staircase(40, true);
  a.relations.insert(a.relations.begin() + 3, relation("horizontal", {"l30"}));  // before its first
  a.dims.push_back(dimension("hdistance", 0.01, {"l12"}));
  out.emplace_back("repeated items", a);
  SketchData b = staircase(30, false);
  // l6 is horizontal without its length: making its ends coincide adds one row of rank,
  // not two (listed, and kept), and a vertical relation of its ends then adds nothing.
  b.dims.erase(b.dims.begin() + 6);
  b.relations.push_back(relation("horizontal", {"l0"}));
  b.relations.push_back(relation("coincident", {"p6", "p7"}));
  b.relations.push_back(relation("vertical", {"p6", "p7"}));
  b.dims.insert(b.dims.begin(), dimension("distance", 0.05, {"p0", "p5"}));
  b.dims.front().driven = true;
  b.dims.push_back(dimension("vdistance", 0.01, {"l1"}));
  out.emplace_back("partly redundant, driven first", b);
  SketchData c = staircase(24, true);
  // Close the staircase: a line back to the start, dimensioned although it is determined.
  c.entities.push_back(line("back", "p24", "p0"));
  c.dims.push_back(dimension("distance", std::hypot(0.12, 0.12), {"back"}));
  out.emplace_back("closing line", c);
  SketchData d = rectangles(12, 5);
  d.relations.push_back(relation("coincident", {"r3_a", "r2_b"}));
  d.relations.push_back(relation("horizontal", {"r4_l1"}));
  out.emplace_back("chained rectangles", d);
  SketchData e = staircase(30, true);
  for (int i = 0; i < 3; ++i) {
    const std::string k = std::to_string(i);
    e.entities.push_back(point("c" + k, 0.3 + 0.1 * i, 0.3));
    e.entities.push_back(point("a" + k, 0.35 + 0.1 * i, 0.3));
    e.entities.push_back(point("b" + k, 0.3 + 0.1 * i, 0.35));
    EntityData arc;
    arc.id = "arc" + k;
    arc.type = "arc";
    arc.c = "c" + k;
    arc.p1 = "a" + k;
    arc.p2 = "b" + k;
    e.entities.push_back(arc);
    e.relations.push_back(relation("coincident", {"c" + k, "p" + std::to_string(10 * i)}));
  }
  // A circle (free radius) tangent to a line of the profile and given its radius twice.
  e.entities.push_back(point("cc", 0.1, 0.2));
  EntityData circle;
  circle.id = "ci";
  circle.type = "circle";
  circle.c = "cc";
  circle.r = 0.03;
  e.entities.push_back(circle);
  e.relations.push_back(relation("tangent", {"l6", "ci"}));
  e.dims.push_back(dimension("radius", 0.02, {"ci"}));
  e.dims.push_back(dimension("diameter", 0.04, {"ci"}));
  // Both ends of the first arc fixed by dimensions from its centre: the arc's own equation
  // depends on them and is never listed.
  e.dims.push_back(dimension("hdistance", 0.05, {"c0", "a0"}));
  e.dims.push_back(dimension("vdistance", 0.0, {"c0", "a0"}));
  e.dims.push_back(dimension("hdistance", 0.0, {"c0", "b0"}));
  e.dims.push_back(dimension("vdistance", 0.05, {"c0", "b0"}));
  out.emplace_back("arcs", e);
  SketchData f = staircase(80, true);
  // Every other length left out: a null space too large to be formed whole.
  for (int i = 78; i >= 0; i -= 2) f.dims.erase(f.dims.begin() + i);  // 40 degrees of freedom
  f.relations.push_back(relation("vertical", {"l9"}));
  out.emplace_back("many free unknowns", f);
  return out;
}

}  // namespace

// Large groups take sparse factorisations: the same degrees of freedom, free entities and
// redundant items as the dense analysis of the whole matrix, before and after solving.
TEST(SketchStatus, SparseGroupsAgreeWithTheDenseAnalysis) {
  for (auto& [name, sketch] : redundant_sketches()) {
    SCOPED_TRACE(name);
    SketchData s = sketch;
    Model m(s);
    std::vector<Block> blocks = build_blocks(m);
    Status want = dense_status(m, blocks, m.x0);
    SolveResult dense = [&] {
      SparseFrom off(kNever);
      return solve(m, blocks, nullptr);
    }();
    SparseFrom on(1);
    Status got = status(m, blocks, m.x0);
    EXPECT_EQ(got.dof, want.dof);
    EXPECT_EQ(got.redundant, want.redundant);
    EXPECT_EQ(got.free, want.free);
    EXPECT_FALSE(got.redundant.empty());
    SolveResult sparse = solve(m, blocks, nullptr);
    EXPECT_EQ(sparse.st.converged, dense.st.converged);
    EXPECT_EQ(sparse.st.status, dense.st.status);
    EXPECT_EQ(sparse.st.dof, dense.st.dof);
    EXPECT_EQ(sparse.st.redundant, dense.st.redundant);
    EXPECT_EQ(sparse.st.free, dense.st.free);
    EXPECT_LT((sparse.x - dense.x).cwiseAbs().maxCoeff(), 1e-9);
  }
}

// The sparse step is the minimum-norm least-squares step, also with dependent rows whose
// right-hand sides conflict (a dimension given twice with two values) and free unknowns.
TEST(SketchIteration, SparseStepIsTheMinimumNormStep) {
  SparseFrom on(1);
  for (bool conflict : {false, true}) {
    SketchData s = staircase(30, false);
    s.relations.push_back(relation("vertical", {"l7"}));
    if (conflict) s.dims.push_back(dimension("hdistance", 0.013, {"l4"}));
    auto [want, got] = whole_and_solver_step(s);
    EXPECT_LT((got - want).cwiseAbs().maxCoeff(), 1e-12) << conflict;
  }
}

// A drag of the far end of a long free chain: the dense and sparse paths end at the same
// drawing.
TEST(SketchSolve, SparseDragAgreesWithDense) {
  SketchData s = staircase(60, false);
  s.dims.resize(40);  // the last twenty lines without their lengths
  Model m(s);
  std::vector<Block> blocks = build_blocks(m);
  Soft drag;
  drag.idx = {*m.index("p60", 0), *m.index("p60", 1)};
  drag.tgt = {0.5, 0.2};
  SolveResult dense = [&] {
    SparseFrom off(kNever);
    return solve(m, blocks, &drag);
  }();
  SparseFrom on(1);
  SolveResult sparse = solve(m, blocks, &drag);
  ASSERT_TRUE(sparse.st.converged);
  EXPECT_EQ(sparse.st.free, dense.st.free);
  EXPECT_EQ(sparse.st.dof, dense.st.dof);
  EXPECT_LT((sparse.x - dense.x).cwiseAbs().maxCoeff(), 1e-9);
}
