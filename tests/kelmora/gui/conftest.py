"""Fixtures of the window tests (see tk_support.py)."""
import gc

import pytest

from tk_support import make_root


@pytest.fixture
def root():
    """A real Tk root window at +0+0, destroyed after the test."""
    # Windows of earlier tests left in reference cycles are freed here, on Tk's thread: a
    # collection in another thread (a test's worker) would abort the interpreter in Tcl.
    gc.collect()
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
