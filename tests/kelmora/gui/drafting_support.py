"""Stand-ins for the drawing workspace's neighbours: the design workspace's worker starter
(`background`, a daemon thread as the design module starts it), the main window's commands
(`changed`, `log` recorded) and the command bar (`press` recorded), and a designed plate."""
import gc
import sys
import threading
import types

from kelmora import partfile
from kelmora.gui import widgets
from conftest import StandInApp
from skin_gallery import apply_look


_workers = [0]
_lock = threading.Lock()
_collecting = [True]


def background(target, *args):
    """Runs target(*args) on a daemon thread and returns at once, as the design workspace
    does: a full collection here first, and no automatic collection while a worker runs (a
    collection on the worker could free Tk objects on the wrong thread)."""
    gc.collect()
    with _lock:
        _workers[0] += 1
        if _workers[0] == 1:
            _collecting[0] = gc.isenabled()
            gc.disable()

    def run():
        try:
            target(*args)
        finally:
            with _lock:
                _workers[0] -= 1
                if _workers[0] == 0 and _collecting[0]:
                    gc.enable()
    t = threading.Thread(target=run, daemon=True)
    t.start()
    return t


def install_design(monkeypatch, starter=background):
    """A `kelmora.gui.design` module holding only `background`."""
    mod = types.ModuleType("kelmora.gui.design")
    mod.background = starter
    monkeypatch.setitem(sys.modules, "kelmora.gui.design", mod)
    return mod


class Bar:
    def __init__(self):
        self.pressed = []

    def press(self, name):
        self.pressed.append(name)


class App(StandInApp):
    OWN = ("changes", "lines")

    def __init__(self, root, project, settings=None):
        apply_look(root, "light")
        self.root = root
        self.project = project
        self.settings = {} if settings is None else settings
        self.icons = widgets.Icons(root)
        self.changes = 0
        self.lines = []

    def changed(self):
        self.changes += 1

    def log(self, text, tag=None):
        self.lines.append((text, tag))


class Workspace:
    def __init__(self, app):
        self.app = app
        self.bar = Bar()


def feat(kind, name=None, op="add", **params):
    return {"name": name or kind, "kind": kind, "op": op, "params": params}


def plate_geometry():
    """A 100 x 60 x 10 mm plate about the origin with a 24 mm bore and two 8 mm holes."""
    holes = [feat("cylinder", f"Hole {i}", op="cut", x=x, y=0.0, z=-0.02, ax=0, ay=0, az=0.05, r=0.004)
             for i, x in enumerate((-0.035, 0.035))]
    g = partfile.empty(3)
    g["features"] = [feat("box", "Plate", x=-0.05, y=-0.03, z=-0.005, dx=0.1, dy=0.06, dz=0.01),
                     feat("cylinder", "Bore", op="cut", x=0, y=0, z=-0.02, ax=0, ay=0, az=0.05, r=0.012), *holes]
    return g
