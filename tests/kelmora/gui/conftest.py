"""Fixtures of the window tests (see tk_support.py)."""
import pytest

from tk_support import make_root


@pytest.fixture
def root():
    """A real Tk root window at +0+0, destroyed after the test."""
    r = make_root()
    yield r
    try:
        r.destroy()
    except Exception:
        pass
