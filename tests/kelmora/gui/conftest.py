"""Fixtures of the window tests (see tk_support.py)."""
import gc

import pytest

from tk_support import make_root


@pytest.fixture
def root():
    """A real Tk root window at +0+0, destroyed after the test. Windows whose parts refer to
    each other are freed here too, on the Tk thread: left to a later collection, they could
    be collected in a thread another test starts, which Tcl does not survive."""
    r = make_root()
    yield r
    try:
        r.destroy()
    except Exception:
        pass
    del r
    gc.collect()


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
