"""The materials library: records, the table, queries and user materials."""
import json
import os
import warnings

import numpy as np
import pytest

import kelmora.materials as M

from user_support import run_as_nobody, run_capped

# name, category, density, E (GPa), nu, UTS (MPa), yield (MPa), elongation (%), conductivity,
# specific heat, expansion (um/(m K)), hardening at load (MPa, one decimal). The densities of 304,
# C36000, 625 and AZ31B are those of their source (8.00, 8.50, 8.44 and 1.77 g/cm³), once 7800,
# 8200, 8600 and 1700.
SOLID_ROWS = [
    ("Structural steel (A36 type)", "steel", 7850, 200, 0.3, 400, 250, 20, 50, 470, 11, 757.6),
    ("Carbon steel AISI 1020 (hot rolled)", "steel", 7900, 190, 0.29, 430, 240, 28, 52, 470, 12, 684.1),
    ("Alloy steel AISI 4140 (quenched and tempered)", "steel", 7800, 190, 0.29, 1080, 990, 16, 43, 470, 13, 583.2),
    ("Stainless steel 304 (annealed)", "steel", 8000, 200, 0.28, 580, 230, 43, 16, 480, 17, 819.5),
    ("Stainless steel 316 (annealed)", "steel", 7900, 200, 0.28, 570, 230, 43, 15, 470, 16, 796.0),
    ("Aluminium alloy 6061-T6", "aluminium", 2700, 69, 0.33, 310, 270, 10, 170, 900, 24, 418.8),
    ("Aluminium alloy 6063-T6", "aluminium", 2700, 68, 0.33, 240, 210, 11, 200, 900, 23, 281.8),
    ("Aluminium alloy 2024-T3", "aluminium", 2780, 71, 0.33, 480, 320, 15, 120, 880, 23, 1117.0),
    ("Aluminium alloy 7075-T6", "aluminium", 2810, 70, 0.32, 560, 480, 7.9, 130, 870, 23, 1126.8),
    ("Aluminium alloy 5083-O", "aluminium", 2700, 68, 0.33, 300, 140, 17, 120, 900, 24, 966.3),
    ("Cast aluminium A356.0-T6 (356.0-T6)", "aluminium", 2600, 70, 0.33, 240, 170, 3.8, 150, 900, 21, 2024.8),
    ("Titanium grade 2 (annealed)", "other_metal", 4500, 110, 0.32, 420, 360, 22, 23, 540, 9.0, 277.5),
    ("Titanium alloy Ti-6Al-4V (annealed)", "other_metal", 4400, 110, 0.32, 1000, 910, 11, 6.8, 560, 8.9, 891.9),
    ("Copper C11000 (annealed)", "other_metal", 9000, 120, 0.34, 220, 69, 50, 390, 390, 17, 303.1),
    ("Brass C36000 (free-cutting)", "other_metal", 8500, 100, 0.31, 430, 200, 14, 120, 380, 21, 1694.9),
    ("Nickel alloy 625 (grade 1, annealed)", "other_metal", 8440, 200, 0.29, 910, 450, 33, 11, 440, 13, 1413.4),
    ("Nickel alloy 718 (aged)", "other_metal", 8220, 208, 0.29, 1407, 1172, 21, None, None, 12.8, 1156.3),
    ("Magnesium alloy AZ31B", "other_metal", 1770, 45, 0.29, 255, 150, 8.8, 100, 990, 26, 1275.3),
    ("Polycarbonate (PC, unfilled)", "polymer", 1200, 2.3, 0.38, 62, 66, 110, 0.2, 1200, 69, None),
    ("PEEK (unfilled)", "polymer", 1300, 4.0, 0.4, 97, None, 43, 0.25, 1700, 52, None),
    ("PLA (polylactic acid)", "polymer", 1300, 3.5, 0.36, 50, None, 6, 0.13, 1800, None, None),
    ("Nylon PA66 (unfilled, dry)", "polymer", 1140, 3.1, 0.4, None, 82, 35, 0.25, 1470, 80, None),
    ("High-density polyethylene (HDPE)", "polymer", 959, 1.55, 0.4, 30.5, None, 1350, 0.33, 2260, None, None),
    ("PTFE (virgin)", "polymer", 2150, 0.4, 0.46, 27.6, None, 400, 0.25, 1050, None, None),
    ("Alumina 99.5 % (Al2O3)", "ceramic", 3890, 370, 0.22, None, None, None, 30, 779, 7.8, None),
    ("Soda-lime glass", "ceramic", 2480, 70, 0.23, None, None, None, 1.1, 750, 9.0, None),
    ("Concrete (normal weight)", "construction", 2400, 30, 0.2, None, None, None, 1.4, 900, 10, None),
]
# name, category, density, viscosity, conductivity, specific heat, expansion, reference temperature
FLUID_ROWS = [
    ("Water at 27 °C", "water", 997.0, 8.55e-4, 0.613, 4179.0, 2.761e-4, 26.85),
    ("Water at 7 °C", "water", 999.9, 1.434e-3, 0.574, 4201.0, None, 6.85),
    ("Water at 47 °C", "water", 989.4, 5.77e-4, 0.6397, 4181.0, None, 46.85),
    ("Water at 87 °C", "water", 967.4, 3.261e-4, 0.6738, 4202.0, None, 86.85),
    ("Sea water (20 °C, salinity 35 g/kg)", "water", 1025.0, 1.09e-3, None, 4007.0, None, 20.0),
    ("Engine oil (unused) at 20 °C", "liquid", 888.23, 0.799, 0.145, 1880.0, 7e-4, 20.0),
    ("Ethylene glycol at 20 °C", "liquid", 1116.65, 0.0214, 0.249, 2382.0, 6.5e-4, 20.0),
    ("Glycerin at 20 °C", "liquid", 1264.02, 1.49, 0.286, 2386.0, 5e-4, 20.0),
    ("Air at -23 °C", "gas", 1.3947, 1.596e-5, 0.0223, 1006.0, 1/250, -23.15),
    ("Air at 27 °C", "gas", 1.1614, 1.846e-5, 0.0263, 1007.0, 1/300, 26.85),
    ("Air at 77 °C", "gas", 0.995, 2.082e-5, 0.03, 1009.0, 1/350, 76.85),
    ("Air at 127 °C", "gas", 0.8711, 2.301e-5, 0.0338, 1014.0, 1/400, 126.85),
    ("Nitrogen at 27 °C", "gas", 1.1421, 1.784e-5, 0.0262, 1040.8, 1/300.15, 27.0),
    ("Oxygen at 27 °C", "gas", 1.3007, 2.063e-5, 0.02676, 920.3, 1/300.15, 27.0),
    ("Hydrogen at 27 °C", "gas", 0.08185, 8.963e-6, 0.182, 14314.0, 1/300.15, 27.0),
    ("Carbon dioxide at 27 °C", "gas", 1.7973, 1.4958e-5, 0.016572, 871.0, 1/300.15, 27.0),
    ("Methane at 50 °C", "gas", 0.605, 1.191e-5, 0.03766, 2302.0, 1/323.15, 50.0),
    ("Steam at 50 °C (1 atm, ideal gas)", "gas", 0.6794, 1.078e-5, 0.02032, 1874.0, 1/323.15, 50.0),
]
SOLID_EXTRAS = {
    "Structural steel (A36 type)": {
        "note": "Minimum specified strengths, so plastic results are conservative."},
    "Brass C36000 (free-cutting)": {
        "note": "Strengths are mid-range over the tempers listed by the source: UTS 330 to 530 MPa, "
                "yield 140 to 260 MPa, elongation 5.8 to 23 %."},
    "Nickel alloy 718 (aged)": {
        "assumed": ["nu"], "note": "The source gives no thermal conductivity or specific heat."},
    "Magnesium alloy AZ31B": {
        "note": "Strengths are mid-range over the variants listed by the source: UTS 240 to 270 MPa, "
                "yield 120 to 180 MPa, elongation 5.6 to 12 %."},
    "Polycarbonate (PC, unfilled)": {"estimate": False},
    "PEEK (unfilled)": {"assumed": ["nu"]},
    "PLA (polylactic acid)": {
        "assumed": ["nu"], "note": "The source gives no thermal expansion coefficient."},
    "Nylon PA66 (unfilled, dry)": {
        "assumed": ["nu"],
        "note": "Yield 80 to 85 MPa and elongation at break 20 to 50 % in the source; mid values shown."},
    "High-density polyethylene (HDPE)": {
        "assumed": ["nu"], "note": "The sources give no thermal expansion coefficient."},
    "PTFE (virgin)": {
        "assumed": ["nu"],
        "note": "The thermal expansion coefficient is left out: the source's value has no units."},
    "Alumina 99.5 % (Al2O3)": {
        "flexural": 330,
        "note": "Brittle: compare the maximum principal stress with the flexural strength."},
    "Soda-lime glass": {
        "note": "Brittle; strength depends on surface flaws and treatment (the source gives 41 to 180 MPa)."},
    "Concrete (normal weight)": {
        "assumed": ["nu"], "note": "Linear elastic only; concrete cracks in tension at a few MPa."},
}
SOLID_SOURCES = {
    **{i: M.MATERIALS_SITE for i in (2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21)},
    26: M.MATERIALS_SITE + " (E, nu, expansion); density, conductivity, specific heat: " + M.HT_TEXTBOOK,
}
FLUID_SOURCES = (
    [M.HMT_TEXTBOOK + ", Table A.6"]
    + [M.ETB + ", Water thermophysical properties (%d K)" % t for t in (280, 320, 360)]
    + [M.ETB + ", Seawater properties"] + [M.UW] * 3 + [M.HMT_TEXTBOOK + ", Table A.4"] * 4 + [M.EDGE] * 4
)
GAS_NOTE = "Ideal gas: expansion coefficient 1/T."


def scaled(x, f):
    return None if x is None else x * f


def expected_solid(row):
    name, cat, rho, e, nu, uts, ys, el, k, cp, alpha, _h = row
    extra = SOLID_EXTRAS.get(name, {})
    rec = {
        "name": name, "category": cat, "kind": "solid", "density": float(rho),
        "E": scaled(e, 1e9), "nu": nu, "yield_stress": scaled(ys, 1e6), "ultimate": scaled(uts, 1e6),
        "elongation": None if el is None else el / 100, "hardening": None, "conductivity": k,
        "specific_heat": cp, "thermal_expansion": scaled(alpha, 1e-6),
        "flexural_strength": scaled(extra.get("flexural"), 1e6),
        "assumed": list(extra.get("assumed", [])), "note": extra.get("note", ""),
    }
    if extra.get("estimate", True) and all((rec["E"], rec["yield_stress"], rec["ultimate"], rec["elongation"])):
        ey = rec["yield_stress"] / rec["E"]
        et = (rec["ultimate"] - rec["yield_stress"]) / (rec["elongation"] - ey)
        rec["hardening"] = rec["E"] * et / (rec["E"] - et)
        rec["assumed"].append("hardening")
    return rec


def test_every_library_row_exactly():
    assert len(M._SOLIDS) == 27 and len(M._FLUIDS) == 18
    for i, (row, got) in enumerate(zip(SOLID_ROWS, M._SOLIDS), 1):
        want = expected_solid(row)
        got = dict(got)
        source = got.pop("source")
        assert list(got) == [k for k in want], row[0]
        for key, value in want.items():
            assert got[key] == value and type(got[key]) is type(value), (row[0], key, got[key], value)
        if i in SOLID_SOURCES:
            assert source == SOLID_SOURCES[i]
        assert isinstance(source, str) and source
        shown = None if row[-1] is None else round(got["hardening"] / 1e6, 1)
        assert shown == row[-1], row[0]
    keys = ["name", "category", "kind", "density", "viscosity", "conductivity", "specific_heat",
            "expansion", "reference_temperature", "source", "assumed", "note"]
    for i, (row, got) in enumerate(zip(FLUID_ROWS, M._FLUIDS)):
        assert list(got) == keys
        values = dict(zip(keys, row[:2] + ("fluid",) + row[2:]))
        for key in keys[:9]:
            assert got[key] == values[key] and type(got[key]) is type(values[key]), (row[0], key)
        assert got["source"] == FLUID_SOURCES[i] if i < 16 else got["source"] == M._FLUIDS[16]["source"]
        assert got["assumed"] == []
        note = GAS_NOTE if i >= 8 else ("The source gives no thermal conductivity." if i == 4 else "")
        assert got["note"] == note
    names = [r["name"] for r in M._SOLIDS + M._FLUIDS]
    assert len(set(names)) == 45


def test_spot_values():
    steel = M.find("Structural steel (A36 type)")
    assert (steel["E"], steel["hardening"], steel["thermal_expansion"]) == (2e11, 757575757.5757576, 1.1e-05)
    assert M.find("Magnesium alloy AZ31B")["elongation"] == 0.08800000000000001
    assert M.find("Concrete (normal weight)")["thermal_expansion"] == 9.999999999999999e-06
    assert M.find("Nylon PA66 (unfilled, dry)")["thermal_expansion"] == 7.999999999999999e-05
    assert M.find("High-density polyethylene (HDPE)")["elongation"] == 13.5
    assert [m["name"] for m in M._SOLIDS if m["flexural_strength"]] == ["Alumina 99.5 % (Al2O3)"]
    assert M.find("Alumina 99.5 % (Al2O3)")["flexural_strength"] == 3.3e8
    metals = [m for m in M._SOLIDS if m["hardening"] is not None]
    assert metals == M._SOLIDS[:18]
    assert M.find("Nickel alloy 718 (aged)")["assumed"] == ["nu", "hardening"]
    air = M.find("Air at -23 °C")
    assert (air["reference_temperature"], air["expansion"]) == (-23.15, 0.004)
    assert [m["name"] for m in M.solids(False) if m["category"] == "steel"] == [r[0] for r in SOLID_ROWS[:5]]
    assert [m["category"] for m in M.fluids(False)][8:] == ["gas"] * 10


def test_constants():
    assert list(M.CATEGORY_LABEL) == ["steel", "aluminium", "other_metal", "polymer", "ceramic",
                                      "construction", "water", "liquid", "gas", "custom"]
    assert M.CATEGORY_LABEL["custom"] == "Custom materials" and M.CUSTOM == "custom"
    assert M.SOLID_CATEGORIES[0] == ("steel", "Steels") and M.FLUID_CATEGORIES[2] == ("gas", "Air and gases")
    assert M.SOLID_KEYS[6] == "hardening" and len(M.SOLID_KEYS) == 11
    assert M.FLUID_KEYS == ("density", "viscosity", "conductivity", "specific_heat", "expansion",
                            "reference_temperature")
    assert M.ALIASES["Stainless steel 304"] == "Stainless steel 304 (annealed)"
    assert "bilinear" in M.__doc__ and "None" in M.__doc__ and "assumed" in M.__doc__


@pytest.mark.parametrize("args", [
    (None, 250e6, 400e6, 0.2), (200e9, 0, 400e6, 0.2), (200e9, 250e6, -1, 0.2), (200e9, 250e6, 400e6, -0.2),
    (200e9, 250e6, 250e6, 0.2), (200e9, 250e6, 400e6, 0.00125), (200e9, 250e6, 400e6, 0.0015),
])
def test_hardening_undefined(args):
    assert M.bilinear_hardening(*args) is None


def test_hardening_and_builders():
    assert M.bilinear_hardening(200e9, 250e6, 400e6, 0.2) == 757575757.5757576
    assert isinstance(M.bilinear_hardening(200, 1, 2, 1), float)
    row = M._solid("X", "steel", 7850, 200, 0.3, 400, 250, 20, 50, 470, 11, "s", assumed=("nu",),
                   estimate_hardening=False)
    assert row["hardening"] is None and row["assumed"] == ["nu"]
    no_yield = M._solid("Y", "polymer", 1000, 2, 0.4, 50, None, 10, 0.2, 1000, None, "s")
    assert no_yield["hardening"] is None and no_yield["assumed"] == []
    a = M._solid("A", "steel", 1, 200, 0.3, 400, 250, 20, 1, 1, 1, "s")
    b = M._solid("B", "steel", 1, 200, 0.3, 400, 250, 20, 1, 1, 1, "s")
    a["assumed"].append("x")
    assert b["assumed"] == ["hardening"]
    fluid = M._fluid("F", "gas", 1, 2, 3, 4, 5, 6, "src")
    assert list(fluid.values()) == ["F", "gas", "fluid", 1, 2, 3, 4, 5, 6, "src", [], ""]


# ---- user materials -------------------------------------------------------------------

def write(home, data):
    home.mkdir(exist_ok=True)
    text = data if isinstance(data, str) else json.dumps(data)
    (home / "materials.json").write_text(text, encoding="utf-8")


def test_path_follows_environment(monkeypatch, tmp_path):
    monkeypatch.setenv("KELMORA_HOME", "")
    assert M.custom_path() == os.path.join(os.path.expanduser("~"), ".kelmora", "materials.json")
    monkeypatch.setenv("KELMORA_HOME", "~/rel")
    assert M.custom_path() == os.path.join("~/rel", "materials.json")
    monkeypatch.setenv("KELMORA_HOME", str(tmp_path))
    assert M.custom_path() == str(tmp_path / "materials.json")


def test_without_file(home):
    assert M.load_custom() == []
    assert M.solids() == M._SOLIDS and M.fluids() == M._FLUIDS
    assert M.remove_custom("x", "solid") is False and not home.exists()
    added = M.add_custom({"name": "  Mine ", "kind": "solid", "E": 1e9, "category": "steel",
                          "assumed": ["E"], "colour": "red"})
    assert added == {"name": "Mine", "kind": "solid", "E": 1e9, "source": "User-defined", "category": "custom"}
    text = (home / "materials.json").read_text(encoding="utf-8")
    assert text == json.dumps([{"name": "Mine", "kind": "solid", "E": 1e9, "source": "User-defined"}], indent=2)
    assert not list(home.glob("*.tmp*"))


@pytest.mark.parametrize("content", ["not json", '{"name": "x"}', "\ufeff[]", b"\xff\xfe", "[" * 100000, '[{"a": ' * 5000])
def test_damaged_file_reads_as_empty(home, content):
    home.mkdir()
    path = home / "materials.json"
    path.write_bytes(content if isinstance(content, bytes) else content.encode("utf-8"))
    assert M.load_custom() == []
    assert M.search("") == M._SOLIDS + M._FLUIDS


def test_load_passes_over_bad_elements(home):
    write(home, [{"name": "A", "kind": "Solid"}, {"name": "", "kind": "solid"}, 3, {"kind": "fluid"},
                 {"name": None, "kind": "fluid"},
                 # names a project refuses as it opens
                 {"name": "two\nlines", "kind": "solid"}, {"name": "nul\x00", "kind": "solid"},
                 {"name": "\u202eleets", "kind": "solid"},
                 {"name": "B", "kind": "fluid", "category": "steel", "source": None, "extra": 1}])
    assert M.load_custom() == [{"name": "B", "kind": "fluid", "category": "custom", "source": None,
                                "extra": 1, "assumed": [], "note": ""}]


def test_add_errors_change_nothing(home):
    for material, message in [
        ({"kind": "solid"}, "a custom material needs a name"),
        ({"name": None, "kind": "solid"}, "a custom material needs a name"),
        ({"name": "  ", "kind": "solid"}, "a custom material needs a name"),
        ({"name": "A", "kind": "Solid"}, "kind must be 'solid' or 'fluid'"),
        ({"name": "Water at 27 °C", "kind": "solid"}, "'Water at 27 °C' is a library material; choose another name"),
        # A project holding such a name could be saved but not opened again.
        *[({"name": name, "kind": "solid"}, "the entry 'name' holds a control character (%s); a name "
           "is one line of visible text" % code)
          for name, code in [("two\nlines", "U+000A"), ("nul\x00", "U+0000"), ("\u202eleets", "U+202E"),
                             ("tab\tbed", "U+0009")]],
    ]:
        with pytest.raises(ValueError) as info:
            M.add_custom(material)
        assert str(info.value) == message
    assert not home.exists()
    assert M.add_custom({"name": "water at 300 k", "kind": "solid"})["name"] == "water at 300 k"
    assert M.add_custom({"name": 12, "kind": "fluid"})["name"] == "12"


def test_replace_kinds_aliases_and_remove(home):
    M.add_custom({"name": "P", "kind": "solid", "E": 1.0})
    M.add_custom({"name": "Q", "kind": "solid"})
    M.add_custom({"name": "P", "kind": "solid", "E": 2.0, "note": "n"})
    M.add_custom({"name": "P", "kind": "fluid", "density": 3.0})
    stored = json.loads((home / "materials.json").read_text(encoding="utf-8"))
    assert [(m["name"], m["kind"]) for m in stored] == [("Q", "solid"), ("P", "solid"), ("P", "fluid")]
    assert M.find("P")["E"] == 2.0 and M.find("P", "fluid")["density"] == 3.0
    assert M.find("P", "x")["kind"] == "solid"
    M.add_custom({"name": "Stainless steel 304", "kind": "solid"})
    assert M.find("Stainless steel 304")["name"] == "Stainless steel 304 (annealed)"
    assert "Stainless steel 304" in [m["name"] for m in M.search("stainless")]
    assert M.solids()[-1]["name"] == "Stainless steel 304"
    before = (home / "materials.json").read_bytes()
    assert M.remove_custom("Q", "fluid") is False
    assert (home / "materials.json").read_bytes() == before
    assert M.remove_custom("P", "solid") is True
    stored = json.loads((home / "materials.json").read_text(encoding="utf-8"))
    assert [(m["name"], m["kind"]) for m in stored] == [("Q", "solid"), ("P", "fluid"), ("Stainless steel 304", "solid")]
    assert list(stored[0]) == ["name", "kind", "source", "assumed", "note"]


def test_find_and_properties():
    assert M.find("structural steel (s275 / a36 type)") is None
    assert M.find("Nope") is None
    assert M.find("Water at 27 °C", "solid") is None
    assert list(M.properties(M.find("Water at 27 °C"))) == list(M.FLUID_KEYS)
    props = M.properties({"kind": "solid", "E": 5})
    assert list(props) == list(M.SOLID_KEYS) and props["E"] == 5 and props["nu"] is None
    assert list(M.properties({})) == list(M.FLUID_KEYS)


def test_search(home):
    M.add_custom({"name": "Foam", "kind": "solid"})
    pool = M.search("  ")
    assert len(pool) == 46
    steels = M.search("STEELS")
    assert {m["name"] for m in M._SOLIDS[:5]} <= {m["name"] for m in steels}
    assert [m["name"] for m in M.search("custom")] == ["Foam"]
    assert {"Air at 27 °C", "Air at 127 °C"} <= {m["name"] for m in M.search("air 27")}
    assert [m["kind"] for m in M.search("water", "x")].count("fluid") == 5
    assert all(m["kind"] == "fluid" for m in M.search("", "fluid"))


def test_search_copes_with_missing_or_odd_texts(home):
    write(home, [{"name": "N", "kind": "solid", "source": None}, {"name": 7, "kind": "solid"}])
    assert [m["name"] for m in M.search("custom")] == ["N", 7]
    assert [m["name"] for m in M.search("7 user-defined")] == [7]


def test_copies_belong_to_caller(home):
    M.solids()[0]["assumed"].append("x")
    M.find("Air at 27 °C")["density"] = 0
    assert M._SOLIDS[0]["assumed"] == ["hardening"] and M.find("Air at 27 °C")["density"] == 1.1614


def test_unreadable_file_is_kept_aside(home):
    write(home, "[{broken")
    with pytest.warns(UserWarning, match="materials.json.bak"):
        added = M.add_custom({"name": "New", "kind": "solid"})
    assert added["backup"] == str(home / "materials.json.bak")
    assert (home / "materials.json.bak").read_text(encoding="utf-8") == "[{broken"
    assert [m["name"] for m in M.load_custom()] == ["New"]
    # a later clean write makes no further copy
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert "backup" not in M.add_custom({"name": "Two", "kind": "solid"})
    assert sorted(p.name for p in home.iterdir()) == ["materials.json", "materials.json.bak"]


def test_partly_readable_file_is_kept_aside_on_remove(home):
    write(home, [{"name": "A", "kind": "solid"}, {"name": "B", "kind": "Solid"}])
    (home / "materials.json.bak").write_text("older", encoding="utf-8")
    with pytest.warns(UserWarning, match="bak2"):
        assert M.remove_custom("A", "solid") is True
    kept = json.loads((home / "materials.json.bak2").read_text(encoding="utf-8"))
    assert kept[1] == {"name": "B", "kind": "Solid"}
    assert (home / "materials.json.bak").read_text(encoding="utf-8") == "older"


def test_a_file_of_mode_000_is_kept_once_and_its_successor_is_readable(home):
    write(home, [{"name": "Old", "kind": "solid"}])
    os.chmod(home / "materials.json", 0)
    out = run_as_nobody("""
        import kelmora.materials as M
        assert M.load_custom() == []
        print(M.add_custom({"name": "A", "kind": "solid"})["backup"])
        print([m["name"] for m in M.load_custom()])
        assert "backup" not in M.add_custom({"name": "B", "kind": "fluid"})
        print([m["name"] for m in M.load_custom()])
    """, home)
    assert "materials.json.bak" in out and "['A']" in out and "['A', 'B']" in out
    assert sorted(p.name for p in home.iterdir()) == ["materials.json", "materials.json.bak"]
    # The copy keeps its mode 000: read by a root that may not read every file (a container can
    # drop that right) once it is made readable.
    os.chmod(home / "materials.json.bak", 0o644)
    assert json.loads((home / "materials.json.bak").read_text(encoding="utf-8"))[0]["name"] == "Old"
    assert os.stat(home / "materials.json").st_mode & 0o600 == 0o600


def test_unreadable_file_that_cannot_be_kept_refuses(home):
    """No room for the copy (a full disk) and no second name: nothing is written."""
    write(home, "garbage that is longer than the room left")
    done = run_capped("""
        import os, kelmora.materials as M
        def fail(*a, **k):
            raise PermissionError("denied")
        os.link = fail
        try:
            M.add_custom({"name": "New", "kind": "solid"})
        except ValueError as e:
            print(e)
    """, {"KELMORA_HOME": str(home)}, file_size=8)
    assert "nothing was changed" in done.stdout, done.stderr
    assert (home / "materials.json").read_text(encoding="utf-8") == "garbage that is longer than the room left"
    assert sorted(p.name for p in home.iterdir()) == ["materials.json"]


@pytest.mark.parametrize("kind", ["endless", "fifo"])
def test_a_device_in_place_of_the_file_is_moved_aside_never_copied(home, kind):
    """A link to an endless system file (as /dev/zero is) was copied as materials.json.bak
    until the disk was full; a FIFO was linked. Neither is read: the entry itself is kept."""
    home.mkdir(exist_ok=True)
    path = home / "materials.json"
    if kind == "fifo":
        os.mkfifo(path)
    else:
        path.symlink_to("/proc/self/pagemap")
    done = run_capped("""
        import warnings, kelmora.materials as M
        warnings.simplefilter("ignore")
        print(M.add_custom({"name": "New", "kind": "solid"})["backup"])
        print([m["name"] for m in M.load_custom()])
    """, {"KELMORA_HOME": str(home)}, file_size=1 << 20)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n")[:2] == [str(home / "materials.json.bak"), "['New']"]
    kept = home / "materials.json.bak"
    assert kept.is_symlink() if kind == "endless" else kept.is_fifo()
    assert sorted(p.name for p in home.iterdir()) == ["materials.json", "materials.json.bak"]
    assert path.is_file() and not path.is_symlink() and path.stat().st_size < 200


def test_save_errors_reach_the_caller(home):
    write(home, [])
    with pytest.raises(TypeError):
        M.add_custom({"name": "A", "kind": "solid", "E": object()})
    assert (home / "materials.json").read_text(encoding="utf-8") == "[]"
    (home / "materials.json").unlink()
    home.rmdir()
    home.parent.joinpath("blocker").write_text("x")
    os.environ["KELMORA_HOME"] = str(home.parent / "blocker" / "sub")
    with pytest.raises(OSError):
        M.save_custom([])


@pytest.mark.parametrize("wrong", [{"name": "B", "kind": "solid"}, 5, None, "B", [{"name": "B", "kind": "solid"}, "B"]])
def test_saving_what_is_no_list_of_materials_keeps_the_file(home, wrong):
    """save_custom(m) with one material wrote it bare, and every stored material was gone."""
    M.add_custom({"name": "A", "kind": "solid", "E": 2e11})
    before = (home / "materials.json").read_bytes()
    with pytest.raises(TypeError, match="^save_custom needs a list of material dictionaries, not "):
        M.save_custom(wrong)
    assert (home / "materials.json").read_bytes() == before and M.find("A")["E"] == 2e11
    M.save_custom(({"name": "C", "kind": "fluid"},))  # a tuple is a list here
    assert [m["name"] for m in M.load_custom()] == ["C"]


@pytest.mark.parametrize("value", [float("nan"), float("inf"), -float("inf"), np.float64("nan")])
def test_a_custom_property_is_a_finite_number_or_none(home, value):
    """NaN reached materials.json as NaN, which other JSON readers refuse."""
    M.add_custom({"name": "A", "kind": "solid", "E": 2e11})
    before = (home / "materials.json").read_bytes()
    with pytest.raises(ValueError, match="^the property 'E' of a custom material must be a finite number or None"):
        M.add_custom({"name": "A", "kind": "solid", "E": value})
    assert (home / "materials.json").read_bytes() == before
    assert M.add_custom({"name": "A", "kind": "solid", "E": None, "nu": 0})["nu"] == 0


def test_folder_name_that_is_not_utf8(tmp_path, monkeypatch):
    folder = str(tmp_path) + "/caf\udce9"
    monkeypatch.setenv("KELMORA_HOME", folder)
    M.add_custom({"name": "A", "kind": "solid"})
    assert M.custom_path() == folder + "/materials.json" and M.find("A")["category"] == "custom"


@pytest.mark.parametrize("old, new", [
    ("Structural steel (S275 / A36 type)", "Structural steel (A36 type)"),
    ("Water at 300 K", "Water at 27 °C"),
    ("Air at 400 K", "Air at 127 °C"),
])
def test_names_that_misled_are_still_found(old, new):
    # The steel holds A36 minimums (S275 yields at 275 MPa, A36 at 250); fluids are named in
    # degrees Celsius like every temperature of the program.
    assert M.find(old)["name"] == new
    steel = M.find("Structural steel (A36 type)")
    assert steel["yield_stress"] == 250e6 and "A36" in steel["source"]
    assert not any(" K" in f["name"].split("(")[0] for f in M.fluids(include_custom=False))
