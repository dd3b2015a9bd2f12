// What the rail and the strips show of each workflow step: its status ("done", "todo",
// "stale", "running") worked out afresh from the project, the mesh, the result and the
// solver process at every call, and its tile picture (cached by the artwork renderer).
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
        out.set_item("geometry", has_problem(tagged, {"geometry"}) ? "todo" : "done");
        out.set_item("mesh", mesh.is_none() ? "todo" : mesh_stale(self) ? "stale" : "done");
        out.set_item("material", has_problem(tagged, {"material", "analysis"}) ? "todo" : "done");
        Obj names = mesh.is_none() ? builtin("set")() : builtin("set")(mesh.attr("sets"));
        Obj bcs = p.attr("get")("bcs", dict());
        bool every = true;
        for (const Obj& name : to_vector(bcs)) every = every && names.contains(name);
        const char* loads = !bcs.truthy() ? "todo" : every ? "done" : names.truthy() ? "stale" : "todo";
        out.set_item("loads", loads);
        Obj proc = self.attr("proc");
        const char* solve = "todo";
        if (!proc.is_none() && proc.attr("is_alive")().truthy()) solve = "running";
        else if (!self.attr("result").is_none()) solve = self.attr("result_stale")().truthy() ? "stale" : "done";
        out.set_item("solve", solve);
        out.set_item("results", self.attr("result").is_none() ? "todo" : "done");
        return out;
      },
      "Each workflow step's status, in step order: 'done', 'todo', 'stale' (needs update) or\n"
      "'running' (the solve step while the solver runs).");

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
