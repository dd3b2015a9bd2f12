"""The main window's commands in the real window: worked examples meshed by gmsh on a worker
thread and solved in the spawned solver process, results drawn and exported, undo and redo,
the title and status keys, the analysis switch, project files, and the faults mended in the
solve's end (exit codes, a stopped flow run, an ended run collected before a new start)."""
import copy
import json
import os
import signal
import sys
import time
import types

import numpy as np
import pytest

from kelmora.gui import app as A
from kelmora.gui import project, templates, translations
from app_window_support import log_text, meshed, wait
from tk_support import grab, pump

sys.path.insert(0, os.path.dirname(__file__))

BEAM, PLATE, BRACKET, MODAL, CAVITY, HEATED, L_BRACKET = 0, 1, 2, 3, 6, 8, 12


def solved(a):
    a.solve()
    wait(a, lambda: a.proc is None)


# ---- the road of a solve ---------------------------------------------------------------------

def test_plate_meshed_solved_shown_and_exported(win, boxes, tmp_path, monkeypatch):
    a = win
    meshed(a, PLATE)
    assert a.step == "loads"  # the example's continuation
    assert "Mesh quality: " in log_text(a)
    a.solve()
    assert a.proc is not None and a.proc.is_alive()
    assert a.tool_buttons["solve"].instate(["disabled"]) and not a.tool_buttons["stop"].instate(["disabled"])
    a.solve()  # a second press does nothing
    wait(a, lambda: a.proc is None)
    assert boxes == []
    assert a.step == "results" and a.result is not None and not a.result_stale()
    assert a.solve_status.startswith("Solved in ")
    assert a.result_key == a.solve_key()
    grab(a.root, "app_commands_plate_result")
    # Renaming keeps the result current, and so does drawing the part (the drawing changes no
    # analysis); any other edit makes it stale.
    a.project["name"] = "Renamed"
    a.project["drawing"] = {"views": ["front"], "sheet": "A4"}
    a.changed()
    assert not a.result_stale()
    a.project["drawing"]["views"].append("top")
    a.changed()
    assert not a.result_stale()
    # Exports.
    answers = iter([str(tmp_path / "r.vtk"), str(tmp_path / "r.csv"), str(tmp_path / "r.png")])
    monkeypatch.setattr(A.filedialog, "asksaveasfilename", lambda **k: next(answers))
    a.export_vtk()
    a.export_csv()
    a.save_image()
    vtk = (tmp_path / "r.vtk").read_bytes()
    assert b"von_mises" in vtk and b"displacement" in vtk
    raw = (tmp_path / "r.csv").read_bytes()
    assert not raw.startswith(b"\xef\xbb\xbf")
    rows = raw.decode("utf-8").split("\r\n")
    assert rows[0].startswith("x (") and "Von Mises stress" in rows[0]
    assert len(rows) == a.result_mesh.n_nodes + 2 and rows[-1] == ""
    assert (tmp_path / "r.png").stat().st_size > 1000
    # The CSV left out no cell field silently; headers are distinct.
    header = rows[0].split(",")
    assert len(header) == len(set(header))


def test_modal_result_draws_modes(win, boxes):
    a = win
    meshed(a, MODAL)
    solved(a)
    assert boxes == [] and a.result["modes"]
    assert a.current_field() is None and a.current_unit() == ""
    assert a.vector_choices() == ["auto", "displacement"]
    drawn = []
    a.viewer.result = lambda *x, **k: drawn.append((x, k))
    a.view_state["mode"] = 99
    a.draw_result()  # the last mode is shown
    (mesh, values, title), k = drawn[-1]
    assert title == a.result["modes"][-1]["label"] and k["label"] == "Relative amplitude"


def cavity(a, steady=True, steps=None):
    meshed(a, CAVITY)
    a.project["solver"]["steady"] = steady
    if steps:
        a.project["solver"]["steps"] = steps
    a.changed()


def test_steady_flow_plots_residuals_and_stop_shows_partial(win, boxes):
    a = win
    cavity(a)
    # A run that cannot end on its own before the stop (the cavity converges in under a
    # hundred iterations otherwise).
    a.project["solver"].update(tol=1e-15, max_iter=100000)
    a.changed()
    a.solve()
    assert a.bottom_shown() and a.bottom.index("current") == 1
    wait(a, lambda: len(a.residuals) >= 2)
    a.stop()
    assert a.stop_event.is_set() and a._stopping
    wait(a, lambda: a.proc is None)
    assert a.result is not None and a.step == "results"
    assert a.solve_status == "Stopped."  # not "Solved in ... s."
    assert "partial solution is shown" in log_text(a)
    assert boxes == []
    lines = a.res_fig.axes[0].get_lines()
    assert [l.get_label() for l in lines][:2] == ["continuity", "momentum"]
    assert lines[1].get_color().upper() == "#D08A2E"


def test_a_zero_residual_keeps_the_residual_plot_readable(win, boxes):
    # The heated cavity starts at rest: its first momentum residual is 0, drawn at 1e-300,
    # and the axis ran from 1e-300 up, every curve a flat line along its top.
    a = win
    meshed(a, HEATED)
    solved(a)
    assert boxes == [] and a.residuals[0][2] == 0.0
    ax = a.res_fig.axes[0]
    lo, hi = ax.get_ylim()
    drawn = np.array([a.residuals[i][1:4] for i in range(len(a.residuals))])
    assert lo == pytest.approx(drawn[drawn > 0].min() / 3) and hi == pytest.approx(drawn.max() * 3)
    assert ax.get_lines()[1].get_ydata()[0] == 1e-300  # the zero stays on the scale, below the axis
    grab(a.root, "app_commands_heated_cavity_residuals")


def test_transient_flow_runs_to_the_end(win, boxes):
    a = win
    cavity(a, steady=False, steps=5)
    a.go_step("solve")
    a.solve()
    assert str(a.panel.progress.cget("mode")) == "determinate"
    wait(a, lambda: a.proc is None)
    assert boxes == [] and a.solve_status.startswith("Solved in ") and a.step == "results"


def test_static_stop_and_killed_and_exit_code(win, boxes, monkeypatch):
    a = win
    meshed(a, PLATE)
    before = a.result
    # A stopped static run: "Solver stopped." at the press, then "The solver stopped.".
    a.solve()
    a.stop()
    wait(a, lambda: a.proc is None)
    assert a.solve_status == "Stopped." and boxes == [] and a.result is before
    assert "Solver stopped." in log_text(a) and "The solver stopped." in log_text(a)
    # A process killed from outside with no stop in progress (terminated or killed) is a
    # failed solve, said as what happened, with a box: no Stop was asked for.
    for sig in (signal.SIGTERM, signal.SIGKILL):
        del boxes[:]
        a.solve()
        os.kill(a.proc.pid, sig)
        wait(a, lambda: a.proc is None)
        said = f"The solver process was ended from outside (signal {int(sig)}) before it finished: no result."
        assert a.solve_status == "Solve failed." and boxes == [("showerror", "Solve", said)]
        assert a.tool_buttons["stop"].instate(["disabled"])
        assert log_text(a).rstrip().endswith(said) and a.outcome("solve") == "failed"
        assert a.result is before and a.statuses()["solve"] == "todo"
    grab(a.root, "app_commands_solver_killed")
    # A process that ends with code 3 and no message fails with the code in the box; the
    # window under the box no longer says "Solving ..." with Stop still pressable.
    seen = []
    monkeypatch.setattr(A.messagebox, "showerror", lambda *x, **k: (boxes.append(("showerror",) + x[:2]), seen.append(
        (a.status_left.cget("text"), a.proc, a.tool_buttons["stop"].instate(["disabled"])))))
    import commands_child
    monkeypatch.setattr(A.runner, "worker", commands_child.exit_three)
    a.solve()
    wait(a, lambda: a.proc is None)
    assert a.solve_status == "Solve failed." and seen == [("Solve failed.", None, True)]
    assert boxes and boxes[-1][:2] == ("showerror", "Solve") and "(exit code 3)" in boxes[-1][2]


def test_a_flow_the_solver_refuses_says_so_over_a_window_no_longer_solving(win, boxes, monkeypatch):
    # The solver's own error message was shown while the window still had the process: Stop
    # pressable and Solve not under the box, as after a killed run before that was mended. The
    # lid blowing out of the closed cavity is refused by the solver: its mass cannot be kept.
    a = win
    cavity(a)
    a.project["bcs"]["top"].update(vx="1", vy="1e300")
    a.changed()
    seen = []
    monkeypatch.setattr(A.messagebox, "showerror", lambda *x, **k: (boxes.append(("showerror",) + x[:2]), seen.append(
        (a.status_left.cget("text"), a.proc, a.tool_buttons["stop"].instate(["disabled"]),
         a.tool_buttons["solve"].instate(["disabled"])))))
    a.solve()
    wait(a, lambda: a.proc is None)
    assert len(boxes) == 1 and boxes[0][:2] == ("showerror", "Solve") and "no outlet" in boxes[0][2]
    assert seen == [("Solve failed.", None, True, False)] and a.result is None


def test_an_ended_run_is_collected_before_a_new_start(win, boxes, monkeypatch):
    a = win
    meshed(a, PLATE)
    import commands_child
    monkeypatch.setattr(A.runner, "worker", commands_child.say_and_fail)
    a.solve()
    proc = a.proc
    proc.join(60)  # ended, its messages still in the queue, the poll timer not yet run
    assert a.proc is proc and not proc.is_alive()
    a.load_project(project.new_project(), None)  # collects first: no message lost on the way
    assert a.proc is None and a._poll_id is None
    assert "last words" in log_text(a) and boxes[-1][2] == "boom"


def test_blocking_solve_and_long_error(win, boxes, monkeypatch):
    a = win
    meshed(a, PLATE)
    checks = []
    real = project.check
    monkeypatch.setattr(project, "check", lambda *x: checks.append(x) or real(*x))
    a.solve(wait=True)
    assert a.proc is None and a.result is not None and a.step == "results"
    assert len(checks) == 1  # the window checks; the run it starts does not check again
    monkeypatch.setattr(A.runner, "solve", lambda *x, **k: (_ for _ in ()).throw(RuntimeError("x" * 3000)))
    a.solve(wait=True)
    assert a.solve_status == "Solve failed." and len(boxes[-1][2]) == 2500


# ---- undo, title, keys -------------------------------------------------------------------------

def test_the_comparison_key_of_a_project_is_no_copy_of_it():
    # The key of the whole project, taken at every edit and held for the unsaved mark and
    # the undo history, was its normalised copy written out as text.
    import tracemalloc
    p = project.new_project("static", 3)
    p["geometry"]["features"] = [{"name": "f%d" % i, "kind": "box", "op": "add",
                                  "params": {"x": i * 0.5, "y": "0.25", "dz": 1}} for i in range(20_000)]
    size = len(json.dumps(p))
    tracemalloc.start()
    key = A._key(p)
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    assert len(key) < 100 and peak < size / 10, (len(key), peak, size)
    same = json.loads(json.dumps(p))
    same["geometry"]["features"][7]["params"].update(x="3.5 ", dz=1.0)   # equal as the key compares
    assert A._key(same) == key
    same["geometry"]["features"][7]["params"]["x"] = 3.25
    assert A._key(same) != key
    # Kinds and places that write alike as text stay apart.
    assert len({A._key(v) for v in ([1, [2]], [[1], 2], {"a": "b"}, {"b": "a"}, ["a", "b"], "ab", None, "",
                                     [], {})}) == 10


def test_undo_redo_and_keys(win):
    a = win
    a.show_step("solve")  # a panel that does not hold the thickness
    assert a.tool_buttons["undo"].instate(["disabled"])
    a.project["thickness"] = 0.5
    a.changed()
    assert a.dirty and len(a.undo_stack) == 1 and not a.tool_buttons["undo"].instate(["disabled"])
    a.project["thickness"] = "0.50 "  # the same setting in key terms
    a.changed()
    assert len(a.undo_stack) == 1
    assert A._key(50) == A._key(50.0) == A._key("50") and A._key(True) != A._key(1)
    a.undo()
    assert a.project["thickness"] != 0.5 and len(a.redo_stack) == 1
    assert a.root.title().endswith("Untitled - Kelmora")  # as it was opened: nothing to save
    a.redo()
    assert float(a.project["thickness"]) == 0.5
    a.redo()
    assert a.status_mid.cget("text") == "Nothing to redo."
    for i in range(A.UNDO_DEPTH + 1):
        a.project["thickness"] = 1.0 + i
        a.changed()
    assert len(a.undo_stack) == A.UNDO_DEPTH and a.redo_stack == []


def test_undo_refused_while_meshing_and_sketch_undo(win):
    a = win
    a.show_step("solve")
    a.project["thickness"] = 0.7
    a.changed()
    a.meshing = True
    a.undo()
    assert a.project["thickness"] == 0.7
    a.meshing = False

    class Editor:
        undone = 0

        def undo(self):
            Editor.undone += 1

    class Ws:
        mode, editor = "sketch", Editor()

    a.panel.ws = Ws()
    a.undo()
    assert Editor.undone == 1 and a.project["thickness"] == 0.7


@pytest.mark.parametrize("name, shown", [
    ("", "Untitled"), ("x" * 26, "x" * 26), ("abcdefghij klmnopqrstuvwxyz1234", "abcdefghij klmnopqrstuvw..."),
])
def test_title_row(win, name, shown):
    win.project["name"] = name
    win.update_title()
    assert win.title_name.cget("text") == shown
    assert win.title_sub.cget("text") == "Static structural, 2D"


def test_mesh_key_and_face_names(win):
    a = win
    k = a.current_mesh_key()
    a.project["analysis"] = "thermal"
    assert a.current_mesh_key() == k
    a.project["analysis"] = "cfd"
    assert a.current_mesh_key() != k
    a.project["analysis"] = "static"
    a.project["geometry"].setdefault("names", []).append({"name": "face 3", "how": "faces", "faces": [3]})
    assert a.current_mesh_key() == k
    a.project["mesh"]["mesh_unused_marker"] = "0.50"
    assert a.current_mesh_key() != k


def test_set_analysis_keeps_what_fits(win, boxes, monkeypatch):
    a = win
    meshed(a, PLATE)
    a.project["drawing"] = {"views": []}
    key, mesh = a.mesh_key, a.mesh
    monkeypatch.setattr(A.messagebox, "askyesno", lambda *x, **k: True)
    a.set_analysis("modal", 2)
    # The supports stay (a modal analysis uses them), the traction goes.
    assert a.mesh is mesh and a.result is None and set(a.project["bcs"]) == {"left", "bottom"}
    assert a.project["drawing"] == {"views": []}
    a.set_analysis("cfd", 2, ask=False)
    assert a.mesh is None
    n = len(a.undo_stack)
    a.set_analysis("cfd", 2)
    assert len(a.undo_stack) == n


def radios(widget):
    """The radio buttons under a widget, by their value."""
    found = {}
    for child in widget.winfo_children():
        if child.winfo_class() == "TRadiobutton":
            found[str(child.cget("value"))] = child
        found.update(radios(child))
    return found


def test_the_analysis_stays_while_a_flow_runs(win, boxes, monkeypatch):
    # Switching put a thermal project in place under a running flow: Stop then ended the run
    # at once, its partial solution lost, and a finished run brought a flow result back.
    a = win
    cavity(a)
    a.project["solver"].update(tol=1e-15, max_iter=100000)
    a.changed()
    a.solve()
    wait(a, lambda: len(a.residuals) >= 1)
    a.go_step("analysis")
    monkeypatch.setattr(A.messagebox, "askyesno", lambda *x, **k: True)
    radios(a.inspector)["thermal"].invoke()
    pump(a.root, 20)
    assert boxes == [("showinfo", "Busy", "Wait for the mesh or the solver to finish, or press Stop.")]
    assert a.project["analysis"] == "cfd" and a.panel.kind.get() == "cfd" and a.proc.is_alive()
    a.stop()
    wait(a, lambda: a.proc is None)
    assert a.solve_status == "Stopped." and a.result["analysis"] == "cfd"
    assert "partial solution is shown" in log_text(a)
    a.go_step("analysis")
    radios(a.inspector)["thermal"].invoke()
    assert a.project["analysis"] == "thermal" and a.result is None


def test_the_progress_bar_follows_the_run_not_the_panel(win, boxes):
    # Choosing "Transient" in the Solve step during a steady run made the bar a still, empty
    # one for the rest of the run (and "Steady" during a run in time set it moving).
    import tkinter.ttk as ttk
    a = win
    cavity(a)
    a.project["solver"].update(tol=1e-15, max_iter=100000)
    a.changed()
    a.go_step("solve")
    a.solve()
    wait(a, lambda: len(a.residuals) >= 1)
    combos = [w for w in walk(a.inspector) if isinstance(w, ttk.Combobox)
              and str(w.cget("textvariable")) == str(a.panel.v["steady"])]
    combos[0].set("Transient")
    combos[0].event_generate("<<ComboboxSelected>>")
    pump(a.root, 20)
    assert a.panel.v["steady"].get() == "Transient" and a.proc.is_alive()
    assert str(a.panel.progress.cget("mode")) == "indeterminate"
    a.stop()
    wait(a, lambda: a.proc is None)
    assert a.solve_status == "Stopped." and boxes == []


def walk(w):
    yield w
    for child in w.winfo_children():
        yield from walk(child)


# ---- project files -----------------------------------------------------------------------------

def test_save_open_and_failures(win, boxes, tmp_path, monkeypatch):
    a = win
    a.show_step("solve")
    a.project["name"] = "Plate: v1/ *"
    a.changed()
    asked = {}

    def save_as(**k):
        asked.update(k)
        return str(tmp_path / "p.kelmora")

    monkeypatch.setattr(A.filedialog, "asksaveasfilename", save_as)
    assert a.save_project() is True
    assert asked["initialfile"] == "Plate_ v1_ _.kelmora"
    assert not a.dirty and a.settings["recent"][0] == str(tmp_path / "p.kelmora")
    # Any failure of the writer is reported and keeps the unsaved mark.
    a.project["thickness"] = object()
    a.changed()
    assert a.save_project() is False and a.dirty and boxes[-1][1] == "Save project"
    a.project["thickness"] = 0.01
    # The discard question comes before the file dialog.
    order = []
    monkeypatch.setattr(A.messagebox, "askyesnocancel", lambda *x, **k: order.append("ask") or False)
    monkeypatch.setattr(A.filedialog, "askopenfilename", lambda **k: order.append("dialog") or str(tmp_path / "p.kelmora"))
    a.open_project()
    assert order == ["ask", "dialog"] and a.path == str(tmp_path / "p.kelmora")
    wait(a, lambda: not a.meshing)
    (tmp_path / "bad.kelmora").write_text(json.dumps({"x": 1}))
    a.open_project(str(tmp_path / "bad.kelmora"))
    assert boxes[-1][1] == "Open project" and "bad.kelmora is not a Kelmora project: it names no analysis" in boxes[-1][2]


def test_the_name_a_file_gives_is_no_undo_step(win, boxes, tmp_path, monkeypatch):
    # Undo after the first save put "Untitled" back under the title of the file just written,
    # and a second Undo was needed for the edit made before the save.
    a = win
    a.show_step("solve")
    a.project["thickness"] = 0.02
    a.changed()
    steps = len(a.undo_stack)
    monkeypatch.setattr(A.filedialog, "asksaveasfilename", lambda **k: str(tmp_path / "Bracket A.kelmora"))
    assert a.save_project() is True and a.project["name"] == "Bracket A" and not a.dirty
    a.show_step("analysis")
    a.show_step("solve")
    assert len(a.undo_stack) == steps
    a.undo()
    assert a.project["name"] == "Bracket A" and a.project["thickness"] != 0.02
    a.redo()
    assert a.project["thickness"] == 0.02 and not a.dirty
    # A save that fails takes the name back, quietly too.
    monkeypatch.setattr(A.filedialog, "asksaveasfilename", lambda **k: str(tmp_path / "no" / "where.kelmora"))
    assert a.save_project(as_new=True) is False and a.project["name"] == "Bracket A"
    assert len(a.undo_stack) == steps and not a.dirty


def test_save_through_a_link_keeps_the_link(win, boxes, tmp_path):
    # A project kept elsewhere and linked into the working folder: Save writes the file linked
    # to (the link was replaced by a new file and the project it pointed to kept its old content).
    a = win
    (tmp_path / "shared").mkdir()
    target = tmp_path / "shared" / "plate.kelmora"
    project.save(project.new_project("static", 2), str(target))
    link = tmp_path / "plate.kelmora"
    link.symlink_to(target)
    a.open_project(str(link))
    wait(a, lambda: not a.meshing)
    a.project["name"] = "Plate, second issue"
    a.changed()
    assert a.save_project() is True and boxes == []
    assert link.is_symlink() and os.readlink(link) == str(target)
    assert json.loads(target.read_text())["name"] == "Plate, second issue"
    assert sorted(os.listdir(tmp_path / "shared")) == ["plate.kelmora"]


def test_save_through_a_link_to_nothing_yet_makes_its_file(win, boxes, tmp_path, monkeypatch):
    # A link whose file is not there yet (moved, or made for the project to come): Save
    # replaced the link itself with the project, as writing in place would not.
    a = win
    (tmp_path / "shared").mkdir()
    link = tmp_path / "plate.kelmora"
    link.symlink_to("shared/plate.kelmora")
    monkeypatch.setattr(A.filedialog, "asksaveasfilename", lambda **k: str(link))
    assert a.save_project() is True and boxes == []
    assert link.is_symlink() and os.readlink(link) == "shared/plate.kelmora"
    assert json.loads((tmp_path / "shared" / "plate.kelmora").read_text())["analysis"] == "static"
    # Links in a loop lead to no file: said, and nothing is written.
    loop = tmp_path / "loop.kelmora"
    loop.symlink_to("loop.kelmora")
    a.path = str(loop)
    assert a.save_project() is False and loop.is_symlink() and boxes[-1][1] == "Save project"


def test_a_reopened_project_says_why_it_has_no_results(win, boxes, tmp_path):
    a = win
    path = tmp_path / "p.kelmora"
    project.save(a.project, str(path))
    a.open_project(str(path))
    wait(a, lambda: not a.meshing)
    a.go_step("results")
    pump(a.root, 30)
    texts = [w.cget("text") for w in walk(a.root) if w.winfo_class() == "TLabel"]
    assert ("No results yet: a project file keeps the set-up, not the results. Solve it again in the Solve step."
            in texts)


# ---- imports, geometry files, face naming --------------------------------------------------------

@pytest.fixture
def step_file(tmp_path):
    import subprocess
    path = tmp_path / "box.step"
    code = ("import gmsh; gmsh.initialize(); gmsh.option.setNumber('General.Terminal', 0); "
            "gmsh.model.occ.addBox(0, 0, 0, 100, 50, 20); gmsh.model.occ.synchronize(); "
            "gmsh.write(%r); gmsh.finalize()" % str(path))
    subprocess.run(["/usr/bin/python3", "-c", code], check=True, capture_output=True)
    return str(path)


class ImportStandIn:
    """The import dialog: its result is the record partfile makes, or None (cancelled)."""
    cancel = False
    firsts = []

    def __init__(self, app, path, first=False):
        from kelmora import partfile
        ImportStandIn.firsts.append(first)
        self.result = None if self.cancel else partfile.import_feature(path, app.project["dim"])


@pytest.fixture
def importer(monkeypatch):
    from kelmora.gui import panels
    ImportStandIn.cancel, ImportStandIn.firsts = False, []
    monkeypatch.setattr(panels, "ImportDialog", ImportStandIn, raising=False)
    return ImportStandIn


def test_step_import_into_2d_asks_switches_and_meshes(win, boxes, step_file, importer, monkeypatch):
    a = win
    asked = []
    monkeypatch.setattr(A.messagebox, "askyesno", lambda t, q, **k: asked.append(q) or True)
    a.import_geometry(step_file)
    assert asked == ["box.step contains solids, so it needs a 3D project. "
                     "Switch to 3D? (This clears the loads and supports.)"]
    assert a.project["dim"] == 3 and importer.firsts == [True]
    g = a.project["geometry"]
    assert g["source"] == "build" and [f["kind"] for f in g["features"]] == ["cad"]
    size = max(hi - lo for lo, hi in zip(g["features"][0]["params"]["bbox"][:3], g["features"][0]["params"]["bbox"][3:]))
    assert a.project["mesh"]["size"] == float(format(size / 25, ".2g"))
    assert "Imported box.step: 1 solid" in log_text(a)
    wait(a, lambda: not a.meshing)
    assert boxes == [] and a.mesh is not None and a.mesh.dim == 3 and a.step == "geometry"


@pytest.mark.parametrize("answers, cancel", [([False], False), ([True], True)])
def test_an_import_that_ends_early_leaves_the_project(win, boxes, step_file, importer, monkeypatch, answers, cancel):
    a = win
    meshed(a, PLATE)
    before, mesh, undo = A._key(a.project), a.mesh, list(a.undo_stack)
    answers = iter(answers)
    monkeypatch.setattr(A.messagebox, "askyesno", lambda *x, **k: next(answers))
    importer.cancel = cancel
    a.import_geometry(step_file)
    assert A._key(a.project) == before and a.mesh is mesh and a.undo_stack == undo
    assert not a.meshing and a.title_sub.cget("text").endswith("2D")


# The system's and the JSON reader's reasons were left in English under a heading in the
# window's language; a file named in bytes that are no UTF-8 (an old archive) could not be
# opened at all: reading its name for the messages failed.
@pytest.mark.parametrize("lang, said", [
    ("en", ["missing.kelmora: the file does not exist", "empty.kelmora is not a Kelmora project: it is empty",
            "damaged.kelmora is not a Kelmora project: it is not a text file (byte 0: not UTF-8 text)",
            "folder.kelmora: it is a folder, not a file"]),
    ("fr", ["missing.kelmora: le fichier n'existe pas", "empty.kelmora n'est pas un projet Kelmora : il est vide",
            "damaged.kelmora n'est pas un projet Kelmora : ce n'est pas un fichier texte (octet 0 : ce n’est pas du texte UTF-8)",
            "folder.kelmora: c'est un dossier, pas un fichier"]),
])
def test_file_errors_are_said_in_the_window_language(win, boxes, tmp_path, lang, said):
    (tmp_path / "empty.kelmora").write_text("")
    (tmp_path / "damaged.kelmora").write_bytes(b"\xff\xfe{")
    (tmp_path / "folder.kelmora").mkdir()
    latin = os.path.join(os.fsencode(tmp_path), b"caf\xe9.kelmora")
    with open(latin, "w") as f:
        json.dump(project.new_project("static", 2), f)
    translations.set_language(lang)
    try:
        for name in ("missing.kelmora", "empty.kelmora", "damaged.kelmora"):
            win.open_project(str(tmp_path / name))
        win.path = str(tmp_path / "folder.kelmora")
        assert win.save_project() is False
        win.open_project(os.fsdecode(latin))
    finally:
        translations.set_language("en")
    assert [b[0] for b in boxes] == ["showerror"] * 4
    for box, words in zip(boxes, said):
        assert words in box[2], (box, words)
    assert win.path == os.fsdecode(latin)
    wait(win, lambda: not win.meshing)


BAD_COORDINATE_MSH = "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n3\n1 0 0 0\n2 nan 0 0\n3 0 1 0\n$EndNodes\n"


# A file too large for its kind, a path holding a NUL byte and a mesh file with a damaged number
# were refused in English words ("project file", "a coordinate") in any window.
@pytest.mark.parametrize("case, lang, said", [
    ("large", "de", "big.kelmora: 134217729 Byte, mehr als eine Projektdatei haben kann (höchstens 134217728 Byte)"),
    ("large", "ja", "big.kelmora: 134217729 バイトあり、プロジェクトファイルが持てる大きさを超えています"),
    # A NUL byte in the path (a script's) ended opening in an error out of the window's command.
    ("nul", "de", "Das Projekt konnte nicht geöffnet werden:\nNullbyte im Pfad '"),
    ("mesh", "de", "eine Koordinate ist keine endliche Zahl (Zeile 7)"),
    ("mesh", "zh", "坐标不是有限数（第 7 行）"),
])
def test_refused_files_are_said_in_the_window_language_with_their_kinds(win, boxes, tmp_path, case, lang, said):
    big = tmp_path / "big.kelmora"
    with open(big, "wb") as f:
        f.truncate((128 << 20) + 1)   # sparse: refused before a byte is read
    (tmp_path / "bad.msh").write_text(BAD_COORDINATE_MSH)
    p = project.new_project("static", 2)
    p["geometry"].update(source="file", file=str(tmp_path / "bad.msh"))
    (tmp_path / "mesh.kelmora").write_text(json.dumps(p))
    translations.set_language(lang)
    try:
        win.open_project({"large": str(big), "nul": str(tmp_path / "a\0b.kelmora")}.get(case, str(tmp_path / "mesh.kelmora")))
        wait(win, lambda: not win.meshing)
    finally:
        translations.set_language("en")
    assert len(boxes) == 1 and boxes[0][0] == "showerror" and said in boxes[0][2], boxes


NO_UNIT = "ISO-10303-21;\nDATA;\n#1 = CARTESIAN_POINT('',(1000.,0.,0.));\nENDSEC;\nEND-ISO-10303-21;\n"


@pytest.mark.parametrize("text, lang, heading, said", [
    ("not a step file", "en", "Could not read bad.step:\n\n",
     ["Could not read file 'bad.step'", "bad.step contains no volumes"]),
    ("not a step file", "de", "bad.step konnte nicht gelesen werden:\n\n",
     ["Could not read file 'bad.step'", "bad.step enthält keine Volumen"]),
    # A STEP file without a length unit was read as metres (a 1000 mm beam became 1000 m).
    (NO_UNIT, "fr", "Impossible de lire bad.step :\n\n",
     ["bad.step : le fichier n'indique aucune unité de longueur ; exportez de nouveau la pièce en millimètres ou en "
      "mètres"]),
])
def test_unreadable_file_is_said(win, boxes, tmp_path, text, lang, heading, said):
    bad = tmp_path / "bad.step"
    bad.write_text(text)
    before = A._key(win.project)
    translations.set_language(lang)
    try:
        win.import_geometry(str(bad))
        title = translations.tr("Import")
    finally:
        translations.set_language("en")
    assert boxes[-1][:2] == ("showerror", title)
    # The library's own words in the window's language; Gmsh's lines between them as it wrote them.
    assert boxes[-1][2].startswith(heading) and all(s in boxes[-1][2] for s in said)
    # The heading is said once: the library's own "could not read" line is not repeated under it;
    # Gmsh's lines name the file as the user knows it, not by the copy gmsh read.
    assert boxes[-1][2].lower().count(heading.strip().lower()) == 1 and "part_1" not in boxes[-1][2]
    assert A._key(win.project) == before


def test_geometry_file_saved_and_opened(win, boxes, step_file, importer, tmp_path, monkeypatch):
    a = win
    monkeypatch.setattr(A.messagebox, "askyesno", lambda *x, **k: True)
    a.save_geometry()
    assert boxes[-1][1] == "Save geometry"  # nothing built yet
    a.import_geometry(step_file)
    wait(a, lambda: not a.meshing)
    a.project["name"] = "Bracket rev 2/A"
    a.show_step("solve", save=False)
    asked = {}
    monkeypatch.setattr(A.filedialog, "asksaveasfilename", lambda **k: asked.update(k) or str(tmp_path / "g.kxgeo"))
    a.save_geometry()
    assert asked["initialfile"] == "Bracket_rev_2_A.kxgeo" and (tmp_path / "g.kxgeo").exists()
    a.load_project(project.new_project(), None)  # a 2D project again
    a.open_geometry(str(tmp_path / "g.kxgeo"))
    assert a.project["dim"] == 3 and a.project["geometry"]["features"][0]["kind"] == "cad"
    wait(a, lambda: not a.meshing)
    assert a.mesh is not None and a.step == "geometry"


def test_a_geometry_file_naming_a_part_outside_its_folder(win, boxes, step_file, importer, tmp_path, monkeypatch):
    """Its part was read from wherever "../" led and embedded by the next save without a word;
    the opening says so now, and the save embeds it only when the user agrees."""
    from kelmora import partfile
    a = win
    monkeypatch.setattr(A.messagebox, "askyesno", lambda *x, **k: True)
    a.import_geometry(step_file)
    wait(a, lambda: not a.meshing)
    sent = tmp_path / "sent"
    sent.mkdir()
    partfile.save_kxgeo(str(sent / "from_anyone.kxgeo"), a.project["geometry"], 3, embed=False)
    a.load_project(project.new_project("static", 3), None)
    a.open_geometry(str(sent / "from_anyone.kxgeo"))
    wait(a, lambda: not a.meshing)
    assert f"from_anyone.kxgeo names {step_file}, outside its folder" in log_text(a)
    asked = []
    monkeypatch.setattr(A.messagebox, "askyesnocancel", lambda *x, **k: asked.append(x[1]) or False)
    monkeypatch.setattr(A.filedialog, "asksaveasfilename", lambda **k: str(sent / "again.kxgeo"))
    a.save_geometry()
    assert len(asked) == 1 and step_file in asked[0]
    q = json.loads((sent / "again.kxgeo").read_text())["geometry"]["features"][0]["params"]
    assert q["file"] == step_file and q["linked"] is True and "embedded" not in q


def test_name_faces(win, boxes, step_file, importer, monkeypatch):
    a = win
    a.name_faces()
    assert boxes[-1][2] == "Naming faces works for built or imported geometry."
    from kelmora.gui import panels
    opened = []
    monkeypatch.setattr(panels, "FaceDialog", lambda app: opened.append(app), raising=False)
    monkeypatch.setattr(A.messagebox, "askyesno", lambda *x, **k: True)
    a.import_geometry(step_file)
    wait(a, lambda: not a.meshing)
    # Every face of the box is named by the automatic rules.
    a.name_faces()
    assert boxes[-1][2] == "Every face of the mesh already has a name." and not a.meshing
    # Edited behind the Geometry step's back: another step is shown first, or the step's own
    # fields would be saved over the edit.
    a.show_step("material")
    a.project["geometry"]["auto_names"] = False
    a.changed()
    # The Geometry step of a built 3D part is not drawn here; the step shown is recorded.
    shown, show = [], a.show_step
    a.show_step = lambda key, save=True: shown.append(key) if key == "geometry" else show(key, save=save)
    a.name_faces()
    wait(a, lambda: not a.meshing)
    assert opened == [a] and shown == ["geometry"]
    faces = sorted(s for s in a.mesh.sets if s.startswith("face_"))
    assert faces
    key = a.mesh_key
    a.project["geometry"]["names"].append({"name": "top", "how": "faces", "faces": [int(faces[0][5:])]})
    a.changed()
    a.apply_face_names()
    assert "top" in a.mesh.sets and a.mesh_key == key == a.current_mesh_key()
    assert "out of date" not in a.mesh_info(short=True)


# ---- smaller mended faults ---------------------------------------------------------------------

def test_the_face_naming_window_goes_with_its_project(win, boxes):
    # Left open over the next project, it listed the old part's numbered faces and wrote a
    # name for them into the new project (a simple beam, which has no numbered faces).
    from kelmora.gui import panels
    a = win
    meshed(a, L_BRACKET)
    a.name_faces()
    dialog = next(w for w in a.root.winfo_children() if isinstance(w, panels.FaceDialog))
    assert dialog.entities.rows
    meshed(a, BEAM)
    assert not dialog.winfo_exists()
    assert not any(isinstance(w, panels.FaceDialog) for w in a.root.winfo_children())
    assert a.project["geometry"]["names"] == [] and boxes == []


def test_mesh_export_name_without_extension_is_gmsh(win, boxes, tmp_path, monkeypatch):
    a = win
    meshed(a, PLATE)
    monkeypatch.setattr(A.filedialog, "asksaveasfilename", lambda **k: str(tmp_path / "plate"))
    a.export_mesh()
    assert (tmp_path / "plate.msh").read_bytes().startswith(b"$MeshFormat")


def test_csv_of_a_flow_result_and_a_write_failure(win, boxes, tmp_path, monkeypatch):
    a = win
    cavity(a)
    a.project["solver"]["max_iter"] = 5
    a.changed()
    solved(a)
    assert a.result is not None
    answers = iter([str(tmp_path / "f.csv"), str(tmp_path / "missing" / "f.csv")])
    monkeypatch.setattr(A.filedialog, "asksaveasfilename", lambda **k: next(answers))
    a.export_csv()
    rows = (tmp_path / "f.csv").read_bytes().decode("utf-8").split("\r\n")
    assert len(rows) == len(a.result["centres"]) + 2
    a.export_csv()
    assert boxes[-1][:2] == ("showerror", "Export")


def test_section_without_a_value_cuts_the_middle(win, monkeypatch):
    a = win
    meshed(a, MODAL)
    a.result_mesh = a.mesh
    n = a.mesh.n_nodes
    a.result = {"fields": {"t": {"label": "Temperature", "kind": None, "loc": "node", "values": np.zeros(n)}},
                "default": "t", "modes": []}
    a.view_state["section"] = {"on": True, "axis": "x", "value": None}
    cuts = []
    import kelmora.section
    monkeypatch.setattr(kelmora.section, "cut", lambda mesh, axis, value: cuts.append(value) or object())
    a.viewer.section = lambda *x, **k: None
    a.draw_result()
    lo, hi = a.mesh.bounds
    assert cuts == [pytest.approx((lo[0] + hi[0]) / 2)]


def test_a_mode_shape_is_cut_by_the_section_plane(win):
    # The plane was on and the panel showed it, but a mode shape was drawn whole.
    a = win
    meshed(a, MODAL)
    a.solve()
    wait(a, lambda: a.proc is None and a.step == "results")
    a.view_state.update(mode=1, section={"on": True, "axis": "x", "value": 0.5, "flat": True, "arrows": False})
    a.draw_result()
    mode = a.result["modes"][1]
    assert a.viewer.ax.get_title() == mode["label"] + " on the section x = 0.5 m"
    assert (a.viewer.ax.get_xlabel(), a.viewer.ax.get_ylabel()) == ("y (m)", "z (m)")
    shape = np.asarray(mode["shape"])
    assert a.viewer.probe["label"] == "Relative amplitude"
    assert 0 < a.viewer.probe["values"].max() <= np.linalg.norm(shape, axis=1).max() + 1e-12
    a.view_state["section"]["on"] = False
    a.draw_result()
    assert a.viewer.ax is None or a.viewer.ax.name == "3d" or a.viewer.gl_active


# ---- project life, quality -------------------------------------------------------------------------

def test_welcome_and_new_project_choices(win, boxes, monkeypatch):
    import types
    from kelmora.gui import starter
    a = win
    calls = []
    for name in ("new_drawing", "open_project", "open_template", "start_tutorial"):
        monkeypatch.setattr(a, name, lambda *x, name=name, **k: calls.append((name, x, k)))
    welcome = types.ModuleType("kelmora.gui.welcome")
    choices = iter(["draw", "import", ("recent", "/x.kelmora"), None])
    welcome.Welcome = lambda app: types.SimpleNamespace(run=lambda: next(choices))
    monkeypatch.setitem(sys.modules, "kelmora.gui.welcome", welcome)
    for _ in range(4):
        a.start_window()
    assert calls == [("new_drawing", (), {}), ("new_drawing", (), {"import_cad": True}),
                     ("open_project", ("/x.kelmora",), {})]
    answers = iter([("example", 2), ("blank", "thermal", 3)])
    monkeypatch.setattr(starter, "StarterDialog", lambda app, first_run: types.SimpleNamespace(run=lambda: next(answers)))
    a.new_project()
    assert calls[-1][0] == "open_template" and calls[-1][1] == (2,)
    a.new_project()
    assert (a.project["analysis"], a.project["dim"], a.path, a.step) == ("thermal", 3, None, "geometry")
    a.meshing = True
    a.new_project()
    assert boxes[-1][1] == "Busy"
    a.meshing = False


def test_a_new_project_clears_the_old_status(win, boxes):
    # The status bar once went on saying "Mesh ready." beside "No mesh" of the new project.
    a = win
    meshed(a, PLATE)
    assert a.status_left.cget("text") == "Mesh ready."
    a.new_drawing()
    pump(a.root, 100)
    assert a.mesh is None and a.status_left.cget("text") == "Ready."
    assert a.status_right.cget("text").endswith("No mesh")
    # Nor does a hint about the old part stay under the new project.
    a.hint("The part falls into 2 separate solids that do not touch.")
    a.load_project(project.new_project("static", 3), None)
    assert a.status_mid.cget("text") == ""


@pytest.mark.parametrize("preset", ["us", "mm"])
def test_looking_at_the_steps_in_other_units_changes_nothing(win, boxes, preset):
    # In inches the bracket's 6 mm element size shows as 0.2362204724, which once read back as
    # 0.00599999999896 m: leaving the Mesh step made the mesh out of date.
    from kelmora import units
    from kelmora.gui import widgets
    a = win
    meshed(a, BRACKET)
    widgets.set_units(units.UnitSystem.preset(preset))
    before = copy.deepcopy(a.project)
    for step in ("mesh", "material", "loads", "solve", "geometry", "analysis"):
        a.show_step(step)
        pump(a.root, 30)
    a.show_step("solve")
    pump(a.root, 30)
    assert a.project == before
    assert a.statuses()["mesh"] == "done" and not a.mesh_info(short=True).endswith(" - out of date")
    # A value typed in those units still counts.
    a.show_step("mesh")
    pump(a.root, 30)
    a.panel.size.set("0.25" if preset == "us" else "5")
    a.show_step("solve")
    assert a.project["mesh"]["size"] == pytest.approx(0.00635 if preset == "us" else 0.005)


def test_undo_back_to_the_meshed_state_makes_the_mesh_current(win, boxes):
    a = win
    meshed(a, PLATE)
    a.show_step("solve")
    a.project["mesh"]["size"] = a.project["mesh"]["size"] * 2
    a.changed()
    assert a.mesh_info(short=True).endswith(" - out of date")
    a.undo()
    assert not a.mesh_info(short=True).endswith(" - out of date")
    assert a.status_right.cget("text").startswith("Static structural, 2D   |   Mesh: ")


def test_quality_text_and_view_overlay(win, boxes):
    a = win
    assert a.quality_text() == "No mesh yet." and a.quality() == {}
    meshed(a, PLATE)
    q = a.quality()
    assert a.quality() is q
    for inv, poor, hint in [(1, 3, "Inverted cells"), (0, 3, "Poor cells"), (0, 0, None)]:
        a.mesh_quality = dict(q, inverted_cells=inv, poor_cells=poor)
        lines = a.quality_text().split("\n")
        assert len(lines) == (2 if hint else 1) and (hint is None or lines[1].startswith(hint))
        assert "\n" not in a.quality_text(short=True)
    view = dict(a.settings["view"])
    a.show_quality()
    assert a.settings["view"] == view


def test_flow_stop_grace_ends_a_deaf_run(win, boxes, monkeypatch):
    a = win
    cavity(a)
    import commands_child
    monkeypatch.setattr(A.runner, "worker", commands_child.deaf)
    a.solve()
    wait(a, lambda: a.proc.is_alive())
    pressed = time.time()
    a.stop()
    assert "Stopping after the current iteration" in log_text(a)
    wait(a, lambda: a.proc is None, limit=30)
    assert time.time() - pressed >= 7.5
    assert a.solve_status == "Stopped." and boxes == [] and "The solver stopped." in log_text(a)


class FakeMesh:
    dim = 2
    nodes = np.array([[0.0, 0.0], [1.0, 0.0], [0.0, 0.5]])

    def cell_centres(self):
        return np.array([[1 / 3, 1 / 6]])


def test_csv_columns_headers_and_left_out_cell_fields(win, tmp_path, monkeypatch):
    a = win
    f = lambda label, loc, values, kind=None: {"label": label, "kind": kind, "loc": loc, "values": np.array(values)}
    a.result = {"fields": {"a": f("Same, \"quoted\"", "node", [0.5, 2.0, 1e-5]),
                           "b": f("Same, \"quoted\"", "node", [1.0, 2.0, 3.0]),
                           "c": f("Cell value", "cell", [7.0])},
                "default": "a", "modes": [{"label": "m1", "shape": np.array([[1.0, 0.0], [0.0, 1.0], [0.5, 0.5]])}]}
    a.result_mesh = FakeMesh()
    monkeypatch.setattr(A.filedialog, "asksaveasfilename", lambda **k: str(tmp_path / "t.csv"))
    a.export_csv()
    rows = (tmp_path / "t.csv").read_bytes().decode("utf-8").split("\r\n")
    assert rows[0] == ('x (m),y (m),z (m),"Same, ""quoted""","Same, ""quoted"" (2)",mode 1 ux,mode 1 uy')
    # Points of a plane mesh holding x and y only are written with z = 0 under "z (m)".
    assert rows[1:4] == ["0,0,0,0.5,1,1,0", "1,0,0,2,2,0,1", "0,0.5,0,1e-05,3,0.5,0.5"]
    assert "Cell value" in log_text(a).split("Left out of the CSV file")[1]


def test_undo_with_a_feature_panel_or_the_drawing_open(win, boxes):
    """Undo swaps the whole project: an open feature panel would commit its OK into another
    feature's place, and an open drawing would go on editing the settings of the project
    taken back, so the panel makes undo wait and the drawing is opened again."""
    a = win
    box = {"plane": "XY", "entities": [{"type": "rectangle", "x": 0, "y": 0, "w": 0.04, "h": 0.02}]}
    hole = {"plane": "XY", "entities": [{"type": "circle", "xc": 0.01, "yc": 0.01, "r": 0.003}]}
    p = project.new_project("static", 3)
    p["geometry"] = {"source": "build", "features": [
        {"name": "Base", "kind": "extrude", "op": "add", "params": {"sketch": box, "depth": 0.01}},
        {"name": "Hole", "kind": "extrude", "op": "cut", "params": {"sketch": hole, "mode": "through"}},
        {"name": "Slot", "kind": "extrude", "op": "cut", "params": {"sketch": copy.deepcopy(hole), "mode": "through"}}]}
    a.project = p
    a.show_step("geometry")
    pump(a.root, 60)
    names = lambda: [f["name"] for f in a.project["geometry"]["features"]]
    a.panel.ws.tree.selection_set("f:0")
    a.panel.ws.delete_selected()                        # "Base" goes: "Slot" is now at 1
    assert names() == ["Hole", "Slot"]
    ws = a.panel.ws
    ws.edit_feature(1)
    ws.prop.v["name"].set("Slot 2")
    a.undo()
    assert names() == ["Hole", "Slot"] and ws.prop is not None and a.panel.ws is ws
    assert a.status_mid.cget("text") == "Finish the feature with OK or Cancel first."
    ws.prop.ok()                                        # still the feature it was opened on
    assert names() == ["Hole", "Slot 2"]
    a.undo()
    a.undo()
    assert names() == ["Base", "Hole", "Slot"]

    a.panel.ws.tab_changed("drawing")
    title = lambda: a.project["drawing"]["title"]["title"]
    for text in ("First", "Second"):
        sheet = a.panel.ws.sheet
        sheet.v["t_title"].set(text)
        sheet._title_left()
    a.undo()
    ws, sheet = a.panel.ws, a.panel.ws.sheet
    assert title() == "First" and ws.mode == "drawing" and sheet.v["t_title"].get() == "First"
    assert sheet.spec is a.project["drawing"]
    sheet.v["t_title"].set("Third")                      # reaches the project put back
    sheet._title_left()
    assert title() == "Third"
    a.undo()
    assert title() == "First" and a.panel.ws.sheet.v["t_title"].get() == "First"
    a.redo()
    assert title() == "Third" and a.panel.ws.mode == "drawing"
    a.panel.ws.sheet.wait()
    assert not boxes


def test_no_import_under_an_open_feature_panel_or_drawing(win, boxes, monkeypatch):
    """An import changes the part (and a cancelled one puts back a copy of the project) under
    what the workspace has open: the window asks to close it first and changes nothing."""
    a = win
    box = {"plane": "XY", "entities": [{"type": "rectangle", "x": 0, "y": 0, "w": 0.04, "h": 0.02}]}
    p = project.new_project("static", 3)
    p["geometry"] = {"source": "build", "features": [
        {"name": "Base", "kind": "extrude", "op": "add", "params": {"sketch": box, "depth": 0.01}}]}
    a.project = p
    a.show_step("geometry")
    pump(a.root, 60)
    asked = []
    monkeypatch.setattr(A.filedialog, "askopenfilename", lambda **k: asked.append(k) or "")
    monkeypatch.setattr(A.panels, "ImportDialog", lambda *x, **k: asked.append(x) or types.SimpleNamespace(result=None))
    step = os.path.join(templates.CAD_DIR, "bracket_mm.step")
    said = ("showinfo", "Import", "Close the sketch, the feature's settings or the drawing first.")
    ws = a.panel.ws
    ws.edit_feature(0)
    before = copy.deepcopy(a.project)
    a.import_geometry(step)
    a.import_dialog()
    assert boxes == [said, said] and not asked and a.project == before and ws.prop is not None
    ws.prop.cancel()
    a.panel.ws.tab_changed("drawing")
    sheet = a.panel.ws.sheet
    boxes.clear()
    a.import_geometry(step)
    a.open_geometry()
    assert boxes == [said, ("showinfo", "Open geometry", said[2])] and not asked
    assert a.project["geometry"] == before["geometry"] and a.panel.ws.sheet is sheet
    assert sheet.spec is a.project["drawing"]
    sheet.wait()


@pytest.mark.parametrize("opened", ["sketch", "property"])
def test_an_open_sketch_or_feature_is_not_dropped_unasked(win, boxes, monkeypatch, opened):
    """Quitting, opening or starting a project asks before an open sketch or feature panel
    goes: what it holds is not in the project, so nothing counted it as unsaved."""
    a = win
    box = {"plane": "XY", "entities": [{"type": "rectangle", "x": 0, "y": 0, "w": 0.04, "h": 0.02}]}
    p = project.new_project("static", 3)
    p["geometry"] = {"source": "build", "features": [
        {"name": "Base", "kind": "extrude", "op": "add", "params": {"sketch": box, "depth": 0.01}}]}
    a.load_project(p, None)
    a.show_step("geometry")
    pump(a.root, 60)
    ws = a.panel.ws
    if opened == "sketch":
        ws.edit_feature_sketch(0, 0)
        pump(a.root, 60)
    else:
        ws.edit_feature(0)
    asked = []
    answer = {"drop": False}
    monkeypatch.setattr(A.messagebox, "askyesno", lambda *x, **k: asked.append(x[:2]) or answer["drop"])
    monkeypatch.setattr(A.messagebox, "askyesnocancel", lambda *x, **k: asked.append(x[:2]))
    a.quit()
    assert asked == [("Not kept yet", "The open sketch or feature is not in the project yet: Exit sketch, then OK "
                      "keeps it. Drop it and go on?")]
    assert a.root.winfo_exists() and ws.mode == opened and a.panel.ws is ws
    answer["drop"] = True
    assert a.confirm_discard() is True and len(asked) == 2     # nothing else unsaved: no more questions


def test_the_bracket_example_is_loaded_downwards_in_the_view_it_opens_with(win):
    # "2000 N downwards on a bolt hole": the load points down the screen, and the faces
    # named bottom and top are the lowest and highest on it.
    meshed(win, 2)
    bc = win.project["bcs"]["bolt_hole"]
    load = np.array([float(bc[k]) for k in ("fx", "fy", "fz")])
    cam = win.viewer.camera
    across = load - np.dot(load, cam.w) * cam.w
    assert np.dot(load, cam.up) < -0.9 * np.linalg.norm(across)
    mesh = win.mesh
    nodes = {name: mesh.nodes[mesh.node_set(name)] for name in ("bottom", "top")}
    assert np.allclose(nodes["bottom"][:, 2], 0) and np.allclose(nodes["top"][:, 2], 0.05)
    assert (nodes["bottom"] @ cam.up).mean() < (nodes["top"] @ cam.up).mean()
    grab(win.root, "example_bracket_opened")


# ---- what a result is: one state, said alike everywhere ----------------------------------------

def result_row(a):
    from kelmora.gui import outline
    rows = [r for key, _, _, r in outline.outline_rows(a) if key == "results"][0]
    return rows[0][0] if rows else None


def said_as(a, state, status, row, mark):
    assert a.result_state() == state and a.solve_status.startswith(status)
    assert (a.statuses()["solve"], a.statuses()["results"]) == (mark, mark) and result_row(a) == row


def test_results_of_runs_that_did_not_converge_or_were_stopped_are_never_called_solved(win, boxes, monkeypatch):
    a = win
    asked = []
    monkeypatch.setattr(A.messagebox, "askyesno", lambda *x, **k: asked.append(x[1]) or True)
    monkeypatch.setattr(A.messagebox, "askyesnocancel", lambda *x, **k: False)  # the next example, unsaved
    meshed(a, PLATE)
    assert a.outcome("mesh") == "ok" and a.outcome("solve") is None and a.result_state() is None
    solved(a)
    said_as(a, "converged", "Solved in ", "Results ready", "done")
    assert a.outcome("solve") == "ok" and log_text(a).rstrip().endswith("Results ready.")
    # The bracket on linear tetrahedra, nearly incompressible, on the iterative solver: it
    # stops at its iteration limit.
    meshed(a, BRACKET)
    a.project["mesh"]["element"] = "tet4"
    a.project["material"]["nu"] = 0.4999999
    a.project["solver"]["method"] = "iterative"
    a.changed()
    a.generate_mesh(wait=True)
    solved(a)
    assert boxes == [] and a.result["converged"] is False
    said_as(a, "unconverged", "Not converged (", "Not converged", "stale")
    assert a.outcome("solve") == "failed" and "did not converge" in log_text(a)
    assert "Solver warning: " in log_text(a) and a.result["warnings"]
    assert "The iterative solver stopped at its iteration limit" in a.result["summary"]
    grab(a.root, "app_commands_bracket_not_converged")
    # A steady flow that reaches its iteration limit.
    cavity(a)
    a.project["solver"].update(max_iter=10)
    a.changed()
    solved(a)
    said_as(a, "unconverged", "Not converged (", "Not converged", "stale")
    assert "after 10 iterations" in a.result["summary"]
    with pytest.raises(ValueError):
        a.outcome("results")


def test_a_stopped_flow_in_time_keeps_its_partial_solution_marked_as_such(win, boxes):
    a = win
    cavity(a, steady=False, steps=100000)
    a.solve()
    wait(a, lambda: "Advancing " in log_text(a))
    a.stop()
    wait(a, lambda: a.proc is None, limit=30)
    assert boxes == [] and a.result is not None
    said_as(a, "stopped", "Stopped.", "Partial solution (stopped)", "stale")
    assert a.outcome("solve") == "failed" and "partial solution is shown" in log_text(a)


def test_a_failed_remesh_makes_the_result_stale(win, boxes, tmp_path, monkeypatch):
    a = win
    meshed(a, PLATE)
    solved(a)
    assert a.result_state() == "converged"
    path = tmp_path / "bin" / "gmsh"
    path.parent.mkdir()
    path.write_text("#!/bin/sh\nkill -9 $$\n")
    path.chmod(0o755)
    monkeypatch.setenv("KELMORA_GMSH", str(path))
    a.generate_mesh(wait=True)
    assert a.solve_status == "Meshing failed." and a.outcome("mesh") == "failed"
    said_as(a, "stale", "Meshing failed.", "needs update", "stale")


def test_supports_that_disagree_where_they_meet_are_refused_before_the_solve(win, boxes):
    a = win
    meshed(a, PLATE)
    # The bottom symmetry edge meets the pulled edge at the corner: bottom now holds x at 0
    # there, and the right edge, pulled by 1 mm in place of its traction, asks for 1 mm.
    a.project["bcs"]["bottom"]["ux"] = "0"
    a.project["bcs"]["right"] = {"type": "displacement", "ux": "0.001", "uy": "", "uz": ""}
    a.changed()
    a.solve()
    assert a.proc is None and a.result is None
    assert len(boxes) == 1 and boxes[0][:2] == ("showwarning", "Solve")
    assert "'bottom' and 'right' prescribe different displacements in x at the nodes they share" in boxes[0][2]


def test_a_part_that_cannot_be_built_loses_the_geometry_tick(win, boxes):
    a = win
    meshed(a, 16)  # the flange built from features
    assert a.statuses()["geometry"] == "done"
    a.project["geometry"]["features"][2]["params"]["radius"] = 0.5  # a fillet far too large
    a.changed()
    a.generate_mesh(wait=True)
    assert a.outcome("mesh") == "failed" and boxes and "fillet" in boxes[-1][2]
    assert a.statuses()["geometry"] == "stale"
    a.project["geometry"]["features"][2]["params"]["radius"] = 0.003
    a.changed()
    a.generate_mesh(wait=True)
    assert a.outcome("mesh") == "ok" and a.statuses()["geometry"] == "done"
