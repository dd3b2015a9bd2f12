"""The real CAD parts that Debian's Gmsh brings along (the modelling kernel's sample data, package
occt-misc): every part Gmsh's own reader reads is measured where and how big Gmsh's reader says
it is, in metres; a handful of them (STEP, IGES and B-spline BREP parts) is imported and meshed
to the volume Gmsh's modeller gives them."""
import glob
import json
import os
import re
import subprocess

import numpy as np
import pytest

from kelmora.geometry import Geometry, cad_info, find_gmsh

SAMPLES = "/usr/share/opencascade/data"
PARTS = sorted(glob.glob(os.path.join(SAMPLES, "occ", "*.brep")) + glob.glob(os.path.join(SAMPLES, "step", "*.step"))
               + glob.glob(os.path.join(SAMPLES, "iges", "*.iges")))

pytestmark = [pytest.mark.skipif(not PARTS, reason="the modelling kernel's sample parts are not installed"),
              pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")]

# Gmsh's own reading of a file through its Python package, in the modelling kernel's default
# unit (millimetres for STEP and IGES files): once repaired as the import repairs it, then as it
# comes; for each its counts, its boxes and the modeller's volume of its solids. Run apart: the
# reader ends the process on some files.
GMSH_READS = r"""
import json, sys, gmsh
path, factor, repairs = sys.argv[1], float(sys.argv[2]), [int(r) for r in sys.argv[3]]
gmsh.initialize()
gmsh.option.setNumber("General.Terminal", 0)
for repair in repairs:
    for option in ("OCCFixDegenerated", "OCCFixSmallEdges", "OCCFixSmallFaces", "OCCSewFaces", "OCCMakeSolids"):
        gmsh.option.setNumber("Geometry." + option, repair)
    gmsh.clear()
    gmsh.model.occ.importShapes(path)
    gmsh.model.occ.synchronize()
    solids, faces = gmsh.model.getEntities(3), gmsh.model.getEntities(2)
    boxes = [gmsh.model.getBoundingBox(*e) for e in (solids or faces)]
    print(json.dumps({
        "volumes": len(solids), "surfaces": len(faces),
        "lo": [min(b[k] for b in boxes) * factor for k in range(3)] if boxes else None,
        "hi": [max(b[k + 3] for b in boxes) * factor for k in range(3)] if boxes else None,
        "volume": sum(gmsh.model.occ.getMass(*e) for e in solids) * factor ** 3}), flush=True)
    if len(sys.argv) > 4 and boxes:
        # The true extent: the nodes of a mesh of the faces (all of which lie on them) at a
        # 40th of the loose box; nothing unless Gmsh meshes every face.
        size = max(max(b[k + 3] for b in boxes) - min(b[k] for b in boxes) for k in range(3))
        gmsh.option.setNumber("Mesh.MeshSizeMax", size / 40)
        gmsh.option.setNumber("Mesh.Algorithm", 6)
        gmsh.model.mesh.generate(2)
        if all(len(gmsh.model.mesh.getElements(2, f)[0]) for _, f in faces):
            xyz = gmsh.model.mesh.getNodes(2, -1, includeBoundary=True)[1].reshape(-1, 3) * factor
            print(json.dumps({"extent": [xyz.min(0).tolist(), xyz.max(0).tolist()]}), flush=True)
"""


def gmsh_run(path, home, repairs, extent=False):
    factor = 1e-3 if path.endswith((".step", ".iges")) else 1.0
    try:
        run = subprocess.run(["/usr/bin/python3", "-c", GMSH_READS, path, str(factor), repairs] + ["extent"] * extent,
                             capture_output=True, text=True, timeout=120, env=dict(os.environ, HOME=str(home)))
    except subprocess.TimeoutExpired:
        return []
    return [json.loads(line) for line in run.stdout.splitlines() if line.startswith("{")]


def gmsh_reads(path, home):
    """What Gmsh's own reader makes of the file, in metres: (repaired, as it comes), each None
    when the reader fails on it. Run apart: the reader ends the process on some files."""
    reads = gmsh_run(path, home, "10")
    return tuple(reads + [None] * (2 - len(reads)))


def gmsh_extent(path, home, repair):
    """The extent of a fine mesh of the part's faces read repaired or not, or None where Gmsh
    does not mesh them all (within two minutes)."""
    lines = gmsh_run(path, home, "1" if repair else "0", extent=True)
    return lines[1]["extent"] if len(lines) > 1 else None


@pytest.mark.parametrize("path", PARTS, ids=os.path.basename)
def test_every_sample_part_gmsh_reads_is_measured_where_gmsh_puts_it(path, tmp_path):
    """18 of these parts were refused ("Skipping surface 6 in export": the measuring run wrote a
    file that cannot hold B-spline faces), and no IGES part was read at all ("Could not set
    OpenCASCADE target unit 'M'"). The box was Gmsh's, loose around B-spline faces: screw.step
    measured 66 mm across, three times its width."""
    name = os.path.basename(path)
    repaired, as_read = gmsh_reads(path, tmp_path)
    if as_read is None:  # the reader ends the run on its faces read unsewn (Axis_of_bearing.brep)
        with pytest.raises(RuntimeError, match="^" + re.escape(f"could not read {name}:\n")):
            cad_info(path)
        return
    if as_read["surfaces"] == 0:  # edges only (edge.brep, asahi.brep)
        with pytest.raises(RuntimeError, match="^" + re.escape(f"{name} contains no solids or faces") + "$"):
            cad_info(path)
        return
    info = cad_info(path)
    # Every face is kept, and every solid: the faces of a file whose solids sewing would lose
    # are read unsewn, and some faces close into solids once sewn.
    assert info["surfaces"] == as_read["surfaces"] == repaired["surfaces"]
    assert info["volumes"] >= max(as_read["volumes"], repaired["volumes"])
    # The part's own box, read either way (of its solids, where reading it unsewn kept them):
    # within Gmsh's loose box (padded by 1e-7 of the unit it reads in) and, where Gmsh meshes
    # all its faces, near their extent: within 1 % of the part's size for all but the bumps of
    # terrain.brep, whose highest lies between the nodes of a coarse mesh (1.8 %).
    def fits(ref, repair):
        size = max(h - l for l, h in zip(ref["lo"], ref["hi"]))
        slack = 2e-4 * size + 2e-7
        if not all(l - slack <= a <= b <= h + slack for l, a, b, h in zip(ref["lo"], info["lo"], info["hi"], ref["hi"])):
            return False
        extent = gmsh_extent(path, tmp_path, repair)
        close = (2e-2 if name == "terrain.brep" else 1e-2) * size
        return extent is None or [info["lo"], info["hi"]] == [pytest.approx(c, rel=0, abs=close) for c in extent]
    assert (info["heal"] and fits(repaired, True)) or fits(as_read, False)


def mesh_volume(mesh):
    """The volume of a mesh of linear tetrahedra."""
    tets = mesh.cells_by_type()["tet4"][0]
    p = mesh.nodes[tets]
    return float(abs(np.einsum("ij,ij->i", p[:, 1] - p[:, 0], np.cross(p[:, 2] - p[:, 0], p[:, 3] - p[:, 0]))).sum() / 6)


# A STEP part, an IGES part and two parts of B-spline faces. hammer.iges is the part of
# hammer.brep, whose plain numbers are millimetres; its faces close into a solid once sewn, as
# the import sews them. Meshed at a 40th of its size, a curved part's linear tetrahedra fall
# short of its volume by a few per cent.
@pytest.mark.parametrize("part, reference, factor", [
    ("step/screw.step", "step/screw.step", 1.0), ("iges/hammer.iges", "occ/hammer.brep", 1e-3),
    ("occ/bottle.brep", "occ/bottle.brep", 1.0), ("occ/CrankArm.brep", "occ/CrankArm.brep", 1.0),
])
def test_sample_parts_are_imported_and_meshed_to_their_volume(part, reference, factor, tmp_path):
    path = os.path.join(SAMPLES, part)
    repaired, as_read = gmsh_reads(os.path.join(SAMPLES, reference), tmp_path)
    ref = repaired if repaired["volumes"] else as_read
    info = cad_info(path)
    g = Geometry(3)
    g.import_cad(path)
    mesh = g.mesh(max(h - l for l, h in zip(info["lo"], info["hi"])) / 40)
    assert mesh_volume(mesh) == pytest.approx(ref["volume"] * factor ** 3, rel=0.1)
    # Within the modeller's box (which is loose about B-spline faces: the screw's is three times
    # its width).
    box_lo, box_hi = np.array(ref["lo"]) * factor, np.array(ref["hi"]) * factor
    slack = 1e-3 * max(box_hi - box_lo)
    assert np.all(mesh.nodes.min(0) >= box_lo - slack) and np.all(mesh.nodes.max(0) <= box_hi + slack)


def test_a_part_whose_repaired_seams_gmsh_cannot_close_is_meshed_as_its_file_holds_it(tmp_path):
    """Ball.brep meshes as it comes, but not repaired ("Impossible to mesh periodic surface 10"):
    the import repairs by default, and the part failed to mesh."""
    path = os.path.join(SAMPLES, "occ", "Ball.brep")
    _, as_read = gmsh_reads(path, tmp_path)
    g = Geometry(3)
    g.import_cad(path)
    mesh = g.mesh(1.0)
    assert g.notes == ["the imported parts were meshed as their files hold them, unrepaired: Gmsh could not close "
                       "the seams of curved faces that the repair had left"]
    assert mesh_volume(mesh) == pytest.approx(as_read["volume"], rel=0.05)
    # A part that meshes repaired is meshed so, without a note.
    g = Geometry(3)
    g.import_cad(os.path.join(SAMPLES, "occ", "bottle.brep"))
    g.mesh(3.0)
    assert g.notes == []


def test_a_sample_part_of_faces_in_the_plane_z0_is_a_2d_profile_in_any_unit(tmp_path):
    """face.brep in millimetres could not be measured ("Could not dilate shapes": the scaling
    named volumes in the measuring's 3D geometry), so no flat part in mm or inches imported."""
    from kelmora import partfile
    path = os.path.join(SAMPLES, "occ", "face.brep")
    lo, hi = gmsh_extent(path, tmp_path, True)
    f = partfile.import_feature(path, 2, units="mm", scale=2.0)
    box = f["params"]["bbox"]
    close = 1e-2 * max(h - l for l, h in zip(lo, hi)) * 2e-3
    assert box[:2] == pytest.approx([x * 2e-3 for x in lo[:2]], abs=close)
    assert box[3:5] == pytest.approx([x * 2e-3 for x in hi[:2]], abs=close)
    assert f["params"]["info"] == "1 faces, 6 edges"
    g = Geometry(2)
    g.import_cad(path, units="mm", scale=2.0)
    mesh = g.mesh(0.02)
    assert mesh.dim == 2 and mesh.n_cells > 50
    assert np.all(mesh.nodes.min(0)[:2] >= np.array(box[:2]) - 1e-6) and np.all(mesh.nodes.max(0)[:2] <= np.array(box[3:5]) + 1e-6)


# A part of no entity of the geometry's dimension is refused naming its file: the reader hands
# back the faces of a part of faces in 3D, its edges in 2D, which meshing met as "the geometry
# has no regions". The same faces make a 2D part.
@pytest.mark.parametrize("part, dim, refused", [
    ("face1.brep", 3, "face1.brep contains no volumes"), ("edge.brep", 2, "edge.brep contains no surfaces"),
    ("face1.brep", 2, None),
])
def test_a_part_without_entities_of_the_geometrys_dimension_is_refused_naming_its_file(part, dim, refused):
    g = Geometry(dim)
    g.import_cad(os.path.join(SAMPLES, "occ", part))
    if refused is None:
        assert g.mesh(0.2).n_cells > 10
        return
    with pytest.raises(RuntimeError, match=rf"^Gmsh failed:\nError   : {re.escape(refused)}$"):
        g.mesh(0.2)


def test_a_brep_part_under_the_extension_brp_is_read(tmp_path):
    """Gmsh reads BREP only under .brep: a part.brp, which the import offers, was measured and
    meshed as "Unknown file type"."""
    import shutil
    path = str(tmp_path / "WEDGE.BRP")
    shutil.copy(os.path.join(SAMPLES, "occ", "wedge_ok.brep"), path)
    assert cad_info(path)["volumes"] == 1
    g = Geometry(3)
    g.import_cad(path)
    assert mesh_volume(g.mesh(2.0)) == pytest.approx(560, rel=1e-9)


def iges_in_unit(path, flag, name, out):
    """The IGES file at path with its global section stating the unit flag and unit name given."""
    lines = open(path).read().splitlines()
    text = (",,,9Hpart.iges,4Hmine,2H1A,32,308,15,308,15,4Hpart,1.," + flag + "," + name
            + ",1,0.01,13H980911.141958,0.0001,1000.,3Hmls,4Hfirm,9,0,13H980911.141958;")
    section = [(text[i:i + 72].ljust(72) + "G" + str(n + 1).rjust(7, "0")) for n, i in enumerate(range(0, len(text), 72))]
    head = [line for line in lines if line[72:73] == "S"]
    rest = [line for line in lines if line[72:73] in "DP"]
    end = [line for line in lines if line[72:73] == "T"][0]
    end = end[:8] + "G" + str(len(section)).rjust(7, "0") + end[16:]
    out.write_text("\n".join(head + section + rest + [end]) + "\n")
    return str(out)


@pytest.mark.parametrize("flag, name, factor, refused", [
    ("10", "2HCM", 10, None), ("1", "2HIN", 25.4, None), ("3", "4HINCH", 25.4, None), ("", "2HMM", 1, None),
    # The reader crashed on the flag, and read names it does not know in millimetres, silently.
    ("12", "2HMM", None, "unknown length unit flag 12 (IGES defines 1 to 11)"),
    ("3", "2HXX", None, "unknown length unit name 'XX'"),
    ("3", "2Hcm", None, "unknown length unit name 'cm'"),
])
def test_an_iges_part_is_read_in_the_unit_its_global_section_states(flag, name, factor, refused, tmp_path):
    path = os.path.join(SAMPLES, "iges", "hammer.iges")
    ref = cad_info(path)
    size = np.subtract(ref["hi"], ref["lo"])
    odd = iges_in_unit(path, flag, name, tmp_path / "odd.igs")
    if refused:
        with pytest.raises(ValueError, match="^" + re.escape(
                f"odd.igs: {refused}; export the part again in millimetres or metres") + "$"):
            cad_info(odd)
        with pytest.raises(ValueError, match="^odd.igs: unknown length unit"):
            Geometry(3).import_cad(odd)
        return
    info = cad_info(odd)
    assert np.subtract(info["hi"], info["lo"]) == pytest.approx(size * factor, rel=1e-5)


def test_a_part_whose_repair_changes_its_size_is_measured_and_kept_as_its_file_holds_it(tmp_path):
    """Pump_Nut.brep measured 164 mm across repaired against 60 mm as it comes, and its
    repaired mesh ran for minutes before it failed."""
    from kelmora import partfile
    path = os.path.join(SAMPLES, "occ", "Pump_Nut.brep")
    repaired, as_read = gmsh_reads(path, tmp_path)
    assert max(np.subtract(repaired["hi"], repaired["lo"])) > 2 * max(np.subtract(as_read["hi"], as_read["lo"]))
    info = cad_info(path)
    assert (info["heal"], info["repair_changed"], info["volumes"]) == (False, True, as_read["volumes"])
    slack = 1e-3 * max(np.subtract(as_read["hi"], as_read["lo"]))
    assert np.all(np.array(info["lo"]) >= np.array(as_read["lo"]) - slack)
    assert np.all(np.array(info["hi"]) <= np.array(as_read["hi"]) + slack)
    assert partfile.import_feature(path, 3)["params"]["heal"] is False
    # A part the repair leaves as it is stays repaired, though Gmsh's loose box of it moves.
    info = cad_info(os.path.join(SAMPLES, "occ", "solid.brep"))
    assert (info["heal"], info["repair_changed"]) == (True, False)


def test_a_part_whose_repair_changes_its_volume_in_the_same_box_is_kept_as_its_file_holds_it(tmp_path):
    """bottle.brep repaired is 0.8 % smaller to the modeller than its file makes it, in the
    same box: it was taken repaired, and its drawing gave the repaired volume and mass."""
    from kelmora import partfile
    path = os.path.join(SAMPLES, "occ", "bottle.brep")
    repaired, as_read = gmsh_reads(path, tmp_path)
    assert repaired["volume"] == pytest.approx(as_read["volume"] * 0.992, rel=1e-3)
    assert np.subtract(repaired["hi"], repaired["lo"]) == pytest.approx(np.subtract(as_read["hi"], as_read["lo"]),
                                                                        rel=0.01)
    info = cad_info(path)
    assert (info["heal"], info["repair_changed"], info["volumes"]) == (False, True, 1)
    feature = partfile.import_feature(path, 3)
    assert feature["params"]["heal"] is False
    # What is built from the record is the part as its file holds it: its solids' volume is the
    # file's, to the modeller's own precision.
    from kelmora import drawing
    g = partfile.empty(3)
    g["features"] = [feature]
    mm = drawing.model_mesh(partfile.geometry_from_spec(g, 3)[0], 3.0)
    assert float(np.sum(np.asarray(mm.solids)[:, 0])) == pytest.approx(as_read["volume"], rel=1e-6)


def test_the_automatic_names_of_a_part_of_b_spline_faces_find_its_faces():
    """The screw's plane face at the end of its axis was named nothing: the name planes lay on
    Gmsh's box, which is loose around its B-spline faces, clear of the part."""
    from kelmora import partfile
    g = partfile.open_geometry(os.path.join(SAMPLES, "step", "screw.step"))
    mesh = g.mesh(0.002)
    assert "back" in mesh.facet_set_names


# Gmsh's own closing of a part's faces into a solid through its Python package: the faces
# read and sewn, a shell of them all, the solid and the modeller's volume of it.
GMSH_CLOSES = r"""
import sys, gmsh
gmsh.initialize()
gmsh.option.setNumber("General.Terminal", 0)
gmsh.model.occ.importShapes(sys.argv[1])
gmsh.model.occ.healShapes([], 1e-8, False, False, False, True, False)
faces = [s for _, s in gmsh.model.occ.getEntities(2)]
v = gmsh.model.occ.addVolume([gmsh.model.occ.addSurfaceLoop(faces, sewing=True)])
gmsh.model.occ.synchronize()
print(len(faces), gmsh.model.occ.getMass(3, v), flush=True)
"""


@pytest.mark.parametrize("part, closes", [("occ/fuse.brep", True), ("iges/bearing.iges", False),
                                          ("occ/Room.brep", False)])
def test_a_part_of_faces_is_a_solid_where_its_faces_close(part, closes, tmp_path):
    """fuse.brep is ten faces that close (a cube fused with a cylinder): the reader's repair
    could not make them a solid, and the part was refused as faces that are neither a solid nor
    a profile. bearing.iges leaves 25 edges open along z = 0 whatever the sewing tolerance, and
    Room.brep is a room without its ceiling: they stay faces."""
    from kelmora import partfile
    path = os.path.join(SAMPLES, part)
    name = os.path.basename(path)
    run = subprocess.run(["/usr/bin/python3", "-c", GMSH_CLOSES, path], capture_output=True, text=True, timeout=120,
                         env=dict(os.environ, HOME=str(tmp_path)))
    faces, volume = run.stdout.split()[-2:]
    info = cad_info(path)
    assert (info["volumes"], info["surfaces"]) == ((1 if closes else 0), int(faces))
    if not closes:
        with pytest.raises(ValueError, match="^" + re.escape(f"{name} contains no solids (only faces)")):
            partfile.import_feature(path, 3)
        return
    g = partfile.open_geometry(path)
    mesh = g.mesh(0.05)
    assert g.dim == 3 and mesh_volume(mesh) == pytest.approx(float(volume), rel=2e-3)


@pytest.mark.parametrize("part, units, scale, close", [
    ("occ/mal_vis.brep", "mm", 1.0, 1e-9), ("occ/Pump_TopCover.brep", "cm", 1.0, 1e-9),
    ("step/screw.step", "auto", 2.0, 1e-9), ("occ/bottle.brep", "mm", 1.0, 1e-4)])
def test_a_part_read_in_another_unit_keeps_its_volume(part, units, scale, close, tmp_path):
    """mal_vis.brep read in millimetres had 1.1 % more volume to the modeller than its file
    gives it (the drawing's mass said so), bottle.brep 0.25 % less: Gmsh's Dilate, which made
    the unit's scaling, leaves faces the modeller measures wrong; the reader's own scaling keeps
    them (to 5e-5 on the bottle's B-spline faces)."""
    from kelmora import drawing, partfile
    path = os.path.join(SAMPLES, part)
    repaired, as_read = gmsh_reads(path, tmp_path)
    factor = {"mm": 1e-3, "cm": 1e-2}.get(units, 1.0) * scale
    feature = partfile.import_feature(path, 3, units=units, scale=scale)
    ref = as_read if not feature["params"]["heal"] else repaired
    g = partfile.empty(3)
    g["features"] = [feature]
    mm = drawing.model_mesh(partfile.geometry_from_spec(g, 3)[0], max(np.subtract(ref["hi"], ref["lo"])) * factor / 20)
    assert float(np.sum(np.asarray(mm.solids)[:, 0])) == pytest.approx(ref["volume"] * factor ** 3, rel=close)



def boundary_measure(mesh, name):
    """The area (3D) or length (2D) of a boundary set's linear facets."""
    kind, facets = next(iter(mesh.facets(name).items()))
    f = mesh.nodes[facets]
    if kind == "line2":
        return np.linalg.norm(f[:, 1] - f[:, 0], axis=1).sum()
    return 0.5 * np.linalg.norm(np.cross(f[:, 1] - f[:, 0], f[:, 2] - f[:, 0]), axis=1).sum()


# The modeller's boxes of the screw's three B-spline faces reach half its length beyond it, and
# those of face.brep's curves (240 long) 1.2-3.6 off its plane: the tunnel's body left them out, so the
# body's force and frontal area missed a third of the screw's surface and two of the profile's
# sides (they fell to the unnamed walls). On the floor the screw's flat end, a disc of 4 mm
# radius, lies on it and is wetted no more.
@pytest.mark.parametrize("part, dim, floor, size, less", [
    ("step/screw.step", 3, False, 0.002, 0.0), ("step/screw.step", 3, True, 0.002, np.pi * 0.004 ** 2),
    ("occ/face.brep", 2, False, 4.0, 0.0),
])
def test_the_body_of_a_part_of_b_spline_faces_in_the_tunnel_is_all_of_its_faces(part, dim, floor, size, less):
    from kelmora import partfile
    path = os.path.join(SAMPLES, part)
    alone = Geometry(dim)
    alone.import_cad(path)
    surface = boundary_measure(alone.mesh(size), "boundary")
    g = partfile.empty(dim)
    g["features"] = [partfile.import_feature(path, dim)]
    g["tunnel"] = {"on": True, "upstream": 1.0, "downstream": 2.0, "side": 1.0, "floor": floor}
    mesh = partfile.geometry_from_spec(g, dim)[0].mesh(10 * size, refine={"body": (size, 10 * size)})
    assert set(mesh.facet_set_names) == {"inlet", "outlet", "sides", "body"} | ({"floor"} if floor else set())
    assert boundary_measure(mesh, "body") == pytest.approx(surface - less, rel=0.01)
