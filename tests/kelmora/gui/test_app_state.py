"""State in the real main window that must stay where it belongs: the display style chosen
for one result does not follow the user into the next project, looking at a boundary in the
Loads step changes nothing in the project, and a window rebuilt for a new look leaves
nothing of the old one behind."""
import copy
import gc
import os
import shutil
import sys

import pytest

from kelmora.gui import app as A
from kelmora.gui import outline, project, settings as S
from tk_support import event_time, pump

sys.path.insert(0, os.path.dirname(__file__))


@pytest.fixture
def win(root, tmp_path, monkeypatch, keep_look):
    monkeypatch.setenv("KELMORA_HOME", str(tmp_path / "home"))
    said = []
    for kind in ("showerror", "showwarning", "showinfo"):
        monkeypatch.setattr(A.messagebox, kind, lambda *x, kind=kind, **k: said.append((kind,) + x))
    monkeypatch.setattr(A.messagebox, "askyesnocancel", lambda *x, **k: False)   # drop unsaved changes
    root.geometry("1280x900+0+0")
    a = A.App(root, S.load())
    a.said = said
    pump(root, 60)
    yield a
    a.viewer.stop_particles()
    shutil.rmtree(a.work, ignore_errors=True)


def small(analysis, bcs, **solver):
    p = project.new_project(analysis, 2)
    p["geometry"]["simple"].update(lx=1.0, ly=0.2)
    p["mesh"].update(element="quad4", nx=8, ny=3)
    p["bcs"] = bcs
    p["solver"].update(solver)
    return p


def meshed_and_solved(a):
    a.generate_mesh(wait=True)
    a.solve(wait=True)
    pump(a.root, 50)
    assert a.result is not None and a.step == "results"


def pick_in_combo(root, box, label):
    box.set(label)
    box.event_generate("<<ComboboxSelected>>")
    pump(root, 50)


def test_the_display_style_stays_with_its_result(win, tmp_path):
    a = win
    default = a.settings["view"]["style"]
    a.load_project(small("cfd", {"left": {"type": "inlet", "vx": "0.01", "vy": "0", "vz": "0", "t": "",
                                          "intensity": "0.05", "profile": "uniform"},
                                 "right": {"type": "outlet", "p": "0"}}, max_iter=5), None)
    meshed_and_solved(a)
    pick_in_combo(a.root, _combo_of(a.inspector, a.panel.style), "Moving particles (2D flow)")
    assert a.viewer.particles_running() and a.view_state["style"] == "particles"
    assert a.settings["view"]["style"] == default

    # Another project, opened from its file: its result opens in the default style.
    path = tmp_path / "beam.kelmora"
    project.save(small("static", {"left": {"type": "fixed"},
                                  "right": {"type": "force", "fx": "0", "fy": "-100", "fz": "0"}}), str(path))
    a.open_project(str(path))
    assert not a.viewer.particles_running() and "style" not in a.view_state
    while a.meshing:
        a.root.update()
    meshed_and_solved(a)
    assert a.panel.style.get() == "Contours" and a.result_style() == default
    assert "need a 2D vector field" not in a.viewer.ax.get_title() and a.said == []


def _combo_of(widget, var):
    from tkinter import ttk
    for child in widget.winfo_children():
        if isinstance(child, ttk.Combobox) and str(child.cget("textvariable")) == str(var):
            return child
        found = _combo_of(child, var)
        if found is not None:
            return found
    return None


def test_looking_at_a_boundary_changes_nothing(win):
    a = win
    a.load_project(small("static", {"right": {"type": "force", "fx": "0", "fy": "-1e3", "fz": ""}}), None)
    a.generate_mesh(wait=True)
    a.show_step("loads")
    pump(a.root, 50)
    before, rows, undo = copy.deepcopy(a.project), outline.outline_rows(a), len(a.undo_stack)
    tree = a.panel.tree
    for name in ("left", "right", "bottom"):        # real clicks on the rows
        x, y, w, h = tree.bbox(name)
        t = event_time()
        tree.event_generate("<ButtonPress-1>", x=x + 20, y=y + h // 2, time=t)
        tree.event_generate("<ButtonRelease-1>", x=x + 20, y=y + h // 2, time=t + 40)
        pump(a.root, 30)
        assert a.panel.current == name
    a.show_step("solve")
    a.show_step("loads")
    assert a.project == before and outline.outline_rows(a) == rows
    assert len(a.undo_stack) == undo and not a.dirty
    tree = a.panel.tree
    assert tree.set("left", "cond") == "Free (no condition)"
    assert tree.set("right", "cond") == "Force: Fx 0 N, Fy -1000 N"
    # An edit is stored at once.
    tree.selection_set("left")
    pump(a.root, 30)
    pick_in_combo(a.root, _combo_of(a.inspector, a.panel.type_var), "Fixed support")
    assert a.project["bcs"]["left"] == {"type": "fixed"} and a.dirty


def test_a_rebuilt_window_frees_what_the_old_one_held(win):
    import matplotlib.font_manager
    import matplotlib.text
    a = win
    a.load_project(small("static", {"left": {"type": "fixed"}}), None)
    a.generate_mesh(wait=True)
    a.show_step("mesh")                            # a mesh in the view, drawn by Matplotlib

    def counts():
        pump(a.root, 50)                           # pending redraws and idle work done
        # Matplotlib's own bounded caches of text sizes and font look-ups hold entries per
        # drawing: emptied, so that only what a rebuild leaves behind is counted.
        matplotlib.text._get_text_metrics_with_cache_impl.cache_clear()
        matplotlib.font_manager.fontManager._findfont_cached.cache_clear()
        gc.collect()
        return len(a.root.tk.call("info", "commands")), len(a.root.tk.call("image", "names")), len(gc.get_objects())

    themes = ["dark", "light"]
    for theme in themes * 2:                       # the first rebuilds make what every rebuild keeps
        a.set_theme(theme)
    commands, images, objects = counts()
    for i in range(6):
        a.set_theme(themes[i % 2])
        pump(a.root, 20)
    now = counts()
    assert now[0] <= commands and now[1] <= images
    # Each rebuild used to leave about 12,500 objects behind; a few may come and go.
    assert now[2] - objects < 6 * 25
    # The keys still act once: one handler each on the root window.
    assert a.root.bind("<Key>").count("_view_key") == 1
    assert a.root.bind("<MouseWheel>").count("scroll_event_windows") == 2    # the view and the residuals


def _entry_of(widget, var):
    from tkinter import ttk
    for child in widget.winfo_children():
        if isinstance(child, ttk.Entry) and str(child.cget("textvariable")) == str(var):
            return child
        found = _entry_of(child, var)
        if found is not None:
            return found
    return None


def test_a_deformation_scale_that_is_no_finite_number_draws_the_automatic_one(win):
    a = win
    a.load_project(small("static", {"left": {"type": "fixed"},
                                    "right": {"type": "force", "fx": "0", "fy": "-100", "fz": "0"}}), None)
    meshed_and_solved(a)
    label = a.field_label(a.current_field())
    auto = a.viewer.ax.get_title()
    assert auto.startswith(label + ", deformation x ")
    entry = _entry_of(a.inspector, a.panel.scale)
    keys = {"-": "minus", " ": "space"}
    # "nan" and "inf" read as floats: taken as factors they drew an empty view titled
    # "deformation x nan".
    for typed, title in [("nan", auto), ("inf", auto), ("-inf", auto), ("abc", auto),
                         (" -1 ", label + ", deformation x -1"), ("0", label), ("auto", auto)]:
        entry.focus_force()
        entry.delete(0, "end")
        for ch in typed:
            entry.event_generate("<KeyPress>", keysym=keys.get(ch, ch))
        entry.event_generate("<Return>")
        pump(a.root, 30)
        assert a.panel.scale.get() == typed and a.viewer.ax.get_title() == title, typed
    assert a.said == []
