"""Drawings a workshop can use, of a machined bracket (pocket, counterbored and drilled holes, a
chamfer, a fillet, a pattern) and a turned flanged fitting, both drawn upward from the Top
plane by gmsh and exported in all four formats: hidden lines dashed, one entity per edge in
the DXF, callouts for holes only, half sections on the axis, outlines that snap and measure
exactly, and the largest scale that fits."""

import io
import shutil
import subprocess

import numpy as np
import pytest

from kelmora import drawing as d

from geometry_support import GMSH
from part_support import flanged_fitting, machined_bracket

pytestmark = pytest.mark.skipif(GMSH is None, reason="the gmsh program is not installed")


def export(sheet, folder, name):
    paths = {ext: str(folder / f"{name}.{ext}") for ext in ("pdf", "svg", "png", "dxf")}
    for path in paths.values():
        d.save(sheet, path)
    return paths


@pytest.fixture(scope="module")
def bracket(tmp_path_factory):
    s = d.new_spec("Bracket")
    s["views"] = ["front", "top", "right"]
    s["sections"] = [{"label": "A", "view": "top", "axis": "h", "at": 0.03}]
    s["details"] = [{"label": "B", "view": "front", "centre": [0.06, 0.012], "r": 0.008, "mag": 4}]
    sheet = d.render(s, machined_bracket())
    return sheet, export(sheet, tmp_path_factory.mktemp("bracket"), "bracket")


@pytest.fixture(scope="module")
def fitting(tmp_path_factory):
    s = d.new_spec("Fitting")
    s["views"] = [{"type": "front", "half_section": True}, "top", "right", "iso"]
    sheet = d.render(s, flanged_fitting())
    return sheet, export(sheet, tmp_path_factory.mktemp("fitting"), "fitting")


def on_paper(sheet, view, p):
    v = sheet.views[view]
    return v["origin"] + v["scale"] * np.asarray(p, float)


def dxf_lines(path):
    ezdxf = pytest.importorskip("ezdxf")
    doc = ezdxf.readfile(path)
    assert not doc.audit().has_errors
    return doc, [(e.dxf.layer, np.array([[e.dxf.start.x, e.dxf.start.y], [e.dxf.end.x, e.dxf.end.y]]))
                 for e in doc.modelspace().query("LINE")]


def overlapping(lines, tol=0.01):
    """Pairs of LINEs of one layer on one line that overlap by more than tol (paper mm)."""
    out = []
    for i, (la, a) in enumerate(lines):
        da = a[1] - a[0]
        L = np.hypot(*da)
        if L < tol:
            continue
        u = da / L
        for lb, b in lines[i + 1:]:
            if lb != la:
                continue
            off = [abs(np.cross(u, q - a[0])) for q in b]
            if max(off) > tol:
                continue
            t = sorted(np.dot(q - a[0], u) for q in b)
            if min(t[1], L) - max(t[0], 0) > tol:
                out.append((la, a, b))
    return out


def test_hidden_lines_of_two_holes_seen_as_one_are_one_dashed_line(bracket):
    sheet, paths = bracket
    # The right-hand view looks along the two M6 holes: both project onto the same two
    # hidden lines at 30 -+ 3.3 mm, each from the bottom to the top of the block.
    right = sheet.views["right"]["projection"]
    for x in (0.0267, 0.0333):
        on = [h for h in right.hidden for k in range(len(h) - 1)
              if np.allclose(h[k:k + 2, 0], x, atol=2e-5)]
        assert len(on) == 1, x
        assert np.ptp(on[0][:, 1]) == pytest.approx(0.02, abs=3e-4)  # from the first sample below the top
    # Printed dashed: along that line the PNG shows gaps (dashes 3 mm, gaps 1.5 mm).
    from PIL import Image
    png = np.asarray(Image.open(paths["png"]).convert("L"))
    dots = 200 / 25.4
    a, b = on_paper(sheet, "right", (0.0267, 0.003)), on_paper(sheet, "right", (0.0267, 0.017))
    col = int(round(a[0] * dots))
    rows = range(png.shape[0] - int(round(b[1] * dots)), png.shape[0] - int(round(a[1] * dots)))
    dark = np.mean([png[r, col - 1:col + 2].min() < 128 for r in rows])
    assert 0.45 < dark < 0.85


@pytest.mark.parametrize("which", ["bracket", "fitting"])
def test_the_dxf_holds_one_entity_per_edge(which, bracket, fitting):
    sheet, paths = {"bracket": bracket, "fitting": fitting}[which]
    doc, lines = dxf_lines(paths["dxf"])
    # The bracket's cutting line runs along its row of holes: not over their centre line.
    assert overlapping([(la, p) for la, p in lines if la in ("VISIBLE", "HIDDEN", "THIN", "CENTRE")]) == []
    # No straight edge in pieces: no two LINEs of a view's layers meet end to end in line.
    ends = {}
    for la, p in lines:
        if la not in ("VISIBLE", "HIDDEN"):
            continue
        for e in (0, 1):
            ends.setdefault((la, tuple(np.round(p[e], 3))), []).append(p[1 - e] - p[e])
    for (la, _), dirs in ends.items():
        for i in range(len(dirs)):
            for j in range(i + 1, len(dirs)):
                u, v = dirs[i] / np.hypot(*dirs[i]), dirs[j] / np.hypot(*dirs[j])
                assert np.dot(u, v) > -0.9998, la  # opposite directions from one end: one line cut in two
    # Round edges seen face-on are CIRCLEs and ARCs of their exact size.
    radii = sorted(round(e.dxf.radius, 3) for e in doc.modelspace().query("CIRCLE"))
    f = sheet.views["top"]["scale"]
    wanted = {"bracket": [3.3, 3.3, 4.5, 7.5, 16.0, 17.0, 19.0],
              "fitting": [5.5, 5.5, 5.5, 5.5, 18.0, 25.0, 50.0]}[which]
    for r in wanted:
        assert round(r * f / 1000, 3) in radii, r


def test_the_bracket_s_hole_silhouettes_are_single_lines(bracket):
    sheet, paths = bracket
    _, lines = dxf_lines(paths["dxf"])
    f = sheet.views["right"]["scale"] / 1000
    for x in (26.7, 33.3, 25.5, 34.5):  # the M6 holes and the counterbored hole's bore
        X = on_paper(sheet, "right", (x / 1000, 0))[0]
        upright = [p for la, p in lines if la == "HIDDEN" and np.allclose(p[:, 0], X, atol=0.05)]
        assert upright and all(np.ptp(p[:, 1]) > 5 * f for p in upright), x


def test_callouts_name_the_holes_and_only_them(bracket, fitting):
    for (sheet, _), wanted in ((bracket, {"\u23009 \u2334\u230015 \u21a78", "2\u00d7 \u23006.6"}),
                               (fitting, {"4\u00d7 \u230011", "\u230036"})):
        callouts = {t[0] for t in sheet.texts if "\u2300" in t[0]}
        assert callouts == wanted
        # Clear of the drawing's lines: no line of a view crosses a callout's label.
        views = [p for p, style in sheet.lines if style in ("visible", "hidden", "thin", "centre")]
        for s, x, y, h, angle, align in sheet.texts:
            if s not in wanted:
                continue
            w = d._text_width(s, h)
            x0 = x if align == "left" else x - w
            box = (x0, y - h / 2, x0 + w, y + h / 2)
            for p in views:
                inside = (p[:, 0] > box[0]) & (p[:, 0] < box[2]) & (p[:, 1] > box[1]) & (p[:, 1] < box[3])
                assert not inside.any(), s


def test_the_fitting_s_half_section_splits_on_its_axis(fitting):
    sheet, _ = fitting
    front = sheet.views["front"]["projection"]
    # The part stands on the Top plane, turned about z: the front view is split upright at
    # x = 0, the right half cut and hatched, hidden lines only in the left half.
    assert front.hatch and all((t[..., 0] >= -1e-9).all() for t in front.hatch)
    area = sum(abs(np.cross(t[:, 1] - t[:, 0], t[:, 2] - t[:, 0])).sum() / 2 for t in front.hatch)
    # the pipe's wall (7 x 58 mm) and the flange right of the bore less its bolt hole
    assert area == pytest.approx(0.007 * 0.058 + (0.032 - 0.011) * 0.012, rel=0.02)
    assert front.hidden and all((h[:, 0] <= 1e-6).all() for h in front.hidden)
    # The pipe's outside on the left: its silhouette down to the flange.
    pieces = [p[k:k + 2] for p in front.visible for k in range(len(p) - 1)]
    assert any(np.allclose(v[:, 0], -0.025, atol=1e-4) and np.ptp(v[:, 1]) > 0.05 for v in pieces)
    # Between the half in section and the half in view: a centre line over the view, no edge.
    assert not any(np.allclose(v[:, 0], 0, atol=1e-9) for v in pieces)
    (axis,) = front.centre
    assert np.allclose(axis, [[0, 0], [0, 0.07]], atol=1e-9)
    v = sheet.views["front"]
    on_axis = [p for p, style in sheet.lines if style == "centre" and np.allclose(p[:, 0], v["origin"][0], atol=1e-6)]
    assert on_axis and np.ptp(on_axis[0][:, 1]) == pytest.approx(70 * v["scale"] / 1000 + 6)


def test_outlines_snap_and_measure_exactly(fitting):
    sheet, _ = fitting
    snap = np.array(sheet.views["front"]["projection"].snap)
    # The corners of the flange and of the pipe, where no model edge ends.
    for q in ((-0.05, 0.0), (-0.05, 0.012), (-0.025, 0.07), (-0.025, 0.012), (0.05, 0.0)):
        assert np.hypot(*(snap - q).T).min() < 1e-9, q
    texts = [t[0] for t in sheet.texts]
    assert "100" in texts and "70" in texts and not any(t.startswith("99.9") for t in texts)
    lo, hi = sheet.views["top"]["projection"].bbox()
    assert (hi - lo) * 1000 == pytest.approx([100, 100], abs=1e-9)


def test_the_largest_scale_that_fits_and_detail_labels(bracket):
    sheet, _ = bracket
    # 120 x 60 x 20 mm in three views, a section and a detail: 1:1 on A3.
    assert sheet.scale == (1, 1)
    assert sheet.views["det_B"]["scale"] == pytest.approx(4000)
    assert "DETAIL B (4:1)" in [t[0] for t in sheet.texts]
    within_border(sheet)


def within_border(sheet):
    pts = np.vstack([p for p, _ in sheet.lines])
    assert (pts[:, 0] >= 20 - 1e-9).all() and (pts[:, 0] <= 410 + 1e-9).all()
    assert (pts[:, 1] >= 10 - 1e-9).all() and (pts[:, 1] <= 287 + 1e-9).all()


def test_a_new_detail_finds_room_on_the_sheet():
    # At 1:1 a third detail no longer fits in the column beside the block: a second column
    # would end past the sheet's edge, while the sheet has room under the side view.
    s = d.new_spec("Bracket")
    s["views"], s["scale"] = ["front", "top", "right"], [1, 1]
    s["details"] = [{"label": k, "view": v, "centre": c, "r": 0.008, "mag": 4}
                    for k, v, c in (("B", "front", [0.06, 0.012]), ("C", "top", [0.01, 0.03]),
                                    ("D", "top", [0.11, 0.03]))]
    sheet = d.render(s, machined_bracket())
    assert {"det_B", "det_C", "det_D"} <= set(sheet.views)
    within_border(sheet)


@pytest.mark.skipif(shutil.which("pdftotext") is None, reason="poppler-utils is not installed")
def test_the_pdf_and_svg_carry_the_same_drawing(bracket):
    _, paths = bracket
    text = subprocess.run(["pdftotext", "-layout", paths["pdf"], "-"], capture_output=True, text=True,
                          check=True).stdout
    for s in ("\u23009 \u2334\u230015", "2\u00d7 \u23006.6", "DETAIL B (4:1)", "SECTION A-A", "1:1"):
        assert s in text, s
    if shutil.which("rsvg-convert") is None:
        pytest.skip("librsvg2-bin is not installed")
    from PIL import Image
    raster = subprocess.run(["rsvg-convert", "-d", "200", "-p", "200", paths["svg"]], capture_output=True,
                            check=True).stdout
    svg = np.asarray(Image.open(io.BytesIO(raster)).convert("L")) < 128
    png = np.asarray(Image.open(paths["png"]).convert("L")) < 128
    h, w = min(svg.shape[0], png.shape[0]) // 40 * 40, min(svg.shape[1], png.shape[1]) // 40 * 40
    blocks = [m[:h, :w].reshape(h // 40, 40, w // 40, 40).mean(axis=(1, 3)).ravel() for m in (svg, png)]
    assert np.corrcoef(*blocks)[0, 1] > 0.97
