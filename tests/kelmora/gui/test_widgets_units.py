"""Display units and unit-aware field values."""
import pytest

import kelmora.gui.widgets as W
from kelmora.units import SI, UnitSystem


class Var:
    """A stand-in for a Tk text variable (get/set), markable like one."""

    def __init__(self, text="", kind=None):
        self.text = text
        if kind is not None:
            self._kind = kind

    def get(self):
        return self.text

    def set(self, text):
        self.text = text


@pytest.fixture
def display():
    """Sets the display units for a test and puts SI back after it."""
    def use(**units):
        W.set_units(UnitSystem(units))
        return W.units()
    yield use
    W.set_units(SI)


def test_si_until_units_are_set():
    assert W.units() is SI
    assert W.value_si(Var("2", "length")) == 2.0


@pytest.mark.parametrize("v, text", [
    (0.1 + 0.2, "0.3"), (123456.0, "123456"), (0.00001, "1e-05"), (0.0001, "0.0001"), (1e10, "1e+10"),
    (9999999999, "9999999999"), (1.2345678901, "1.23456789"), (2, "2"), (True, "1"), (False, "0"),
    (float("inf"), "inf"), (float("-inf"), "-inf"), (float("nan"), "nan"), (-0.0, "-0"),
])
def test_num_text(v, text):
    assert W.num_text(v) == text


def test_num_text_refuses_non_numbers():
    with pytest.raises((TypeError, ValueError)):
        W.num_text("abc")
    with pytest.raises(TypeError):
        W.num_text(None)


def test_to_display_in_millimetres(display):
    display(length="mm")
    assert W.to_display("0.001", "length") == "1"
    assert W.to_display("  0.001 ", "length") == "1"
    assert W.to_display(0.001, "length") == "1"
    for text in ("", "abc", "0x10", "1 m", "  "):
        assert W.to_display(text, "length") == text
    assert W.to_display("0.001", "no_such_kind") == "0.001"
    assert W.to_display(None, "length") is None


def test_fields_in_millimetres(display):
    display(length="mm")
    var = Var("1", "length")
    assert W.value_si(var) == 0.001 and W.text_si(var) == "0.001"
    W.set_si(var, 0.001)
    assert var.text == "1"


def test_fahrenheit_round_trip(display):
    display(temperature="°F")
    var = Var(kind="temperature")
    W.set_si(var, 20.0)
    assert var.text == "68"
    assert W.value_si(var) == pytest.approx(20.0)


@pytest.mark.parametrize("text, want", [
    ("  12 mm ", "12 mm"), ("", ""), ("   ", ""), (" 5 ", 5.0), ("1_000", 1000.0), ("abc", "abc"),
])
def test_value_si_of_unmarked_fields(text, want):
    got = W.value_si(Var(text))
    assert got == want and type(got) is type(want)


def test_value_si_of_nan_and_inf_are_numbers():
    assert W.value_si(Var("inf")) == float("inf")
    assert isinstance(W.value_si(Var("nan")), float)
    assert W.text_si(Var("")) == "" and W.text_si(Var("abc")) == "abc"


@pytest.mark.parametrize("value, text", [(None, ""), ("abc", "abc"), (0.30000000000000004, "0.3"), (True, "1"), (7, "7")])
def test_set_si_on_unmarked_fields(value, text):
    var = Var("old")
    W.set_si(var, value)
    assert var.text == text


def test_a_field_written_before_the_units_changed_is_read_in_its_own_unit(display):
    # The text "1" was written in millimetres; after a switch to metres it still means 1 mm.
    display(length="mm")
    var = Var(kind="length")
    W.set_si(var, 0.001)
    assert var.text == "1"
    display(length="m")
    assert W.value_si(var) == 0.001 and W.text_si(var) == "0.001"
    W.set_si(var, 0.001)  # written again: now in metres
    assert var.text == "0.001" and W.value_si(var) == 0.001


@pytest.mark.parametrize("v, step, text", [
    (0.05000000075, 0.001, "0.05"),        # float noise dropped
    (0.8001, 0.002, "0.8"),
    (12.3456789, 0.01, "12.35"),
    (1234.5, 10, "1234"),                  # no decimals at a step of 10 (half to even)
    (-0.0001, 0.01, "0"),                  # never "-0"
    (2.5, 0, "2.5"),                       # no step: ten significant digits
    (float("nan"), 0.1, "nan"),
])
def test_step_text(v, step, text):
    assert W.step_text(v, step) == text
