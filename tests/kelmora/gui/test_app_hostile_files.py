"""Hostile project and geometry files opened in the real main window (in a process of its own,
under a memory cap): each ends with a clear message, the window not left meshing, and a file
that is refused changes nothing; names of any length are shown cut and stored whole."""
import copy
import json
import os
import subprocess
import sys

from kelmora import partfile
from kelmora.gui import templates
from tk_support import BUILD

HERE = os.path.dirname(os.path.abspath(__file__))
MEMORY_CAP = 6 << 30
BIG = 10 ** 400
ENDLESS_STEP = "<tmp>/endless.step"   # a link to /proc/self/pagemap, made in the test's folder

# (file name, change to the plate-with-a-hole example, words of the message, box title; None:
# opened, and the Geometry step lists the problem in place of meshing)
PROJECTS = [
    ("endless_mesh", lambda p: p["geometry"].update(source="file", file="/proc/self/pagemap"),
     "pagemap: the file gives more than the 0 bytes its size reports", "Mesh"),
    ("endless_part", lambda p: p["geometry"].update(features=[{"name": "S", "kind": "cad", "op": "add", "params": {
        "file": ENDLESS_STEP}}]), "endless.step: the file gives more than the 0 bytes its size reports", "Mesh"),
    ("huge_size", lambda p: p["mesh"].update(size=BIG), "Element size: must be finite", "Mesh"),
    ("huge_block", lambda p: (p["geometry"].update(source="simple"), p["geometry"]["simple"].update(lx=1e308)),
     "Length (x): must be at most 1000000 m", None),
    ("surrogate_name", lambda p: p.update(name="\ud800x"),
     "The project entry 'name' holds a character that is not text", "Open project"),
    ("surrogate_feature", lambda p: p["geometry"]["features"][0].update(name="a\udcff"),
     "The project entry 'geometry.features[0].name' holds a character that is not text", "Open project"),
    ("surrogate_boundary", lambda p: p["bcs"].update({"\udcff": {"type": "fixed"}}),
     "holds a character that is not text", "Open project"),
    ("params_list", lambda p: p["geometry"]["features"][0].update(params=[1, 2]),
     "'geometry.features[0].params' must be a table of named entries", "Open project"),
    # A NUL cut the outline's row of the name, hiding its condition; a line end split it.
    ("nul_name", lambda p: p["geometry"]["features"][0].update(name="in\x00let"),
     "The project entry 'geometry.features[0].name' holds a control character (U+0000)", "Open project"),
    ("line_end_boundary", lambda p: p["bcs"].update({"in\nlet": {"type": "fixed"}}),
     "holds a control character (U+000A)", "Open project"),
]


def geometry_file(path, change):
    partfile.save_kxgeo(str(path), {"features": [{"name": "B", "kind": "rectangle", "op": "add", "params": {
        "x": 0.0, "y": 0.0, "width": 1.0, "height": 0.2}}]}, 2)
    doc = json.loads(path.read_text())
    change(doc["geometry"])
    path.write_text(json.dumps(doc))


GEOMETRIES = [
    ("extrude_number", lambda g: g.update(extrude=5), "The project entry 'geometry.extrude' must be a table"),
    ("features_text", lambda g: g.update(features="x"), "must be a list"),
    ("surrogate", lambda g: g["features"][0].update(name="\ud800"), "holds a character that is not text"),
    # Taken, it made a project that saved but would not open again.
    ("control", lambda g: g["features"][0].update(name="B\nx"),
     "the entry 'geometry.features[0].name' holds a control character (U+000A)"),
]


def capped():
    import resource
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_CAP, MEMORY_CAP))


def test_names_of_any_length_are_shown_cut_and_kept_whole(tmp_path):
    # A material name of 50,000 characters, wrapped in a label, ended the window with
    # "BadAlloc" when the Material step showed; a project name of 20 MB ended it with
    # "BadLength" (the window's title) once opened.
    p = templates.TEMPLATES[2][2]()   # the bracket with a bolt hole (3D)
    long = lambda tag, n: (tag + " long name" * (n // 10 + 1))[:n]
    p["name"] = long("project", 20 << 20)
    p["material"]["name"] = long("steel", 50_000)
    p["geometry"]["features"][0]["name"] = long("plate", 50_000)
    p["geometry"]["names"] = [{"name": long("face", 50_000), "how": "faces", "faces": [1]}]
    p["bcs"][long("face", 50_000)] = {"type": "fixed"}
    path = tmp_path / "long.kelmora"
    path.write_text(json.dumps(p))
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD, "python"), KELMORA_HOME=str(tmp_path / "home"))
    done = subprocess.run([sys.executable, os.path.join(HERE, "long_texts_child.py"), HERE, str(path)],
                          capture_output=True, text=True, env=env, preexec_fn=capped, timeout=600)
    assert done.returncode == 0, done.stderr[-3000:]
    shown = json.loads(done.stdout.strip().splitlines()[-1])
    assert shown["saved"] and 0 < shown["title"] < 600 and 0 < shown["title_row"] < 600, shown
    assert 0 < shown["material"] <= 2003 and 0 < shown["feature_row"] <= 600, shown
    assert all(n <= 8003 for _, _, n in shown["said"]), shown["said"]
    again = json.loads(path.read_text())
    assert again["name"] == p["name"] and again["material"]["name"] == p["material"]["name"]
    assert again["geometry"]["features"][0]["name"] == p["geometry"]["features"][0]["name"]
    assert again["geometry"]["names"] == p["geometry"]["names"] and set(again["bcs"]) == set(p["bcs"])


OPEN_WITH_ROOM = """
import json, os, resource, sys, time
sys.path.insert(0, {here!r})
from kelmora.gui import app as A, project, settings as S
from tk_support import make_root, pump
said = []
for kind in ("showerror", "showwarning", "showinfo"):
    setattr(A.messagebox, kind, lambda *a, kind=kind, **k: said.append([kind, str(a[0]), str(a[1])]))
root = make_root()
a = A.App(root, S.load())
p = project.new_project("static", 2)
p["name"] = "before"
a.load_project(p, None)
pump(root, 60)
# Room for {room} bytes more than the window takes now.
used = int(next(l for l in open("/proc/self/status") if l.startswith("VmSize")).split()[1]) * 1024
resource.setrlimit(resource.RLIMIT_AS, (used + {room}, resource.RLIM_INFINITY))
a.open_project({path!r})
while a.meshing:
    root.update()
    time.sleep(0.02)
resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
a.show_step("material")   # the window goes on
pump(root, 60)
print(json.dumps({{"said": said, "name": a.project.get("name"), "path": a.path, "step": a.step}}))
"""


def test_a_project_too_large_for_the_memory_left_is_said_with_its_file_and_size(tmp_path):
    # A valid project that the window had not the memory for ended in a raw MemoryError.
    import random
    p = templates.TEMPLATES[16][2]()   # the flange from sketch features
    rnd = random.Random(1)
    points = [[round(rnd.uniform(-0.05, 0.05), 12), round(rnd.uniform(-0.05, 0.05), 12)] for _ in range(200_000)]
    p["geometry"]["features"][0]["params"]["sketch"]["entities"].append({"type": "polygon", "points": points})
    path = tmp_path / "many points.kelmora"
    path.write_text(json.dumps(p))
    size = path.stat().st_size
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD, "python"), KELMORA_HOME=str(tmp_path / "home"))
    refused = []
    # Short of the file's bytes (a sixteenth of them: the reader holds the bytes and builds the
    # document from them, with no text made between, and the copies the window makes share the
    # document's numbers), then of what the window takes of it.
    # (The room is counted in address space: memory the process had taken and given back is
    # room too, so where the file runs out of it varies.)
    for room in (size // 16, 6 * size, 10 * size):
        code = OPEN_WITH_ROOM.format(here=HERE, room=room, path=str(path))
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=300)
        assert done.returncode == 0, (room, done.stderr[-3000:])
        shown = json.loads(done.stdout.strip().splitlines()[-1])
        if shown["path"] == str(path):   # it had the room after all
            continue
        refused.append((room, shown["name"]))
        assert shown["said"] == [["showerror", "Open project", "Could not open the project:\n"
                                  "many points.kelmora: not enough memory to open it (%d bytes)" % size]], shown
        # The project before stays (the file was not read), or a new one stands in (it was
        # read, and what the window had taken of it went).
        assert shown["name"] in ("before", "Untitled") and shown["step"] == "material", shown
    assert refused and refused[0][0] == size // 16, refused


def test_hostile_files_end_with_a_clear_message(tmp_path):
    base = templates.TEMPLATES[1][2]()   # the plate with a hole (2D)
    (tmp_path / "endless.step").symlink_to("/proc/self/pagemap")
    paths, expected = [], []
    for name, change, words, title in PROJECTS:
        p = copy.deepcopy(base)
        change(p)
        path = tmp_path / f"{name}.kelmora"
        path.write_text(json.dumps(p).replace(ENDLESS_STEP, str(tmp_path / "endless.step")))
        paths.append(str(path))
        expected.append((words, title))
    for name, change, words in GEOMETRIES:
        path = tmp_path / f"{name}.kxgeo"
        geometry_file(path, change)
        paths.append(str(path))
        expected.append((words, "Open geometry"))
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD, "python"), KELMORA_HOME=str(tmp_path / "home"))
    done = subprocess.run([sys.executable, os.path.join(HERE, "hostile_projects_child.py"), HERE],
                          input=json.dumps(paths), capture_output=True, text=True, env=env, preexec_fn=capped,
                          timeout=600)
    assert done.returncode == 0, done.stderr[-3000:]
    results = json.loads(done.stdout.strip().splitlines()[-1])
    for r, (words, title) in zip(results, expected):
        name = os.path.basename(r["path"])
        assert r["escaped"] == [] and not r["meshing"], (name, r)
        if title is None:
            assert r["said"] == [] and words in r["geometry"], (name, r)
            continue
        # Problems the checks find are warned of before meshing starts; the rest are errors.
        assert len(r["said"]) == 1 and r["said"][0][0] in ("showerror", "showwarning"), (name, r["said"])
        assert r["said"][0][1] == title and words in r["said"][0][2], (name, r["said"])
        if title != "Mesh":   # refused on opening: the project is the one before
            assert not r["changed"], name
