"""kelmora.drawing's output of a sheet: drawn on Matplotlib axes (draw_on, figure), saved as
PDF, SVG, PNG (save) and DXF R12 (save_dxf), and DXF entities counted (read_dxf_entities).
Every format is read back by its own reader (poppler, librsvg, ezdxf)."""

import os
import shutil
import subprocess
import sys

import numpy as np
import pytest
from matplotlib.collections import LineCollection, PolyCollection
from matplotlib.figure import Figure

from kelmora import drawing as d

PT = 72 / 25.4


def small_sheet(size="A4"):
    s = d.Sheet(size)
    s.line([[20, 20], [60, 20], [60, 50]], "hidden")
    s.line([[20, 60], [80, 60]], "visible")
    s.line([[10, 10], [12, 12]], "hidden")
    s.line([[30, 30], [31, 31]], "no such style")
    s.line([[5, 5], [5.001, 5]], "section")  # a mark, as cutting lines make
    d._arrow(s, (100, 100), (1, 0))
    s.text("\u230010", 50, 60, 3.5, 0.0, "left")
    s.text("4\u00d7 R2", 150, 100, 3.5, 90.0, "right")
    return s


def test_draw_on_collections_widths_dashes_and_texts():
    fig = Figure()
    ax = fig.add_axes([0, 0, 1, 1])
    limits = ax.get_xlim(), ax.get_ylim()
    d.draw_on(ax, small_sheet(), "#111111", 2.0)
    # One collection per style in first-seen order, then the arrowheads.
    lcs = [c for c in ax.collections if isinstance(c, LineCollection)]
    assert [len(c.get_segments()) for c in lcs] == [2, 1, 1, 1]
    w = [c.get_linewidths()[0] for c in lcs]
    assert w == pytest.approx([0.25 * PT * 2, 0.5 * PT * 2, 0.25 * PT * 2, 0.5 * PT * 2])
    # Dash lengths in points are x mm at this k, whatever the width.
    offset, dashes = lcs[0].get_linestyle()[0]
    assert offset == 0 and dashes == pytest.approx([3.0 * PT * 2, 1.5 * PT * 2])
    assert lcs[1].get_linestyle()[0] == (0, None) and lcs[2].get_linestyle()[0] == (0, None)
    assert lcs[0].get_capstyle() == "round" and lcs[0].get_joinstyle() == "round"
    polys = [c for c in ax.collections if isinstance(c, PolyCollection) and not isinstance(c, LineCollection)]
    assert len(polys) == 1 and len(polys[0].get_paths()) == 1
    assert polys[0].get_edgecolor().size == 0 or polys[0].get_edgecolor()[0][3] == 0
    t = ax.texts
    assert [x.get_text() for x in t] == ["\u230010", "4\u00d7 R2"]
    assert t[0].get_fontsize() == pytest.approx(3.5 * PT * 2 / 0.72)
    assert t[1].get_rotation() == 90 and t[1].get_ha() == "right" and t[1].get_va() == "center"
    assert t[1].get_rotation_mode() == "anchor" and t[1].get_fontfamily()[0] == "DejaVu Sans"
    assert t[0].get_color() == "#111111"
    assert (ax.get_xlim(), ax.get_ylim()) == limits  # the caller's limits are left alone
    # The centre line style: 12, 1.5, 1, 1.5 mm at 0.175 mm wide.
    s = d.Sheet("A4")
    s.line([[0, 0], [10, 0]], "centre")
    ax2 = Figure().add_axes([0, 0, 1, 1])
    d.draw_on(ax2, s)
    assert ax2.collections[0].get_linestyle()[0][1] == pytest.approx([12 * PT, 1.5 * PT, 1 * PT, 1.5 * PT])


def test_empty_sheet_and_figure():
    ax = Figure().add_axes([0, 0, 1, 1])
    d.draw_on(ax, d.Sheet("A3"))
    assert list(ax.collections) == [] and list(ax.texts) == []
    fig = d.figure(d.Sheet("A3"))
    assert tuple(fig.get_size_inches()) == pytest.approx((16.535433070866144, 11.692913385826772))
    (ax,) = fig.axes
    assert ax.get_xlim() == (0, 420) and ax.get_ylim() == (0, 297) and not ax.axison
    assert fig.canvas is None or type(fig.canvas).__name__ == "FigureCanvasBase"


@pytest.mark.parametrize("name", ["a.jpg", "a.svgz", "a", ".pdf", "dir.pdf/a", "a.pdf.txt"])
def test_save_refuses_other_extensions(tmp_path, name):
    os.makedirs(tmp_path / "dir.pdf", exist_ok=True)
    with pytest.raises(ValueError, match=r"^save drawings as \.pdf, \.svg, \.png or \.dxf$"):
        d.save(small_sheet(), str(tmp_path / name))
    assert sorted(os.listdir(tmp_path)) == ["dir.pdf"] and os.listdir(tmp_path / "dir.pdf") == []


def test_save_by_extension_in_any_case_without_pyplot(tmp_path):
    code = f"""
import sys
from kelmora import drawing as d
s = d.Sheet("A4")
s.line([[20, 20], [200, 150]], "visible")
s.text("Kelmora", 100, 100)
for name in ("a.PDF", "b.Svg", "c.png", "d.DXF"):
    d.save(s, {str(tmp_path)!r} + "/" + name)
print("matplotlib.pyplot" in sys.modules)
"""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, check=True)
    assert out.stdout.strip() == "False"
    with open(tmp_path / "a.PDF", "rb") as f:
        assert f.read(5) == b"%PDF-"
    with open(tmp_path / "b.Svg", "rb") as f:
        assert b"<svg" in f.read()
    with open(tmp_path / "c.png", "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    assert d.read_dxf_entities(str(tmp_path / "d.DXF")) == {"LINE": 1, "TEXT": 1}


# ---- DXF ---------------------------------------------------------------------------------

def test_save_dxf_groups(tmp_path):
    path = tmp_path / "s.dxf"
    d.save_dxf(d.Sheet("A3"), path)
    lines = path.read_text(encoding="cp1252").split("\n")
    assert len(lines) == 189 and lines[-1] == ""  # 188 lines, each ended
    assert lines[8:12] == ["9", "$DWGCODEPAGE", "3", "ANSI_1252"]
    assert lines[:2] == ["0", "SECTION"] and lines[-3:-1] == ["0", "EOF"]
    d.save_dxf(small_sheet(), str(path))
    text = path.read_text(encoding="cp1252")
    assert text.count("\nLINE\n") == 2 + 1 + 1 + 1 and text.count("\nSOLID\n") == 2
    # The file's code page has "×": written as its byte, which a reader of the page reads back.
    assert "\n1\n%%c10\n" in text and "\n1\n4\u00D7 R2\n" in text
    assert d.read_dxf_entities(path) == {"LINE": 5, "SOLID": 2, "TEXT": 2}


def test_save_dxf_checks_the_sheet_before_the_file(tmp_path):
    path = tmp_path / "keep.dxf"
    path.write_text("old")
    for field, bad in (("lines", [(np.zeros((2, 2)),)]), ("texts", [("x", 1, 2, 3.5, 0)]),
                       ("lines", [(np.zeros(3), "thin")])):
        s = d.Sheet("A4")
        getattr(s, field).extend(bad)
        with pytest.raises(ValueError):
            d.save_dxf(s, path)
        assert path.read_text() == "old"
    with pytest.raises(FileNotFoundError):
        d.save_dxf(d.Sheet("A4"), tmp_path / "no" / "such.dxf")
    with pytest.raises(FileNotFoundError):
        d.read_dxf_entities(tmp_path / "missing.dxf")
    (tmp_path / "odd.dxf").write_bytes(b"0\r\nSECTION\r\n  2\r\nENTITIES\r\n0\rLINE\r0\n\xff\xfe\n0\nENDSEC\n0\nLINE\n0\nEOF\n")
    assert d.read_dxf_entities(tmp_path / "odd.dxf") == {"LINE": 1, "\ufffd\ufffd": 1}


def test_ezdxf_reads_the_file(tmp_path):
    ezdxf = pytest.importorskip("ezdxf")
    s = small_sheet("A3")
    s.text("Pi\u00e8ce \u00d8 12\nline two", 200, 200, 5.0, 30.0, "center")
    path = str(tmp_path / "s.dxf")
    d.save_dxf(s, path)
    doc = ezdxf.readfile(path)
    assert doc.dxfversion == "AC1009"
    auditor = doc.audit()
    assert not auditor.has_errors
    layers = {layer.dxf.name: (layer.dxf.linetype, layer.dxf.color) for layer in doc.layers}
    assert {k: layers[k] for k in ("VISIBLE", "HIDDEN", "CENTRE", "THIN", "HATCH", "BORDER", "SECTION")} == {
        "VISIBLE": ("CONTINUOUS", 7), "HIDDEN": ("DASHED", 8), "CENTRE": ("CENTER", 1), "THIN": ("CONTINUOUS", 7),
        "HATCH": ("CONTINUOUS", 8), "BORDER": ("CONTINUOUS", 7), "SECTION": ("CONTINUOUS", 7)}
    assert doc.linetypes.get("DASHED").simplified_line_pattern() == (3.0, 1.5)
    msp = doc.modelspace()
    counts = {}
    for e in msp:
        counts[e.dxftype()] = counts.get(e.dxftype(), 0) + 1
    assert counts == d.read_dxf_entities(path) == {"LINE": 5, "SOLID": 2, "TEXT": 3}
    # The mark shows as a square of the section line's width on its layer.
    (mark,) = [e for e in msp.query("SOLID") if e.dxf.layer != "THIN"]
    assert mark.dxf.layer == "SECTION"
    corners = np.array([tuple(mark.dxf.get(f"vtx{k}"))[:2] for k in range(4)])
    assert np.allclose(corners, [[4.7505, 4.75], [5.2505, 4.75], [4.7505, 5.25], [5.2505, 5.25]])
    texts = list(msp.query("TEXT"))
    assert [ezdxf.decode_dxf_unicode(t.dxf.text) for t in texts] == [
        "%%c10", "4\u00d7 R2", "Pi\u00e8ce \u00d8 12 line two"]
    # A turned text stands on its baseline, half its height from the anchor across the text.
    assert tuple(texts[1].dxf.insert)[:2] == pytest.approx((150 + 1.75, 100))
    assert tuple(texts[2].dxf.align_point)[:2] == pytest.approx((200 + 2.5 * 0.5, 200 - 2.5 * np.cos(np.pi / 6)))


def test_texts_are_written_as_given_whatever_they_hold(tmp_path):
    """A "$" opened a formula in PDF, SVG and PNG ("Cost $5 and $10" came out as "Cost 5and10",
    "$\\frac$" stopped every save with a parser's error), and a control code typed or pasted into
    a title made an SVG file that is no XML. Texts come out as written, control codes as blanks,
    the same in every format."""
    import xml.etree.ElementTree as ET
    ezdxf = pytest.importorskip("ezdxf")
    texts = ["Cost $5 and $10", "$\\frac$ a_$b^c$", "esc\x1b nul\x00 bell\x07 tab\t c1\x85 del\x7f \u03c3 \u4e2d"]
    shown = ["Cost $5 and $10", "$\\frac$ a_$b^c$", "esc  nul  bell  tab  c1  del  \u03c3 \u4e2d"]
    s = d.Sheet("A4")
    for i, text in enumerate(texts):
        s.text(text, 20, 100 + 20 * i, 5.0, 0.0, "left")
    ax = Figure().add_axes([0, 0, 1, 1])
    d.draw_on(ax, s)
    assert [t.get_text() for t in ax.texts] == shown
    for ext in ("svg", "pdf", "png", "dxf"):
        d.save(s, str(tmp_path / f"t.{ext}"))
    svg = ET.parse(tmp_path / "t.svg")  # well-formed
    comments = (tmp_path / "t.svg").read_text(encoding="utf-8")
    for text in shown:
        assert f"<!-- {text} -->" in comments
    assert len({e.get("id") for e in svg.iter() if (e.get("id") or "").startswith("text_")}) == 3
    assert [ezdxf.decode_dxf_unicode(t.dxf.text) for t in ezdxf.readfile(tmp_path / "t.dxf").modelspace().query("TEXT")] == shown
    if shutil.which("pdftotext"):
        pdf = subprocess.run(["pdftotext", str(tmp_path / "t.pdf"), "-"], capture_output=True, text=True).stdout
        for text in shown[:2]:
            assert text in pdf


def test_titles_in_other_scripts_are_written_with_their_glyphs(tmp_path):
    """A title block in Japanese, Chinese, Hindi or Kannada was written with boxes in place of
    its letters (the sheet's typeface has none of them), with a warning per glyph."""
    from matplotlib import font_manager
    if "Noto Sans CJK JP" not in {f.name for f in font_manager.fontManager.ttflist}:
        pytest.skip("the Noto CJK typefaces are not installed")
    fonts = pdf_fonts_of("\u30d5\u30e9\u30f3\u30b8 \u6cd5\u5170 \u0939\u093f\u0928\u094d\u0926\u0940 "
                         "\u0c95\u0ca8\u0ccd\u0ca8\u0ca1 \u230010", tmp_path / "t.pdf")
    assert any(face in fonts for face in ("IPAexGothic", "WenQuanYiMicroHei", "NotoSansCJK")) and "DejaVuSans" in fonts


def pdf_fonts_of(text, pdf):
    """The faces a PDF of a sheet with `text` on it embeds (pdffonts), once it is checked that
    no glyph of the text was missing from them."""
    code = f"""
import warnings
from kelmora import drawing as d
s = d.Sheet("A4")
s.text({text!r}, 50, 60, 3.5, 0.0, "left")
with warnings.catch_warnings(record=True) as seen:
    warnings.simplefilter("always")
    d.save(s, {str(pdf)!r})
print(sum("missing from current font" in str(w.message) for w in seen))
"""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, check=True)
    assert out.stdout.strip() == "0"
    return subprocess.run(["pdffonts", str(pdf)], capture_output=True, text=True, check=True).stdout


def test_counterbore_and_countersink_symbols_are_drawn_with_a_face_that_has_them(tmp_path):
    """The sheet's typeface has no counterbore or countersink symbol: callouts wrote boxes."""
    from matplotlib import font_manager
    if "Noto Sans Symbols" not in {f.name for f in font_manager.fontManager.ttflist}:
        pytest.skip("Noto Sans Symbols (fonts-noto-core) is not installed")
    fonts = pdf_fonts_of("\u23009 \u2334\u230015 \u21a78  \u23009 \u2335\u230018 \u00d7 90\u00b0", tmp_path / "t.pdf")
    assert "NotoSansSymbols" in fonts and "DejaVuSans" in fonts


def embedded_font_files(pdf):
    """The font programs a PDF embeds as TrueType (FontFile2), decompressed."""
    import re
    import zlib
    raw = pdf.read_bytes()
    refs = {int(n) for n in re.findall(rb"/FontFile2 (\d+) 0 R", raw)}
    out = []
    for n in refs:
        m = re.search(rb"\n%d 0 obj\s*<<(.*?)>>\s*stream\r?\n" % n, raw, re.S)
        start = m.end()
        length = int(re.search(rb"/Length (\d+)", m.group(1)).group(1))
        data = raw[start:start + length]
        out.append(zlib.decompress(data) if b"FlateDecode" in m.group(1) else data)
    return out


@pytest.mark.parametrize("text, face", [("フランジ 角", "IPAexGothic"), ("法兰 角钢", "WenQuanYiMicroHei"),
                                        ("\u0915\u094b\u0923 角钢 \u0c95\u0ca8\u0ccd\u0ca8\u0ca1", "WenQuanYiMicroHei")])
def test_chinese_and_japanese_each_in_a_face_of_their_own_embedded_as_what_it_is(tmp_path, text, face):
    """Chinese was set in the Japanese face, and the CJK face (CFF outlines) was embedded as a
    TrueType font file, which PDF readers warn about on every drawing."""
    from matplotlib import font_manager
    known = {f.name for f in font_manager.fontManager.ttflist}
    if not {"IPAexGothic", "WenQuanYi Micro Hei"} <= known:
        pytest.skip("the TrueType CJK typefaces are not installed")
    s = d.Sheet("A4")
    s.text(text, 50, 60, 3.5, 0.0, "left")
    d.save(s, str(tmp_path / "t.pdf"))
    fonts = subprocess.run(["pdffonts", str(tmp_path / "t.pdf")], capture_output=True, text=True, check=True)
    assert face in fonts.stdout and "NotoSansCJK" not in fonts.stdout
    files = embedded_font_files(tmp_path / "t.pdf")
    assert files and all(not f.startswith(b"OTTO") for f in files)  # no CFF outlines as TrueType
    words = subprocess.run(["pdftotext", str(tmp_path / "t.pdf"), "-"], capture_output=True, text=True, check=True)
    assert words.stdout.split() == text.split() and words.stderr == ""


def test_a_face_of_cff_outlines_is_embedded_as_cff(tmp_path):
    """Glyphs that only Noto Sans CJK has (CJK extension A, old Hangul letters) fell to a face
    of CFF outlines, which was embedded as a TrueType font file: poppler warned "Mismatch
    between font type and embedded font file" on every drawing holding them."""
    import matplotlib
    from matplotlib import font_manager
    if "Noto Sans CJK JP" not in {f.name for f in font_manager.fontManager.ttflist}:
        pytest.skip("the Noto CJK typefaces are not installed")
    s = d.Sheet("A4")
    only_noto = "".join(chr(c) for c in range(0x3400, 0x3478) if c != 0x3402) + " \u1100\u1101"
    rows = (only_noto[:40], only_noto[40:80], only_noto[80:] + " \u6cd5\u5170 \u00d810", "\u30d5\u30e9\u30f3\u30b8 R5")
    for i, row in enumerate(rows):
        s.text(row, 20, 180 - 12 * i, 3.5, 0.0, "left")
    pdf = tmp_path / "t.pdf"
    d.save(s, str(pdf))
    fonts = subprocess.run(["pdffonts", str(pdf)], capture_output=True, text=True, check=True)
    types = {line.split()[0].split("+")[1]: " ".join(line.split()[1:-6]) for line in fonts.stdout.splitlines()[2:]}
    assert types["NotoSansCJKjp-Regular"] == "CID Type 0C" and types["DejaVuSans"] == "CID TrueType"
    assert {types[f] for f in types if f != "NotoSansCJKjp-Regular"} == {"CID TrueType"}
    words = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True, check=True)
    assert words.stdout.split() == " ".join(t[0] for t in s.texts).split()
    pages = subprocess.run(["pdftoppm", "-r", "100", "-gray", str(pdf), str(tmp_path / "new")],
                           capture_output=True, text=True, check=True)
    assert fonts.stderr == words.stderr == pages.stderr == ""
    # Every glyph drawn as it was from Matplotlib's own file (whose font types poppler warned
    # about): the CIDs reach the glyphs they name.
    with matplotlib.rc_context({"pdf.fonttype": 42}):
        d.figure(s).savefig(str(tmp_path / "old.pdf"), dpi=72)
    subprocess.run(["pdftoppm", "-r", "100", "-gray", str(tmp_path / "old.pdf"), str(tmp_path / "old")],
                   capture_output=True, check=True)
    from PIL import Image
    new, old = (np.asarray(Image.open(tmp_path / f"{n}-1.pgm")) for n in ("new", "old"))
    assert (old < 128).sum() > 5000 and np.array_equal(new, old)
