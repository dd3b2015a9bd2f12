"""The tunnel dialog and its summary line, driven in a real window against a stand-in main
window: the rows at opening, what OK refuses and what it writes into the project."""
import copy

import pytest

from kelmora import units
from kelmora.gui import keltunnel as K
from kelmora.gui import widgets as w
from feature_support import App, box, drive, error_text, feat
from tk_support import grab


@pytest.fixture
def app(root, keep_look):
    w.set_units(units.SI)
    a = App(root, analysis="cfd", dim=3)
    a.features.append(box("car", dx=4.0, dy=1.8, dz=1.4))
    a.project["bcs"] = {"left": {"type": "inlet"}, "front": {"type": "wall"}, "floor": {"type": "wall"},
                        "mine": {"type": "wall"}}
    yield a
    w.set_units(units.SI)


def test_fields_table():
    assert [f[0] for f in K.FIELDS] == ["upstream", "downstream", "side", "speed", "intensity", "body_size", "grow",
                                        "wake_size", "wake_length", "area"]
    assert K.FIELDS[3] == ("speed", "Free-stream speed (along +x)", "velocity") and K.FIELDS[9][2] == "m² (2D: m)"


@pytest.mark.parametrize("t, text", [
    ({}, "Off: the shapes are the fluid region."),
    ({"on": True}, "On: the shapes are the body, in a tunnel 3 L ahead, 8 L behind and 3 L to the sides."),
    ({"on": True, "upstream": 2.5, "downstream": 1e-5, "floor": True},
     "On: the shapes are the body, in a tunnel 2.5 L ahead, 1e-05 L behind and 3 L to the sides, on a moving floor."),
    ({"on": True, "floor": True, "moving_floor": False},
     "On: the shapes are the body, in a tunnel 3 L ahead, 8 L behind and 3 L to the sides, on a fixed floor."),
])
def test_describe(t, text):
    assert K.describe({"tunnel": t}) == text


def descendants(w):
    out = []
    for c in w.winfo_children():
        out += [c] + descendants(c)
    return out


def test_rows_at_opening(app):
    del app.project["geometry"]["tunnel"]
    w.set_units(units.UnitSystem.preset("mm"))
    seen = {}

    def look(d):
        seen["values"] = [d.v[k].get() for k, _, _ in K.FIELDS]
        seen["checks"] = (d.on.get(), d.floor.get(), d.moving.get(), d.reset.get())
        seen["floor_label"] = [c.cget("text") for c in descendants(d)
                               if "floor (its" in str(c.cget("text") if "text" in c.keys() else "")]
        d.v["speed"].set("-1")
        d.ok()
        seen["err"] = error_text(d)
        grab(d, "keltunnel_dialog")
        d.destroy()
    d = drive(app.root, lambda: K.TunnelDialog(app), look)
    assert d.result is None and "tunnel" not in app.project["geometry"]
    speed = units.UnitSystem.preset("mm").from_si(10.0, "velocity")
    assert seen["values"] == ["3", "8", "3", w.num_text(speed), "0.01", "0", "2", "0", "3", "0"]
    assert seen["checks"] == (False, False, True, True)
    assert seen["floor_label"] == ["The body stands on a floor (its lowest z)"]
    assert seen["err"] == "Free-stream speed (along +x): enter a number that is not negative"


def test_stored_values_that_are_no_numbers_are_shown_for_ok_to_refuse(app):
    # A project file edited by hand: the dialog stopped half-built, without its buttons.
    app.project["geometry"]["tunnel"] = {"on": True, "upstream": "abc", "grow": [2]}
    before = copy.deepcopy(app.project)
    seen = {}

    def look(d):
        seen["values"] = [d.v[k].get() for k in ("upstream", "grow", "downstream")]
        d.ok()
        seen["err"] = error_text(d)
        d.v["upstream"].set("4")
        d.v["grow"].set("2")
        d.ok()
    d = drive(app.root, lambda: K.TunnelDialog(app), look)
    assert seen["values"] == ["abc", "[2]", "8"]
    assert seen["err"] == "Space in front of the body (x L): enter a number that is not negative"
    assert before["geometry"]["tunnel"]["upstream"] == "abc"
    assert d.result["upstream"] == 4.0 and app.project["geometry"]["tunnel"]["grow"] == 2.0


def ok_with(app, **typed):
    state = {}

    def step(d):
        for key, text in typed.items():
            if key in ("on", "floor", "moving", "reset"):
                getattr(d, key).set(text)
            else:
                d.v[key].set(text)
        d.ok()
        state["err"] = error_text(d) if d.winfo_exists() else None
        if d.winfo_exists():
            d.destroy()
    d = drive(app.root, lambda: K.TunnelDialog(app), step)
    return d, state["err"]


@pytest.mark.parametrize("typed, message", [
    ({"upstream": ""}, "Space in front of the body (x L): enter a number that is not negative"),
    ({"grow": "abc", "wake_length": "-1"}, "Cells grow to full size over (x L): enter a number that is not negative"),
    ({"area": "-0.1"}, "Reference area (0 = frontal area): enter a number that is not negative"),
    ({"side": "inf"}, "Space beside, above and below (x L): enter a number that is not negative"),
    ({"body_size": "nan"}, "Element size at the body (0 = L/40): enter a number that is not negative"),
    ({"downstream": "0"}, "Distances and the speed must be greater than zero"),
    ({"speed": "0"}, "Distances and the speed must be greater than zero"),
    # Each distance is held to 1000 km, the longest length of a part, here 250000 of the 4 m
    # car; 1e308 once went to meshing, refused there as "Element size: ... about inf cells".
    ({"upstream": "1e308"}, "Space in front of the body (x L): must be at most 250000"),
    ({"side": "250001"}, "Space beside, above and below (x L): must be at most 250000"),
])
def test_refused_rows_leave_the_project(app, typed, message):
    before = copy.deepcopy(app.project)
    d, err = ok_with(app, on=True, **typed)
    assert err == message and d.result is None and app.project == before


def test_ok_with_the_tunnel_on_sets_conditions_and_size(app):
    w.set_units(units.UnitSystem.preset("mm"))
    app.project["mesh"]["element"] = "tet10"
    d, err = ok_with(app, on=True, floor=True, body_size="5", area=" 2 ", intensity="1e-3", upstream=" 4 ")
    t = app.project["geometry"]["tunnel"]
    assert err is None and d.result is t
    assert t["on"] is True and t["floor"] is True and t["moving_floor"] is True
    assert t["body_size"] == 0.005 and t["area"] == 2.0 and t["intensity"] == 0.001 and t["upstream"] == 4.0
    bcs = app.project["bcs"]
    assert set(bcs) == {"inlet", "outlet", "sides", "body", "floor", "mine"}
    assert bcs["floor"]["vx"] == bcs["inlet"]["vx"] == "10.0" and bcs["sides"]["type"] == "symmetry"
    assert app.project["mesh"]["size"] == 4.0 and app.project["mesh"]["element"] == "tet4"


@pytest.mark.parametrize("on, reset, floor, moving, element, dim, bcs_after, mesh_after", [
    (False, True, False, True, "tet10", 3, "same", "same"),
    (True, False, False, True, "tet10", 3, "same", "same"),
    (True, True, False, True, "prism6", 3, {"inlet", "outlet", "sides", "body", "mine"}, ("prism6", 4.0)),
    (True, True, True, False, "quad4", 2, {"inlet", "outlet", "sides", "body", "floor", "mine"}, ("quad_dominant", 4.0)),
])
def test_ok_writes_only_what_is_asked(app, on, reset, floor, moving, element, dim, bcs_after, mesh_after):
    if dim == 2:
        app.project["dim"] = 2
        app.features[:] = [feat("rectangle", "wing", x=0, y=0, width=4.0, height=1.0)]
    app.project["mesh"]["element"] = element
    before = copy.deepcopy(app.project)
    d, err = ok_with(app, on=on, reset=reset, floor=floor, moving=moving)
    assert err is None and app.project["geometry"]["tunnel"]["on"] is on
    bcs, mesh = app.project["bcs"], app.project["mesh"]
    assert bcs == before["bcs"] if bcs_after == "same" else set(bcs) == bcs_after
    if mesh_after == "same":
        assert mesh == before["mesh"]
    else:
        assert (mesh["element"], mesh["size"]) == mesh_after
    if floor:
        assert bcs["floor"]["vx"] == ""                         # a fixed floor
    rest = {k: v for k, v in app.project["geometry"].items() if k != "tunnel"}
    assert rest == {k: v for k, v in before["geometry"].items() if k != "tunnel"}


@pytest.mark.parametrize("features", [
    [feat("extrude", "e", sketch={"plane": "XY", "offset": 0.0, "entities": []}, depth=0.0, mode="blind")],
    [],                                                          # no material: no box, no size
])
def test_a_body_without_a_box_keeps_the_mesh_size(app, features):
    app.features[:] = features
    app.project["mesh"]["element"] = "tet10"
    size = app.project["mesh"]["size"]
    d, err = ok_with(app, on=True)
    assert err is None and d.result is not None
    assert app.project["mesh"]["size"] == size and app.project["mesh"]["element"] == "tet10"
    assert "inlet" in app.project["bcs"]


def test_cancel_changes_nothing(app):
    before = copy.deepcopy(app.project)

    def step(d):
        d.on.set(True)
        d.v["speed"].set("30")
        d.destroy()
    d = drive(app.root, lambda: K.TunnelDialog(app), step)
    assert d.result is None and app.project == before


@pytest.mark.parametrize("code, preset", [("en", "si"), ("de", "mm"), ("ja", "si"), ("kn", "mm")])
@pytest.mark.parametrize("index, step", [(1, 2), (5, 2)])
def test_the_tunnel_values_a_tutorial_gives_are_the_ones_the_fields_take(root, app, code, preset, index, step):
    # The tutorials wrote "0,02 m" in five languages, and lengths the fields take in another
    # unit: every value of the tunnel the step names stands in its text as the dialog's field
    # takes it, and typed so it gives the tunnel of the worked example.
    import re
    from kelmora.gui import translations
    from kelmora.gui.tutorials import TUTORIALS, TutorialWindow
    import app_support
    translations.set_language(code)
    w.set_units(units.UnitSystem.preset(preset))
    try:
        tut = TutorialWindow(app_support.App(root), index)
        tut.i = step
        tut.show()
        whole = getattr(tut.text, "_kx_whole", None)
        shown = whole[0] if whole else tut.text.cget("text")
        tut.destroy()
        numbers = [float(x) for x in re.findall(r"(?<![\w.])([0-9]+(?:\.[0-9]+)?)(?![\w.])", shown)]
        final = TUTORIALS[index]["template"]()["geometry"]["tunnel"]
        typed = {}
        for key in ("upstream", "downstream", "side", "speed", "grow", "wake_length", "body_size", "wake_size"):
            kind = "length" if key in ("body_size", "wake_size") else None
            value = w.units().from_si(final[key], kind) if kind else final[key]
            assert any(abs(n - value) <= 1e-9 * max(1.0, abs(value)) for n in numbers), (key, value, shown)
            typed[key] = w.num_text(value)
        d, err = ok_with(app, on=True, **typed)
        assert err is None
        t = app.project["geometry"]["tunnel"]
        for key in typed:
            assert t[key] == pytest.approx(final[key]), key
    finally:
        translations.set_language("en")
