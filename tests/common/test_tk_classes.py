"""C++ classes derived from Tk classes open real windows, and subclass across modules."""

import inspect
import tkinter as tk

import pytest


@pytest.fixture
def root():
    r = tk.Tk()
    r.withdraw()
    yield r
    r.destroy()


def run_until(root, done, limit_ms=5000):
    waited = 0
    while not done() and waited < limit_ms:
        root.update()
        root.after(10)
        waited += 10
    return done()


def test_window_with_a_re_arming_timer(root):
    from _kxtest_tkbase import TimerWindow

    assert str(inspect.signature(TimerWindow)) == "(master=None, title='Credits', *, width=320, ticks=5, **kw)"
    w = TimerWindow(root, ticks=4, background="white")
    assert isinstance(w, tk.Toplevel)
    assert w.title() == "Credits" and w.cget("background") == "white"
    assert run_until(root, lambda: w.ticks == 4)
    root.update()
    assert w.label.cget("text") == "Ticks: 4" and w.winfo_ismapped()
    assert w.built == ["base"]
    w.destroy()


def test_subclass_in_another_module_overrides_a_method_init_calls(root):
    from _kxtest_tksub import FancyWindow

    w = FancyWindow(root, title="Fancy", ticks=2)
    assert w.built == ["base", "sub"]
    assert w.title() == "Fancy"
    assert run_until(root, lambda: w.ticks == 2)
    w.button.invoke()  # closes the window
    assert not w.winfo_exists()


def test_python_subclass_of_the_cpp_window(root):
    from _kxtest_tkbase import TimerWindow

    class Mine(TimerWindow):
        def _build(self):
            self.built.append("python")
            tk.Label(self, text="mine").pack()
            self.label = tk.Label(self)

    w = Mine(root, ticks=1)
    assert w.built == ["python"]
    assert run_until(root, lambda: w.ticks == 1)
    w.destroy()
