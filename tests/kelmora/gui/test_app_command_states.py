"""Commands given while the window is in some state, in the real main window with real events:
Solve asked for while the mesh is made, a switch of the analysis kind, and what an ended solver
process leaves behind."""
import os
from tkinter import ttk

import pytest

from kelmora.gui import app as A
from app_window_support import log_text, meshed, walk
from tk_support import click, enter, park_pointer, pump, pump_until

CANTILEVER, PLATE = 0, 1


def zombies():
    """The children of this process that have ended but were never waited for."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                state, ppid = f.read().rsplit(")", 1)[1].split()[:2]
        except OSError:
            continue
        if state == "Z" and int(ppid) == os.getpid():
            found.append(int(pid))
    return found


def test_solve_asked_while_meshing_follows_the_mesh(win):
    a = win
    a.open_template(PLATE)
    assert a.meshing
    a.root.focus_force()
    a.root.event_generate("<KeyPress>", keysym="F5")
    a.root.event_generate("<KeyPress>", keysym="F5")
    pump(a.root, 20)
    said = "The mesh is being made: the solve starts once it is ready."
    assert log_text(a).count(said) == 1
    pump_until(a.root, lambda: a.proc is None and a.result is not None, "the solve to end", 240)
    assert a.step == "results" and log_text(a).count("Results ready.") == 1
    # The ended solver is waited for: no zombie is left until the next solve.
    pump_until(a.root, lambda: not zombies(), "the solver process to be reaped", 10)


def test_a_command_pressed_and_disabled_under_the_pointer_looks_disabled(win):
    """Solve clicked with the mouse stays under the pointer while the mesh it waits for is
    made: it is disabled, and drawn in the colour of a disabled command, not of one to press."""
    a = win
    meshed(a, PLATE)
    a.project["mesh"]["size"] = a.project["mesh"]["size"] * 0.9     # the mesh is out of date
    solve, mesh, stop = (a.tool_buttons[n] for n in ("solve", "mesh", "stop"))
    enter(solve)
    assert solve.instate(["active"])
    click(solve)
    assert a.meshing and solve.instate(["disabled", "active"]) and mesh.instate(["disabled", "!active"])
    style = ttk.Style(a.root)

    def ink(b):
        return str(style.lookup(b.cget("style"), "foreground", b.state()))
    assert ink(solve) == ink(mesh) != ink(stop)
    park_pointer(a.root)
    pump_until(a.root, lambda: a.proc is None and a.result is not None, "the solve to end", 240)
    enter(solve)
    assert solve.instate(["!disabled", "active"]) and ink(solve) != ink(stop)


def test_solve_asked_while_a_failing_mesh_is_made_is_given_up(win, boxes, monkeypatch, tmp_path):
    a = win
    monkeypatch.setenv("KELMORA_GMSH", str(tmp_path / "no" / "gmsh"))
    monkeypatch.setenv("PATH", str(tmp_path / "empty"))
    a.open_template(PLATE)
    a.solve()
    pump_until(a.root, lambda: not a.meshing, "the meshing to fail", 60)
    assert "the solve asked for meanwhile does not start" in log_text(a)
    assert a.proc is None and a.result is None and boxes[-1][1] == "Mesh"


def radio(a, value):
    return next(w for w in walk(a.inspector) if isinstance(w, ttk.Radiobutton) and w.cget("value") == value)


def test_a_new_analysis_keeps_the_conditions_it_uses(win, monkeypatch):
    a = win
    meshed(a, CANTILEVER)
    asked = []
    monkeypatch.setattr(A.messagebox, "askyesno", lambda *x, **k: asked.append(x[1]) or True)
    a.go_step("analysis")
    pump(a.root, 30)
    click(radio(a, "buckling"))
    pump(a.root, 30)
    assert a.project["analysis"] == "buckling" and asked == []         # every condition stays
    assert set(a.project["bcs"]) == {"left", "right"}
    click(radio(a, "modal"))
    pump(a.root, 30)
    assert a.project["analysis"] == "modal" and a.project["bcs"] == {"left": {"type": "fixed"}}
    assert asked == ["The new analysis does not use the conditions on right: they are cleared. Continue?"]
    click(radio(a, "thermal"))
    pump(a.root, 30)
    assert a.project["analysis"] == "thermal" and not a.project["bcs"]
    assert asked[-1] == "Changing the analysis type or dimension clears the loads and supports. Continue?"
