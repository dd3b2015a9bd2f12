import math

import numpy as np
import pytest

from kelmora import units
from kelmora.units import KINDS, PRESETS, SI, UnitSystem

_IN, _FT, _LB, _BTU = 0.0254, 0.3048, 0.45359237, 1055.05585262
_LBF = _LB * 9.80665
_DEGF = 5 / 9

# Factors computed left to right, as written, in double precision.
EXPECTED_FACTORS = [
    ("force", "kip", 1000 * _LBF),
    ("stress", "psi", _LBF / _IN**2),
    ("stress", "ksi", 1000 * _LBF / _IN**2),
    ("modulus", "Msi", 1e6 * _LBF / _IN**2),
    ("density", "lb/in³", _LB / _IN**3),
    ("density", "lb/ft³", _LB / _FT**3),
    ("velocity", "km/h", 1 / 3.6),
    ("viscosity", "lbf s/ft²", _LBF / _FT**2),
    ("conductivity", "BTU/(h ft °F)", _BTU / (3600 * _FT * _DEGF)),
    ("film", "BTU/(h ft² °F)", _BTU / (3600 * _FT**2 * _DEGF)),
    ("heat_flux", "BTU/(h ft²)", _BTU / (3600 * _FT**2)),
    ("heat_source", "BTU/(h ft³)", _BTU / (3600 * _FT**3)),
    ("power", "BTU/h", _BTU / 3600),
    ("specific_heat", "BTU/(lb °F)", _BTU / (_LB * _DEGF)),
    ("expansion", "1/°F", 1 / _DEGF),
    ("turbulence", "ft²/s²", _FT**2),
    ("temperature", "°F", _DEGF),
    ("force", "lbf", _LBF),
]


def test_tables_order_and_exact_factors():
    assert list(KINDS) == [
        "length", "displacement", "force", "stress", "modulus", "pressure", "density",
        "velocity", "acceleration", "viscosity", "conductivity", "film", "heat_flux",
        "heat_source", "power", "mass_flow", "specific_heat", "expansion", "turbulence",
        "time", "temperature"]
    assert list(KINDS["stress"]) == ["Pa", "kPa", "MPa", "GPa", "psi", "ksi", "bar"]
    assert list(KINDS["displacement"]) == ["m", "mm", "\u00b5m", "in"]
    for kind, unit, value in EXPECTED_FACTORS:
        got = KINDS[kind][unit]
        assert got == value and type(got) is float, (kind, unit, got, value)
    assert KINDS["stress"]["kPa"] == 1000 and type(KINDS["stress"]["kPa"]) is int
    assert type(KINDS["time"]["min"]) is int
    assert all(next(iter(u.values())) == 1 for u in KINDS.values())
    assert units.KIND_LABELS["power"] == "Heat flow"
    assert list(units.KIND_LABELS) == list(KINDS)
    assert units.PRESET_LABELS == {"si": "SI (m, N, Pa)", "mm": "Engineering (mm, N, MPa)",
                                   "us": "US customary (in, lbf, psi, °F)"}
    assert [list(p) for p in PRESETS.values()] == [list(KINDS)] * 3
    assert PRESETS["us"]["viscosity"] == "cP" and PRESETS["mm"]["modulus"] == "GPa"
    assert units._LBF == _LBF and units._DEGF == _DEGF and units._ZERO_C == 273.15


def test_from_si_divides_by_the_factor():
    mm = UnitSystem.preset("mm")
    assert mm.unit("stress") == "MPa"
    assert mm.to_si(250.0, "stress") == 250000000.0
    assert mm.from_si(2.5e8, "stress") == 250.0
    us = UnitSystem.preset("us")
    # Division and multiplication by the reciprocal differ for this value.
    x = 0.3
    f = KINDS["stress"]["psi"]
    assert x / f != x * (1 / f)
    assert us.from_si(x, "stress") == x / f


def test_temperatures():
    us = UnitSystem.preset("us")
    assert us.from_si(20.0, "temperature") == 68.0
    assert us.to_si(68.0, "temperature") == 20.0
    assert us.from_si(us.to_si(100.0, "temperature"), "temperature") == 100.0
    kelvin = UnitSystem({"temperature": "K"})
    assert kelvin.fmt(20.0, "temperature") == "293.1 K"
    assert type(kelvin.to_si(300, "temperature")) is float


@pytest.mark.parametrize("value, text", [
    (12345, "1.234e+04"), (1234.5, "1234"), (0.0001234, "0.0001234"),
    (0.00001234, "1.234e-05"), (100000, "1e+05"), (250.0, "250"), (-0.0, "-0"),
    (float("nan"), "nan"), (float("-inf"), "-inf")])
def test_fmt_number_texts(value, text):
    assert SI.fmt(value, "") == text


def test_fmt_units_and_digits():
    assert UnitSystem.preset("mm").fmt(2.5e8, "stress") == "250 MPa"
    assert SI.fmt(0.5, "%") == "0.5 %"
    assert SI.fmt(3.0, "") == "3"
    assert SI.fmt(1234.5, "", digits=0) == "1e+03"
    assert SI.fmt(np.float32(2.5), "length", 2) == "2.5 m"
    with pytest.raises((TypeError, ValueError)):
        SI.fmt("abc", "")


def test_a_plain_number_passes_through_and_unknown_kinds_raise():
    value = [1, 2]
    assert SI.to_si(value, "") is value and SI.from_si(value, "") is value
    assert SI.unit("%") == "%" and SI.fmt(0.5, "%") == "0.5 %"  # a unit text may stand for a kind
    arr = np.arange(3.0)
    assert SI.to_si(arr, "") is arr
    for kind in ("lenght", "percent", "%", "Length", None, 3):
        for convert in (SI.to_si, SI.from_si):
            with pytest.raises(ValueError, match="^unknown quantity kind .* \\(quantity kinds: length, "):
                convert(1, kind)


@pytest.mark.parametrize("name", ["imperial", "SI", "", None, 3])
def test_unknown_presets_raise(name):
    with pytest.raises(ValueError, match="^unknown unit preset .* \\(unit presets: si, mm, us, or 'custom'"):
        UnitSystem.preset(name)



def test_constructor_and_presets_drop_invalid_entries():
    s = UnitSystem({"length": "mm", "colour": "red", "force": "furlong"})
    assert s.units["length"] == "mm" and s.units["force"] == "N" and "colour" not in s.units
    assert list(s.units) == list(KINDS)
    assert UnitSystem().units == PRESETS["si"] and UnitSystem({}).units == PRESETS["si"]
    assert UnitSystem(None).units is not PRESETS["si"]
    assert UnitSystem.preset("custom", {"length": "mm"}).units == dict(PRESETS["si"], length="mm")
    assert UnitSystem.preset("si", {"length": "mm"}).unit("length") == "mm"
    assert UnitSystem.preset("mm", {"stress": "bogus"}).unit("stress") == "Pa"
    assert UnitSystem.preset("us", {"time": "min"}).unit("time") == "min"

    class Mine(UnitSystem):
        pass

    assert type(Mine.preset("mm")) is Mine


def test_is_si():
    assert SI.is_si()
    mm = UnitSystem.preset("mm")
    assert not mm.is_si()
    assert mm.is_si(["force", "pressure"])
    with pytest.raises(KeyError):
        SI.is_si(["colour"])


def test_arrays_convert_in_one_step():
    us = UnitSystem.preset("us")
    values = np.array([0.0, 20.0, 100.0])
    out = us.from_si(values, "temperature")
    assert isinstance(out, np.ndarray)
    np.testing.assert_array_equal(out, values / _DEGF + 32.0)
    np.testing.assert_array_equal(us.to_si(values, "stress"), values * KINDS["stress"]["psi"])


def test_signatures_and_docs():
    import inspect
    assert str(inspect.signature(UnitSystem.fmt)) == "(self, value_si, kind, digits=4)"
    assert str(inspect.signature(UnitSystem)) == "(units=None)"
    assert UnitSystem.__doc__.startswith("Display units for each kind of quantity.\n")
    assert UnitSystem.__module__ == "kelmora.units"
    assert math.isclose(SI.to_si(1.0, "length"), 1.0)
