"""The C++ parity helpers agree with the interpreter, bit for bit."""

import json
import math
import os
import random
import struct
import subprocess
import sys

import pytest

import _kxtest_core as core
from locale_support import comma_locale

SPECIAL = [0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
           math.inf, -math.inf, math.nan, 0.1, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 1e16, 1e15,
           9999999999999998.0, 1e-4, 1e-5, 123456789.0, 0.30000000000000004, 100000.0,
           1234.5, 12345.0, 0.0001234, 0.00001234, 2.675, 1e22, 1e-7, 999999.5, 9.5, 0.05]


def random_doubles(n, seed=1):
    rnd = random.Random(seed)
    out = list(SPECIAL)
    for _ in range(n):
        kind = rnd.random()
        if kind < 0.4:  # any bit pattern, including subnormals
            out.append(struct.unpack("<d", rnd.getrandbits(64).to_bytes(8, "little"))[0])
        elif kind < 0.7:  # everyday magnitudes
            out.append(rnd.uniform(-1, 1) * 10 ** rnd.randint(-8, 12))
        else:  # short decimals, where ties happen
            out.append(round(rnd.uniform(-1000, 1000), rnd.randint(0, 4)))
    return out


VALUES = random_doubles(20000)


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))


def test_float_repr():
    for x in VALUES:
        assert core.float_repr(x) == repr(x), x


@pytest.mark.parametrize("digits", [0, 1, 2, 3, 4, 6, 10, 17])
def test_format_g(digits):
    for x in VALUES:
        assert core.format_g(x, digits) == "%.*g" % (max(digits, 1), x), (x, digits)


SPECS = ["", ".4g", ".1f", ".4e", "g", "e", "f", "%", ".0%", ".3", ".1", "#.3g", "#g", "+.2f",
         " .3e", "10.2f", "<10.3g", "^12.1e", "*>12.2f", "012.3f", "+010.1e", ",.2f", "_.1f",
         ",", "015,.2f", "E", ".2G", "F", "#.0f", "#.0e", ".12g", ".17g", "z.1f", "=+12.3f", "#",
         "n", ".3n", "0", ".0", "#.2"]


@pytest.mark.parametrize("format_spec", SPECS)
def test_format_float(format_spec):
    for x in VALUES[:4000]:
        assert core.format_float(x, format_spec) == format(x, format_spec), (x, format_spec)


def test_format_spec_errors():
    for format_spec in ["Q", ".f", "5.2x"]:
        with pytest.raises(ValueError):
            format(1.5, format_spec)
        with pytest.raises(ValueError):
            core.format_float(1.5, format_spec)


@pytest.mark.parametrize("format_spec", ["", "d", "5d", "<5", "^7", "+", " ", ",", "_", "08,d", "*>9", "=+8"])
def test_format_int(format_spec):
    rnd = random.Random(3)
    for n in [0, 1, -1, 999, 1000, -1234567, 2**63 - 1, -2**63] + [rnd.randint(-10**12, 10**12) for _ in range(500)]:
        assert core.format_int(n, format_spec) == format(n, format_spec), (n, format_spec)


def test_floor_mod_and_div():
    rnd = random.Random(5)
    pairs = [(x, y) for x, y in zip(VALUES[:5000], reversed(VALUES[:5000])) if y != 0]
    pairs += [(-1.0, 360.0), (720.5, -360.0), (0.0, -3.0), (-0.0, 3.0), (math.inf, 2.0), (3.0, math.inf)]
    for x, y in pairs:
        assert same(core.floor_mod(x, y), x % y), (x, y)
        assert same(core.floor_div(x, y), x // y), (x, y)
    for _ in range(2000):
        a, b = rnd.randint(-10**9, 10**9), rnd.choice([-1, 1]) * rnd.randint(1, 10**6)
        assert core.floor_mod(a, b) == a % b and core.floor_div(a, b) == a // b
    with pytest.raises(ZeroDivisionError):
        core.floor_mod(1.0, 0.0)
    with pytest.raises(ZeroDivisionError):
        core.floor_mod(1, 0)


def test_rounding():
    for x in VALUES:
        if math.isfinite(x):
            assert core.round_half_even(x) == round(x), x
        for n in (0, 1, 2, 3, 5, -1, -2, -5, 400, -400):
            assert same(core.round_digits(x, n), round(x, n)), (x, n)


LOCALE_VALUES = [0.1, 1.5, -2.675, 1e-7, 123456789.0, 1e22, 5e-324, 1234.5]
LOCALE_SPECS = [".3f", ".2%", "e", ",.2f", "#.0f"]


def locale_texts(core, values):
    """Every kind of number text the helpers write: repr, %g, format specs, round()."""
    return ([core.float_repr(x) for x in values] + [core.format_g(x, 4) for x in values] +
            [core.format_float(x, s) for x in values for s in LOCALE_SPECS] +
            [core.float_repr(core.round_digits(x, n)) for x in values for n in (2, -1)])


def test_number_texts_keep_their_point_under_a_decimal_comma_locale(tmp_path):
    """A host program or a script that sets the user's locale gave numbers a decimal comma:
    "1,e-06" in Gmsh scripts, "0,1" in JSON files, round() misreading its own digits."""
    found = comma_locale(tmp_path / "locales")
    if found is None:
        pytest.skip("no locale with a decimal comma here, and none can be built")
    name, env = found
    code = ("import json, locale, sys\nimport _kxtest_core as core\nimport test_parity as t\n"
            "locale.setlocale(locale.LC_ALL, sys.argv[1])\nprint(json.dumps(t.locale_texts(core, t.LOCALE_VALUES)))\n")
    env["PYTHONPATH"] += os.pathsep + os.path.dirname(__file__)
    done = subprocess.run([sys.executable, "-c", code, name], env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    python = ([repr(x) for x in LOCALE_VALUES] + ["%.4g" % x for x in LOCALE_VALUES] +
              [format(x, s) for x in LOCALE_VALUES for s in LOCALE_SPECS] +
              [repr(round(x, n)) for x in LOCALE_VALUES for n in (2, -1)])
    assert json.loads(done.stdout) == python == locale_texts(core, LOCALE_VALUES)


FLOAT_TEXTS = ["1", " 1.5 ", "-0", "+.5", "5.", "1_000", "1_000.000_1", "1e5", "1E-5", "1e+05",
               "1_0e1_0", "inf", "-Infinity", "+nan", "NaN", "1e999", "-1e999", "1e-999",
               "2.2250738585072014e-308", "4.9e-324", "0x10", "1__0", "_1", "1_", "1_.5", "1._5",
               "1e_5", "", " ", ".", "e5", "1e", "nan(1)", "infinit", "1,5", "\t\n 3.25\x0b\x0c",
               "\u00a012\u2003", "\u30003\u3000", "--1", "+-1", "1.5.2", "١٢", "0.1e-1_0",
               "123456789012345678901234567890", "0" * 400 + "1", "1" + "0" * 400]


def test_parse_float():
    for text in FLOAT_TEXTS:
        try:
            expected = float(text)
        except ValueError:
            expected = None
        got = core.parse_float(text)
        if expected is None or any(ord(c) > 127 and not c.isspace() for c in text):
            # Non-ASCII digits are left to the interpreter itself.
            assert got is None, text
        else:
            assert got is not None and same(got, expected), text
    rnd = random.Random(7)
    for x in VALUES:
        for text in (repr(x), "%.17e" % x, "%.3g" % x):
            assert same(core.parse_float(text), float(text)), text
    for _ in range(3000):
        text = "".join(rnd.choice("0123456789._e+-") for _ in range(rnd.randint(1, 8)))
        try:
            expected = float(text)
        except ValueError:
            expected = None
        got = core.parse_float(text)
        assert (got is None) == (expected is None) and (got is None or same(got, expected)), text


def test_parse_int_and_error_text():
    for text in ["0", " -12 ", "+7", "007", "1_000", "1__0", "_1", "1.0", "", "9223372036854775807",
                 "-9223372036854775808", "9223372036854775808", "1e3", "\u00a042"]:
        try:
            expected = int(text)
            if not -2**63 <= expected < 2**63:
                expected = None
        except ValueError:
            expected = None
        assert core.parse_int(text) == expected, text
    for text in ["abc", "a'b", 'a"b', "a\nb", "x'\"y", "back\\slash"]:
        with pytest.raises(ValueError) as err:
            float(text)
        assert core.float_parse_error(text) == str(err.value)
        with pytest.raises(ValueError) as err:
            int(text)
        assert core.int_parse_error(text) == str(err.value)


def test_atomic_replace(tmp_path):
    target = tmp_path / "settings.json"
    target.write_text("old")
    os.chmod(target, 0o640)
    core.write_text_atomic(target, "new ü")
    assert target.read_text(encoding="utf-8") == "new ü"
    assert os.stat(target).st_mode & 0o777 == 0o640
    assert os.listdir(tmp_path) == ["settings.json"]
    with pytest.raises(FileNotFoundError):
        core.write_text_atomic(tmp_path / "missing" / "x.json", "x")
    # A failure leaves the old file untouched and no temporary behind.
    os.chmod(tmp_path, 0o500)
    try:
        if os.geteuid() != 0:
            with pytest.raises(PermissionError):
                core.write_text_atomic(target, "newer")
            assert target.read_text(encoding="utf-8") == "new ü"
    finally:
        os.chmod(tmp_path, 0o700)
    assert os.listdir(tmp_path) == ["settings.json"]


@pytest.mark.parametrize("indent, ascii_", [(-1, True), (2, False), (4, True)])
def test_json_as_python_writes_it(indent, ascii_):
    import json
    value = {"b": [1, 2.5, -0.0, 1e-05, math.nan, math.inf, None, True], "a": "é\n\"x\" \u2028",
             "nested": {"empty": {}, "list": []}}
    assert core.json_dumps(value, indent, ascii_) == json.dumps(
        value, indent=None if indent < 0 else indent, ensure_ascii=ascii_)


def test_format_text():
    assert core.format_text("Solved in {t:.1f} s.", t=3.25) == "Solved in 3.2 s."
    assert core.format_text("Force on '{name}'", name="top") == "Force on 'top'"


def test_numpy_sum_in_numpys_order():
    import numpy as np
    rnd = np.random.default_rng(11)
    for n in [0, 1, 7, 8, 9, 127, 128, 129, 1000, 8191, 8192, 8193, 20000, 100003]:
        values = rnd.standard_normal(n) * 10.0 ** rnd.integers(-5, 6, n)
        assert core.numpy_sum(values) == float(np.sum(values)), n
