// The meshing command: the project is meshed by Gmsh on a worker thread (design.background)
// from a deep copy, while the window stays usable; a 100 ms timer on the Tk thread notices the
// end of the worker and only then reads its outcome. The new mesh is stored with the key of
// the project state it was made from. What the Geometry and Mesh checks find is said before a
// worker starts; the worker's errors come back as text; Stop sets the run's stop event, which
// ends its gmsh (geometry.stop_on) and keeps the previous mesh.
#include "app.hpp"

using namespace kx::py;

namespace kx::app {
namespace {

struct Run {
  Obj self, snapshot, key, outcome, then, thread, stop;
};

// On the worker thread: touches only the snapshot, its folder, the stop event and the
// outcome. Every error of the build, of any kind, ends as the outcome's "error" text; the
// error is taken before anything else is called, so no Python call runs while it is pending.
void work(const Run& r) {
  Obj geometry = import("kelmora.geometry");
  geometry.attr("stop_on")(r.stop);
  try {
    Obj folder = import("os.path").attr("join")(r.self.attr("work"),
                                                 "mesh_" + builtin("str")(import("time").attr("time_ns")()).str());
    // generate_mesh has refused the problems of the snapshot's Geometry and Mesh steps.
    Obj built = mod().attr("runner").attr("build_mesh")(r.snapshot, folder, "checked"_a = true_());
    r.outcome.set_item("mesh", built[0]);
    r.outcome.set_item("spec", built[1]);
  } catch (...) {
    translate_current_exception();
    Obj e = take_error();  // taken before anything else is called
    const bool part = e.hasattr("kx_part_failed");
    try {
      raise_again(e);
    } catch (...) {
      r.outcome.set_item("error", str(gui::caught_text(gui::ErrorForm::as_raised)));
    }
    if (part) r.outcome.set_item("part_failed", true_());
  }
  geometry.attr("stop_on")(none());
}

std::string boundary_list(const Obj& mesh) {
  std::vector<std::string> names;
  for (const Obj& s : to_vector(mesh.attr("facet_set_names")))
    if (!equals(s, "domain")) names.push_back(builtin("str")(s).str());
  std::string out;
  for (size_t i = 0; i < names.size() && i < 12; ++i) out += (i ? ", " : "") + names[i];
  if (names.size() > 12)
    out += gui::tr(" and {n} more", "n"_a = integer(static_cast<long long>(names.size() - 12))).str();
  return out;
}

// The end of a run that gave no mesh: a stop keeps the previous mesh quietly, anything else
// is said as "Meshing failed: <reason>".
void failed(const Obj& self, const Obj& error) {
  Obj e = gui::library_text(error);
  // A fillet, chamfer or shell whose picks or size stopped the build: said as the design
  // workspace says it, naming the feature.
  Obj geometry = self.attr("project").attr("get")("geometry");
  Obj features = PyDict_Check(geometry.get()) ? geometry.attr("get")("features") : none();
  if (PyList_Check(features.get())) {
    Obj mended = import("kelmora.gui.design").attr("build_problem")(features, error)[1];
    if (!mended.is_none()) {
      e = mended;
      self.setattr("_part_failed", true_());  // a feature of the part could not be built
    }
  }
  Obj local = self.attr("project").attr("get")("mesh", dict());
  local = PyDict_Check(local.get()) ? local.attr("get")("local") : none();
  if (e.attr("lower")().contains(str("recover")) && local.truthy())
    e = add(e, add(str("\n\n"), str(gui::tr("Local sizes or edge divisions very different from the sizes around them can "
                                    "leave a surface that cannot be filled with cells; try a gentler change or a "
                                    "larger growth distance."))));
  set_solve_status(self, gui::N_("Meshing failed."));
  outcomes(self).set_item("mesh", "failed");
  self.setattr("_mesh_failed", true_());
  self.attr("log")(gui::tr("Meshing failed: {e}", "e"_a = e), "err");
  self.attr("update_status")();
  message_box(self, "showerror", str(gui::tr("Mesh")), add(add(str(gui::tr("Meshing failed:")), str("\n\n")), e));
}

void shown(const Run& r);

void finish(const Run& r) {
  Obj self = r.self, root = self.attr("root");
  const bool solve_next = self.attr_or("_solve_queued", false_()).truthy();
  self.setattr("_solve_queued", false_());
  // "The mesh is being made: the solve starts once it is ready." has come true or false.
  if (solve_next) gui::tcl_guard([&] { self.attr("hint")(""); });
  self.setattr("meshing", false_());
  self.setattr("_mesh_run", none());
  self.setattr("_mesh_thread", none());
  gui::tcl_guard([&] { root.attr("configure")("cursor"_a = ""); });
  try {
    self.attr("sync_running")();
    Obj out = r.outcome;
    if (solve_next && (r.stop.attr("is_set")().truthy() || out.contains("error") || !out.contains("mesh")))
      self.attr("log")(str(gui::tr("No mesh was made: the solve asked for meanwhile does not start.")));
    if (r.stop.attr("is_set")().truthy()) {
      outcomes(self).set_item("mesh", "failed");
      set_solve_status(self, gui::N_("Meshing stopped."));
      self.attr("log")(self.attr("mesh").is_none() ? str(gui::tr("Meshing stopped."))
                                                   : str(gui::tr("Meshing stopped; the previous mesh is kept.")));
      self.attr("update_status")();
      return;
    }
    if (out.contains("error") || !out.contains("mesh")) {
      self.setattr("_part_failed", boolean(out.contains("part_failed")));
      failed(self, out.contains("error") ? out["error"] : str(gui::tr("the meshing ended without a result")));
      return;
    }
    shown(r);
    if (solve_next) self.attr("solve")();
  } catch (...) {
    // Whatever showing the outcome met, the window is not left meshing and says why.
    std::string text = gui::caught_text();
    self.attr("log")(gui::tr("Meshing failed: {e}", "e"_a = text), "err");
  }
}

void shown(const Run& r) {
  Obj self = r.self, out = r.outcome;
  Obj mesh = out["mesh"], spec = out["spec"];
  self.setattr("mesh", mesh);
  self.setattr("mesh_spec", spec);
  self.setattr("mesh_key", r.key);
  self.setattr("mesh_quality", none());
  outcomes(self).set_item("mesh", "ok");
  self.setattr("_mesh_failed", false_());
  self.setattr("_part_failed", false_());
  set_solve_status(self, gui::N_("Mesh ready."));
  // Said at once: what runs next (a solve that finds the project incomplete) may show no step.
  self.attr("update_status")();
  self.attr("log")(gui::tr("Mesh: {cells} cells, {nodes} nodes ({element}); boundaries {sets}.",
                       "cells"_a = mesh.attr("n_cells"), "nodes"_a = mesh.attr("n_nodes"),
                                       "element"_a = mesh.attr("element"), "sets"_a = boundary_list(mesh)),
                   "ok");
  Obj nodesets = mesh.attr_or("node_set_names", list());
  if (nodesets.truthy()) {
    long long edges = 0, points = 0;
    for (const Obj& n : to_vector(nodesets)) {
      std::string s = builtin("str")(n).str();
      if (s.rfind("edge_", 0) == 0) ++edges;
      if (s.rfind("point_", 0) == 0) ++points;
    }
    self.attr("log")(gui::tr("Selectable for local mesh controls and loads: {e} edges and {p} points.",
                         "e"_a = integer(edges), "p"_a = integer(points)));
  }
  Obj notes = PyDict_Check(spec.get()) ? spec.attr("get")("notes") : none();
  if (notes.truthy())
    for (const Obj& n : to_vector(notes)) self.attr("log")(add(str(gui::tr("Note: ")), gui::library_text(n)));
  try {
    self.attr("log")(self.attr("quality_text")("short"_a = true));
  } catch (const error_already_set&) {
    Obj e = take_error_if(PyExc_Exception);
    if (e.is_null()) throw;
    self.attr("log")(gui::tr("Could not measure the mesh quality: {e}", "e"_a = gui::error_text(e)), "err");
  }
  // A solve is likely next: its process starts once the mesh is on the screen (a solve that
  // follows at once, then, starts its own).
  gui::tcl_guard([&] {
    gui::after(self.attr("root"), 300, gui::callable([self](const std::vector<Obj>&) -> Obj {
                 prepare_solver(self);
                 return none();
               }, "prepare_solver"));
  });
  std::string step = builtin("str")(self.attr("step")).str();
  if (!r.then.is_none()) {
    // What comes next (a solve) may stop, or be refused, with the step still on show: a step
    // that draws the mesh draws the new one first.
    if (step == "mesh" || step == "loads" || step == "solve") self.attr("show_step")(step, "save"_a = false);
    r.then();
    return;
  }
  if (step != "mesh" && step != "loads" && step != "geometry") step = "mesh";
  self.attr("show_step")(step, "save"_a = false);
}

void poll(std::shared_ptr<Run> r) {
  if (r->thread.attr("is_alive")().truthy()) {
    gui::after(r->self.attr("root"), 100, gui::callable([r](const std::vector<Obj>&) -> Obj {
                 poll(r);
                 return none();
               }, "mesh_poll"));
    return;
  }
  finish(*r);
}

}  // namespace

void add_meshing(Class& c) {
  c.def(
      "generate_mesh", "self, then=None, wait=False",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (self.attr("meshing").truthy()) return none();
        if (!gui::AppRef(self).panel().is_none()) {
          gui::AppRef(self).panel().save();
          self.attr("update_title")();
        }
        // The history's latest entry is then a private copy of the project as it stands (it
        // is never edited, and undo waits for the meshing): the worker reads that one.
        self.attr("_remember")();
        // What the checks find in the Geometry and Mesh steps is said before any worker starts,
        // and the step holding the first problem is shown.
        Obj problems = list();
        const char* first = nullptr;
        for (const Obj& pair : to_vector(mod().attr("P").attr("check_steps")(self.attr("project")))) {
          auto parts = gui::unpack(pair, 2);
          for (const char* step : {"geometry", "mesh"}) {
            if (!equals(parts[0], step)) continue;
            if (!first) first = step;
            append(problems, parts[1]);
          }
        }
        if (problems.truthy()) {
          Obj text = str("\n").attr("join")(problems);
          outcomes(self).set_item("mesh", "failed");
          self.setattr("_mesh_failed", true_());
          set_solve_status(self, gui::N_("Meshing failed."));
          self.attr("update_status")();
          self.attr("log")(gui::tr("Meshing failed: {e}", "e"_a = text), "err");
          message_box(self, "showwarning", str(gui::tr("Mesh")), text);
          self.attr("show_step")(first);
          return none();
        }
        auto r = std::make_shared<Run>();
        r->self = self;
        r->snapshot = self.attr("_snapshot");
        if (r->snapshot.is_none()) r->snapshot = data_copy(self.attr("project"));
        r->key = self.attr("current_mesh_key")();
        r->then = a["then"];
        r->outcome = dict();
        r->stop = import("threading").attr("Event")();
        self.setattr("meshing", true_());
        outcomes(self).set_item("mesh", none());
        self.setattr("_mesh_run", r->stop);
        set_solve_status(self, gui::N_("Meshing ..."));
        self.attr("update_status")();
        gui::tcl_guard([&] { self.attr("root").attr("configure")("cursor"_a = "watch"); });
        self.attr("log")(str(gui::tr("Generating the mesh ...")));
        self.attr("sync_running")();
        if (a["wait"].truthy()) {
          work(*r);
          finish(*r);
          return none();
        }
        Obj target = gui::callable([r](const std::vector<Obj>&) -> Obj {
          work(*r);
          return none();
        }, "mesh_work");
        try {
          r->thread = import("kelmora.gui.design").attr("background")(target);
        } catch (...) {
          // No worker: the window is not left meshing.
          r->outcome.set_item("error", str(gui::caught_text(gui::ErrorForm::as_raised)));
          finish(*r);
          return none();
        }
        self.setattr("_mesh_thread", r->thread);
        gui::after(self.attr("root"), 100, gui::callable([r](const std::vector<Obj>&) -> Obj {
                     poll(r);
                     return none();
                   }, "mesh_poll"));
        return none();
      },
      "Meshes the project: on a worker thread, or on this thread with wait. then() runs after a\n"
      "successful run in place of showing the Mesh step, and a solve asked for meanwhile after it. Problems of the Geometry and Mesh steps\n"
      "are shown (and their step opened) before anything runs; every failure of the run is said\n"
      "as \"Meshing failed: <reason>\"; a run ended by Stop keeps the previous mesh.");
}

}  // namespace kx::app
