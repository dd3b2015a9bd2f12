"""The settings store: defaults, merging, saving and recent files."""
import json
import os

import pytest

import kelmora.gui.settings as S

from user_support import run_as_nobody


def stored(home, data):
    home.mkdir(exist_ok=True)
    raw = data if isinstance(data, bytes) else json.dumps(data).encode("utf-8")
    (home / "settings.json").write_bytes(raw)


def test_defaults_shape():
    d = S.DEFAULTS
    assert list(d)[:7] == ["version", "language", "theme", "accent", "ui_scale", "units", "view"]
    assert list(d)[-1] == "bottom_panel" and len(d) == 21
    assert d["units"] == {"preset": "si", "custom": {}}
    assert list(d["view"])[0] == "background" and list(d["view"])[-1] == "animate" and len(d["view"]) == 21
    assert isinstance(d["ui_scale"], float) and d["side_width"] == 250 and d["recent"] == []


def test_paths(monkeypatch, tmp_path):
    monkeypatch.setenv("KELMORA_HOME", "")
    assert S.home() == os.path.join(os.path.expanduser("~"), ".kelmora")
    monkeypatch.setenv("KELMORA_HOME", "rel/dir")
    assert S.path() == os.path.join("rel/dir", "settings.json")


def test_load_without_file_is_a_fresh_copy(home):
    s = S.load()
    assert s == S.DEFAULTS
    s["view"]["cmap"] = "jet"
    s["units"]["custom"]["length"] = "mm"
    assert S.DEFAULTS["view"]["cmap"] == "auto" and S.DEFAULTS["units"]["custom"] == {}


@pytest.mark.parametrize("raw", [b"not json", b"\xff\xfe{}", b"\xef\xbb\xbf{}", b"[1, 2]", b'"text"'])
def test_damaged_files_give_defaults(home, raw):
    stored(home, raw)
    assert S.load() == S.DEFAULTS


def test_merge_rules(home):
    stored(home, {
        "ui_scale": 2, "side_width": "wide", "splash": 0, "new_dim": True, "version": 7, "unknown": 1,
        "view": {"cmap": "jet", "vmin": 5, "vmax": None, "other": 3},
        "units": {"preset": "custom", "custom": {"length": "mm", "force": 3}},
    })
    s = S.load()
    assert s["ui_scale"] == 2 and type(s["ui_scale"]) is int
    assert s["side_width"] == 250 and s["splash"] == 0 and s["version"] == 7
    assert s["new_dim"] == 3  # true is no dimension: the default stays
    assert "unknown" not in s and list(s) == list(S.DEFAULTS)
    assert s["view"]["cmap"] == "jet" and s["view"]["vmin"] == 5 and s["view"]["vmax"] is None
    assert "other" not in s["view"] and s["view"]["style"] == "contours"
    assert s["units"] == {"preset": "custom", "custom": {"length": "mm"}}
    stored(home, {"view": "flat", "units": [1]})
    s = S.load()
    assert s["view"] == S.DEFAULTS["view"] and s["units"] == S.DEFAULTS["units"]
    dst = {"view": {"vmax": ""}}
    assert S._merge(dst, {"view": {"vmax": [1, 2]}}) is dst and dst["view"]["vmax"] == [1, 2]


# (key path, stored value, value after loading): values of the right type that the program
# cannot use give way to their defaults.
USABLE = [
    (("ui_scale",), float("nan"), 1.0), (("ui_scale",), 0, 1.0), (("ui_scale",), -1, 1.0),
    (("ui_scale",), 1e9, 1.0), (("ui_scale",), float("inf"), 1.0), (("ui_scale",), True, 1.0),
    (("ui_scale",), 1.5, 1.5), (("ui_scale",), 4, 4),
    (("new_dim",), 7, 3), (("new_dim",), 2.9, 3), (("new_dim",), 2, 2), (("new_dim",), 2.0, 2.0),
    (("side_width",), 100, 250), (("side_width",), 600, 600), (("inspector_width",), -5, 380),
    (("version",), float("-inf"), 1), (("view", "bands"), -1, 0), (("view", "bands"), 8, 8),
    (("view", "particles"), 1e12, 400), (("view", "dot_size"), 0, 12), (("view", "arrow_density"), 30, 30),
    (("view", "vmin"), float("nan"), ""), (("units", "preset"), "imperial", "si"), (("units", "preset"), "us", "us"),
    # integers too large for a float, and texts that are no text (a lone surrogate)
    (("inspector_width",), 10 ** 400, 380), (("version",), -10 ** 400, 1), (("view", "bands"), 10 ** 400, 0),
    (("theme",), "\ud800x", "light"), (("accent",), "\udfff", "blue"), (("language",), "\ud800", "en"),
    (("view", "style"), "a\udcff", "contours"), (("units", "preset"), "\ud800", "si"),
]


@pytest.mark.parametrize("keys, value, expected", USABLE)
def test_unusable_values_give_their_defaults(home, keys, value, expected):
    data = {keys[0]: value} if len(keys) == 1 else {keys[0]: {keys[1]: value}}
    stored(home, data)
    s = S.load()
    got = s[keys[0]] if len(keys) == 1 else s[keys[0]][keys[1]]
    assert got == expected and type(got) is type(expected)


def test_recent_entries_that_are_not_text_are_dropped(home, tmp_path):
    stored(home, {"recent": ["/a.kelmora", 3, None, ["x"], "/b.kelmora"]})
    s = S.load()
    assert s["recent"] == ["/a.kelmora", "/b.kelmora"]
    s["recent"].insert(0, 42)  # even in memory, a later open keeps working
    S.add_recent(s, str(tmp_path / "c.kelmora"))
    assert s["recent"] == [str(tmp_path / "c.kelmora"), "/a.kelmora", "/b.kelmora"]


def test_save_round_trip(home):
    s = S.load()
    s["language"] = "fr"
    s["geometry"] = "800x600+10+10"
    s["last_dir"] = "/données"
    s["palette_recent"] = ["x"]
    S.save(s)
    text = (home / "settings.json").read_text(encoding="utf-8")
    assert text == json.dumps(s, indent=2, ensure_ascii=False) and "données" in text
    assert not [p for p in home.iterdir() if p.name != "settings.json"]
    again = S.load()
    assert again["language"] == "fr" and "palette_recent" not in again


# Files that load() cannot use. Tests run as root, who reads files of mode 000, so
# unreadable files are stood in for by damaged content.
UNUSABLE = [b"", b'{"ui_scale": 1.', b"not json", b"\xff{}", b"[1]", b"[" * 100000, b"{\"a\": " * 5000]


@pytest.mark.parametrize("raw", UNUSABLE)
def test_a_file_that_cannot_be_read_is_kept_aside(home, raw):
    stored(home, raw)
    assert S.load() == S.DEFAULTS
    s = S.load()
    s["theme"] = "dark"
    with pytest.warns(UserWarning, match="settings.json.bad"):
        S.save(s)
    assert (home / "settings.json.bad").read_bytes() == raw
    assert S.load()["theme"] == "dark"
    S.save(s)  # a readable file is replaced without further copies
    assert sorted(p.name for p in home.iterdir()) == ["settings.json", "settings.json.bad"]
    stored(home, raw)
    with pytest.warns(UserWarning, match="settings.json.bad2"):
        S.save(s)  # an earlier copy is never overwritten
    assert (home / "settings.json.bad").read_bytes() == raw


def test_a_file_of_mode_000_is_kept_aside(home):
    stored(home, {"theme": "dark"})
    os.chmod(home / "settings.json", 0)
    out = run_as_nobody("""
        import kelmora.gui.settings as S
        s = S.load()
        assert s["theme"] == "light"
        s["language"] = "fr"
        S.save(s)
        S.save(s)
        print(S.load()["language"])
    """, home)
    assert "kept as" in out and out.startswith("fr\n")
    assert sorted(p.name for p in home.iterdir()) == ["settings.json", "settings.json.bad"]
    # The copy keeps its mode 000: read by a root that may not read every file (a container can
    # drop that right) once it is made readable.
    os.chmod(home / "settings.json.bad", 0o644)
    assert json.loads((home / "settings.json.bad").read_text())["theme"] == "dark"


def test_a_file_that_cannot_be_moved_aside_is_not_replaced(home):
    stored(home, b"damaged")
    for n in ["", *range(2, 1000)]:
        (home / f"settings.json.bad{n}").mkdir()
    assert S.save(S.load()) is False
    assert (home / "settings.json").read_bytes() == b"damaged"


def test_texts_that_utf8_cannot_hold_are_saved(home):
    s = S.load()
    s["last_dir"] = "/tmp/caf\udce9"  # a folder name of Latin-1 bytes, as os.listdir gives it
    s["recent"] = ["/tmp/caf\udce9/a.kelmora"]
    S.save(s)
    S.save(s)  # and every later save too
    again = S.load()
    assert again["last_dir"] == s["last_dir"] and again["recent"] == s["recent"]
    (home / "settings.json").read_bytes().decode("utf-8")


def test_save_failures(home, tmp_path, monkeypatch):
    assert S.save(S.load()) is True
    before = (home / "settings.json").read_bytes()
    with pytest.raises(TypeError):
        S.save({"x": object()})
    assert (home / "settings.json").read_bytes() == before
    (tmp_path / "file").write_text("x")
    monkeypatch.setenv("KELMORA_HOME", str(tmp_path / "file" / "sub"))
    assert S.save(S.load()) is False  # said to the caller, never raised
    os.chmod(home, 0o500)
    try:
        monkeypatch.setenv("KELMORA_HOME", str(home))
        s = S.load()
        s["theme"] = "dark"
        S.save(s)
        if os.geteuid() != 0:
            assert (home / "settings.json").read_bytes() == before
    finally:
        os.chmod(home, 0o700)


def test_add_recent(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    s = {}
    S.add_recent(s, "a.kelmora")
    assert s["recent"] == [str(tmp_path / "a.kelmora")]
    S.add_recent(s, "b.kelmora")
    S.add_recent(s, "./sub/../a.kelmora")
    assert s["recent"] == [str(tmp_path / "a.kelmora"), str(tmp_path / "b.kelmora")]
    for i in range(9):
        S.add_recent(s, f"f{i}")
    assert s["recent"] == [str(tmp_path / f"f{i}") for i in range(8, 0, -1)]
    S.add_recent(s, "z", keep=1)
    assert s["recent"] == [str(tmp_path / "z")]
    s = {"recent": ["rel.kelmora"]}
    S.add_recent(s, str(tmp_path / "rel.kelmora"))
    assert s["recent"] == [str(tmp_path / "rel.kelmora")]


def test_recent_files_of_two_instances_are_merged(home):
    """Another instance (a process of its own) stores a recent file meanwhile: this one's save
    keeps it after its own; what this one clears stays cleared."""
    import os
    import subprocess
    import sys
    first = S.load()
    S.add_recent(first, "/a.kelmora")
    assert S.save(first)
    other = ("import kelmora.gui.settings as S\n"
             "s = S.load(); S.add_recent(s, '/b.kelmora'); S.save(s)\n")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    subprocess.run([sys.executable, "-c", other], env=env, check=True, timeout=60)
    S.add_recent(first, "/c.kelmora")
    assert S.save(first)
    assert S.load()["recent"] == first["recent"] == ["/c.kelmora", "/a.kelmora", "/b.kelmora"]
    first["recent"] = ["/c.kelmora"]    # this instance dropped two: they stay dropped
    assert S.save(first) and S.load()["recent"] == ["/c.kelmora"]


def test_folder_name_that_is_not_utf8(tmp_path, monkeypatch):
    folder = str(tmp_path) + "/caf\udce9"  # the byte 0xE9 of a Latin-1 name
    monkeypatch.setenv("KELMORA_HOME", folder)
    s = S.load()
    s["theme"] = "dark"
    S.save(s)
    assert S.path() == folder + "/settings.json" and S.load()["theme"] == "dark"
