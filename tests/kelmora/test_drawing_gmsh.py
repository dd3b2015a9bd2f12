"""kelmora.drawing's part-surface meshing: the script it writes, how it reads gmsh's run, and
real parts meshed by gmsh, weighed and projected."""

import json
import math
import os
import subprocess
import sys
import tempfile
import types

import numpy as np
import pytest

from kelmora import drawing as d
from kelmora import geometry
from kelmora.geometry import Geometry

from geometry_support import GMSH
from locale_support import comma_locale

needs_gmsh = pytest.mark.skipif(GMSH is None, reason="the gmsh program is not installed")

MESH = """$MeshFormat
2.2 0 8
$EndMeshFormat
$Nodes
3
1 0 0 0
2 1 0 0
3 0 1 0
$EndNodes
$Elements
2
1 1 2 1 1 1 2
2 2 2 100001 1 1 2 3
$EndElements
"""


@pytest.fixture
def tmpdir_only(tmp_path, monkeypatch):
    """Temporary folders made inside tmp_path, so that leftovers can be seen."""
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    return tmp_path


def leftovers(folder):
    return [n for n in os.listdir(folder) if n.startswith("kelmora_draw_")]


@pytest.fixture
def fake_gmsh(monkeypatch, tmpdir_only):
    """geometry.run_command replaced: records the script, writes `mesh` (if any) and prints `out`."""
    seen = types.SimpleNamespace(script=None, cmd=None, cwd=None, mesh=MESH, out="", code=0)

    def run(cmd, cwd):
        seen.cmd, seen.cwd = list(cmd), cwd
        with open(os.path.join(cwd, "view.geo")) as f:
            seen.script = f.read()
        if seen.mesh is not None:
            with open(os.path.join(cwd, "view.msh"), "w") as f:
                f.write(seen.mesh)
        return types.SimpleNamespace(returncode=seen.code, stdout=seen.out, stderr=None)

    monkeypatch.setattr(geometry, "gmsh_command", lambda: ["/opt/gmsh"])
    monkeypatch.setattr(geometry, "run_command", run)
    return seen


def small_part():
    g = Geometry(3)
    g.box(0, 0, 0, 1, 1, 1)
    return g


def test_script_lines(fake_gmsh):
    g = small_part()
    before = list(g._lines)
    mm = d.model_mesh(g, 0.002)
    assert isinstance(mm, d.ModelMesh) and mm.faces[1].tolist() == [[0, 1, 2]]
    assert g._lines == before
    assert fake_gmsh.cmd == ["/opt/gmsh", "view.geo", "-"]
    lines = fake_gmsh.script.split("\n")
    assert lines[:len(before)] == before and fake_gmsh.script.endswith('Mesh 2; Save "view.msh";\n')
    assert lines[len(before):-1] == [
        "kxv[] = Volume{:};", "For kxi In {0:#kxv[]-1}",
        "  kxm = Mass Volume{kxv[kxi]}; kxc[] = CenterOfMass Volume{kxv[kxi]}; kxI[] = MatrixOfInertia Volume{kxv[kxi]};",
        '  Printf("KEL solid' + " %.17g" * 13 + '", kxm, kxc[0], kxc[1], kxc[2], kxI[0], kxI[1], kxI[2], kxI[3], '
        'kxI[4], kxI[5], kxI[6], kxI[7], kxI[8]);', "EndFor",
        "kxa = 0; kxs[] = Unique(Abs(Boundary{ Volume{:}; }));", "For kxi In {0:#kxs[]-1}",
        "  kxa += Mass Surface{kxs[kxi]};", "EndFor", 'If (#kxv[] > 0) Printf("KEL area %.17g", kxa); EndIf',
        "Mesh.MshFileVersion = 2.2; Mesh.Binary = 0; Mesh.SaveAll = 0;",
        "Mesh.MeshSizeMax = 0.002; Mesh.MeshSizeMin = 0.0001; Mesh.MeshSizeFromCurvature = 36;",
        "Mesh.Algorithm = 6;",
        "cv[] = Curve{:};", "For i In {0:#cv[]-1}", "  tg = cv[i]; Physical Curve(tg) = {tg};", "EndFor",
        "sf[] = Surface{:};", "For i In {0:#sf[]-1}", "  tg = sf[i]; Physical Surface(100000 + tg) = {tg};",
        "EndFor", 'Mesh 2; Save "view.msh";']
    assert leftovers(fake_gmsh.cwd.rsplit(os.sep, 1)[0]) == []


def test_script_cut_remove_and_coherence(fake_gmsh):
    g = small_part()
    g.conformal()
    d.model_mesh(g, 0.01, cut=((0, 0, 0.5), (2, 0, 0)), curvature=36.9, remove=((0, 0, 0), (0.5, 0.5, 2)))
    s = fake_gmsh.script
    body = s[s.index("Coherence;"):s.index("kxv[] = Volume{:};")].splitlines()
    assert body == [
        "Coherence;",
        "bodies[] = Volume{:}; If (#bodies[] > 0) kxbb[] = BoundingBox Volume{bodies[]}; "
        "Else kxbb[] = {0, 0, 0, 0, 0, 0}; EndIf",
        "cutB = Max(2.0, 2 * Sqrt(Max((kxbb[0] - (0.0))^2, (kxbb[3] - (0.0))^2) + "
        "Max((kxbb[1] - (0.0))^2, (kxbb[4] - (0.0))^2) + Max((kxbb[2] - (0.5))^2, (kxbb[5] - (0.5))^2)));",
        "cutbox = newv; Box(cutbox) = {-cutB, -cutB, -2 * cutB, 2 * cutB, 2 * cutB, 2 * cutB};",
        "Rotate {{0.0, 1.0, 0.0}, {0, 0, 0}, 1.5707963267948966} { Volume{cutbox}; }",
        "Translate {0.0, 0.0, 0.5} { Volume{cutbox}; }",
        "BooleanIntersection{ Volume{bodies[]}; Delete; }{ Volume{cutbox}; Delete; }",
        "bodies[] = Volume{:}; rmbox = newv; Box(rmbox) = {0.0, 0.0, 0.0, 0.5, 0.5, 2.0};",
        "BooleanDifference{ Volume{bodies[]}; Delete; }{ Volume{rmbox}; Delete; }"]
    assert "Mesh.MeshSizeFromCurvature = 36;" in s
    d.model_mesh(small_part(), 0.01, ((0, 0, 0), (0, 0, -3)))
    assert "Rotate {{1, 0, 0}, {0, 0, 0}, Pi} { Volume{cutbox}; }" in fake_gmsh.script
    d.model_mesh(small_part(), 0.01, cut=((0, 0, 0), (0, 0, 1)))
    assert "Rotate" not in fake_gmsh.script
    with pytest.raises(ValueError):
        d.model_mesh(small_part(), 0.01, cut=((0, 0, 0),))


def meshes_or_says(message):
    """model_mesh of the small part gives the fake's three nodes (message None), or fails with
    a message ending in `message`."""
    if message is None:
        assert d.model_mesh(small_part(), 0.1).nodes.shape == (3, 3)
        return
    with pytest.raises(RuntimeError) as err:
        d.model_mesh(small_part(), 0.1)
    assert str(err.value).endswith(message)


@pytest.mark.parametrize("mesh, out, code, message", [
    (MESH, "Info: done\nError: bad face\n", 0, "Gmsh could not mesh the part: bad face"),
    (MESH, "Warning: odd\n", 1, None),
    (None, "".join(f"Error: e{i}\n" for i in range(5)), 1, "part: e0; e1; e2"),  # the first say what went wrong
    (None, "Error: OpenCASCADE exception a\nError: 'view.geo', line 9: b\n", 1,
     "part: OpenCASCADE exception a; 'view.geo', line 9: b"),
    (None, "", 0, "part: no output"),
    (MESH.replace("\n3\n1 0 0 0\n2 1 0 0\n3 0 1 0\n", "\n0\n").split("$Elements")[0]
     + "$Elements\n0\n$EndElements\n", "", 0, "part: no output"),
])
def test_run_outcomes(fake_gmsh, mesh, out, code, message):
    fake_gmsh.mesh, fake_gmsh.out, fake_gmsh.code = mesh, out, code
    meshes_or_says(message)
    assert leftovers(fake_gmsh.cwd.rsplit(os.sep, 1)[0]) == []


@pytest.mark.parametrize("second, message", [
    ("", None),                                         # the healed model meshes
    # failing again: the first run's errors say why
    ("Error: Boolean fragments failed\n", "closed loop; Impossible to mesh periodic surface 63"),
])
def test_a_face_not_closed_at_its_seam_is_tried_once_more_healed(fake_gmsh, monkeypatch, second, message):
    scripts, outs = [], ["Error: The 1D mesh seems not to be forming a closed loop\n"
                         "Error: Impossible to mesh periodic surface 63\n", second]
    run = geometry.run_command

    def twice(cmd, cwd):
        fake_gmsh.out = outs[len(scripts)]
        out = run(cmd, cwd)
        scripts.append(fake_gmsh.script)
        return out
    monkeypatch.setattr(geometry, "run_command", twice)
    meshes_or_says(message)
    assert len(scripts) == 2 and "healed.step" not in scripts[0]
    assert 'Save "healed.step"; Delete All; Geometry.OCCFixSmallEdges = 1; Merge "healed.step";\n' \
           'Mesh.MshFileVersion' in scripts[1]
    assert leftovers(fake_gmsh.cwd.rsplit(os.sep, 1)[0]) == []
    # Other failures are not tried again.
    scripts.clear()
    outs[:] = ["Error: bad face\n"]
    with pytest.raises(RuntimeError):
        d.model_mesh(small_part(), 0.1)
    assert len(scripts) == 1


def test_without_gmsh(monkeypatch, tmpdir_only):
    monkeypatch.setattr(geometry, "gmsh_command", lambda: None)
    with pytest.raises(RuntimeError, match="drawings need the gmsh program: python -m pip install gmsh"):
        d.model_mesh(small_part(), 0.1)
    assert leftovers(tmpdir_only) == []


def test_gmsh_run_has_the_time_limit(monkeypatch, tmpdir_only):
    sleeper = tmpdir_only / "slow_gmsh.py"
    sleeper.write_text("import time\ntime.sleep(30)\n")
    monkeypatch.setattr(geometry, "gmsh_command", lambda: [sys.executable, str(sleeper)])
    monkeypatch.setattr(geometry, "GMSH_TIMEOUT", 0.5)
    with pytest.raises(RuntimeError, match="time limit"):
        d.model_mesh(small_part(), 0.1)
    assert leftovers(tmpdir_only) == []


def test_part_geometry(monkeypatch):
    import kelmora.partfile as partfile
    calls = []

    def build(g, dim, measure=False):
        assert measure is True  # the part's script measures what each feature did
        calls.append((g, dim))
        return "the geometry", ["names"]

    monkeypatch.setattr(partfile, "geometry_from_spec", build, raising=False)
    spec = {"features": [{"name": "a"}], "names": [{"name": "inlet"}], "auto_names": True,
            "tunnel": {"on": True, "speed": 5.0}}
    assert d.part_geometry(spec) == "the geometry"
    g, dim = calls[-1]
    assert dim == 3 and g["tunnel"] == {"on": False, "speed": 5.0}
    assert g["auto_names"] is False and g["names"] == [] and g["features"] is not spec["features"]
    assert spec["tunnel"] == {"on": True, "speed": 5.0} and spec["auto_names"] is True
    assert spec["names"] == [{"name": "inlet"}]
    d.part_geometry({"features": []}, 2)
    assert calls[-1][0]["tunnel"] == {"on": False} and calls[-1][1] == 2


# ---- real parts ----------------------------------------------------------------------------

@pytest.fixture(scope="module")
def plate_with_hole():
    if GMSH is None:
        pytest.skip("the gmsh program is not installed")
    """A 100 x 60 x 20 mm block with a through hole of radius 10 mm at its centre."""
    g = Geometry(3)
    b = g.box(0, 0, 0, 0.1, 0.06, 0.02)
    c = g.cylinder((0.05, 0.03, -0.01), (0, 0, 0.04), 0.01)
    g.cut(b, c)
    return d.model_mesh(g, 0.005)


@needs_gmsh
def test_plate_with_hole_mesh_and_mass(plate_with_hole, tmp_path):
    mm = plate_with_hole
    assert mm.nodes.shape[1] == 3 and len(mm.faces) == 7
    assert sorted(mm.edge_kind(p) for ps in mm.curves.values() for p in ps).count("seam") == 1
    mp = d.mass_properties(mm, 7850)
    exact = 0.1 * 0.06 * 0.02 - math.pi * 0.01 ** 2 * 0.02
    assert mp["volume"] == pytest.approx(exact, rel=2e-3)
    assert mp["mass"] == pytest.approx(7850 * mp["volume"])
    assert np.allclose(mp["centre"], [0.05, 0.03, 0.01], atol=1e-6)
    assert mp["principal"][0] < mp["principal"][1] < mp["principal"][2]


@needs_gmsh
def test_modeller_measures_read_alike_under_a_decimal_comma_locale(tmp_path):
    """Under a locale with a decimal comma (set by a host program or a script) the modeller's
    measures in gmsh's log were cut short at the point and the part lost its exact volume."""
    found = comma_locale(tmp_path / "locales")
    if found is None:
        pytest.skip("no locale with a decimal comma here, and none can be built")
    name, env = found
    code = ("import json, locale, sys\nfrom kelmora import drawing\nfrom kelmora.geometry import Geometry\n"
            "locale.setlocale(locale.LC_ALL, sys.argv[1])\ng = Geometry(3)\ng.box(0, 0, 0, 0.1, 0.06, 0.02)\n"
            "print(json.dumps(drawing.model_mesh(g, 0.02).solids.tolist()))\n")
    done = subprocess.run([sys.executable, "-c", code, name], env=env, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    solids = json.loads(done.stdout)
    assert len(solids) == 1 and solids[0][0] == pytest.approx(0.1 * 0.06 * 0.02, rel=1e-9)
    assert solids[0][1:4] == pytest.approx([0.05, 0.03, 0.01])


@needs_gmsh
def test_plate_with_hole_views(plate_with_hole):
    mm = plate_with_hole
    front = d.project(mm, "front")
    # the hole's two sides run through the block: hidden vertical lines at x = 40 and 60 mm
    xs = sorted({round(float(h[:, 0].mean()), 4) for h in front.hidden})
    assert xs == [0.04, 0.06]
    # each the bore's own straight line, from the bottom rim up to the top rim
    assert all(np.ptp(h[:, 1]) == pytest.approx(0.02, abs=1e-12) and h[:, 1].min() == pytest.approx(0, abs=1e-12)
               and np.ptp(h[:, 0]) < 1e-12 for h in front.hidden)
    assert np.allclose(front.bbox(), [[0, 0], [0.1, 0.02]])
    assert d.project(mm, "front", hidden=False).hidden == []
    # the hole's rims on the top and bottom faces are one circle on the view, drawn once
    top = d.project(mm, "top")
    assert len(top.circles) == 1
    for centre, radius, visible in top.circles:
        assert centre == pytest.approx([0.05, 0.03], abs=1e-12) and radius == pytest.approx(0.01, rel=1e-9)
        assert visible
    iso = d.project(mm, "iso")
    assert iso.visible and iso.hidden and iso.circles == []
    assert len(iso.visible3d) >= 12


@needs_gmsh
def test_cylinder_silhouettes():
    g = Geometry(3)
    g.cylinder((0, 0, 0), (0, 0, 0.05), 0.02)
    mm = d.model_mesh(g, 0.004)
    front = d.project(mm, "front")
    pieces = [P[i:i + 2] for P in front.visible for i in range(len(P) - 1)]
    upright = [v for v in pieces if np.ptp(v[:, 1]) > 0.04]
    xs = sorted(round(float(v[:, 0].mean()), 3) for v in upright)
    assert xs == [-0.02, 0.02]
    length = lambda lines: sum(np.hypot(*np.diff(v, axis=0).T).sum() for v in lines)
    assert front.circles == [] and length(front.hidden) < 0.01 * length(front.visible)
    top = d.project(mm, "top")
    assert [c[2] for c in top.circles] == [True]
    assert all(np.ptp(v[:, 1]) < 0.05 for v in top.visible)


@needs_gmsh
@pytest.mark.parametrize("x0", [0.0, 0.5], ids=["at_origin", "far_from_origin"])
def test_section_cut_is_hatched(x0):
    """A part standing 12 times its length from the origin fell outside the box that keeps
    the material behind the plane: its section failed with "no output"."""
    g = Geometry(3)
    g.box(x0, 0, 0, 0.04, 0.02, 0.01)
    mm = d.model_mesh(g, 0.004, cut=((x0 + 0.02, 0, 0), (1, 0, 0)))
    assert mm.nodes[:, 0].max() == pytest.approx(x0 + 0.02)
    assert d.mass_properties(mm)["volume"] == pytest.approx(0.02 * 0.02 * 0.01)
    right = d.project(mm, "right", cut_plane=((x0 + 0.02, 0, 0), (1, 0, 0)))
    assert len(right.hatch) == 1
    area = sum(abs(np.cross(t[:, 1] - t[:, 0], t[:, 2] - t[:, 0])).sum() / 2 for t in right.hatch)
    assert area == pytest.approx(0.02 * 0.01)


@needs_gmsh
@pytest.mark.parametrize("x0", [0.0, 3.0], ids=["at_origin", "far_from_origin"])
def test_a_half_section_cuts_the_part_wherever_it_stands(x0):
    """A 10 mm block 3 m from the origin lay beyond the box taken away (10,000 elements from
    the origin): its half section was drawn uncut, with nothing hatched."""
    g = Geometry(3)
    b = g.box(x0, 0, 0, 0.01, 0.01, 0.01)
    g.cut(b, g.cylinder((x0 + 0.005, -0.001, 0.005), (0, 0.012, 0), 0.002))
    mm = d.model_mesh(g, 0.01 / 50)
    sheet = d.render({"views": [{"type": "front", "half_section": True}], "auto_dims": False}, {}, 3, mm=mm, geo=g)
    (hatch,) = sheet.views["front"]["projection"].hatch
    area = sum(abs(np.cross(t[1] - t[0], t[2] - t[0])) / 2 for t in hatch)
    assert area == pytest.approx(0.01 * 0.005 - math.pi * 0.002 ** 2 / 2, rel=2e-2)


@needs_gmsh
def test_walls_seen_end_on_draw_as_their_rims_only():
    """Coarse facets of a hole's and a boss's walls lean well off the view's direction; seen
    along their axes the walls still draw nothing but their rims' circles."""
    g = Geometry(3)
    b = g.box(0, 0, 0, 0.04, 0.02, 0.01)
    g.cut(b, g.cylinder((0.01, 0.01, -0.005), (0, 0, 0.02), 0.0025))
    g.fuse(b, g.cylinder((0.03, 0.01, 0.01), (0, 0, 0.008), 0.003))
    mm = d.model_mesh(g, 0.0028, curvature=0)
    top = d.project(mm, "top")
    assert top.hidden == []
    assert sorted(round(r, 6) for _, r, visible in top.circles if visible) == [0.0025, 0.003]
    length = sum(np.hypot(*np.diff(v, axis=0).T).sum() for v in top.visible)
    assert length == pytest.approx(2 * (0.04 + 0.02) + 2 * math.pi * (0.0025 + 0.003), rel=1e-3)


@needs_gmsh
@pytest.mark.parametrize("make, views, size", [
    (lambda g: g.sphere((0.01, 0.02, 0.03), 0.025), ("front", "top", "right", "iso"), (50, 50)),
    (lambda g: g.torus((0, 0, 0), 0.03, 0.01), ("top",), (80, 80)),
    (lambda g: g.torus((0, 0, 0), 0.03, 0.01), ("front", "right", "back", "left"), (80, 20)),
], ids=["sphere", "torus", "torus_side"])
def test_round_outlines_reach_the_parts_own_extent(make, views, size):
    """A sphere's or a torus's extreme on a view lies on no mesh node: the outline stopped
    short by the facets' sagitta, and its overall size read 49.97. A torus seen from the side
    measured 20.06 high: pieces joined on one line were drawn out along it past the top."""
    g = Geometry(3)
    make(g)
    mm = d.model_mesh(g, 0.006)
    for view in views:
        lo, hi = d.project(mm, view).bbox()
        assert (hi - lo) * 1000 == pytest.approx(size, abs=1e-9), view


@needs_gmsh
def test_a_torus_side_outline_keeps_to_its_tube():
    """Seen from the side, the outline of a torus's tube (10 mm round) ran on chords between
    the mesh nodes moved onto it, cutting inside it by up to 0.18 mm."""
    R, r = 0.03, 0.01
    g = Geometry(3)
    g.torus((0, 0, 0), R, r)
    mm = d.model_mesh(g, 0.006)
    t = np.radians(np.arange(0, 90.01, 0.5))
    for view in ("front", "right"):
        lines = d.project(mm, view).visible
        a, b = np.concatenate([P[:-1] for P in lines]), np.concatenate([P[1:] for P in lines])
        for sx, sz in ((1, 1), (1, -1), (-1, 1), (-1, -1)):
            for q in np.column_stack([sx * (R + r * np.sin(t)), sz * r * np.cos(t)]):
                s = np.clip(((q - a) * (b - a)).sum(1) / np.maximum(((b - a) ** 2).sum(1), 1e-30), 0, 1)
                assert np.hypot(*(a + s[:, None] * (b - a) - q).T).min() < 1e-4, (view, q)


@needs_gmsh
def test_a_sphere_end_s_outline_runs_down_to_its_shank():
    """The outline of a pin's sphere end stopped a facet short of the shank (up to 1.2 mm on
    a 30 mm pin) and met it with a kink."""
    g = Geometry(3)
    shank = g.fuse(g.cylinder((0, 0, 0), (0, 0, 0.06), 0.015), g.cylinder((0, 0, 0), (0, 0, 0.01), 0.025))
    g.fuse(shank, g.sphere((0, 0, 0.06), 0.015))
    mm = d.model_mesh(g, 0.003)

    def gap(q, lines):
        a, b = np.concatenate([P[:-1] for P in lines]), np.concatenate([P[1:] for P in lines])
        t = np.clip(((q - a) * (b - a)).sum(1) / np.maximum(((b - a) ** 2).sum(1), 1e-30), 0, 1)
        return np.hypot(*(a + t[:, None] * (b - a) - q).T).min()
    for view in ("front", "right"):
        visible = d.project(mm, view).visible
        for t in np.radians([2, 5, 10, 170, 175, 178]):
            assert gap(np.array([0.015 * np.cos(t), 0.06 + 0.015 * np.sin(t)]), visible) < 1e-4, (view, t)
