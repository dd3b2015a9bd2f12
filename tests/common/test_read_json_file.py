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
