"""Meshing a geometry: finding and starting gmsh, the run and its outcome, the work folder,
repairs, and saving the script with its imported files. gmsh itself is stood in for here
(see test_meshing_gmsh.py for runs of the real program)."""

import json
import os
import stat
import subprocess
import sys
import textwrap
import time

import pytest

import kelmora.meshmend
from kelmora import geometry
from kelmora.geometry import Geometry

from geometry_support import CUBE, stand_in_triangles, write_stl
from meshing_support import SQUARE_MSH, FakeRun

LAUNCHER = ["/opt/Error_tools/gmsh"]


@pytest.fixture
def run(monkeypatch):
    fake = FakeRun()
    monkeypatch.setattr(geometry, "run_command", fake)
    monkeypatch.setattr(geometry, "gmsh_command", lambda: list(LAUNCHER))
    return fake


@pytest.fixture
def tmpdir_of_system(tmp_path, monkeypatch):
    """The system's temporary folder, to see which work folders are left."""
    import tempfile
    folder = tmp_path / "system_tmp"
    folder.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(folder))
    return folder


def square():
    g = Geometry(2)
    g.rectangle(0, 0, 1, 1)
    return g


# ---- the run ----------------------------------------------------------------------------

def test_free_run_command_and_mesh(run, tmpdir_of_system):
    g = square()
    mesh = g.mesh(0.5)
    assert run.cmd == LAUNCHER + ["geometry.geo", "-2", "-o", "geometry.msh", "-format", "msh22"]
    folder = run.calls[-1][1]
    assert os.path.isabs(folder) and os.path.basename(folder).startswith("kelmora_geo_")
    assert os.path.dirname(folder) == str(tmpdir_of_system) and not os.path.exists(folder)
    assert mesh.element == "tri3" and set(mesh.sets) == {"domain", "boundary"} and g.notes == []


def test_mapped_run_goes_to_the_driver(run, monkeypatch):
    monkeypatch.setattr(geometry, "gmsh_api_available", lambda: True)
    monkeypatch.setattr(geometry, "gmsh_command", lambda: None)  # the driver needs no program
    g = square()
    with pytest.raises(RuntimeError) as err:
        g.mesh(0.5, "quad4", method="mapped")
    assert str(err.value) == ("the mapped method produced tri3 cells instead of only quad4. Mapped meshing needs "
                              "four-sided faces (2D) or six-sided blocks (3D); use the free method.")
    cmd = run.cmd
    assert cmd[0] == sys.executable and os.path.isfile(cmd[1]) and cmd[1].endswith("_gmsh_driver.py")
    assert cmd[2:4] == ["geometry.geo", "geometry.msh"]
    assert cmd[4] == '{"mapped": true, "recombine": true, "subdivide_fallback": 1, "dim": 2}'
    assert json.loads(cmd[4]) == {"mapped": True, "recombine": True, "subdivide_fallback": 1, "dim": 2}


def test_swept_mesh_of_other_types_fails(run):
    g = Geometry(3)
    g.extrude(g.profile_rectangle(0, 0, 1, 1), (0, 0, 1), layers=2)
    run.mesh = SQUARE_MSH.replace("5 2 2 2 1 1 2 3", "5 3 2 2 1 1 2 3 4")
    with pytest.raises(RuntimeError) as err:
        g.mesh(0.5, "hex8", method="swept")
    assert str(err.value) == ("the swept method produced quad4, tri3 cells instead of only hex8. "
                              "Try another element type or the free method.")
    assert run.cmd[-6:-4] == ["geometry.geo", "-3"]


def test_missing_gmsh_or_package(run, monkeypatch):
    monkeypatch.setattr(geometry, "gmsh_api_available", lambda: False)
    g = square()
    with pytest.raises(RuntimeError) as err:
        g.mesh(0.5, method="mapped")
    assert str(err.value) == ("mapped meshing needs the gmsh Python package: install it with the system's package "
                              "manager (on Debian and Ubuntu: apt install python3-gmsh)")
    assert g.mesh(0.5).element == "tri3"  # the free method does not need the package
    monkeypatch.setattr(geometry, "gmsh_command", lambda: None)
    with pytest.raises(RuntimeError) as err:
        g.mesh(0.5)
    assert str(err.value) == GMSH_MISSING and "pip" not in str(err.value)
    assert len(run.calls) == 1


GMSH_MISSING = ("the gmsh program was not found: install Gmsh with the system's package manager (on Debian and "
                "Ubuntu: apt install gmsh) or set KELMORA_GMSH to the path of the gmsh program")

FORTY = "".join(f"line {i}\n" for i in range(40))


@pytest.mark.parametrize("returncode, stdout, stderr, write, message", [
    (0, "Info    : fine\nError   : bad thing\n", "", True, "Error   : bad thing"),
    (1, FORTY, "", True, "\n".join(f"line {i}" for i in range(25, 40))),
    (0, "all well\n", "", False, "all well"),
    (0, "Error   : one\nError   : two\n", "Error   : one\nError   : one\n", True, "Error   : one\nError   : two"),
    (139, "", "", False, "gmsh ended with exit status 139 and printed nothing"),
    # The script's own message says why; Gmsh's echoes of the failed statement go.
    (0, "Error   : fillet: edge 1 was not found\nError   : OpenCASCADE exception x\n"
        "Error   : 'geometry.geo', line 5: Could not fillet shapes\n", "", True, "Error   : fillet: edge 1 was not found"),
    (0, "Error   : OpenCASCADE exception x\nError   : 'geometry.geo', line 5: Could not fillet shapes\n", "", True,
     "Error   : OpenCASCADE exception x\nError   : 'geometry.geo', line 5: Could not fillet shapes"),
    # Gmsh's summary of the errors it printed goes: it points at a log the user never sees.
    (1, "Error   : PLC Error:  A segment and a facet intersect at point\nError   : No elements in volume 1 2\n"
        "Error   : ------------------------------\nError   : Mesh generation error summary\n"
        "Error   :     1 warning\nError   :     3 errors\nError   : Check the full log for details\n"
        "Error   : ------------------------------\n", "", False,
     "Error   : PLC Error:  A segment and a facet intersect at point\nError   : No elements in volume 1 2"),
    (1, "Error   : Wrong topology of boundary mesh for parametrization\n", "", False,
     "Error   : Wrong topology of boundary mesh for parametrization"),
])
def test_failed_runs(run, returncode, stdout, stderr, write, message):
    run.returncode, run.stdout, run.stderr = returncode, stdout, stderr
    if not write:
        run.mesh = None
    with pytest.raises(RuntimeError) as err:
        square().mesh(0.5)
    # Gmsh's words for a volume or a patch it cannot fill follow the part's own reason
    reason = ("the part's surface crosses or touches itself, so its inside cannot be filled with cells at any "
              "element size: mend the part there" if "PLC" in message else
              "a smooth patch of the imported surface cannot be meshed anew: import it with \"Remesh the surface "
              "at the chosen element size\" off" if "topology" in message else "")
    said = str(err.value)
    assert said.endswith("Gmsh failed:\n" + message) and said.startswith(reason)
    assert said.startswith("Gmsh failed:\n") == (reason == "")


def test_error_in_the_programs_own_path_is_no_failure(run):
    run.stdout = (f"Info    : Running '{LAUNCHER[0]} geometry.geo -2 -o geometry.msh -format msh22'\n"
                  f"Warning : {LAUNCHER[0]} is old\n")
    assert square().mesh(0.5).element == "tri3"
    run.stdout += "Warning : Error near curve 3\n"
    with pytest.raises(RuntimeError, match="^Gmsh failed:\nWarning : Error near curve 3$"):
        square().mesh(0.5)


def test_notes_and_verbose(run, capsys):
    g = square()
    run.stdout = "KELMORA note: first\nInfo: KELMORA note:  second  KELMORA note: x\nKELMORA note: first\n"
    run.stderr = "KELMORA note: from stderr\n"
    g.mesh(0.5, verbose=True)
    assert g.notes == ["first", "second  KELMORA note: x", "first", "from stderr"]
    assert capsys.readouterr().out == run.stdout + run.stderr + "\n"
    run.stdout, run.stderr, run.returncode = "KELMORA note: again\n", "", 1
    with pytest.raises(RuntimeError):
        g.mesh(0.5)
    assert g.notes == ["again"]
    with pytest.raises(ValueError):
        g.mesh(-1)
    assert g.notes == ["again"]


def test_quadratic_elements_are_repaired(run, monkeypatch):
    calls = []
    count = [0]

    def straighten(path, dim, rounds=4):
        calls.append((path, dim))
        return count[0]

    monkeypatch.setattr(kelmora.meshmend, "straighten_inverted", straighten)
    g = square()
    g.mesh(0.5, "tri3")
    assert calls == []
    g.mesh(0.5, "tri6")
    assert len(calls) == 1 and calls[0][1] == 2 and calls[0][0].endswith("geometry.msh") and g.notes == []
    count[0] = 3
    g.mesh(0.5, "quad9")
    assert len(g.notes) == 1 and g.notes[0].startswith("3 quadratic elements were folded by curving them")
    assert g.notes[0].endswith("A finer mesh there keeps more of the curvature.")


def test_kept_folder(run, tmp_path):
    source = tmp_path / "Bracket.STEP"
    source.write_text("a part")
    g = Geometry(3)
    g.import_cad(str(source))
    keep = tmp_path / "work" / "mesh"
    keep.mkdir(parents=True)
    # Files someone left there are never beside the files gmsh opens: gmsh runs in a folder
    # of its own, and only its results are copied over.
    (keep / "geometry.geo.opt").write_text('SystemCall "touch hacked";')
    (keep / "geometry.msh").symlink_to(tmp_path / "elsewhere.msh")
    g.mesh(0.5, keep=str(keep))
    folder = run.calls[-1][1]
    assert folder != str(keep) and os.path.basename(folder).startswith("kelmora_geo_") and not run.seen_old_mesh
    assert run.files == [".owner", "geometry.geo", "part_1.step"]  # .owner: the process the folder is for
    assert not os.path.exists(folder)
    assert sorted(os.listdir(keep)) == ["geometry.geo", "geometry.geo.opt", "geometry.msh", "part_1.step"]
    assert (keep / "geometry.geo").read_text() == g.script(0.5)
    assert not (keep / "geometry.msh").is_symlink() and not (tmp_path / "elsewhere.msh").exists()
    (keep / "geometry.geo.opt").unlink()
    run.mesh, run.returncode = None, 1
    with pytest.raises(RuntimeError):
        g.mesh(0.5, keep=keep)
    assert sorted(os.listdir(keep)) == ["geometry.geo", "part_1.step"]  # the old mesh never survives


def test_temporary_folder_is_removed_on_every_outcome(run, tmpdir_of_system, tmp_path, monkeypatch):
    g = square()
    g.mesh(0.5)
    run.returncode = 1
    with pytest.raises(RuntimeError):
        g.mesh(0.5)
    run.returncode, run.mesh = 0, "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n"
    with pytest.raises(Exception):
        g.mesh(0.5)  # the mesh cannot be read

    def cannot_start(cmd, cwd):
        raise FileNotFoundError(2, "No such file or directory", cmd[0])

    monkeypatch.setattr(geometry, "run_command", cannot_start)
    with pytest.raises(FileNotFoundError):
        g.mesh(0.5)
    source = tmp_path / "gone.step"
    source.write_text("x")
    c = Geometry(3)
    c.import_cad(str(source))
    source.unlink()
    with pytest.raises(FileNotFoundError):
        c.mesh(0.5)
    assert os.listdir(tmpdir_of_system) == []


# ---- finding and starting gmsh ----------------------------------------------------------

def executable(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    path.chmod(path.stat().st_mode | stat.S_IXUSR)
    return path


@pytest.fixture
def search(tmp_path, monkeypatch):
    """An empty search path and scripts folder; returns the folder on the search path."""
    import sysconfig
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    scripts = tmp_path / "scripts"
    scripts.mkdir()
    monkeypatch.setenv("PATH", str(bin_dir))
    monkeypatch.delenv("KELMORA_GMSH", raising=False)
    monkeypatch.setattr(sysconfig, "get_path", lambda name, *a, **k: str(scripts) if name == "scripts" else None)
    return bin_dir


def test_find_gmsh_order(search, tmp_path, monkeypatch):
    assert geometry.find_gmsh() is None and geometry.gmsh_command() is None
    scripts_gmsh = executable(tmp_path / "scripts" / "gmsh", "#!/bin/sh\n")
    assert geometry.find_gmsh() == str(scripts_gmsh)
    on_path = executable(search / "gmsh", "#!/bin/sh\n")
    assert geometry.find_gmsh() == str(on_path)
    for value in ("", str(tmp_path), str(tmp_path / "missing")):
        monkeypatch.setenv("KELMORA_GMSH", value)
        assert geometry.find_gmsh() == str(on_path)
    own = executable(tmp_path / "own" / "gmsh-4", "\x7fELF")
    monkeypatch.setenv("KELMORA_GMSH", str(own))
    assert geometry.find_gmsh() == str(own) and geometry.gmsh_command() == [str(own)]


def test_gmsh_command_is_absolute_and_starts_scripts_with_the_interpreter(search, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    executable(tmp_path / "tools" / "GMSH.PY", "print('hi')\n")
    monkeypatch.setenv("KELMORA_GMSH", os.path.join("tools", "GMSH.PY"))
    assert geometry.find_gmsh() == os.path.join("tools", "GMSH.PY")
    assert geometry.gmsh_command() == [sys.executable, str(tmp_path / "tools" / "GMSH.PY")]
    executable(tmp_path / "tools" / "gmsh", "#!/usr/bin/env python3\nprint('hi')\n")
    monkeypatch.setenv("KELMORA_GMSH", "tools/gmsh")
    assert geometry.gmsh_command() == [sys.executable, str(tmp_path / "tools" / "gmsh")]


@pytest.mark.parametrize("content, expect", [
    (b"#!/usr/bin/env python3\nimport gmsh\n", True),
    (b"#!/usr/bin/python", True),
    (b"#!/bin/sh\nexec python3 \"$@\"\n", False),
    (b"\x7fELF\x02\x01\x01python", False),
    (b"#!/" + b"x" * 130 + b"python\n", False),
    (b"#!/usr/bin/Python3\n", False),
    (b"", False),
])
def test_is_python_script(tmp_path, content, expect):
    path = tmp_path / "launcher"
    path.write_bytes(content)
    assert geometry._is_python_script(str(path)) is expect


def test_is_python_script_of_what_cannot_be_read(tmp_path):
    assert geometry._is_python_script(str(tmp_path)) is False
    assert geometry._is_python_script(path=str(tmp_path / "missing")) is False


def test_run_cleans_output_and_uses_the_folder(tmp_path):
    code = "import os, sys; print('\\x1b[1;31mError\\x1b[0m in', os.getcwd()); sys.exit(3)"
    done = geometry.run_command([sys.executable, "-c", code], str(tmp_path))
    assert done.returncode == 3 and done.stdout == f"Error in {tmp_path}\n" and done.stderr == ""
    quiet = geometry.run_command(cmd=[sys.executable, "-c", "pass"], cwd=str(tmp_path))
    assert (quiet.stdout, quiet.stderr, quiet.args[0]) == ("", "", sys.executable)


def test_run_has_its_folder_as_home(tmp_path):
    done = geometry.run_command([sys.executable, "-c", "import os; print(os.environ['HOME'])"], str(tmp_path))
    assert done.stdout == f"{tmp_path}\n"


def test_a_run_ended_by_a_signal_is_an_error(tmp_path):
    with pytest.raises(RuntimeError, match=r"^gmsh was ended by signal 9 \(SIGKILL\)$"):
        geometry.run_command([sys.executable, "-c", "import os, signal; os.kill(os.getpid(), signal.SIGKILL)"], str(tmp_path))


def test_stop_event_ends_the_run_and_every_later_one(tmp_path):
    import threading
    from kelmora.model import Stopped
    stop, seen = threading.Event(), {}
    marker = tmp_path / "started"

    def work():
        geometry.stop_on(stop)
        for i in range(2):
            try:
                geometry.run_command([sys.executable, "-c", f"open({str(marker)!r}, 'w'); import time; time.sleep(60)"],
                              str(tmp_path))
            except Stopped as e:
                seen[i] = (str(e), time.monotonic())

    t = threading.Thread(target=work)
    t.start()
    end = time.monotonic() + 30
    while not marker.exists():
        assert time.monotonic() < end
        time.sleep(0.02)
    stop.set()
    pressed = time.monotonic()
    t.join(30)
    assert not t.is_alive()
    assert seen[0][0] == seen[1][0] == "gmsh was stopped" and seen[0][1] - pressed < 5
    # Another thread's runs are not stopped by it.
    assert geometry.run_command([sys.executable, "-c", "pass"], str(tmp_path)).returncode == 0


def test_run_stops_at_the_time_limit(tmp_path, monkeypatch):
    assert geometry.GMSH_TIMEOUT >= 600
    monkeypatch.setattr(geometry, "GMSH_TIMEOUT", 0.5)
    start = time.monotonic()
    with pytest.raises(RuntimeError, match=r"^gmsh did not finish within the time limit of 0\.5 s and was stopped"):
        geometry.run_command([sys.executable, "-c", "import time; time.sleep(60)"], str(tmp_path))
    assert time.monotonic() - start < 30


FAKE_GMSH = textwrap.dedent("""\
    #!/usr/bin/env python3
    import shutil, sys
    print("Info    : Running '" + " ".join(sys.argv) + "' [Gmsh 4.8.4]")
    print("KELMORA note: ran in the work folder")
    shutil.copyfile(sys.argv[0] + ".msh", sys.argv[sys.argv.index("-o") + 1])
    """)


def test_relative_gmsh_in_a_folder_named_error(tmp_path, monkeypatch, tmpdir_of_system):
    monkeypatch.chdir(tmp_path)
    fake = executable(tmp_path / "Error tools" / "gmsh", FAKE_GMSH)
    (tmp_path / "Error tools" / "gmsh.msh").write_text(SQUARE_MSH)
    monkeypatch.setenv("KELMORA_GMSH", os.path.join("Error tools", "gmsh"))
    g = square()
    assert g.mesh(0.5).n_cells == 2
    assert g.notes == ["ran in the work folder"] and fake.exists()
    assert os.listdir(tmpdir_of_system) == []


def test_gmsh_api_available(monkeypatch):
    import importlib.util
    assert geometry.gmsh_api_available() is (importlib.util.find_spec("gmsh") is not None)
    monkeypatch.setattr(importlib.util, "find_spec", lambda name: None)
    assert geometry.gmsh_api_available() is False


# ---- saving the script with its files ---------------------------------------------------

@pytest.fixture
def imports(tmp_path, monkeypatch):
    monkeypatch.setitem(sys.modules, "kelmora.triangles", stand_in_triangles())
    parts = tmp_path / "parts"
    parts.mkdir()
    (parts / "Bracket.STEP").write_text("step part")
    (parts / "cover.igs").write_text("iges part")
    return parts


def test_save_geo_writes_script_and_imported_files(imports, tmp_path):
    g = Geometry(3)
    g.import_cad(str(imports / "Bracket.STEP"))
    g.import_cad(str(imports / "cover.igs"))
    out = tmp_path / "out"
    out.mkdir()
    g.save_geo(str(out / "model.geo"), 0.1, element="tet10")
    assert sorted(os.listdir(out)) == ["model.geo", "part_1.step", "part_2.igs"]
    assert (out / "model.geo").read_text() == g.script(0.1, element="tet10")
    assert (out / "part_1.step").read_text() == "step part" and (out / "part_2.igs").read_text() == "iges part"
    g._write_assets(str(out))
    g._write_assets(folder=str(out))
    assert sorted(os.listdir(out)) == ["model.geo", "part_1.step", "part_2.igs"]
    with pytest.raises(TypeError):
        g.save_geo(str(out / "model.geo"), 0.1, keep="x")
    plain = square()
    plain.save_geo(path=str(tmp_path / "plain.geo"), size=0.1, element="quad4")
    assert (tmp_path / "plain.geo").read_text() == plain.script(0.1, element="quad4")
    plain._write_assets(str(out))
    assert len(os.listdir(out)) == 3


def test_save_geo_never_silently_replaces_a_file(imports, tmp_path):
    g = Geometry(3)
    g.import_cad(str(imports / "Bracket.STEP"))
    out = tmp_path / "out"
    out.mkdir()
    (out / "part_1.step").write_text("the user's own part")
    with pytest.raises(ValueError) as err:
        g.save_geo(str(out / "model.geo"), 0.1)
    assert str(out / "part_1.step") in str(err.value) and "replace=True" in str(err.value)
    assert os.listdir(out) == ["part_1.step"] and (out / "part_1.step").read_text() == "the user's own part"
    g.save_geo(str(out / "model.geo"), 0.1, replace=True)
    assert (out / "part_1.step").read_text() == "step part"
    # Saved beside the imported file itself, that file is the copy.
    h = Geometry(3)
    h.import_cad(str(out / "part_1.step"))
    h.save_geo(str(out / "again.geo"), 0.1, replace=True)
    assert (out / "part_1.step").read_text() == "step part"
    with pytest.raises(FileNotFoundError):
        g.save_geo(str(tmp_path / "missing" / "model.geo"), 0.1)


def test_a_save_killed_outright_leaves_nothing_after_the_next_save(tmp_path):
    """The folder a save writes into beside the script stayed for good when the save was
    killed (kill -9); it names its process and the next save there removes it."""
    import subprocess
    out = tmp_path / "out"
    out.mkdir()
    square().save_geo(str(out / "plain.geo"), 0.1)
    names = sorted(os.listdir(out))
    dead = subprocess.Popen(["true"])
    dead.wait()
    left = out / ".kelmora_save_abc123"
    left.mkdir()
    (left / ".owner").write_text(f"{dead.pid}\n")
    (left / ".script").write_text("half")
    alive = out / ".kelmora_save_def456"
    alive.mkdir()
    (alive / ".owner").write_text(f"{os.getppid()}\n")
    square().save_geo(str(out / "plain.geo"), 0.1)
    assert sorted(os.listdir(out)) == sorted(names + [alive.name])


FULL_DISK = """
import resource, signal, sys
from kelmora.geometry import Geometry
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)   # a write past the limit fails as on a full disk
resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))
out, big = sys.argv[1:]
g = Geometry(3)
for i in range(400):
    g.box(i, 0, 0, 1, 1, 1)
h = Geometry(3)
h.import_cad(big)
for geo, name in ((g, "long.geo"), (h, "model.geo")):
    try:
        geo.save_geo(out + "/" + name, 0.1, replace=True)
        print("saved")
    except OSError as e:
        print(type(e).__name__, e.errno)
"""


def test_save_geo_on_a_full_disk_keeps_the_old_files(tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    for name in ("long.geo", "model.geo", "part_1.step"):
        (out / name).write_text(f"the old {name}")
    big = tmp_path / "big.step"
    big.write_text("x" * 30000)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run([sys.executable, "-c", FULL_DISK, str(out), str(big)],
                         capture_output=True, text=True, env=env, timeout=60)
    # The long script does not fit; the short one would, but its imported file does not: the
    # script and its files are replaced together or not at all.
    assert run.stdout.split("\n")[:2] == ["OSError 27", "OSError 27"], run.stderr
    assert (out / "long.geo").read_text() == "the old long.geo"
    assert (out / "part_1.step").read_text() == "the old part_1.step"
    assert (out / "model.geo").read_text() == "the old model.geo"
    assert sorted(os.listdir(out)) == ["long.geo", "model.geo", "part_1.step"]  # no temporary files left


def test_stl_surface_is_written_beside_the_script(imports, tmp_path):
    triangles = sys.modules["kelmora.triangles"]
    written = []
    triangles.write_stl = lambda path, tri: (written.append(tri.shape), write_stl(path, tri))
    write_stl(tmp_path / "cube.stl", CUBE)
    g = Geometry(3)
    g.import_stl(str(tmp_path / "cube.stl"), scale=2.0)
    out = tmp_path / "out"
    out.mkdir()
    g.save_geo(str(out / "cube.geo"), 0.5)
    assert sorted(os.listdir(out)) == ["cube.geo", "surface.stl"] and written == [(12, 3, 3)]
    assert 'Merge "surface.stl";' in (out / "cube.geo").read_text()
