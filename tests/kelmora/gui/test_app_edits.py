"""Undo by edit and the unsaved mark, in the real main window with real key presses: a value
typed key by key is one undo step, and only a project that differs from its file asks to be
saved."""
import pytest

from kelmora.gui import app as A
from app_window_support import boxes, home, log_text, meshed, type_into, win  # noqa: F401 (fixtures)
from tk_support import pump

CANTILEVER, FLANGE = 0, 16


def press(widget, keysym, state=0):
    widget.focus_force()
    widget.update()
    widget.event_generate("<KeyPress>", keysym=keysym, state=state)
    pump(widget, 30)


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
