// The typed settings of the Solve step in one table: the key each is kept under in
// project["solver"], the run it belongs to (a key shared by two runs has a row for each), the
// label and tip of its form row (the same label names it in every problem), its unit, what a
// missing value counts as and what the form shows for it, the values it refuses, how the form
// stores it and what the solver receives. The Solve step builds its entry rows and saves them
// from SOLVER_FIELDS; the project checks and the runs read every value through solver_value,
// so a setting refuses the same values in the same words wherever it is read. The choice rows
// hold the stored keys a choice may take, with their labels.
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "project.hpp"

namespace kx::project {
namespace {

using namespace kx::py;

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

enum class Kind {
  number,  // any number the limits allow, handed on as a float
  count,   // a whole number from 1 to at_most, each refusal in its own words; handed on as an int
  steps,   // a whole number from 1 to at_most, refused in the one text `range`; stored and handed on as an int
  choice,  // one of `choices` (stored keys)
};

// When a value counts as not given (and so as `missing`).
enum class Missing {
  absent,  // the key is not there
  blank,   // not there, None or only blanks
  falsy,   // not there, blank, or false (0, None, "")
};

struct Choice {
  const char* key;
  const char* label;
};

struct SolverField {
  const char* key;
  const char* run;  // "structural" (every structural analysis), an analysis, or a form of the static run
  Kind kind;
  const char* label;
  const char* tip;   // nullptr: none
  const char* unit;  // quantity kind of the shown value; nullptr: none
  double missing;    // what a value not given counts as (kNone: it must be given)
  Missing when;
  double shown;  // what the form shows for a missing key (kNone: an empty field)
  bool positive;
  double at_least;     // below it: refused as "must be zero or more" (or `below`)
  double at_most;      // above it: refused
  const char* range;   // steps: the text of every refusal past the first
  const char* below;   // own text of a value below at_least; nullptr: the general one
  std::span<const Choice> choices = {};
  const char* choice_missing = nullptr;  // the choice a missing key counts as
};

constexpr Choice kMethods[] = {{"auto", N_("Automatic")}, {"direct", N_("Direct")}, {"iterative", N_("Iterative")}};
// "k-omega SST" is shown as written in every language.
constexpr Choice kTurbulence[] = {{"laminar", N_("Laminar")}, {"sst", "k-omega SST"}};
constexpr Choice kSchemes[] = {{"linear_upwind", N_("Linear upwind (second order)")},
                               {"central", N_("Central")},
                               {"upwind", N_("Upwind (first order)")}};

const SolverField kFields[] = {
    {"method", "structural", Kind::choice, N_("Equation solver"),
     N_("Automatic uses the direct solver when it fits in memory, otherwise preconditioned CG."), nullptr, kNone,
     Missing::absent, kNone, false, -kInf, kInf, nullptr, nullptr, kMethods, "auto"},
    // The eigen solver keeps two vectors of every free unknown for each mode asked for (four
    // for buckling, which looks for twice as many to find the positive factors), and asked for
    // more modes than the model has it computes every one in dense matrices that grow with the
    // square of the unknowns: 1e9 once took every mode of the part, and on a large model all
    // the memory. A thousand modes is far more than a frequency or buckling study reads.
    {"modes", "modal", Kind::count, N_("Number of modes"), nullptr, nullptr, 6, Missing::absent, kNone, true, -kInf,
     1000, nullptr, nullptr},
    {"modes", "buckling", Kind::count, N_("Number of modes"), nullptr, nullptr, 4, Missing::absent, kNone, true,
     -kInf, 1000, nullptr, nullptr},
    {"load_steps", "plastic", Kind::steps, N_("Load steps"),
     N_("More steps follow the yielding more closely and help convergence near collapse."), nullptr, 10,
     Missing::absent, 10, true, -kInf, 1000, N_("Load steps: enter a whole number from 1 to 1000"), nullptr},
    {"load_steps", "large", Kind::steps, N_("Load steps"),
     N_("More steps help Newton's method converge for large rotations."), nullptr, 10, Missing::absent, 10, true,
     -kInf, 1000, N_("Load steps: enter a whole number from 1 to 1000"), nullptr},
    {"t_dt", "transient", Kind::number, N_("Time step"),
     N_("About a twentieth of the period of the highest mode of interest."), "time", kNone, Missing::absent, kNone,
     true, -kInf, kInf, nullptr, nullptr},
    {"t_steps", "transient", Kind::steps, N_("Number of steps"), nullptr, nullptr, kNone, Missing::absent, kNone, true,
     -kInf, 1000000, N_("Number of steps: enter a whole number from 1 to 1000000"), nullptr},
    {"load_time", "transient", Kind::number, N_("Ramp time or sine period"), nullptr, "time", kNone, Missing::absent,
     kNone, true, -kInf, kInf, nullptr, nullptr},
    {"rayleigh_a", "transient", Kind::number, N_("Mass damping coefficient"),
     N_("Rayleigh damping C = a M + b K; 0 and 0 for none."), nullptr, 0, Missing::blank, 0, false, 0, kInf, nullptr,
     nullptr},
    {"rayleigh_b", "transient", Kind::number, N_("Stiffness damping coefficient"), nullptr, nullptr, 0,
     Missing::blank, 0, false, 0, kInf, nullptr, nullptr},
    {"friction", "contact", Kind::number, N_("Friction coefficient"), N_("0: frictionless."), nullptr, 0,
     Missing::blank, 0, false, 0, kInf, nullptr, N_("Friction coefficient: must be zero or more")},
    {"contact_steps", "contact", Kind::steps, N_("Load steps"),
     N_("Friction depends on the load path: use several steps when it matters."), nullptr, 1, Missing::falsy, 1, true,
     -kInf, 1000, N_("Load steps: enter a whole number from 1 to 1000"), nullptr},
    {"contact_adjust", "contact", Kind::number, N_("Close gaps up to"),
     N_("Shapes that touch are joined when meshed, so model the bodies with a small gap and close it here; a body "
        "held only by contact must start touching."),
     "length", 0, Missing::blank, 0, false, 0, kInf, nullptr, N_("Close gaps up to: must be zero or more")},
    {"turbulence", "cfd", Kind::choice, N_("Turbulence"), nullptr, nullptr, kNone, Missing::absent, kNone, false,
     -kInf, kInf, nullptr, nullptr, kTurbulence, "laminar"},
    {"scheme", "cfd", Kind::choice, N_("Convection scheme"),
     N_("Linear upwind: second order and robust; upwind: first order, most robust."), nullptr, kNone, Missing::absent,
     kNone, false, -kInf, kInf, nullptr, nullptr, kSchemes, "linear_upwind"},
    {"max_iter", "cfd", Kind::count, N_("Maximum iterations"), nullptr, nullptr, 2000, Missing::absent, kNone, true,
     -kInf, 1e9, nullptr, nullptr},
    {"dt", "cfd", Kind::number, N_("Time step"), nullptr, "time", 0.01, Missing::absent, kNone, true, -kInf, kInf,
     nullptr, nullptr},
    {"steps", "cfd", Kind::count, N_("Number of steps"), nullptr, nullptr, 100, Missing::absent, kNone, true, -kInf,
     1e9, nullptr, nullptr},
    {"max_outer", "cfd", Kind::count, N_("Iterations per step"), nullptr, nullptr, 20, Missing::absent, kNone, true,
     -kInf, 1e9, nullptr, nullptr},
    // The scaled residuals of a flow started from rest begin near 1: a tolerance above it is met
    // by the first iteration, before anything is solved (1e308 once "converged" after one).
    {"tol", "cfd", Kind::number, N_("Convergence tolerance"), nullptr, nullptr, 1e-6, Missing::absent, kNone, true,
     -kInf, 1, nullptr, nullptr},
    {"alpha_u", "cfd", Kind::number, N_("Velocity relaxation"), N_("0.5 to 0.9; lower is more robust, slower."),
     nullptr, 0.8, Missing::absent, kNone, true, -kInf, 1, nullptr, nullptr},
    {"reference_velocity", "cfd", Kind::number, N_("Reference velocity"),
     N_("Scale for the residuals; 0 picks it from the boundary conditions."), "velocity", 0, Missing::blank, 0, false,
     0, kInf, nullptr, nullptr},
};

const SolverField& field(const Obj& key, const Obj& run) {
  for (const SolverField& f : kFields)
    if (equals(key, f.key) && (run.is_null() || run.is_none() || equals(run, f.run))) return f;
  throw KeyError("no solver setting " + builtin("repr")(key).as<std::string>() +
                 (run.is_null() || run.is_none() ? "" : " of " + builtin("repr")(run).as<std::string>()));
}

bool whole_kind(const SolverField& f) { return f.kind == Kind::count || f.kind == Kind::steps; }

Obj as_value(const SolverField& f, double x) {
  return whole_kind(f) ? integer(static_cast<long long>(std::trunc(x))) : floating(x);
}

Obj row(const SolverField& f) {
  static const char* const kinds[] = {"number", "count", "steps", "choice"};
  Obj d = dict();
  d.set_item("key", f.key);
  d.set_item("run", f.run);
  d.set_item("kind", kinds[static_cast<int>(f.kind)]);
  d.set_item("label", f.label);
  d.set_item("tip", f.tip ? str(f.tip) : none());
  d.set_item("unit", f.unit ? str(f.unit) : none());
  if (f.kind == Kind::choice) {
    d.set_item("default", f.choice_missing);
    d.set_item("missing", f.choice_missing);
  } else {
    d.set_item("default", std::isnan(f.shown) ? none() : as_value(f, f.shown));
    d.set_item("missing", std::isnan(f.missing) ? none() : as_value(f, f.missing));
  }
  // The form's whole-number rule: a whole number typed is kept as an int.
  d.set_item("whole", boolean(f.kind == Kind::steps));
  d.set_item("receives", f.kind == Kind::choice ? "key" : whole_kind(f) ? "int" : "float");
  Obj choices = list();
  for (const Choice& c : f.choices) append(choices, tuple({str(c.key), str(c.label)}));
  d.set_item("choices", builtin("tuple")(choices));
  return d;
}

bool not_given(const SolverField& f, const Obj& holder, const Obj& v) {
  if (PyDict_Check(holder.get()) && !holder.contains(str(f.key))) return true;
  if (f.when == Missing::absent) return false;
  if (blank(v)) return true;
  return f.when == Missing::falsy && !v.truthy();
}

// A stored key that must be one of the choices, when it is there at all.
bool read_choice(const SolverField& f, const Obj& holder, const Obj& problems) {
  if (!holder.contains(str(f.key))) return true;
  Obj v = holder[str(f.key)];
  std::vector<const char*> keys;
  for (const Choice& c : f.choices) {
    if (equals(v, c.key)) return true;
    keys.push_back(c.key);
  }
  choice_problem(problems, std::string("solver.") + f.key, keys, v);
  return false;
}

std::optional<double> read(const SolverField& f, const Obj& holder, const Obj& problems) {
  Obj v = get(holder, f.key);
  if (!std::isnan(f.missing) && not_given(f, holder, v)) return f.missing;
  auto x = num(v, f.label, problems, f.positive);
  if (!x) return x;
  const std::string label = gui::tr(f.label);
  if (f.kind == Kind::steps) {
    if (*x != std::trunc(*x) || *x > f.at_most) {
      append(problems, gui::tr(f.range));
      return std::nullopt;
    }
    return x;
  }
  if (f.kind == Kind::count && *x < 1) {
    append(problems, format(gui::tr("{name}: must be at least 1"), "name"_a = label));
    return std::nullopt;
  }
  if (f.kind == Kind::count && *x != std::trunc(*x)) {
    append(problems, format(gui::tr("{name}: enter a whole number"), "name"_a = label));
    return std::nullopt;
  }
  if (*x < f.at_least) {
    append(problems, f.below ? gui::tr(f.below) : format(gui::tr("{what}: must be zero or more"), "what"_a = label));
    return std::nullopt;
  }
  if (*x > f.at_most) {
    append(problems, format(gui::tr("{name}: must be at most {limit}"), "name"_a = label, "limit"_a = count_text(f.at_most)));
    return std::nullopt;
  }
  return x;
}

}  // namespace

std::optional<double> solver_value(const Obj& solver, const char* key, const Obj& problems, const char* run) {
  return read(field(str(key), run ? str(run) : none()), solver, problems);
}

bool solver_choice(const Obj& solver, const char* key, const Obj& problems) {
  return read_choice(field(str(key), none()), solver, problems);
}

void solver_time_steps(const Obj& solver, const char* step, const char* steps, const Obj& problems) {
  const SolverField& f = field(str(step), none());
  auto dt = read(f, solver, problems), n = read(field(str(steps), none()), solver, problems);
  if (!dt || !n) return;
  // The largest step the count allows, as the field would show it.
  const double longest = kLatest / *n;
  if (*dt > longest)
    append(problems, format(gui::tr("{name}: must be at most {limit}"), "name"_a = gui::tr(f.label),
                            "limit"_a = quantity_text(longest, f.unit)));
}

void add_solver_fields(Module& m) {
  Obj rows = list();
  for (const SolverField& f : kFields) append(rows, row(f));
  m.add("SOLVER_FIELDS", builtin("tuple")(rows));
  m.def(
      "solver_value", "solver, key, problems, run=None",
      [](Args& a) -> Obj {
        problem_list(a["problems"]);
        const SolverField& f = field(a["key"], a["run"]);
        if (f.kind == Kind::choice)
          return read_choice(f, a["solver"], a["problems"]) ? get(a["solver"], f.key, str(f.choice_missing)) : none();
        auto x = read(f, a["solver"], a["problems"]);
        return x ? as_value(f, *x) : none();
      },
      "The value of one Solve step setting as the solver receives it, read from solver (the\n"
      "project's solver record): a float, an int for the whole counts, the stored key of a choice\n"
      "(its default when it is not stored), or None after appending the one problem the setting's label\n"
      "names. run picks the row of a key that two runs read differently ('modes' of 'modal' or\n"
      "'buckling', 'load_steps' of 'plastic' or 'large'; None: the first). Raises KeyError for a\n"
      "key (and run) that SOLVER_FIELDS does not hold.");
}

}  // namespace kx::project
