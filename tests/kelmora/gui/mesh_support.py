"""A stand-in main window for the Mesh step and its dialogs, until the main window lands: a
real Tk root with a side panel and the real Viewer, real meshes from runner.build_mesh with
the real gmsh, and recorders for the App commands the main window will bring (`changed`,
`generate_mesh`, `mesh_info`, `quality_text`, `known_names`, `show_quality`, `export_mesh`).
`show_step` records its call and shows the step as the main window will: it saves the shown
panel unless told not to, lets it leave, and builds a new panel of the step's class."""
import copy
import ctypes
import json
import os
import tempfile
import time
import tkinter as tk
from tkinter import ttk

from kelmora.gui import panels, project, runner, widgets
from kelmora.gui import viewer as V
from conftest import StandInApp
from skin_gallery import apply_look
from tk_support import pump


def box_project(dim=3, analysis="static"):
    """A built part meshed with one set per face and numbered edges and points."""
    p = project.new_project(analysis, dim)
    g = p["geometry"]
    g["source"] = "build"
    g["auto_names"] = False
    g["separate_faces"] = True
    if dim == 3:
        g["features"] = [{"name": "box", "kind": "box", "op": "add",
                          "params": {"x": 0.0, "y": 0.0, "z": 0.0, "dx": 0.1, "dy": 0.05, "dz": 0.02}}]
        p["mesh"]["size"] = 0.02
    else:
        g["features"] = [{"name": "plate", "kind": "rectangle", "op": "add",
                          "params": {"x": 0.0, "y": 0.0, "width": 0.1, "height": 0.05, "radius": 0.0}}]
        p["mesh"]["size"] = 0.01
    return p


class App(StandInApp):
    OWN = ("STEPS", "calls", "meshing", "side", "spec", "mesh_now", "names")

    STEPS = {"mesh": panels.MeshPanel}

    def __init__(self, root, p, theme="light"):
        apply_look(root, theme)
        root.geometry("1180x980+0+0")
        self.root = root
        self.project = p
        self.step = "mesh"
        self.settings = {"last_dir": ""}
        self.icons = widgets.Icons(root)
        self.side = ttk.Frame(root, style="Panel.TFrame", width=400)
        self.side.pack(side="left", fill="y")
        self.side.pack_propagate(False)
        # Picked in the Matplotlib picture: the OpenGL side's picking is tested on its own.
        self.viewer = V.Viewer(root, view={"renderer": "matplotlib"})
        self.viewer.pack(side="left", fill="both", expand=True)
        self.mesh = None
        self.mesh_key = None
        self.spec = None
        self.panel = None
        self.calls = []
        self.meshing = []  # the `then` of each generate_mesh call, run by mesh_now()
        pump(root, 30)

    # ---- recorders of the commands the main window brings --------------------------------
    def changed(self, field=None):
        self.calls.append(("changed",))

    def current_mesh_key(self):
        p = self.project
        return json.dumps([p["geometry"], p["dim"], p["analysis"], p["mesh"]], sort_keys=True, default=str)

    def generate_mesh(self, then=None):
        self.calls.append(("generate_mesh", then))
        if self.panel is not None:
            self.panel.save()
        self.meshing.append(then)

    def mesh_now(self, keep=None):
        """Meshes the project with the real runner (as a finished background run would) and
        calls the pending follow-up."""
        with tempfile.TemporaryDirectory() as d:
            self.mesh, self.spec = runner.build_mesh(copy.deepcopy(self.project), keep or d)
        self.mesh_key = self.current_mesh_key()
        then = self.meshing.pop() if self.meshing else None
        if then is not None:
            then()
        return self.mesh

    def mesh_info(self):
        if self.mesh is None:
            return "No mesh yet."
        return "%d cells, %d nodes." % (len(self.mesh.cells_by_type()), len(self.mesh.nodes))

    def quality_text(self):
        return "Element quality (1 = ideal): minimum 0.500, mean 0.800."

    def known_names(self):
        return [n for n in (self.mesh.sets if self.mesh is not None else []) if n != "domain"]

    def show_quality(self):
        self.calls.append(("show_quality",))

    def export_mesh(self):
        self.calls.append(("export_mesh",))

    def show_step(self, step, save=True):
        self.calls.append(("show_step", step, save))
        if self.panel is not None:
            if save:
                self.panel.save()
            self.panel.leave()
        for w in self.side.winfo_children():
            w.destroy()
        self.step = step
        self.panel = self.STEPS[step](self)
        self.panel.build(self.side)
        self.panel.view()

    def names(self):
        return [c[0] for c in self.calls]


def start(root, p, theme="light", mesh=False):
    app = App(root, p, theme)
    if mesh:
        app.mesh_now()
    app.show_step("mesh", save=False)
    app.calls.clear()
    pump(root, 30)
    return app


def drive(root, action, after=150):
    """Schedules action(dialog) for the dialog about to open (the newest toplevel), so that
    a modal dialog can be driven from the test; a failing action destroys the dialog."""
    failures = []

    def run():
        tops = [w for w in root.winfo_children() if isinstance(w, panels.Dialog)]
        if not tops:
            root.after(50, run)
            return
        d = tops[-1]
        try:
            d.update()
            action(d)
        except BaseException as e:  # noqa: BLE001 - handed back to the test
            failures.append(e)
            try:
                d.destroy()
            except tk.TclError:
                pass

    root.after(after, run)
    return failures


# ---- real clicks (XTest): a toplevel's grab discards synthetic-free real input ------------
_x11 = None


def xclick(widget, x, y, ctrl=False):
    """A real click of the first button at (x, y) of the widget, through the XTest
    extension, holding Ctrl when asked."""
    global _x11
    if _x11 is None:
        x11 = ctypes.CDLL("libX11.so.6")
        xt = ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        for f in (xt.XTestFakeMotionEvent,):
            f.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        xt.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xt.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        _x11 = (x11, xt, x11.XOpenDisplay(os.environ["DISPLAY"].encode()))
    x11, xt, d = _x11
    root = widget.winfo_toplevel()
    xt.XTestFakeMotionEvent(d, -1, widget.winfo_rootx() + int(x), widget.winfo_rooty() + int(y), 0)
    x11.XFlush(d)
    pump(root, 60)
    ctrl_code = x11.XKeysymToKeycode(d, 0xFFE3)
    if ctrl:
        xt.XTestFakeKeyEvent(d, ctrl_code, 1, 0)
    xt.XTestFakeButtonEvent(d, 1, 1, 0)
    x11.XFlush(d)
    pump(root, 40)
    xt.XTestFakeButtonEvent(d, 1, 0, 0)
    if ctrl:
        xt.XTestFakeKeyEvent(d, ctrl_code, 0, 0)
    x11.XFlush(d)
    pump(root, 150)
    time.sleep(0.3)  # the next press is no double-click
