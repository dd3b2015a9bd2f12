// Commands that change the project as a whole lean on these two: `busy`, the guard that keeps
// a project from being replaced while it is meshed or solved, and `set_analysis`, which
// switches the analysis kind or dimension and carries over what still fits.
#include "app.hpp"

using namespace kx::py;

namespace kx::app {

void collect_ended_solve(const Obj& self);

void add_busy(Class& c) {
  c.def(
      "busy", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        collect_ended_solve(self);
        Obj proc = self.attr("proc");
        if (!self.attr_or("read_run", none()).is_none()) {
          message_box(self, "showinfo", str(gui::tr("Busy")), str(gui::tr("Wait for the file to be read, or press Stop.")));
          return true_();
        }
        if (self.attr("meshing").truthy() || (!proc.is_none() && proc.attr("is_alive")().truthy())) {
          message_box(self, "showinfo", str(gui::tr("Busy")), str(gui::tr("Wait for the mesh or the solver to finish, or press Stop.")));
          return true_();
        }
        return false_();
      },
      "True (after telling the user) while a part is read, a mesh is made or the solver runs.");

  c.def(
      "set_analysis", "self, a, dim, ask=True",
      [](Args& a) -> Obj {
        Obj self = a.self(), old = self.attr("project"), kind = a["a"], dim = a["dim"];
        bool ask = a["ask"].truthy();
        if (kind == old.attr("get")("analysis") && dim == old.attr("get")("dim")) return none();
        // The switch puts a new project in place: not while the old one is meshed or solved,
        // whose mesh or result would then arrive for a project of another kind (and a flow
        // run's Stop would no longer keep its partial solution).
        if (self.attr("busy")().truthy()) {
          if (ask) self.attr("show_step")("analysis", "save"_a = false);
          return none();
        }
        Obj P = mod().attr("P");
        // The conditions the new analysis also knows stay (the supports of a static model in
        // its modal or buckling analysis); the others go, and so do all when the dimension changes.
        Obj kept = dict(), dropped = list();
        Obj old_bcs = old.attr("get")("bcs");
        if (PyDict_Check(old_bcs.get())) {
          Obj types = P.attr("BC_TYPES").attr("get")(P.attr("bc_family")(kind), dict());
          for (auto& [name, bc] : items(old_bcs)) {
            Obj type = PyDict_Check(bc.get()) ? bc.attr("get")("type") : none();
            bool fits = dim == old.attr("get")("dim") && !type.is_none() && types.contains(type);
            if (fits) kept.set_item(name, import("copy").attr("deepcopy")(bc));
            else append(dropped, builtin("str")(name));
          }
        }
        if (ask && dropped.truthy()) {
          Obj text = kept.truthy()
                         ? gui::tr("The new analysis does not use the conditions on {names}: they are cleared. Continue?",
                               "names"_a = str(", ").attr("join")(dropped))
                         : str(gui::tr("Changing the analysis type or dimension clears the loads and supports. Continue?"));
          Obj yes = mod().attr("messagebox").attr("askyesno")(str(gui::tr("Change analysis")), text, "parent"_a = self.attr("root"));
          if (!yes.truthy()) {
            self.attr("show_step")("analysis", "save"_a = false);
            return none();
          }
        }
        Obj p = P.attr("new_project")(kind, dim);
        if (kept.truthy()) p.set_item("bcs", kept);
        p.set_item("name", old.attr("get")("name", p.attr("get")("name")));
        bool family = P.attr("element_family")(kind) == P.attr("element_family")(old.attr("get")("analysis"));
        if (dim == old.attr("get")("dim")) {
          for (const char* k : {"geometry", "thickness", "model2d"})
            if (old.contains(k)) p.set_item(k, old[k]);
          if (family && old.contains("mesh")) p.set_item("mesh", old["mesh"]);
        }
        if (equals(old.attr("get")("analysis"), "cfd") == equals(kind, "cfd"))
          for (const char* k : {"material", "fluid"})
            if (old.contains(k)) p.set_item(k, old[k]);
        // A drawing made for the part belongs to the part, not to the analysis.
        if (old.contains("drawing") && dim == old.attr("get")("dim")) p.set_item("drawing", old["drawing"]);
        self.setattr("project", p);
        if (!(self.attr("current_mesh_key")() == self.attr("mesh_key")))
          for (const char* k : {"mesh", "mesh_spec", "mesh_key", "mesh_quality"}) self.setattr(k, none());
        self.setattr("result", none());
        self.setattr("result_key", none());
        self.attr("changed")();
        if (ask) self.attr("show_step")("analysis", "save"_a = false);
        return none();
      },
      "Switches the project to analysis a in dimension dim, keeping what still fits, the loads and\n"
      "supports the new analysis knows among it (refused, as busy says, while a mesh is made or\n"
      "the solver runs); ask: ask before loads and supports go, and show the Analysis step again.");
}

}  // namespace kx::app
