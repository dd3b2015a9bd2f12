"""Meshing a project: mesh specs, structured blocks, mesh files, mesh controls of a built
geometry (with a recording geometry in place of Gmsh), swept attempts, remeshing of folded
cells and boundaries named by face number."""

import copy
import os

import numpy as np
import pytest

from kelmora import Mesh
from kelmora.gui import project, runner


def simple(dim=2, **mesh):
    p = project.new_project("static", dim)
    p["geometry"]["simple"] = {"lx": 1.0, "ly": 0.5, "lz": 0.25}
    p["mesh"].update({"nx": 4, "ny": 2, "nz": 2, "element": "quad4" if dim == 2 else "hex8"}, **mesh)
    return p


# ---- mesh specs ---------------------------------------------------------------------------

def test_load_mesh_kinds_and_refusals(tmp_path):
    rect = runner.load_mesh({"kind": "rectangle", "lx": 2.0, "ly": 1.0, "nx": 2, "ny": 1, "element": "quad4"})
    assert (rect.dim, rect.n_cells) == (2, 2)
    box = {"kind": "cuboid", "lx": 1.0, "ly": 1.0, "lz": 1.0, "nx": 1, "ny": 1, "nz": 2, "element": "hex8"}
    assert runner.load_mesh(dict(box, grading=5.0)).n_cells == runner.load_mesh(box).n_cells == 2
    for kind, tail in [("Rectangle", "Rectangle"), ("FILE", "FILE"), (3, "3"), ("tube", "tube")]:
        with pytest.raises(ValueError, match="^unknown mesh spec " + tail + "$"):
            runner.load_mesh({"kind": kind})
    with pytest.raises(KeyError):
        runner.load_mesh({"kind": "rectangle", "lx": 1.0})


def test_simple_blocks_give_structured_specs(tmp_path):
    with pytest.raises(ValueError, match="^Divisions along x: enter a whole number$"):
        runner.build_mesh(simple(2, nx=2.9), str(tmp_path / "w"))   # was meshed as 2
    mesh, spec = runner.build_mesh(simple(2, nx="2.0", grading=""), str(tmp_path / "w"))
    assert spec == {"kind": "rectangle", "lx": 1.0, "ly": 0.5, "nx": 2, "ny": 2, "element": "quad4", "grading": 0.0}
    assert mesh.n_cells == 4 and not (tmp_path / "w").exists()
    mesh, spec = runner.build_mesh(simple(3), str(tmp_path / "w"))
    assert spec["kind"] == "cuboid" and "grading" not in spec and list(spec)[-1] == "element"
    assert mesh.n_cells == 16


@pytest.mark.parametrize("mesh, problems", [
    ({"nz": ""}, ["Divisions along z: enter a number"]),
    ({"nx": 0.5, "ny": 0}, ["Divisions along x: must be at least 1", "Divisions along y: must be greater than zero"]),
    ({"nx": "abc"}, ["Divisions along x: 'abc' is not a number"]),
])
def test_simple_block_problems(tmp_path, mesh, problems):
    with pytest.raises(ValueError) as e:
        runner.build_mesh(simple(2, **mesh), str(tmp_path))
    assert str(e.value) == "\n".join(problems)


def test_simple_block_lengths_listed_before_counts(tmp_path):
    p = simple(3)
    p["geometry"]["simple"] = {"lx": 0, "ly": "x", "lz": None}
    with pytest.raises(ValueError) as e:
        runner.build_mesh(p, str(tmp_path))
    assert str(e.value).splitlines() == ["Length (x): must be greater than zero", "Height (y): 'x' is not a number",
                                        "Depth (z): enter a number"]


def test_mesh_file_source(tmp_path, monkeypatch):
    src = runner.load_mesh({"kind": "cuboid", "lx": 1, "ly": 1, "lz": 1, "nx": 1, "ny": 1, "nz": 1, "element": "tet4"})
    p = simple(2)
    p["geometry"]["source"] = "file"
    for bad in ["", str(tmp_path), str(tmp_path / "missing.msh")]:
        p["geometry"]["file"] = bad
        with pytest.raises(ValueError, match="^Choose an existing Gmsh .msh file$"):
            runner.build_mesh(p, str(tmp_path / "w"))
    # A 2D structured mesh written as MSH 2.2 by the mesh's own writer is not available: use Gmsh's
    # format through a tiny hand-written file.
    (tmp_path / "tri.msh").write_text(
        "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$PhysicalNames\n1\n2 1 \"domain\"\n$EndPhysicalNames\n"
        "$Nodes\n3\n1 0 0 0\n2 1 0 0\n3 0 1 0\n$EndNodes\n$Elements\n1\n1 2 2 1 1 1 2 3\n$EndElements\n")
    monkeypatch.chdir(tmp_path)
    p["geometry"]["file"] = "tri.msh"
    mesh, spec = runner.build_mesh(p, str(tmp_path / "w"))
    assert spec == {"kind": "file", "path": str(tmp_path / "tri.msh")} and mesh.dim == 2
    p["dim"] = 3
    with pytest.raises(ValueError, match="^The file contains a 2D mesh but the project is 3D.$"):
        runner.build_mesh(p, str(tmp_path / "w"))
    assert not (tmp_path / "w").exists() and src.dim == 3


# ---- built geometry with a recording geometry -------------------------------------------------

class FakeGeo:
    """Records mesh controls and meshing calls; meshes are structured rectangles or cuboids.
    Every boundary name is one of its own."""
    def __init__(self, log, dim=2, fail=()):
        self.log, self.dim, self.fail, self.notes = log, dim, fail, []

    def has_boundary(self, name):
        return True

    def edge_divisions(self, tags, n, progression):
        self.log.append(("edge_divisions", tags, n, progression))

    def local_size(self, kind, tags, size, distance):
        self.log.append(("local_size", kind, tags, size, distance))

    def boundary_layer(self, name, first, thickness, ratio):
        self.log.append(("boundary_layer", name, first, thickness, ratio))

    def mesh(self, **kw):
        self.log.append(("mesh", kw))
        os.makedirs(kw["keep"], exist_ok=True)
        path = os.path.join(kw["keep"], "geometry.msh")
        if os.path.exists(path):
            os.remove(path)
        if (kw["method"], kw["element"]) in self.fail:
            raise RuntimeError("Gmsh failed:\nno")
        with open(path, "w") as f:
            f.write(f"{kw['method']} {kw['element']}")
        self.notes = [f"note {kw['method']} {kw['element']}"]
        if self.dim == 2:
            m = Mesh.rectangle(1.0, 1.0, 1, 1, "quad4", 0.0)
        else:
            m = Mesh.cuboid(1.0, 1.0, 1.0, 1, 1, 1, "hex8")
        m.made_by = (kw["method"], kw["element"], kw["curvature"])
        return m


PLATE = {"name": "Plate", "kind": "rectangle", "op": "add",
         "params": {"x": 0.0, "y": 0.0, "width": 1.0, "height": 0.5}}
BLOCK = {"name": "Block", "kind": "box", "op": "add",
         "params": {"x": 0.0, "y": 0.0, "z": 0.0, "dx": 1.0, "dy": 0.2, "dz": 0.1}}


def built(dim=2, **mesh):
    p = project.new_project("static", dim)
    p["geometry"]["source"] = "build"
    p["geometry"]["features"] = [copy.deepcopy(PLATE if dim == 2 else BLOCK)]
    p["mesh"].update({"element": "quad4" if dim == 2 else "hex8", "size": 0.1}, **mesh)
    return p


def folded(counts):
    """A cell quality of the meshes by a count of folded cells for each: that many cells at or
    below zero, one sound cell."""
    return lambda mesh: np.array([-1.0] * counts(mesh) + [0.5])


@pytest.fixture
def fake(monkeypatch):
    """The part's builder gives recording geometries; folded cells come from a table."""
    from kelmora import partfile, quality
    state = {"log": [], "geos": [], "folded": {}, "fail": (), "dim": 2}

    def from_spec(g, dim, all_faces=True, swept_layers=0):
        geo = FakeGeo(state["log"], state["dim"], state["fail"])
        geo.swept = swept_layers
        state["geos"].append(geo)
        return geo, []

    monkeypatch.setattr(partfile, "geometry_from_spec", from_spec)
    monkeypatch.setattr(quality, "cell_quality", folded(lambda m: state["folded"].get(getattr(m, "made_by", None), 0)))
    return state


def mesh_calls(state):
    return [e[1] for e in state["log"] if e[0] == "mesh"]


def test_mesh_options_and_file_spec(fake, tmp_path):
    p = built(2, refine=[{"name": "Inlet 1", "size": 0.01, "distance": 0.2},
                         {"name": "inlet_1", "size": "0.02", "distance": 0.3}],
              boxes=[{"box": [0, 0, 0, 1, 1, 0], "size": 0.05}],
              local=[{"type": "divisions", "tags": ["3"], "n": 2.5},
                     {"type": "divisions", "tags": [4], "n": 3.5, "progression": 1.2},
                     {"kind": "edges", "tags": [1], "size": 0.02, "distance": -1}],
              min_size="", curvature=12.7, algorithm="delaunay", optimise=0)
    work = tmp_path / "mesh_1"
    mesh, spec = runner.build_mesh(p, str(work))
    (kw,) = mesh_calls(fake)
    assert list(kw) == ["size", "element", "refine", "refine_boxes", "curvature", "keep", "method", "algorithm",
                        "min_size", "optimise", "separate_faces", "entity_sets"]
    assert kw["refine"] == {"inlet_1": (0.02, 0.3)}
    assert kw["refine_boxes"] == [([0.0, 0.0, 0.0, 1.0, 1.0, 0.0], 0.05)]
    assert (kw["curvature"], kw["min_size"], kw["algorithm"], kw["optimise"]) == (12, 0.0, "delaunay", False)
    assert (kw["separate_faces"], kw["entity_sets"], kw["keep"], kw["method"]) == (False, True, str(work), "free")
    assert fake["log"][:3] == [("edge_divisions", [3], 2, 1.0), ("edge_divisions", [4], 4, 1.2),
                               ("local_size", "edges", [1], 0.02, 0.0)]
    path = str(work / "geometry.msh")
    assert spec == {"kind": "file", "path": path, "base": path, "notes": ["note free quad4"]}
    assert mesh.made_by[:2] == ("free", "quad4")


def test_mesh_control_problems_are_listed_together(fake, tmp_path):
    p = built(2, size="", refine=[{"name": "Wall", "size": 0.01, "distance": ""}],
              boxes=[{"box": [0, 0, 0, 1, 1, 1], "size": ""}, {"box": [0, 0, 0, 1, 1, 1], "size": 0.1}],
              local=[{"type": "divisions", "tags": [1], "n": 0}], min_size="x", curvature="y")
    said = ["Element size: enter a number", "Refinement distance near Wall: enter a number",
            "Refinement box 1 size: enter a number", "Local mesh control 1: divisions: must be greater than zero",
            "Smallest size: 'x' is not a number", "Elements per circle: 'y' is not a number"]
    # The checks and the meshing read the controls with one reader: the same problems, in the
    # same order, whether the checks ran first or the caller made them.
    assert [m for step, m in project.check_steps(p) if step == "mesh"] == said
    for checked in (False, True):
        with pytest.raises(ValueError) as e:
            runner.build_mesh(p, str(tmp_path / "w"), checked=checked)
        assert str(e.value).splitlines() == said
    assert mesh_calls(fake) == [] and not (tmp_path / "w").exists()


def test_checks_already_made_by_the_caller_are_not_made_again(fake, tmp_path, monkeypatch):
    looked = []
    monkeypatch.setattr(project, "meshing_problems", lambda p: looked.append(1) or ["Element size: no"])
    with pytest.raises(ValueError, match="^Element size: no$"):
        runner.build_mesh(built(2), str(tmp_path / "w"))
    runner.build_mesh(built(2), str(tmp_path / "w"), checked=True)
    assert looked == [1] and len(mesh_calls(fake)) == 1


def test_boundary_layer_only_for_2d_flow(fake, tmp_path):
    layer = {"on": True, "name": "Wall A", "first": "0.001", "thickness": 0.01}
    for analysis, dim, made in [("cfd", 2, True), ("cfd", 3, False), ("static", 2, False)]:
        fake["log"].clear()
        p = built(dim, layer=layer)
        p["analysis"] = analysis
        runner.build_mesh(p, str(tmp_path / "w"))
        layers = [e for e in fake["log"] if e[0] == "boundary_layer"]
        assert layers == ([("boundary_layer", "wall_a", 0.001, 0.01, 1.15)] if made else [])


def test_tunnel_adds_body_refinement_and_wake_box(fake, tmp_path, monkeypatch):
    from kelmora import partfile
    monkeypatch.setattr(partfile, "body_bbox", lambda g, dim: ([0.0, 0.0, 0.0], [1.0, 0.5, 0.0]))
    p = built(2)
    p["geometry"]["tunnel"]["on"] = True
    runner.build_mesh(p, str(tmp_path / "w"))
    kw = mesh_calls(fake)[0]
    assert set(kw["refine"]) == {"body"} and len(kw["refine_boxes"]) == 1
    fake["log"].clear()
    p["mesh"]["refine"] = [{"name": "Body", "size": 0.5, "distance": 0.7}]
    runner.build_mesh(p, str(tmp_path / "w"))
    kw = mesh_calls(fake)[0]
    assert kw["refine"] == {"body": (0.5, 0.7)} and len(kw["refine_boxes"]) == 1


def test_extruded_part_with_layers_is_swept(fake, tmp_path, monkeypatch):
    from kelmora import partfile
    monkeypatch.setattr(partfile, "extruded", lambda g, dim: True)
    fake["dim"] = 3
    p = built(3)
    p["geometry"]["extrude"] = {"on": True, "depth": 0.1, "layers": 5}
    p["geometry"]["features"] = [copy.deepcopy(PLATE)]
    runner.build_mesh(p, str(tmp_path / "w"))
    assert mesh_calls(fake)[0]["method"] == "swept"


def test_swept_attempts(fake, tmp_path, monkeypatch):
    from kelmora import partfile
    fake["dim"] = 3
    # One extrusion 0.7 deep at an element size of 0.1: seven layers.
    monkeypatch.setattr(partfile, "single_extrusion", lambda g, dim: {"kind": "extrude"})
    monkeypatch.setattr(partfile, "extrusion_depth", lambda feature: 0.7)
    # The first attempt (curvature 0) folds, the second (16 per circle) is clean.
    fake["folded"][("swept", "hex8", 0)] = 3
    mesh, spec = runner.build_mesh(built(3, method="mapped"), str(tmp_path / "w"))
    assert mesh.made_by == ("swept", "hex8", 16)
    assert [g.swept for g in fake["geos"]] == [0, 7, 7]
    assert spec["notes"] == [
        "note swept hex8",
        "The part is an extrusion (holes right through it allowed), so its hexahedra were swept through it: its "
        "profile was meshed with quadrilaterals and repeated in 7 layers.",
        "Circles were given 16 elements each so that the profile could be meshed with quadrilaterals only."]
    # Both attempts fail: the main meshing with the project's method.
    fake["log"].clear()
    fake["fail"] = (("swept", "hex8"),)
    mesh, spec = runner.build_mesh(built(3, method="mapped", curvature=20), str(tmp_path / "w"))
    assert [(k["method"], k["curvature"]) for k in mesh_calls(fake)] == [("swept", 20), ("mapped", 20)]
    # No swept attempt for flow meshes, and no folded-cell remeshing either.
    fake["log"].clear()
    fake["fail"] = ()
    fake["folded"][("mapped", "hex8", 0)] = 2
    p = built(3, method="mapped")
    p["analysis"] = "cfd"
    mesh, spec = runner.build_mesh(p, str(tmp_path / "w"))
    assert [k["method"] for k in mesh_calls(fake)] == ["mapped"] and spec["notes"] == ["note mapped hex8"]


def test_folded_cells_are_meshed_again(fake, tmp_path):
    fake["dim"] = 3
    fake["folded"].update({("mapped", "hex8", 0): 3, ("free", "hex8", 0): 1})
    mesh, spec = runner.build_mesh(built(3, method="mapped"), str(tmp_path / "w"))
    assert mesh.made_by == ("free", "tet10", 0)
    assert spec["notes"] == ["note mapped hex8", "3 cells of the mapped hex8 mesh were folded (inverted), where it "
                             "follows curved faces; the part was meshed again with quadratic tetrahedra (tet10), "
                             "which has none."]
    assert (tmp_path / "w" / "geometry.msh").read_text() == "free tet10"


def test_spec_names_the_shown_mesh_when_remeshing_gives_up(fake, tmp_path):
    fake["dim"] = 3
    fake["folded"].update({("mapped", "hex8", 0): 3, ("free", "hex8", 0): 1})
    fake["fail"] = (("free", "tet10"),)
    mesh, spec = runner.build_mesh(built(3, method="mapped"), str(tmp_path / "w"))
    assert mesh.made_by == ("mapped", "hex8", 0)
    assert spec["notes"][-1].startswith("3 cells of the mesh are folded (inverted): try")
    # The last attempt failed and left no file: the file holds the mesh that is shown again.
    assert open(spec["path"]).read() == "mapped hex8"
    assert sorted(os.listdir(tmp_path / "w")) == ["geometry.msh"]


class Run:
    def __init__(self, results):
        self.results, self.calls = results, []

    def __call__(self, method, element):
        self.calls.append((method, element))
        r = self.results[len(self.calls) - 1]
        if isinstance(r, Exception):
            raise r
        return r


@pytest.mark.parametrize("method, element, dim, results, attempts, pick, how", [
    ("mapped", "hex8", 3, [("m2", 0)], [("free", "hex8")], 0, "the free method"),
    ("mapped", "hex8", 3, [("m2", 1), ("m3", 0)], [("free", "hex8"), ("free", "tet10")], 1,
     "quadratic tetrahedra (tet10)"),
    ("free", "hex8", 3, [("m2", 0)], [("free", "tet10")], 0, "quadratic tetrahedra (tet10)"),
    ("mapped", "quad4", 2, [ValueError("x"), ("m3", 0)], [("free", "quad4"), ("free", "tri6")], 1,
     "quadratic triangles (tri6)"),
    ("free", "tet10", 3, [("m2", 4)], [("free", "tet10")], None, None),
    ("swept", "hex8", 3, [RuntimeError("a"), ValueError("b")], [("free", "hex8"), ("free", "tet10")], None, None),
])
def test_without_folded_cells(monkeypatch, method, element, dim, results, attempts, pick, how):
    counts = {"m1": 3}
    made = []
    for r in results:
        if isinstance(r, tuple):
            counts[r[0]] = r[1]
            made.append(r[0])
        else:
            made.append(r)
    from kelmora import quality
    monkeypatch.setattr(quality, "cell_quality", folded(lambda m: counts[m]))
    run = Run(made)
    mesh, notes = runner._without_folded_cells("m1", run, method, element, dim)
    assert run.calls == attempts
    if pick is None:
        assert mesh == "m1" and notes == ["3 cells of the mesh are folded (inverted): try a smaller element size, "
                                          "more elements per circle, or tetrahedra (tet10)."]
    else:
        assert mesh == made[pick]
        assert notes == [f"3 cells of the {method} {element} mesh were folded (inverted), where it follows curved "
                         f"faces; the part was meshed again with {how}, which has none."]


def test_clean_mesh_is_kept_and_folded_cells_counted(monkeypatch):
    run = Run([])
    m = Mesh.rectangle(1.0, 1.0, 2, 2, "quad4", 0.0)
    assert runner.folded_cells(m) == 0
    assert runner._without_folded_cells(m, run, "mapped", "hex8", 3) == (m, []) and run.calls == []
    from kelmora import quality
    monkeypatch.setattr(quality, "cell_quality", lambda mesh: np.array([0.5, 0.0, -1.0, np.nan]))
    assert runner.folded_cells(m) == 2


# ---- face-number names -------------------------------------------------------------------

def named(*names, refine=(), layer=None, dim=3):
    p = project.new_project("static", dim)
    p["geometry"]["source"] = "build"
    p["geometry"]["names"] = list(names)
    p["mesh"]["refine"] = [{"name": n, "size": 0.01, "distance": 0.1} for n in refine]
    if layer is not None:
        p["mesh"]["layer"] = layer
    return p


def test_face_groups_and_mesh_face_names():
    p = named({"name": "Inlet hole", "how": "faces", "faces": [1, "2"]}, {"name": "x0", "how": "x"},
              {"name": "inlet_hole!", "how": "faces", "faces": [3.7]}, {"name": "Bore", "how": "faces", "faces": [5]},
              refine=["x0", "Bore"])
    assert runner.face_groups(p["geometry"]) == {"inlet_hole": [3], "bore": [5]}
    assert runner.mesh_face_names(p) == {"bore"}
    p["mesh"]["layer"] = {"on": True, "name": "Inlet hole"}
    assert runner.mesh_face_names(p) == {"bore", "inlet_hole"}
    p["mesh"]["layer"] = {"on": True, "name": ""}
    assert runner.mesh_face_names(p) == {"bore"}
    assert runner.face_groups({}) == {} and runner.mesh_face_names(named()) == set()


def test_geometry_from_project_keeps_only_faces_the_mesh_needs(monkeypatch):
    from kelmora import partfile
    calls = []
    monkeypatch.setattr(partfile, "geometry_from_spec",
                        lambda g, dim, face_names, swept_layers: calls.append((g, dim, face_names, swept_layers)) or 1)
    plane = {"name": "x0", "how": "x"}
    p = named(plane, {"name": "Bore", "how": "faces", "faces": [5]}, {"name": "Out", "how": "faces", "faces": [6]},
              refine=["bore"])
    before = copy.deepcopy(p)
    runner.geometry_from_project(p, all_faces=False, swept_layers=4)
    g, dim, face_names, layers = calls[-1]
    assert [n["name"] for n in g["names"]] == ["x0", "Bore"] and (dim, face_names, layers) == (3, True, 4)
    runner.geometry_from_project(p)
    assert calls[-1] == (p["geometry"], 3, True, 0) and p == before
    runner.geometry_from_project(named(plane), all_faces=False)
    assert calls[-1][2] is False and calls[-1][0]["names"] == [plane]


@pytest.mark.parametrize("depth, size, layers", [(0.1, 0.01, 10), (0.1, 0.08, 2), (0.1, 0, 0), (0.875, 0.25, 4),
                                                 (0.625, 0.25, 2)])
def test_sweep_layers(monkeypatch, depth, size, layers):
    from kelmora import partfile
    monkeypatch.setattr(partfile, "single_extrusion", lambda g, dim: {"kind": "extrude"})
    monkeypatch.setattr(partfile, "extrusion_depth", lambda f: depth)
    p = named()
    p["mesh"].update(element="hex8", method="mapped")
    assert runner.sweep_layers(p, size) == layers


def test_sweep_layers_refusals(monkeypatch):
    from kelmora import partfile
    monkeypatch.setattr(partfile, "single_extrusion", lambda g, dim: {"kind": "extrude"})
    monkeypatch.setattr(partfile, "extrusion_depth", lambda f: 0.1)
    good = named()
    good["mesh"].update(element="hex8", method="mapped")
    assert runner.sweep_layers(good, 0.01) == 10
    for change in [lambda p: p.update(dim=2), lambda p: p["mesh"].update(method="free"),
                   lambda p: p["mesh"].update(method="swept"), lambda p: p["mesh"].update(element="tet4"),
                   lambda p: p["mesh"].update(local=[{"tags": [1]}]),
                   lambda p: p["geometry"].update(names=[{"name": "a", "how": "faces", "faces": [1]}]),
                   lambda p: p["geometry"].update(source="simple")]:
        p = copy.deepcopy(good)
        change(p)
        assert runner.sweep_layers(p, 0.01) == 0
    monkeypatch.setattr(partfile, "extrusion_depth", lambda f: (_ for _ in ()).throw(ValueError("no")))
    assert runner.sweep_layers(good, 0.01) == 0
    monkeypatch.setattr(partfile, "single_extrusion", lambda g, dim: None)
    assert runner.sweep_layers(good, 0.01) == 0


def test_apply_face_names_without_base_returns_the_same_spec():
    spec = {"kind": "rectangle", "lx": 1}
    assert runner.apply_face_names(spec, named({"name": "a", "how": "faces", "faces": [1]}))[0] is spec
    p = named(refine=["a"])
    same = {"kind": "file", "path": "/x/geometry.msh", "base": "/x/geometry.msh", "notes": []}
    out, mesh = runner.apply_face_names(same, p)
    assert out == same and out is not same and mesh is None



def test_a_meshing_makes_each_face_name_safe_once(fake, tmp_path, monkeypatch):
    """Every step of a meshing (the part's names, the swept layers, the names put on the
    finished mesh) made each name given by face number safe again, five times over: with
    250,000 names that was seconds of the meshing. Each is made safe once, and the finished
    mesh still gets every name but the one the refinement has asked of the part."""
    from kelmora import geometry, partfile
    safe, calls, regrouped = partfile.safe_name, [], []
    monkeypatch.setattr(partfile, "safe_name", lambda n: calls.append(n) or safe(n))
    monkeypatch.setattr(geometry, "regroup_msh", lambda base, target, groups, dim: regrouped.append(groups))
    monkeypatch.setattr(Mesh, "read", staticmethod(lambda path: Mesh.rectangle(1.0, 1.0, 1, 1, "quad4", 0.0)))
    p = built(2, refine=[{"name": "Face 3", "size": 0.01, "distance": 0.2}])
    p["geometry"]["names"] = [{"name": f"Face {i}", "how": "faces", "faces": [i]} for i in range(1, 201)]
    runner.build_mesh(p, str(tmp_path / "w"))
    assert [n for n in calls if n.startswith("Face ") and n != "Face 3"] == [f"Face {i}" for i in range(1, 201) if i != 3]
    (groups,) = regrouped
    assert len(groups) == 199 and "face_3" not in groups and groups["face_200"] == [200]
    calls.clear()    # with no control asking for a face, the window's mesh key makes none safe
    p["mesh"]["refine"] = []
    assert runner.kept_face_names(p) == [] and calls == []

TET10 = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1], [0.5, 0, 0], [0.5, 0.5, 0], [0, 0.5, 0], [0, 0, 0.5],
         [0, 0.5, 0.5], [0.5, 0, 0.5]]


@pytest.mark.parametrize("moved, folded", [
    (None, 0),                # straight edges
    ((0.52, 0.05, 0.05), 0),  # curved a little
    ((0.2, 0, 0), 1),         # the mid-side node past a quarter of its edge: folded at corner 0
    ((0.5, 0.3, 0.3), 1),     # an edge bent into the cell, past its middle
])
def test_quadratic_cells_folded_inside_are_counted(tmp_path, moved, folded):
    # one hand-made cell whose corners are a sound tetrahedron
    nodes = [list(p) for p in TET10]
    if moved is not None:
        nodes[4] = list(moved)
    lines = ["$MeshFormat", "2.2 0 8", "$EndMeshFormat", "$Nodes", str(len(nodes))]
    lines += [" ".join(map(str, [i + 1, *p])) for i, p in enumerate(nodes)]
    lines += ["$EndNodes", "$Elements", "1", "1 11 2 1 1 " + " ".join(str(i + 1) for i in range(10)), "$EndElements"]
    (tmp_path / "one.msh").write_text("\n".join(lines) + "\n")
    from kelmora import quality
    mesh = Mesh.read(str(tmp_path / "one.msh"))
    assert quality.cell_quality(mesh)[0] > 0.5
    assert runner.folded_cells(mesh) == folded
    assert runner.folded_cells(Mesh.cuboid(1, 1, 1, 2, 2, 2, "tet10")) == 0
