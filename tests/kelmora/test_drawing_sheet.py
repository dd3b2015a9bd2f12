"""kelmora.drawing's sheet and its ISO annotations, read back from the sheet's lists, spans and
return values: no display, no files."""

import math

import numpy as np
import pytest

from kelmora import drawing as d

def A(x, **tol):
    """approx for numbers and for nested lists of numbers (compared as arrays)."""
    if isinstance(x, (list, tuple)):
        try:
            return pytest.approx(np.asarray(x, float), **tol)
        except (TypeError, ValueError):
            pass
    return pytest.approx(x, **tol)


def lines(s, style=None):
    return [p.tolist() for p, st in s.lines if style is None or st == style]


# ---- the sheet ---------------------------------------------------------------------------------

def test_sheet_sizes_fields_and_errors():
    s = d.Sheet("A4")
    assert (s.size, s.w, s.h) == ("A4", 297.0, 210.0)
    assert (d.Sheet("A0").w, d.Sheet("A0").h) == (1189.0, 841.0)
    assert s.lines == [] and s.texts == [] and s.solids == [] and s.views == {} and s.dim_items == {}
    assert not hasattr(s, "scale")
    s.scale = (1, 2)
    s.lines = [(np.zeros((2, 2)), "thin")]
    assert s.mark() == (1, 0, 0)
    with pytest.raises(ValueError, match=r"^unknown sheet size 'a3' \(use A4, A3, A2, A1, A0\)$"):
        d.Sheet("a3")


def test_mark_since_line_and_text():
    s = d.Sheet("A3")
    assert s.mark() == (0, 0, 0) and s.since((0, 0, 0)) == (0, 0, 0, 0, 0, 0)
    for i in range(5):
        s.line([(0, i), (1, i)])
    s.text("a", 0, 0)
    s.text("b", 0, 0)
    m = s.mark()
    s.line([]), s.line([(0, 0)])
    s.line([(0, 0), (10, 0)])
    s.line(np.array([[0, 0], [1, 1], [2, 0]]), "hidden")
    s.text("A", 1, 2)
    d._arrow(s, (0, 0), (2, 0))
    assert s.since(m) == (5, 7, 2, 3, 0, 1)
    assert s.lines[5][0].dtype == float and s.lines[5][0].tolist() == [[0.0, 0.0], [10.0, 0.0]]
    assert s.lines[5][1] == "thin" and s.lines[6][1] == "hidden"
    assert s.texts[2] == ("A", 1.0, 2.0, 3.5, 0.0, "center") and type(s.texts[2][1]) is float
    assert s.solids[0].tolist() == A([[0, 0], [-3, 0.54], [-3, -0.54]])
    s.line([(0, 0), (1, 1)], "no such style")
    s.text("x", 0, 0, align="middle")
    assert s.lines[-1][1] == "no such style" and s.texts[-1][5] == "middle"
    with pytest.raises(IndexError):
        s.since((0, 0))


def test_line_keeps_a_copy_of_the_callers_array():
    s = d.Sheet("A4")
    pts = np.array([[0.0, 0.0], [10.0, 0.0]])
    s.line(pts)
    pts[1] = (99, 99)
    assert s.lines[0][0].tolist() == [[0, 0], [10, 0]]


def test_text_height_follows_the_module(monkeypatch):
    s = d.Sheet("A4")
    monkeypatch.setattr(d, "TEXT_H", 5.0)
    s.text("A", 0, 0)
    d.linear_dimension(s, (0, 0), (10, 0), "h", 5, 10)
    assert s.texts[0][3] == 5.0 and s.texts[1][3] == 5.0
    assert s.texts[1][2] == A(5 + 0.8 + 2.5)


# ---- extents and distances ---------------------------------------------------------------------

def test_items_bbox_and_distance():
    s = d.Sheet("A3")
    empty = s.since(s.mark())
    assert s.items_bbox(empty) is None and s.items_distance(empty, (0, 0)) == math.inf
    m = s.mark()
    s.solids.append(np.array([[0, 0], [4, 1], [4, -1]], float))
    sp = s.since(m)
    assert [v.tolist() for v in s.items_bbox(sp)] == [[0, -1], [4, 1]]
    assert s.items_distance(sp, (0, 0)) == math.inf
    m = s.mark()
    s.line([(0, 0), (10, 0)])
    sp = s.since(m)
    for q, dist in [((5, 3), 3.0), ((-4, 3), 5.0), ((13, -4), 5.0), ((7, 0), 0.0)]:
        assert s.items_distance(sp, q) == A(dist)
    m = s.mark()
    s.line([(2, 2), (2, 2), (2, 5)])
    assert s.items_distance(s.since(m), (2, 0)) == A(2.0)


@pytest.mark.parametrize("align, angle, lo, hi", [
    ("center", 0, (-0.5, -1.75), (0.5, 1.75)),
    ("left", 0, (0, -1.75), (1, 1.75)),
    ("right", 0, (-1, -1.75), (0, 1.75)),
    ("center", 180, (-0.5, -1.75), (0.5, 1.75)),
])
def test_text_box_follows_align_and_angle(align, angle, lo, hi):
    s = d.Sheet("A3")
    m = s.mark()
    s.text("WWW", 100, 50, 3.5, angle, align)
    sp = s.since(m)
    w = d._text_width("WWW", 3.5)
    got_lo, got_hi = s.items_bbox(sp)
    assert got_lo.tolist() == A([100 + lo[0] * w, 50 + lo[1]]) and got_hi.tolist() == A([100 + hi[0] * w, 50 + hi[1]])
    mid = np.array([100 + (lo[0] + hi[0]) / 2 * w, 50 + (lo[1] + hi[1]) / 2])
    assert s.items_distance(sp, mid) == 0.0
    if angle == 0:
        assert s.items_distance(sp, (100 + hi[0] * w + 4, 50)) == A(4.0)
        s.text("WWW", 100, 50, 3.5, 90, align)
        n = len(s.texts)
        box = s.items_bbox((0, 0, n - 1, n, 0, 0))
        assert [b.tolist() for b in box] == [A([98.25, 50 + lo[0] * w]), A([101.75, 50 + hi[0] * w])]
        assert s.items_distance(sp, (100 + hi[0] * w + 3, 50 + 1.75 + 4)) == A(5.0)


# ---- lettering and values ----------------------------------------------------------------------

@pytest.mark.parametrize("v, text", [
    (12.50, "12.5"), (3.0, "3"), (100, "100"), (-0.004, "0"), (-0.0, "0"), (-2.5, "-2.5"),
    (1234.5678, "1234.57"), (0.005, "0.01"), (2.675, "2.67"), (0.125, "0.12"), (1.005, "1"), (True, "1"),
])
def test_fmt_mm(v, text):
    assert d.fmt_mm(v) == text


def test_fmt_mm_refuses_texts():
    with pytest.raises(ValueError):
        d.fmt_mm("12")


@pytest.mark.parametrize("s, h, width", [
    ("12.5", 3.5, 10.888888), ("R10", 3.5, 9.625), ("\u23008", 3.5, 6.513888), ("m", 3.5, 2.770833),
    ("+0.1", 2.45, 7.384027), ("", 7, 0.0), (2.5, 0.72, 0.64 + 0.32 + 0.64),
    ("\u00c9\u0416", 0.72, 1.4), ("\u00b2\u0663", 0.72, 1.28), ("\u00bd", 0.72, 0.57),
    ("il| ", 0.72, 1.28), ("-+\u00b1\u00b0", 0.72, 2.28), ("#%&@MW\u00d8", 0.72, 4.9),
])
def test_text_width(s, h, width):
    assert d._text_width(s, h) == A(width, abs=1e-5)


def test_value_text_groups():
    s = d.Sheet("A3")
    d._value_text(s, "12.5", (25, 22.55), 0, None)
    d._value_text(s, "12.5", (25, 22.55), 0, ())
    assert s.texts == [("12.5", 25.0, 22.55, 3.5, 0.0, "center")] * 2
    s = d.Sheet("A3")
    d._value_text(s, "12.5", (25, 22.55), 0, ("+0.1", "-0.1"))
    (v, *pv), (u, *pu), (lo, *pl) = s.texts
    assert (v, u, lo) == ("12.5", "+0.1", "-0.1")
    assert pv[:2] == A([20.808, 22.55], abs=1e-3) and pv[4] == "center"
    assert pu[:3] == A([27.252, 24.125, 2.45], abs=1e-3) and pu[4] == "left"
    assert pl[:3] == A([27.252, 20.975, 2.45], abs=1e-3) and pl[4] == "left"
    s = d.Sheet("A3")
    d._value_text(s, "5", (0, 0), 90, (0.1, -0.1, 0.2))
    assert [t[0] for t in s.texts] == ["5", "0.1", "-0.1", "0.2"]
    assert s.texts[1][1] < 0 < s.texts[2][1] and s.texts[3][1:3] == s.texts[2][1:3]


# ---- arrowheads and linear dimensions ------------------------------------------------------------

@pytest.mark.parametrize("p1, p2, direction, offset, ext, dim, mid, ang", [
    ((0, 0), (50, 10), "h", 10, [[[0, 1], [0, 22]], [[50, 11], [50, 22]]], [[0, 20], [50, 20]], (25, 22.55), 0),
    ((0, 0), (50, 10), "h", -10, [[[0, -1], [0, -12]], [[50, 9], [50, -12]]], [[0, -10], [50, -10]], (25, -7.45), 0),
    ((0, 0), (10, 40), "v", 8, [[[1, 0], [20, 0]], [[11, 40], [20, 40]]], [[18, 0], [18, 40]], (15.45, 20), 90),
    ((0, 0), (30, 40), "aligned", 5, None, [[-4, 3], [26, 43]], (8.96, 24.53), 53.13),
    ((0, 0), (0, 10), "h", 0, [[[0, 1], [0, 12]]], [[0, 10], [0, 10]], (0, 12.55), 0),
    ((3, 4), (3, 4), "aligned", 5, [], [[3, 4], [3, 4]], (3, 4), 0),
])
def test_linear_dimension(p1, p2, direction, offset, ext, dim, mid, ang):
    s = d.Sheet("A3")
    d.linear_dimension(s, p1, p2, direction, offset, 12.0)
    got = lines(s)
    assert got[-1] == A(dim, abs=1e-9)
    if ext is not None:
        assert got[:-1] == A(ext, abs=1e-9) if ext else got[:-1] == []
    assert len(s.solids) == (2 if dim[0] != dim[1] else 0)
    (t, x, y, h, a, al), = s.texts
    assert (t, h, al) == ("12", 3.5, "center") and (x, y) == A(mid, abs=1e-2) and a == A(ang, abs=1e-2)


def test_linear_dimension_arrows_labels_and_reversed_aligned():
    s = d.Sheet("A3")
    d.linear_dimension(s, (0, 0), (50, 10), "h", 10, 12.0, prefix="\u2300", tol=("+0.1", "-0.1"))
    a1, a2 = s.solids
    assert a1[0].tolist() == [0, 20] and a1[1, 0] == A(3) and a2[0].tolist() == [50, 20] and a2[1, 0] == A(47)
    assert [t[0] for t in s.texts] == ["\u230012", "+0.1", "-0.1"]
    s = d.Sheet("A3")
    d.linear_dimension(s, (30, 40), (0, 0), "aligned", 5, 50, text="see note")
    assert lines(s)[-1][0] == A([34, 37]) and s.texts[0][0] == "see note" and s.texts[0][4] == A(53.13, abs=1e-2)
    s = d.Sheet("A3")
    with pytest.raises(ValueError):
        d.linear_dimension(s, (0, 0), (10, 0), "h", 5, "ten")
    assert len(s.lines) == 3 and len(s.solids) == 2 and s.texts == []


# ---- diameter and radius dimensions --------------------------------------------------------------

def test_diameter_dimension_worked_example_and_recorded_boxes():
    s = d.Sheet("A3")
    avoid = []
    d.diameter_dimension(s, (100, 100), 5, 10, avoid=avoid)
    (pts, st), = s.lines
    assert pts.tolist() == A([[103.536, 103.536], [109.192, 109.192], [115.192, 109.192]], abs=1e-3)
    assert s.texts[0][0] == "\u230010" and s.texts[0][1:3] == A((116.192, 111.742), abs=1e-3) and s.texts[0][5] == "left"
    w = d._text_width("\u230010", 3.5)
    assert w == A(9.625)  # the label's real width keeps labels apart
    assert avoid[0] == A((116.192, 109.192, 116.192 + w, 114.292), abs=1e-3)
    assert avoid[1:] == [A((103.036, 103.036, 109.692, 109.692), abs=1e-3), A((108.692, 108.692, 115.692, 109.692), abs=1e-3)]
    assert s.solids[0][0].tolist() == A([103.536, 103.536], abs=1e-3)


def test_diameter_labels_do_not_overlap_along_a_list():
    s = d.Sheet("A3")
    avoid = []
    for i in range(6):
        d.diameter_dimension(s, (100 + 3 * i, 100), 2, 4, prefix="4\u00d7 ", avoid=avoid)
    boxes = avoid[::3]
    assert len(boxes) == 6
    for i in range(6):
        for j in range(i):
            assert not d._boxes_overlap(boxes[i], boxes[j])
    assert [t[0] for t in s.texts] == ["4\u00d7 \u23004"] * 6


def test_diameter_search_order_and_fallback():
    def knee_angle(s):
        p = s.lines[-1][0]
        return round(math.degrees(math.atan2(*(p[1] - p[0])[::-1]))), round(np.hypot(*(p[1] - p[0])))
    s = d.Sheet("A3")
    probe = []
    d.diameter_dimension(s, (0, 0), 5, 10, avoid=probe)
    blocked = [probe[0][:2] * 2]  # the first candidate's label corner only
    d.diameter_dimension(s, (0, 0), 5, 10, avoid=blocked)
    assert knee_angle(s) == (65, 8)
    everything = [(-1e9, -1e9, 1e9, 1e9)]
    d.diameter_dimension(s, (0, 0), 5, 10, avoid=everything)
    assert knee_angle(s) == (45, 8) and everything == [(-1e9, -1e9, 1e9, 1e9)]
    s = d.Sheet("A3")
    d.diameter_dimension(s, (0, 0), 5, 5, angle_deg=180, radius=True)
    assert s.texts[0][0] == "R5" and s.texts[0][5] == "right" and s.texts[0][1] == A(-5 - 8 - 6 - 1)
    assert d._boxes_overlap((0, 0, 1, 1), (1, 1, 2, 2)) and not d._boxes_overlap((0, 0, 1, 1), (1.01, 0, 2, 1))


# ---- leader notes ---------------------------------------------------------------------------------

def test_leader_note_worked_example_and_sides():
    s = d.Sheet("A3")
    d.leader_note(s, (50, 40), "M6\nthrough", 10, 8)
    w = max(d._text_width("M6", 3.5), d._text_width("through", 3.5))
    assert lines(s) == [A([[50, 40], [60, 48], [62 + w, 48]])]
    u = (s.solids[0][0] - (s.solids[0][1] + s.solids[0][2]) / 2)
    assert (u / np.hypot(*u)).tolist() == A([-0.781, -0.625], abs=1e-3)
    assert [t[:3] for t in s.texts] == [("M6", 61.0, A(55.8)), ("through", 61.0, A(50.55))]
    s = d.Sheet("A3")
    d.leader_note(s, (50, 40), "a\nb\nc\n", -10, 0)
    assert s.lines[0][0][2].tolist() == A([40 - 2 - d._text_width("a", 3.5), 40])
    assert [t[2] for t in s.texts] == A([40 + 2.55 + 3 * 5.25, 40 + 2.55 + 2 * 5.25, 40 + 2.55 + 5.25, 40 + 2.55])
    assert {t[1] for t in s.texts} == {39.0} and {t[5] for t in s.texts} == {"right"}
    s = d.Sheet("A3")
    d.leader_note(s, (5, 5), 42, 0, 0)
    assert s.solids == [] and s.texts[0][0] == "42" and np.isfinite(s.lines[0][0]).all()
    assert np.isfinite(np.array(s.items_bbox(s.since((0, 0, 0))))).all()


# ---- tables -------------------------------------------------------------------------------------

def test_table_worked_example():
    s = d.Sheet("A3")
    assert d.table(s, 100, 200, "Parts", ["Pos", "Qty"], [[1, 4]]) == A((18.778, 18.0), abs=1e-3)
    assert lines(s)[0] == A([[100, 182], [118.778, 182], [118.778, 200], [100, 200], [100, 182]], abs=1e-3)
    assert lines(s)[1:3] == [A([[100, 194], [118.778, 194]], abs=1e-3), A([[100, 188], [118.778, 188]], abs=1e-3)]
    assert lines(s)[3] == A([[109.389, 182], [109.389, 194]], abs=1e-3) and len(s.lines) == 4
    assert [t[:3] for t in s.texts] == [("Parts", A(109.389, abs=1e-3), 197.0), ("Pos", A(104.694, abs=1e-3), 191.0),
                                        ("Qty", A(114.083, abs=1e-3), 191.0), ("1", A(104.694, abs=1e-3), 185.0),
                                        ("4", A(114.083, abs=1e-3), 185.0)]
    s = d.Sheet("A3")
    W, H = d.table(s, 100, 200, "Fastener schedule", ["Pos", "Qty"], [[1, 4]], align_right=True)
    assert W == A(36.361, abs=1e-3) and s.texts[0][1] == A(100 - W / 2)
    assert s.texts[2][1] == A(100 - W + 9.389 + 26.972 / 2, abs=1e-3)


@pytest.mark.parametrize("title, columns, rows, size, n_lines, texts", [
    ("", ["A"], [], (d._text_width("A", 2.5) + 3, 6.0), 1, ["A"]),
    ("T", ["A"], [], None, 2, ["T", "A"]),
    ("", [], [[1], [2]], (0.0, 18.0), 3, []),
    ("Title only", [], [], (d._text_width("Title only", 2.5) + 4, 6.0), 1, ["Title only"]),
    ("", [12, "B"], [[2.0], [None, True, "extra"]], None, 4, ["12", "B", "2.0", "", "None", "True"]),
])
def test_table_edges(title, columns, rows, size, n_lines, texts):
    s = d.Sheet("A3")
    got = d.table(s, 0, 100, title, columns, rows)
    if size:
        assert got == A(size)
    assert len(s.lines) == n_lines and [t[0] for t in s.texts] == texts
    if title:
        entry = {"title": title, "columns": columns, "rows": rows}
        assert d._table_height(entry) == got[1]


def test_table_height():
    assert d._table_height({"title": "T", "rows": [1, 2, 3]}) == 30.0
    assert d._table_height({"title": "", "rows": [1, 2, 3]}) == 24.0
    assert d._table_height({}) == 6.0


# ---- hatching -----------------------------------------------------------------------------------

def square(x0, y0, x1, y1):
    return np.array([[[x0, y0], [x1, y0], [x1, y1]], [[x0, y0], [x1, y1], [x0, y1]]], float)


def test_hatch_lines_join_and_line_up():
    s = d.Sheet("A3")
    d._hatch(s, square(1, 1, 11, 11), 3, 0)
    assert lines(s, "hatch") == [[[1, y], [11, y]] for y in (3, 6, 9)]
    s = d.Sheet("A3")
    d._hatch(s, square(0, 0, 10, 10), 2.5, 0)
    assert [p[0][1] for p in lines(s)] == [0, 2.5, 5, 7.5, 10]
    s = d.Sheet("A3")
    ring = np.concatenate([square(0, 0, 10, 3), square(0, 7, 10, 10), square(0, 3, 3, 7), square(7, 3, 10, 7)])
    d._hatch(s, ring, 1, 0)
    at5 = [p for p in lines(s) if p[0][1] == 5]
    assert at5 == [[[0, 5], [3, 5]], [[7, 5], [10, 5]]]
    a, b = d.Sheet("A3"), d.Sheet("A3")
    d._hatch(a, square(0, 0, 20, 20), 3)
    d._hatch(b, square(25, 0, 45, 20), 3)
    n = np.array([-1, 1]) / math.sqrt(2)
    offs = lambda s: {round(float(p[0] @ n) / 3, 9) for p, _ in s.lines}  # noqa: E731
    assert all(o == round(o) for o in offs(a) | offs(b)) and offs(a) & offs(b)
    for p, _ in a.lines:
        assert (p[1] - p[0])[0] > 0 and (p[1] - p[0])[0] == A((p[1] - p[0])[1])


@pytest.mark.parametrize("gap, pieces", [(1e-10, 1), (1e-6, 2)])
def test_hatch_joins_touching_pieces(gap, pieces):
    t = np.array([[[0, -1], [5, -1], [5, 1]], [[5 + gap, -1], [5 + gap, 1], [10, 1]]], float)
    s = d.Sheet("A3")
    d._hatch(s, t, 10, 0)
    assert len(s.lines) == pieces


def test_hatch_empty_corner_and_bad_spacing():
    s = d.Sheet("A3")
    d._hatch(s, np.zeros((0, 3, 2)), 2)
    d._hatch(s, np.array([[[0, 0], [1, -1], [1, 1]]]), 10, 90)
    assert s.lines == []
    for bad in (0, -2, math.nan, math.inf):
        with pytest.raises(ValueError, match="spacing"):
            d._hatch(s, square(0, 0, 1, 1), bad)


# ---- cutting lines ------------------------------------------------------------------------------

def view(lo=(-0.05, -0.02), hi=(0.05, 0.02), origin=(200, 150), scale=1000):
    p = d.Projection()
    p.bounds = (np.array(lo, float), np.array(hi, float))
    return {"projection": p, "origin": np.array(origin, float), "scale": scale}


@pytest.mark.parametrize("entry, chain, legs, letters", [
    ({"at": 0.01}, [[144, 160], [256, 160]], [[144, 153], [256, 153]], [(144, 150), (256, 150)]),
    ({"at": 0.01, "flip": True}, [[144, 160], [256, 160]], [[144, 167], [256, 167]], [(144, 170), (256, 170)]),
    ({"axis": "v"}, [[200, 124], [200, 176]], [[207, 124], [207, 176]], [(210, 124), (210, 176)]),
    ({"axis": "x", "flip": 1, "label": "B"}, [[200, 124], [200, 176]], [[193, 124], [193, 176]], [(190, 124), (190, 176)]),
])
def test_cutting_line(entry, chain, legs, letters):
    s = d.Sheet("A3")
    m = s.mark()
    d.cutting_line(s, view(), entry)
    assert s.since(m) == (0, 5, 0, 2, 0, 2)
    assert [st for _, st in s.lines] == ["centre", "section", "thin", "section", "thin"]
    assert lines(s)[0] == A(chain)
    assert [lines(s)[2][1], lines(s)[4][1]] == A(legs)
    assert np.hypot(*np.subtract(*lines(s)[1])) == A(0.001)
    assert [sol[0].tolist() for sol in s.solids] == A(legs)
    assert [(t[0], t[1], t[2], t[4], t[5]) for t in s.texts] == [(entry.get("label", "A"), *p, 0.0, "center") for p in letters]


def test_cutting_line_empty_view_and_missing_keys():
    s = d.Sheet("A3")
    v = view()
    v["projection"] = d.Projection()
    d.cutting_line(s, v, {})
    assert lines(s)[0] == [[194, 150], [206, 150]]
    for key in ("projection", "origin", "scale"):
        v = view()
        del v[key]
        s = d.Sheet("A3")
        with pytest.raises(KeyError, match=key):
            d.cutting_line(s, v, {})
        assert s.lines == []


# ---- scales and view names ----------------------------------------------------------------------

@pytest.mark.parametrize("extent, room, scale", [
    ((100, 50), (200, 100), (2, 1)), ((100, 50), (199.9, 100), (1, 1)), ((300, 100), (250, 180), (1, 2)),
    ((0, 0), (10, 10), (50, 1)), ((1e9, 1), (400, 250), (1, 1000)), ((1, 1), (-1, 100), (1, 1000)),
])
def test_choose_scale(extent, room, scale):
    assert d.choose_scale(extent, room) == scale


@pytest.mark.parametrize("scale, mag, text", [
    ((2, 1), 1.0, "2:1"), ((4, 2), 1.0, "2:1"), ((1, 1), 2.5, "5:2"), ((1, 2), 2.5, "5:4"), ((1, 5), 4, "4:5"),
    ((1, 2), 1 / 3, "1:6"), ((1, 1), 0.1, "1:10"), ((1, 1), 1.005, "1:1"), ((1, 1), 3.14159, "311:99"),
    ((1, 10), 1.5, "3:20"), ((1, 500), 1.5, "3:1000"), ((1, 1000), 1.5, "1:667"), ((1, 1), 0, "0:1"),
    ((1, 1), -2, "-2:1"), ((2.9, 1.0), 1.0, "2:1"), ((1, 100), 1e-300, "0:1"),
])
def test_scale_text(scale, mag, text):
    assert d.scale_text(scale, mag) == text


def test_scale_text_errors_and_view_names():
    with pytest.raises(ZeroDivisionError):
        d.scale_text((1, 0))
    with pytest.raises((ValueError, OverflowError)):
        d.scale_text((1, 1), math.inf)
    assert d._view_name("top") == "top" and d._view_name({"type": "section"}) == "section"
    assert d._view_name({}) == "front" and d._view_name({"type": None}) is None
    with pytest.raises(AttributeError):
        d._view_name(3)


# ---- title block and projection symbol ----------------------------------------------------------

def test_title_block_on_a3():
    s = d.Sheet("A3")
    m = s.mark()
    d.title_block(s, {}, (1, 2), "first")
    assert s.since(m) == (0, 12, 0, 22, 0, 0)
    assert s.lines[0][1] == "border" and lines(s)[0] == [[230, 10], [230, 42], [410, 42]]
    assert lines(s)[1:4] == [[[230, y], [410, y]] for y in (18, 26, 34)]
    assert lines(s)[4:7] == [[[x, 10], [x, 34]] for x in (290, 340, 375)]
    assert lines(s)[7] == [[370, 34], [370, 42]]
    texts = [t[0] for t in s.texts]
    assert texts == ["Title", "", "1:2", "Scale", "Drawing number", "", "Material", "", "Units", "mm", "Sheet", "A3",
                     "Drawn by", "", "Date", "", "Revision", "", "General tolerances", "", "Projection", "First angle"]
    assert s.texts[2][1:] == (390.0, 36.0, 3.5, 0.0, "center")
    # The label under the cell's upper rule, the value above its lower one, lines clear of both.
    assert s.texts[0][1:] == (231.5, pytest.approx(39.7875), 1.8, 0.0, "left")
    assert s.texts[1][1:] == (231.5, pytest.approx(36.684, abs=1e-3), 2.5, 0.0, "left")
    cone, big = np.array(lines(s)[8]), np.array(lines(s)[9])
    assert cone[:, 0].max() < big[:, 0].min()  # first angle: the cone left of the circles
    for p in lines(s)[8:]:
        p = np.array(p)
        assert (p[:, 0] >= 375).all() and (p[:, 0] <= 410).all() and (p[:, 1] >= 18).all() and (p[:, 1] <= 26).all()


def test_title_block_values_and_third_angle():
    s = d.Sheet("A4")
    t = {"title": "Bracket", "number": 42, "revision": 0, "tolerance": 0, "units": "", "drawn": None, "date": False}
    d.title_block(s, t, (2, 4), None)
    texts = [x[0] for x in s.texts]
    assert lines(s)[0][0] == [107, 10]
    assert texts[1] == "Bracket" and texts[2] == "2:4" and texts[5] == "42" and texts[9] == ""
    assert texts[13] == "" and texts[15] == "False" and texts[17] == "0" and texts[19] == "0"
    assert texts[21] == "Third angle"
    cone, big = np.array(lines(s)[8]), np.array(lines(s)[9])
    assert cone[:, 0].min() > big[:, 0].max()
    s = d.Sheet("A3")
    with pytest.raises(IndexError):
        d.title_block(s, {}, (1,), "first")
    assert len(s.lines) == 8 and [t[0] for t in s.texts] == ["Title", ""]


def test_title_block_texts_fit_their_cells():
    """A long value is lettered smaller (not below 1.8 mm), then cut with an ellipsis, so it
    never runs over the next cell (the material over the "mm" of the units)."""
    s = d.Sheet("A3")
    steel = "Structural steel (S275 / A36), hot rolled, normalised and shot blasted"
    d.title_block(s, {"material": steel, "title": "Bracket " * 30, "number": "KX-2026-0001-A"}, (1, 2), "first")
    texts = {i: t for i, t in enumerate(s.texts)}
    material, units, title = texts[7], texts[9], texts[1]
    assert material[0].endswith("\u2026") and steel.startswith(material[0][:-1]) and material[3] == 1.8
    assert material[1] + d._text_width(material[0], material[3]) <= units[1] - 3 + 1e-9
    assert units[0] == "mm" and units[3] == 2.5
    assert title[0].endswith("\u2026") and title[1] + d._text_width(title[0], title[3]) <= 230 + 140
    number = texts[5]
    assert number[0] == "KX-2026-0001-A" and 1.8 <= number[3] <= 2.5  # lettered smaller, whole
    assert number[1] + d._text_width(number[0], number[3]) <= 290 - 1.5 + 1e-9


@pytest.mark.parametrize("projection, cone_x, circle_x, axis", [
    ("first", -6.5, 12, [[-12.5, 0], [18.5, 0]]), ("third", 6.5, -12, [[12.5, 0], [-18.5, 0]]),
])
def test_projection_symbol(projection, cone_x, circle_x, axis):
    s = d.Sheet("A3")
    d.projection_symbol(s, 0, 0, projection, 10)
    cone, big, small, ax = lines(s)
    assert cone == A([[cone_x - 4.5, -2.5], [cone_x + 4.5, -5], [cone_x + 4.5, 5], [cone_x - 4.5, 2.5],
                      [cone_x - 4.5, -2.5]])
    assert len(big) == 49 and big[0] == A([circle_x + 5, 0]) and big[-1] == A(big[0])
    assert np.hypot(*(np.array(small) - (circle_x, 0)).T) == A(2.5)
    assert ax == A(axis) and s.lines[3][1] == "centre"


# ---- polygons and clipping ----------------------------------------------------------------------

SQUARE = np.array([[0, 0], [10, 0], [10, 10], [0, 10]], float)


def test_polygon_area_and_inside():
    assert d._polygon_area([[0, 0], [1, 0], [1, 1], [0, 1]]) == 1.0
    assert d._polygon_area([[0, 0], [0, 1], [1, 1], [1, 0]]) == -1.0
    assert d._polygon_area([[0, 0], [1, 1], [2, 2]]) == 0.0 and d._polygon_area([[1, 2]]) == 0.0
    got = d._inside(SQUARE, (5, 5))
    assert got.dtype == bool and got.tolist() == [True]
    assert d._inside(SQUARE, [[5, 5], [11, 5], [-1, -1]]).tolist() == [True, False, False]


@pytest.mark.parametrize("P, pieces", [
    ([], []), ([[5, 5]], []),
    ([[1, 1], [2, 5], [8, 8]], [[[1, 1], [2, 5], [8, 8]]]),
    ([[-5, 5], [15, 5]], [[[0, 5], [10, 5]]]),
    ([[-5, 2], [5, 2], [15, 2], [15, 8], [5, 8], [-5, 8]], [[[0, 2], [5, 2], [10, 2]], [[10, 8], [5, 8], [0, 8]]]),
    ([[5, 5], [20, 5], [20, 6], [5, 6], [5, 5]], [[[5, 5], [10, 5]], [[10, 6], [5, 6], [5, 5]]]),
    ([[10.5, 0], [12, 10]], []),
    ([[-5, 12], [5, 20]], []),
])
def test_clip_polyline(P, pieces):
    got = d.clip_polyline(P, SQUARE)
    assert [g.tolist() for g in got] == [A(p) for p in pieces]
    assert all(g.shape[1] == 2 and len(g) >= 2 for g in got)


def test_clip_polyline_against_a_detail_circle():
    circle = d.detail_boundary({"centre": [0, 0], "r": 1.0})
    t = np.linspace(0, 2 * np.pi, 2001)
    wave = np.column_stack([np.linspace(-3, 3, 2001), 0.5 * np.sin(5 * t)])
    pieces = d.clip_polyline(wave, circle)
    assert pieces and all((np.hypot(*p.T) <= 1 + 1e-9).all() for p in pieces)
    inside = np.hypot(*wave.T) < 0.99
    assert sum(len(p) for p in pieces) >= inside.sum()


# ---- detail views -------------------------------------------------------------------------------

def test_detail_boundaries():
    c = d.detail_boundary({"centre": [0, 0], "r": 0.01})
    assert c.shape == (72, 2) and c[0].tolist() == [0.01, 0] and c[18] == A([0, 0.01], abs=1e-15)
    r = d.detail_boundary({"shape": "rect", "rect": [0.02, 0.01, 0, 0]})
    assert r.tolist() == [[0, 0], [0.02, 0], [0.02, 0.01], [0, 0.01]]
    f = d.detail_boundary({"shape": "free", "points": [0, 0, 1, 0, 0, 1]})
    assert f.tolist() == [[0, 0], [1, 0], [0, 1]]
    cw = d.detail_boundary({"shape": "free", "points": [[0, 0], [0, 1e-9], [1e-9, 0]]})
    assert d._polygon_area(cw) < 0


@pytest.mark.parametrize("entry, error, match", [
    ({"centre": [0, 0], "r": 0}, ValueError, "^a detail circle needs a radius greater than zero$"),
    ({"centre": [0, 0], "r": -1}, ValueError, "radius greater than zero"),
    ({"centre": [0, 0], "r": math.nan}, ValueError, "radius greater than zero"),
    ({"shape": "rect", "rect": [0, 0, 0.02, 0]}, ValueError, "^a detail rectangle needs a width and a height$"),
    ({"shape": "rect", "rect": [0, 0, 1]}, ValueError, "not enough values to unpack"),
    ({"shape": "rect", "rect": [0, 0, 1, 1, 1]}, ValueError, "too many values to unpack"),
    ({"shape": "free", "points": [[0, 0], [1, 1]]}, ValueError, "^a freehand detail outline needs three points or more round an area$"),
    ({"shape": "free", "points": [[0, 0], [1, 1], [2, 2]]}, ValueError, "three points or more"),
    ({"shape": "free"}, ValueError, "three points or more"),
    ({"shape": "free", "points": [0, 0, 1]}, ValueError, "reshape"),
    ({"r": 1}, KeyError, "centre"),
    ({"shape": "rect"}, KeyError, "rect"),
])
def test_detail_boundary_errors(entry, error, match):
    with pytest.raises(error, match=match):
        d.detail_boundary(entry)


def test_detail_projection():
    parent = d.Projection()
    parent.visible = [np.array([[-1, 0], [1, 0]], float), np.array([[5, 5], [6, 6]], float)]
    parent.hidden = [np.array([[0, -1], [0, 1]], float)]
    parent.circles = [((0.1, 0.1), 0.05, False), ((0.55, 0), 0.2, True)]
    first = np.array([[[x, 0], [x + 0.1, 0], [x, 0.1]] for x in np.linspace(-2, 2, 40)])
    second = np.array([[[3, 3], [3.1, 3], [3, 3.1]]] * 12)
    parent.hatch = [first, second]
    parent.snap = [(0, 0), (2, 2)]
    before = [a.copy() for a in parent.visible]
    poly = d.detail_boundary({"centre": [0, 0], "r": 0.5})
    det = d.detail_projection(parent, poly)
    assert [p.tolist() for p in det.visible] == [A([[-0.5, 0], [0.5, 0]])]
    assert [p.tolist() for p in det.hidden] == [A([[0, -0.5], [0, 0.5]])] and det.tangent == []
    assert det.circles == [parent.circles[0]] and det.visible3d == []
    assert len(det.hatch) == 1 and len(det.hatch[0]) == int((np.abs(first.mean(axis=1)[:, 0]) < 0.5).sum())
    assert det.snap == [(0.0, 0.0)]
    assert [b.tolist() for b in det.bounds] == A([[-0.5, -0.5], [0.5, 0.5]])
    assert [a.tolist() for a in parent.visible] == [b.tolist() for b in before] and parent.bounds is None
    empty = d.detail_projection(d.Projection(), poly)
    assert empty.visible == [] and empty.hatch == [] and [b.tolist() for b in empty.bbox()] == A([[-0.5, -0.5], [0.5, 0.5]])


# ---- the drawing's own dimensions ---------------------------------------------------------------

V1 = {"origin": (100.0, 100.0), "scale": 1000.0}
V2 = {"origin": (100.0, 100.0), "scale": 500.0}


@pytest.mark.parametrize("entry, v, value", [
    ({"p1": [0, 0], "p2": [0.02, 0.01], "dir": "h"}, V1, "20"),
    ({"p1": [0, 0], "p2": [0.02, 0.01], "dir": "h"}, V2, "20"),
    ({"p1": [0, 0], "p2": [0.02, 0.01], "dir": "v"}, V1, "10"),
    ({"p1": [0, 0], "p2": [0.02, 0.01]}, V1, "22.36"),
    ({"p1": [0, 0], "p2": [0.02, 0.01], "dir": "slanted", "prefix": "2\u00d7 ", "tol": (0.1, -0.1)}, V1, "2\u00d7 22.36"),
    ({"kind": "radius", "p1": [0, 0], "r": 0.005}, V1, "R5"),
    ({"kind": "diameter", "p1": [0, 0], "r": 0.005}, V1, "\u230010"),
])
def test_manual_dimension_values(entry, v, value):
    s = d.Sheet("A3")
    d._manual_dimension(s, entry, v)
    assert s.texts[0][0] == value


def test_manual_dimension_geometry_and_defaults():
    s = d.Sheet("A3")
    d.manual_dimension(s, {"p1": [0, 0], "p2": [0.02, 0.01], "dir": "h"}, V2)
    assert lines(s)[-1] == A([[100, 115], [110, 115]])  # 10 mm above the higher point at 1:2
    s = d.Sheet("A3")
    d._manual_dimension(s, {"kind": "radius", "p1": [0, 0], "r": 0.005}, {"origin": (0, 0), "scale": 2000})
    assert lines(s)[0][0] == A([10 / math.sqrt(2)] * 2)
    s = d.Sheet("A3")
    d._manual_dimension(s, {"kind": "note", "p1": [0, 0], "text": "x"}, V1)
    assert lines(s)[0][1] == [110, 110]
    s = d.Sheet("A3")
    d._manual_dimension(s, {"kind": "centreline", "p1": [0, 0], "p2": [0.01, 0]}, V1)
    d._manual_dimension(s, {"kind": "centreline", "p1": [0, 0], "p2": [0.01, 0], "extend": 0}, V1)
    d._manual_dimension(s, {"kind": "centreline", "p1": [0.01, 0.01], "p2": [0.01, 0.01]}, V1)
    d._manual_dimension(s, {"kind": "line", "p1": [0, 0], "p2": [0.01, 0]}, V1)
    assert lines(s) == [[[97, 100], [113, 100]], [[100, 100], [110, 100]], [[110, 110], [110, 110]], [[100, 100], [110, 100]]]
    assert [st for _, st in s.lines] == ["centre", "centre", "centre", "thin"]


@pytest.mark.parametrize("entry, error, match", [
    ({"p2": [0, 0]}, KeyError, "p1"),
    ({"kind": "line", "p1": [0, 0]}, KeyError, "p2"),
    ({"kind": "radius", "p1": [0, 0]}, KeyError, "r"),
    ({"p1": [0, 0], "p2": [1, 1], "offset": "far"}, ValueError, "far"),
    ({"kind": "hole", "p1": [0, 0], "r": 0.005}, ValueError, "unknown dimension kind 'hole'"),
])
def test_manual_dimension_errors_add_nothing(entry, error, match):
    s = d.Sheet("A3")
    with pytest.raises(error, match=match):
        d._manual_dimension(s, entry, V1)
    assert s.mark() == (0, 0, 0)


# ---- the drawing's tables and notes -------------------------------------------------------------

def test_tables_and_notes():
    s = d.Sheet("A3")
    assert d._tables_and_notes(s, {}) == (0.0, 0.0) and s.mark() == (0, 0, 0)
    assert d._tables_and_notes(s, {"notes": None, "tables": []}) == (0.0, 0.0)
    one = {"columns": ["Pos"], "rows": [[1]]}
    spec = {"tables": [one, dict(one, corner="top right"), dict(one, corner="top right", title="T"),
                       dict(one, corner="bottom right", title="T", rows=[[1], [2]]), dict(one, corner="Top left")],
            "notes": ["A", "B"]}
    top, left = d._tables_and_notes(s, spec)
    frames = [np.array(p) for p, _ in s.lines if len(p) == 5]
    assert frames[0][:, 0].min() == 20 and frames[0][:, 1].max() == 287
    assert frames[1][:, 0].max() == 410 and frames[1][:, 1].max() == 287
    assert frames[2][:, 0].max() == 410 and frames[2][:, 1].max() == 287 - 12
    assert frames[3][:, 1].min() == 42 and frames[3][:, 1].max() == 66 and frames[3][:, 0].max() == 410
    assert frames[4][:, 1].min() == 66
    assert top == 12 + 18
    notes = [t for t in s.texts if t[0] in ("A", "B") and t[3] == 2.5 and t[5] == "left" and t[1] == 22]
    assert [t[2] for t in notes] == [287 - 12 - 5, 287 - 12 - 9.5]
    assert left == A(d._text_width("B", 2.5) + 4)
