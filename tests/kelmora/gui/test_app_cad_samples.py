"""Real CAD parts (the modelling kernel's sample data that Debian's Gmsh brings along) imported
through the main window as a new user does: File > Import, the import dialog with the axis the
part stands on, and the mesh; and a part of faces that can be neither a solid nor a profile."""
import os
import re

import pytest

from kelmora.geometry import find_gmsh
from kelmora import partfile
from kelmora.gui import app as A, panels
from app_window_support import log_text, wait
from feature_support import windows
from tk_support import grab

SAMPLES = "/usr/share/opencascade/data"

pytestmark = [pytest.mark.skipif(not os.path.isdir(SAMPLES), reason="the modelling kernel's sample parts are not installed"),
              pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")]


def through_the_dialog(a, path, act):
    """a.import_geometry(path), with act(dialog) run once its import dialog is open (the file is
    read first, off the window's thread); an error of act closes the dialog and is raised here."""
    errors = []

    def poll():
        d = next((w for w in windows(a.root) if isinstance(w, panels.ImportDialog)), None)
        if d is None:
            a.root.after(100, poll)
            return
        try:
            act(d)
            assert not d.winfo_exists(), "the dialog was left open: " + d.err.cget("text")
        except BaseException as e:  # noqa: B902 (the dialog must close, or the test hangs)
            errors.append(e)
            d.destroy()
    a.root.after(100, poll)
    a.import_geometry(path)
    if errors:
        raise errors[0]


@pytest.mark.spread
@pytest.mark.parametrize("part, up", [("step/screw.step", "z"), ("iges/hammer.iges", "y"), ("occ/bottle.brep", "z"),
                                      ("occ/CrankArm.brep", "z"), ("occ/fuse.brep", "z")])
def test_sample_parts_are_imported_through_the_window_and_meshed(win, boxes, monkeypatch, part, up):
    """18 of the 41 sample parts, and every IGES part, were refused ("could not read screw.step:
    Error : Skipping surface 6 in export"); imported parts were named as standing on y whatever
    they stood on; fuse.brep, faces that close, was refused as faces."""
    a = win
    monkeypatch.setattr(A.messagebox, "askyesno", lambda *x, **k: True)  # the switch to a 3D project
    path = os.path.join(SAMPLES, part)
    name = os.path.basename(path)
    seen = {}

    def choose_up(d):
        seen.update(up=d.up.get(), heal=d.heal.get())
        d.up.set(up)
        if part.startswith("step"):
            grab(d, "import_dialog_up_axis")
        if part == "occ/fuse.brep":
            grab(d, "import_dialog_fuse")
        d.ok()
        # hammer.iges is 38 m long, bottle.brep 72 m and changed by its repair: each said, and
        # taken at the next OK.
        for _ in range(2):
            if d.winfo_exists() and any(t in d.err.cget("text") for t in ("more than 10 m", "Repairing the part")):
                d.ok()
    through_the_dialog(a, path, choose_up)
    assert seen == {"up": "y", "heal": True}  # a new part of no sketch stands on y until told otherwise
    g = a.project["geometry"]
    assert a.project["dim"] == 3 and [f["kind"] for f in g["features"]] == ["cad"] and g["up"] == up
    assert partfile.z_up(g) == (up == "z")
    assert f"Imported {name}: " in log_text(a)
    wait(a, lambda: not a.meshing)
    assert boxes == [] and a.mesh is not None and a.mesh.dim == 3 and a.mesh.n_cells > 100
    # The part's automatic names follow its axis.
    note = "bottom, top (z)" if up == "z" else "bottom, top (y)"
    assert a.step == "geometry" and any(note in str(w.cget("text")) for w in labels(a.root))
    # The part preview shows the part built.
    ws = a.panel.ws
    wait(a, lambda: not ws.builder.busy())
    assert ws.error is None
    if part.startswith("step"):
        grab(a.root, "app_imported_screw")
    # Held on a named side, pushed on another face, solved; CrankArm.brep is two solids that do
    # not touch, which the window says, and the solve, naming the one left free, when only one
    # is held.
    names = a.mesh.facet_set_names
    held = next(n for n in ("bottom", "back", "left") if n in names)
    pushed = next(n for n in names if n != held)
    a.project["bcs"] = {held: {"type": "fixed"}, pushed: {"type": "force", "fx": "0", "fy": "0", "fz": "-100"}}
    a.changed()
    a.solve()
    wait(a, lambda: a.proc is None)
    if part == "occ/CrankArm.brep":
        assert "The part falls into 2 separate solids that do not touch." in log_text(a)
        [(kind, title, text)] = boxes
        assert (kind, title) == ("showerror", "Solve") and re.fullmatch(
            r"Not held by any support, so free to move: 1 of the part's 2 separate solids \(the solid round \([^)]+\) "
            r"m, which has the boundary 'face_\d+'\)\. Put a support \(fixed or prescribed displacement\) on a "
            r"boundary of each such solid, or join it to the rest of the part where it should be one\.", text), text
        return
    assert boxes == [] and a.step == "results" and a.result is not None
    if part.startswith("step"):
        grab(a.root, "app_imported_screw_result")
    if part == "occ/fuse.brep":
        grab(a.root, "app_imported_fuse_result")


def labels(widget):
    out = []
    for c in widget.winfo_children():
        if c.winfo_class() == "TLabel":
            out.append(c)
        out += labels(c)
    return out


def test_faces_that_are_neither_a_solid_nor_a_profile_are_said_before_anything_changes(win, boxes, monkeypatch):
    """shell1.brep holds faces only, curved in space: the window offered to switch the project to
    2D (clearing its loads), and then refused the part there."""
    a = win
    asked = []
    monkeypatch.setattr(A.messagebox, "askyesno", lambda *x, **k: asked.append(x) or True)
    before = A._key(a.project)
    a.import_geometry(os.path.join(SAMPLES, "occ", "shell1.brep"))
    assert asked == [] and A._key(a.project) == before
    assert boxes == [("showerror", "Import",
                      "shell1.brep holds faces but no solid, and its faces do not lie in the plane z = 0: it is "
                      "neither a 3D part nor a 2D profile. Close its faces into a solid in a CAD program first.")]


def test_an_stl_part_is_previewed_as_it_will_be_meshed(win, boxes, monkeypatch):
    """An STL part meshed right, and the Geometry view said "The part could not be built - ...
    Too many errors: aborting parser" with a red "Rebuild error": the preview's script measured
    the part with the modeller, which an STL surface does not have."""
    import numpy as np
    from kelmora import triangles
    a = win
    monkeypatch.setattr(A.messagebox, "askyesno", lambda *x, **k: True)
    path = os.path.join(SAMPLES, "stl", "sh1.stl")

    def in_millimetres(d):
        d.units.set("mm")
        d.ok()
    through_the_dialog(a, path, in_millimetres)
    wait(a, lambda: not a.meshing)
    assert boxes == [] and a.mesh is not None and a.project["geometry"]["features"][0]["kind"] == "stl"
    ws = a.panel.ws
    wait(a, lambda: not ws.builder.busy())
    assert ws.error is None and not ws._error_line
    # The preview is the surface the mesh fills: its enclosed volume is the STL surface's.
    shown = ws.builder.cache[next(reversed(ws.builder.cache))]
    t = triangles.read_stl(path) * 1e-3
    inside = np.einsum("ij,ij->i", t[:, 0], np.cross(t[:, 1], t[:, 2])).sum() / 6
    from kelmora import drawing
    assert drawing.mass_properties(shown)["volume"] == pytest.approx(inside, rel=0.01)
    grab(a.root, "app_stl_preview")


def test_a_part_whose_repair_changes_it_is_said_and_imported_as_its_file_holds_it(win, boxes, monkeypatch):
    """Pump_Nut.brep is 164 mm across repaired and 60 mm as it comes: it was imported repaired,
    and its mesh ran for minutes before it failed."""
    a = win
    monkeypatch.setattr(A.messagebox, "askyesno", lambda *x, **k: True)
    said = []

    def twice(d):
        d.up.set("z")
        d.units.set("mm")
        d.ok()
        said.append((d.err.cget("text"), d.heal.get()))
        grab(d, "import_dialog_repair_changed")
        d.ok()
    through_the_dialog(a, os.path.join(SAMPLES, "occ", "Pump_Nut.brep"), twice)
    assert said == [("Repairing the part changed its size, so it is taken as its file holds it, unrepaired. "
                     "Press OK to import it so.", False)]
    params = a.project["geometry"]["features"][0]["params"]
    assert params["heal"] is False and max(h - l for l, h in zip(params["bbox"][:3], params["bbox"][3:])) < 0.07
    wait(a, lambda: not a.meshing)
    assert boxes == [] and a.mesh is not None and a.mesh.n_cells > 100


def test_an_stl_part_with_a_needle_triangle_is_imported_and_meshed_as_its_triangles(win, boxes, monkeypatch):
    """propeller.stl holds one triangle of two corners on one point, which bounds nothing: the
    window refused the closed part as open ("1 open edges, 1 non-manifold edges")."""
    a = win
    monkeypatch.setattr(A.messagebox, "askyesno", lambda *x, **k: True)

    def kept_as_it_comes(d):
        d.units.set("mm")
        d.remesh.set(False)
        d.ok()
    through_the_dialog(a, os.path.join(SAMPLES, "stl", "propeller.stl"), kept_as_it_comes)
    assert "Imported propeller.stl: " in log_text(a)
    wait(a, lambda: not a.meshing)
    assert boxes == [] and a.mesh is not None and a.mesh.n_cells > 1000
