// Sketch constraint solver kernel: the unknowns of a sketch, the residual equations of its
// relations, dimensions and arcs, the block-sparse Jacobian, the damped Gauss-Newton
// iteration and the degree-of-freedom / redundancy analysis. Pure C++ (no Python types):
// the binding reads the sketch records into SketchData and writes the results back.
#pragma once

#include <Eigen/Dense>
#include <Eigen/Sparse>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kx::constraints {

inline constexpr const char* kOrigin = "O";
extern const char* const kRelationTypes[12];
extern const char* const kDimensionTypes[6];

// A problem the user can fix: the message is shown unchanged.
struct SketchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A record lacks a key the solver reads: KeyError(key), or KeyError((key, comp)) when
// comp >= 0 (an unknown looked up by (point id, component)).
// A lookup of a point that the sketch lacks carries a message and is raised as a
// SketchError instead.
struct KeyMissing : std::exception {
  std::string key;
  int comp = -1;
  std::string message;  // set for a missing point: raised as SketchError(message)
  KeyMissing(std::string k, int c = -1) : key(std::move(k)), comp(c) {}
  const char* what() const noexcept override { return "missing key"; }
};

// "line 'L3' refers to the missing point 'P7'" (owner given), else "the sketch has no point 'P7'".
struct EntityData;
std::string missing_point_message(const EntityData* owner, const std::string& pid);

// A dimension's "value" that is not a number: the binding re-raises the interpreter's own
// conversion error for dimension `dim`.
struct BadValue : std::exception {
  int dim;
  explicit BadValue(int d) : dim(d) {}
  const char* what() const noexcept override { return "bad dimension value"; }
};

// ---- the sketch as the solver reads it ------------------------------------------------

template <class T>
using Opt = std::optional<T>;

struct EntityData {
  Opt<std::string> id;
  Opt<std::string> type;  // the text of "type"; nullopt when the key is missing
  double x = 0.0, y = 0.0;  // a point's coordinates (read for type "point")
  Opt<std::string> p1, p2, c;
  Opt<std::vector<std::string>> pts;
  Opt<double> r;
};

struct RelationData {
  Opt<std::string> type;
  Opt<std::vector<std::string>> items;
  Opt<std::string> mode;          // as read; "internal" or anything else
  Opt<std::string> mode_written;  // set when the solver decided the tangent's mode
};

struct DimensionData {
  Opt<std::string> type;
  Opt<std::vector<std::string>> items;
  enum class Value { Ok, Missing, Bad } value_state = Value::Missing;
  double value = 0.0;
  bool driven = false;
  Opt<double> sign;          // None or missing: nullopt
  Opt<double> sign_written;  // set when the solver recorded the orientation
};

struct SketchData {
  std::vector<EntityData> entities;
  std::vector<RelationData> relations;
  std::vector<DimensionData> dims;
};

struct Vec2 {
  double x = 0.0, y = 0.0;
  double operator[](int k) const { return k == 0 ? x : y; }
};

// ---- the unknowns of a sketch ---------------------------------------------------------

class Model {
 public:
  // Builds the unknowns from the sketch; the Model keeps a pointer to it (and writes the
  // tangent modes and dimension signs into it while equations are built).
  explicit Model(SketchData& sk);

  SketchData* sk;
  // points: the origin first, then the point entities in order of first appearance
  std::vector<std::string> point_ids;
  std::vector<Vec2> point_xy;
  std::vector<int> point_var;  // position of the x unknown; -1 for a fixed point
  std::vector<int> point_rep;  // representative of the coincidence group (point index)
  std::unordered_map<std::string, int> point_of;
  // entities by id, in order of first appearance, holding the last record of that id
  std::vector<std::string> ent_ids;
  std::vector<int> ent_rec;  // index into sk->entities
  std::unordered_map<std::string, int> ent_of;
  std::unordered_set<std::string> fixed;
  std::unordered_map<std::string, int> radius_var;  // circle id -> position
  // position -> (id, component), empty id where no key maps there
  std::vector<std::pair<std::string, int>> keys;
  Eigen::VectorXd x0;
  double size = 1.0;

  int n() const { return static_cast<int>(x0.size()); }
  const EntityData* entity(const std::string& id) const;
  const std::string& kind(const std::string& id) const;  // throws SketchError, KeyMissing("type")
  std::vector<std::string> points_of(const std::string& id) const;
  Opt<std::string> shared_point(const std::string& a, const std::string& b) const;
  Opt<int> index(const std::string& id, int k) const;
  std::string rep_of(const std::string& id) const;
  // The point as the equations read it; throws KeyMissing for an unknown point.
  Vec2 pt(const double* x, const std::string& pid) const;
  Vec2 centre(const double* x, const std::string& id) const;
  double radius(const double* x, const std::string& id) const;
  std::pair<Vec2, Vec2> line(const double* x, const std::string& id) const;

 private:
  double compute_size() const;
};

// ---- residual equations ---------------------------------------------------------------

// A resolved point: its index in Model::point_ids, or -1 with the lookup error kept for
// the first evaluation.
struct PointRef {
  int p = -1;
  int err = -1;  // index into Equation::errors
};

struct RoundRef {
  bool arc = false;
  PointRef c, p1;
  int rvar = -1;   // circle radius unknown
  double r = 0.0;  // stored radius of a circle without an unknown
  int r_err = -1;
};

enum class Form : unsigned char {
  None, PP, PL, PC, HVLine, HVPts, Parallel, Perpendicular, Collinear, EqualLines, EqualRadii,
  Concentric, TanLineShared, TanLine, TanRoundShared, TanInternal, TanExternal, Midpoint,
  Symmetric, Arc, DistPP, DistPL, DistLength, DistLL, DistPRound, DistRounds, HVDim, MeasureHV,
  Angle, MeasureAngle, Radius
};

struct Equation {
  Form form = Form::None;
  int count = 0;  // number of residual components
  PointRef a, b, c, d, e;
  RoundRef ra, rb;
  int k = 0;
  double v = 0.0, sign = 1.0, target = 0.0, factor = 1.0;
  std::vector<KeyMissing> errors;
  // Evaluates the components at x into out[0 .. count).
  void eval(const Model& m, const double* x, double* out) const;
};

double cross(Vec2 a, Vec2 b);
double unit_len(Vec2 d);
double dist_point_line(Vec2 p, Vec2 a, Vec2 b);
bool is_round(const std::string& kind);

Equation relation_equation(const Model& m, RelationData& r);
Equation dimension_equation(const Model& m, DimensionData& d, int dim_index);
Equation arc_equation(const Model& m, const EntityData& e);
// The present value of a dimension at x (nullptr: the present drawing).
double measure(const Model& m, const DimensionData& d, const double* x = nullptr);

// ---- blocks, Jacobian, iteration, status -------------------------------------------------

enum class BlockKind : unsigned char { Arc, Relation, Dimension };
const char* block_kind_name(BlockKind k);

// An equation block: a built-in equation, or an outside residual function.
struct Block {
  BlockKind kind = BlockKind::Relation;
  int index = 0;
  std::shared_ptr<const Equation> eq;
  std::function<void(const double* x, int n, std::vector<double>& out)> fn;
  std::vector<int> vars;  // ascending, each once
};

std::vector<int> block_vars(const Model& m, const std::vector<std::string>& items);
std::vector<Block> build_blocks(Model& m);

void eval_block(const Model* m, const Block& b, const double* x, int n, std::vector<double>& out);
std::vector<double> residual(const Model* m, const std::vector<Block>& blocks, const Eigen::VectorXd& x);
Eigen::MatrixXd jacobian(const Model* m, const std::vector<Block>& blocks, const Eigen::VectorXd& x, double h);

struct Soft {
  std::vector<int> idx;
  std::vector<double> tgt;
  double w = 0.001;
};

Eigen::VectorXd lm(const Model* m, const std::vector<Block>& blocks, const Eigen::VectorXd& x0, double scale,
                   const Soft* soft = nullptr, int iters = 60);

// Groups of at least this many connected unknowns are factorised as sparse matrices (QR with
// rank detection), smaller ones as dense matrices.
extern int sparse_from;

struct Status {
  std::string status;
  int dof = 0;
  std::vector<std::string> free;
  std::vector<std::pair<BlockKind, int>> redundant;
  bool converged = true;
};

Status status(const Model& m, const std::vector<Block>& blocks, const Eigen::VectorXd& x);

struct SolveResult {
  Status st;
  Eigen::VectorXd x;
};

// drag: the unknown positions of the dragged coordinates and their targets (nullptr or
// empty: no targets).
SolveResult solve(const Model& m, const std::vector<Block>& blocks, const Soft* drag);

}  // namespace kx::constraints
