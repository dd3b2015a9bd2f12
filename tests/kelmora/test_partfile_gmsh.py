"""Parts of every feature kind built from their descriptions and meshed by the real gmsh,
with the boundary names the build gives them."""

import concurrent.futures
import os
import shutil
import subprocess

import numpy as np
import pytest

from kelmora import partfile as pf

from geometry_support import CUBE, GMSH, write_stl
from part_support import block, chain, circle, extrude, feat, points, rect, part_file, with_circle

pytestmark = pytest.mark.skipif(GMSH is None, reason="the gmsh program is not installed")

SIZE = 0.02
TOP = 0.03  # the top face of the block


def parts(folder):
    """(description, dimension, build keywords, mesh keywords) of one part per feature kind."""
    out = {}
    out["draft"] = (part_file(3, extrude("Boss", with_circle(rect(0, 0, 0.1, 0.08), 0.05, 0.04, 0.015), 0.03, draft=5)),)
    out["revolve"] = (part_file(3, feat("revolve", "Ring", sketch=rect(0.02, 0, 0.04, 0.03), axis="v")),)
    out["revolve_half"] = (part_file(3, feat("revolve", "Half", sketch=rect(0.02, 0, 0.04, 0.03), axis="v", angle=180)),)
    out["sweep"] = (part_file(3, feat("sweep", "Pipe", sketch=circle(0, 0, 0.005, plane="YZ"),
                                 path=chain([(0, 0), (0.1, 0), (0.15, 0.05)]))),)
    # A rod swept along the top of a block, flush with its front and back; a rod swept alone;
    # an upright pin: their flat ends lie on the part's box.
    out["sweep_on_block"] = (part_file(3, block(dx=0.04, dy=0.02, dz=0.01), feat(
        "sweep", "Rod", sketch=circle(0.02, 0.02, 0.002), path=chain([(0.02, 0.0), (0.02, 0.01)], plane="XZ",
                                                                    offset=0.02))),)
    out["tube"] = (part_file(3, feat("sweep", "Tube", sketch=circle(0, 0, 0.004, plane="XZ"),
                                     path=chain([(0, 0), (0, 0.05)]))),)
    out["pin"] = (part_file(3, feat("cylinder", "Pin", x=0, y=0, z=0, ax=0, ay=0, az=0.02, r=0.005)),)
    # A through hole drilled square to the chamfer of a block's top front edge: it leaves by
    # the bottom, whose box the modeller grows past the naming slack.
    slant = points([(0.02, 0.005 * 2 ** 0.5)], plane="Chamfer")
    out["slanted_hole"] = (part_file(3, extrude("Block", rect(0, 0, 0.04, 0.04), 0.02),
                                     feat("chamfer", "Bevel", edges=[[-0.001, -0.001, 0.019, 0.041, 0.001, 0.021]],
                                          distance=0.01),
                                     feat("plane", "Chamfer", op="ref", how="points", p1=[0, 0, 0.01],
                                          p2=[0.04, 0, 0.01], p3=[0, 0.01, 0.02]),
                                     feat("hole", "Drill", sketch=slant, size="M6", end="through")),
                           3, {}, {"size": 0.004})
    out["loft"] = (part_file(3, feat("loft", "Taper", sections=[circle(0, 0, 0.02), circle(0, 0, 0.01, offset=0.05)])),)
    out["loft_ruled"] = (part_file(3, feat("loft", "Ruled", ruled=True, sections=[
        rect(-0.02, -0.02, 0.02, 0.02), rect(-0.01, -0.01, 0.01, 0.01, offset=0.05)])),)
    out["rib"] = (part_file(3, block(dz=0.01), feat("rib", "Rib", sketch=chain([(0.01, 0.01), (0.09, 0.05)], offset=0.01),
                                               thickness=0.004, depth=0.02)),)
    out["holes"] = (part_file(3, block(dy=0.1),
                         feat("hole", "Simple", sketch=points([(0.02, 0.02)], offset=TOP), size="M6", depth=0.01),
                         feat("hole", "Cbore", sketch=points([(0.05, 0.02)], offset=TOP), type="cbore", size="M8",
                              end="through"),
                         feat("hole", "Csk", sketch=points([(0.08, 0.02)], offset=TOP), type="csk", size="M6",
                              depth=0.012),
                         feat("hole", "Tapped", sketch=points([(0.05, 0.07), (0.08, 0.07)], offset=TOP),
                              type="tapped", size="M10", end="through")),)
    out["fillet"] = (part_file(3, block(),
                          feat("fillet", "Round", edges=[[-0.001, -0.001, 0.029, 0.101, 0.001, 0.031]], radius=0.005),
                          feat("chamfer", "Bevel", edges=[[-0.001, 0.059, 0.029, 0.101, 0.061, 0.031]],
                               distance=0.004)),)
    out["shell"] = (part_file(3, block(), feat("shell", "Cup", faces=[[-0.001, -0.001, 0.029, 0.101, 0.061, 0.031]],
                                          thickness=0.004)),)
    out["patterns"] = (part_file(3, block(dx=0.2),
                            feat("cylinder", "Bore", op="cut", x=0.02, y=0.03, z=-0.01, ax=0, ay=0, az=0.05, r=0.005),
                            feat("pattern_linear", "Row", source="Bore", dx=1, count=3, spacing=0.03),
                            feat("hole", "Drill", sketch=points([(0.15, 0.045)], offset=TOP), size="M4", end="through"),
                            feat("pattern_circular", "Ring", source="Drill", x=0.15, y=0.03, count=3),
                            feat("mirror", "Twin", source="Bore", plane="YZ", offset=0.1),
                            feat("mirror", "Twin hole", source="Drill", plane="XZ", offset=0.03)),
                       3, {}, {"size": 0.01})
    out["mirror_body"] = (part_file(3, block(), feat("mirror", "Whole", source="(whole body)", plane="YZ", offset=0.1)),)
    tunnel = {"on": True, "upstream": 1, "downstream": 2, "side": 1}
    out["tunnel"] = (part_file(3, block(dx=0.05, dy=0.02, dz=0.02), tunnel=tunnel),)
    out["tunnel_floor"] = (part_file(3, block(dx=0.05, dy=0.02, dz=0.02), tunnel=dict(tunnel, floor=True)),)
    out["tunnel_2d"] = (part_file(2, feat("disk", "Cylinder", xc=0, yc=0, r=0.01), tunnel=tunnel), 2)
    out["plain_2d"] = (part_file(2, feat("rectangle", "Plate", x=0, y=0, width=0.2, height=0.1, radius=0.01),
                            feat("disk", "Hole", op="cut", xc=0.05, yc=0.05, r=0.02),
                            feat("ellipse", "Slot", op="cut", xc=0.12, yc=0.05, rx=0.01, ry=0.03),
                            feat("polygon", "Notch", op="cut", points="0.16 0, 0.2 0, 0.2 0.04"),
                            feat("sketch", "Boss", sketch=circle(0.2, 0.1, 0.01, plane="YZ", offset=0.3))), 2)
    # Cuts named like the sides, like the mesher's own sets, alike, too long for Gmsh, and
    # with a character that is not text: each keeps a set of its own.
    cut_names = ["Left", "domain", "Boundary", "x" * 1100, "\ud800", "Slot", "Slot", "Point_61"]
    out["names_2d"] = (part_file(2, feat("rectangle", "Plate", x=0, y=0, width=0.34, height=0.1), *[
        feat("disk", n, op="cut", xc=0.03 + 0.04 * i, yc=0.05, r=0.01) for i, n in enumerate(cut_names)]), 2, {},
                       {"entity_sets": True})
    out["profile"] = (part_file(3, feat("rectangle", "Plate", x=0, y=0, width=0.2, height=0.1),
                           feat("disk", "Hole", op="cut", xc=0.03, yc=0.05, r=0.01),
                           feat("pattern_linear", "Holes", source="Hole", dx=1, dz=1, count=3, spacing=0.05),
                           extrude={"on": True, "depth": 0.02, "layers": 0}),)
    out["solids"] = (part_file(3, block(), feat("sphere", "Ball", xc=0.1, yc=0.03, zc=0.015, r=0.02),
                          feat("cone", "Tip", x=0, y=0.03, z=0.015, ax=-0.03, ay=0, az=0, r1=0.01, r2=0),
                          feat("torus", "Ring", op="cut", xc=0.05, yc=0.03, zc=0.03, r1=0.015, r2=0.004)),)
    plate = with_circle(rect(0, 0, 0.1, 0.06), 0.05, 0.03, 0.01)
    out["swept"] = (part_file(3, extrude("Plate", rect(0, 0, 0.1, 0.06), 0.02),
                         extrude("Bore", circle(0.03, 0.03, 0.01), op="cut", mode="through")),
                    3, {"swept_layers": 3}, {"element": "hex8", "method": "swept"})
    # Imported parts: a STEP block written by gmsh and a closed STL cube.
    geo = os.path.join(folder, "block.geo")
    with open(geo, "w") as f:
        f.write('SetFactory("OpenCASCADE");\nBox(1) = {0, 0, 0, 40, 20, 10};\n')
    step = os.path.join(folder, "block.step")
    subprocess.run([GMSH, geo, "-0", "-o", step, "-format", "step"], check=True, capture_output=True, timeout=60)
    out["step"] = (part_file(3, pf.import_feature(step, 3)),)
    # The same part carried inside a geometry file and unpacked from it.
    kxgeo, carried = os.path.join(folder, "block.kxgeo"), os.path.join(folder, "carried.step")
    shutil.copyfile(step, carried)
    pf.save_kxgeo(kxgeo, part_file(3, pf.import_feature(carried, 3)), 3)
    os.remove(carried)
    with pytest.MonkeyPatch.context() as mp:
        mp.setenv("KELMORA_CACHE", os.path.join(folder, "cache"))
        out["step_file"] = pf.load_kxgeo(kxgeo)
    stl = os.path.join(folder, "cube.stl")
    write_stl(stl, CUBE * 0.05)
    out["stl"] = (part_file(3, pf.import_feature(stl, 3)),)
    return out


def build_and_mesh(item):
    key, (g, *rest) = item
    dim = rest[0] if rest else 3
    build = rest[1] if len(rest) > 1 else {}
    mesh_kw = dict(rest[2]) if len(rest) > 2 else {}
    try:
        geo, names = pf.geometry_from_spec(g, dim, **build)
        return key, (names, geo.mesh(mesh_kw.pop("size", SIZE), **mesh_kw))
    except Exception as e:  # reported by the test of that part
        return key, e


@pytest.fixture(scope="module")
def meshed(tmp_path_factory):
    """Every part built and meshed; the gmsh runs go four at a time."""
    folder = str(tmp_path_factory.mktemp("parts"))
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        return dict(pool.map(build_and_mesh, parts(folder).items()))


def result(meshed, key):
    r = meshed[key]
    if isinstance(r, Exception):
        raise r
    names, mesh = r
    assert mesh.n_cells > 0
    return names, mesh, set(mesh.facet_set_names)


NAMES_2D = ["left", "right", "bottom", "top", "left_2", "domain_2", "boundary_2", "x" * 120, "shape", "slot", "slot_2",
            "point_61_2"]
Z_UP = ["left", "right", "front", "back", "bottom", "top"]
Y_UP = ["left", "right", "bottom", "top", "back", "front"]


@pytest.mark.parametrize("key, listed, in_mesh", [
    ("draft", Z_UP, {"bottom", "top"}),
    ("revolve", Z_UP, {"front", "back"}),
    ("revolve_half", Z_UP, {"front", "back", "top"}),
    ("loft", Z_UP, {"bottom", "top"}),
    ("loft_ruled", Z_UP, {"bottom", "top"}),
    ("rib", Z_UP, set(Z_UP) - {"top"}),  # the rib stands above the block's top
    ("holes", Z_UP + ["simple", "cbore", "csk", "tapped"], set(Z_UP) | {"simple", "cbore", "csk", "tapped"}),
    ("fillet", Y_UP, set(Y_UP)),
    # The sides of a hollowed solid are named although Gmsh 4.8 bounds its faces loosely; the
    # inside takes the shell's name ("front" is the rim round the open face).
    ("shell", Y_UP + ["cup"], set(Y_UP) | {"cup"}),
    ("patterns", Z_UP + ["bore", "drill", "row_1", "row_2", "ring_1", "ring_2", "twin", "twin_hole"],
     set(Z_UP) | {"bore", "drill", "row_1", "row_2", "ring_1", "ring_2", "twin", "twin_hole"}),
    ("mirror_body", Y_UP, set(Y_UP)),
    ("tunnel", ["inlet", "outlet", "sides", "body"], {"inlet", "outlet", "sides", "body"}),
    ("tunnel_floor", ["inlet", "outlet", "sides", "floor", "body"], {"inlet", "outlet", "sides", "floor", "body"}),
    ("tunnel_2d", ["inlet", "outlet", "sides", "body"], {"inlet", "outlet", "sides", "body"}),
    ("plain_2d", ["left", "right", "bottom", "top", "hole", "slot", "notch"], {"left", "bottom", "hole", "slot", "notch"}),
    ("names_2d", NAMES_2D, set(NAMES_2D)),
    ("profile", Y_UP + ["hole", "holes_1", "holes_2"], set(Y_UP) | {"hole", "holes_1", "holes_2"}),
    ("solids", Y_UP + ["ring"], {"bottom", "top", "ring"}),
    ("swept", Z_UP + ["bore"], set(Z_UP) | {"bore"}),
    ("step", Y_UP, set(Y_UP)),
    ("step_file", Y_UP, set(Y_UP)),
    ("stl", Y_UP, set(Y_UP)),
    ("sweep", Z_UP, {"left"}),  # the start of the pipe; its end is slanted
    ("sweep_on_block", Z_UP, set(Z_UP) - {"back"}),  # the rod stands above the top
    ("tube", Z_UP, {"front", "back"}),
    ("pin", Y_UP, {"back", "front"}),
    ("slanted_hole", Z_UP + ["drill"], set(Z_UP) | {"drill"}),
])
def test_every_feature_kind_meshes_with_its_names(meshed, key, listed, in_mesh):
    names, mesh, sets = result(meshed, key)
    assert names == listed
    assert in_mesh <= sets <= set(listed) | {"boundary"}, " ".join(sorted(sets))


def test_a_slanted_hole_is_named_by_its_wall_alone(meshed):
    # Gmsh bounds the wall by its whole cylinder, past the part: it fell into "boundary".
    _, mesh, _ = result(meshed, "slanted_hole")
    wall = mesh.nodes[mesh.node_set("drill")]
    axis = np.array([0, 1, -1]) / 2 ** 0.5
    d = wall - [0.02, 0.005, 0.015]
    assert np.linalg.norm(d - np.outer(d @ axis, axis), axis=1) == pytest.approx(0.0033, abs=1e-9)


@pytest.mark.parametrize("second, solids, pieces", [
    ("Box(2) = {40, 0, 0, 40, 20, 10};", 2, (1, 1)),  # sharing a face: one piece, joined
    ("Box(2) = {20, 5, 5, 40, 20, 10};", 3, (1, 1)),  # overlapping: cut into three
    ("Box(2) = {60, 0, 0, 40, 20, 10};", 2, (2, 2)),  # apart
])
def test_the_pieces_of_an_imported_part_are_those_that_do_not_touch(tmp_path, second, solids, pieces):
    # The preview counted the modeller's solids: "2 separate solids that do not touch" for two
    # boxes sharing a face, "3" for two overlapping ones.
    from kelmora import drawing
    geo = tmp_path / "two.geo"
    geo.write_text('SetFactory("OpenCASCADE");\nBox(1) = {0, 0, 0, 40, 20, 10};\n' + second + "\n")  # mm
    step = str(tmp_path / "two.step")
    subprocess.run([GMSH, str(geo), "-0", "-o", step, "-format", "step"], check=True, capture_output=True, timeout=60)
    mm = drawing.model_mesh(pf.geometry_from_spec(part_file(3, pf.import_feature(step, 3)), 3)[0], 0.004)
    assert (len(mm.solids), mm.pieces()) == (solids, pieces)


def test_a_cut_named_like_a_numbered_set_leaves_that_set(meshed):
    _, mesh, sets = result(meshed, "names_2d")
    assert "point_61_2" in sets and "point_61" not in sets and "point_61" in mesh.node_set_names
    assert len(mesh.node_set("point_61")) == 1


def test_shapes_of_the_meshed_parts(meshed):
    _, draft, _ = result(meshed, "draft")
    top = draft.nodes[np.isclose(draft.nodes[:, 2], 0.03)]
    delta = 0.03 * np.tan(np.radians(5))  # the sides lean in by the draft
    assert top[:, 0].min() == pytest.approx(delta, abs=1e-6) and top[:, 0].max() == pytest.approx(0.1 - delta)
    _, prof, _ = result(meshed, "profile")  # copies of the profile stay in its plane
    assert np.allclose(prof.nodes.min(0), [0, 0, 0]) and np.allclose(prof.nodes.max(0), [0.2, 0.1, 0.02])
    _, body, _ = result(meshed, "mirror_body")
    assert np.allclose(body.nodes.max(0), [0.2, 0.06, 0.03])
    _, swept, _ = result(meshed, "swept")
    assert swept.element == "hex8" and set(swept.cells_by_type()) == {"hex8"}
    _, holes, _ = result(meshed, "holes")
    c = holes.cell_centres()
    for x, y in ((0.02, 0.02), (0.05, 0.02), (0.08, 0.02), (0.05, 0.07), (0.08, 0.07)):
        near = np.hypot(c[:, 0] - x, c[:, 1] - y) < 0.002
        assert not (near & (c[:, 2] > 0.025)).any()  # drilled from the top face
    _, cup, _ = result(meshed, "shell")  # the inside only: the walls' inner faces and the floor
    inner = cup.nodes[cup.node_set("cup")]
    assert np.allclose(inner.min(0), [0.004, 0.004, 0.004]) and np.allclose(inner.max(0), [0.096, 0.056, 0.03])
    _, tunnel, _ = result(meshed, "tunnel")
    assert np.allclose(tunnel.nodes.min(0), [-0.05, -0.05, -0.05]) and np.allclose(tunnel.nodes.max(0), [0.15, 0.07, 0.07])


def test_hostile_feature_name_runs_nothing(tmp_path):
    mark = tmp_path / "ran"
    evil = f'Cup"); SystemCall("touch {mark}"); Error("%s\n'
    g = part_file(3, block(), feat("shell", evil, faces=[[5, 5, 5, 6, 6, 6]], thickness=0.004))
    geo, _ = pf.geometry_from_spec(g, 3)
    assert "SystemCall" not in geo.script(SIZE)
    with pytest.raises(RuntimeError) as err:
        geo.mesh(SIZE)
    assert f"shell '{evil}': face 1 was not found where it was picked" in str(err.value)
    assert not mark.exists()
