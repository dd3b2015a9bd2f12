"""The C++ layer's read_json_file: JSON documents of UTF-8 files, None-like for bad ones."""
import pytest

_kxtest_core = pytest.importorskip("_kxtest_core")


@pytest.mark.parametrize("raw, expected", [
    (b'{"a": [1, "\xc3\xa9"]}', {"a": [1, "é"]}),
    (b"null", None),
    (b"\xef\xbb\xbf{}", "<unreadable>"),  # a byte-order mark is not JSON
    (b"\xff\xfe", "<unreadable>"),
    (b"{nope", "<unreadable>"),
    (b"[" * 100000, "<unreadable>"),
])
def test_read_json_file(tmp_path, raw, expected):
    path = tmp_path / "f.json"
    path.write_bytes(raw)
    assert _kxtest_core.read_json_file(str(path)) == expected


def test_missing_file_and_folder(tmp_path):
    assert _kxtest_core.read_json_file(str(tmp_path / "none.json")) == "<unreadable>"
    assert _kxtest_core.read_json_file(str(tmp_path)) == "<unreadable>"


# The reader builds documents itself (taking turns with other threads): every value as
# json.loads gives it, types included, and where it declines (NaN, escaped surrogates, numbers
# past a double, faults) json.loads reads the text with its own values and refusals.
@pytest.mark.parametrize("raw", [
    b'[1, -0, -0.0, 0.1, 1e5, 1E-5, 1.5e+300, 123456789012345678, 1234567890123456789, -9223372036854775808]',
    b'[1e400, 1e-400, 4.9e-324, 2.2250738585072014e-308, 0.30000000000000004, 123.456e-7, -1E+2]',
    b'[' + b'9' * 60 + b', NaN, Infinity, -Infinity]',
    b'["a\\u00e9\\n\\t\\"\\\\\\/b", "\\ud83d\\ude00", "\\ud800", "caf\xc3\xa9", "\\uABCD\\u0041", ""]',
    b' {"a": 1, "a": [true, false, null], "": {"b": {}}, "c": []} ',
    b'[1,]', b'{"a":1,}', b'01', b'1.', b'.5', b'-', b'tru', b'{"a" 1}', b'"\t"', b'[1 2]', b'"\\x"', b'[1]x',
])
def test_documents_as_json_loads_reads_them(tmp_path, raw):
    import json
    path = tmp_path / "f.json"
    path.write_bytes(raw)
    try:
        expected = repr(json.loads(raw.decode("utf-8")))
    except ValueError:
        expected = "<unreadable>"
    got = _kxtest_core.read_json_file(str(path))
    assert (got if got == "<unreadable>" else repr(got)) == expected


def test_equal_keys_are_one_object(tmp_path):
    path = tmp_path / "f.json"
    path.write_text('[{"name": 1, "how": 2}, {"name": 3, "how": 4}]')
    first, second = _kxtest_core.read_json_file(str(path))
    assert all(a is b for a, b in zip(first, second))
