import copy
import math

import numpy as np
import pytest

import kelmora.constraints as C


def pt(i, x, y):
    return {"id": i, "type": "point", "x": x, "y": y}


def ln(i, a, b):
    return {"id": i, "type": "line", "p1": a, "p2": b}


def circ(i, c, r):
    return {"id": i, "type": "circle", "c": c, "r": r}


def arc(i, c, a, b):
    return {"id": i, "type": "arc", "c": c, "p1": a, "p2": b}


def rel(t, *items, **kw):
    return dict(type=t, items=list(items), **kw)


def dim(t, value, *items, **kw):
    return dict(type=t, items=list(items), value=value, **kw)


def rect_sketch(w=0.04, h=0.02, x=0.01, y=0.01):
    """A rectangle fully defined by width, height and the position of its first corner."""
    ents = [pt("a", 0.012, 0.009), pt("b", 0.05, 0.011), pt("c", 0.052, 0.03), pt("d", 0.009, 0.032),
            ln("l1", "a", "b"), ln("l2", "b", "c"), ln("l3", "c", "d"), ln("l4", "d", "a")]
    rels = [rel("horizontal", "l1"), rel("vertical", "l2"), rel("horizontal", "l3"), rel("vertical", "l4")]
    dims = [dim("hdistance", w, "l1"), dim("vdistance", h, "l2"),
            dim("hdistance", x, "O", "a"), dim("vdistance", y, "O", "a")]
    return {"entities": ents, "relations": rels, "dims": dims}


def error_of(fn, *args):
    with pytest.raises(C.SketchError) as e:
        fn(*args)
    return str(e.value)


# ---- vocabulary and the unknowns ------------------------------------------------------------

def test_vocabulary():
    assert C.ORIGIN == "O"
    assert C.RELATIONS[0] == "coincident" and C.RELATIONS[-1] == "fix" and len(C.RELATIONS) == 12
    assert C.DIMENSIONS == ("distance", "hdistance", "vdistance", "angle", "radius", "diameter")
    assert C.SketchError.__bases__ == (ValueError,)


def test_model_of_empty_and_single_point():
    m = C.Model({})
    assert list(m.points) == ["O"] and m.ent == {} and m.index == {} and m.fixed == {"O"}
    assert m.rep == {"O": "O"} and m.x0.shape == (0,) and m.size == 1.0
    assert m.kind("O") == "point"
    m = C.Model({"entities": [pt("p", 3, 4)]})
    assert m.index == {("p", 0): 0, ("p", 1): 1}
    assert m.x0.tolist() == [3.0, 4.0] and m.size == 4.0


def test_model_fixed_items_and_unknown_order():
    sk = {"entities": [circ("k", "c", 0.5), pt("c", 0, 0), pt("a", 1, 0), pt("b", 2, 0), ln("l", "a", "b"),
                       circ("k2", "c", 0.25)],
          "relations": [rel("fix", "l", "k2")]}
    m = C.Model(sk)
    assert {"a", "b", "c", "O"} <= m.fixed
    assert m.index == {("k", 2): 0}
    assert m.radius(m.x0, "k2") == 0.25
    assert m.size == 2.0
    assert error_of(C.Model, {"relations": [rel("fix", "ghost")]}) == "'ghost' is not in the sketch"
    assert C.Model({"entities": [{"id": "k", "type": "circle", "r": 1.0}]}).index == {}
    # a circle listed before a point still has its radius after every point coordinate
    m = C.Model({"entities": [circ("k", "c", 0.5), pt("c", 0, 0)]})
    assert m.index == {("c", 0): 0, ("c", 1): 1, ("k", 2): 2}


def test_coincidence_groups_and_shared_points():
    sk = {"entities": [pt("a", 0, 0), pt("b", 1, 0), pt("c", 2, 0), pt("d", 3, 0),
                       ln("l1", "a", "b"), ln("l2", "c", "d"), ln("l3", "b", "d"), circ("k", "a", 1)],
          "relations": [rel("coincident", "a", "b"), rel("coincident", "b", "c"), rel("coincident", "d", "l1"),
                        rel("coincident", "p", "O", "a")]}
    m = C.Model(sk)
    assert m.rep["a"] == m.rep["b"] == m.rep["c"] == "a" and m.rep["d"] == "d"
    assert len(m.x0) == 9
    assert m.shared_point("l1", "l2") == "a"
    assert m.shared_point("l1", "l3") == "a"
    assert m.shared_point("l3", "l1") == "b"
    assert m.shared_point("l2", "l3") == "c"
    assert m.shared_point("l1", "k") is None
    assert C.Model({"entities": [pt("p", 1, 1)], "relations": [rel("coincident", "p", "O")]}).rep["O"] == "p"
    assert m.points_of("O") == ["O"]
    assert C.Model({"entities": [arc("r", "a", "b", "c")]}).points_of("r") == ["a", "b", "c"]


def test_model_apply_writes_only_free_items():
    sk = {"entities": [pt("a", 1, 2), pt("f", 5, 5), circ("k", "f", 1), circ("kf", "f", 2)],
          "relations": [rel("fix", "f", "kf")]}
    m = C.Model(sk)
    x = m.x0 + 0.5
    m.apply(x)
    assert sk["entities"][0] == pt("a", 1.5, 2.5)
    assert sk["entities"][1] == pt("f", 5, 5)
    assert sk["entities"][2]["r"] == 1.5 and sk["entities"][3]["r"] == 2
    assert m.pt(x, "f") is m.pt(m.x0, "f")


# ---- relation equations ------------------------------------------------------------------------

LINES = {"entities": [pt("a", 0, 0), pt("b", 3, 0), pt("c", 0, 1), pt("d", 0, 5), pt("p", 1, 1),
                      ln("l", "a", "b"), ln("m", "c", "d"), ln("z", "a", "a"), circ("k", "p", 1),
                      {"id": "s", "type": "spline", "pts": ["a", "b"]}]}


@pytest.mark.parametrize("r, message", [
    (rel("coincident", "l", "m"), "'coincident' cannot relate line and line"),
    (rel("coincident", "p", "s"), "'coincident' cannot relate point and spline"),
    (rel("horizontal", "p"), "'horizontal' cannot relate point"),
    (rel("horizontal", "a", "b", "p"), "'horizontal' cannot relate point and point and point"),
    (rel("horizontal"), "'horizontal' cannot relate nothing"),
    (rel("tangent", "p", "l"), "'tangent' cannot relate line and point"),
    (rel("symmetric", "l", "a", "b"), "'symmetric' cannot relate line and point and point"),
    (rel("glue", "a", "b"), "unknown relation 'glue'"),
    (rel("glue", "ghost"), "'ghost' is not in the sketch"),
    (rel("fix", "ghost"), "'ghost' is not in the sketch"),
])
def test_relation_refusals(r, message):
    assert error_of(C.relation_equations, C.Model(LINES), r) == message


def test_relation_residuals():
    m = C.Model(LINES)
    x = m.x0
    f = lambda *a: C.relation_equations(m, rel(*a))(x)
    assert f("equal", "l", "m") == [-1.0]
    assert f("fix") == [] and f("fix", "l", "k") == []
    assert f("coincident", "l", "p") == f("coincident", "p", "l") == [1.0]
    assert f("midpoint", "l", "p") == [-0.5, 1.0]
    assert f("parallel", "l", "m") == [4.0]
    assert f("perpendicular", "l", "m") == [0.0]
    # zero-length lines give zero instead of dividing by zero
    assert f("parallel", "z", "m") == [0.0] and f("coincident", "p", "z") == [0.0]
    assert f("horizontal", "z") == [0.0]
    r = rel("midpoint", "l", "p")
    C.relation_equations(m, r)
    assert r["items"] == ["l", "p"]
    rev = {"entities": LINES["entities"] + [ln("mr", "d", "c")]}
    m2 = C.Model(rev)
    assert C.relation_equations(m2, rel("parallel", "l", "mr"))(m2.x0) == [-4.0]


def test_tangent_modes_decided_once_and_kept():
    def sk(d, mode=None):
        r = rel("tangent", "k1", "k2")
        if mode is not None:
            r["mode"] = mode
        return {"entities": [pt("c1", 0, 0), pt("c2", d, 0), circ("k1", "c1", 1), circ("k2", "c2", 3)],
                "relations": [r]}

    inner = sk(1)
    m = C.Model(inner)
    assert C.relation_equations(m, inner["relations"][0])(m.x0) == [-1.0]
    assert inner["relations"][0]["mode"] == "internal"
    outer = sk(3)
    m = C.Model(outer)
    assert C.relation_equations(m, outer["relations"][0])(m.x0) == [-1.0]
    assert outer["relations"][0]["mode"] == "external"
    kept = sk(1, "external")
    m = C.Model(kept)
    assert C.relation_equations(m, kept["relations"][0])(m.x0) == [1 - 4.0]
    odd = sk(1, "inside")
    m = C.Model(odd)
    assert C.relation_equations(m, odd["relations"][0])(m.x0) == [-3.0]
    assert odd["relations"][0]["mode"] == "inside"
    # the first solve writes the mode; the sketch keeps it afterwards
    s = sk(1)
    st = C.solve(s)
    assert s["relations"][0]["mode"] == "internal" and st["converged"]
    e = {x["id"]: x for x in s["entities"]}
    gap = math.hypot(e["c2"]["x"] - e["c1"]["x"], e["c2"]["y"] - e["c1"]["y"])
    assert gap == pytest.approx(abs(e["k1"]["r"] - e["k2"]["r"]))


def test_tangent_forms_with_lines_and_shared_points():
    ents = [pt("a", 0, 1), pt("b", 2, 1), pt("c", 0, 0), pt("e", -1, 0), arc("r", "c", "a", "e"),
            ln("l", "a", "b"), ln("far", "e", "b")]
    m = C.Model({"entities": ents})
    # line ending on the arc: radius to the common end perpendicular to the line
    assert C.relation_equations(m, rel("tangent", "r", "l"))(m.x0) == [0.0]
    r = rel("tangent", "l", "r", mode="internal")
    C.relation_equations(m, r)
    assert r["mode"] == "internal"


# ---- dimension equations ------------------------------------------------------------------------

@pytest.mark.parametrize("d, message", [
    (dim("radius", 0, "k"), "a dimension must be greater than zero"),
    (dim("hdistance", -1, "a", "b"), "a dimension must be greater than zero"),
    (dim("length", 0, "a"), "a dimension must be greater than zero"),
    (dim("length", 5, "a"), "unknown dimension 'length'"),
    (dim("radius", float("nan"), "k"), "a dimension must be greater than zero"),
    (dim("angle", float("nan"), "l", "m"), "a dimension must be a finite number"),
    (dim("distance", float("inf"), "a", "b"), "a dimension must be a finite number"),
    ({"type": "distance", "items": ["ghost"]}, "'ghost' is not in the sketch"),
    (dim("angle", 10, "l", "p"), "an angle needs two lines"),
    (dim("diameter", 1, "l"), "a diameter needs an arc or a circle"),
    (dim("distance", 1, "l", "k"), "a distance cannot be measured between line and circle"),
    (dim("hdistance", 1, "p"), "a horizontal or vertical distance needs two points or a line"),
    (dim("vdistance", 1, "k"), "a horizontal or vertical distance needs two points or a line"),
    (dim("hdistance", 1), "a horizontal or vertical distance needs two points or a line"),
    (dim("hdistance", 1, "a", "b", "p"), "a horizontal or vertical distance needs two points or a line"),
])
def test_dimension_refusals(d, message):
    assert error_of(C.dimension_equations, C.Model(LINES), d) == message
    assert "sign" not in d


def test_dimension_zero_and_missing_value():
    m = C.Model(LINES)
    for t in ("distance", "vdistance"):
        C.dimension_equations(m, dim(t, 0, "a", "b"))
    assert C.dimension_equations(m, dim("angle", 0, "l", "m"))(m.x0) == [pytest.approx(math.pi / 2 * 3.5)]
    with pytest.raises(KeyError):
        C.dimension_equations(m, {"type": "distance", "items": ["a", "b"]})
    with pytest.raises(ValueError):
        C.dimension_equations(m, dim("distance", "wide", "a", "b"))


def test_dimension_signs_and_residuals():
    sk = {"entities": [pt("A", 0.03, 0), pt("B", 0.01, 0.02)], "dims": [dim("hdistance", 0.05, "A", "B")]}
    m = C.Model(sk)
    f = C.dimension_equations(m, sk["dims"][0])
    assert sk["dims"][0]["sign"] == -1.0
    assert f(np.array([0.03, 0, -0.02, 0.02])) == [pytest.approx(0.0)]
    st = C.solve(sk)
    assert st["status"] == "under defined" and st["converged"]
    e = sk["entities"]
    assert e[1]["x"] - e[0]["x"] == pytest.approx(-0.05)
    # dragged to the other side: the stored side pulls it back
    e[0]["x"], e[1]["x"] = -0.2, 0.2
    assert C.solve(sk)["converged"]
    assert e[1]["x"] - e[0]["x"] == pytest.approx(-0.05)
    # a stored sign is kept whatever the drawing; None gets a new one
    d = dim("vdistance", 1, "A", "B", sign=-1.0)
    C.dimension_equations(m, d)
    assert d["sign"] == -1.0
    d = dim("vdistance", 1, "A", "B", sign=None)
    C.dimension_equations(m, d)
    assert d["sign"] == 1.0


def test_angle_orientation_and_wrap():
    ents = [pt("a", 0, 0), pt("b", 2, 0), pt("c", 0, 0), pt("d", 4 * math.cos(math.radians(150)),
                                                               4 * math.sin(math.radians(150))),
            ln("l", "a", "b"), ln("m", "c", "d"), ln("mr", "d", "c")]
    m = C.Model({"entities": ents})
    d = dim("angle", 150, "l", "m")
    assert C.dimension_equations(m, d)(m.x0) == [pytest.approx(0.0, abs=1e-12)] and d["sign"] == 1.0
    d = dim("angle", 30, "l", "mr")
    assert C.dimension_equations(m, d)(m.x0) == [pytest.approx(0.0, abs=1e-12)] and d["sign"] == -1.0
    # error of 0.01 rad on lines of lengths 2 and 4
    d = dim("angle", 150 - math.degrees(0.01), "l", "m")
    assert C.dimension_equations(m, d)(m.x0)[0] == pytest.approx(0.03)
    # the error is taken the shorter way round: 190 degrees counts as -170, 180 as -180
    d = dim("angle", 150 - 190, "l", "m", sign=1.0)
    assert C.dimension_equations(m, d)(m.x0)[0] == pytest.approx(math.radians(-170) * 3)
    back = {"entities": [pt("a", 0, 0), pt("b", 2, 0), pt("e", -4, 0), ln("l", "a", "b"), ln("n", "a", "e")]}
    m = C.Model(back)
    assert C.dimension_equations(m, dim("angle", 0, "l", "n"))(m.x0) == [-math.pi * 3]


def test_arc_equations():
    sk = {"entities": [pt("c", 0, 0), pt("a", 1, 0), pt("b", 0, 2), arc("r", "c", "a", "b"), ln("l", "a", "b"),
                       circ("k", "c", 1)]}
    m = C.Model(sk)
    assert C._arc_equations_one(m, sk["entities"][3])(m.x0) == [1.0]
    assert len(C._arc_equations(m)) == 1
    x = m.x0.copy()
    x[5] = 0.5
    assert C._arc_equations_one(m, sk["entities"][3])(x) == [-0.5]
    assert C._arc_equations(C.Model({})) == []


# ---- blocks and the iteration ------------------------------------------------------------------

def test_blocks_and_jacobian():
    sk = {"entities": [pt("a", 0, 0), pt("b", 1, 0), ln("l", "a", "b"), circ("k", "a", 1)],
          "relations": [rel("fix", "b"), rel("horizontal", "l")],
          "dims": [dim("distance", 1, "a", "b", driven=True), dim("radius", 2, "k")]}
    m = C.Model(sk)
    blocks = C._blocks(m)
    assert [(k, i) for k, i, _, _ in blocks] == [("relation", 0), ("relation", 1), ("dimension", 1)]
    assert "sign" not in sk["dims"][0]
    assert blocks[2][3].tolist() == [0, 1, 2]
    assert C._block_vars(m, ["l", "l", "ghost"]).tolist() == [0, 1]
    J = C._jacobian(blocks, m.x0, 1e-7)
    assert J.shape == (2, 3)
    assert J == pytest.approx(np.array([[0, -1, 0], [0, 0, 1]]))
    assert C._residual([], m.x0).shape == (0,) and C._jacobian([], m.x0, 1e-7).shape == (0, 3)


def test_least_squares_step_is_minimum_norm():
    sk = {"entities": [pt("a", 0, 0), pt("b", 1, 0)], "dims": [dim("distance", 2, "a", "b")]}
    m = C.Model(sk)
    blocks = C._blocks(m)
    x = C._lm(blocks, m.x0, m.size, iters=1)
    assert x == pytest.approx([-0.5, 0, 1.5, 0])
    assert C._lm([], m.x0, m.size).tolist() == m.x0.tolist()
    # soft terms with a cost of exactly zero: no trial is strictly better
    soft = (np.array([0]), np.array([0.0]), 0.001)
    assert C._lm([], m.x0, m.size, soft).tolist() == m.x0.tolist()
    # a foreign residual function is called through the interpreter
    foreign = [("relation", 0, lambda x: [x[0] - 1.0], np.array([0]))]
    assert C._lm(foreign, m.x0, m.size)[0] == pytest.approx(1.0)


# ---- measuring ----------------------------------------------------------------------------------

def test_measure_values():
    ents = LINES["entities"] + [arc("r", "p", "b", "d"), ln("lr", "b", "a")]
    sk = {"entities": ents}
    m = C.Model(sk)
    ms = lambda t, *items: C.measure(m, {"type": t, "items": list(items)})
    assert ms("distance", "a", "a") == 0.0 and ms("distance", "z") == 0.0
    assert ms("distance", "l", "p") == ms("distance", "p", "l") == 1.0
    assert ms("distance", "p", "k") == 0.0 and ms("distance", "l") == 3.0
    assert ms("hdistance", "lr") == 3.0 and ms("vdistance", "d", "r") == 4.0
    assert ms("angle", "l", "l") == 0.0 and ms("angle", "l", "lr") == 180.0
    assert ms("diameter", "k") == 2.0
    assert C.check_dimension(sk, {"type": "distance", "items": ["a", "b"], "value": "absurd"}) == 3.0
    assert error_of(ms, "distance") == "a distance cannot be measured between "
    assert error_of(ms, "distance", "p") == "a distance cannot be measured between point"
    assert error_of(ms, "slope", "a") == "unknown dimension 'slope'"
    assert error_of(ms, "slope", "ghost") == "'ghost' is not in the sketch"
    assert error_of(ms, "radius", "l") == "a radius needs an arc or a circle"
    assert error_of(ms, "hdistance", "a", "b", "p") == "a horizontal or vertical distance needs two points or a line"
    assert error_of(C.check_dimension, sk, {"type": "angle", "items": ["l", "p"]}) == "an angle needs two lines"


# ---- solving and status -------------------------------------------------------------------------

def test_solve_empty_and_constant_equations():
    assert C.solve({}) == {"status": "fully defined", "dof": 0, "free": [], "redundant": [], "converged": True}
    sk = {"entities": [pt("f", 1, 0)], "relations": [rel("fix", "f")], "dims": [dim("distance", 2, "O", "f")]}
    assert C.solve(sk) == {"status": "not solved", "dof": 0, "free": [], "redundant": [], "converged": False}


def test_fully_defined_rectangle_keeps_signs():
    sk = rect_sketch()
    st = C.solve(sk)
    assert st == {"status": "fully defined", "dof": 0, "free": [], "redundant": [], "converged": True}
    assert list(st) == ["status", "dof", "free", "redundant", "converged"]
    xy = {e["id"]: (e["x"], e["y"]) for e in sk["entities"] if e["type"] == "point"}
    assert xy["a"] == pytest.approx((0.01, 0.01)) and xy["c"] == pytest.approx((0.05, 0.03))
    assert [d["sign"] for d in sk["dims"]] == [1.0, 1.0, 1.0, 1.0]
    assert all(type(e["x"]) is float for e in sk["entities"] if e["type"] == "point")
    # solving again keeps the stored signs and moves nothing
    before = copy.deepcopy(sk)
    C.solve(sk)
    assert sk == before


def test_under_and_over_defined():
    sk = rect_sketch()
    del sk["dims"][3]
    st = C.solve(sk)
    assert st["status"] == "under defined" and st["dof"] == 1
    assert st["free"] == ["a", "b", "c", "d", "l1", "l2", "l3", "l4"]
    sk = rect_sketch()
    sk["entities"][0].update(x=0.01, y=0.01)
    sk["relations"].append(rel("horizontal", "l1"))
    sk["relations"].append(rel("fix", "a"))
    sk["relations"].append(rel("fix", "a"))
    st = C.solve(sk)
    assert st["status"] == "over defined" and st["redundant"] == [("relation", 4), ("dimension", 2),
                                                                   ("dimension", 3)]
    assert st["converged"]
    one = {"entities": [pt("p", 0.3, 0.4)]}
    assert C.solve(one) == {"status": "under defined", "dof": 2, "free": ["p"], "redundant": [], "converged": True}
    one["dims"] = [dim("hdistance", 1, "O", "p"), dim("vdistance", 2, "O", "p")]
    assert C.solve(one)["status"] == "fully defined" and one["entities"][0]["x"] == pytest.approx(1)


def test_conflicting_dimensions_leave_the_sketch_untouched():
    sk = {"entities": [pt("a", 0, 0), pt("b", 1, 0)],
          "dims": [dim("distance", 0.5, "a", "b", driven=True), dim("distance", 1, "a", "b"),
                   dim("distance", 2, "a", "b")]}
    before = copy.deepcopy(sk)
    st = C.solve(sk)
    assert st["status"] == "not solved" and not st["converged"] and st["redundant"] == [("dimension", 2)]
    assert sk == before


def test_circle_and_line_freedom():
    sk = {"entities": [pt("c", 0, 0), pt("a", 1, 0), pt("b", 2, 0), circ("k", "c", 1), ln("l", "a", "b")],
          "relations": [rel("fix", "c", "a")]}
    st = C.solve(sk)
    assert st["free"] == ["b", "k", "l"] and st["dof"] == 3


def test_arc_redundancy_is_never_reported():
    sk = {"entities": [pt("c", 0, 0), pt("a", 1, 0), pt("b", 0, 1), arc("r", "c", "a", "b"),
                       arc("r2", "c", "a", "b")],
          "relations": [rel("fix", "c", "a")]}
    st = C.solve(sk)
    assert st["redundant"] == [] and st["dof"] == 1 and st["free"] == ["b", "r", "r2"]


def test_drag_pulls_points_while_relations_hold():
    sk = rect_sketch()
    del sk["dims"][2:]
    C.solve(sk)
    st = C.solve(sk, {"c": (0.2, 0.3), "O": (5, 5), "ghost": (1, 1)})
    e = {x["id"]: x for x in sk["entities"]}
    assert st["converged"]
    assert e["c"]["x"] == pytest.approx(0.2, abs=1e-3) and e["c"]["y"] == pytest.approx(0.3, abs=1e-3)
    assert e["b"]["y"] == pytest.approx(e["a"]["y"]) and e["b"]["x"] - e["a"]["x"] == pytest.approx(0.04)
    before = copy.deepcopy(sk)
    C.solve(sk, {"O": (1, 1)})
    C.solve(sk, {})
    assert sk["entities"] == before["entities"]


def two_squares(shift=0.0):
    """Two independent squares of side 1 (corners a-d and e-h), the second one's corner g
    moved by shift off its place."""
    sk = {"entities": [pt("a", 0, 0), pt("b", 1, 0), pt("c", 1, 1), pt("d", 0, 1),
                       pt("e", 3, 0), pt("f", 4, 0), pt("g", 4 + shift, 1 + shift), pt("h", 3, 1)],
          "relations": [], "dims": []}
    for n, (p, q) in enumerate(("ab", "bc", "cd", "da", "ef", "fg", "gh", "he")):
        sk["entities"].append(ln(f"l{n}", p, q))
        sk["relations"].append(rel("horizontal" if n % 2 == 0 else "vertical", f"l{n}"))
    for first in ("l0", "l4"):
        sk["dims"] += [dim("hdistance", 1.0, first)]
    for second in ("l1", "l5"):
        sk["dims"] += [dim("vdistance", 1.0, second)]
    return sk


@pytest.mark.parametrize("shift", [0.0, 0.3])
def test_a_drag_moves_its_own_group_and_solves_the_others(shift):
    """Dragging a corner of the first square moves only its points; the second square keeps
    its place when solved and is solved when it is not."""
    sk = two_squares(shift)
    st = C.solve(sk, {"c": (1.5, 1.25)})
    e = {x["id"]: x for x in sk["entities"] if x["type"] == "point"}
    assert st["converged"] and st["status"] == "under defined"
    assert (e["c"]["x"], e["c"]["y"]) == pytest.approx((1.5, 1.25), abs=1e-3)
    assert e["b"]["x"] - e["a"]["x"] == pytest.approx(1.0) and e["d"]["y"] - e["a"]["y"] == pytest.approx(1.0)
    second = [(e[k]["x"], e[k]["y"]) for k in "efgh"]
    if shift == 0.0:
        assert second == [(3, 0), (4, 0), (4, 1), (3, 1)]  # untouched
    else:
        assert second[2][0] - second[3][0] == pytest.approx(1.0)
        assert second[2][1] - second[1][1] == pytest.approx(1.0)


@pytest.mark.parametrize("bad", [float("nan"), float("inf")])
def test_non_finite_coordinates_raise_sketch_error(bad):
    sk = rect_sketch()
    sk["entities"][1]["x"] = bad
    with pytest.raises(C.SketchError, match="not a finite number"):
        C.solve(sk)


def test_errors_of_solve():
    sk = rect_sketch()
    sk["relations"].append(rel("tangent", "a", "l1"))
    with pytest.raises(C.SketchError, match="'tangent' cannot relate line and point"):
        C.solve(sk)
    # orientation recorded before the failing record stays
    sk = rect_sketch()
    sk["relations"].append(rel("equal", "l1", "ghost"))
    with pytest.raises(C.SketchError):
        C.solve(sk)
    assert "sign" not in sk["dims"][0]
    sk = rect_sketch()
    sk["dims"].append(dim("radius", 1, "l1"))
    with pytest.raises(C.SketchError):
        C.solve(sk)
    assert [d.get("sign") for d in sk["dims"]] == [1.0, 1.0, 1.0, 1.0, None]
    with pytest.raises(KeyError):
        C.solve({"relations": [{"type": "horizontal"}]})
    with pytest.raises(AttributeError):
        C.solve(rect_sketch(), [("a", (0, 0))])


def test_status_of_given_blocks_and_lookup_errors():
    sk = rect_sketch()
    m = C.Model(sk)
    blocks = C._blocks(m)
    st = C.status(m, blocks, m.x0)
    assert st == {"status": "fully defined", "dof": 0, "free": [], "redundant": []}
    assert [d["sign"] for d in sk["dims"]] == [1.0] * 4
    x = m.x0.copy()
    x[0] = float("nan")
    with pytest.raises(C.SketchError):
        C.status(m, blocks, x)
    with pytest.raises(KeyError):
        C.solve({"entities": [pt("a", 0, 0), {"id": "r", "type": "arc", "p1": "a", "p2": "a"}]})
    with pytest.raises(C.SketchError, match="^line 'l' refers to the missing point 'ghost'$"):
        C.solve({"entities": [pt("a", 0, 0), ln("l", "a", "ghost")], "relations": [rel("horizontal", "l")]})
    assert error_of(m.kind, "ghost") == "'ghost' is not in the sketch"


def test_driven_dimensions_are_written_with_the_size_they_show():
    # a foot 40 mm long made 60 mm by its driving dimension: the reference one on the same line
    # and the angle between the lines follow, as the window shows them
    sk = {"entities": [pt("a", 0, 0), pt("b", 0.04, 0), pt("c", 0, 0.02), ln("l", "a", "b"), ln("m", "a", "c")],
          "relations": [rel("fix", "a"), rel("horizontal", "l"), rel("vertical", "m")],
          "dims": [dim("distance", 0.06, "a", "b"), dim("distance", 0.04, "a", "b", driven=True),
                   dim("distance", 0.02, "a", "c"), dim("angle", 45.0, "l", "m", driven=True),
                   dim("distance", 0.5, "a", "ghost", driven=True)]}
    assert C.solve(sk)["converged"]
    assert sk["entities"][1]["x"] == pytest.approx(0.06)
    assert sk["dims"][1]["value"] == pytest.approx(0.06) and sk["dims"][0]["value"] == 0.06
    assert sk["dims"][1]["value"] == C.check_dimension(sk, sk["dims"][1])
    assert sk["dims"][3]["value"] == pytest.approx(C.check_dimension(sk, sk["dims"][3]))
    assert sk["dims"][4]["value"] == 0.5  # measures nothing: kept
