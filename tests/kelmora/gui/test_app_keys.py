"""The main window's keyboard: Ctrl+1 to Ctrl+7, the command keys and the view keys, driven
with real key events in the real window, before and after rebuilds, with the focus in the
window, in a text field, in the sketch editor and in a dialog; full screen and Escape."""
import json
import tkinter

import pytest

from kelmora.gui import app as A
from kelmora.gui import sketchpad
from tk_support import pump


@pytest.fixture
def view_calls(monkeypatch):
    """What the view was asked to do, as (method, arguments)."""
    calls = []
    for name in ("home", "view_preset", "zoom", "roll", "rotate", "pan_fraction", "toggle_particles"):
        def rec(self, *args, _name=name):
            calls.append((_name, args))
        monkeypatch.setattr(A.Viewer, name, rec)
    return calls


@pytest.fixture
def win(root, make_app):
    a = make_app()
    root.deiconify()
    root.update()
    root.focus_force()
    pump(root, 80)
    return a


def press(widget, keysym, state=0):
    widget.focus_force()
    widget.update()
    widget.event_generate("<Key>", keysym=keysym, state=state)
    widget.update()


def record(a, *names):
    """Replaces the App's commands by recorders; returns the list of (name, kwargs)."""
    calls = []
    for name in names:
        setattr(a, name, lambda _n=name, **kw: calls.append((_n, kw)))
    return calls


def stored(home):
    return json.loads((home / "settings.json").read_text())


# ---- window keys ---------------------------------------------------------------------------

COMMAND_KEYS = [
    ("n", 4, ("new_project", {})),
    ("o", 4, ("open_project", {})),
    ("s", 4, ("save_project", {})),
    ("S", 5, ("save_project", {"as_new": True})),
    ("m", 4, ("generate_mesh", {})),
    ("i", 4, ("import_dialog", {})),
    ("z", 4, ("undo", {})),
    ("y", 4, ("redo", {})),
    ("Z", 5, ("redo", {})),
    ("comma", 4, ("preferences", {})),
    ("q", 4, ("quit", {})),
    ("F1", 0, ("show_shortcuts", {})),
    ("F5", 0, ("solve", {})),
    ("F5", 1, ("stop", {})),
    ("F11", 0, ("toggle_fullscreen", {})),
    ("F9", 0, ("toggle_side_panel", {})),
    ("F9", 1, ("toggle_inspector", {})),
    ("F10", 0, ("toggle_bottom", {})),
    ("Escape", 0, ("escape", {})),
    ("k", 4, ("search_commands", {})),
    ("K", 5, ("search_commands", {})),
    ("P", 5, ("search_commands", {})),
    ("p", 4, None),   # Ctrl+P alone: nothing
    ("8", 4, None),   # no eighth step
]
COMMANDS = sorted({c[2][0] for c in COMMAND_KEYS if c[2]})


def test_command_keys(win, view_calls):
    a = win
    calls = record(a, *COMMANDS, "go_step")
    for keysym, state, expected in COMMAND_KEYS:
        del calls[:]
        press(a.root, keysym, state)
        assert calls == ([expected] if expected else []), keysym
    assert view_calls == []  # a command key never reaches the view keys


def test_step_keys_open_the_steps_in_order(win):
    a = win
    for i, step in enumerate(A.STEPS):
        press(a.root, str(i + 1), 4)
        assert a.step == step[0]
    a.toggle_inspector(False)
    pump(a.root, 50)
    press(a.root, "2", 4)
    assert a.step == "geometry" and a.inspector_shown()


def test_macos_key_only_on_darwin(win, monkeypatch):
    a = win
    assert a.root.bind("<Command-k>") == ""
    monkeypatch.setattr(A.sys, "platform", "darwin")
    try:
        a._bind_keys()
    except tkinter.TclError:
        pytest.skip("this Tk has no Command modifier")
    assert a.root.bind("<Command-k>")


def test_keys_in_a_text_field_and_in_a_dialog(win, view_calls):
    a = win
    calls = record(a, "undo")
    a.toggle_bottom(True, 2)
    pump(a.root, 50)
    entry = a.shell.entry if hasattr(a.shell, "entry") else next(
        w for w in a.shell.winfo_children() if w.winfo_class() in ("TEntry", "Entry", "Text"))
    press(entry, "z", 4)
    assert calls == [("undo", {})]      # command keys act after the field's own bindings
    press(entry, "f")
    assert view_calls == []             # view keys give way to the field
    dialog = tkinter.Toplevel(a.root)
    press(dialog, "z", 4)
    press(dialog, "f")
    assert calls == [("undo", {})] and view_calls == []
    dialog.destroy()


def test_keys_act_once_after_rebuilds(win, view_calls):
    a = win
    a.set_theme("dark")
    a.set_theme("light")
    pump(a.root, 50)
    a.root.focus_force()
    calls = record(a, "undo")
    press(a.root, "z", 4)
    press(a.root, "f")
    press(a.root, "3", 4)
    assert calls == [("undo", {})] and view_calls == [("home", ())] and a.step == "mesh"


# ---- view keys -----------------------------------------------------------------------------

VIEW_KEYS = [
    # keysym, state, dim, expected view call
    ("f", 0, 2, ("home", ())),
    ("F", 1, 2, ("home", ())),
    ("Home", 0, 3, ("home", ())),
    ("i", 0, 3, ("view_preset", ("iso",))),
    ("X", 1, 3, ("view_preset", ("x",))),
    ("y", 0, 3, ("view_preset", ("y",))),
    ("z", 0, 3, ("view_preset", ("z",))),
    ("plus", 0, 2, ("zoom", (0.8,))),
    ("equal", 0, 2, ("zoom", (0.8,))),
    ("KP_Add", 0, 2, ("zoom", (0.8,))),
    ("minus", 0, 2, ("zoom", (1.25,))),
    ("underscore", 1, 2, ("zoom", (1.25,))),
    ("KP_Subtract", 0, 2, ("zoom", (1.25,))),
    ("Left", 1, 3, ("roll", (10,))),
    ("Right", 1, 3, ("roll", (-10,))),
    ("Left", 1, 2, ("pan_fraction", (-0.1, 0))),
    ("Left", 0, 3, ("rotate", (-10, 0))),
    ("Right", 0, 3, ("rotate", (10, 0))),
    ("Up", 1, 3, ("rotate", (0, 10))),
    ("Down", 0, 3, ("rotate", (0, -10))),
    ("Right", 0, 2, ("pan_fraction", (0.1, 0))),
    ("Up", 0, 2, ("pan_fraction", (0, 0.1))),
    ("Down", 0, 2, ("pan_fraction", (0, -0.1))),
    ("p", 0, 2, ("toggle_particles", ())),
    ("f", 4, 2, None),     # Control held
    ("f", 8, 2, None),     # Mod1 held
    ("Left", 4, 3, None),
    ("g", 0, 3, None),     # not a view key
]


def test_view_keys_drive_the_view(win, view_calls):
    a = win
    for keysym, state, dim, expected in VIEW_KEYS:
        a.viewer.dim = dim
        del view_calls[:]
        press(a.root, keysym, state)
        got = [(n, tuple(float(x) for x in args) if n != "view_preset" else args) for n, args in view_calls]
        want = [] if expected is None else [(expected[0], tuple(float(x) for x in expected[1])
                                              if expected[0] != "view_preset" else expected[1])]
        assert got == want, (keysym, state, dim)


def test_view_keys_pass_on_what_they_do_not_use(win):
    a = win
    e = type("E", (), {})
    for keysym, state, step, dim in [("t", 0, "analysis", 2), ("e", 0, "mesh", 2), ("s", 0, "mesh", 2),
                                     ("k", 0, "results", 3), ("O", 1, "mesh", 3), ("q", 0, "mesh", 3)]:
        a.step, a.viewer.dim = step, dim
        ev = e()
        ev.keysym, ev.state = keysym, state
        assert a._view_key(ev) is None, keysym


def test_view_choices_are_stored_and_the_step_shown_again(win, home):
    a = win
    a.viewer.dim = 3
    view = a.settings["view"]
    for key in ("projection", "axes3d", "orbit", "cmap", "background"):
        view.pop(key, None)
    panel = a.panel
    press(a.root, "o")
    assert view["projection"] == "persp" and a.panel is not panel    # panel built again
    press(a.root, "o")
    assert view["projection"] == "ortho"
    press(a.root, "a")
    assert view["axes3d"] is True
    a.viewer.dim = 3         # the 2D project's view is 2D again after each rebuild
    press(a.root, "t")
    assert view["orbit"] == "free" and a.free_rotation.get() is True
    assert a.status_mid.cget("text").startswith("Free rotation")
    a.viewer.dim = 3
    press(a.root, "T", 1)
    assert view["orbit"] == "turntable" and a.free_rotation.get() is False
    press(a.root, "c")
    assert view["cmap"] == "auto" and a.status_mid.cget("text") == "Colour scale: Automatic"
    view["cmap"] = "Greys"
    press(a.root, "C", 1)
    assert view["cmap"] == "auto"
    view["background"] = "#123456"
    press(a.root, "b")
    assert view["background"] == "theme"
    view["background"] = "mesh"
    press(a.root, "b")
    assert view["background"] == "theme"
    saved = stored(home)["view"]
    assert (saved["projection"], saved["axes3d"], saved["orbit"], saved["cmap"], saved["background"]) == \
        ("ortho", True, "turntable", "auto", "theme")
    assert a.viewer.view is a.settings["view"]


def test_results_keys(win, home):
    a = win
    a.show_step("results")
    a.viewer.dim = 3
    a.settings["view"]["style"] = "particles"
    press(a.root, "s")                        # the result's own style, from the default on
    assert a.view_state["style"] == "contours" and a.status_mid.cget("text") == "Style: Contours"
    assert a.settings["view"]["style"] == "particles"
    press(a.root, "e")
    assert a.view_state["edges"] is True
    press(a.root, "k")                        # no result mesh: passes on
    assert "section" not in a.view_state
    a.result_mesh = type("M", (), {"dim": 3})()
    press(a.root, "k")
    assert a.view_state["section"] == {"on": True, "axis": "x", "value": None, "flat": False, "arrows": True}
    a.view_state["section"].update(axis="z", value=0.5)
    press(a.root, "K", 1)
    assert a.view_state["section"] == {"on": False, "axis": "z", "value": 0.5, "flat": False, "arrows": True}
    a.result_mesh = type("M", (), {"dim": 2})()
    press(a.root, "k")
    assert a.view_state["section"]["on"] is False
    assert stored(home)["view"]["style"] == "particles"


def test_particles_button_follows_the_animation(win, monkeypatch):
    a = win
    a.show_step("results")
    play = tkinter.ttk.Button(a.root, text="?")
    a.panel.play = play
    monkeypatch.setattr(A.Viewer, "particles_running", lambda self: False)
    press(a.root, "p")
    assert play.cget("text") == "Play particles (P)"
    monkeypatch.setattr(A.Viewer, "particles_running", lambda self: True)
    press(a.root, "P", 1)
    assert play.cget("text") == "Pause particles (P)"


def test_particles_button_after_a_new_picture(win):
    # Paused, then drawn anew (another quantity): the new particles move, and the button said
    # "Play particles" all the same, so that pressing it paused them.
    from app_window_support import meshed, wait
    a = win
    meshed(a, 7)  # flow past a cylinder, 2D
    a.settings["view"]["style"] = "particles"
    a.solve()
    wait(a, lambda: a.proc is None and a.step == "results")
    panel = a.panel
    assert a.viewer.particles_running() and panel.play.cget("text") == "Pause particles (P)"
    panel.play.invoke()
    assert not a.viewer.particles_running() and panel.play.cget("text") == "Play particles (P)"
    box = next(w for w in walk(a.inspector) if isinstance(w, tkinter.ttk.Combobox)
               and str(w.cget("textvariable")) == str(panel.field))
    box.set(box.cget("values")[1])
    box.event_generate("<<ComboboxSelected>>")
    pump(a.root, 30)
    assert a.viewer.particles_running() and panel.play.cget("text") == "Pause particles (P)"


def walk(w):
    yield w
    for c in w.winfo_children():
        yield from walk(c)


def test_sketch_editor_keeps_its_keys(win, view_calls):
    a = win
    a.show_step("geometry")
    editor = sketchpad.SketchEditor(a.stage_body, a, {"entities": []})
    a.show_in_stage(editor)
    pump(a.root, 50)
    panel = a.panel
    for keysym in ("f", "c", "o", "Left"):
        press(editor.canvas, keysym)
    assert view_calls == [] and a.panel is panel and editor.winfo_exists()
    a.show_in_stage(None)
    editor.destroy()


# ---- full screen and Escape ----------------------------------------------------------------

class PlaneWorkspace:
    def __init__(self, mode):
        self.mode, self.cancelled = mode, 0

    def cancel_plane(self):
        self.cancelled += 1


def test_full_screen_and_escape(win, monkeypatch):
    a = win
    asked = []
    real = a.root.attributes

    def attributes(*args):
        if args and args[0] == "-fullscreen" and len(args) == 2:
            asked.append(bool(args[1]))
        return real(*args)
    monkeypatch.setattr(a.root, "attributes", attributes)
    press(a.root, "F11")
    assert a.fullscreen is True and asked == [True]
    panel = a.panel
    ws = PlaneWorkspace("plane")
    panel.ws = ws
    press(a.root, "Escape")
    assert ws.cancelled == 1 and a.fullscreen is True      # only the plane choice ends
    ws.mode = "model"
    press(a.root, "Escape")
    assert a.fullscreen is False and asked == [True, False]
    press(a.root, "Escape")
    assert a.fullscreen is False and asked == [True, False] and ws.cancelled == 1
    press(a.root, "F11")
    press(a.root, "F11")
    assert a.fullscreen is False and asked == [True, False, True, False]


def test_refused_full_screen_stays_off(win, monkeypatch):
    a = win

    def refuse(*args):
        raise tkinter.TclError("no")
    monkeypatch.setattr(a.root, "attributes", refuse)
    a.toggle_fullscreen()
    assert a.fullscreen is False
