"""The main window's commands on their failure paths, in the real window with real gmsh: a
value typed into the Mesh step, gmsh missing, killed or stopped, a folder that cannot be
written. Each ends with a clear message, nothing left running, the window not busy and the
project as it was; quitting or SIGTERM during a meshing ends gmsh and removes the work folder."""
import copy
import os
import shutil
import signal
import subprocess
import sys
import time

import pytest

from kelmora.gui import app as A, design, fonts, project as P, settings as S, translations
from app_window_support import log_text, meshed, type_into, wait
from tk_support import click, grab, pump

PLATE, BRACKET, MODAL, COLUMN, CAVITY, SWEPT = 1, 2, 3, 4, 6, 14
def ticking(a, every):
    """One of the window's own timers, every `every` ms from now: the list of the times it ran."""
    ticks = []

    def tick():
        ticks.append(time.monotonic())
        a.root.after(every, tick)
    tick()
    return ticks


def settled(a):
    """Nothing of the command is left running and the window is not busy."""
    assert not a.meshing and a._mesh_run is None and a._mesh_thread is None and design._workers == 0
    assert a.root.cget("cursor") == ""
    assert not a.tool_buttons["mesh"].instate(["disabled"]) and a.tool_buttons["stop"].instate(["disabled"])
    assert a.proc is None or not a.proc.is_alive()


def fake_gmsh(tmp_path, body):
    """A program in the place of gmsh: writes its process id, then runs body (sh)."""
    path = tmp_path / "bin" / "gmsh"
    path.parent.mkdir(exist_ok=True)
    path.write_text(f"#!/bin/sh\necho $$ > {tmp_path}/gmsh.pid\n{body}\n")
    path.chmod(0o755)
    return path


def gmsh_pid(tmp_path, limit=60):
    end = time.time() + limit
    while not (tmp_path / "gmsh.pid").exists() or not (tmp_path / "gmsh.pid").read_text().strip():
        assert time.time() < end, "gmsh never started"
        time.sleep(0.02)
    return int((tmp_path / "gmsh.pid").read_text())


def gone(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    # A zombie is ended too: only its parent has not collected it yet.
    with open(f"/proc/{pid}/stat") as f:
        return f.read().split(") ")[1].startswith("Z")


# ---- a value typed into the Mesh step ------------------------------------------------------

@pytest.mark.parametrize("typed, said", [
    ("abc", "Element size: 'abc' is not a number"),
    ("", "Element size: enter a number"),
    ("0", "Element size: must be greater than zero"),
    ("-0.01", "Element size: must be greater than zero"),
    ("1e-9", "Element size: the mesh would have about"),
    ("0,003", "Element size: '0,003' is not a number"),
    ("0.003 m", "Element size: '0.003 m' is not a number"),
    ("1e300", "Element size: must be at most 1000000 m"),   # once passed on to overflow in the solver
])
def test_typed_element_size_is_refused_before_any_worker(win, boxes, typed, said):
    a = win
    meshed(a, PLATE)
    mesh, key = a.mesh, a.mesh_key
    a.show_step("mesh")
    pump(a.root, 50)
    type_into(a, a.panel.size, typed)
    a.generate_mesh()
    assert not a.meshing  # refused at once, no worker started
    assert boxes[-1][:2] == ("showwarning", "Mesh") and boxes[-1][2].startswith(said)
    assert f"Meshing failed: {said}" in log_text(a)
    assert a.step == "mesh" and a.mesh is mesh and a.mesh_key == key
    settled(a)


@pytest.mark.parametrize("field, typed, said", [
    ("curvature", "1e7", "Elements per circle: must be at most 360"),
    ("curvature", "-5", "Elements per circle: must be zero or more"),
    ("min_size", "-1", "Smallest size: must be zero or more"),
])
def test_typed_curvature_and_smallest_size_are_refused_before_any_worker(win, boxes, field, typed, said):
    # Ten million elements per circle once kept gmsh busy until its time limit.
    a = win
    meshed(a, PLATE)
    mesh = a.mesh
    a.show_step("mesh")
    pump(a.root, 50)
    type_into(a, getattr(a.panel, field), typed)
    click(a.tool_buttons["mesh"])
    assert not a.meshing
    assert boxes[-1][:2] == ("showwarning", "Mesh") and boxes[-1][2] == said
    assert f"Meshing failed: {said}" in log_text(a) and a.mesh is mesh
    settled(a)


# Values the runs would refuse or change are refused where they are typed, in the runs' words:
# 2.5 divisions were meshed as 2, a thickness of 1e300 reached the solver.
@pytest.mark.parametrize("step, field, typed, key, said", [
    ("mesh", "nx", "2.5", "m", "Divisions along x: enter a whole number"),
    ("material", "nu", "0.5", "F5", "Poisson's ratio: must be greater than -1 and less than 0.5 (both excluded)"),
    ("analysis", "thick", "1e300", "F5", "Thickness: must be at most 1000000 m"),
])
def test_typed_values_the_runs_would_refuse_are_refused_at_once(win, boxes, step, field, typed, key, said):
    a = win
    meshed(a, 0)
    mesh = a.mesh
    a.go_step(step)
    pump(a.root, 50)
    var = a.panel.vars[field] if step == "material" else getattr(a.panel, field)
    type_into(a, var, typed)
    a.root.focus_force()
    a.root.event_generate("<KeyPress>", keysym=key, state=4 if key == "m" else 0)
    pump(a.root, 50)
    assert not a.meshing and (a.proc is None or not a.proc.is_alive())
    title = "Mesh" if step == "mesh" else "Solve"
    assert boxes[-1][:2] == ("showwarning", title) and said in boxes[-1][2]
    assert a.mesh is mesh and a.result is None
    settled(a)


@pytest.mark.parametrize("field, typed, asked", [
    # 200000000000 typed into the field in GPa, 2e20 Pa, was solved to a tip deflection of 4e-10 mm.
    ("E", "2e20", "Young's modulus is 2e+20 Pa, more than any real material has (about 1.5e+12 Pa at most)"),
    ("fy", "0", "No load acts: every force, traction and pressure is zero"),
])
def test_a_value_no_one_means_is_asked_about_before_the_solve(win, boxes, monkeypatch, field, typed, asked):
    a = win
    meshed(a, 0)
    questions = []
    answer = [False]
    monkeypatch.setattr(A.messagebox, "askyesno",
                        lambda title, text, **k: questions.append((title, text)) or answer[0])
    if field == "E":
        a.go_step("material")
        pump(a.root, 50)
        type_into(a, a.panel.vars["E"], typed)
    else:
        a.project["bcs"]["right"]["fy"] = typed
    a.solve()
    assert len(questions) == 1 and questions[0][0] == "Solve"
    assert asked in questions[0][1] and questions[0][1].endswith("Solve anyway?")
    assert a.proc is None and a.result is None  # No: nothing started
    answer[0] = True
    a.solve()
    wait(a, lambda: a.result is not None)
    assert len(questions) == 2 and not boxes
    settled(a)


@pytest.mark.parametrize("example, step, field, said", [
    (PLATE, "mesh", "size", "Element size: must be at most 1000000000 mm"),
    (0, "analysis", "thick", "Thickness: must be at most 1000000000 mm"),
])
def test_limits_are_said_in_the_unit_of_the_field(win, boxes, example, step, field, said):
    # "must be at most 1000000 m" stood beside a field in millimetres.
    from kelmora.gui import widgets
    a = win
    meshed(a, example)
    system = widgets.units()
    widgets.set_units(system.preset("mm"))
    try:
        a.go_step(step)
        pump(a.root, 50)
        type_into(a, getattr(a.panel, field), "1e300")
        a.root.focus_force()
        a.root.event_generate("<KeyPress>", keysym="F5")
        pump(a.root, 50)
    finally:
        widgets.set_units(system)
    assert boxes[-1][0] == "showwarning" and said in boxes[-1][2]
    settled(a)


def test_a_refused_solve_after_meshing_leaves_the_new_mesh_on_show(win, boxes, monkeypatch):
    """F5 on an out-of-date mesh meshes first: when the solve that follows is refused, the Mesh
    step kept drawing the old mesh, and the "mesh is being made" hint stayed."""
    a = win
    meshed(a, PLATE)
    old = a.mesh
    a.go_step("mesh")
    pump(a.root, 50)
    type_into(a, a.panel.size, str(float(a.project["mesh"]["size"]) * 0.7))
    assert a.status_right.cget("text").endswith(" - out of date")
    panel = a.panel
    monkeypatch.setattr(A.P, "check", lambda *x: ["The load is missing."])
    a.root.focus_force()
    a.root.event_generate("<KeyPress>", keysym="F5")
    a.root.event_generate("<KeyPress>", keysym="F5")     # again while the mesh is made
    assert a.meshing and a.status_mid.cget("text") == "The mesh is being made: the solve starts once it is ready."
    wait(a, lambda: not a.meshing)
    assert a.mesh is not old and a.mesh_key == a.current_mesh_key()
    assert boxes[-1][:2] == ("showwarning", "Solve") and a.step == "mesh"
    assert a.panel is not panel and a.panel.info.cget("text") == a.mesh_info()
    assert "generate the mesh again" not in a.panel.info.cget("text")
    assert a.status_mid.cget("text") == ""
    settled(a)


def test_a_cad_path_that_is_no_file_is_said_so(win, boxes, tmp_path):
    # A folder was "not found"; a path to nothing showed only the path.
    a = win
    a.confirm_discard = lambda: True
    (tmp_path / "folder.step").mkdir()
    os.mkfifo(tmp_path / "pipe.step")
    (tmp_path / "zero.stp").symlink_to("/dev/zero")
    # A mesh was said as the library's "unsupported CAD file type" with a function's name.
    (tmp_path / "plate.msh").write_text("$MeshFormat\n2.2 0 8\n$EndMeshFormat\n")
    before = A._key(a.project)
    for name in ("folder.step", "missing.step", "pipe.step", "zero.stp", "plate.msh"):
        a.import_geometry(str(tmp_path / name))
    said = [b[2] for b in boxes]
    assert said == ["Could not read folder.step:\n\nit is a folder, not a file",
                    "Could not read missing.step:\n\nthe file does not exist",
                    f"Could not read pipe.step:\n\n{tmp_path / 'pipe.step'} is not a regular file",
                    f"Could not read zero.stp:\n\n{tmp_path / 'zero.stp'} is not a regular file",
                    "plate.msh is a mesh, not a part to import. Choose an existing Gmsh .msh file in the Geometry step."]
    assert A._key(a.project) == before
    settled(a)


def test_too_many_element_layers_are_refused_before_any_worker(win, boxes):
    # A hundred thousand layers once reached gmsh, which took a gigabyte within ten seconds.
    a = win
    meshed(a, SWEPT)
    mesh = a.mesh
    a.go_step("geometry")
    pump(a.root, 50)
    type_into(a, a.panel.ext_layers, "100000")
    click(a.tool_buttons["mesh"])
    assert not a.meshing and a.mesh is mesh
    said = "Element layers: the mesh would have about 62500000 cells, more than 10000000; use fewer layers"
    assert boxes[-1][:2] == ("showwarning", "Mesh") and boxes[-1][2] == said
    assert f"Meshing failed: {said}" in log_text(a)
    settled(a)
    # What only a file can hold is said in the same way.
    for typed, text in [("abc", "Element layers: 'abc' is not a number"), (-3, "Element layers: must be zero or more")]:
        a.project["geometry"]["extrude"]["layers"] = typed
        assert ("geometry", text) in P.check_steps(a.project)
        # The Mesh step still opens (a text once stopped its method list with Python's error).
        a.show_step("mesh", save=False)
        pump(a.root, 30)
        assert a.step == "mesh" and a.panel.method.get()


def test_the_workers_own_refusals_reach_the_window(win, boxes, monkeypatch):
    # With the window's checks out of the way, the worker meets the typed values itself, and
    # what only the part can tell (a boundary it lacks): its errors end as "Meshing failed: ..."
    # (they once crashed the worker while made into text).
    a = win
    meshed(a, PLATE)
    mesh = a.mesh
    monkeypatch.setattr(A.P, "check_steps", lambda p, sets=None: [])
    gone = [{"name": "Gone", "size": 0.01, "distance": 0.1}]
    for typed, refine, said in [("abc", [], "Element size: 'abc' is not a number"),
                                (0.05, gone, "Refinement near Gone: the part has no boundary of that name")]:
        a.project["mesh"].update(size=typed, refine=refine)
        a.changed()
        a.generate_mesh()
        assert a.meshing
        wait(a, lambda: not a.meshing)
        assert a.solve_status == "Meshing failed." and boxes[-1][:2] == ("showerror", "Mesh")
        assert boxes[-1][2].startswith("Meshing failed:\n\n" + said) and f"Meshing failed: {said}" in log_text(a)
        assert a.mesh is mesh
        settled(a)


def test_new_project_divisions(win, boxes):
    a = win
    a.show_step("mesh")
    pump(a.root, 50)
    # Each field is named as the panel labels it.
    for nx, ny, grading, said in [("abc", "1", "0", "Divisions along x: 'abc' is not a number"),
                                  ("100000", "1000", "0", "Divisions: the mesh would have 100000000 cells, more than 10000000"),
                                  ("4", "2", "1,5", "Wall clustering: '1,5' is not a number"),
                                  ("4", "2", "1e9", "Wall clustering: must be at most 10")]:
        type_into(a, a.panel.nx, nx)
        type_into(a, a.panel.ny, ny)
        type_into(a, a.panel.grading, grading)
        a.generate_mesh()
        assert not a.meshing and said in boxes[-1][2] and a.mesh is None
        settled(a)


def test_refinement_and_local_sizes_beyond_the_cell_limit_are_refused(win, boxes):
    a = win
    meshed(a, BRACKET)
    mesh = a.mesh
    before = copy.deepcopy(a.project)
    a.project["mesh"]["refine"][0]["size"] = 1e-7
    a.project["mesh"]["local"] = [{"type": "size", "kind": "edges", "tags": [1], "size": 1e-9, "distance": 0.01}]
    a.changed()
    a.generate_mesh()
    assert not a.meshing and a.mesh is mesh
    text = boxes[-1][2]
    assert "Refinement size near bolt_hole: the mesh would have about" in text and "choose a larger size" in text
    assert "Local mesh control 1: size: the mesh would have about" in text
    # A refinement the part can carry still meshes.
    a.project["mesh"] = before["mesh"]
    a.project["mesh"]["refine"][0]["size"] = 0.001
    a.changed()
    a.generate_mesh()
    wait(a, lambda: not a.meshing)
    assert a.mesh is not mesh and a.solve_status == "Mesh ready."
    settled(a)


def rename_the_hole(a, monkeypatch):
    monkeypatch.setattr("tkinter.simpledialog.askstring", lambda *x, **k: "pin hole")
    a.panel.ws.rename(1)


def delete_the_hole(a, monkeypatch):
    a.panel.ws.feats.pop(1)
    a.changed()


@pytest.mark.parametrize("edit", [rename_the_hole, delete_the_hole])
def test_a_refinement_on_a_boundary_the_edit_took_away_is_said(win, boxes, monkeypatch, edit):
    # The bracket refines near its bolt hole; once the hole is renamed or gone, gmsh was asked
    # for a field on a boundary it did not know, and said so in its own words.
    a = win
    meshed(a, BRACKET)
    mesh = a.mesh
    a.go_step("geometry")
    pump(a.root, 50)
    edit(a, monkeypatch)
    assert a.project["mesh"]["refine"][0]["name"] == "bolt_hole"
    click(a.tool_buttons["mesh"])
    wait(a, lambda: not a.meshing)
    said = "Refinement near bolt_hole: the part has no boundary of that name"
    assert boxes[-1][:2] == ("showerror", "Mesh") and said in boxes[-1][2]
    assert f"Meshing failed: {said}" in log_text(a) and a.solve_status == "Meshing failed."
    assert a.mesh is mesh
    # The edit started the workspace's preview of the part, which may still be building.
    wait(a, lambda: design._workers == 0)
    settled(a)


@pytest.mark.parametrize("error, said", [(KeyboardInterrupt(), "KeyboardInterrupt"), (SystemExit("exit asked"), "exit asked")])
def test_a_worker_ended_by_an_interrupt_or_exit_says_so_once(win, boxes, monkeypatch, error, said):
    a = win
    meshed(a, PLATE)
    mesh = a.mesh
    a.project["mesh"]["size"] = 0.9 * float(a.project["mesh"]["size"])
    a.changed()

    def interrupted(*args, **kwargs):
        raise error

    monkeypatch.setattr(A.runner, "build_mesh", interrupted)
    boxes.clear()
    a.generate_mesh()
    wait(a, lambda: not a.meshing)
    assert boxes == [("showerror", "Mesh", "Meshing failed:\n\n" + said)]
    assert log_text(a).count("Meshing failed: ") == 1 and f"Meshing failed: {said}" in log_text(a)
    assert a.solve_status == "Meshing failed." and a.mesh is mesh
    settled(a)


@pytest.fixture
def language():
    """Switches the interface language for one test, with the plots' fonts as the program sets
    them; English again afterwards."""
    def switch(code):
        chosen = translations.set_language(code)
        fonts.configure_matplotlib(code)
        return chosen
    yield switch
    switch("en")


# ---- the harness: a command, a real way to make it fail -------------------------------------

def gmsh_missing(a, tmp_path, monkeypatch):
    monkeypatch.setenv("KELMORA_GMSH", str(tmp_path / "no" / "gmsh"))
    monkeypatch.setenv("PATH", str(tmp_path / "empty"))


def gmsh_killed(a, tmp_path, monkeypatch):
    monkeypatch.setenv("KELMORA_GMSH", str(fake_gmsh(tmp_path, "kill -9 $$")))


def work_folder_unwritable(a, tmp_path, monkeypatch):
    # A file where the work folder should be: nothing can be made in it, even by root.
    blocked = tmp_path / "blocked"
    blocked.write_text("")
    a.work = str(blocked)


@pytest.mark.parametrize("command, example, fail, said", [
    ("generate_mesh", PLATE, gmsh_missing, "the gmsh program was not found"),
    ("generate_mesh", PLATE, gmsh_killed, "gmsh was ended by signal 9 (SIGKILL)"),
    ("generate_mesh", PLATE, work_folder_unwritable, "Not a directory"),
    ("solve", PLATE, gmsh_killed, "gmsh was ended by signal 9 (SIGKILL)"),
], ids=["mesh-gmsh-missing", "mesh-gmsh-killed", "mesh-folder", "solve-gmsh-killed"])
def test_failing_command_says_why_and_keeps_the_project(win, boxes, tmp_path, monkeypatch, command, example, fail,
                                                        said):
    a = win
    meshed(a, example)
    # A change that needs a new mesh, so that the commands mesh again.
    a.project["mesh"]["size"] = 0.9 * float(a.project["mesh"]["size"])
    a.changed()
    fail(a, tmp_path, monkeypatch)
    before, mesh, result = copy.deepcopy(a.project), a.mesh, a.result
    boxes.clear()
    getattr(a, command)()
    wait(a, lambda: not a.meshing and (a.proc is None or not a.proc.is_alive()))
    assert boxes and boxes[-1][0] == "showerror" and said in boxes[-1][2]
    assert "Meshing failed: " in log_text(a) and said in log_text(a)
    assert a.solve_status == "Meshing failed." and a.mesh is mesh
    assert a.project == before and a.result is result
    settled(a)
    if fail is gmsh_killed:
        grab(a.root, "app_failures_meshing_failed")


@pytest.mark.parametrize("lang, said", [
    ("en", ["gmsh was ended by signal 6 (SIGABRT)", "terminate called after throwing an instance of 'std::bad_alloc'",
            "not enough memory: the process's address-space limit (RLIMIT_AS) leaves 1099512 MB"]),
    ("de", ["gmsh wurde durch das Signal 6 (SIGABRT) beendet",
            "terminate called after throwing an instance of 'std::bad_alloc'",
            "nicht genug Arbeitsspeicher: die Adressraumgrenze des Prozesses (RLIMIT_AS) lässt 1099512 MB"]),
], ids=["en", "de"])
def test_gmsh_short_of_memory_under_a_limit_is_said_in_the_window_language(win, boxes, tmp_path, monkeypatch,
                                                                          language, lang, said):
    """gmsh that aborts on an allocation under the address-space limit it inherits: the box names
    the limit in the window's language (it said "gmsh was ended by signal 6 (SIGABRT)" alone)."""
    import resource
    a = win
    assert language(lang) == lang
    meshed(a, PLATE)
    a.project["mesh"]["size"] = 0.9 * float(a.project["mesh"]["size"])
    a.changed()
    monkeypatch.setenv("KELMORA_GMSH", str(fake_gmsh(
        tmp_path, "echo \"terminate called after throwing an instance of 'std::bad_alloc'\" >&2; kill -6 $$")))
    boxes.clear()
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    resource.setrlimit(resource.RLIMIT_AS, (1 << 40, hard))  # far above what the run takes
    try:
        a.generate_mesh()
        wait(a, lambda: not a.meshing)
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    assert boxes and boxes[-1][0] == "showerror", boxes
    shown = boxes[-1][2].split("\n")
    assert shown[-3:] == said and "MemoryError" not in boxes[-1][2], boxes[-1][2]
    settled(a)


def test_a_solver_process_that_cannot_start_is_said(win, boxes):
    a = win
    meshed(a, PLATE)
    a.project["note"] = lambda: None  # a project that cannot be sent to the solver process
    before = dict(a.project)
    a.solve()
    assert a.proc is None and a.solve_status == "Solve failed."
    assert boxes[-1][:2] == ("showerror", "Solve") and "pickle" in boxes[-1][2]
    assert a.project == before and a.result is None
    settled(a)


def test_a_solver_process_that_dies_halfway_through_its_result_leaves_the_window_usable(win, boxes, monkeypatch):
    # Stop pressed, or the process killed, while it sent its result left part of the message
    # in the pipe: the window waited in the read for the rest, frozen with "Solving ...".
    import commands_child
    a = win
    meshed(a, PLATE)
    monkeypatch.setattr(A.runner, "worker", commands_child.half_a_result)

    def frozen(*_):
        raise TimeoutError("the window waits for the rest of a message")

    previous = signal.signal(signal.SIGALRM, frozen)
    signal.alarm(60)
    try:
        a.solve()
        wait(a, lambda: a.proc is None)
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)
    # Killed (exit code -9) with no stop asked for: a failure, said with a box.
    assert a.solve_status == "Solve failed." and a.result is None
    assert [b[:2] for b in boxes] == [("showerror", "Solve")] and "ended from outside (signal 9)" in boxes[0][2]
    settled(a)


def test_a_stopped_solve_on_a_new_mesh_keeps_the_result_on_its_own_mesh(win, boxes, tmp_path, monkeypatch):
    # The mesh of a run became the result's at the start: stopped after a remesh, the old
    # result stood on the new mesh and the Results step said "Could not draw the view: the
    # displacement has 2381 rows ...", as a redraw while the run went did.
    a = win
    meshed(a, PLATE)
    a.solve()
    wait(a, lambda: a.proc is None)
    result, mesh = a.result, a.result_mesh
    assert a.step == "results"
    a.show_step("material")
    a.project["mesh"]["size"] = a.project["mesh"]["size"] / 2
    a.changed()
    # The second run goes on until it is stopped: a plate's solve could end before the press.
    import commands_child
    monkeypatch.setattr(A.runner, "worker", commands_child.until_stopped)
    a.solve()
    wait(a, lambda: a.proc is not None)
    assert a.mesh is not mesh and a.result_mesh is mesh
    a.show_step("results")
    a.stop()
    wait(a, lambda: a.proc is None)
    assert a.result is result and a.result_mesh is mesh and a.solve_status == "Stopped."
    a.show_step("results")
    assert "Could not draw the view" not in log_text(a)
    monkeypatch.setattr(A.filedialog, "asksaveasfilename", lambda **k: str(tmp_path / "r.csv"))
    a.export_csv()
    assert len((tmp_path / "r.csv").read_text().splitlines()) == mesh.n_nodes + 1
    assert boxes == []
    settled(a)


def test_a_mesh_whose_work_folder_went_away_is_made_again_before_solving(win, boxes):
    # A cleaner of the temporary folder took the mesh file: the solve failed with
    # "FileNotFoundError: [Errno 2] ..." while the status bar still called the mesh current.
    a = win
    meshed(a, PLATE)
    old = a.mesh
    shutil.rmtree(a.work)
    a.solve()
    wait(a, lambda: not a.meshing and a.proc is None)
    assert boxes == [] and a.result is not None and a.step == "results"
    assert a.mesh is not old and os.path.isfile(a.mesh_spec["path"])
    assert "The mesh is missing or out of date; meshing first." in log_text(a)
    settled(a)


def test_a_result_the_window_cannot_read_is_a_failed_solve(win, boxes, monkeypatch):
    import commands_child
    a = win
    meshed(a, PLATE)
    monkeypatch.setattr(A.runner, "worker", commands_child.unreadable_result)
    before = copy.deepcopy(a.project)
    a.solve()
    wait(a, lambda: a.proc is None)
    assert a.solve_status == "Solve failed." and a.result is None and a.project == before
    assert boxes[-1][:2] == ("showerror", "Solve") and boxes[-1][2] == "The solver's result could not be shown: 'elapsed'"
    settled(a)


def test_solve_before_meshing_an_incomplete_project_leaves_the_status_bar_true(win, boxes):
    # F5 on a new project: it is meshed first, then the solve finds no support. The status bar
    # once kept "Meshing ..." and "No mesh" after the box, with the mesh made.
    a = win
    a.root.focus_force()
    a.root.update()
    a.root.event_generate("<Key>", keysym="F5")
    wait(a, lambda: boxes)
    assert boxes[-1][:2] == ("showwarning", "Solve") and boxes[-1][2].startswith("Please fix these first:")
    assert a.mesh is not None and a.status_left.cget("text") == "Mesh ready."
    assert "No mesh" not in a.status_right.cget("text") and str(a.mesh.n_cells) in a.status_right.cget("text")
    settled(a)


def test_buckling_without_a_load_says_so(win, boxes):
    # The eigen solver once failed on the zero geometric stiffness: "RuntimeError: TridiagEigen:
    # eigen decomposition failed".
    a = win
    meshed(a, COLUMN)
    a.project["bcs"]["right"].update(fx="0", fy="0", fz="0")
    a.changed()
    before = copy.deepcopy(a.project)
    boxes.clear()
    a.solve()
    wait(a, lambda: a.proc is None)
    assert a.solve_status == "Solve failed." and a.result is None and a.project == before
    assert boxes == [("showerror", "Solve", "Buckling needs a load: with no load the part carries no stress that "
                      "could make it buckle. Put a load on it in the Loads and supports step.")]
    settled(a)


def refused_at_solve(a, boxes, key, typed, said):
    """Types `typed` into the Solve step's field `key` and presses Solve: no run starts, and a
    warning box says `said`."""
    type_into(a, a.panel.v[key], typed)
    boxes.clear()
    click(a.tool_buttons["solve"])
    pump(a.root, 50)
    assert a.proc is None and a.result is None
    assert boxes[-1][0] == "showwarning" and said in boxes[-1][2]


@pytest.mark.parametrize("example, typed, said", [
    (MODAL, "1e9", "Number of modes: must be at most 1000"),
    (COLUMN, "1001", "Number of modes: must be at most 1000"),
    (MODAL, "0", "Number of modes: must be greater than zero"),
])
def test_typed_number_of_modes_is_refused_before_any_run(win, boxes, example, typed, said):
    # 1e9 natural frequencies once went to the solver, which computed every mode of the part.
    a = win
    meshed(a, example)
    a.go_step("solve")
    pump(a.root, 50)
    refused_at_solve(a, boxes, "modes", typed, said)
    assert "natural frequencies ..." not in log_text(a) and "buckling load factors ..." not in log_text(a)
    settled(a)
    # The limit itself is no problem of the project.
    a.project["solver"]["modes"] = 1000
    assert not [m for _, m in P.check_steps(a.project) if "modes" in m]


@pytest.mark.parametrize("example, analysis, key, said, fits", [
    # 200 steps of 1e308 s once ran, to "Transient solution to t = inf s"; a flow in time to
    # "Solution advanced to t = inf s".
    (MODAL, "transient", "t_dt", "Time step: must be at most 5e+305 s", "5e305"),  # 200 steps
    (CAVITY, "cfd", "dt", "Time step: must be at most 1e+306 s", "1e306"),  # 100 steps
    # A steady flow once "converged" after one iteration, nothing solved.
    (CAVITY, "cfd", "tol", "Convergence tolerance: must be at most 1", "1"),
])
def test_typed_run_settings_past_any_meaning_are_refused_before_any_run(win, boxes, monkeypatch, example, analysis,
                                                                        key, said, fits):
    a = win
    meshed(a, example)
    monkeypatch.setattr(A.messagebox, "askyesno", lambda *x, **k: True)
    if analysis == "transient":
        a.set_analysis("transient", 3)
    elif key == "dt":
        a.project["solver"]["steady"] = False
        a.changed()
    a.go_step("solve")
    pump(a.root, 50)
    refused_at_solve(a, boxes, key, "1e308", said)
    assert "time steps of" not in log_text(a) and "Solving" not in log_text(a)
    settled(a)
    # The limit itself is no problem of the project.
    type_into(a, a.panel.v[key], fits)
    a.panel.save()
    assert not [m for _, m in P.check_steps(a.project) if said.split(":")[0] in m]


@pytest.mark.parametrize("command", ["export_vtk", "export_csv", "save_image", "export_mesh"])
def test_exports_into_a_folder_that_cannot_be_written(win, boxes, tmp_path, monkeypatch, command):
    a = win
    meshed(a, PLATE)
    a.solve()
    wait(a, lambda: a.proc is None)
    assert a.result is not None
    (tmp_path / "file").write_text("")
    target = tmp_path / "file" / "out"
    monkeypatch.setattr(A.filedialog, "asksaveasfilename", lambda **k: str(target) + k.get("defaultextension", ""))
    before, result = copy.deepcopy(a.project), a.result
    boxes.clear()
    getattr(a, command)()
    pump(a.root, 50)
    assert boxes and boxes[-1][0] == "showerror" and "out" in boxes[-1][2]
    assert boxes[-1][2].endswith(": a part of its path is a file, not a folder") and "Errno" not in boxes[-1][2]
    assert a.project == before and a.result is result
    settled(a)


@pytest.mark.parametrize("command, ext", [("export_vtk", ".vtk"), ("export_csv", ".csv"), ("save_image", ".png")])
def test_exports_onto_a_full_disk_leave_the_older_file(win, boxes, tmp_path, monkeypatch, command, ext):
    # A file size limit stands in for a full disk: the write fails part of the way. The table
    # and the picture were once left cut (64 KiB of CSV) or empty in place of the file.
    import resource
    a = win
    meshed(a, PLATE)
    a.solve()
    wait(a, lambda: a.proc is None)
    target = tmp_path / ("older" + ext)
    target.write_bytes(b"keep me")
    monkeypatch.setattr(A.filedialog, "asksaveasfilename", lambda **k: str(target))
    boxes.clear()
    soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    xfsz = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (4096, hard))
    try:
        getattr(a, command)()
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
        signal.signal(signal.SIGXFSZ, xfsz)
    pump(a.root, 50)
    assert boxes and boxes[-1][0] == "showerror" and boxes[-1][2].startswith("Could not export:\n")
    assert "File too large" in boxes[-1][2]
    assert target.read_bytes() == b"keep me" and [f.name for f in tmp_path.iterdir()] == [target.name]
    settled(a)


@pytest.mark.parametrize("lang, said", [
    ("en", "The flow solution diverged. Lower the velocity relaxation in the Solve step or make the mesh finer. The "
           "upwind scheme converges more easily but is only first-order accurate: forces and pressure drops can be "
           "well off."),
    ("de", "Die Strömungslösung ist divergiert. Verringern Sie im Schritt Lösen die Geschwindigkeitsrelaxation, oder "
           "verfeinern Sie das Netz. Das Upwind-Verfahren konvergiert leichter, ist aber nur von erster Ordnung genau: "
           "Kräfte und Druckverluste können deutlich abweichen."),
], ids=["en", "de"])
def test_a_diverging_flow_is_said_in_the_window_language(win, boxes, language, lang, said):
    # The flow model's advice arrived as "RuntimeError: the flow solution diverged: lower
    # alpha_u, ...", in English and naming a setting of its scripts.
    a = win
    assert language(lang) == lang
    meshed(a, CAVITY)
    # A start far from any flow the lid drives: a lid moving through its own plane is refused
    # before the run, so the divergence comes from the initial velocity.
    a.project["initial"] = {"velocity": [1e300, 1e300, 0]}
    a.changed()
    a.solve()
    wait(a, lambda: a.proc is None)
    assert len(boxes) == 1 and boxes[0][0] == "showerror" and boxes[0][2].split("\n")[0] == said
    assert "RuntimeError" not in boxes[0][2] and a.result is None
    settled(a)


@pytest.mark.parametrize("lang, said", [
    ("en", "A picture cannot be saved as '.txt': choose a name ending in .png, .pdf or .svg."),
    ("de", "Ein Bild kann nicht als „.txt“ gespeichert werden: Wählen Sie einen Namen mit der Endung .png, .pdf "
           "oder .svg."),
], ids=["en", "de"])
def test_a_picture_named_for_another_type_is_refused_in_the_window_language(win, boxes, tmp_path, monkeypatch,
                                                                            language, lang, said):
    # Matplotlib refused the name in English, with the list of every format it knows.
    a = win
    assert language(lang) == lang
    meshed(a, PLATE)
    a.solve()
    wait(a, lambda: a.proc is None)
    target = tmp_path / "picture.TXT"
    monkeypatch.setattr(A.filedialog, "asksaveasfilename", lambda **k: str(target))
    boxes.clear()
    a.save_image()
    pump(a.root, 20)
    assert boxes == [("showerror", translations.tr("Save image"), translations.tr("Could not export:\n{e}").format(e=said))]
    assert list(tmp_path.iterdir()) == []
    settled(a)


@pytest.mark.parametrize("lang, said", [
    ("en", "'inner fillet': edge 1 is no longer on the part. Edit the feature and pick that edge again."),
    ("de", "'inner fillet': Kante 1 ist nicht mehr am Teil. Bearbeiten Sie das Feature und wählen Sie diese Kante "
           "erneut."),
], ids=["en", "de"])
def test_gmsh_refusing_the_part_is_said(win, boxes, language, lang, said):
    a = win
    a.open_template(20)  # the worked example with a fillet
    wait(a, lambda: not a.meshing)
    language(lang)
    g = a.project["geometry"]
    fillets = [f for f in g["features"] if f.get("kind") == "fillet"]
    assert fillets
    fillets[0]["params"]["edges"] = [[0.5, 0.5, 0.5, 0.51, 0.51, 0.51]]
    a.changed()
    boxes.clear()
    a.generate_mesh()
    wait(a, lambda: not a.meshing)
    # Said as the design workspace says it: the feature by its name, and what to do.
    assert boxes == [("showerror", translations.tr("Mesh"), translations.tr("Meshing failed:") + "\n\n" + said)]
    assert translations.tr("Meshing failed: {e}").format(e=said) in log_text(a)
    settled(a)


# ---- the library's messages in the window's language -----------------------------------------

CANTILEVER = 0


@pytest.mark.parametrize("lang, said, failed", [
    ("de", "Die Steifigkeitsmatrix ist singulär: Das Modell ist nicht gegen Starrkörperbewegung gehalten "
           "(Lager hinzufügen)", "Lösen fehlgeschlagen."),
    ("ja", "剛性行列が特異です: モデルが剛体運動に対して拘束されていません（拘束を追加してください）",
     "求解に失敗しました。"),
], ids=["de", "ja"])
def test_a_model_not_held_is_said_in_the_window_language(win, boxes, language, lang, said, failed):
    a = win
    meshed(a, CANTILEVER)
    assert language(lang) == lang
    # Held in x only: the solver process finds the stiffness matrix singular.
    a.project["bcs"]["left"] = {"type": "displacement", "ux": "0", "uy": "", "uz": ""}
    a.changed()
    boxes.clear()
    a.solve()
    wait(a, lambda: a.proc is None)
    assert boxes == [("showerror", translations.tr("Solve"), said)]
    assert said in log_text(a) and "stiffness" not in log_text(a)
    assert a.solve_status == failed and a.result is None
    settled(a)
    grab(a.root, f"app_failures_not_held_{lang}")


@pytest.mark.parametrize("lang, said", [
    ("de", "gmsh wurde durch das Signal 9 (SIGKILL) beendet"),
    ("ja", "gmsh はシグナル 9 (SIGKILL) で終了しました"),
], ids=["de", "ja"])
def test_gmsh_killed_is_said_in_the_window_language(win, boxes, tmp_path, monkeypatch, language, lang, said):
    a = win
    meshed(a, PLATE)
    assert language(lang) == lang
    a.project["mesh"]["size"] = 0.9 * float(a.project["mesh"]["size"])
    a.changed()
    gmsh_killed(a, tmp_path, monkeypatch)
    boxes.clear()
    a.generate_mesh()
    wait(a, lambda: not a.meshing)
    assert boxes == [("showerror", translations.tr("Mesh"), translations.tr("Meshing failed:") + "\n\n" + said)]
    assert translations.tr("Meshing failed: {e}").format(e=said) in log_text(a) and "signal" not in log_text(a)
    settled(a)


@pytest.mark.parametrize("lang, said", [
    ("de", "„face_3“ ist der Name einer Menge, die die Vernetzung selbst anlegt (Gmsh-Fläche Nummer 3); wählen Sie "
           "einen anderen Randnamen"),
    ("ja", "「point_12」はメッシュ生成が自動で作る集合の名前です（Gmsh の点番号 12）。別の境界名を選んでください"),
], ids=["de", "ja"])
def test_a_boundary_named_like_a_numbered_set_is_refused_in_the_window_language(win, boxes, language, lang, said):
    # A project saved before such names were refused where they are typed.
    a = win
    meshed(a, PLATE)
    assert language(lang) == lang
    name = "face_3" if lang == "de" else "point_12"
    a.project["geometry"].setdefault("names", []).append({"name": name, "how": "x", "value": 0.0})
    a.changed()
    boxes.clear()
    a.generate_mesh()
    wait(a, lambda: not a.meshing)
    assert len(boxes) == 1 and boxes[0][0] == "showerror" and said in boxes[0][2]
    assert "meshing makes itself" not in log_text(a)
    settled(a)


# ---- stopping and quitting -------------------------------------------------------------------

def test_stop_ends_a_running_meshing_and_keeps_the_mesh(win, boxes, tmp_path, monkeypatch):
    a = win
    meshed(a, PLATE)
    mesh, key = a.mesh, a.mesh_key
    monkeypatch.setenv("KELMORA_GMSH", str(fake_gmsh(tmp_path, "exec sleep 600")))
    a.project["mesh"]["size"] = 0.9 * float(a.project["mesh"]["size"])
    a.changed()
    a.generate_mesh()
    pid = gmsh_pid(tmp_path)
    pump(a.root, 100)
    assert a.meshing and not a.tool_buttons["stop"].instate(["disabled"])
    assert a.tool_buttons["mesh"].instate(["disabled"])
    a.tool_buttons["stop"].invoke()
    wait(a, lambda: not a.meshing, limit=10)
    assert gone(pid)
    assert a.mesh is mesh and a.mesh_key == key and boxes == []
    assert a.solve_status == "Meshing stopped." and "Meshing stopped; the previous mesh is kept." in log_text(a)
    settled(a)


def test_quit_during_meshing_ends_gmsh_and_removes_the_work_folder(win, tmp_path, monkeypatch):
    a = win
    monkeypatch.setenv("KELMORA_GMSH", str(fake_gmsh(tmp_path, "exec sleep 600")))
    a.open_template(PLATE)
    pid = gmsh_pid(tmp_path)
    work = a.work
    assert os.path.isdir(work)
    a.confirm_discard = lambda: True
    a.quit()
    assert gone(pid) and not os.path.exists(work)


def test_sigterm_during_meshing_ends_gmsh_and_removes_the_work_folder(tmp_path):
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    env = dict(os.environ, TMPDIR=str(tmp), KELMORA_HOME=str(tmp_path / "home"),
               KELMORA_GMSH=str(fake_gmsh(tmp_path, "exec sleep 600")))
    package = os.path.dirname(os.path.dirname(os.path.dirname(A.__file__)))  # build/python
    env["PYTHONPATH"] = os.pathsep.join([package] + sys.path)
    proc = subprocess.Popen([sys.executable, "-m", "kelmora.gui", "--no-splash", "--example", str(PLATE + 1)],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        pid = gmsh_pid(tmp_path, limit=120)
        assert [n for n in os.listdir(tmp) if n.startswith("kelmora_gui_")]
        proc.send_signal(signal.SIGTERM)
        out, _ = proc.communicate(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert proc.returncode == 128 + signal.SIGTERM, out.decode(errors="replace")
    assert gone(pid)
    assert os.listdir(tmp) == []


def test_a_run_killed_outright_leaves_its_work_folder_and_gmsh_to_the_next_run(tmp_path):
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    # A gmsh that meshes for ever (a program called gmsh, at work in the run's folder).
    sleeper = tmp_path / "sleeper" / "gmsh"
    sleeper.parent.mkdir()
    sleeper.symlink_to(shutil.which("sleep"))
    env = dict(os.environ, TMPDIR=str(tmp), KELMORA_HOME=str(tmp_path / "home"),
               KELMORA_GMSH=str(fake_gmsh(tmp_path, f"exec {sleeper} 600")))
    package = os.path.dirname(os.path.dirname(os.path.dirname(A.__file__)))  # build/python
    env["PYTHONPATH"] = os.pathsep.join([package] + sys.path)

    def start(*argv):
        return subprocess.Popen([sys.executable, "-m", "kelmora.gui", "--no-splash", *argv], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def folders():
        return {n for n in os.listdir(tmp) if n.startswith("kelmora_gui_") and os.path.isfile(tmp / n / ".owner")}

    def until(pred, limit=120):
        end = time.monotonic() + limit
        while not pred() and time.monotonic() < end:
            time.sleep(0.1)
        return pred()

    first = start("--example", str(PLATE + 1))
    try:
        gmsh = gmsh_pid(tmp_path, limit=120)
        assert until(lambda: len(folders()) == 1)
        (old,) = folders()
        assert (tmp / old / ".owner").read_text().strip() == str(first.pid)
    finally:
        first.kill()
        first.wait()
    assert folders() == {old} and not gone(gmsh)  # nothing ran to end them
    # A drawing's surface meshing killed outright leaves its folder and gmsh too (they were
    # once never removed).
    (tmp_path / "gmsh.pid").unlink()
    drawing = subprocess.Popen([sys.executable, "-c", "from kelmora import drawing, geometry\n"
                                "g = geometry.Geometry(3); g.box(0, 0, 0, 1, 1, 1); drawing.model_mesh(g, 0.1)"],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        drawing_gmsh = gmsh_pid(tmp_path, limit=120)
        (draw,) = [n for n in os.listdir(tmp) if n.startswith("kelmora_draw_")]
        assert (tmp / draw / ".owner").read_text().strip() == str(drawing.pid)
    finally:
        drawing.kill()
        drawing.wait()
    assert draw in os.listdir(tmp) and not gone(drawing_gmsh)
    second = start()
    try:
        # The next run takes its own folder, ends the dead runs' gmsh and removes their folders.
        assert until(lambda: len(folders()) == 1 and old not in folders())
        assert until(lambda: gone(gmsh) and gone(drawing_gmsh) and draw not in os.listdir(tmp), limit=10)
    finally:
        second.kill()
        second.wait()
        for pid in (gmsh, drawing_gmsh):
            if not gone(pid):
                os.kill(pid, signal.SIGKILL)
    assert old not in os.listdir(tmp) and draw not in os.listdir(tmp)


# ---- a part whose gmsh read never ends -----------------------------------------------------

@pytest.mark.parametrize("how", ["stop", "escape", "quit"])
def test_an_import_gmsh_never_finishes_reading_is_ended_while_the_window_answers(win, boxes, tmp_path, monkeypatch,
                                                                                 how):
    """File > Import geometry held the window, with no Stop, while gmsh read the part (a
    damaged STEP held it for the meshing's hour): the read runs off the window's thread, the
    status line counts the seconds, and Stop, Escape or quitting end its gmsh."""
    from kelmora import geometry
    from kelmora.gui import templates
    a = win
    part = tmp_path / "beam.step"
    shutil.copyfile(os.path.join(templates.CAD_DIR, "beam_mm.step"), part)
    monkeypatch.setenv("KELMORA_GMSH", str(fake_gmsh(tmp_path, "exec sleep 600")))
    monkeypatch.setattr(geometry, "CAD_INFO_TIMEOUT", 30.0)  # a failing test ends soon too
    a.confirm_discard = lambda: True
    before = A._key(a.project)
    seen = {}

    def look():
        seen["pid"] = gmsh_pid(tmp_path)
        seen["hint"] = a.status_mid.cget("text")
        seen["buttons"] = {n: a.tool_buttons[n].instate(["disabled"]) for n in ("stop", "solve", "mesh")}
        seen["cursor"] = str(a.root.cget("cursor"))
        seen["ticks"] = len(ticks)
        a.import_dialog()  # refused while the part is read
        seen["busy"] = boxes[-1][2] if boxes else None
        grab(a.root, "import_reading")
        seen["pressed"] = time.monotonic()
        if how == "stop":
            a.tool_buttons["stop"].invoke()
        elif how == "escape":
            a.root.focus_force()
            a.root.event_generate("<KeyPress>", keysym="Escape")
        else:
            a.quit()

    a.root.after(1600, look)
    ticks = ticking(a, 50)
    a.import_geometry(str(part))
    ended = time.monotonic()
    assert ended - seen["pressed"] < 3 and gone(seen["pid"])
    assert seen["hint"].startswith("Reading beam.step ... ") and seen["hint"].endswith(" s")
    assert seen["buttons"] == {"stop": False, "solve": True, "mesh": True} and seen["cursor"] == "watch"
    assert seen["ticks"] >= 15  # the timers ran all the while
    assert seen["busy"] == "Wait for the file to be read, or press Stop."
    if how == "quit":
        return
    assert "Reading beam.step stopped." in log_text(a)
    assert A._key(a.project) == before and boxes == [("showinfo", "Busy", seen["busy"])]
    assert a.read_run is None and a.read_thread is None and a.status_mid.cget("text") == ""
    settled(a)


def test_an_example_on_a_step_part_is_read_off_the_window_thread(win, boxes, tmp_path, monkeypatch):
    """Opening a worked example built on a STEP part had gmsh read the part on the window's
    thread; it is read as an import is, and Stop ends it with the project left as it was."""
    from kelmora import geometry
    a = win
    monkeypatch.setenv("KELMORA_GMSH", str(fake_gmsh(tmp_path, "exec sleep 600")))
    monkeypatch.setattr(geometry, "CAD_INFO_TIMEOUT", 30.0)  # a failing test ends soon too
    index = [t[0] for t in A.TEMPLATES].index("Cantilever imported from STEP (3D)")
    before, seen = A._key(a.project), {}

    def look():
        seen.update(pid=gmsh_pid(tmp_path), hint=a.status_mid.cget("text"), at=time.monotonic())
        a.tool_buttons["stop"].invoke()

    a.root.after(1000, look)
    a.open_template(index)
    assert time.monotonic() - seen["at"] < 3 and gone(seen["pid"])
    assert seen["hint"].startswith("Reading Cantilever imported from STEP (3D) ... ")
    assert A._key(a.project) == before and boxes == [] and not a.meshing
    assert "Reading Cantilever imported from STEP (3D) stopped." in log_text(a)
    settled(a)


@pytest.mark.parametrize("how", ["escape", "stop", "read"])
def test_a_large_project_is_read_off_the_window_thread(win, boxes, tmp_path, monkeypatch, how):
    """A project file of megabytes (here 60,000 named face selections, 7 MB) was read on the
    window's thread, which drew nothing and said nothing meanwhile. The window's timers run and
    its status line says the read; Escape or Stop give it up with the open project kept."""
    from kelmora.gui import templates
    a = win
    load = P.load

    def slow_load(*args, **kw):  # a slower disk: the read lasts a while whatever the machine
        time.sleep(0.8)
        return load(*args, **kw)
    monkeypatch.setattr(P, "load", slow_load)
    big = templates.bracket_3d()
    big["geometry"]["names"] = [{"name": f"face sel {i}", "how": "faces", "faces": [1 + i % 6]}
                                for i in range(60000)]
    path = tmp_path / "large.kelmora"
    P.save(big, str(path))
    assert path.stat().st_size > 4 << 20
    a.confirm_discard = lambda: True
    before = A._key(a.project)
    seen = {}

    def look():  # itself a timer: once the read has begun and the other timer has run 3 times
        if a.read_run is None or len(ticks) < seen.setdefault("from", len(ticks)) + 3:
            if "hint" not in seen:
                a.root.after(20, look)
            return
        seen.update(hint=a.status_mid.cget("text"))
        if how == "stop":
            a.tool_buttons["stop"].invoke()
        elif how == "escape":
            a.root.focus_force()
            a.root.event_generate("<KeyPress>", keysym="Escape")

    a.root.after(20, look)
    ticks = ticking(a, 20)
    a.open_project(str(path))
    assert seen["hint"].startswith("Reading large.kelmora ... "), seen
    assert a.status_mid.cget("text") == ""
    assert a.read_run is None and a.read_thread is None and boxes == []
    if how == "read":
        assert len(a.project["geometry"]["names"]) == 60000 and a.path == str(path)
        wait(a, lambda: not a.meshing, limit=120)
        return
    assert "Reading large.kelmora stopped." in log_text(a)
    assert A._key(a.project) == before and not a.meshing
    settled(a)



@pytest.mark.parametrize("how", ["stop", "read"])
def test_a_large_project_read_takes_turns_with_the_window_and_stops_inside(win, boxes, tmp_path, monkeypatch, how):
    """The read of a large project ran its parse and its checks holding the interpreter, so
    the window's timers waited seconds at a time; Stop could not end the read, only drop its
    result when it ended, and the history's first copy and key were made on the window's
    thread afterwards. The read takes turns with the window, gives up inside the reader
    when stopped, and makes the history on its own thread."""
    from kelmora.gui import templates
    a = win
    big = templates.bracket_3d()
    big["geometry"]["names"] = [{"name": f"face sel {i}", "how": "faces", "faces": [1 + i % 6]}
                                for i in range(150000)]
    path = tmp_path / "large.kelmora"
    P.save(big, str(path))
    del big
    load, seen, ended = P.load, {}, []

    def watched_load(*args, **kw):   # the reader itself: what it gave, and the window's turns meanwhile
        seen["from"] = len(ticks)
        try:
            out = load(*args, **kw)
            ended.append("read")
            return out
        except BaseException as e:
            ended.append(type(e).__name__)
            raise
        finally:
            seen["turns"] = len(ticks) - seen["from"]
    monkeypatch.setattr(P, "load", watched_load)
    histories = []
    reset = a._reset_undo
    monkeypatch.setattr(a, "_reset_undo", lambda history=None: histories.append(history) or reset(history))
    a.confirm_discard = lambda: True
    before = A._key(a.project)

    def look():
        if "from" not in seen:
            a.root.after(5, look)
        elif how == "stop":
            a.tool_buttons["stop"].invoke()
    a.root.after(5, look)
    ticks = ticking(a, 10)
    a.open_project(str(path))
    assert a.read_run is None and a.read_thread is None and boxes == []
    if how == "stop":
        assert ended == ["InterruptedError"] and A._key(a.project) == before and histories == []
        assert "Reading large.kelmora stopped." in log_text(a)
        settled(a)
        return
    assert ended == ["read"] and seen["turns"] >= 5, seen
    (history,) = histories
    assert history[0] == a.project and history[0] is not a.project and history[1] == A._key(a.project)
    wait(a, lambda: not a.meshing, limit=120)

# ---- the solver process started ahead of its run --------------------------------------------

def spare_of(a, limit=60):
    """The process waiting for the next run, once it has imported what a solve needs."""
    wait(a, lambda: a._spare is not None, limit=limit)
    proc, conn = a._spare[0], a._spare[1]
    assert conn.poll(limit) and conn.recv() == "ready"
    return proc


def spawned_children(pid):
    """The multiprocessing children of process pid (not its resource tracker)."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().split(") ")[1].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmd = f.read()
        except OSError:
            continue
        if ppid == pid and b"spawn_main" in cmd:
            out.append(int(entry))
    return out


def test_each_run_takes_the_waiting_solver_process_and_the_next_waits_after_it(win, boxes, monkeypatch):
    import commands_child
    a = win
    meshed(a, 0)
    first = spare_of(a)
    a.solve()
    assert a.proc is first and a._spare is None
    wait(a, lambda: a.proc is None)
    assert a.result is not None and a.step == "results" and boxes == []
    second = spare_of(a)
    assert second.pid != first.pid and gone(first.pid)
    # Stop ends the run's own process at once; the next run's starts after it.
    monkeypatch.setattr(A.runner, "worker", commands_child.deaf)
    a.solve()
    assert a.proc is second and a._spare is None
    a.stop()
    wait(a, lambda: a.proc is None)
    assert a.solve_status == "Stopped." and boxes == [] and gone(second.pid)
    third = spare_of(a)
    assert third.pid not in (first.pid, second.pid)


def test_a_small_runs_messages_are_taken_as_they_come(win, boxes):
    """In a run's first second Tk watches the solver's messages: with the poll's timer taken
    away the result still comes (it waited for the timer's next turn, up to 20 ms of every
    small solve), and nothing is watched once the run is read."""
    a = win
    meshed(a, 0)
    spare_of(a)
    a.solve()
    a.root.after_cancel(a._poll_id)
    a._poll_id = None
    wait(a, lambda: a.proc is None, limit=30)
    assert a.result is not None and a.step == "results" and boxes == []
    assert a._watched_fd is None


@pytest.mark.parametrize("how", ["killed", "crashed"])
def test_a_waiting_solver_process_that_died_is_replaced_at_the_solve(win, boxes, how):
    a = win
    meshed(a, 0)
    spare = spare_of(a)
    if how == "killed":
        os.kill(spare.pid, signal.SIGKILL)
    else:
        a._spare[1].send(("not a job",))  # a job it cannot run: the process ends with an error
    spare.join(30)
    assert not spare.is_alive()
    a.solve()
    assert a.proc is not None and a.proc.pid != spare.pid
    wait(a, lambda: a.proc is None)
    assert a.solve_status.startswith("Solved in") and a.result is not None and boxes == []
    assert gone(spare.pid)


def test_a_project_that_cannot_be_sent_leaves_the_waiting_process_waiting(win, boxes):
    a = win
    meshed(a, 0)
    spare = spare_of(a)
    a.project["note"] = lambda: None
    a.solve()
    assert a.proc is None and a.solve_status == "Solve failed." and "pickle" in boxes[-1][2]
    assert a._spare[0] is spare and spare.is_alive()
    del a.project["note"]
    a.solve()
    assert a.proc is spare
    wait(a, lambda: a.proc is None)
    assert a.solve_status.startswith("Solved in")


def test_quit_ends_the_waiting_solver_process(win):
    a = win
    meshed(a, 0)
    spare = spare_of(a)
    a.confirm_discard = lambda: True
    a.quit()
    assert gone(spare.pid)


def test_a_window_destroyed_without_shutdown_ends_the_waiting_solver_process(root, home, keep_look, boxes):
    # Scripts and tests destroy the window without quitting: the process waited on for ever.
    a = A.App(root, S.load())
    meshed(a, 0)
    spare = spare_of(a)
    root.destroy()
    end = time.monotonic() + 30
    while not gone(spare.pid):
        assert time.monotonic() < end, "the solver process waits on"
        time.sleep(0.05)
    shutil.rmtree(a.work, ignore_errors=True)


@pytest.mark.parametrize("end", [signal.SIGTERM, signal.SIGKILL])
def test_a_program_ended_from_outside_leaves_no_solver_process_waiting(tmp_path, end):
    env = dict(os.environ, KELMORA_HOME=str(tmp_path / "home"))
    package = os.path.dirname(os.path.dirname(os.path.dirname(A.__file__)))  # build/python
    env["PYTHONPATH"] = os.pathsep.join([package] + sys.path)
    proc = subprocess.Popen([sys.executable, "-m", "kelmora.gui", "--no-splash", "--example", "1"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        end_at = time.monotonic() + 120
        while not spawned_children(proc.pid):
            assert time.monotonic() < end_at and proc.poll() is None, "no solver process waits"
            time.sleep(0.1)
        (spare,) = spawned_children(proc.pid)
        proc.send_signal(end)
        proc.wait(60)
        # Killed outright, the program cannot end it: the process sees its pipe end and goes.
        end_at = time.monotonic() + 30
        while not gone(spare):
            assert time.monotonic() < end_at, "the solver process waits on"
            time.sleep(0.1)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


# ---- stored files read with a fault, in the window's language ---------------------------------

MSH_HEAD = "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n"
TRIANGLE = "$Elements\n1\n1 2 2 1 1 1 2 3\n$EndElements\n"


@pytest.mark.parametrize("name, text, said", [
    ("notmesh.msh", "solid cube\n", "keine Gmsh-MSH-Datei (sie muss mit $MeshFormat beginnen)"),
    ("v4.msh", "$MeshFormat\n4.1 0 8\n$EndMeshFormat\n",
     "MSH-Version 4.1 wird nicht unterstützt: Speichern Sie das Netz als MSH 2.2 ASCII"),
    ("binary.msh", "$MeshFormat\n2.2 1 8\n$EndMeshFormat\n",
     "binäre MSH-Dateien werden nicht unterstützt: Speichern Sie das Netz als MSH 2.2 ASCII"),
    ("twice.msh", MSH_HEAD + "$Nodes\n3\n1 0 0 0\n1 1 0 0\n3 0 1 0\n$EndNodes\n" + TRIANGLE,
     "Knoten 1 ist doppelt definiert"),
    ("missing.msh", MSH_HEAD + "$Nodes\n2\n1 0 0 0\n2 1 0 0\n$EndNodes\n" + TRIANGLE,
     "ein Element verweist auf Knoten 3, den die Datei nicht definiert"),
    ("unended.msh", MSH_HEAD + "$Nodes\n1\n1 0 0 0\n", "dem Abschnitt $Nodes fehlt $EndNodes"),
    ("bare.msh", MSH_HEAD + "$Nodes\n1\n1 0 0 0\n$EndNodes\n", "die Datei enthält keine Elemente"),
])
def test_a_broken_mesh_file_is_said_in_the_window_language(win, boxes, tmp_path, language, name, text, said):
    # The mesh reader's refusals stood in English in every language.
    a = win
    path = tmp_path / name
    path.write_text(text)
    p = P.new_project("static", 2)
    p["geometry"].update(source="file", file=str(path))
    a.load_project(p, None)
    assert language("de") == "de"
    boxes.clear()
    a.generate_mesh()
    wait(a, lambda: not a.meshing)
    assert len(boxes) == 1 and boxes[0][:2] == ("showerror", translations.tr("Mesh")), boxes
    assert said in boxes[0][2], boxes[0][2]
    settled(a)


@pytest.mark.parametrize("text, message, values", [
    ("[" * 200 + "]" * 200, "nested more than {n} levels deep", {"n": 100}),
    ('{"analysis": "static", "name": "a\x01"}', "a control character ({code}) that JSON text cannot hold",
     {"code": "0x01"}),
], ids=["deep", "control"])
def test_a_broken_project_file_is_said_in_the_window_language(win, boxes, tmp_path, language, text, message,
                                                              values):
    a = win
    path = tmp_path / "broken.kelmora"
    path.write_text(text)
    assert language("ja") == "ja"
    boxes.clear()
    a.open_project(str(path))
    pump(a.root, 20)
    assert len(boxes) == 1, boxes
    said = translations.tr(message).format(**values)
    assert said in boxes[0][2] and message.split()[1] not in boxes[0][2], boxes[0][2]
