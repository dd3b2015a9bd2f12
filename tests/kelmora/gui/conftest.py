"""Fixtures of the window tests (see tk_support.py) and the base of their stand-ins of the main
window."""
import functools
import gc

import pytest

from tk_support import make_root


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


@pytest.fixture(autouse=True)
def collect_on_the_tk_thread():
    """Tk objects left in reference cycles by a test are collected here, on the Tk thread, and
    the survivors frozen out of later collections. Otherwise a collection that happens to run
    in a worker thread of a later test frees them there, and Tcl aborts the process."""
    yield
    gc.collect()
    gc.freeze()


class StandInApp:
    """The base of every stand-in of the main window `App` in these tests.

    What the other window modules use of the App is declared once, in the C++ layer, and shown
    as `kelmora.gui.app.CONTRACT`. A stand-in gives the members of it that its module needs; the
    rest of its public names (its recorders, the frames it lays out) are listed in `OWN`. Any
    other public name, a member misspelt or one the real App does not have, fails when the
    stand-in is defined or set, instead of letting a test pass against a window that does not
    exist; a member of the contract that a stand-in lacks is named when a module reaches it."""

    OWN = ()

    def __init_subclass__(cls, **kw):
        super().__init_subclass__(**kw)
        for name in vars(cls):
            cls._check_member(name)

    @classmethod
    def _check_member(cls, name):
        if name.startswith("_") or name == "OWN" or name in app_contract() or name in cls.OWN:
            return
        raise TypeError(f"{cls.__name__}.{name} is no member of the main window that other modules use "
                        f"(kelmora.gui.app.CONTRACT); a name only the tests use goes in {cls.__name__}.OWN")

    def __setattr__(self, name, value):
        type(self)._check_member(name)
        super().__setattr__(name, value)

    def __getattr__(self, name):
        if name in app_contract():
            raise AttributeError(f"the stand-in {type(self).__name__} has no {name!r}, a member of the main window "
                                 f"that the module under test uses")
        raise AttributeError(f"{type(self).__name__!r} object has no attribute {name!r}")


@functools.cache
def app_contract():
    """The names of kelmora.gui.app.CONTRACT (read when first asked: the window modules load
    after the test session has its display)."""
    from kelmora.gui import app
    return frozenset(app.CONTRACT)
