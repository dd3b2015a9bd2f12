"""Support of the feature, tunnel and Geometry step tests: a small stand-in of the main
window (a real Tk root in the program's look, optionally the real Viewer, recorders for the
commands that later issues build) and `drive`, which runs a modal dialog's constructor
while scheduled steps act in its window, as a user would."""
import tkinter as tk

from kelmora.gui import panels, project, sketcher, widgets
from kelmora.gui import viewer as V
from conftest import StandInApp
from skin_gallery import apply_look
from tk_support import pump


class Recorder:
    """Records every method called on it as (name, arguments)."""

    def __init__(self, calls):
        self._calls = calls

    def __getattr__(self, name):
        return lambda *a, **k: self._calls.append((name, a))


class App(StandInApp):
    OWN = ("calls", "features", "names")

    def __init__(self, root, analysis="static", dim=3, viewer=False, source="build"):
        apply_look(root)
        root.geometry("1000x760+0+0")
        self.root = root
        self.project = project.new_project(analysis, dim)
        self.project["geometry"]["source"] = source
        self.icons = widgets.Icons(root)
        self.calls = []
        self.step = "geometry"
        self.settings = {}
        if viewer:
            # Picked in the Matplotlib picture: the OpenGL side's picking is tested on its own.
            self.viewer = V.Viewer(root, icons=self.icons, view={"renderer": "matplotlib"})
            self.viewer.pack(fill="both", expand=True)
            pump(root, 30)
        else:
            self.viewer = Recorder(self.calls)

    @property
    def features(self):
        return self.project["geometry"]["features"]

    def changed(self, field=None):
        self.calls.append(("changed", ()))

    def show_step(self, step, save=True):
        self.calls.append(("show_step", (step, save)))

    def open_geometry(self, path=None):
        self.calls.append(("open_geometry", (path,)))

    def save_geometry(self):
        self.calls.append(("save_geometry", ()))

    def names(self):
        return [c[0] for c in self.calls]


def feat(kind, name, op="add", **params):
    return {"name": name, "kind": kind, "op": op, "params": params}


def box(name="box 1", op="add", x=0.0, y=0.0, z=0.0, dx=0.1, dy=0.05, dz=0.02):
    return feat("box", name, op, x=x, y=y, z=z, dx=dx, dy=dy, dz=dz)


def rect_sketch(plane="XY", x=0.01, y=0.01, w=0.02, h=0.01, n=1):
    """A sketch of n rectangles side by side."""
    ents = [{"type": "rectangle", "x": x + 2 * i * w, "y": y, "w": w, "h": h, "radius": 0.0} for i in range(n)]
    return {"plane": plane, "offset": 0.0, "entities": ents}


def windows(root):
    """The open dialogs and sketch editors, outermost first."""
    out = []

    def walk(w):
        for c in w.winfo_children():
            if isinstance(c, (panels.Dialog, sketcher.SketchEditor)):
                out.append(c)
            walk(c)
    walk(root)
    return out


AGAIN = object()


def drive(root, make, *steps, delay=60):
    """Runs make() (a dialog's constructor, which returns when its window closes) while the
    steps run one after the other, each given the innermost open dialog. A step returning
    AGAIN is tried again later. A failing step closes every dialog and its error is raised
    here; so is a dialog left open after the last step."""
    errors, left, done = [], list(steps), []

    def close_all():
        for w in reversed(windows(root)):
            try:
                w.destroy()
            except tk.TclError:
                pass

    def step():
        if done:
            return
        wins = windows(root)
        try:
            if not wins:
                raise AssertionError("no dialog is open")
            if left[0](wins[-1]) is AGAIN:
                root.after(delay, step)
                return
            left.pop(0)
        except BaseException as e:  # noqa: B902 (the dialog must close, or the test hangs)
            errors.append(e)
            close_all()
            return
        if left:
            root.after(delay, step)
        else:
            pending.append(root.after(1500, stray))

    def stray():
        if not done and windows(root):
            left_open = windows(root)[-1]
            errors.append(AssertionError("a dialog was left open: %r" % getattr(left_open, "err", left_open).cget("text")))
            close_all()

    pending = []
    root.after(delay, step)
    try:
        got = make()
    finally:
        done.append(True)
        for job in pending:    # the check for a left-open dialog dies with the window
            try:
                root.after_cancel(job)
            except tk.TclError:
                pass               # it has run already
    if errors:
        raise errors[0]
    assert not left, "the dialog closed before every step ran"
    return got


def error_text(d):
    return d.err.cget("text")


def real_click(widget, x, y, ctrl=False):
    """A click as the X server sees it (XTest): it reaches the widget only if no other window
    holds the input grab. Returns False when XTest is not available."""
    import ctypes
    import os
    try:
        x11, xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
    except OSError:
        return False
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    d = x11.XOpenDisplay(os.environ["DISPLAY"].encode())
    if not d:
        return False
    try:
        ctrl_key = x11.XKeysymToKeycode(d, 0xFFE3) if ctrl else 0
        xtst.XTestFakeMotionEvent(d, -1, widget.winfo_rootx() + int(x), widget.winfo_rooty() + int(y), 0)
        x11.XFlush(d)
        pump(widget, 30)
        if ctrl_key:
            xtst.XTestFakeKeyEvent(d, ctrl_key, 1, 0)
        xtst.XTestFakeButtonEvent(d, 1, 1, 0)
        xtst.XTestFakeButtonEvent(d, 1, 0, 40)
        if ctrl_key:
            xtst.XTestFakeKeyEvent(d, ctrl_key, 0, 0)
        x11.XFlush(d)
    finally:
        x11.XCloseDisplay(d)
    pump(widget, 80)
    return True
