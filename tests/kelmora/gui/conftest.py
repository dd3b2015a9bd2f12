"""Fixtures of the window tests (see tk_support.py) and the base of their stand-ins of the main
window."""
import functools
import gc
import sys

import pytest

import kelmora.gui.skin  # noqa: F401  (the drawn look over every plain one, as the program has it)
from tk_support import make_root, pump


@pytest.fixture
def root():
    """A real Tk root window at +0+0, destroyed after the test (its garbage is collected by
    collect_on_the_tk_thread below)."""
    r = make_root()
    yield r
    try:
        r.destroy()
    except Exception:
        pass


@pytest.fixture
def keep_look():
    """The styles add roles to the live palette: the test leaves it, and the pixel factor, as
    it found them."""
    from kelmora.gui import widgets as w
    saved, f = dict(w.PAL), w.PX["f"]
    yield
    w.PAL.clear()
    w.PAL.update(saved)
    w.PX["f"] = f


@pytest.fixture(autouse=True)
def keep_units():
    """The display units are the process's (a main window sets those of its settings): each
    test leaves them as it found them."""
    from kelmora.gui import widgets as w
    saved = w.units()
    yield
    w.set_units(saved)


@pytest.fixture(autouse=True)
def keep_pixel_factor():
    """The pixel factor and the sketch editor's pick radius made from it are the process's too
    (a main window sets both from its scale setting): each test leaves them as it found them."""
    from kelmora.gui import sketchpad, widgets as w
    f, pick = w.PX["f"], sketchpad.PICK_PX
    yield
    w.PX["f"], sketchpad.PICK_PX = f, pick


@pytest.fixture(autouse=True, scope="module")
def keep_units_of_the_module():
    """The same for a module whose shared main window (a module fixture, made before any
    test's own fixtures) sets other units."""
    from kelmora.gui import widgets as w
    saved = w.units()
    yield
    w.set_units(saved)


@pytest.fixture(autouse=True, scope="module")
def keep_look_of_the_module():
    """A module's shared main window (a module fixture, out of reach of keep_look) applies the
    look of its settings, which refills the live palette and adds the roles of the styles to
    it: the module leaves the palette, and the pixel factor, as it found them."""
    from kelmora.gui import sketchpad, widgets as w
    saved, f, pick = dict(w.PAL), w.PX["f"], sketchpad.PICK_PX
    yield
    w.PAL.clear()
    w.PAL.update(saved)
    w.PX["f"], sketchpad.PICK_PX = f, pick


@pytest.fixture(autouse=True)
def collect_on_the_tk_thread(request):
    """Tk objects left in reference cycles by a test (panels and dialogs hold Tk variables in
    them) are collected here, on the Tk thread, and the survivors frozen out of later
    collections. Otherwise a collection that happens to run in a worker thread of a later test
    frees them there, and Tcl aborts the process. The fixture values are let go first: pytest
    would hold them until after this teardown."""
    yield
    request.node.funcargs.clear()
    gc.collect()
    gc.freeze()


@pytest.fixture
def home(tmp_path_factory, monkeypatch):
    """The test's own settings folder (KELMORA_HOME), empty at the start and apart from its
    tmp_path."""
    folder = tmp_path_factory.mktemp("home")
    monkeypatch.setenv("KELMORA_HOME", str(folder))
    return folder


@pytest.fixture
def boxes(monkeypatch):
    """The message boxes shown (errors, warnings, notes), as (kind, title, text), instead of
    shown."""
    from tkinter import messagebox
    said = []
    for kind in ("showerror", "showwarning", "showinfo"):
        monkeypatch.setattr(messagebox, kind, lambda *a, kind=kind, **k: said.append((kind, a[0], a[1])))
    return said


@pytest.fixture
def answered(root):
    """Tk's own message boxes shown for real: each, once it has been up for 0.6 s (long enough
    for the window's watches to look at it), is closed by a real click on its first button (OK,
    or Yes). The boxes closed, as (title, text)."""
    import time
    box, said, seen = ".__tk__messagebox", [], {"since": None, "on": True}

    def up():
        try:
            return int(root.tk.call("winfo", "exists", box)) and int(root.tk.call("winfo", "ismapped", box))
        except Exception:
            return False

    def look():
        if not seen["on"]:
            return
        if not up():
            seen["since"] = None
        elif seen["since"] is None:
            seen["since"] = time.monotonic()
        elif time.monotonic() - seen["since"] > 0.6:
            said.append((str(root.tk.call("wm", "title", box)), str(root.tk.call(box + ".msg", "cget", "-text"))))
            ok = next(w for w in root.tk.splitlist(root.tk.call("winfo", "children", box))
                      if root.tk.call("winfo", "class", w) == "TButton")
            x, y = int(root.tk.call("winfo", "width", ok)) // 2, int(root.tk.call("winfo", "height", ok)) // 2
            for event in ("<Enter>", "<ButtonPress-1>", "<ButtonRelease-1>"):
                root.tk.call("event", "generate", ok, event, "-x", x, "-y", y)
            seen["since"] = None
        root.after(50, look)

    root.after(50, look)
    yield said
    seen["on"] = False


@pytest.fixture
def make_app(root, home, keep_look):
    """make_app(theme="light", **settings) builds the real main window `App` in the test's root
    with these settings over the defaults. After the test what each window left running ends
    (its solver process, meshing and part builds), its work folder goes, and the root with its
    parts, which refer to each other, is freed here on the Tk thread."""
    from kelmora.gui import app as A, settings as S
    made = []

    def build(theme="light", **entries):
        s = S.load()
        s["theme"] = theme
        s.update(entries)
        a = A.App(root, s)
        made.append(a)
        pump(root, 80)
        return a

    yield build
    for a in made:
        try:
            a.shutdown()
        except Exception:
            pass
    made.clear()
    try:
        root.destroy()
    except Exception:
        pass
    gc.collect()


@pytest.fixture
def win(root, make_app, boxes):
    """The real main window at 1280 x 900 with the default settings, its message boxes
    recorded (`boxes`)."""
    root.geometry("1280x900+0+0")
    return make_app()


@pytest.fixture
def design_stub(monkeypatch):
    """A stand-in of the design module for the Geometry step on a stand-in main window: no
    part is designed unless the test sets `on` (or its own `design_mode`), `Workspace` is
    the test's to set, and the one starter of worker threads (`background`) is the real one."""
    import types
    from kelmora.gui.design import background
    stub = types.ModuleType("kelmora.gui.design")
    stub.on = False
    stub.design_mode = lambda p: stub.on
    stub.background = background
    monkeypatch.setitem(sys.modules, "kelmora.gui.design", stub)
    return stub


class StandIn:
    """The base of the tests' stand-ins of an object that other window modules call into.

    What those modules use of it is declared once, in the C++ layer, and shown as the tuple
    CONTRACT of its module (`MODULE`). A stand-in gives the members of it that its test needs;
    the rest of its public names (its recorders, the frames it lays out) are listed in `OWN`.
    Any other public name, a member misspelt or one the real object does not have, fails when
    the stand-in is defined or set, instead of letting a test pass against an object that does
    not exist; a member of the contract that a stand-in lacks is named when a module reaches it."""

    MODULE, WHAT = None, None
    OWN = ()

    def __init__(self, **members):
        for name, value in members.items():
            setattr(self, name, value)

    def __init_subclass__(cls, **kw):
        super().__init_subclass__(**kw)
        if cls.MODULE is not None:
            for name in vars(cls):
                cls._check_member(name)

    @classmethod
    def _check_member(cls, name):
        if name.startswith("_") or name in ("OWN", "MODULE", "WHAT") or name in contract_of(cls.MODULE) \
                or name in cls.OWN:
            return
        raise TypeError(f"{cls.__name__}.{name} is no member of {cls.WHAT} that other modules use "
                        f"({cls.MODULE}.CONTRACT); a name only the tests use goes in {cls.__name__}.OWN")

    def __setattr__(self, name, value):
        type(self)._check_member(name)
        super().__setattr__(name, value)

    def __getattr__(self, name):
        if name in contract_of(type(self).MODULE):
            raise AttributeError(f"the stand-in {type(self).__name__} has no {name!r}, a member of {self.WHAT} "
                                 f"that the module under test uses")
        raise AttributeError(f"{type(self).__name__!r} object has no attribute {name!r}")


class StandInApp(StandIn):
    """A stand-in of the main window `App`."""
    MODULE, WHAT = "kelmora.gui.app", "the main window"


class StandInViewer(StandIn):
    """A stand-in of the view in the main window's stage (`Viewer`)."""
    MODULE, WHAT = "kelmora.gui.viewer", "the view"


@functools.cache
def contract_of(module):
    """The names of module.CONTRACT (read when first asked: the window modules load after the
    test session has its display)."""
    import importlib
    return frozenset(importlib.import_module(module).CONTRACT)
