"""Saving over a project file that changed on disk: a second window (another process) or a
script saved the project after this window opened it, and Ctrl+S wrote this window's older
state over it without a word. The window now compares the file with what it read or wrote
(size, time and a key of its content) and asks: save anyway, reopen, or save as."""
import json
import os
import subprocess
import sys

import numpy as np
import pytest

from kelmora.gui import app as A, project
from app_window_support import log_text, press, type_into, wait
from tk_support import grab, pump


def another_window_saves(path, name):
    """What a second Kelmora saving the project does: its own process writes the file."""
    code = ("import sys; from kelmora.gui import project as P; p = P.load(sys.argv[1]); p['name'] = sys.argv[2]; "
            "p['material']['E'] = 1e9; P.save(p, sys.argv[1])")
    subprocess.run(["/usr/bin/python3", "-c", code, str(path), name], check=True, capture_output=True,
                   env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))


@pytest.fixture
def opened(win, tmp_path):
    """The window with a project opened from a file and one edit of its own (in the Material
    step), meshed and settled."""
    a = win
    path = tmp_path / "plate.kelmora"
    p = project.new_project("static", 2)
    p["name"] = "Plate"
    project.save(p, str(path))
    a.open_project(str(path))
    wait(a, lambda: not a.meshing)
    a.go_step("material")
    pump(a.root, 50)
    type_into(a, a.panel.vars["nu"], "0.25")
    assert a.dirty
    return a, path


def answer(a, choice, seen):
    """Answers the question with a real click on its button once it is shown."""
    def look():
        dialog = next((w for w in a.root.winfo_children() if isinstance(w, A.FileChanged)), None)
        if dialog is None or not dialog.winfo_viewable():
            a.root.after(50, look)
            return
        seen.append(dialog.body.winfo_children()[0].cget("text"))
        grab(dialog, "file_changed_question")
        button = dialog.choices[choice]
        button.event_generate("<Enter>")
        button.event_generate("<ButtonPress-1>", x=5, y=5)
        button.event_generate("<ButtonRelease-1>", x=5, y=5)
    a.root.after(50, look)


@pytest.mark.parametrize("choice", ["save", "reopen", "save_as", "cancel"])
def test_a_file_changed_on_disk_is_never_replaced_unasked(opened, boxes, tmp_path, monkeypatch, choice):
    a, path = opened
    another_window_saves(path, "Plate, second window")
    theirs = path.read_bytes()
    seen = []
    other = tmp_path / "mine.kelmora"
    monkeypatch.setattr(A.filedialog, "asksaveasfilename", lambda **k: str(other))
    answer(a, choice, seen)
    press(a.root, "s", 4)
    wait(a, lambda: not a.meshing)
    assert len(seen) == 1 and boxes == []
    assert seen[0].startswith("plate.kelmora was changed on disk after this window opened or saved it")
    stored = json.loads(path.read_text())
    if choice == "save":
        assert stored["name"] == "Plate" and stored["material"]["nu"] == 0.25 and not a.dirty
    elif choice == "reopen":
        assert path.read_bytes() == theirs
        assert a.project["name"] == "Plate, second window" and a.project["material"]["E"] == 1e9 and not a.dirty
        assert a.path == str(path) and f"Opened {path}." in log_text(a)
    elif choice == "save_as":
        assert path.read_bytes() == theirs and a.path == str(other) and not a.dirty
        assert json.loads(other.read_text())["material"]["nu"] == 0.25
    else:
        assert path.read_bytes() == theirs and a.dirty and a.path == str(path) and a.root.title().startswith("Plate *")


def test_only_a_real_change_asks(opened, boxes, tmp_path, monkeypatch):
    a, path = opened
    asked = []
    monkeypatch.setattr(A, "FileChanged", lambda *x: asked.append(x) or type("Answer", (), {"result": None})())
    # Touched, or written again with the same bytes: nothing would be lost.
    os.utime(path, (1, 1))
    path.write_bytes(path.read_bytes())
    assert a.save_project() is True and asked == []
    # Saved here, then written by a script: its write is seen (the stamp is of the bytes this
    # window wrote, not of the file read after it).
    p = project.load(str(path))
    p["name"] = "Scripted"
    project.save(p, str(path))
    a.changed()
    assert a.save_project() is False and len(asked) == 1 and json.loads(path.read_text())["name"] == "Scripted"
    # A file that went away is simply written.
    path.unlink()
    assert a.save_project() is True and len(asked) == 1 and json.loads(path.read_text())["name"] == "Plate"


def test_a_script_saving_in_a_loop_is_never_overwritten(opened, boxes, monkeypatch):
    """A script beside the window saves the project again and again: every Ctrl+S while it
    runs asks (here answered Cancel), and the script's last file stands."""
    a, path = opened
    monkeypatch.setattr(A, "FileChanged", lambda *x: type("Answer", (), {"result": None})())
    script = subprocess.Popen(
        ["/usr/bin/python3", "-c",
         "import sys, time; from kelmora.gui import project as P\n"
         "for i in range(200):\n"
         "    p = P.load(sys.argv[1]); p['name'] = 'loop %d' % i; P.save(p, sys.argv[1]); time.sleep(0.002)\n",
         str(path)], env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    try:
        while not json.loads(path.read_text())["name"].startswith("loop"):
            pump(a.root, 5)
        saves = 0
        while script.poll() is None:
            a.changed()
            assert a.save_project() is False
            saves += 1
    finally:
        script.wait(60)
    assert saves > 0 and json.loads(path.read_text())["name"] == "loop 199"


def test_a_part_file_changed_on_disk_makes_the_mesh_and_the_result_out_of_date(win, boxes, tmp_path):
    # The keys of the mesh and the result held the imported file's name only: a part another
    # program saved anew was solved on the mesh of the old one, and its result shown as current.
    import shutil
    from kelmora import triangles
    from kelmora.gui import templates
    a = win
    stl = tmp_path / "rod.stl"
    p = templates.TEMPLATES[13][2]()   # the rod imported from STL
    shutil.copy(p["geometry"]["features"][0]["params"]["file"], stl)
    p["geometry"]["features"][0]["params"]["file"] = str(stl)
    a.load_project(p, None)
    a.generate_mesh()
    wait(a, lambda: not a.meshing)
    a.solve()
    wait(a, lambda: a.proc is None)
    assert a.result is not None and not a.result_stale() and a.mesh_key == a.current_mesh_key()
    length = np.ptp(a.mesh.nodes[:, 0])
    tri = triangles.read_stl(str(stl))
    tri[:, :, 0] *= 2.0
    triangles.write_stl(str(stl), tri)   # the part twice as long
    assert a.mesh_key != a.current_mesh_key() and a.result_stale()
    a.solve()   # meshes the new part first
    wait(a, lambda: not a.meshing)
    assert "The mesh is missing or out of date; meshing first." in log_text(a)
    assert np.ptp(a.mesh.nodes[:, 0]) == pytest.approx(2 * length, rel=1e-6)
    assert a.mesh_key == a.current_mesh_key() and a.result_stale()
    os.remove(stl)   # a file gone: out of date again, not an error of the key
    assert a.mesh_key != a.current_mesh_key() and a.result_stale()
