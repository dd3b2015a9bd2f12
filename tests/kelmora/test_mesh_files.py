"""Mesh and CAD files without meshing: regrouping an MSH 2.2 file by face numbers, and the
contents of CAD parts and STL surfaces (gmsh stood in for; see test_meshing_gmsh.py)."""

import os
import sys

import pytest

from kelmora import geometry
from kelmora.geometry import cad_info, regroup_msh

from geometry_support import CUBE, stand_in_triangles, write_stl
from meshing_support import SQUARE_MSH, FakeRun

# A tetrahedron: triangles on the faces 1 to 4, the volume 5. Tag 9 (a point) and tag 4
# (a second copy of the triangle on face 4) are carried without a name.
TET_MSH = """$MeshFormat
2.2 0 8
$EndMeshFormat
$PhysicalNames
3
2 1 "boundary"
2 2 "inlet"
3 5 "solid"
$EndPhysicalNames
$Nodes
4
1 0 0 0
2 1 0 0
3 0 1 0
4 0 0 1
$EndNodes
$Elements
7
1 2 2 1 1 1 2 3
2 2 2 1 2 1 2 4
3 2 2 2 3 1 3 4
4 2 2 1 4 2 3 4
5 4 2 5 5 1 2 3 4
6 15 2 9 7 1
7 2 2 4 4 2 3 4
$EndElements
"""


def sections(text):
    names = text.split("$PhysicalNames\n")[1].split("$EndPhysicalNames")[0].splitlines()
    elements = text.split("$Elements\n")[1].split("$EndElements")[0].splitlines()
    return names, elements


@pytest.fixture
def tet(tmp_path):
    path = tmp_path / "base.msh"
    path.write_text(TET_MSH)
    return path


def regrouped(tet, groups, dim=3):
    dst = tet.parent / "named.msh"
    result = regroup_msh(str(tet), str(dst), groups, dim)
    return result, dst.read_text()


def test_no_groups_rewrites_only_the_names(tet):
    names, text = regrouped(tet, {})
    assert names == ["boundary", "inlet", "solid"]
    assert text == TET_MSH


def test_new_tags_lie_above_every_tag_in_use(tet):
    names, text = regrouped(tet, {"outlet": [1, -2], "inlet": [4]})
    assert names == ["inlet", "solid", "outlet"]  # "boundary" carries no element any more
    block, elements = sections(text)
    assert block == ["3", '2 2 "inlet"', '3 5 "solid"', '2 10 "outlet"']
    assert elements == ["7", "1 2 2 10 1 1 2 3", "2 2 2 10 2 1 2 4", "3 2 2 2 3 1 3 4", "4 2 2 2 4 2 3 4",
                        "5 4 2 5 5 1 2 3 4", "6 15 2 9 7 1", "7 2 2 2 4 2 3 4"]
    assert text.replace("\n".join(block), "").replace("\n".join(elements), "") == \
        TET_MSH.replace("\n".join(sections(TET_MSH)[0]), "").replace("\n".join(sections(TET_MSH)[1]), "")


def test_names_of_other_dimensions_and_repeated_faces(tet):
    names, text = regrouped(tet, {"solid": [3], "a": [1], "b": [1, 2], "empty": []})
    assert names == ["boundary", "solid", "solid", "b"]  # "a" and "empty" used up tags 11 and 13
    assert sections(text)[0] == ["4", '2 1 "boundary"', '3 5 "solid"', '2 10 "solid"', '2 12 "b"']


def test_refusals_leave_the_destination_alone(tet, tmp_path):
    dst = tmp_path / "named.msh"
    with pytest.raises(ValueError, match="^face numbers not found in the mesh: 5, 17$"):
        regroup_msh(str(tet), str(dst), {"x": [17, 4, 5]}, 3)
    with pytest.raises(ValueError, match="^boundary names may contain letters, digits and underscores only"):
        regroup_msh(src=str(tet), dst=str(dst), groups={"ok": [1], "a-b": [2]}, dim=3)
    plain = tmp_path / "plain.msh"
    plain.write_text(TET_MSH.split("$PhysicalNames")[0] + TET_MSH.split("$EndPhysicalNames\n")[1])
    with pytest.raises(ValueError, match=f"^{plain} is not an ASCII MSH 2.2 file with physical names$"):
        regroup_msh(str(plain), str(dst), {}, 3)
    with pytest.raises(FileNotFoundError):
        regroup_msh(str(tmp_path / "missing.msh"), str(dst), {}, 3)
    for dim in (1, 7, 2 ** 32 + 3):  # read as 3 before, the names going to dimension dim - 1
        with pytest.raises(ValueError, match=f"^dim must be 2 or 3, not {dim}$"):
            regroup_msh(str(tet), str(dst), {"x": [4]}, dim)
    assert not dst.exists()


@pytest.mark.parametrize("old, new, message", [
    ("6 15 2 9 7 1", "6 15 x 9 7 1", "line 24: the element line '6 15 x 9 7 1' does not read"),
    ("6 15 2 9 7 1", "6 4294967311 2 9 7 1", "line 24: the number 4294967311 is beyond 32 bits"),
    ("6 15 2 9 7 1", "6 15 2 4294967305 7 1", "line 24: the number 4294967305 is beyond 32 bits"),
    ("4 2 2 1 4 2", "4 2 2 1 -4294967297 2", "line 22: the number -4294967297 is beyond 32 bits"),
    ('3 5 "solid"', '3 2147483648 "solid"', "line 8: the number 2147483648 is beyond 32 bits"),
    ('3 5 "solid"', '3 "solid"', "line 8: the physical-name line '3 \"solid\"' does not read"),
    ("$Elements\n7", "$Elements\n1000000000000", "line 18: the $Elements section counts 1000000000000 "
     "elements but holds 7 lines"),
    ("$Elements\n7", "$Elements\nseven", "line 18: the element count line 'seven' does not read"),
    ("6 15 2 9 7 1", "6 15 2 9 7 1" + " 1" * 100, "line 24: the element line '6 15 x 9 7 1 1 1"),
])
def test_broken_files_are_refused_by_line(tet, tmp_path, old, new, message):
    bad = tmp_path / "bad.msh"
    bad.write_text(TET_MSH.replace(old, new, 1).replace("6 15 2 9 7 1 1 1", "6 15 x 9 7 1 1 1"))
    dst = tmp_path / "named.msh"
    with pytest.raises(ValueError) as e:
        regroup_msh(str(bad), str(dst), {"x": [4]}, 3)
    assert type(e.value) is ValueError and str(e.value).startswith(f"{bad}: {message}")
    assert len(str(e.value)) < len(str(bad)) + 160          # a long line is shown in part
    assert not dst.exists()


@pytest.mark.parametrize("old, new", [
    ("$Nodes\n4", "$Nodes\n1000000000"),                  # a count far beyond the file
    ("2 1 0 0\n", "2 nan 0 0\n"),                         # a coordinate that is no number
    ("$EndNodes\n", ""),                                  # a section never closed
    ("7 2 2 4 4 2 3 4", "7 9999 2 4 4 2 3 4"),             # an element type no one knows
    ("7 2 2 4 4 2 3 4", "7 2 -2 4 4 2 3 4"),               # a negative tag count
    ("2.2 0 8", "99 0 8"),                                 # a format no reader knows
])
def test_what_the_mesh_reader_refuses_is_not_regrouped(tet, tmp_path, old, new):
    """These files were copied as regrouped meshes, though Mesh.read refuses them: the
    regrouping refuses them with the mesh reader's own message."""
    from kelmora.model import Mesh
    bad = tmp_path / "bad.msh"
    bad.write_text(TET_MSH.replace(old, new, 1))
    with pytest.raises(ValueError) as read:
        Mesh.read(str(bad))
    dst = tmp_path / "named.msh"
    with pytest.raises(ValueError) as e:
        regroup_msh(str(bad), str(dst), {"x": [4]}, 3)
    assert str(e.value) == str(read.value) and str(bad) in str(e.value)
    assert not dst.exists()


def test_only_regular_files_and_whole_paths(tet, tmp_path):
    fifo = tmp_path / "fifo.msh"
    os.mkfifo(fifo)
    for src in (str(fifo), "/dev/zero"):
        with pytest.raises(ValueError, match=f"^{src} is not a regular file$"):
            regroup_msh(src, str(tmp_path / "named.msh"), {}, 3)
    for src, dst in ((str(tet) + "\0.x", str(tmp_path / "named.msh")), (str(tet), str(tet) + "\0.x")):
        with pytest.raises(ValueError, match="embedded null byte"):
            regroup_msh(src, dst, {}, 3)
    assert tet.read_text() == TET_MSH and not (tmp_path / "named.msh").exists()


def test_names_that_are_not_utf8_stay_in_the_file(tet, tmp_path):
    tet.write_bytes(TET_MSH.replace('"inlet"', '"inl\xe9t"').encode("latin-1"))
    dst = tmp_path / "named.msh"
    assert regroup_msh(tet, dst, {"x": [4]}, 3) == ["boundary", "inl\ufffdt", "solid", "x"]
    assert b'2 2 "inl\xe9t"' in dst.read_bytes()


def test_fuzzed_files_are_regrouped_or_refused_with_a_message(tmp_path):
    import reader_fuzz
    call = "geometry.regroup_msh(path, path + '.out', {'x': [4], 'y': [2]}, 3)"
    failures = reader_fuzz.run(tmp_path, call, TET_MSH.encode(), seed=21, suffix=".msh",
                               allowed=("face numbers not found in the mesh: ",))
    assert failures == []


def test_in_place_with_windows_line_ends_and_2d(tmp_path):
    path = tmp_path / "square.msh"
    path.write_bytes(SQUARE_MSH.replace("\n", "\r\n").encode())
    assert regroup_msh(path, path, {"left": [4], "bottom": [1]}, 2) == ["boundary", "domain", "left", "bottom"]
    text = path.read_bytes().decode()
    assert "\r" not in text and os.listdir(tmp_path) == ["square.msh"]
    names, elements = sections(text)
    assert names == ["4", '1 1 "boundary"', '2 2 "domain"', '1 3 "left"', '1 4 "bottom"']
    assert elements[1] == "1 1 2 4 1 1 2" and elements[4] == "4 1 2 3 4 4 1" and elements[2] == "2 1 2 1 2 2 3"
    # A one-tag line is never moved and keeps its group.
    path.write_text(SQUARE_MSH.replace("1 1 2 1 1 1 2", "1 1 1 1 1 2"))
    assert regroup_msh(str(path), str(path), {"bottom": [2]}, 2) == ["boundary", "domain", "bottom"]


# ---- CAD part information ---------------------------------------------------------------

@pytest.fixture
def stl(tmp_path, monkeypatch):
    monkeypatch.setitem(sys.modules, "kelmora.triangles", stand_in_triangles())
    monkeypatch.setattr(geometry, "gmsh_command", lambda: None)  # STL files need no gmsh
    path = tmp_path / "Cube.STL"
    write_stl(path, CUBE)
    return path


def test_stl_surfaces(stl, tmp_path):
    info = cad_info(str(stl), units="mm", scale=2)
    assert list(info) == ["volumes", "surfaces", "curves", "lo", "hi", "stl"]
    assert (info["volumes"], info["surfaces"], info["curves"]) == (1, 12, 0)
    assert info["lo"] == [0.0, 0.0, 0.0] and info["hi"] == pytest.approx([0.002] * 3)
    assert all(type(x) is float for x in info["lo"] + info["hi"]) and info["stl"]["watertight"]
    open_surface = tmp_path / "open.stl"
    write_stl(open_surface, CUBE[2:])
    info = cad_info(open_surface)
    assert (info["volumes"], info["surfaces"], info["hi"]) == (0, 10, [1.0, 1.0, 1.0])
    with pytest.raises(ValueError, match="^units must be 'auto' or one of"):
        cad_info(str(stl), units="km")
    empty = tmp_path / "empty.stl"
    write_stl(empty, CUBE[:0])
    with pytest.raises(ValueError, match="^empty.stl contains no triangles$"):
        cad_info(str(empty))


@pytest.fixture
def part(tmp_path, monkeypatch):
    path = tmp_path / "Part.STEP"
    path.write_text("a part")
    fake = FakeRun()
    fake.mesh = None
    monkeypatch.setattr(geometry, "run_command", fake)
    monkeypatch.setattr(geometry, "gmsh_command", lambda: ["/opt/gmsh"])
    import tempfile
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    return path, fake


def test_cad_part_counts_and_box(part):
    path, run = part
    run.stdout = "Info: x\nKEL counts 2 12 24\nKEL box 0 0 0 1 1 1\nprefix KEL box -1 2 0 0.5 3 4\n"
    info = cad_info(str(path), heal=False, scale=0.5)
    # The part is read as its file holds it, its boxes scaled here: a part of faces has no
    # volume for the import's scaling to act on in the probe's 3D geometry.
    # Without a mesh of its faces (here none is written) the box is Gmsh's.
    assert info == {"volumes": 2, "surfaces": 12, "curves": 24, "lo": [-0.5, 0.0, 0.0], "hi": [0.5, 1.5, 2.0],
                    "heal": False, "repair_changed": False}
    (cmd, folder), (box_cmd, box_folder) = run.calls
    # Read and measured, nothing written: gmsh cannot write the B-spline faces of real parts
    # into the ".geo_unrolled" file that "-0" writes, and failed on them.
    assert cmd == ["/opt/gmsh", "info.geo", "-parse_and_exit"] and box_cmd == ["/opt/gmsh", "box.geo", "-parse_and_exit"]
    for f in (folder, box_folder):
        assert os.path.basename(f).startswith("kelmora_cad_") and not os.path.exists(f)
    assert run.files == [".owner", "box.geo", "part_1.step"]  # .owner: the process the folder is for
    g = geometry.Geometry(3)
    g.import_cad(str(path), heal=False, scale=0.5)
    probe = run.probe.split("\n")
    block = g._lines[2].split("\n")
    assert (block[1], block[9]) == ("Geometry.OCCScaling = 0.5;", "Geometry.OCCScaling = 1;")
    # the probe measures a part of faces too: the refusal of a file that adds no volume is not in it
    assert block[-1].startswith("s1_has[] = Volume{:}; If (#s1_has[] == #s1_had[]) Error(")
    assert probe[0] == 'SetFactory("OpenCASCADE");' and probe[1:10] == block[:1] + block[2:9] + block[10:-1]
    assert probe[10:] == [
        "av[] = Volume{:}; as[] = Surface{:}; ac[] = Curve{:}; nv = #av[]; ns = #as[]; nc = #ac[];",
        'Printf("KEL counts %g %g %g", nv, ns, nc);',
        "If (nv > 0) ent[] = Volume{:}; k = 3; Else ent[] = Surface{:}; k = 2; EndIf",
        "For i In {0:#ent[]-1}",
        "  If (k == 3) bb[] = BoundingBox Volume{ent[i]}; Else bb[] = BoundingBox Surface{ent[i]}; EndIf",
        '  Printf("KEL box %.12g %.12g %.12g %.12g %.12g %.12g", bb[0], bb[1], bb[2], bb[3], bb[4], bb[5]);',
        '  If (k == 3) Printf("KEL mass %.12g", Mass Volume{ent[i]}); EndIf',
        "EndFor", ""]


TWELVE = "".join(f"line {i}\n" for i in range(12))


@pytest.mark.parametrize("returncode, stdout, message", [
    (1, "Error   : Part.STEP contains no volumes\nInfo    : Running '/opt/Error/gmsh'\n",
     "could not read Part.STEP:\nError   : Part.STEP contains no volumes"),
    (0, TWELVE, "could not read Part.STEP:\n" + "\n".join(f"line {i}" for i in range(2, 12))),
    (0, "", "could not read Part.STEP:\ngmsh ended with exit status 0 and printed nothing"),
    # A failed run is a failure even when it printed counts and boxes first.
    (134, "KEL counts 1 6 12\nKEL box 0 0 0 1 1 1\n", "could not read Part.STEP:\nKEL counts 1 6 12\nKEL box 0 0 0 1 1 1"),
    (1, "KEL counts 0 0 0\n", "could not read Part.STEP:\nKEL counts 0 0 0"),
    (0, "KEL counts 0 0 0\n", "Part.STEP contains no solids or faces"),
])
def test_cad_part_failures(part, returncode, stdout, message):
    path, run = part
    run.returncode, run.stdout = returncode, stdout
    with pytest.raises(RuntimeError) as err:
        cad_info(path)
    assert str(err.value) == message
    assert not os.path.exists(run.calls[-1][1])


def test_cad_part_refusals(part, monkeypatch, tmp_path):
    path, run = part
    obj = tmp_path / "part.obj"
    obj.write_text("o")
    with pytest.raises(ValueError, match="^unsupported CAD file type '.obj'"):
        cad_info(str(obj))
    with pytest.raises(ValueError, match="^STEP and IGES files carry their own unit"):
        cad_info(str(path), units="mm")
    monkeypatch.setattr(geometry, "gmsh_command", lambda: None)
    with pytest.raises(RuntimeError) as err:
        cad_info(str(obj))
    assert str(err.value).startswith("the gmsh program was not found: install Gmsh with the system's package manager")
    assert "pip" not in str(err.value) and "KELMORA_GMSH" in str(err.value)
    assert run.calls == [] and [p for p in os.listdir(tmp_path) if p.startswith("kelmora_cad_")] == []


def test_a_part_gmsh_never_finishes_reading_ends_within_the_probe_bound(tmp_path, monkeypatch):
    """A damaged part that makes gmsh's reader spin held cad_info (and the import) for the
    meshing's hour; the read has a bound of its own, and the message names the file."""
    import shutil
    import time
    from kelmora.gui import templates
    part = tmp_path / "Damaged Part.step"
    shutil.copyfile(os.path.join(templates.CAD_DIR, "beam_mm.step"), part)
    pid_file = tmp_path / "gmsh.pid"
    spinning = tmp_path / "gmsh"
    spinning.write_text("#!/usr/bin/env python3\nimport os, time\n"
                        f"open({str(pid_file)!r}, 'w').write(str(os.getpid()))\ntime.sleep(600)\n")
    spinning.chmod(0o755)
    monkeypatch.setenv("KELMORA_GMSH", str(spinning))
    assert 60 <= geometry.CAD_INFO_TIMEOUT <= geometry.GMSH_TIMEOUT / 10
    monkeypatch.setattr(geometry, "CAD_INFO_TIMEOUT", 1.5)
    start = time.monotonic()
    with pytest.raises(RuntimeError) as caught:
        cad_info(str(part))
    assert time.monotonic() - start < 20
    assert str(caught.value) == ("could not read Damaged Part.step:\ngmsh did not finish reading it within the time "
                                 "limit of 1.5 s and was stopped (geometry.CAD_INFO_TIMEOUT sets the limit)")
    # The spinning reader is gone with the call.
    pid = int(pid_file.read_text())
    with pytest.raises(ProcessLookupError):
        os.kill(pid, 0)
