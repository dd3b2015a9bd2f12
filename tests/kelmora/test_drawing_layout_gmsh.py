"""A designed plate with holes and a fillet drawn by gmsh on an A3 sheet (four views, a section,
a half section, a detail, automatic and own dimensions, a note and a table) and saved as PDF,
SVG, PNG and DXF; every file read back by its own reader."""

import shutil
import subprocess

import numpy as np
import pytest

from kelmora import drawing as d

from geometry_support import GMSH
from part_support import block, feat, part_file

pytestmark = pytest.mark.skipif(GMSH is None, reason="the gmsh program is not installed")

TITLE = "Mounting plate \u2014 \u00d8 24 bore"
HOLES = [(-0.035, -0.018), (0.035, -0.018), (0.035, 0.018), (-0.035, 0.018)]


def plate():
    """100 x 60 x 10 mm about the origin, a 24 mm bore, four 8 mm holes, one corner rounded."""
    holes = [feat("cylinder", f"Hole {i}", op="cut", x=x, y=y, z=-0.02, ax=0, ay=0, az=0.05, r=0.004)
             for i, (x, y) in enumerate(HOLES)]
    return part_file(3, block(x=-0.05, y=-0.03, z=-0.005, dx=0.1, dy=0.06, dz=0.01),
                feat("cylinder", "Bore", op="cut", x=0, y=0, z=-0.02, ax=0, ay=0, az=0.05, r=0.012), *holes,
                feat("fillet", "Round", edges=[[0.049, 0.029, -0.006, 0.051, 0.031, 0.006]], radius=0.008))


def description():
    s = d.new_spec(TITLE)
    s["scale"] = [1, 2]
    s["views"] = ["front", "top", "right", "iso", {"type": "back", "half_section": True, "label": "C"}]
    s["sections"] = [{"label": "A", "view": "front", "axis": "v", "at": 0.0}]
    s["details"] = [{"label": "B", "view": "top", "centre": [0.035, 0.018], "r": 0.008, "mag": 4}]
    s["dims"] = [{"kind": "linear", "view": "top", "p1": [-0.035, -0.018], "p2": [0.035, -0.018], "dir": "h",
                  "offset": -12},
                 {"kind": "note", "view": "iso", "p1": [0, 0], "text": "Break sharp edges"}]
    s["notes"] = ["1. Material: S235", "2. Deburr all edges"]
    s["tables"] = [{"corner": "top right", "title": "Holes", "columns": ["Size", "Count"],
                    "rows": [["8", "4"], ["24", "1"]]}]
    return s


@pytest.fixture(scope="module")
def drawn(tmp_path_factory):
    folder = tmp_path_factory.mktemp("plate")
    g, s = plate(), description()
    sheet = d.render(s, g)
    paths = {}
    for ext in ("pdf", "svg", "png", "dxf"):
        paths[ext] = str(folder / f"plate.{ext}")
        d.save(sheet, paths[ext])
    return sheet, paths


def test_layout_of_the_plate(drawn):
    sheet, _ = drawn
    assert list(sheet.views) == ["front", "top", "right", "iso", "back", "sec_A", "det_B"]
    assert sheet.scale == (1, 2)
    assert sheet.views["det_B"]["scale"] == pytest.approx(2000)
    texts = [t[0] for t in sheet.texts]
    for label in ("ISOMETRIC", "SECTION C-C", "SECTION A-A", "DETAIL B (2:1)", "100", "10", "60", "70",
                  "4\u00d7 \u23008", "\u230024", "Break sharp edges", "Holes", TITLE):
        assert label in texts, label
    # The section and the half section hatch their cut faces; the section shows no hidden lines.
    assert sheet.views["sec_A"]["projection"].hatch and sheet.views["back"]["projection"].hatch
    assert sheet.views["sec_A"]["projection"].hidden == []
    assert sum(style == "hatch" for _, style in sheet.lines) > 20
    assert sorted(sheet.dim_items) == [0, 1]
    # Every line lies on the sheet.
    pts = np.vstack([p for p, _ in sheet.lines])
    assert (pts >= 0).all() and (pts[:, 0] <= 420).all() and (pts[:, 1] <= 297).all()


@pytest.mark.skipif(shutil.which("pdfinfo") is None, reason="poppler-utils is not installed")
def test_pdf(drawn):
    _, paths = drawn
    info = subprocess.run(["pdfinfo", paths["pdf"]], capture_output=True, text=True, check=True).stdout
    assert "Page size:       1190.55 x 841.89 pts (A3)" in info
    text = subprocess.run(["pdftotext", "-layout", paths["pdf"], "-"], capture_output=True, text=True,
                          check=True).stdout
    # Characters outside Latin-1 are text too ("2\u00d7 11" came out for "2\u00d7 \u230011").
    for s in ("Mounting plate \u2014 \u00d8 24 bore", "SECTION A-A", "DETAIL B (2:1)", "4\u00d7 \u23008", "\u230024",
              "Break sharp edges", "1:2"):
        assert s in text, s


@pytest.mark.skipif(shutil.which("pdftotext") is None, reason="poppler-utils is not installed")
def test_pdf_texts_in_other_scripts_can_be_found(tmp_path):
    # Typed Japanese and Hindi were drawn in the PDF but could be neither searched nor copied.
    import matplotlib
    s = d.new_spec("\u53d6\u4ed8\u677f \u0935\u093f\u0936\u094d\u0932\u0947\u0937\u0923")
    s["views"] = ["front"]
    sheet = d.render(s, plate())
    families = ["DejaVu Sans", "Noto Sans CJK JP", "Noto Sans Devanagari"]
    with matplotlib.rc_context({"font.family": families}):
        d.save(sheet, str(tmp_path / "t.pdf"))
    text = subprocess.run(["pdftotext", str(tmp_path / "t.pdf"), "-"], capture_output=True, text=True, check=True).stdout
    assert "\u53d6\u4ed8\u677f" in text and "\u0935\u093f\u0936\u094d\u0932\u0947\u0937\u0923" in text


def test_png_and_svg(drawn):
    from PIL import Image
    from lxml import etree
    _, paths = drawn
    png = Image.open(paths["png"])
    assert png.size == (3307, 2338)
    root = etree.parse(paths["svg"]).getroot()
    assert root.tag == "{http://www.w3.org/2000/svg}svg"
    assert root.get("width") == "1190.551181pt" and root.get("height") == "841.889764pt"
    comments = [c.text.strip() for c in root.iter(etree.Comment)]
    assert "SECTION A-A" in comments and "\u230024" in comments
    if shutil.which("rsvg-convert") is None:
        pytest.skip("librsvg2-bin is not installed")
    raster = subprocess.run(["rsvg-convert", "-d", "200", "-p", "200", paths["svg"]], capture_output=True,
                            check=True).stdout
    import io
    svg = np.asarray(Image.open(io.BytesIO(raster)).convert("RGBA"), dtype=float)
    grey = (svg[..., :3].mean(axis=2) * svg[..., 3] + 255 * (255 - svg[..., 3])) / 255
    dark_svg, dark_png = grey < 128, np.asarray(png.convert("L")) < 128
    h, w = min(dark_svg.shape[0], dark_png.shape[0]) // 40 * 40, min(dark_svg.shape[1], dark_png.shape[1]) // 40 * 40

    def blocks(m):
        return m[:h, :w].reshape(h // 40, 40, w // 40, 40).mean(axis=(1, 3))
    a, b = blocks(dark_png), blocks(dark_svg)
    assert a.mean() == pytest.approx(b.mean(), rel=0.1)
    assert np.corrcoef(a.ravel(), b.ravel())[0, 1] > 0.97


def test_dxf(drawn):
    ezdxf = pytest.importorskip("ezdxf")
    sheet, paths = drawn
    doc = ezdxf.readfile(paths["dxf"])
    assert not doc.audit().has_errors
    assert {"VISIBLE", "HIDDEN", "CENTRE", "THIN", "HATCH", "BORDER", "SECTION"} <= {l.dxf.name for l in doc.layers}
    # Marks: the dots at the cutting line's ends (edges seen end-on are no longer drawn).
    marks = [(p, style) for p, style in sheet.lines if np.hypot(*np.diff(p, axis=0).T).sum() < 0.01]
    assert [style for _, style in marks].count("section") == 2
    marks = [id(p) for p, _ in marks]
    # The holes' and the bore's circles are one CIRCLE (or ARC) each, on the circle the sheet
    # draws; every other polyline is its LINEs.
    layers = {"visible": "VISIBLE", "hidden": "HIDDEN", "thin": "THIN"}
    round_ = [e for e in doc.modelspace() if e.dxftype() in ("CIRCLE", "ARC")]
    assert len(round_) >= 5 and "CIRCLE" in {e.dxftype() for e in round_}
    matched = set()
    for e in round_:
        c, r = np.array([e.dxf.center.x, e.dxf.center.y]), e.dxf.radius
        hits = [i for i, (p, style) in enumerate(sheet.lines) if i not in matched and len(p) >= 6
                and layers.get(style) == e.dxf.layer and np.allclose(np.hypot(*(p - c).T), r, atol=1e-3)]
        assert hits, (e.dxftype(), c, r)
        matched.add(hits[0])
    expected = {"LINE": sum(len(p) - 1 for i, (p, _) in enumerate(sheet.lines) if i not in matched and id(p) not in marks),
                "SOLID": len(sheet.solids) + len(marks), "TEXT": len(sheet.texts)}
    counts = {}
    for e in doc.modelspace():
        counts[e.dxftype()] = counts.get(e.dxftype(), 0) + 1
    assert counts == d.read_dxf_entities(paths["dxf"])
    assert {k: counts.get(k, 0) for k in expected} == expected
    by_layer = {}
    for e in doc.modelspace().query("LINE"):
        by_layer[e.dxf.layer] = by_layer.get(e.dxf.layer, 0) + 1
    assert by_layer["HATCH"] > 20 and by_layer["HIDDEN"] > 0 and by_layer["BORDER"] >= 4
    assert len(doc.modelspace().query('SOLID[layer=="SECTION"]')) == 2
    values = [ezdxf.decode_dxf_unicode(t.dxf.text) for t in doc.modelspace().query("TEXT")]
    assert values == [t[0].replace("\u2300", "%%c") for t in sheet.texts]
    assert TITLE in values


def test_dxf_holds_no_debris(drawn):
    """No LINE without length, no hidden LINE under a drawn one, and no seam of the bore or the
    holes in the section (their walls are split where the cut meets them)."""
    ezdxf = pytest.importorskip("ezdxf")
    sheet, paths = drawn
    lines = [(e.dxf.layer, np.array([[e.dxf.start.x, e.dxf.start.y], [e.dxf.end.x, e.dxf.end.y]]))
             for e in ezdxf.readfile(paths["dxf"]).modelspace().query("LINE")]
    assert all(np.hypot(*(p[1] - p[0])) > 0 for _, p in lines)
    drawn_lines = [p for layer, p in lines if layer in ("VISIBLE", "THIN")]

    def under(q, tol=1e-3):
        for p in drawn_lines:
            d_ = p[1] - p[0]
            t = np.clip(np.dot(q - p[0], d_) / max(np.dot(d_, d_), 1e-30), 0, 1)
            if np.hypot(*(q - p[0] - t * d_)) < tol:
                return True
        return False
    hidden = [p for layer, p in lines if layer == "HIDDEN"]
    assert hidden and not any(under(p[0]) and under(p[1]) and under(p.mean(axis=0)) for p in hidden)
    # The section A-A cuts the bore across its axis (x = 0): no upright line stands there.
    sec = sheet.views["sec_A"]["projection"]
    assert not any(np.ptp(v[:, 0]) < 1e-9 and abs(v[0, 0]) < 1e-6 for v in sec.visible + sec.tangent)
