"""Recorded statements run through the real gmsh program: they parse and mesh there, and
script messages name caller text by number only, so it can neither end a string nor upset
Gmsh's message formatting."""

import itertools
import math
import os
import subprocess
import sys

import numpy as np
import pytest

from kelmora.geometry import Geometry

from geometry_support import (CUBE, GMSH, element_types, printed, run_gmsh, stand_in_triangles,
                              write_stl)

pytestmark = pytest.mark.skipif(GMSH is None, reason="the gmsh program is not installed")

LINE, TRI, QUAD, TET, HEX, PRISM, TRI6 = 1, 2, 3, 4, 5, 6, 9


def size(h):
    return [f"Mesh.MeshSizeMax = {h};"]


def bbox(var, kind, tag):
    return [f'bb[] = BoundingBox {kind}{{{var}[]}}; Printf("{tag} %g %g %g %g %g %g", bb[0], bb[1], bb[2], '
            f"bb[3], bb[4], bb[5]);"]


def assert_close(values, expected, tol):
    """Equal within tol (Gmsh pads bounding boxes a little)."""
    assert len(values) == len(expected)
    for v, e in zip(values, expected):
        assert abs(v - e) <= tol, (values, expected)


def test_planar_shapes_booleans_and_transformations_mesh(tmp_path):
    g = Geometry(2)
    plate = g.cut(g.rectangle(0, 0, 4, 2, corner_radius=0.2), g.disk(1, 1, 0.3))
    plate = g.cut(plate, g.polygon([(3, 0.5), (3.5, 0.5), (3.25, 1.2)]))
    e = g.disk(6, 1, 0.8, 0.4)
    cross = g.fuse(e, g.rotate(e, (6, 1, 0), (0, 0, 1), math.pi / 2, copy=True))
    g.translate(cross, (1, 0, 0))
    m = g.mirror(cross, (1, 0, 0, 0), copy=True)
    g.scale(m, (0, 0, 0), (1, 0.5, 1))
    both = g.intersect(g.rectangle(10, 0, 2, 2), g.translate(g.disk(11, 1, 1), (0.5, 0, 0), copy=True))
    extra = size(0.2) + bbox(plate.var, "Surface", "plate") + bbox(cross.var, "Surface", "cross") \
        + bbox(m.var, "Surface", "mirror") + bbox(both.var, "Surface", "both")
    rc, out = run_gmsh(tmp_path, g, extra, mesh=2)
    assert rc == 0, out
    assert_close(printed(out, "plate"), [0, 0, 0, 4, 2, 0], 1e-5)
    assert_close(printed(out, "cross"), [6.2, 0.2, 0, 7.8, 1.8, 0], 1e-5)
    assert_close(printed(out, "mirror"), [-7.8, 0.1, 0, -6.2, 0.9, 0], 1e-5)
    assert_close(printed(out, "both"), [10.5, 0, 0, 12, 2, 0], 1e-5)
    assert element_types(tmp_path)[TRI] > 100


def test_solids_shell_fillet_and_chamfer_mesh(tmp_path):
    g = Geometry(3)
    body = g.fuse(g.box(0, 0, 0, 2, 1, 1), g.cylinder((2, 0.5, 0.5), (1, 0, 0), 0.4))
    body = g.cut(body, g.cone((0.5, 0.5, 0), (0, 0, 1), 0.3, 0.1))
    body = g.fillet(body, [(-0.01, -0.01, 0.99, 2.01, 0.01, 1.01)], 0.1, what="fillet 'Fillet 1'")
    body = g.chamfer(body, [(-0.01, 0.99, 0.99, 2.01, 1.01, 1.01)], 0.1, what="chamfer 'Chamfer 1'")
    cup = g.shell(g.box(5, 0, 0, 1, 1, 1), [(4.99, -0.01, 0.99, 6.01, 1.01, 1.01)], 0.1)
    ring = g.fuse(g.sphere((8, 0, 0), 0.5), g.torus((8, 0, 0), 1, 0.2))
    extra = size(0.25) + bbox(body.var, "Volume", "body") + bbox(cup.var, "Volume", "cup") \
        + [f'Printf("counts %g %g %g", #{body.var}[], #{cup.var}[], #{ring.var}[]);']
    rc, out = run_gmsh(tmp_path, g, extra, mesh=3)
    assert rc == 0, out
    assert_close(printed(out, "body"), [0, 0, 0, 3, 1, 1], 1e-5)
    assert_close(printed(out, "cup"), [5, 0, 0, 6, 1, 1], 2e-3)
    assert printed(out, "counts")[:2] == [1, 1]
    assert element_types(tmp_path)[TET] > 100


def test_a_refusal_of_the_script_ends_the_run(tmp_path):
    # Gmsh 4.8.4 goes on after Error(): the fillet whose edge is gone failed again in
    # OpenCASCADE and the rest of the part was meshed, a minute on a flange with bolt holes.
    g = Geometry(3)
    body = g.box(0, 0, 0, 1, 1, 1)
    body = g.fillet(body, [(5, 5, 5, 6, 6, 6)], 0.1, what="fillet 'Round'")
    g.cut(body, g.cylinder((0.5, 0.5, -10), (0, 0, 20), 0.1))
    rc, out = run_gmsh(tmp_path, g, size(0.02), mesh=3)
    assert rc == 1
    errors = [line for line in out.splitlines() if line.startswith("Error")]
    assert errors == ["Error   : <label 1>: edge 1 was not found where it was picked; edit the <label 1> and "
                      "pick the edges again"]
    assert "Meshing" not in out


def test_profiles_become_solids(tmp_path):
    g = Geometry(3)
    bar = g.extrude(g.profile_rectangle(0, 0, 1, 0.5), (0, 0, 2))
    ring = g.revolve(g.profile_disk(3, 0, 0.25), (0, 0, 0), (0, 1, 0), 2 * math.pi)
    half = g.revolve(g.polygon([(5, 0), (6, 0), (5.5, 1)]), (0, 0, 0), (0, 1, 0), math.pi)
    wire = g._var()
    g._lines.append(f"w1 = newp; Point(w1) = {{9, 0, 0}}; w2 = newp; Point(w2) = {{9, 0, 2}}; "
                    f"w3 = newc; Line(w3) = {{w1, w2}}; {wire} = newll; Wire({wire}) = {{w3}};")
    pipe = g.sweep(g.translate(g.profile_disk(0, 0, 0.2), (9, 0, 0)), wire)
    sections = []
    for z, r in ((0, 1), (1, 0.5)):
        w = g._var()
        g._lines.append(f"c1 = newc; Circle(c1) = {{12, 0, {z}, {r}}}; {w} = newll; Wire({w}) = {{c1}};")
        sections.append(w)
    loft = g.loft(sections)
    ruled = g.loft(sections, ruled=True)
    counts = " ".join(f"#{s.var}[]" for s in (bar, ring, half, pipe, loft, ruled))
    extra = size(0.3) + bbox(ring.var, "Volume", "ring") + [f'Printf("counts{" %g" * 6}", {counts.replace(" ", ", ")});']
    rc, out = run_gmsh(tmp_path, g, extra, mesh=3)
    assert rc == 0, out
    assert_close(printed(out, "ring"), [-3.25, -0.25, -3.25, 3.25, 0.25, 3.25], 1e-3)
    assert printed(out, "counts") == [1, 1, 1, 1, 1, 1]


SQUARE = [("line", (-0.02, -0.02), (0.02, -0.02)), ("line", (0.02, -0.02), (0.02, 0.02)),
          ("line", (0.02, 0.02), (-0.02, 0.02)), ("line", (-0.02, 0.02), (-0.02, -0.02))]


def test_lofts_through_sketch_wires_are_matched(tmp_path):
    # A square to a circle of 30 mm 40 mm above it, and back from the circle drawn the
    # other way round: 45,163.17 mm^3 each (an hourglass of 16,247 mm^3 unmatched), with no
    # loose curve or point of the wires as given left beside the solids.
    from kelmora import sketch
    g = Geometry(3)
    square = sketch.wire_from_segments(g, {"plane": "XY"}, SQUARE)
    up = g.loft([square, sketch.wire_from_segments(g, {"plane": "XY", "offset": 0.04}, [("circle", (0, 0), 0.015)])])
    g.translate(up, (0.1, 0, 0))
    down = g.loft([sketch.wire_from_segments(g, {"plane": "XY"}, sketch.reversed_segments(
        [("arc", (0.015, 0), (0, 0), (0, 0.015)), ("arc", (0, 0.015), (0, 0), (-0.015, 0)),
         ("arc", (-0.015, 0), (0, 0), (0, -0.015)), ("arc", (0, -0.015), (0, 0), (0.015, 0))])),
        sketch.wire_from_segments(g, {"plane": "XY", "offset": 0.04}, SQUARE)], ruled=True)
    extra = [f'Printf("volumes %.12g %.12g", Mass Volume{{{up.var}[0]}}, Mass Volume{{{down.var}[0]}});',
             'pp[] = Point{:}; cc[] = Curve{:}; Printf("counts %g %g", #pp[], #cc[]);']
    rc, out = run_gmsh(tmp_path, g, extra)
    assert rc == 0, out
    assert printed(out, "volumes") == pytest.approx([45163.17e-9] * 2, rel=1e-6)
    assert printed(out, "counts") == [16, 24]


def test_a_loft_that_comes_out_twisted_stops_gmsh(tmp_path):
    # Wires the sketch module would have matched, but recorded twisted: the loft's volume
    # is not the one its sections span, and Gmsh says so naming the caller's feature.
    from kelmora import sketch
    g = Geometry(3)
    low = sketch.wire_from_segments(g, {"plane": "XY"}, SQUARE)
    high = sketch.wire_from_segments(g, {"plane": "XY", "offset": 0.04}, SQUARE[1:] + SQUARE[:1])
    known = g._sections[high]
    g._sections[high] = (known[0], known[1][-1:] + known[1][:-1])
    g.loft([low, high], what="loft 'Twisted \"x\"'")
    rc, out = run_gmsh(tmp_path, g)
    assert rc == 1
    errors = [g._readable(line) for line in out.splitlines() if line.startswith("Error")]
    assert errors == ["Error   : loft 'Twisted \"x\"': the loft came out twisted; make the sections more alike or "
                      "add a section between them"]


def test_layered_extrusion_meshes_as_swept_hexahedra_and_prisms(tmp_path):
    g = Geometry(3)
    profile = g.fuse(g.profile_rectangle(0, 0, 2, 1), g.profile_rectangle(2, 0, 1, 1))
    g.extrude(profile, (0, 0, 1), layers=4)
    statements, h, _ = g._options("hex8", "swept", "auto", 0.25)
    rc, out = run_gmsh(tmp_path / "hex", g, statements + size(h), mesh=3)
    assert rc == 0, out
    types = element_types(tmp_path / "hex")
    assert types[HEX] > 0 and TET not in types and PRISM not in types
    statements, h, _ = g._options("prism6", "swept", "hxt", 0.25)
    rc, out = run_gmsh(tmp_path / "prism", g, statements + size(h), mesh=3)
    assert rc == 0, out
    types = element_types(tmp_path / "prism")
    assert types[PRISM] > 0 and TET not in types and HEX not in types


@pytest.mark.parametrize("element, method, algorithm, expect", [
    ("quad4", "free", "auto", QUAD),
    ("quad9", "free", "frontal_delaunay", 10),
    ("quad_dominant", "free", "packing", QUAD),
    ("quad4", "mapped", "auto", QUAD),
    ("tri3", "free", "frontal_quads", TRI),
    ("tri6", "mapped", "delaunay", TRI6),
])
def test_2d_option_statements_mesh(tmp_path, element, method, algorithm, expect):
    g = Geometry(2)
    g.cut(g.rectangle(0, 0, 2, 1), g.disk(0.5, 0.5, 0.2))
    statements, h, _ = g._options(element, method, algorithm, 0.1)
    rc, out = run_gmsh(tmp_path, g, statements + size(h), mesh=2)
    assert rc == 0, out
    types = element_types(tmp_path)
    assert types[expect] > 0
    if element in ("quad4", "quad9"):
        assert TRI not in types and TRI6 not in types


def test_3d_free_options_mesh(tmp_path):
    g = Geometry(3)
    g.box(0, 0, 0, 1, 1, 1)
    for element, algorithm, expect in (("hex8", "frontal", HEX), ("tet10", "hxt", 11)):
        statements, h, _ = g._options(element, "free", algorithm, 0.25)
        rc, out = run_gmsh(tmp_path / element, g, statements + size(h), mesh=3)
        assert rc == 0, out
        assert element_types(tmp_path / element)[expect] > 0


def test_cad_parts_are_read_in_metres_and_scaled(tmp_path):
    src = tmp_path / "src"
    src.mkdir()
    (src / "box.geo").write_text('SetFactory("OpenCASCADE");\nBox(1) = {0, 0, 0, 10, 20, 30};\n')
    for ext in ("step", "brep"):
        run = subprocess.run([GMSH, "box.geo", "-0", "-o", f"box.{ext}"], cwd=src, capture_output=True, text=True,
                             timeout=60)
        assert run.returncode == 0, run.stdout + run.stderr
        os.rename(src / f"box.{ext}", src / f"Box.{ext.upper()}")
    g = Geometry(3)
    step = g.import_cad(str(src / "Box.STEP"), scale=0.5)
    brep = g.import_cad(str(src / "Box.BREP"), units="mm", heal=False)
    both = g.fuse(g.translate(step, (1, 0, 0), copy=True), brep)
    g.conformal()
    extra = bbox(step.var, "Volume", "step") + bbox(brep.var, "Volume", "brep") + bbox(both.var, "Volume", "both") \
        + ["Coherence;"] + size(0.005)
    rc, out = run_gmsh(tmp_path / "run", g, extra, mesh=3)
    assert rc == 0, out
    assert_close(printed(out, "step"), [0, 0, 0, 0.005, 0.01, 0.015], 1e-4)  # mm stored, metres read
    assert_close(printed(out, "brep"), [0, 0, 0, 0.01, 0.02, 0.03], 1e-4)
    assert element_types(tmp_path / "run")[TET] > 0


def sphere_triangles(r, rings=8, segments=16):
    """A closed latitude-longitude sphere about the origin, outward."""
    def at(i, j):
        a, b = math.pi * i / rings, 2 * math.pi * (j % segments) / segments
        return [round(r * math.sin(a) * math.cos(b), 12), round(r * math.sin(a) * math.sin(b), 12),
                round(r * math.cos(a), 12)]
    tri = []
    for i in range(rings):
        for j in range(segments):
            if i > 0:
                tri.append([at(i, j), at(i + 1, j), at(i, j + 1)])
            if i < rings - 1:
                tri.append([at(i, j + 1), at(i + 1, j), at(i + 1, j + 1)])
    return tri


COUNTS = ['fs[] = Surface{:}; fc[] = Curve{:}; Printf("faces %g %g", #fs[], #fc[]);']


def test_stl_region_meshes(tmp_path, monkeypatch):
    monkeypatch.setitem(sys.modules, "kelmora.triangles", stand_in_triangles())
    write_stl(tmp_path / "cube_mm.stl", CUBE * 1000)
    # A box of twelve triangles keeps its six faces and twelve edges, remeshed or not.
    for remesh in (True, False):
        g = Geometry(3)
        g.import_stl(str(tmp_path / "cube_mm.stl"), scale=0.001, remesh=remesh)
        folder = tmp_path / f"remesh_{remesh}"
        rc, out = run_gmsh(folder, g, bbox("stl", "Volume", "stl") + size(0.2) + COUNTS, mesh=3)
        assert rc == 0, out
        assert_close(printed(out, "stl"), [0, 0, 0, 1, 1, 1], 1e-3)
        assert printed(out, "faces") == [6, 12]
        assert element_types(folder)[TET] > 0
    # A sphere is one smooth closed patch: it is remeshed too.
    write_stl(tmp_path / "ball.stl", sphere_triangles(0.5))
    g = Geometry(3)
    g.import_stl(str(tmp_path / "ball.stl"))
    rc, out = run_gmsh(tmp_path / "ball", g, bbox("stl", "Volume", "stl") + size(0.1), mesh=3)
    assert rc == 0 and "Error" not in out, out
    assert_close(printed(out, "stl"), [-0.5, -0.5, -0.5, 0.5, 0.5, 0.5], 1e-3)
    assert element_types(tmp_path / "ball")[TET] > 0


def tet_volume(folder):
    """The volume of the tetrahedra in out.msh (MSH 2.2)."""
    with open(os.path.join(folder, "out.msh")) as f:
        text = f.read()
    nodes = {}
    for line in text.split("$Nodes\n")[1].split("$EndNodes")[0].splitlines()[1:]:
        w = line.split()
        nodes[int(w[0])] = np.array([float(x) for x in w[1:4]])
    total = 0.0
    for line in text.split("$Elements\n")[1].split("$EndElements")[0].splitlines()[1:]:
        w = [int(x) for x in line.split()]
        if w[1] == TET:
            a, b, c, d = (nodes[k] for k in w[-4:])
            total += abs(np.dot(b - a, np.cross(c - a, d - a))) / 6
    return total


def test_stl_of_several_bodies_meshes_one_volume_each(tmp_path):
    # the real reader and check: the shells are found by the library's own kernel
    cube = np.asarray(CUBE, dtype=float)
    ball = np.asarray(sphere_triangles(0.5)) + [3, 0.5, 0.5]
    # a box with a box-shaped cavity holding a loose block: the cavity's faces face inwards
    cavity = (cube * 2 + 1)[:, ::-1]
    block = cube + 1.5
    cases = {"beside": (np.concatenate([cube * 2, ball]), 2, 8 + ball_volume(ball)),
             "cavity": (np.concatenate([cube * 4, cavity, block]), 2, 64 - 8 + 1)}
    # kept as triangles, the volume is the surfaces' own; remeshed, the ball's smooth patch is
    # rebuilt a little inside its facets
    for (name, (tri, volumes, volume)), remesh in itertools.product(cases.items(), (False, True)):
        write_stl(tmp_path / f"{name}.stl", tri)
        g = Geometry(3)
        g.import_stl(str(tmp_path / f"{name}.stl"), remesh=remesh)
        folder = tmp_path / f"{name}_{remesh}"
        rc, out = run_gmsh(folder, g, size(0.25) + ['Printf("bodies %g", #stl[]);'], mesh=3)
        assert rc == 0 and "Error" not in out, out
        assert printed(out, "bodies") == [volumes], name
        assert tet_volume(folder) == pytest.approx(volume, rel=0.01 if remesh else 1e-9), (name, remesh)


def box(lo, hi, hollow=False):
    """The twelve triangles of a box, outward (inward for the wall of a hollow)."""
    tri = np.asarray(CUBE, dtype=float) * (np.subtract(hi, lo)) + lo
    return tri[:, ::-1] if hollow else tri


# Bodies that touch or cross cannot be told apart; refused naming the first triangle of each.
# Each case: the boxes in file order, and the two first triangles named.
MEETING = {
    "crossing": ("cross", [box((0, 0, 0), (20, 20, 10)), box((10, 0, 0), (30, 10, 10))]),
    "hollow_poking_out": ("cross", [box((0, 0, 0), (40, 40, 40)), box((10, 10, -10), (30, 45, 25), True)]),
    "hollow_on_floor": ("touch", [box((0, 0, 0), (40, 40, 40)), box((10, 10, 0), (30, 30, 20), True)]),
    "face_against_face": ("touch", [box((0, 0, 0), (20, 20, 10)), box((5, 5, 10), (10, 10, 15))]),
    "shared_face": ("touch", [box((0, 0, 0), (10, 10, 10)), box((10, 0, 0), (20, 10, 10))]),
    "shared_edge": ("touch", [box((0, 0, 0), (10, 10, 10)), box((10, 10, 0), (20, 20, 10))]),
    "shared_corner": ("touch", [box((0, 0, 0), (1, 1, 1)), box((1, 1, 1), (2, 2, 2))]),
    "third_crosses_second": ("cross", [box((0, 0, 0), (1, 1, 1)), box((5, 0, 0), (7, 1, 1)),
                                       box((6, 0.5, 0.5), (8, 2, 2))]),
}


@pytest.mark.parametrize("case", MEETING)
def test_stl_bodies_that_touch_or_cross_are_refused(tmp_path, case):
    how, boxes = MEETING[case]
    write_stl(tmp_path / f"{case}.stl", np.concatenate(boxes))
    first = 1 + 12 * (len(boxes) - 2)
    with pytest.raises(ValueError, match=rf"^{case}\.stl: the closed surfaces that begin at triangles "
                                         rf"{first} and {first + 12} {how} one another"):
        Geometry(3).import_stl(str(tmp_path / f"{case}.stl"))


def test_stl_triangles_with_two_corners_on_one_point_are_left_out(tmp_path):
    """Exporters leave needles, two of whose corners are one point: such a triangle bounds
    nothing, yet adds an edge from a point to itself and another edge twice, an open and a
    non-manifold edge of a closed surface (the kernel's propeller.stl was refused so)."""
    from kelmora.geometry import cad_info
    needle, point = [[0, 0, 0], [0, 0, 0], [1, 0, 0]], [[1, 1, 1]] * 3
    write_stl(tmp_path / "needles.stl", np.concatenate([[needle], box((0, 0, 0), (1, 1, 1)), [point]]))
    assert cad_info(str(tmp_path / "needles.stl"))["volumes"] == 1
    for remesh in (False, True):
        g = Geometry(3)
        g.import_stl(str(tmp_path / "needles.stl"), remesh=remesh)
        folder = tmp_path / f"remesh_{remesh}"
        rc, out = run_gmsh(folder, g, size(0.25), mesh=3)
        assert rc == 0 and "Error" not in out, out
        assert tet_volume(folder) == pytest.approx(1, rel=1e-9)
    # A refusal still names the triangles as the file numbers them.
    write_stl(tmp_path / "crossing.stl", np.concatenate([[needle], box((0, 0, 0), (20, 20, 10)),
                                                         box((10, 0, 0), (30, 10, 10))]))
    with pytest.raises(ValueError, match="^crossing.stl: the closed surfaces that begin at triangles 2 and 14 cross"):
        Geometry(3).import_stl(str(tmp_path / "crossing.stl"))
    # A file of no triangle says so naming the file; one of no triangle but such, or whose one
    # damaged number makes all its other corners one point beside it, is the open surface it is.
    damaged = box((0, 0, 0), (1, 1, 1))
    damaged[damaged[:, :, 0] == 1] = 3e38
    write_stl(tmp_path / "empty.stl", np.zeros((0, 3, 3)))
    write_stl(tmp_path / "points.stl", [point, needle])
    write_stl(tmp_path / "damaged.stl", damaged)
    with pytest.raises(ValueError, match="^empty.stl contains no triangles$"):
        cad_info(str(tmp_path / "empty.stl"))
    with pytest.raises(ValueError, match="^empty.stl contains no triangles$"):
        Geometry(3).import_stl(str(tmp_path / "empty.stl"))
    for name in ("points.stl", "damaged.stl"):
        assert cad_info(str(tmp_path / name))["volumes"] == 0
        with pytest.raises(ValueError, match=rf"^{name} is not a closed surface \(\d+ open edges, \d+ non-manifold edges\)"):
            Geometry(3).import_stl(str(tmp_path / name))


def test_an_stl_surface_gmsh_cannot_mesh_anew_is_said_so_and_meshes_as_it_comes(tmp_path):
    """A sliver of three corners on one edge of a closed cube: remeshed, Gmsh's rebuilt patches
    fall flat ("Singular matrix", "No elements in volume"), which was said as a part whose
    surface crosses itself and must be mended; kept as its triangles, it fills."""
    cube = box((0, 0, 0), (1, 1, 1))
    a, b, c = cube[0]
    m = (a + b) / 2
    rest = [t for t in cube[1:] if not ({tuple(a), tuple(b)} <= {tuple(p) for p in t})]
    across = [t for t in cube[1:] if {tuple(a), tuple(b)} <= {tuple(p) for p in t}]
    write_stl(tmp_path / "sliver.stl", np.concatenate([[[a, m, c], [m, b, c]], rest, across, [[b, a, m]]]))
    with pytest.raises(RuntimeError, match='^a smooth patch of the imported surface cannot be meshed anew: import it '
                                           'with "Remesh the surface at the chosen element size" off'):
        g = Geometry(3)
        g.import_stl(str(tmp_path / "sliver.stl"))
        g.mesh(0.25)
    g = Geometry(3)
    g.import_stl(str(tmp_path / "sliver.stl"), remesh=False)
    tets = g.mesh(0.25).cells_by_type()["tet4"][0]
    assert len(tets) > 0


def test_stl_bodies_apart_or_nested_are_kept(tmp_path):
    # a gap of a thousandth of the part, a hollow clear of its walls, and a body in that hollow
    cases = {"gap": [box((0, 0, 0), (10, 10, 10)), box((10.01, 0, 0), (20, 10, 10))],
             "nested": [box((0, 0, 0), (40, 40, 40)), box((10, 10, 0.5), (30, 30, 20), True),
                        box((15, 15, 5), (20, 20, 10))]}
    for name, boxes in cases.items():
        write_stl(tmp_path / f"{name}.stl", np.concatenate(boxes))
        Geometry(3).import_stl(str(tmp_path / f"{name}.stl"))


def ball_volume(tri):
    """The volume the closed triangles hold."""
    t = np.asarray(tri, dtype=float)
    return float(np.einsum("ij,ij->i", t[:, 0], np.cross(t[:, 1], t[:, 2])).sum() / 6)


def test_boundary_names_gmsh_takes(tmp_path):
    g = Geometry(2)
    g.rectangle(0, 0, 1, 1)
    extra = []
    for name, x in (("123", 0), ("_a", 1), ("Inlet_2", None)):
        g.name_boundary(name, x=x, y=None if x is not None else 0)
    for name, boxes in g._names.items():
        extra += [f"n_{name}[] = Curve In BoundingBox{{{boxes[0]}}};", f'Physical Curve("{name}") = {{n_{name}[]}};']
    rc, out = run_gmsh(tmp_path, g, extra + size(0.5), mesh=2)
    assert rc == 0, out
    text = (tmp_path / "out.msh").read_text()
    assert all(f'"{name}"' in text for name in ("123", "_a", "Inlet_2"))


# ---- caller text inside script messages --------------------------------------------------

INJECTION = '"); SystemCall "touch {sentinel}"; Error("'


@pytest.mark.parametrize("operation", ["shell", "fillet", "chamfer"])
def test_feature_names_cannot_add_statements(tmp_path, operation):
    sentinel = tmp_path / "ran"
    what = f"{operation} '{INJECTION.format(sentinel=sentinel)} 100% %n %s \\ x\r\ny'"
    g = Geometry(3)
    b = g.box(0, 0, 0, 1, 1, 1)
    nowhere = [(5, 5, 5, 6, 6, 6)]
    if operation == "shell":
        g.shell(b, nowhere, 0.1, what=what)
    else:
        getattr(g, operation)(b, nowhere, 0.1, what=what)
    rc, out = run_gmsh(tmp_path / "run", g)
    assert rc == 1, out  # Gmsh stops on the message; it neither crashes (134, 139) nor goes on
    assert not sentinel.exists()
    message = [line for line in out.splitlines() if "was not found where it was picked" in line]
    assert len(message) == 1 and "<label 1>: " in message[0] and "SystemCall" not in out
    noun = "face" if operation == "shell" else "edge"
    assert g._readable(message[0]).endswith(f"{what}: {noun} 1 was not found where it was picked; edit the {what} "
                                            f"and pick the {noun}s again")


def test_single_solid_check_names_the_feature(tmp_path):
    g = Geometry(3)
    two = g.fuse(g.box(0, 0, 0, 1, 1, 1), g.box(3, 0, 0, 1, 1, 1))
    g.shell(two, [], 0.1, what="shell 'Shell 1'")
    rc, out = run_gmsh(tmp_path, g)
    assert rc == 1 and "<label 1>: the body must be a single solid" in out, out
    with pytest.raises(RuntimeError, match="shell 'Shell 1': the body must be a single solid"):
        g.mesh(0.5)


def test_cad_file_names_cannot_add_statements(tmp_path):
    sentinel = tmp_path / "ran"
    name = f'x{INJECTION.format(sentinel=sentinel)}%n%s.step'.replace("/", "_")
    path = tmp_path / name
    path.write_text("not a STEP file")
    g = Geometry(3)
    g.import_cad(str(path))
    rc, out = run_gmsh(tmp_path / "run", g)
    assert rc == 1, out
    assert not sentinel.exists()
    assert "Error   : <label 1> contains no volumes" in out.splitlines() and "SystemCall" not in out, out
    with pytest.raises(RuntimeError) as err:
        g.mesh(0.5)
    assert f"Error   : {name} contains no volumes" in str(err.value).splitlines()


def cell_measure(mesh):
    """The area (2D) or volume (3D) the mesh's linear cells fill."""
    kind, (cells, _) = next(iter(mesh.cells_by_type().items()))
    p = mesh.nodes[cells]
    if kind == "tri3":
        return 0.5 * np.abs(np.cross(p[:, 1] - p[:, 0], p[:, 2] - p[:, 0])[:, 2]).sum()
    return np.abs(np.einsum("ij,ij->i", p[:, 1] - p[:, 0], np.cross(p[:, 2] - p[:, 0], p[:, 3] - p[:, 0]))).sum() / 6


# Faces united where they only touch along an edge were meshed twice over (Gmsh kept them beside
# the face it merged them into): the channel's branch, rectangles side by side, and a profile of
# them extruded; faces that overlap, then one that touches, and the other way round.
@pytest.mark.parametrize("dim, rects, exact", [
    (2, [(0, 0, 6, 1), (2.5, 1, 1, 3)], 9.0),
    (2, [(0, 0, 6, 1), (0, 1, 6, 1)], 12.0),
    (2, [(0, 0, 1, 1), (1, 0, 1, 1), (0.5, 0.5, 1, 1)], 2.5),
    (2, [(0, 0, 1, 1), (0.5, 0.5, 1, 1), (1.5, 0, 1, 1)], 2.75),
    (3, [(0, 0, 6, 1), (2.5, 1, 1, 3)], 4.5),
])
def test_faces_united_along_an_edge_are_meshed_once(dim, rects, exact):
    g = Geometry(dim)
    make = g.rectangle if dim == 2 else g.profile_rectangle
    shape = make(*rects[0])
    for r in rects[1:]:
        shape = g.fuse(shape, make(*r))
    if dim == 3:
        g.extrude(shape, (0, 0, 0.5))
    mesh = g.mesh(0.25)
    assert cell_measure(mesh) == pytest.approx(exact, rel=1e-9)
    if rects[1] == (0, 1, 6, 1):
        # Conduction across the plate stacked of two: its heat flow, not twice it.
        from kelmora import Conduction
        g.name_boundary("hot", x=0.0)
        g.name_boundary("cold", x=6.0)
        c = Conduction(g.mesh(0.25), 1.0)
        c.fix("hot", 100.0)
        c.fix("cold", 0.0)
        assert c.solve().heat_in("hot") == pytest.approx(100 * 2 / 6, rel=1e-9)


def test_faces_united_along_an_edge_leave_no_seam_inside():
    """The branch on the channel is one face with it: a name on the plane of the channel's
    walls takes those walls, not a seam across the branch's foot."""
    g = Geometry(2)
    g.fuse(g.rectangle(0, 0, 6, 1), g.rectangle(2.5, 1, 1, 3))
    g.name_boundary("walls", y=1.0)
    mesh = g.mesh(0.1)
    x = mesh.nodes[mesh.facets("walls")["line2"]].mean(1)[:, 0]
    assert np.all((x < 2.5) | (x > 3.5)) and np.sum(x < 2.5) > 10 and np.sum(x > 3.5) > 10
