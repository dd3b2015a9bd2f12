"""The main window's workflow: step statuses from the project, mesh, result and solver, step
tiles, the rail in the navigator (grabbed in the three themes, hovered and clicked), switching
steps with show_step and go_step, and the stage, command-bar and hint hooks."""
import sys
import tkinter
from tkinter import ttk

import pytest

from kelmora.gui import app as A
from kelmora.gui import settings as S
from kelmora.gui import translations, widgets
from tk_support import grab, hex_at, pump


@pytest.fixture
def win(make_app):
    return make_app()


class Mesh:
    """A real 1,200-triangle mesh that names only the given boundary sets."""

    def __init__(self, sets=(), n_cells=1200):
        from kelmora import Mesh as RealMesh
        self._real = RealMesh.rectangle(1.0, 1.0, 30, 20, "tri3")
        self.sets, self.n_cells, self.element = {s: None for s in sets}, n_cells, "tri3"
        self.facet_set_names, self.node_set_names = tuple(sets), ()

    def __getattr__(self, name):
        return getattr(self._real, name)


class Proc:
    def __init__(self, alive):
        self.alive = alive

    def is_alive(self):
        return self.alive


# ---- statuses ------------------------------------------------------------------------------

STATUS_CASES = [
    # mesh sets, mesh key differs, bcs, proc alive, result, result stale -> mesh, loads, solve, results
    (None, False, {}, None, False, False, ("todo", "todo", "todo", "todo")),
    (None, False, {"left": {}}, None, False, False, ("todo", "todo", "todo", "todo")),
    ((), False, {"left": {}}, None, False, False, ("done", "todo", "todo", "todo")),
    (("left", "right"), False, {"left": {}, "right": {}}, None, False, False, ("done", "done", "todo", "todo")),
    (("left", "top"), False, {"left": {}, "right": {}}, None, False, False, ("done", "stale", "todo", "todo")),
    (("left",), True, {"left": {}}, None, False, False, ("stale", "done", "todo", "todo")),
    (("left",), True, {}, None, False, False, ("stale", "todo", "todo", "todo")),
    (("left",), False, {"left": {}}, True, True, False, ("done", "done", "running", "done")),
    (("left",), False, {"left": {}}, False, True, True, ("done", "done", "stale", "stale")),
    (("left",), False, {"left": {}}, None, True, False, ("done", "done", "done", "done")),
    # a current result whose run did not converge, or was stopped, gets no tick either
    (("left",), False, {"left": {}}, None, {"converged": False}, False, ("done", "done", "stale", "stale")),
    (("left",), False, {"left": {}}, None, {"stopped": True}, False, ("done", "done", "stale", "stale")),
]


def test_statuses(win):
    a = win
    a.current_mesh_key = lambda: "now"
    for sets, moved, bcs, alive, result, stale, want in STATUS_CASES:
        a.mesh = None if sets is None else Mesh(sets)
        a.mesh_key = "before" if moved else "now"
        a.project["bcs"] = bcs
        a.proc = None if alive is None else Proc(alive)
        a.result = result if isinstance(result, dict) else {"x": 1} if result else None
        a.result_stale = lambda s=stale: s
        got = a.statuses()
        assert list(got) == [s[0] for s in A.STEPS]
        assert got["analysis"] == "done"
        assert (got["mesh"], got["loads"], got["solve"], got["results"]) == want, (sets, moved, bcs, alive)
    a.proc = a.result = a.mesh = None


def test_problems_tagged_analysis_show_on_material(win, monkeypatch):
    a = win
    monkeypatch.setattr(A.P, "check_steps", lambda p, sets=None: [("analysis", "x"), ("loads", "y")])
    got = a.statuses()
    assert (got["analysis"], got["geometry"], got["material"]) == ("done", "done", "todo")
    monkeypatch.setattr(A.P, "check_steps", lambda p, sets=None: [("geometry", "x")])
    got = a.statuses()
    assert (got["geometry"], got["material"]) == ("todo", "done")


# ---- tiles ---------------------------------------------------------------------------------

def test_step_tile(win, monkeypatch):
    a = win
    for size, edge in ((23.5, 24), (24.5, 24), (25.5, 26), (30, 30)):
        img = a.step_tile("mesh", size, 0.15, widgets.PAL["nav"])
        assert (img.width(), img.height()) == (edge, edge)
    assert a.step_tile("no_such_icon", 24, 0.1, "#FFFFFF") is None
    monkeypatch.setitem(widgets.PAL, "theme", "contrast")
    assert a.step_tile("mesh", 24, 0.1, "#FFFFFF") is None
    monkeypatch.setitem(widgets.PAL, "theme", "light")
    monkeypatch.setitem(sys.modules, "kelmora.gui.skin", None)   # the imaging side missing
    assert a.step_tile("analysis", 24, 0.1, "#FFFFFF") is None


# ---- the rail ------------------------------------------------------------------------------

def rail_row(a, key):
    i = [s[0] for s in A.STEPS].index(key)
    row = int(30 * widgets.PX["f"])
    return 2 + i * row + row / 2


@pytest.mark.parametrize("theme", ["light", "dark", "contrast"])
def test_rail_marks_and_grab(make_app, theme, monkeypatch):
    a = make_app(theme)
    monkeypatch.setattr(A.P, "check_steps", lambda p, sets=None: [("material", "no material")])
    a.current_mesh_key = lambda: "now"
    a.mesh, a.mesh_key = Mesh(("left",)), "before"        # mesh stale, loads done
    a.project["bcs"] = {"left": {}}
    a.result, a.result_stale = {"x": 1}, lambda: False     # solve and results done
    a.proc = Proc(True)                                    # solve running
    a.show_step("mesh")
    pump(a.root, 50)
    image = grab(a.rail, "app_rail_" + theme)
    w, f = a.rail.winfo_width(), widgets.PX["f"]
    bx, br = w - 16 * f, 6 * f
    for key, role in (("analysis", "ok"), ("mesh", "warn"), ("solve", "accent"), ("results", "ok")):
        y = rail_row(a, key)
        assert hex_at(image, int(bx + 0.6 * br), int(y + 0.3 * br)) == widgets.PAL[role].upper(), key
    assert hex_at(image, int(bx), int(rail_row(a, "mesh"))) == "#FFFFFF"          # the "!"
    y = rail_row(a, "material")
    assert hex_at(image, int(bx), int(y)) == widgets.PAL["nav"].upper()            # to do: no mark
    assert hex_at(image, int(w - 40), int(rail_row(a, "mesh"))) == widgets.PAL["sel"].upper()
    assert hex_at(image, int(w - 40), int(rail_row(a, "material"))) == widgets.PAL["nav"].upper()
    a.proc = a.result = a.mesh = None


def test_rail_hover_and_click(win):
    a = win
    a.current_mesh_key = lambda: "now"
    a.mesh, a.mesh_key = Mesh(("left",), 1200), "now"
    a.draw_rail()
    pump(a.root, 30)
    x = int(a.rail.winfo_width() / 2)
    texts = {}
    for key in ("analysis", "mesh", "material", "solve"):
        a.rail.event_generate("<Motion>", x=x, y=int(rail_row(a, key)), warp=True)
        pump(a.root, 30)
        texts[key] = a.status_mid.cget("text")
    assert texts == {"analysis": "Analysis (Ctrl+1): Static structural, 2D", "mesh": "Mesh (Ctrl+3): 1200 cells",
                     "material": "Material (Ctrl+4): done", "solve": "Solve (Ctrl+6)"}
    assert a.rail.cget("cursor") == "hand2"
    a.rail.event_generate("<Button-1>", x=x, y=int(rail_row(a, "loads")))
    a.rail.event_generate("<ButtonRelease-1>", x=x, y=int(rail_row(a, "loads")))
    pump(a.root, 30)
    assert a.step == "loads"
    a.mesh = None


def test_rail_hover_names_the_keys_in_the_window_language(win):
    # The German hover once read "Netz (Ctrl+3)" beside menus and a card saying "Strg".
    a = win
    translations.set_language("de")
    try:
        a.draw_rail()
        pump(a.root, 30)
        a.rail.event_generate("<Motion>", x=int(a.rail.winfo_width() / 2), y=int(rail_row(a, "mesh")), warp=True)
        pump(a.root, 30)
        said = a.status_mid.cget("text")
    finally:
        translations.set_language("en")
    assert said.startswith("Netz (Strg+3)"), said


def test_a_step_name_too_long_for_its_row_ends_before_the_status_mark(make_app):
    # The Kannada name of the Loads step ran under its green tick.
    a = make_app(side_width=210)
    a.statuses = lambda: {k: "stale" for k, *_ in A.STEPS}
    translations.set_language("kn")
    try:
        a.draw_rail()
        pump(a.root, 20)
        rail = a.rail
        for key, *_ in A.STEPS:
            items = rail.find_withtag("step_" + key)
            text = [i for i in items if rail.type(i) == "text"][0]
            mark = [i for i in items if rail.type(i) == "oval"][0]
            assert rail.bbox(text)[2] < rail.bbox(mark)[0], (key, rail.itemcget(text, "text"))
        loads = [i for i in rail.find_withtag("step_loads") if rail.type(i) == "text"][0]
        assert rail.itemcget(loads, "text").endswith("...")
    finally:
        translations.set_language("en")


def test_rail_fonts_follow_the_interface_size(make_app):
    a = make_app()
    regular, bold = a._rail_fonts
    assert (regular.actual("size"), bold.actual("weight")) == (10, "bold")
    a.settings["ui_scale"] = 0.8
    a.draw_rail()
    assert a._rail_fonts[0].actual("size") == 8


def test_rail_without_its_canvas(win):
    a = win
    a.rail.destroy()
    a.draw_rail()   # quietly nothing


# ---- show_step and go_step -----------------------------------------------------------------

class Probe:
    """A step panel that records what the window asks of it."""
    calls = []

    def __init__(self, app):
        self.app = app

    def build(self, parent):
        Probe.calls.append("build")

    def save(self):
        Probe.calls.append("save")
        raise tkinter.TclError("gone")

    def leave(self):
        Probe.calls.append("leave")

    def view(self):
        Probe.calls.append("view")
        raise RuntimeError("no picture")


def test_show_step_protocol(win, monkeypatch):
    a = win
    steps = [tuple(s) for s in A.STEPS]
    steps[2] = ("mesh", "Mesh", "mesh", Probe)
    monkeypatch.setattr(A, "STEPS", steps)
    remembered = []
    a._remember = lambda: remembered.append(1)
    a.show_step("mesh", save=False)
    Probe.calls = []
    a.show_step("mesh")                      # the same step: saved, left, built anew
    assert Probe.calls == ["save", "leave", "build", "view"] and remembered == [1]
    assert "Could not draw the view: no picture" in a.msg.get("1.0", "end")
    Probe.calls = []
    a.show_step("mesh", save=False)
    assert Probe.calls == ["leave", "build", "view"] and remembered == [1]
    a.set_modes([("a", "A", "mesh")], "a")
    a.set_context([("x", "X", "mesh", lambda: None, "tip")], owner=object())
    a.show_step("results", save=False)
    assert a._context_owner is None and not a.modes.winfo_manager()
    assert list(a.context.widgets) == ["image", "vtk", "csv"]


def test_a_view_that_fails_is_logged_in_the_window_language(win, monkeypatch):
    # The log wrote the library's English message under the French "Impossible de dessiner la vue".
    class Refusing(Probe):
        def view(self):
            raise ValueError("a modal analysis needs the density of the material")

    steps = [tuple(s) for s in A.STEPS]
    steps[2] = ("mesh", "Mesh", "mesh", Refusing)
    monkeypatch.setattr(A, "STEPS", steps)
    translations.set_language("fr")
    try:
        win.show_step("mesh", save=False)
        logged = win.msg.get("1.0", "end")
    finally:
        translations.set_language("en")
    assert "Impossible de dessiner la vue : Une analyse modale nécessite la masse volumique du matériau" in logged


def test_first_show_step_neither_saves_nor_leaves(root, home, keep_look, monkeypatch):
    steps = [tuple(s) for s in A.STEPS]
    steps[0] = ("analysis", "Analysis", "analysis", Probe)
    monkeypatch.setattr(A, "STEPS", steps)
    Probe.calls = []
    s = S.load()
    a = A.App(root, s)
    assert Probe.calls[:2] == ["build", "view"] and "save" not in Probe.calls[:2]
    import gc
    import shutil
    shutil.rmtree(a.work, ignore_errors=True)
    # The window's parts refer to each other: they are freed here, on the Tk thread.
    root.destroy()
    del a
    gc.collect()


def test_go_step_unfolds_the_inspector(win):
    a = win
    a.toggle_inspector(False)
    pump(a.root, 50)
    assert not a.inspector_shown()
    a.go_step("material")
    assert a.inspector_shown() and a.step == "material"
    a.go_step("loads")
    assert a.inspector_shown() and a.step == "loads"


class BusyWorkspace:
    def __init__(self, mode):
        self.mode, self.closed = mode, 0

    def close(self):
        self.closed += 1


@pytest.mark.parametrize("mode, kept", [("sketch", True), ("drawing", True), ("property", True),
                                        ("model", False), ("plane", False)])
def test_geometry_step_with_open_work_is_not_built_again(win, mode, kept):
    a = win
    a.show_step("geometry")
    panel = a.panel
    ws = BusyWorkspace(mode)
    panel.ws = ws
    a.show_step("geometry", save=False)              # a view key, settings in place, a refresh
    a.show_step("geometry")                          # the rail's own row
    assert (a.panel is panel) == kept and (ws.closed == 0) == kept
    a.show_step("mesh")                              # another step: the panel leaves
    assert a.step == "mesh" and ws.closed == (1 if kept else 1)


# ---- hooks ---------------------------------------------------------------------------------

def test_show_in_stage(win):
    a = win
    v = a.viewer
    a.show_in_stage(None)
    assert v.winfo_manager() == "pack" and len(a.stage_body.pack_slaves()) == 1
    first, second = ttk.Frame(a.stage_body), ttk.Frame(a.stage_body)
    a.show_in_stage(first)
    a.show_in_stage(first)
    assert a.stage_body.pack_slaves() == [first] and a._stage_widget is first
    a.show_in_stage(second)
    assert a.stage_body.pack_slaves() == [second] and first.winfo_exists()
    a.show_in_stage(None)
    assert a.stage_body.pack_slaves() == [v] and not first.winfo_manager()
    a.show_in_stage(first)
    first.destroy()
    a.show_in_stage(None)
    assert a.stage_body.pack_slaves() == [v] and a._stage_widget is None


def test_command_bar_and_hint(win):
    a = win
    a.show_step("results")
    a.set_command_bar(object())
    assert list(a.context.widgets) == ["image", "vtk", "csv"]
    a.set_command_bar(None)                        # no workspace filled it: the step's stay
    assert list(a.context.widgets) == ["image", "vtk", "csv"]
    bar = object()
    a.set_context([("x", "X", "mesh", lambda: None, "tip")], owner=bar)
    a.set_modes([("m", "Model", "mesh")], "m")
    a.set_command_bar(None)
    assert list(a.context.widgets) == [] and a._context_owner is None and not a.modes.winfo_manager()
    a.hint("hello")
    assert a.status_mid.cget("text") == "hello"
    a.hint("")
    assert a.status_mid.cget("text") == ""
    a.status_mid.destroy()
    a.hint("gone")                                 # quietly nothing


@pytest.mark.parametrize("height", [800, 850, 925])
def test_a_low_window_s_rail_shows_whole_rows(make_app, height):
    # At 150 % a low window gives up rows of the rail for the outline below: whole rows, none
    # cut through at the bottom.
    a = make_app(ui_scale=1.5, language="ja")
    a.root.geometry("1366x%d+0+0" % height)
    pump(a.root, 300)
    row = int(30 * widgets.PX["f"])
    h = a.rail.winfo_height()
    assert h < row * len(A.STEPS) + 4 and (h - 4) % row == 0, (h, row)
    translations.set_language("en")
