"""Fixtures of the window tests (see tk_support.py)."""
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
