"""Undo by edit and the unsaved mark, in the real main window with real key presses: a value
typed key by key is one undo step, and only a project that differs from its file asks to be
saved."""
import pytest

from kelmora.gui import app as A
from app_window_support import log_text, meshed, press, type_into, wait
from tk_support import pump

CANTILEVER, FLANGE = 0, 16


def force_form(a, name):
    """The Loads step with the condition of boundary name shown."""
    a.go_step("loads")
    pump(a.root, 30)
    a.panel.tree.selection_set(name)
    pump(a.root, 50)
    assert a.panel.current == name
    return a.panel


def test_a_typed_value_is_one_undo_step(win):
    a = win
    meshed(a, CANTILEVER)
    panel = force_form(a, "right")
    depth = len(a.undo_stack)
    entry = type_into(a, panel.field_vars["fy"], "-2500")
    assert a.project["bcs"]["right"]["fy"] == "-2500"      # the project follows every key
    assert len(a.undo_stack) == depth + 1
    entry = type_into(a, a.panel.field_vars["fx"], "12")
    assert len(a.undo_stack) == depth + 2                   # another field: a step of its own
    press(entry, "z", 4)
    assert a.project["bcs"]["right"]["fx"] == "0" and a.project["bcs"]["right"]["fy"] == "-2500"
    press(a.root, "z", 4)
    assert a.project["bcs"]["right"]["fy"] == "-1000"
    assert a.panel.field_vars["fy"].get() == "-1000"
    press(a.root, "y", 4)
    assert a.project["bcs"]["right"]["fy"] == "-2500"
    # Typing again after an undo starts a new step, even in the same field.
    press(a.root, "z", 4)
    type_into(a, a.panel.field_vars["fy"], "-7")
    type_into(a, a.panel.field_vars["fy"], "-8")
    press(a.root, "z", 4)
    assert a.project["bcs"]["right"]["fy"] == "-1000"


def test_many_typed_values_keep_the_history(win):
    a = win
    meshed(a, CANTILEVER)
    force_form(a, "right")
    for i in range(A.UNDO_DEPTH + 5):
        type_into(a, a.panel.field_vars["fy" if i % 2 else "fx"], str(-1000 - i))
    assert len(a.undo_stack) == A.UNDO_DEPTH
    force_form(a, "right")
    type_into(a, a.panel.field_vars["fy"], "-123456")
    a.undo()
    pump(a.root, 30)
    assert a.project["bcs"]["right"]["fy"] == str(-1000 - (A.UNDO_DEPTH + 3))


@pytest.mark.parametrize("analysis, step, field, typed, stored", [
    ("static", "analysis", lambda p: p.thick, "12", lambda p: p["thickness"]),
    ("static", "mesh", lambda p: p.nx, "50", lambda p: p["mesh"]["nx"]),
    ("modal", "solve", lambda p: p.v["modes"], "9", lambda p: p["solver"]["modes"]),
    ("static", "geometry", lambda p: p.lx, "3", lambda p: p["geometry"]["simple"]["lx"]),
])
def test_every_step_marks_its_edits_and_undoes_them_one_a_field(win, questions, tmp_path, analysis, step, field,
                                                                 typed, stored):
    """Edits in the Analysis, Mesh and Solve steps showed no "*" and could not be undone until
    the step was left or a solve ended: every step's fields go into the project as they are
    typed, one undo step a field, as in the Loads step."""
    a = win
    if analysis != "static":
        a.set_analysis(analysis, 2, ask=False)
    path = tmp_path / "p.kelmora"
    A.P.save(a.project, str(path))
    a.open_project(str(path))
    wait(a, lambda: not a.meshing)
    a.go_step(step)
    pump(a.root, 50)
    before, depth = stored(a.project), len(a.undo_stack)
    assert a.root.title() == "Untitled - Kelmora"
    type_into(a, field(a.panel), typed)
    assert stored(a.project) != before
    assert a.dirty and a.root.title() == "Untitled * - Kelmora" and len(a.undo_stack) == depth + 1
    press(a.root, "z", 4)
    assert A._key(stored(a.project)) == A._key(before) and not a.dirty and a.root.title() == "Untitled - Kelmora"
    press(a.root, "y", 4)
    assert A._key(stored(a.project)) != A._key(before) and a.root.title() == "Untitled * - Kelmora"


def test_a_refused_solve_leaves_the_mark_as_the_edits_left_it(win, questions, boxes, tmp_path):
    a = win
    path = tmp_path / "p.kelmora"
    A.P.save(a.project, str(path))
    a.open_project(str(path))
    wait(a, lambda: not a.meshing)
    a.go_step("solve")
    pump(a.root, 50)
    a.panel.v["incompatible_modes"].set(False)    # the check box, as a click sets it
    assert a.root.title() == "Untitled * - Kelmora"
    press(a.root, "F5")                           # refused: the project has no loads
    assert boxes and boxes[-1][1] == "Solve" and a.dirty and a.root.title() == "Untitled * - Kelmora"


@pytest.fixture
def questions(monkeypatch):
    """The save questions the window asks, answered No; file choosers answered by chosen."""
    asked, chosen = [], {"save": "", "open": ""}
    monkeypatch.setattr(A.messagebox, "askyesnocancel", lambda *a, **k: asked.append(a[1]) or False)
    monkeypatch.setattr(A.filedialog, "asksaveasfilename", lambda **k: chosen["save"])
    monkeypatch.setattr(A.filedialog, "askopenfilename", lambda **k: chosen["open"])
    return asked, chosen


def test_only_changes_since_the_last_save_are_unsaved(win, questions, tmp_path):
    a = win
    asked, chosen = questions
    a.go_step("material")
    pump(a.root, 50)
    assert a.root.title() == "Untitled - Kelmora"
    type_into(a, a.panel.vars["E"], "70")
    assert a.dirty and a.root.title() == "Untitled * - Kelmora"
    chosen["save"] = str(tmp_path / "bracket.kelmora")
    press(a.root, "s", 4)
    assert a.path == chosen["save"] and not a.dirty
    assert a.root.title() == "bracket - Kelmora"            # named after the file it went to
    press(a.root, "o", 4)                                    # the open dialog, cancelled
    assert asked == []
    # Back to the saved values by undo: nothing to save; one more edit: the question again.
    type_into(a, a.panel.vars["E"], "71")
    assert a.dirty
    press(a.root, "z", 4)
    assert not a.dirty and a.root.title() == "bracket - Kelmora"
    type_into(a, a.panel.vars["E"], "72")
    press(a.root, "o", 4)
    assert asked == ["Save changes to 'bracket' first?"]
    # Saved as another file: the title names it (it kept the old name), and so does the
    # Analysis step; saved as the name proposed, the project keeps its own name.
    a.go_step("analysis")
    chosen["save"] = str(tmp_path / "bracket v2.kelmora")
    press(a.root, "s", 5)
    assert a.root.title() == "bracket v2 - Kelmora" and a.project["name"] == "bracket v2"
    assert a.panel.name.get() == "bracket v2" and a.path == chosen["save"]
    type_into(a, a.panel.name, "Bracket: mount")
    chosen["save"] = str(tmp_path / "Bracket_ mount.kelmora")
    press(a.root, "s", 5)
    assert a.root.title() == "Bracket: mount - Kelmora" and not a.dirty


def test_looking_at_a_drawing_and_exporting_change_nothing(win, questions, tmp_path):
    a = win
    asked, chosen = questions
    meshed(a, FLANGE)
    for step in ("analysis", "geometry", "mesh", "material", "loads", "solve", "results"):
        a.go_step(step)
        pump(a.root, 30)
    a.go_step("geometry")
    ws = a.panel.ws
    ws.tab_changed("drawing")
    pump(a.root, 300)
    assert ws.mode == "drawing"
    ws.tab_changed("model")
    pump(a.root, 100)
    chosen["save"] = str(tmp_path / "view.png")
    a.save_image()
    assert (tmp_path / "view.png").stat().st_size > 0
    assert not a.dirty and a.confirm_discard() and asked == []


@pytest.mark.parametrize("where, said", [
    ("missing/p.kelmora", "p.kelmora: its folder does not exist"),
    ("folder", "folder: it is a folder, not a file"),
    ("/proc/p.kelmora", "p.kelmora: no new file can be made in its folder"),   # was "its folder does not exist"
])
def test_a_failed_save_says_why_in_words(win, questions, boxes, tmp_path, where, said):
    a = win
    asked, chosen = questions
    (tmp_path / "folder").mkdir()
    a.go_step("material")
    type_into(a, a.panel.vars["E"], "70")
    chosen["save"] = str(tmp_path / where)
    press(a.root, "s", 4)
    assert boxes == [("showerror", "Save project", "Could not save:\n" + said)]
    assert a.dirty and a.path is None and a.root.title() == "Untitled * - Kelmora"
    assert f"Could not save {tmp_path / where}: {said}" in log_text(a)   # and in Messages


@pytest.mark.parametrize("content, why", [
    (b"", "it is empty"),
    (b"\x7fELF\x02\x01\x01\x00\xff\xfe",
     "it is not a text file (line 1 column 5: a control character (0x02) that JSON text cannot hold)"),
    (b"\xff\xfe{}", "it is not a text file (byte 0: not UTF-8 text)"),
    (b"name = plate\n", "its text is not written in the project format (line 1 column 1: Expecting value)"),
    (b'{"name": "plate"}', "it names no analysis, as every project does"),
])
def test_a_file_that_is_no_project_is_said_so(win, boxes, tmp_path, content, why):
    a = win
    path = tmp_path / "notes.kelmora"
    path.write_bytes(content)
    a.open_project(str(path))
    said = f"notes.kelmora is not a Kelmora project: {why}"
    assert boxes == [("showerror", "Open project", "Could not open the project:\n" + said)]
    assert f"Could not open {path}: {said}" in log_text(a)
    assert a.path is None
