"""A recording stand-in of the main window `App` for the windows that drive it (the New
project window, the tutorial window): the attributes they read and the methods they call,
each call written to `calls` as (name, arguments)."""
import copy
from tkinter import ttk

from kelmora.gui import project, widgets
from conftest import StandInApp
from skin_gallery import apply_look


class Panel:
    """A step panel whose save() writes what the user typed into the project."""

    def __init__(self, app, key, typed=None, ws=None, fail=False):
        self.app, self.key, self.typed, self.fail = app, key, typed or {}, fail
        if ws is not None:
            self.ws = ws

    def save(self):
        if self.fail:
            import tkinter
            raise tkinter.TclError('invalid command name ".!frame"')
        self.app.project.update(copy.deepcopy(self.typed))


class Workspace:
    def __init__(self):
        self.tabs = []

    def tab_changed(self, key):
        self.tabs.append(key)


class App(StandInApp):
    OWN = ("calls", "discard", "is_busy", "meshes", "workspace", "names")

    def __init__(self, root, settings=None, theme="light"):
        apply_look(root, theme)
        self.root = root
        self.settings = {} if settings is None else settings
        self.icons = widgets.Icons(root)
        self.project = project.new_project("static", 2)
        self.panel = None
        self.view_state = {}
        self.calls = []
        self.is_busy = False
        self.discard = True
        self.meshes = []  # the ends of generate_mesh's runs, called by the test: a new mesh, then `then`
        self.mesh = self.result = self.proc = None
        self.meshing = False
        self.workspace = None  # a Workspace put on the geometry panel
        self.stage_body = ttk.Frame(root)  # where the view would be
        self.stage_body.pack(fill="both", expand=True)

    def busy(self):
        self.calls.append(("busy", ()))
        return self.is_busy

    def confirm_discard(self):
        self.calls.append(("confirm_discard", ()))
        return self.discard

    def load_project(self, p, path):
        self.calls.append(("load_project", (p["analysis"], p["dim"], path)))
        self.project, self.view_state = p, {}
        self.show_step("analysis", save=False)

    def changed(self, field=None):
        self.calls.append(("changed", ()))

    def show_step(self, key, save=True):
        self.calls.append(("show_step", (key, save)))
        ws = self.workspace if key == "geometry" else None
        self.panel = Panel(self, key, ws=ws)

    def generate_mesh(self, then=None):
        self.calls.append(("generate_mesh", ()))
        self.meshing = True

        def made():
            self.meshing, self.mesh = False, object()
            if then:
                then()
        self.meshes.append(made)

    def solve(self):
        self.calls.append(("solve", ()))

    def names(self):
        return [c[0] for c in self.calls]
