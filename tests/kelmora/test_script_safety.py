"""No text from users reaches Gmsh's lexer as script: feature names, shell and fillet labels,
imported file names and boundary names holding script words and command payloads mesh
normally through every entry point (the geometry itself, geometry files, project files, CAD
part information), run nothing, and come back unchanged in the messages the user sees."""

import os
import random
import shutil
import subprocess

import pytest

from kelmora import partfile as pf
from kelmora.geometry import Geometry, cad_info
from kelmora.gui import project, runner

from geometry_support import GMSH
from part_support import block, feat, part_file

pytestmark = pytest.mark.skipif(GMSH is None, reason="the gmsh program is not installed")

# Edges and the bottom face of the block (0.1 x 0.06 x 0.03 m at the origin).
FRONT_TOP_EDGE = [-0.001, -0.001, 0.029, 0.101, 0.001, 0.031]
BACK_TOP_EDGE = [-0.001, 0.059, 0.029, 0.101, 0.061, 0.031]
BOTTOM_FACE = [-0.001, -0.001, -0.001, 0.101, 0.061, 0.001]
NOWHERE = [5, 5, 5, 6, 6, 6]

# Payloads; {mark} is a file that must never be made. The quote-free one builds its command
# from StrCat, N2S and StrSub and touches "pwned" in the folder of the script.
PAYLOADS = [
    'Cup EndIf SystemCall "touch {mark}"; If (0) x',
    "Cup EndIf SystemCall StrCat(N2S[touch], StrSub(Today, 3, 1), CurrentDir, N2S[pwned]); If (0) x",
    '"); SystemCall("touch {mark}"); Error("%n',
    "Cup \\\" EndIf SystemCall \"touch {mark}\" //",
    "Top // left",
    "Top /* open",
    "Motor If",
    "If (1) EndIf",
    "Else x",
    "For y EndFor",
    "a; b; c",
    "{1, 2} [0] (x)",
    "100% %n %s %%",
    "two\nlines\r\tand\x0bmore",
    "Schale \u00fc \u2205 \u2028 caf\u00e9",
    "<label 1>",
]


def payload(text, mark):
    return text.replace("{mark}", str(mark))


def untouched(mark, *folders):
    """Nothing the payloads would make exists."""
    assert not os.path.exists(mark)
    for folder in folders:
        assert not os.path.exists(os.path.join(folder, "pwned"))


def no_user_text(script, names):
    assert "SystemCall" not in script and "StrCat(N2S" not in script
    for name in names:
        if name not in ("shell", "fillet", "chamfer") and not name.startswith("<label"):
            assert name not in script


@pytest.fixture(scope="module")
def step_box(tmp_path_factory):
    """A STEP file of the block, in millimetres as Gmsh writes STEP files."""
    folder = tmp_path_factory.mktemp("step")
    script = folder / "make.geo"
    script.write_text('SetFactory("OpenCASCADE");\nBox(1) = {0, 0, 0, 100, 60, 30};\nSave "box.step";\n')
    subprocess.run([GMSH, str(script), "-0"], cwd=folder, capture_output=True, timeout=120, check=True)
    return folder / "box.step"


def hostile_block(names):
    """The block hollowed from below, with a fillet and a chamfer, named by the three names;
    every pick finds its face or edge, so Gmsh skips every check of the script."""
    return part_file(3, block(),
                feat("shell", names[0], faces=[BOTTOM_FACE], thickness=0.004),
                feat("fillet", names[1], edges=[FRONT_TOP_EDGE], radius=0.004),
                feat("chamfer", names[2], edges=[BACK_TOP_EDGE], distance=0.003))


@pytest.mark.parametrize("text", PAYLOADS)
def test_labels_mesh_normally_and_run_nothing(tmp_path, text):
    mark = tmp_path / "ran"
    name = payload(text, mark)
    g = Geometry(3)
    b = g.shell(g.box(0, 0, 0, 0.1, 0.06, 0.03), [BOTTOM_FACE], 0.004, what=name)
    b = g.fillet(b, [FRONT_TOP_EDGE], 0.004, what=f"fillet '{name}'")
    g.chamfer(b, [BACK_TOP_EDGE], 0.003, what=f"chamfer '{name}'")
    no_user_text(g.script(0.01), [name])
    work = tmp_path / "work"
    mesh = g.mesh(0.01, keep=str(work))
    assert mesh.n_cells > 0 and {"domain", "boundary"} <= set(mesh.sets)
    untouched(mark, work)
    # The same names where the picks find nothing: Gmsh's message names them as given.
    bad = Geometry(3)
    s = bad.fillet(bad.box(0, 0, 0, 0.1, 0.06, 0.03), [NOWHERE], 0.004, what=f"fillet '{name}'")
    with pytest.raises(RuntimeError) as err:
        bad.mesh(0.01, keep=str(tmp_path / "bad"))
    assert (f"fillet '{name}': edge 1 was not found where it was picked; edit the fillet '{name}' and pick "
            "the edges again") in str(err.value)
    assert s.var == "s2"
    untouched(mark, tmp_path / "bad")
    # Found by traits instead: a box has no closed edge, and the message names it as given.
    gone = Geometry(3)
    gone.fillet(gone.box(0, 0, 0, 0.1, 0.06, 0.03), [NOWHERE], 0.004, what=f"fillet '{name}'",
                traits=[{"kind": "closed", "dir": [0, 0, 1], "sides": [[0, 0, -1]]}])
    no_user_text(gone.script(0.01), [name])
    with pytest.raises(RuntimeError) as err:
        gone.mesh(0.01, keep=str(tmp_path / "gone"))
    assert f"fillet '{name}': edge 1 was not found where it was picked" in str(err.value)
    untouched(mark, tmp_path / "gone")


def test_feature_names_in_geometry_and_project_files(tmp_path, monkeypatch):
    monkeypatch.setenv("KELMORA_CACHE", str(tmp_path / "cache"))
    mark = tmp_path / "ran"
    names = [payload(t, mark) for t in PAYLOADS]
    for i in range(0, len(names), 3):
        three = (names[i:] + names)[:3]
        # A geometry file. A name is one line of visible text: one holding a line end or
        # another control character is refused at open, as a project is; the geometry as a
        # script made it is built all the same.
        path = tmp_path / f"part{i}.kxgeo"
        pf.save_kxgeo(str(path), hostile_block(three), 3)
        controlled = any(ord(c) < 32 or 0x7F <= ord(c) < 0xA0 or c in "\u2028\u2029\u202a\u202b\u202c\u202d\u202e"
                         "\u2066\u2067\u2068\u2069" for n in three for c in n)
        if controlled:
            with pytest.raises(ValueError, match=f"^part{i}.kxgeo: the entry 'geometry.features.*control character"):
                pf.load_kxgeo(str(path))
            g, dim = pf.empty(3), 3
            g.update(hostile_block(three))
        else:
            g, dim = pf.load_kxgeo(str(path))
        assert [f["name"] for f in g["features"][1:]] == three
        geo, _ = pf.geometry_from_spec(g, dim)
        no_user_text(geo.script(0.01), three)
        work = tmp_path / f"kx{i}"
        assert geo.mesh(0.01, keep=str(work)).n_cells > 0
        # A project file, meshed by the runner.
        p = project.new_project("static", 3)
        p["geometry"].update(hostile_block(three))
        p["geometry"]["source"] = "build"
        p["mesh"].update(element="tet4", size=0.01, method="free")
        project.save(p, str(tmp_path / f"p{i}.kelmora"))
        if controlled:
            # So is a project holding such a name, before anything is built.
            with pytest.raises(ValueError, match="control character"):
                project.load(str(tmp_path / f"p{i}.kelmora"))
            untouched(mark, work)
            continue
        mesh, mesh_spec = runner.build_mesh(project.load(str(tmp_path / f"p{i}.kelmora")), str(tmp_path / f"m{i}"))
        assert mesh.n_cells > 0 and os.path.isfile(mesh_spec["path"])
        untouched(mark, work, tmp_path / f"m{i}")


def test_feature_name_errors_come_back_through_a_project(tmp_path):
    mark = tmp_path / "ran"
    name = payload(PAYLOADS[0], mark)
    p = project.new_project("static", 3)
    p["geometry"].update(part_file(3, block(), feat("shell", name, faces=[NOWHERE], thickness=0.004)))
    p["geometry"]["source"] = "build"
    p["mesh"].update(element="tet4", size=0.01, method="free")
    with pytest.raises(RuntimeError) as err:
        runner.build_mesh(p, str(tmp_path / "m"))
    assert f"shell '{name}': face 1 was not found where it was picked" in str(err.value)
    untouched(mark, tmp_path / "m")


def test_imported_file_names(tmp_path, step_box, monkeypatch):
    monkeypatch.setenv("KELMORA_CACHE", str(tmp_path / "cache"))
    mark = tmp_path / "ran"
    folder = tmp_path / "parts"
    folder.mkdir()
    paths = []
    for i, text in enumerate(PAYLOADS):
        stem = payload(text, mark).replace("/", "_").replace("\0", "_")
        path = folder / f"{stem} {i}.STEP"
        shutil.copyfile(step_box, path)
        paths.append(path)
    # CAD part information runs its own script on the file.
    for path in paths[:4]:
        info = cad_info(str(path))
        assert info["volumes"] == 1 and info["hi"] == pytest.approx([0.1, 0.06, 0.03], abs=1e-3)
    # All of them in one geometry, meshed.
    g = Geometry(3)
    s = g.import_cad(str(paths[0]))
    for path in paths[1:]:
        s = g.fuse(s, g.import_cad(str(path)))
    no_user_text(g.script(0.02), [p.name for p in paths])
    assert 'ShapeFromFile("part_16.step")' in g.script(0.02)
    work = tmp_path / "work"
    assert g.mesh(0.02, keep=str(work)).n_cells > 0
    # As features of a geometry file, with the parts embedded and unpacked again.
    feats = [pf.import_feature(str(path), 3, name=path.stem) for path in paths[:3]]
    for f in feats[1:]:
        f["op"] = "intersect"
    kx = tmp_path / "cad.kxgeo"
    pf.save_kxgeo(str(kx), part_file(3, *feats), 3)
    geo, _ = pf.geometry_from_spec(*pf.load_kxgeo(str(kx)))
    assert geo.mesh(0.02, keep=str(tmp_path / "kx")).n_cells > 0
    # A file that yields nothing is named as it is.
    empty = folder / f"{payload(PAYLOADS[2], mark).replace('/', '_')}.step"
    empty.write_text("not a STEP file")
    bad = Geometry(3)
    bad.import_cad(str(empty))
    with pytest.raises(RuntimeError) as err:
        bad.mesh(0.02, keep=str(tmp_path / "bad"))
    assert f"{empty.name} contains no volumes" in str(err.value)
    untouched(mark, work, tmp_path / "kx", tmp_path / "bad")


@pytest.mark.parametrize("dim", [2, 3])
def test_boundary_names_holding_script_words(tmp_path, dim):
    # Valid boundary names that are words Gmsh looks for when it skips a block.
    words = ["EndIf", "Else", "ElseIf", "If", "For", "EndFor", "If_x", "x_If", "For_y", "y_EndFor"]
    g = Geometry(dim)
    if dim == 2:
        g.rectangle(0, 0, 1, 0.5)
    else:
        g.box(0, 0, 0, 1, 0.5, 0.5)
    for k, word in enumerate(words):
        # Half select nothing (their blocks are skipped), half take one side each.
        if k % 2:
            g.name_boundary(word, x=5, required=False)
        else:
            g.name_boundary(word, box=(-0.1, -0.1, -0.1, 1.1, 0.6, 0.6) if k == 0 else (0.9, -1, -1, 1.1, 2, 2),
                            required=True)
    g.name_faces("If_faces", [1])
    mesh = g.mesh(0.25, refine={"For_y": (0.1, 0.2), "EndIf": (0.1, 0.2)})
    assert "If_faces" in mesh.sets and "EndIf" in mesh.sets and "boundary" not in mesh.sets
    assert not {"Else", "If", "EndFor", "x_If"} & set(mesh.sets)
    # A required name that selects nothing is named in Gmsh's message.
    g.name_boundary("y_EndFor", x=7)
    with pytest.raises(RuntimeError, match="boundary 'y_EndFor' selects nothing"):
        g.mesh(0.25)


TOKENS = ["If", "EndIf", "Else", "ElseIf", "For", "EndFor", "//", "/*", "*/", ";", '"', "'", "StrCat",
          "SystemCall", "N2S[", "]", "(", ")", "{", "}", "%", "%n", "%s", "\\", "\n", "Include", "Exit",
          "Error(", "#", "<label 1>", "x", " ", "touch ", "pwned", "StrSub(Today, 3, 1)", ",", "="]


def fuzz_names(seed, count):
    rng = random.Random(seed)
    return ["".join(rng.choice(TOKENS) for _ in range(rng.randint(1, 12))) for _ in range(count)]


def selections(names, box):
    """A block with one edge selection per name, as a fillet records it."""
    g = Geometry(3)
    g.box(0, 0, 0, 0.1, 0.06, 0.03)
    for name in names:
        g._lines.append(g._edges_in_boxes(g._var(), [box], name))
    return g


def test_fuzzed_names_mesh_normally_and_come_back(tmp_path):
    names = list(dict.fromkeys(fuzz_names(21, 150)))
    # The script does not depend on the names at all: plain ones give the same text.
    g = selections(names, FRONT_TOP_EDGE)
    assert g.script(0.02) == selections([f"name {i}" for i in range(len(names))], FRONT_TOP_EDGE).script(0.02)
    # Every selection finds its edge, so Gmsh skips every check written for these names.
    work = tmp_path / "work"
    assert g.mesh(0.02, keep=str(work)).n_cells > 0
    untouched(tmp_path / "none", work)
    # Every selection finds nothing: Gmsh stops at the first refusal, whose message comes
    # back with its name as given; each name in turn.
    for i, name in enumerate(names[:40:4]):
        bad = selections(names[4 * i:40], NOWHERE)
        with pytest.raises(RuntimeError) as err:
            bad.mesh(0.02, keep=str(tmp_path / f"bad{i}"))
        said = str(err.value)
        assert f"{name}: edge 1 was not found where it was picked; edit the {name} and pick" in said
        assert said.count("was not found where it was picked") == 1
        untouched(tmp_path / "none", tmp_path / f"bad{i}")


def test_drawing_surface_mesh(tmp_path):
    from kelmora import drawing
    mark = tmp_path / "ran"
    name = payload(PAYLOADS[0], mark)
    g = Geometry(3)
    g.shell(g.box(0, 0, 0, 0.1, 0.06, 0.03), [BOTTOM_FACE], 0.004, what=name)
    assert drawing.model_mesh(g, 0.01).nodes.shape[0] > 0
    bad = Geometry(3)
    bad.shell(bad.box(0, 0, 0, 0.1, 0.06, 0.03), [NOWHERE], 0.004, what=name)
    with pytest.raises(RuntimeError, match="could not mesh the part") as err:
        drawing.model_mesh(bad, 0.01)
    assert f"{name}: face 1 was not found where it was picked" in str(err.value)
    untouched(mark)
