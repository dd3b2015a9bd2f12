"""Geometry files: saving with embedded or referenced parts, opening with the parts unpacked
into the cache folder, and opening a geometry file or a bare CAD or STL file for scripts."""

import copy
import json
import os

import pytest

from kelmora import geometry, partfile as pf

from geometry_support import CUBE, write_stl
from part_support import block, feat, part_file


@pytest.fixture
def cache(tmp_path, monkeypatch):
    folder = tmp_path / "cache" / "deep"
    monkeypatch.setenv("KELMORA_CACHE", str(folder))
    return folder


@pytest.fixture
def cube(tmp_path):
    """A closed STL cube of 0.05 m in a folder of parts beside the geometry files."""
    path = tmp_path / "parts" / "Cube part.stl"
    path.parent.mkdir()
    write_stl(path, CUBE * 0.05)
    return str(path)


def described(path, name=None):
    return part_file(3, pf.import_feature(path, 3, name=name))


def test_round_trip_with_an_embedded_part(tmp_path, cache, cube):
    g = described(cube, name="Cubé")
    before = copy.deepcopy(g)
    path = tmp_path / "part.kxgeo"
    pf.save_kxgeo(str(path), g, 3)
    assert g == before  # the caller's description is not touched
    text = path.read_text(encoding="ascii")
    doc = json.loads(text)
    assert text.startswith('{\n "format": "kelmora-geometry",\n "version": 1,\n "dim": 3,\n "units": "m",\n')
    assert not text.endswith("\n") and '"Cub\\u00e9"' in text
    assert list(doc) == ["format", "version", "dim", "units", "geometry"] and list(doc["geometry"]) == list(g)
    params = doc["geometry"]["features"][0]["params"]
    assert params["file"] == "Cube part.stl" and list(params["embedded"]) == ["name", "data"]
    assert params["embedded"]["name"] == "Cube part.stl" and "\n" not in params["embedded"]["data"]

    os.remove(cube)
    loaded, dim = pf.load_kxgeo(str(path))
    assert dim == 3 and isinstance(dim, int) and not os.path.exists(cube)
    unpacked = loaded["features"][0]["params"].pop("file")
    assert os.path.dirname(unpacked) == str(cache)
    base = os.path.basename(unpacked)
    assert len(base.split("_", 1)[0]) == 16 and base.endswith("_Cube_part.stl")
    with open(unpacked, "rb") as f, open(path.with_suffix(".stl"), "wb") as g2:
        g2.write(f.read())
    before["features"][0]["params"].pop("file")
    assert loaded == before and loaded["features"][0]["name"] == "Cubé"

    # A description opened from a geometry file points into the cache: saved and opened again,
    # its part keeps the one cache file.
    again = tmp_path / "again.kxgeo"
    pf.save_kxgeo(str(again), pf.load_kxgeo(str(path))[0], 3)
    assert pf.load_kxgeo(str(again))[0]["features"][0]["params"]["file"] == unpacked
    assert os.listdir(cache) == [base]


def test_cache_files_are_reused_only_when_their_content_matches(tmp_path, cache, cube):
    g = described(cube)
    g["features"].append(copy.deepcopy(g["features"][0]))
    path = tmp_path / "two.kxgeo"
    pf.save_kxgeo(str(path), g, 3)
    first, _ = pf.load_kxgeo(str(path))
    files = {f["params"]["file"] for f in first["features"]}
    assert len(files) == 1 and len(os.listdir(cache)) == 1  # the same bytes under the same name: one file
    (unpacked,) = files
    stamp = os.stat(unpacked).st_ino, os.stat(unpacked).st_mtime_ns
    pf.load_kxgeo(str(path))
    assert (os.stat(unpacked).st_ino, os.stat(unpacked).st_mtime_ns) == stamp  # not written again
    with open(unpacked, "wb") as f:
        f.write(b"damaged")
    pf.load_kxgeo(str(path))
    with open(unpacked, "rb") as f, open(cube, "rb") as original:
        assert f.read() == original.read()  # its content did not match its digest: rewritten


@pytest.mark.parametrize("name", ["../../evil.stl", "..", "a/b\\c.stl", "/etc/passwd", "x/../../..", "....",
                                  "p" * 300 + ".stl", "caf\udce9.stl"])  # too long for a file name; not UTF-8
def test_embedded_names_cannot_leave_the_cache(tmp_path, cache, cube, name):
    path = tmp_path / "hostile.kxgeo"
    pf.save_kxgeo(str(path), described(cube), 3)
    doc = json.loads(path.read_text())
    doc["geometry"]["features"][0]["params"]["embedded"]["name"] = name
    path.write_text(json.dumps(doc))
    g, _ = pf.load_kxgeo(str(path))
    unpacked = g["features"][0]["params"]["file"]
    assert os.path.dirname(unpacked) == str(cache) and os.listdir(cache) == [os.path.basename(unpacked)]
    assert ".." not in os.path.basename(unpacked)[16:]
    assert sorted(os.listdir(tmp_path)) == ["cache", "hostile.kxgeo", "parts"]


def test_cache_folder_default(tmp_path, monkeypatch):
    monkeypatch.setenv("KELMORA_CACHE", "")
    monkeypatch.setenv("HOME", str(tmp_path))
    monkeypatch.setenv("KELMORA_HOME", str(tmp_path / "elsewhere"))
    assert pf._cache_dir() == str(tmp_path / ".kelmora" / "cad") and (tmp_path / ".kelmora" / "cad").is_dir()
    assert pf._cache_dir() == str(tmp_path / ".kelmora" / "cad")


def test_parts_referenced_by_relative_paths(tmp_path, cache, cube, monkeypatch):
    path = tmp_path / "ref.kxgeo"
    pf.save_kxgeo(str(path), described(cube), 3.0, embed=False)
    params = json.loads(path.read_text())["geometry"]["features"][0]["params"]
    assert params["file"] == "parts/Cube part.stl" and "embedded" not in params
    monkeypatch.chdir(tmp_path / "parts")
    g, _ = pf.load_kxgeo(os.path.relpath(path))
    assert g["features"][0]["params"]["file"] == cube and not cache.exists()
    os.remove(cube)
    with pytest.raises(FileNotFoundError) as err:
        pf.load_kxgeo(str(path))
    assert str(err.value) == "imported file not found: " + cube


@pytest.mark.parametrize("empty", [{}, "", None])
def test_an_empty_embedded_member_counts_as_absent(tmp_path, cache, cube, empty):
    path = tmp_path / "e.kxgeo"
    pf.save_kxgeo(str(path), described(cube), 3, embed=False)
    doc = json.loads(path.read_text())
    doc["geometry"]["features"][0]["params"]["embedded"] = empty
    path.write_text(json.dumps(doc))
    g, _ = pf.load_kxgeo(str(path))
    assert g["features"][0]["params"]["file"] == cube and "embedded" not in g["features"][0]["params"]


@pytest.mark.parametrize("doc, error, message", [
    ([1, 2], ValueError, "f.kxgeo is not a Kelmora geometry file"),
    ({"version": 1, "dim": 3, "geometry": {}}, ValueError, "f.kxgeo is not a Kelmora geometry file"),
    ({"format": "kelmora-geometry", "version": 2, "dim": 3, "geometry": {}}, ValueError,
     "f.kxgeo was written by a newer Kelmora (format 2)"),
    ({"format": "kelmora-geometry", "version": 1, "geometry": {}}, ValueError, 'f.kxgeo: "dim" is missing'),
    ({"format": "kelmora-geometry", "dim": 2}, ValueError, 'f.kxgeo: "geometry" is missing'),
    ({"format": "kelmora-geometry", "dim": 7, "geometry": {}}, ValueError, 'f.kxgeo: "dim" must be 2 or 3, not 7'),
    ({"format": "kelmora-geometry", "dim": 2.9, "geometry": {}}, ValueError,
     'f.kxgeo: "dim" must be 2 or 3, not 2.9'),
    ({"format": "kelmora-geometry", "dim": True, "geometry": {}}, ValueError,
     'f.kxgeo: "dim" must be 2 or 3, not True'),
    ({"format": "kelmora-geometry", "dim": "3", "geometry": {}}, ValueError,
     'f.kxgeo: "dim" must be 2 or 3, not \'3\''),
    ({"format": "kelmora-geometry", "version": -1, "dim": 3, "geometry": {}}, ValueError,
     'f.kxgeo: "version" must be a whole number from 0, not -1'),
    ({"format": "kelmora-geometry", "version": "1", "dim": 3, "geometry": {}}, ValueError,
     'f.kxgeo: "version" must be a whole number from 0, not \'1\''),
    ({"format": "kelmora-geometry", "dim": 3, "geometry": []}, ValueError, 'f.kxgeo: "geometry" must be an object'),
    ({"format": "kelmora-geometry", "version": 1e300, "dim": 3, "geometry": {}}, ValueError,
     "f.kxgeo was written by a newer Kelmora (format 1e+300)"),
    ({"format": "kelmora-geometry", "dim": 3, "geometry": {"features": {}}}, ValueError,
     'f.kxgeo: "features" must be a list'),
    ({"format": "kelmora-geometry", "dim": 3, "geometry": {"features": [{"name": "no kind"}, 3]}}, ValueError,
     "f.kxgeo: feature 2 must be an object"),
    ({"format": "kelmora-geometry", "dim": 3, "geometry": {"features": [
        {"name": "Cube", "kind": "stl", "params": {"file": "c.stl", "embedded": "abc"}}]}}, ValueError,
     'f.kxgeo: feature 1 (\'Cube\'): "embedded" must be an object with the part\'s "name" and "data" texts'),
    ({"format": "kelmora-geometry", "dim": 3, "geometry": {"features": [
        {"name": "A", "kind": "box", "params": {}},
        {"name": "Cube", "kind": "stl", "params": {"embedded": {"name": "c.stl", "data": "abc"}}}]}}, ValueError,
     "f.kxgeo: feature 2 ('Cube'): the embedded part's \"data\" is not base 64 text"),
    ({"format": "kelmora-geometry", "dim": 3, "geometry": {"features": [
        {"name": "Cube", "kind": "cad", "params": {"file": None}}]}}, ValueError,
     'f.kxgeo: feature 1 (\'Cube\'): "file" must name the imported file'),
    ({"format": "kelmora-geometry", "dim": 3, "geometry": {"features": [{"kind": "stl", "params": []}]}},
     ValueError, 'f.kxgeo: feature 1: "params" must be an object'),
    # Names a project refuses as it opens: the project saved with them would not open again.
    *[({"format": "kelmora-geometry", "dim": 3, "geometry": geometry}, ValueError,
       f"f.kxgeo: the entry '{place}' holds a control character ({code}); a name is one line of visible text")
      for geometry, place, code in [
          ({"features": [{"name": "Box", "kind": "box"}, {"name": "Cut\x00", "kind": "box"}]},
           "geometry.features[1].name", "U+0000"),
          ({"names": [{"name": "top\u202e", "how": "faces", "faces": [1]}]}, "geometry.names[0].name", "U+202E")]],
])
def test_refused_documents(tmp_path, doc, error, message):
    path = tmp_path / "f.kxgeo"
    path.write_text(json.dumps(doc))
    with pytest.raises(error) as err:
        pf.load_kxgeo(str(path))
    assert str(err.value) == message


@pytest.mark.parametrize("raw, message", [
    (b"", "f.kxgeo: line 1 column 1: Expecting value"),
    (b'{"format": "kelmora-geometry",\n "dim": 3,', "f.kxgeo: line 2 column 11: Expecting property name enclosed in double quotes"),
    (b'{"format": "kelmora-geometry", "name": "\xe9"}', "f.kxgeo: byte 40: not UTF-8 text"),
    (b'{"geometry": ' + b"[" * 100000, "f.kxgeo: line 1 column 113: nested more than 100 levels deep"),
])
def test_files_that_are_not_json(tmp_path, raw, message):
    path = tmp_path / "f.kxgeo"
    path.write_bytes(raw)
    with pytest.raises(ValueError) as err:
        pf.load_kxgeo(str(path))
    assert str(err.value) == message and type(err.value) is ValueError


def test_stored_members_replace_the_defaults(tmp_path):
    path = tmp_path / "f.kxgeo"
    path.write_text(json.dumps({"format": "kelmora-geometry", "dim": 2, "geometry": {}}))
    assert pf.load_kxgeo(str(path)) == (pf.empty(2), 2)
    path.write_text(json.dumps({"format": "kelmora-geometry", "dim": 3,
                                "geometry": {"extrude": {"on": True}, "names": [{"name": "é"}]}}))
    g, _ = pf.load_kxgeo(str(path))
    assert g["extrude"] == {"on": True} and g["names"] == [{"name": "é"}] and g["auto_names"] is True


def test_a_failed_save_leaves_the_old_file(tmp_path, cube):
    path = tmp_path / "keep.kxgeo"
    path.write_text("old")
    gone = described(cube)
    gone["features"][0]["params"]["file"] = str(tmp_path / "missing.stl")
    with pytest.raises(FileNotFoundError):
        pf.save_kxgeo(str(path), gone, 3)
    bad = part_file(3, block())
    bad["names"] = {1, 2}  # no JSON value: writing stops part way
    with pytest.raises(TypeError):
        pf.save_kxgeo(str(path), bad, 3)
    with pytest.raises(ValueError):
        pf.save_kxgeo(str(path), part_file(3, block()), "three")
    assert path.read_text() == "old" and sorted(os.listdir(tmp_path)) == ["keep.kxgeo", "parts"]


# ---- opening a geometry for scripts -----------------------------------------------------------

def test_open_a_geometry_file(tmp_path):
    path = tmp_path / "Block.KXGEO"
    pf.save_kxgeo(str(path), part_file(3, block(), names=[{"name": "Inlet", "how": "faces", "faces": [1]}]), 3)
    geo = pf.open_geometry(str(path))
    assert geo.dim == 3 and geo._faces == {"inlet": [1]} and "left" in geo._names
    assert pf.open_geometry(str(path), dim=3.0, units="mm")._lines == geo._lines
    import kelmora
    assert kelmora.open_geometry is pf.open_geometry  # scripts reach it from the package root
    with pytest.raises(ValueError, match="^Block.KXGEO is a 3D geometry$"):
        pf.open_geometry(str(path), dim=2)


def test_a_sketch_line_naming_a_deleted_point(tmp_path):
    from kelmora import sketch
    from part_support import extrude

    sk = sketch.new()
    sketch.polyline(sk, [(0, 0), (0.1, 0), (0.1, 0.05)])
    sk["entities"] = [e for e in sk["entities"] if e["id"] != "P2"]  # deleted by hand
    path = tmp_path / "part.kxgeo"
    pf.save_kxgeo(str(path), part_file(3, extrude("Plate", sk, 0.01)), 3)
    with pytest.raises(ValueError) as err:
        pf.open_geometry(str(path))
    assert type(err.value) is ValueError
    assert str(err.value) == "part.kxgeo: sketch of 'Plate': line 'L1' refers to the missing point 'P2'"


def test_open_bare_cad_and_stl_files(tmp_path, cube, monkeypatch):
    measured = []
    real = geometry.cad_info

    def counting(path, *a, **k):
        measured.append(path)
        return real(path, *a, **k)

    monkeypatch.setattr(geometry, "cad_info", counting)
    geo = pf.open_geometry(cube, units="mm", scale=2)
    assert geo.dim == 3 and set(geo._names) == {"left", "right", "bottom", "top", "back", "front"}
    assert len(measured) == 1  # measured once, by the import; an STL file is 3D without asking
    assert geo._assets["surface.stl"][1].max() == pytest.approx(0.05 * 0.002)
    with pytest.raises(ValueError, match="^an STL file describes a closed surface: use a 3D project$"):
        pf.open_geometry(cube, dim=2)

    answers = {"faces.step": {"volumes": 0, "surfaces": 1, "curves": 4, "lo": [0, 0, 0], "hi": [1, 1, 0]},
               "solid.step": {"volumes": 1, "surfaces": 6, "curves": 12, "lo": [0, 0, 0], "hi": [1, 1, 1]}}
    monkeypatch.setattr(geometry, "cad_info", lambda path, *a, **k: answers[os.path.basename(path)])
    for name, dim in (("faces.step", 2), ("solid.step", 3)):
        (tmp_path / name).write_text("read by gmsh when meshing")
        geo = pf.open_geometry(str(tmp_path / name))
        assert geo.dim == dim and len(geo._names) == 2 * dim
        assert geo._assets["part_1.step"][1] == str(tmp_path / name)


def test_embedded_data_outside_base_64_is_refused(tmp_path):
    """"!!!!" was read as no bytes, an empty part, where it is no base 64 at all."""
    from kelmora import partfile
    g = partfile.empty(3)
    g["features"] = [{"kind": "stl", "params": {"embedded": {"name": "a.stl", "data": "!!!!"}}}]
    f = tmp_path / "bad.kxgeo"
    f.write_text(json.dumps({"format": partfile.FORMAT, "version": partfile.VERSION, "dim": 3, "geometry": g}))
    with pytest.raises(ValueError, match="the embedded part's \"data\" is not base 64 text"):
        partfile.load_kxgeo(f)


def test_a_name_typed_composed_or_with_a_combining_accent_is_one_name():
    from kelmora import partfile
    assert partfile.safe_name("Cafe\u0301") == partfile.safe_name("Caf\u00e9") == "caf\u00e9"


def test_a_part_named_outside_the_folder_is_not_embedded_unasked(tmp_path, cache, cube):
    """A geometry file from anyone may name any file by "../" or a path of its own: it was
    followed and embedded by the next save, into a file the user may send on. It is marked
    as linked now and stays a link unless embedding it is asked for."""
    sent = tmp_path / "sent"
    sent.mkdir()
    path = sent / "from_anyone.kxgeo"
    pf.save_kxgeo(str(path), described(cube), 3, embed=False)
    doc = json.loads(path.read_text())
    doc["geometry"]["features"][0]["params"]["file"] = os.path.relpath(cube, sent)   # "../parts/..."
    path.write_text(json.dumps(doc))
    g, _ = pf.load_kxgeo(str(path))
    q = g["features"][0]["params"]
    assert q["file"] == cube and q["linked"] is True
    pf.save_kxgeo(str(sent / "again.kxgeo"), g, 3)
    kept = json.loads((sent / "again.kxgeo").read_text())["geometry"]["features"][0]["params"]
    assert kept["file"] == cube and kept["linked"] is True and "embedded" not in kept
    pf.save_kxgeo(str(sent / "asked.kxgeo"), g, 3, embed_linked=True)
    asked = json.loads((sent / "asked.kxgeo").read_text())["geometry"]["features"][0]["params"]
    assert "embedded" in asked and "linked" not in asked
    # An embedded part is no link.
    g, _ = pf.load_kxgeo(str(sent / "asked.kxgeo"))
    assert "linked" not in g["features"][0]["params"]
