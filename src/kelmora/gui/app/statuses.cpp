// What the rail and the strips show of each workflow step: its status ("done", "todo",
// "stale", "running") worked out afresh from the project, the mesh, the result and the
// solver process at every call, and its tile picture (cached by the artwork renderer). The
// result's state (result_state) is the one word every part of the window says it by: only a
// current result of a run that converged is done.
#include <cmath>

#include "steps.hpp"

using namespace kx::py;

namespace kx::app {
namespace {

bool has_problem(const std::vector<std::string>& steps, std::initializer_list<const char*> keys) {
  for (const std::string& s : steps)
    for (const char* k : keys)
      if (s == k) return true;
  return false;
}

}  // namespace

void add_statuses(Class& c) {
  c.def(
      "statuses", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), p = self.attr("project"), mesh = self.attr("mesh");
        std::vector<std::string> tagged;
        for (const Obj& problem : to_vector(mod().attr("P").attr("check_steps")(p)))
          tagged.push_back(builtin("str")(gui::unpack(problem, 2)[0]).as<std::string>());
        Obj out = dict();
        out.set_item("analysis", "done");
        // A part that the last meshing could not build is no done geometry either.
        out.set_item("geometry", has_problem(tagged, {"geometry"})                           ? "todo"
                                 : self.attr_or("_part_failed", false_()).truthy() ? "stale"
                                                                                    : "done");
        out.set_item("mesh", mesh.is_none() ? "todo" : mesh_stale(self) ? "stale" : "done");
        out.set_item("material", has_problem(tagged, {"material", "analysis"}) ? "todo" : "done");
        Obj names = mesh.is_none() ? builtin("set")() : builtin("set")(mesh.attr("sets"));
        Obj bcs = p.attr("get")("bcs", dict());
        bool every = true;
        for (const Obj& name : to_vector(bcs)) every = every && names.contains(name);
        const char* loads = !bcs.truthy() ? "todo" : every ? "done" : names.truthy() ? "stale" : "todo";
        out.set_item("loads", loads);
        Obj proc = self.attr("proc");
        Obj state = self.attr("result_state")();
        // Anything but a converged current result carries the warning mark, never the tick.
        const char* shown = state.is_none() ? "todo" : equals(state, "converged") ? "done" : "stale";
        const char* solve = shown;
        if (!proc.is_none() && proc.attr("is_alive")().truthy()) solve = "running";
        out.set_item("solve", solve);
        out.set_item("results", shown);
        return out;
      },
      "Each workflow step's status, in step order: 'done', 'todo', 'stale' (needs update) or\n"
      "'running' (the solve step while the solver runs).");

  c.def(
      "result_state", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), r = self.attr("result");
        if (r.is_none()) return none();
        // A failed meshing after the solve leaves a result that no mesh of the project matches.
        if (self.attr("result_stale")().truthy() || self.attr_or("_mesh_failed", false_()).truthy()) return str("stale");
        if (!PyDict_Check(r.get())) return str("converged");
        if (flag(r, "stopped")) return str("stopped");
        return str(get(r, "converged", true_()).truthy() ? "converged" : "unconverged");
      },
      "What the result is: 'converged', 'unconverged' (its solver stopped at a limit), 'stopped'\n"
      "(a partial solution kept after Stop), 'stale' (it no longer belongs to the project, or a\n"
      "meshing failed since), or None without a result.");

  c.def(
      "outcome", "self, step",
      [](Args& a) -> Obj {
        Obj step = a["step"];
        if (!equals(step, "mesh") && !equals(step, "solve"))
          throw ValueError("outcome is kept for the steps 'mesh' and 'solve', not " + builtin("repr")(step).str());
        return get(outcomes(a.self()), builtin("str")(step).as<std::string>().c_str(), none());
      },
      "How the last run of step ('mesh' or 'solve') ended: 'ok' (a mesh made; a converged\n"
      "result), 'failed' (an error, a stop, a solve that did not converge), or None while it runs\n"
      "and before its first run.");

  c.def(
      "step_tile", "self, icon, size, hue, surface",
      [](Args& a) -> Obj {
        Obj self = a.self(), theme = gui::pal().attr("get")("theme");
        if (equals(theme, "contrast")) return none();
        Obj os_path = import("os.path");
        Obj path = os_path.attr("join")(mod().attr("ICON_DIR"), add(builtin("str")(a["icon"]), str("_40.png")));
        if (!os_path.attr("exists")(path).truthy()) return none();
        try {
          long long n = kx::parity::round_to_int(to_float(a["size"]));
          Obj make = import("kelmora.gui.skin").attr("icon_tile_photo");
          return make(path, n, a["hue"], a["surface"], equals(theme, "dark"), self.attr("root"));
        } catch (const error_already_set&) {
          if (clear_error_if(PyExc_Exception)) return none();
          throw;
        }
      },
      "The tile of a step: its icon (the 40-pixel file) in white on a rounded gradient of hue,\n"
      "size pixels (rounded half to even) on the colour surface. None in the high-contrast\n"
      "theme, without the icon file, or when the tile cannot be made.");
}

}  // namespace kx::app
