"""kelmora.drawing.render: the layout of a drawing on a hand-made box mesh (no gmsh): the
sheet, the views and their arrangement, scales, moves, labels, details, sections and half
sections (gmsh replaced by the box), automatic and own dimensions, border and title block."""

import copy

import numpy as np
import pytest

from kelmora import drawing as d

C = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]], float)
F = [[[0, 2, 1], [0, 3, 2]], [[4, 5, 6], [4, 6, 7]], [[0, 1, 4], [1, 5, 4]],
     [[1, 2, 6], [1, 6, 5]], [[2, 3, 7], [2, 7, 6]], [[3, 0, 4], [3, 4, 7]]]
E = [[0, 1], [1, 2], [2, 3], [3, 0], [4, 5], [5, 6], [6, 7], [7, 4], [0, 4], [1, 5], [2, 6], [3, 7]]
GEO = object()  # a handed-in geometry is used as it is


def box(lx=0.1, ly=0.06, lz=0.03):
    """A box centred on the origin: front view lx x lz, top lx x ly, right ly x lz."""
    X = (C - 0.5) * (lx, ly, lz)
    return d.ModelMesh(X, {i + 1: [np.array(e)] for i, e in enumerate(E)},
                       {i + 1: np.array(f, dtype=np.int64) for i, f in enumerate(F)})


def box_and_cube(at=(0, 0.05, 0)):
    """The box with a 10 mm cube centred at `at` (behind it: hidden in the front view)."""
    X = np.vstack([(C - 0.5) * (0.1, 0.06, 0.03), (C - 0.5) * 0.01 + at])
    curves = {i + 1 + 12 * k: [np.array(e) + 8 * k] for k in (0, 1) for i, e in enumerate(E)}
    faces = {i + 1 + 6 * k: np.array(f, dtype=np.int64) + 8 * k for k in (0, 1) for i, f in enumerate(F)}
    return d.ModelMesh(X, curves, faces)


def spec(**entries):
    s = d.new_spec("Box")
    s.update(entries)
    return s


def texts(sheet):
    return [t[0] for t in sheet.texts]


def centre(sheet, name):
    """Where the middle of a placed view's box lies on the paper."""
    v = sheet.views[name]
    lo, hi = v["projection"].bbox()
    return v["origin"] + v["scale"] * (lo + hi) / 2


@pytest.fixture
def no_part(monkeypatch):
    """Building, measuring or meshing the part fails the test."""
    def fail(*a, **k):
        raise AssertionError("the part was built or meshed")
    monkeypatch.setattr(d, "part_geometry", fail)
    monkeypatch.setattr(d, "model_mesh", fail)


def test_new_description_gives_four_views_dimensions_border_and_title(no_part):
    s = spec()
    before = copy.deepcopy(s)
    sheet = d.render(s, {}, mm=box(), geo=GEO)
    assert s == before
    assert list(sheet.views) == ["front", "top", "right", "iso"]
    assert sheet.scale == (1, 1) and sheet.dim_items == {}
    for v in sheet.views.values():
        assert set(v) == {"origin", "scale", "projection"} and v["scale"] == 1000.0
    # First angle: the right view left of the front view, the top view below it.
    fx, fy = centre(sheet, "front")
    assert centre(sheet, "right")[0] < fx and centre(sheet, "right")[1] == pytest.approx(fy)
    assert centre(sheet, "top")[1] < fy and centre(sheet, "top")[0] == pytest.approx(fx)
    # The box: 100 wide, 30 high, 60 deep; the pictorial view's label 8 mm under it.
    assert texts(sheet)[:4] == ["ISOMETRIC", "100", "30", "60"]
    iso = sheet.views["iso"]
    assert sheet.texts[0][2] == pytest.approx(centre(sheet, "iso")[1] - np.ptp(iso["projection"].bbox(), axis=0)[1] * 500 - 8)
    assert "1:1" in texts(sheet) and "First angle" in texts(sheet)
    border = [p for p, style in sheet.lines if style == "border"]
    assert np.array_equal(border[0], [[20, 10], [410, 10], [410, 287], [20, 287], [20, 10]])


def test_sheet_size_fails_before_any_work(no_part):
    with pytest.raises(ValueError) as e:
        d.render({"sheet": "A5"}, {"features": "not looked at"})
    assert str(e.value) == "unknown sheet size 'A5' (use A4, A3, A2, A1, A0)"


def test_what_is_built_and_meshed(monkeypatch):
    calls = []
    monkeypatch.setattr(d, "part_geometry", lambda g, dim=3: calls.append(("geo", dim)) or GEO)
    monkeypatch.setattr(d, "model_mesh", lambda *a, **k: calls.append(("mesh", a[1])) or box())
    import kelmora.partfile as pf
    monkeypatch.setattr(pf, "body_bbox", lambda g, dim: (np.array([0, 0, 0]), np.array([0.1, 0.25, 0.05])))
    g = {"features": []}
    d.render(spec(), g, 2)
    assert calls == [("geo", 2), ("mesh", 0.005)] and g == {"features": []}
    calls.clear()
    d.render(spec(), g, mm=box())  # the geometry is still built: sections need it
    assert calls == [("geo", 3)]


@pytest.mark.parametrize("views, names, scale", [
    ([], [], (50, 1)),                       # nothing to place: the largest scale
    (["front", "front", "iso"], ["front", "iso"], (1, 1)),
    # (At 2:1 the pictorial view runs off the sheet beside the top view: the block of a top
    # view without its front view took no room.)
    (["top", {"type": "iso", "half_section": True}], ["top", "iso"], (1, 1)),
])
def test_views_listed(no_part, views, names, scale):
    sheet = d.render(spec(views=views), {}, mm=box(), geo=GEO)
    assert list(sheet.views) == names and sheet.scale == scale
    assert texts(sheet)[-1] == "First angle"  # the title block is always drawn


def test_unknown_view_names_fail():
    with pytest.raises(KeyError, match="side"):
        d.render(spec(views=["front", "side"]), {}, mm=box(), geo=GEO)


@pytest.mark.parametrize("given, sc", [
    ([1, 5], (1, 5)), ([2.9, 1], (2, 1)), (["2", "1"], (2, 1)), ((10, 1), (10, 1)),
    ("auto", (1, 1)), ("", (1, 1)), ([], (1, 1)), (None, (1, 1)),
])
def test_given_and_automatic_scales(no_part, given, sc):
    sheet = d.render(spec(scale=given), {}, mm=box(), geo=GEO)
    assert sheet.scale == sc
    assert sheet.views["front"]["scale"] == pytest.approx(1000 * sc[0] / sc[1])
    assert f"{sc[0]}:{sc[1]}" in texts(sheet)


def test_a_long_general_note_is_broken_into_lines_beside_the_views(no_part):
    # A note of 300 letters, written whole, ran 530 mm across an A3 sheet: the views had no
    # room left beside it and were drawn at 1:1000, off the paper.
    note = ("Break all sharp edges 0.5 x 45 deg unless otherwise stated; remove burrs; surface finish Ra 3.2 "
            "on machined faces; heat treat to 28-32 HRC after machining; zinc plate 8 um per ISO 2081; "
            "mark part number and revision with ink on the face shown, 3 mm high characters, no stamping")
    sheet = d.render(spec(notes=[note, "Deburr"]), {}, mm=box(), geo=GEO)
    assert sheet.scale == (1, 2)  # the four views of a 100 mm box beside a column of notes
    left, right, top, _ = d.BORDER
    lines = [t for t in sheet.texts if t[3] == 2.5 and t[5] == "left" and t[1] == left + 2 and t[2] > 200]
    assert len(lines) > 2 and lines[-1][0] == "Deburr"
    assert " ".join(t[0] for t in lines[:-1]) == note
    assert max(d._text_width(t[0], 2.5) for t in lines) <= (sheet.w - left - right) / 3
    assert [t[2] for t in lines] == pytest.approx([sheet.h - top - 5 - 4.5 * k for k in range(len(lines))])
    for name, v in sheet.views.items():
        lo, _ = v["projection"].bbox()
        assert (v["origin"] + v["scale"] * lo)[0] > left + 2 + (sheet.w - left - right) / 3, name


@pytest.mark.parametrize("given, error", [
    ([0, 1], ValueError), ([0.5, 2], ValueError), ([1, -2], ValueError),
    ([1], IndexError), (["x", 1], ValueError), (5, TypeError),
])
def test_unreadable_scales_fail(given, error):
    with pytest.raises(error) as e:
        d.render(spec(scale=given), {}, mm=box(), geo=GEO)
    if error is ValueError and given[0] != "x":
        # No view collapses while the title block would say 0:1.
        assert str(e.value) == f"the drawing scale {given!r} needs whole numbers of 1 or more"


def test_third_angle_and_moves(no_part):
    third = d.render(spec(projection="third"), {}, mm=box(), geo=GEO)
    fx, fy = centre(third, "front")
    assert centre(third, "right")[0] > fx and centre(third, "top")[1] > fy
    assert "Third angle" in texts(third)
    first = d.render(spec(), {}, mm=box(), geo=GEO)
    moved = d.render(spec(moves={"front": [10, 5], "top": [7, 3], "iso": [1, 2], "back": [50, 50]}),
                     {}, mm=box(), geo=GEO)
    # The front view's move carries the top and right views; the top view moves only up and down.
    for name, shift in (("front", (10, 5)), ("right", (10, 5)), ("top", (10, 8)), ("iso", (1, 2))):
        assert centre(moved, name) == pytest.approx(centre(first, name) + shift), name
    assert "back" not in moved.views


def test_hidden_lines(no_part):
    sheet = d.render(spec(), {}, mm=box_and_cube(), geo=GEO)
    hidden = {n: len(v["projection"].hidden) for n, v in sheet.views.items()}
    assert hidden["front"] > 0 and hidden["iso"] == 0  # the pictorial view never shows them
    assert sum(style == "hidden" for _, style in sheet.lines) == sum(hidden.values())
    sheet = d.render(spec(hidden=False), {}, mm=box_and_cube(), geo=GEO)
    assert all(style != "hidden" for _, style in sheet.lines)


def test_empty_top_and_right_views_are_left_out(no_part):
    empty = d.ModelMesh(np.zeros((0, 3)), {}, {})
    sheet = d.render(spec(views=["front", "top", "right"]), {}, mm=empty, geo=GEO)
    assert list(sheet.views) == ["front"] and sheet.scale == (50, 1)
    assert np.array_equal(sheet.views["front"]["origin"], centre(sheet, "front"))


def test_automatic_dimensions(no_part):
    def linear_values(sheet):
        return [t[0] for t in sheet.texts if t[0] in ("100", "30", "60")]
    assert linear_values(d.render(spec(auto_dims=False), {}, mm=box(), geo=GEO)) == []
    # Without a top view the right view carries the depth above it.
    sheet = d.render(spec(views=["front", "right"]), {}, mm=box(), geo=GEO)
    assert linear_values(sheet) == ["100", "30", "60"]
    depth = [t for t in sheet.texts if t[0] == "60"][0]
    assert depth[4] == 0.0  # horizontal
    assert depth[2] > sheet.views["right"]["origin"][1] + 15 + 10


def text_boxes(sheet, items=None):
    """The paper boxes (x0, y0, x1, y1) of the sheet's texts, or of the texts of a span."""
    span = sheet.texts if items is None else sheet.texts[items[2]:items[3]]
    out = []
    for s, x, y, h, angle, align in span:
        w = d._text_width(s, h)
        if angle:  # upright texts of vertical dimensions
            w, h = h, w
        x0 = x - w / 2 if align == "center" else x if align == "left" else x - w
        y0 = y - h / 2 if not angle else y - h / 2
        out.append((s, (x0, y0, x0 + w, y0 + h)))
    return out


def overlap(a, b):
    return not (a[2] <= b[0] or b[2] <= a[0] or a[3] <= b[1] or b[3] <= a[1])


@pytest.mark.parametrize("own", [
    # a shorter dimension placed where the automatic width goes (10 mm over the view's top)
    {"kind": "linear", "view": "front", "p1": [-0.05, 0.015], "p2": [0.03, 0.015], "dir": "h", "offset": 10.0},
    # a note lettered there
    {"kind": "note", "view": "front", "p1": [-0.01, 0.015], "dx": 4.0, "dy": 12.0, "text": "Break edges"},
    # and one where the automatic height goes, right of the view
    {"kind": "linear", "view": "front", "p1": [0.05, -0.015], "p2": [0.05, 0.01], "dir": "v", "offset": 10.0},
])
def test_automatic_dimensions_keep_clear_of_own_ones_and_texts(no_part, own):
    # The automatic width was once drawn over a dimension added at its height ("2080.5").
    sheet = d.render(spec(views=["front", "top"], dims=[own],
                          notes=["1. Break sharp edges"]), {}, mm=box(), geo=GEO)
    mine = [b for _, b in text_boxes(sheet, sheet.dim_items[0])]
    automatic = [(s, b) for s, b in text_boxes(sheet)[:sheet.dim_items[0][2]] if s in ("100", "30", "60")]
    assert [s for s, _ in automatic] == ["100", "30", "60"]
    for s, b in automatic:
        assert not any(overlap(b, m) for m in mine), s
    # Nor do the automatic dimension lines run along the own one's (extension lines from a
    # corner both measure from may coincide).
    k = 1 if own.get("dir", "h") == "h" else 0  # the coordinate a dimension line keeps
    l0, l1 = sheet.dim_items[0][:2]
    along = [np.asarray(p) for p, _ in sheet.lines if len(p) == 2 and abs(p[0][k] - p[1][k]) < 1e-9]
    own_lines = [a for a in along if any(np.array_equal(a, np.asarray(p)) for p, _ in sheet.lines[l0:l1])]
    auto_lines = [a for a in along if any(np.array_equal(a, np.asarray(p)) for p, _ in sheet.lines[:l0])]
    for a in own_lines:
        for b in auto_lines:
            if abs(a[0, k] - b[0, k]) < 1:
                assert min(a[:, 1 - k].max(), b[:, 1 - k].max()) <= max(a[:, 1 - k].min(), b[:, 1 - k].min())


def test_own_dimensions_are_recorded_by_position(no_part):
    dims = [{"kind": "linear", "view": "front", "p1": [-0.05, 0.015], "p2": [0.05, 0.015], "dir": "h"},
            {"kind": "linear", "view": "back", "p1": [0, 0], "p2": [0, 0.01]},
            {"kind": "line", "view": "top", "p1": [0, 0], "p2": [0, 0]}]
    sheet = d.render(spec(dims=dims, auto_dims=False), {}, mm=box(), geo=GEO)
    assert sorted(sheet.dim_items) == [0, 2]
    l0, l1, t0, t1, s0, s1 = sheet.dim_items[0]
    assert [t[0] for t in sheet.texts[t0:t1]] == ["100"] and s1 - s0 == 2
    assert sheet.dim_items[2] == (l1, l1 + 1, t1, t1, s1, s1)


def test_details(no_part):
    details = [{"view": "front", "centre": [0.05, 0.015], "r": 0.01},
               {"view": "back", "r": 0},  # of a view not drawn: passed over, outline never built
               {"view": "top", "label": 7, "shape": "rect", "rect": [0.02, 0.0, 0.05, 0.03], "mag": 3}]
    sheet = d.render(spec(details=details, scale=[1, 2]), {}, mm=box(), geo=GEO)
    assert [n for n in sheet.views if n.startswith("det_")] == ["det_B", "det_7"]
    # mag 2 at 1:2 is 1:1; mag 3 at 1:2 is 3:2, drawn at the enlargement asked.
    assert sheet.views["det_B"]["scale"] == pytest.approx(1000)
    assert sheet.views["det_7"]["scale"] == pytest.approx(1500)
    assert {"DETAIL B (1:1)", "DETAIL 7 (3:2)"} <= set(texts(sheet))
    # The outline on the parent view, 72 points closed, with its letter at the box's corner.
    front = sheet.views["front"]
    outline = [p for p, style in sheet.lines if style == "thin" and len(p) == 73]
    assert len(outline) == 2  # on the parent, and round the detail view itself
    on_parent = [p for p in outline if np.allclose(p.max(axis=0), front["origin"] + np.array([0.06, 0.025]) * 500)]
    assert len(on_parent) == 1
    letter = [t for t in sheet.texts if t[0] == "B"][0]
    assert letter[1:3] == pytest.approx(tuple(on_parent[0].max(axis=0) + 2.5))


def test_detail_magnifications_and_outline_errors(no_part):
    for mag in (0, None, ""):
        sheet = d.render(spec(details=[{"centre": [0, 0], "r": 0.01, "mag": mag}]), {}, mm=box(), geo=GEO)
        assert sheet.views["det_B"]["scale"] == pytest.approx(2 * sheet.views["front"]["scale"])
    with pytest.raises(ValueError, match="a detail circle needs a radius greater than zero"):
        d.render(spec(details=[{"centre": [0, 0], "r": 0}]), {}, mm=box(), geo=GEO)
    with pytest.raises(ValueError, match="math domain error"):
        d.render(spec(details=[{"centre": [0, 0], "r": 0.01, "mag": -1}]), {}, mm=box(), geo=GEO)


class Cuts(list):
    """The recorded calls of model_mesh, and the mesh it gives for every cut."""
    mesh = staticmethod(box)


@pytest.fixture
def fake_cuts(monkeypatch):
    calls = Cuts()

    def mesh(geo, size, cut=None, curvature=36, remove=None):
        calls.append({"geo": geo, "size": size, "cut": cut, "remove": remove})
        return calls.mesh()
    monkeypatch.setattr(d, "model_mesh", mesh)
    return calls


def test_sections(fake_cuts):
    sections = [{"at": -0.015}, {"label": "D", "view": "top", "axis": "v", "at": 0.02, "flip": True},
                {"label": "E", "view": "back"}]
    sheet = d.render(spec(sections=sections, scale=[1, 1]), {}, mm=box(), geo=GEO)
    # The front view's plane z = -0.015 seen from above; the top view's x = 0.02 seen from +x.
    (p0, n0), (p1, n1) = fake_cuts[0]["cut"], fake_cuts[1]["cut"]
    assert np.allclose(p0, [0, 0, -0.015]) and np.allclose(n0, [0, 0, 1])
    assert np.allclose(p1, [0.02, 0, 0]) and np.allclose(n1, [1, 0, 0])
    assert all(c["geo"] is GEO and c["size"] == pytest.approx(0.1 / 50) for c in fake_cuts)
    assert [n for n in sheet.views if n.startswith("sec_")] == ["sec_A", "sec_D", "sec_E"]
    assert {"SECTION A-A", "SECTION D-D"} <= set(texts(sheet))
    sec = sheet.views["sec_A"]["projection"]
    assert sec.hidden == [] and len(sec.hatch) == 1  # the box's bottom face lies on the plane
    assert np.allclose(sec.bbox(), [[-0.05, -0.03], [0.05, 0.03]])  # +x right, +y up
    assert any(style == "hatch" for _, style in sheet.lines)
    # Cutting lines on the drawn parents only: two labels each; the cut view's dimensions 18 mm off.
    cutting = texts(sheet)[texts(sheet).index("SECTION E-E") + 1:texts(sheet).index("Title")]
    assert cutting == ["A", "A", "D", "D", "100", "30", "60"]
    plain = d.render(spec(), {}, mm=box(), geo=GEO)
    width = [t[2] - centre(sh, "front")[1] for sh in (sheet, plain) for t in sh.texts if t[0] == "100"]
    assert width[0] == pytest.approx(width[1] + 8)


def text_box(t):
    w = d._text_width(t[0], t[3])
    return np.array([t[1] - w / 2, t[2] - t[3] / 2, t[1] + w / 2, t[2] + t[3] / 2])


def test_a_detail_letter_keeps_clear_of_the_cutting_line_and_own_dimensions(fake_cuts):
    # The detail's outline at the front view's right edge, just under the cutting line: its
    # letter, at the outline's upper-right corner, was written over the cutting line's "A".
    sections = [{"label": "A", "at": 0.005}]
    details = [{"label": "B", "centre": [0.05, -0.0105], "r": 0.003}]
    sheet = d.render(spec(sections=sections, details=details, scale=[1, 1]), {}, mm=box(), geo=GEO)
    (b,) = [text_box(t) for t in sheet.texts if t[0] == "B"]
    others = [text_box(t) for t in sheet.texts if t[0] != "B" and not t[0].startswith("DETAIL")]
    assert len([t for t in sheet.texts if t[0] == "A"]) == 3  # two on the cutting line, the title block's revision
    for o in others:
        assert b[2] <= o[0] or o[2] <= b[0] or b[3] <= o[1] or o[3] <= b[1], o
    # The drawing's own dimension, drawn after the letters, runs its line where the letter was.
    dims = [{"p1": [0.04, -0.0075], "p2": [0.07, -0.0075], "dir": "h", "offset": 0.0}]
    sheet = d.render(spec(details=details, dims=dims, scale=[1, 1]), {}, mm=box(), geo=GEO)
    (b,) = [t for t in sheet.texts if t[0] == "B"]
    assert sheet.items_distance(sheet.dim_items[0], np.array(b[1:3])) > b[3] / 2


def test_section_label_must_be_text(fake_cuts):
    with pytest.raises(TypeError):
        d.render(spec(sections=[{"label": 1}]), {}, mm=box(), geo=GEO)


def test_half_sections(fake_cuts):
    fake_cuts.mesh = lambda: box_and_cube((0, 0.01, -0.04))  # a cube under the box, across y = 0.01
    views = ["front", {"type": "top", "half_section": True, "label": "C", "at": 0.01}, "top",
             {"half_section": True}]
    sheet = d.render(spec(views=views), {}, mm=box(), geo=GEO)
    assert list(sheet.views) == ["front", "top"]
    big = 200.0 * (0.1 / 50) * 50
    # front: y <= 0 and z >= 0; top: z >= 0 and y >= 0.01, made twice (listed twice).
    removes = [tuple(map(tuple, c["remove"])) for c in fake_cuts]
    assert removes[0] == ((-big, -big, 0.0), (big, 0.0, big))
    assert removes[1] == removes[2] == ((-big, 0.01, 0.0), (big, big, big))
    assert "SECTION C-C" in texts(sheet)
    # Hidden lines only at or below the axis line of the top view (y = 0.01).
    top = sheet.views["top"]["projection"]
    assert max(P[:, 1].max() for P in d.project(fake_cuts.mesh(), "top").hidden) == pytest.approx(0.015)
    assert top.hidden and all((P[:, 1] <= 0.01 + 1e-9).all() for P in top.hidden)


def test_half_section_view_directions(fake_cuts):
    with pytest.raises(ValueError, match="^half sections are made of the front, top, side, back and bottom views$"):
        d._half_section("iso", {}, GEO, 0.001, True)
    with pytest.raises(ValueError):
        d._half_section("front", {"at": "high"}, GEO, 0.001, True)
    assert fake_cuts == []
    d._half_section("bottom", {"at": 0.01}, GEO, 0.001, False)
    big = 200.0 * 0.001 * 50
    assert np.allclose(fake_cuts[0]["remove"], [[-big, -big, -big], [big, -0.01, 0]])
