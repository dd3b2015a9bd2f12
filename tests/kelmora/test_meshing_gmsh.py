"""Meshing with the real gmsh program and driver: 2D and 3D geometries with named
boundaries, local sizes, refinement, boundary layers and mapped blocks read back as meshes;
a failing script; the contents of a STEP file that gmsh wrote."""

import importlib.util
import json
import os
import subprocess
import sys

import numpy as np
import pytest

from kelmora.geometry import Geometry, cad_info, find_gmsh

pytestmark = pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")
needs_api = pytest.mark.skipif(importlib.util.find_spec("gmsh") is None, reason="the gmsh package is not installed")


def cells_in(mesh, lo, hi):
    centres = mesh.cell_centres()
    return int(np.all((centres >= lo) & (centres <= hi), axis=1).sum())


def test_2d_names_sizes_box_and_boundary_layer(tmp_path):
    g = Geometry(2)
    g.cut(g.rectangle(0, 0, 4, 2), g.disk(1, 1, 0.3))
    g.name_boundary("left", x=0)
    g.name_boundary("right", x=4)
    g.name_boundary("hole", box=(0.6, 0.6, -1, 1.4, 1.4, 1))
    g.local_size("points", [1], 0.02)
    g.boundary_layer("hole", 0.004, 0.02)
    mesh = g.mesh(0.1, refine={"hole": (0.03, 0.3)}, refine_boxes=[((3, 0, 0, 4, 2, 0), 0.04)],
                  keep=tmp_path / "run")
    assert set(mesh.sets) == {"domain", "left", "right", "hole", "boundary"}
    assert set(mesh.facet_set_names) == {"left", "right", "hole", "boundary"}
    assert np.all(mesh.nodes[mesh.node_set("left"), 0] == 0) and np.all(mesh.nodes[mesh.node_set("right"), 0] == 4)
    assert "quad4" in mesh.cells_by_type() and "tri3" in mesh.cells_by_type()  # the layer is quadrilaterals
    # The box field: cells of a quarter of the size's edge length in the box strip.
    assert cells_in(mesh, (3, 0, -1), (4, 2, 1)) > 4 * cells_in(mesh, (1.8, 0, -1), (2.8, 2, 1))
    assert sorted(os.listdir(tmp_path / "run")) == ["geometry.geo", "geometry.msh"]


def test_names_of_every_script_come_back_from_gmsh_as_typed(tmp_path):
    """Gmsh's physical names are strings: names of any script reach its mesh file, and the
    mesh read back, byte for byte; two names that differ only in their letters stay two sets,
    and a refinement and a boundary layer find theirs."""
    g = Geometry(2)
    g.cut(g.rectangle(0, 0, 4, 2), g.disk(1, 1, 0.3))
    names = {"入口", "出口", "इनलेट", "düse_ø"}
    g.name_boundary("入口", x=0)
    g.name_boundary("出口", x=4)
    g.name_boundary("इनलेट", y=0)
    g.name_boundary("düse_ø", box=(0.6, 0.6, -1, 1.4, 1.4, 1))
    g.name_boundary("ಒಳಹರಿವು" + "口" * 35, y=2)  # 126 bytes, near the longest name Gmsh keeps whole
    g.boundary_layer("düse_ø", 0.004, 0.02)
    mesh = g.mesh(0.1, refine={"इनलेट": (0.03, 0.3)}, keep=tmp_path / "run")
    expected = set(names) | {"ಒಳಹರಿವು" + "口" * 35}
    assert set(mesh.facet_set_names) == expected
    assert np.all(mesh.nodes[mesh.node_set("入口"), 0] == 0) and np.all(mesh.nodes[mesh.node_set("出口"), 0] == 4)
    assert "quad4" in mesh.cells_by_type()  # the layer on düse_ø
    text = (tmp_path / "run" / "geometry.msh").read_bytes().decode("utf-8")
    assert all(f'"{n}"' in text for n in expected)


@needs_api
def test_2d_mapped_block_of_quadratic_quadrilaterals():
    g = Geometry(2)
    g.rectangle(0, 0, 2, 1)
    g.name_boundary("bottom", y=0)
    g.name_boundary("top", y=1)
    g.edge_divisions([1], 8)
    mesh = g.mesh(0.25, "quad9", method="mapped")
    assert mesh.element == "quad9" and mesh.n_cells == 8 * 4
    assert mesh.facets("bottom")["line3"].shape == (8, 3) and mesh.facets("top")["line3"].shape == (8, 3)
    assert set(mesh.sets) == {"domain", "bottom", "top", "boundary"} and g.notes == []


def test_3d_names_local_sizes_and_refinement():
    g = Geometry(3)
    g.cut(g.box(0, 0, 0, 2, 1, 1), g.cylinder((1, 0.5, -1), (0, 0, 3), 0.2))
    g.name_boundary("fixed", x=0)
    g.name_boundary("load", x=2)
    g.name_boundary("bore", box=(0.7, 0.2, -0.1, 1.3, 0.8, 1.1))
    g.local_size("points", [1], 0.05)
    mesh = g.mesh(0.25, refine={"bore": (0.06, 0.3)}, refine_boxes=[((1.6, 0, 0, 2, 1, 1), 0.08)])
    assert mesh.element == "tet4"
    assert set(mesh.sets) == {"domain", "fixed", "load", "bore", "boundary"}
    assert list(mesh.facets("fixed")) == ["tri3"]
    assert np.all(mesh.nodes[mesh.node_set("load"), 0] == 2)
    bore = mesh.nodes[mesh.node_set("bore")]
    assert np.allclose(np.hypot(bore[:, 0] - 1, bore[:, 1] - 0.5), 0.2, atol=1e-3)


@needs_api
def test_3d_mapped_block_of_hexahedra():
    g = Geometry(3)
    g.box(0, 0, 0, 1, 0.5, 0.3)
    g.name_boundary("fixed", x=0)
    g.name_boundary("top", z=0.3)
    mesh = g.mesh(0.1, "hex8", method="mapped")
    assert mesh.element == "hex8" and mesh.n_cells == 10 * 5 * 3
    assert mesh.facets("fixed")["quad4"].shape == (15, 4) and mesh.facets("top")["quad4"].shape == (50, 4)


def test_script_errors_fail_the_run():
    g = Geometry(2)
    g.rectangle(0, 0, 1, 1)
    g.name_boundary("ghost", x=5)
    with pytest.raises(RuntimeError) as err:
        g.mesh(0.5)
    assert str(err.value).startswith("Gmsh failed:\n") and "boundary 'ghost' selects nothing" in str(err.value)


@pytest.mark.parametrize("shapes, expect", [
    ("Box(1) = {0, 0, 0, 1, 1, 1};\nBox(2) = {3, 0, 0, 1, 1, 1};", (2, 12)),  # two solids
    ("Box(1) = {0, 0, 0, 1, 1, 1};\nDelete { Volume{1}; }", (1, 6)),          # faces only
])
def test_healing_keeps_every_solid_and_sews_loose_faces(tmp_path, shapes, expect):
    (tmp_path / "part.geo").write_text('SetFactory("OpenCASCADE");\n' + shapes + "\n")
    subprocess.run([find_gmsh(), "part.geo", "-0", "-o", "part.step"], cwd=tmp_path, check=True,
                   capture_output=True, timeout=120)
    info = cad_info(str(tmp_path / "part.step"))
    assert (info["volumes"], info["surfaces"]) == expect
    if expect[0] == 2:
        assert cad_info(str(tmp_path / "part.step"), heal=False)["volumes"] == 2
        g = Geometry(3)
        g.import_cad(str(tmp_path / "part.step"), scale=1000)
        mesh = g.mesh(0.5)
        assert mesh.cells_by_type() and len(mesh.nodes) > 16


def test_cad_info_of_a_step_file_gmsh_wrote(tmp_path):
    (tmp_path / "box.geo").write_text('SetFactory("OpenCASCADE");\nBox(1) = {0, 0, 0, 10, 20, 30};\n')
    subprocess.run([find_gmsh(), "box.geo", "-0", "-o", "box.step"], cwd=tmp_path, check=True,
                   capture_output=True, timeout=120)
    info = cad_info(str(tmp_path / "box.step"))
    assert (info["volumes"], info["surfaces"], info["curves"]) == (1, 6, 12)
    assert info["lo"] == pytest.approx([0, 0, 0], abs=1e-6)
    assert info["hi"] == pytest.approx([0.01, 0.02, 0.03], abs=1e-6)  # millimetres in the file, metres here
    # The same file with its length unit in metres, and in a unit the reader does not know
    # (which it would read as metres).
    text = (tmp_path / "box.step").read_text()
    assert "SI_UNIT(.MILLI.,.METRE.)" in text
    (tmp_path / "metres.step").write_text(text.replace("SI_UNIT(.MILLI.,.METRE.)", "SI_UNIT($,.METRE.)"))
    assert cad_info(str(tmp_path / "metres.step"))["hi"] == pytest.approx([10, 20, 30], abs=1e-4)
    (tmp_path / "odd.step").write_text(text.replace("SI_UNIT(.MILLI.,.METRE.)", "SI_UNIT(.FOO.,.METRE.)"))
    with pytest.raises(ValueError, match=r"^odd\.step: unknown length unit SI_UNIT\(\.FOO\.,\.METRE\.\)"):
        cad_info(str(tmp_path / "odd.step"))


@pytest.mark.parametrize("mapped", [False, pytest.param(True, marks=needs_api)])
def test_option_files_in_the_kept_folder_run_nothing_and_home_stays_clean(tmp_path, monkeypatch, mapped):
    home = tmp_path / "home"
    home.mkdir()
    monkeypatch.setenv("HOME", str(home))
    keep = tmp_path / "keep"
    keep.mkdir()
    ran = tmp_path / "ran"
    for name in ("geometry.geo.opt", "geometry.msh.opt"):
        (keep / name).write_text(f'SystemCall "touch {ran}";\n')
    g = Geometry(2)
    g.rectangle(0, 0, 2, 1)
    if mapped:
        g.edge_divisions([1], 4)
    mesh = g.mesh(0.5, "quad4" if mapped else "tri3", method="mapped" if mapped else "free", keep=keep)
    assert mesh.n_cells > 0 and (keep / "geometry.msh").stat().st_size > 0
    assert not ran.exists() and list(home.iterdir()) == []


def test_a_stop_ends_a_long_meshing_and_leaves_no_folder(tmp_path, monkeypatch):
    import tempfile
    import threading
    import time
    from kelmora.model import Stopped
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    g = Geometry(3)
    g.box(0, 0, 0, 1, 1, 1)
    stop, seen = threading.Event(), {}

    def work():
        from kelmora import geometry
        geometry.stop_on(stop)
        try:
            g.mesh(0.006)  # minutes of gmsh
        except Stopped as e:
            seen["stopped"] = (str(e), time.monotonic())

    t = threading.Thread(target=work)
    t.start()
    end = time.monotonic() + 30
    while not [n for n in os.listdir(tmp_path) if n.startswith("kelmora_geo_")]:
        assert time.monotonic() < end
        time.sleep(0.01)
    time.sleep(1.0)
    stop.set()
    pressed = time.monotonic()
    t.join(30)
    assert seen["stopped"][0] == "gmsh was stopped" and seen["stopped"][1] - pressed < 3
    assert os.listdir(tmp_path) == []


def test_sigterm_to_a_script_ends_its_gmsh_and_removes_its_folder(tmp_path):
    """SIGTERM to a script while it meshed left gmsh running (up to GMSH_TIMEOUT) and its
    kelmora_geo_ folder: it now ends the script as Ctrl+C does (status 143). A folder left
    by a script killed outright is swept by the next script's first meshing."""
    import signal
    import subprocess
    import sys
    import time
    code = """
import sys, tempfile
tempfile.tempdir = sys.argv[1]
from kelmora.geometry import Geometry
g = Geometry(3)
g.box(0, 0, 0, 1, 1, 1)
g.mesh(float(sys.argv[2]))
print("meshed")
"""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))

    def start(size):
        child = subprocess.Popen([sys.executable, "-c", code, str(tmp_path), str(size)], env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        end = time.monotonic() + 30
        while not gmsh_in(tmp_path):
            assert time.monotonic() < end and child.poll() is None, child.communicate()
            time.sleep(0.02)
        return child

    child = start(0.006)  # minutes of gmsh
    child.send_signal(signal.SIGTERM)
    out, err = child.communicate(timeout=30)
    assert child.returncode == 143 and "meshed" not in out, err
    assert os.listdir(tmp_path) == [] and not gmsh_in(tmp_path)
    # killed outright: gmsh and the folder stay until the next script meshes
    child = start(0.006)
    child.kill()
    child.wait()
    assert [n for n in os.listdir(tmp_path) if n.startswith("kelmora_geo_")]
    done = subprocess.run([sys.executable, "-c", code, str(tmp_path), "0.5"], env=env, capture_output=True,
                          text=True, timeout=120)
    assert "meshed" in done.stdout, done.stderr
    assert os.listdir(tmp_path) == [] and not gmsh_in(tmp_path)


@pytest.mark.parametrize("when", ["before", "after"])
def test_sigterm_while_a_script_owns_its_folder_outside_gmsh_removes_it(tmp_path, when):
    """SIGTERM to a script while its meshing writes the script before gmsh or reads the mesh
    after it ended the script on the spot and left its kelmora_geo_ folder: it now ends it as
    Ctrl+C does (status 143), the folder removed."""
    import subprocess
    import sys
    code = """
import os, signal, sys, tempfile
tempfile.tempdir = sys.argv[1]
from kelmora import geometry
real = geometry.run_command
def run(*a, **k):
    if sys.argv[2] == "before":
        os.kill(os.getpid(), signal.SIGTERM)
    out = real(*a, **k)
    if sys.argv[2] == "after":
        os.kill(os.getpid(), signal.SIGTERM)
    return out
geometry.run_command = run
g = geometry.Geometry(2)
g.rectangle(0, 0, 1, 1)
g.mesh(0.5)
print("meshed")
"""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    done = subprocess.run([sys.executable, "-c", code, str(tmp_path), when], env=env, capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 143 and "meshed" not in done.stdout, (done.returncode, done.stderr)
    assert os.listdir(tmp_path) == []


def gmsh_in(folder):
    """The gmsh processes working below folder."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            cwd = os.readlink(f"/proc/{pid}/cwd")
            argv0 = open(f"/proc/{pid}/cmdline", "rb").read().split(b"\0")[0]
        except OSError:
            continue
        if cwd.startswith(str(folder)) and os.path.basename(argv0).startswith(b"gmsh"):
            found.append(int(pid))
    return found


@pytest.mark.parametrize("limit", [110_000_000, 140_000_000])
def test_gmsh_short_of_memory_under_an_address_space_limit_names_the_limit(limit):
    """gmsh inherits the limit: under 110 MB it could not map its own libraries, under 140 MB
    it aborted on an allocation (SIGABRT). Both had come back as a RuntimeError of the run
    ("gmsh was ended by signal 6 (SIGABRT)", the loader's words as Gmsh's failure) that named
    no limit; they are the limit's MemoryError, with what gmsh said."""
    from user_support import run_capped
    code = """if True:
        import json
        from kelmora.geometry import Geometry
        g = Geometry(dim=3)
        g.cut(g.box(0, 0, 0, 1.0, 0.1, 0.1), g.cylinder((0.5, 0.05, 0), (0, 0, 0.1), 0.02))
        try:
            g.mesh(0.005, element="tet4")
            print(json.dumps(["meshed", ""]))
        except Exception as e:
            print(json.dumps([type(e).__name__, str(e)]))
    """
    out = run_capped(code, memory=limit, timeout=120)
    assert out.returncode == 0, out.stderr[-2000:]
    kind, text = json.loads(out.stdout.splitlines()[-1])
    said = text.splitlines()
    assert kind == "MemoryError", text
    assert said[0] in ("Gmsh failed:", "gmsh was ended by signal 6 (SIGABRT)"), text
    assert any(w in said[1] for w in ("failed to map segment", "std::bad_alloc", "Out of memory")), text
    assert said[-1] == f"not enough memory: the process's address-space limit (RLIMIT_AS) leaves {limit // 1_000_000} MB"


OOM_LINE = "Error   : Out of memory in boundary mesh recovery"
ABORTED = "terminate called after throwing an instance of 'std::runtime_error'"


@pytest.mark.parametrize("body, limited, kind, said", [
    # its own words, then those of a volume it could not fill (read as crossing surfaces)
    (f"echo '{OOM_LINE}'; echo 'Error   : No elements in volume 1'; exit 1", True, "MemoryError",
     ["Gmsh failed:", OOM_LINE]),
    # 3D meshing on threads: a failed allocation turned into std::runtime_error, and nothing else
    (f"echo \"{ABORTED}\" >&2; echo 'terminate called recursively' >&2; kill -6 $$", True, "MemoryError",
     ["gmsh was ended by signal 6 (SIGABRT)", ABORTED]),
    # without a limit, or without such words, the run's own failure
    (f"echo \"{ABORTED}\" >&2; kill -6 $$", False, "RuntimeError", ["gmsh was ended by signal 6 (SIGABRT)"]),
    ("kill -9 $$", True, "RuntimeError", ["gmsh was ended by signal 9 (SIGKILL)"]),
], ids=["out-of-memory", "aborted", "no-limit", "killed"])
def test_what_gmsh_says_of_a_failed_allocation_under_a_limit(tmp_path, body, limited, kind, said):
    gmsh = tmp_path / "gmsh"
    gmsh.write_text(f"#!/bin/sh\n{body}\n")
    gmsh.chmod(0o755)
    code = """if True:
        import json
        from kelmora.geometry import Geometry
        g = Geometry(dim=2)
        g.rectangle(0, 0, 1, 1)
        try:
            g.mesh(0.5)
        except Exception as e:
            print(json.dumps([type(e).__name__, str(e)]))
    """
    from user_support import run_capped
    env = {"KELMORA_GMSH": str(gmsh)}
    if limited:
        out = run_capped(code, env=env, memory=1 << 40)  # a limit far above what the run takes
    else:
        out = subprocess.run([sys.executable, "-c", code], env=dict(os.environ, **env, PYTHONPATH=os.pathsep.join(sys.path)),
                             capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr[-2000:]
    got, text = json.loads(out.stdout.splitlines()[-1])
    limit = ["not enough memory: the process's address-space limit (RLIMIT_AS) leaves 1099512 MB"]
    assert (got, text.splitlines()) == (kind, said + (limit if kind == "MemoryError" else [])), text
