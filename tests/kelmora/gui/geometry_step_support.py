"""A stand-in main window for the Geometry step and its dialogs: a real Tk root in the
program's look, an inspector frame holding the real GeometryPanel, the real Viewer beside it,
real meshes from runner.build_mesh (real gmsh), and apply_face_names through the real
runner. The commands that the main window's own issues build are recorders (changed,
generate_mesh, import_geometry, name_faces, open_geometry, save_geometry, mesh_info); each
call is written to `calls`. show_step builds the step as the main window does (save unless
told not to, leave, build, view)."""
import atexit
import copy
import json
import os
import shutil
import subprocess
import tempfile
import tkinter
from tkinter import ttk

from kelmora.geometry import find_gmsh
from kelmora.gui import panels, project, runner, settings, widgets
from kelmora.gui import viewer as V
from conftest import StandInApp
from skin_gallery import apply_look
from tk_support import pump

WORK = tempfile.mkdtemp(prefix="kx-geometry-")
atexit.register(shutil.rmtree, WORK, True)


class GeoApp(StandInApp):
    OWN = ("calls", "inspector", "mesh_spec", "panel_class", "mesh_now", "names", "count")

    def __init__(self, root, analysis="static", dim=3, source="build", panel=panels.GeometryPanel):
        apply_look(root)
        root.geometry("1180x860+0+0")
        self.root = root
        self.project = project.new_project(analysis, dim)
        self.project["geometry"]["source"] = source
        self.settings = {"view": copy.deepcopy(settings.DEFAULTS["view"]), "last_dir": ""}
        # Picked in the Matplotlib picture: the OpenGL side's picking is tested on its own.
        self.settings["view"]["renderer"] = "matplotlib"
        self.icons = widgets.Icons(root)
        self.inspector = ttk.Frame(root, style="Panel.TFrame", width=420, padding=12)
        self.inspector.pack(side="left", fill="y")
        self.inspector.pack_propagate(False)
        self.viewer = V.Viewer(root, view=self.settings["view"])
        self.viewer.pack(side="left", fill="both", expand=True)
        self.calls = []
        real_sketch = getattr(self.viewer, "sketch", None)

        def sketch(p):
            self.calls.append(("sketch",))
            if real_sketch is not None:
                return real_sketch(p)
        self.viewer.sketch = sketch
        real_mesh = self.viewer.mesh

        def mesh(m, highlight=None, title=None):
            self.calls.append(("viewer.mesh", title, highlight))
            return real_mesh(m, highlight=highlight, title=title)
        self.viewer.mesh = mesh
        self.panel_class = panel
        self.mesh = self.mesh_spec = self.mesh_key = None
        self.step = "geometry"
        self.panel = None
        pump(root, 20)

    # ---- the step switch of the main window ----
    def show_step(self, step, save=True):
        self.calls.append(("show_step", step, save))
        if save and self.panel is not None:
            try:
                self.panel.save()
            except tkinter.TclError:
                pass
        if self.panel is not None:
            self.panel.leave()
        for child in self.inspector.winfo_children():
            child.destroy()
        self.step = step
        self.panel = self.panel_class(self)
        self.panel.build(self.inspector)
        self.panel.view()
        pump(self.root, 10)
        return self.panel

    # ---- meshes ----
    def current_mesh_key(self):
        g = copy.deepcopy(self.project["geometry"])
        used = set(runner.mesh_face_names(self.project))
        g["names"] = [n for n in g.get("names", []) if n.get("how") != "faces" or n.get("name") in used]
        return json.dumps([g, self.project["dim"], self.project["analysis"], self.project["mesh"]], sort_keys=True,
                          default=str)

    def mesh_now(self):
        """Meshes the project for real and makes the mesh current."""
        work = tempfile.mkdtemp(dir=WORK)
        self.mesh, self.mesh_spec = runner.build_mesh(self.project, work)
        self.mesh_key = self.current_mesh_key()
        return self.mesh

    def apply_face_names(self):
        self.calls.append(("apply_face_names",))
        if self.mesh is None or not (self.mesh_spec or {}).get("base") or self.mesh_key != self.current_mesh_key():
            return
        spec, mesh = runner.apply_face_names(self.mesh_spec, self.project)
        if mesh is not None:
            self.mesh, self.mesh_spec = mesh, spec

    # ---- recorders: the main window's commands ----
    def _record(name):
        def record(self, *args, **kw):
            self.calls.append((name,) + args)
        return record

    changed = _record("changed")
    generate_mesh = _record("generate_mesh")
    import_geometry = _record("import_geometry")
    name_faces = _record("name_faces")
    open_geometry = _record("open_geometry")
    save_geometry = _record("save_geometry")
    mesh_info = _record("mesh_info")

    def names(self):
        return [c[0] for c in self.calls]

    def count(self, name):
        return self.names().count(name)


def step_file(folder, body="Box(1) = {0, 0, 0, 100, 40, 20};\nCylinder(2) = {50, 20, -5, 0, 0, 30, 8};\n"
                           "BooleanDifference{ Volume{1}; Delete; }{ Volume{2}; Delete; }\n", name="part.step"):
    """A STEP file written by Debian's gmsh (millimetres in the file): by default a
    100 x 40 x 20 mm plate with a hole of 8 mm radius."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "part.geo"), "w") as f:
        f.write('SetFactory("OpenCASCADE");\n' + body)
    subprocess.run([find_gmsh(), "part.geo", "-0", "-o", "part.step"], cwd=folder, check=True, capture_output=True,
                   timeout=120)
    if name != "part.step":   # gmsh knows the format by the extension in lower case
        os.replace(os.path.join(folder, "part.step"), os.path.join(folder, name))
    return os.path.join(folder, name)


def stl_cube(path, size=10.0):
    """A closed binary STL cube (12 triangles) of the given size, in the file's own unit."""
    import numpy as np
    from kelmora.triangles import write_stl
    c = np.array([[x, y, z] for x in (0, size) for y in (0, size) for z in (0, size)], float)
    quads = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    tris = []
    for a, b, cc, d in quads:
        tris += [[c[a], c[b], c[cc]], [c[a], c[cc], c[d]]]
    write_stl(path, np.array(tris))
    return path


def feat(kind, name, op="add", **params):
    return {"name": name, "kind": kind, "op": op, "params": params}


def box(name="plate", op="add", x=0.0, y=0.0, z=0.0, dx=0.1, dy=0.05, dz=0.02):
    return feat("box", name, op, x=x, y=y, z=z, dx=dx, dy=dy, dz=dz)


def find(widget, cls, text):
    for c in widget.winfo_children():
        if isinstance(c, cls) and "text" in c.keys() and str(c.cget("text")) == text:
            return c
        got = find(c, cls, text)
        if got is not None:
            return got
    return None


def texts(widget, cls=None):
    out = []
    for c in widget.winfo_children():
        if (cls is None or isinstance(c, cls)) and "text" in c.keys():
            out.append(str(c.cget("text")))
        out += texts(c, cls)
    return out
