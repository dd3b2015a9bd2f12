"""Mouse-wheel routing: a turn reaches the view under the pointer once, whatever has focus."""
import sys
import tkinter
from tkinter import ttk

import pytest

import kelmora.gui.widgets as W
from tk_support import pump, wheel


@pytest.fixture
def window(root):
    """A window with a field holding the focus, a view and a bar floated over the view."""
    field = ttk.Entry(root)
    field.pack()
    view = tkinter.Canvas(root, width=200, height=120, background="white")
    view.pack()
    bar = tkinter.Frame(view, width=30, height=30, background="grey")
    bar.place(x=160, y=0)
    pump(root, 30)
    field.focus_force()
    pump(root, 30)
    calls, app_calls = [], []
    router = W.wheel_router(view)
    router.register(view, lambda e, steps, x, y: calls.append((steps, x, y)))
    root.bind_all("<MouseWheel>", lambda e: app_calls.append(e.delta), "+")
    return root, field, view, bar, router, calls, app_calls


def turn(view, delta, time, x=50, y=40):
    wheel(view, delta, x, y, time=time)


def test_one_turn_reaches_the_view_once(window):
    root, field, view, bar, router, calls, app_calls = window
    assert root.focus_get() is field
    turn(view, 3, 1000)
    assert calls == [(3.0, 50, 40)] and app_calls == []
    turn(view, 3, 1000)  # the same event again: taken already
    assert len(calls) == 1 and app_calls == []
    turn(view, -7, 2000)
    assert calls[-1] == (-5.0, 50, 40)


def test_turn_over_a_floating_bar_is_not_routed(window):
    root, field, view, bar, router, calls, app_calls = window
    turn(view, 3, 3000, x=170, y=10)
    assert calls == [] and app_calls == [3]


def test_zero_delta_is_taken_without_a_call(window):
    root, field, view, bar, router, calls, app_calls = window

    class E:
        time, x_root, y_root, delta, widget = 5, view.winfo_rootx() + 5, view.winfo_rooty() + 5, 0, field
    assert router._event(E) == "break" and router._seen == (5, E.x_root, E.y_root, 0) and calls == []


def test_windows_steps(window, monkeypatch):
    root, field, view, bar, router, calls, app_calls = window
    monkeypatch.setattr(sys, "platform", "win32")
    for t, delta in enumerate((120, 240, -120, 60, 1200)):
        turn(view, delta, 4000 + t)
    assert [c[0] for c in calls] == [1.0, 2.0, -1.0, 0.5, 5.0]


def test_register_and_routers(window):
    root, field, view, bar, router, calls, app_calls = window
    other = tkinter.Canvas(root)
    router.register(other, print)
    later = lambda *a: None
    router.register(view, later)
    assert [w for w, _ in router.views] == [other, view] and router.views[-1][1] is later
    assert W.wheel_router(other) is router and W.wheel_router(field) is router
    top = tkinter.Toplevel(root)
    assert W.wheel_router(top) is not router
    other.destroy()
    router.register(view, later)
    assert [w for w, _ in router.views] == [view]
    assert router._alive(other) is False
