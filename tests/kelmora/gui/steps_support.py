"""A stand-in main window for the Material, Loads, Solve and Results steps: a real Tk root
with the look applied, an inspector frame, the real Viewer beside it, real meshes and real
results of runner.solve. Only the commands that the main window itself will carry out are
recorders (changed, solve, stop, sync_running, generate_mesh, draw_result, the exports); each
call is written to `calls`. show_step builds the step's panel into the emptied inspector as
the main window does (save, leave, build, view)."""
import atexit
import copy
import functools
import os
import shutil
import tempfile
from tkinter import ttk

from kelmora import Mesh
from kelmora.gui import panels, project, runner, settings, templates, translations
from kelmora.gui import viewer as V
from kelmora.gui import widgets
from conftest import StandInApp
from skin_gallery import apply_look
from tk_support import pump

STEPS = {"material": panels.MaterialPanel, "loads": panels.LoadsPanel, "solve": panels.SolvePanel,
         "results": panels.ResultsPanel}
WORK = tempfile.mkdtemp(prefix="kx-steps-")
atexit.register(shutil.rmtree, WORK, True)


class StepApp(StandInApp):
    OWN = ("calls", "inspector", "stale", "names", "count")

    def __init__(self, root, analysis="static", dim=2, mesh=None, theme="light"):
        apply_look(root, theme)
        root.geometry("1180x900+0+0")
        self.root = root
        self.project = project.new_project(analysis, dim)
        self.settings = {"view": copy.deepcopy(settings.DEFAULTS["view"])}
        # Picked in the Matplotlib picture: the OpenGL side's picking is tested on its own.
        self.settings["view"]["renderer"] = "matplotlib"
        self.icons = widgets.Icons(root)
        self.inspector = ttk.Frame(root, style="Panel.TFrame", width=400, padding=12)
        self.inspector.pack(side="left", fill="y")
        self.inspector.pack_propagate(False)
        self.viewer = V.Viewer(root, view=self.settings["view"])
        self.viewer.pack(side="left", fill="both", expand=True)
        # The geometry sketch and the particle switch are recorded on their way to the viewer.
        for name in ("sketch", "toggle_particles"):
            real = getattr(self.viewer, name, None)

            def recorded(*args, _name=name, _real=real):
                self.calls.append((_name,))
                return _real(*args) if _real is not None else None
            setattr(self.viewer, name, recorded)
        if not hasattr(self.viewer, "particles_running"):
            self.viewer.particles_running = lambda: False
        self.mesh = mesh
        self.selected_set = None
        self.solve_status = "Ready."
        self.result = None
        self.result_mesh = None
        self.view_state = {}
        self.stale = False
        self.step = None
        self.panel = None
        self.calls = []
        pump(root, 20)

    # ---- the step switch of the main window ----
    def show_step(self, step, save=True):
        self.calls.append(("show_step", step, save))
        if save and self.panel is not None:
            self.panel.save()
        if self.panel is not None:
            self.panel.leave()
        for child in self.inspector.winfo_children():
            child.destroy()
        self.step = step
        self.panel = STEPS[step](self)
        self.panel.build(self.inspector)
        self.panel.view()
        pump(self.root, 10)
        return self.panel

    # ---- recorders: the main window's commands ----
    def _record(name):
        def record(self, *args, **kw):
            self.calls.append((name,) + args)
        return record

    changed = _record("changed")
    solve = _record("solve")
    stop = _record("stop")
    sync_running = _record("sync_running")
    generate_mesh = _record("generate_mesh")
    draw_result = _record("draw_result")
    save_image = _record("save_image")
    export_vtk = _record("export_vtk")
    export_csv = _record("export_csv")

    def result_stale(self):
        return self.stale

    def result_state(self):
        return None if self.result is None else "stale" if self.stale else "converged"

    def result_style(self):
        for style in (self.view_state.get("style"), self.settings["view"].get("style")):
            if style in V.STYLES:
                return style
        return "contours"

    def field_label(self, k):
        f = self.result["fields"][k]
        text = translations.tr(f["label"]).format(**f["args"])
        unit = widgets.units().unit(f["kind"]) if f["kind"] else ""
        return text + " (%s)" % unit if unit else text

    def vector_choices(self):
        r = self.result
        if r is None:
            return []
        out = []
        if r["modes"] or r["displacement"] is not None:
            out.append("displacement")
        if "velocity" in r["fields"] or "vx" in r["fields"]:
            out.append("velocity")
        if "von_mises" in r["fields"] and not r["modes"]:
            out.append("principal")
        return ["auto"] + out if out else []

    def current_unit(self):
        r = self.result
        if r is None or r["modes"]:
            return ""
        k = self.view_state.get("field")
        kind = r["fields"][k if k in r["fields"] else r["default"]]["kind"]
        return widgets.units().unit(kind) if kind else ""

    def names(self):
        return [c[0] for c in self.calls]

    def count(self, name):
        return self.names().count(name)


# ---- real meshes and results, made once per test session ------------------------------

@functools.lru_cache(maxsize=None)
def meshed(template):
    """(project, mesh, mesh_spec) of a worked example, meshed for real (gmsh for file meshes)."""
    p = getattr(templates, template)()
    mesh, spec = runner.build_mesh(p, os.path.join(WORK, template))
    return p, mesh, spec


@functools.lru_cache(maxsize=None)
def solved(case):
    """(project, mesh, result) of a real solve: "plate" (static 2D), "modal" (3D beam),
    "bracket" (static 3D), "steady" and "transient" (2D cavity flow, a few iterations)."""
    import warnings
    template = {"plate": "cantilever_2d", "modal": "beam_modal_3d", "bracket": "bracket_3d",
                "steady": "cavity_cfd", "transient": "cavity_cfd"}[case]
    p, mesh, spec = meshed(template)
    p = copy.deepcopy(p)
    if case == "steady":
        p["solver"]["max_iter"] = 20
    if case == "transient":
        p["solver"].update(steady=False, steps=2, max_outer=3, dt=0.01)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return p, mesh, runner.solve(p, spec)


def plate_mesh():
    return Mesh.rectangle(0.2, 0.05, 8, 2, "quad4", 0.0)
