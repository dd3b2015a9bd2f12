"""Mutated user files (a fixed seed, a few hundred mutations each): the settings and user
materials always load, and a geometry file either loads or is refused with the reader's own
errors, never a raw Python error or a crash."""
import json
import random

import pytest

import kelmora.gui.settings as S
import kelmora.materials as M
from kelmora import partfile as pf

from geometry_support import CUBE, write_stl
from part_support import block, feat, part_file


def mutations(raw, count, seed):
    rng = random.Random(seed)
    tokens = [b"[", b"]", b"{", b"}", b'"', b",", b":", b"null", b"-1", b"1e999", b"NaN", b"\xff", b"\\u", b"\x00"]
    for _ in range(count):
        data = bytearray(raw)
        for _ in range(rng.randint(1, 4)):
            pos = rng.randrange(len(data) + 1)
            how = rng.randrange(4)
            if how == 0:
                del data[pos:pos + rng.randint(1, 8)]
            elif how == 1:
                data[pos:pos] = rng.choice(tokens) * rng.choice([1, 1, 2, 150])
            elif how == 2 and data:
                data[pos % len(data)] = rng.randrange(256)
            else:
                data = data[:pos]
        yield bytes(data)


def test_settings_and_materials_always_load(home):
    home.mkdir()
    settings = json.dumps(dict(S.DEFAULTS, recent=["/a.kelmora"], ui_scale=1.3), indent=2).encode()
    materials = json.dumps([{"name": "A", "kind": "solid", "E": 2e11}, {"name": "B", "kind": "fluid"}]).encode()
    for raw_s, raw_m in zip(mutations(settings, 300, 1), mutations(materials, 300, 2)):
        (home / "settings.json").write_bytes(raw_s)
        (home / "materials.json").write_bytes(raw_m)
        s = S.load()
        assert list(s) == list(S.DEFAULTS) and 0 < s["ui_scale"] <= 4 and s["new_dim"] in (2, 3)
        assert isinstance(M.load_custom(), list)


def test_geometry_files_load_or_are_refused(tmp_path, monkeypatch):
    monkeypatch.setenv("KELMORA_CACHE", str(tmp_path / "cache"))
    part = tmp_path / "c.stl"
    write_stl(part, CUBE * 0.05)
    path = tmp_path / "f.kxgeo"
    pf.save_kxgeo(str(path), part_file(3, block(), feat("stl", "Cube", file=str(part))), 3)
    raw = path.read_bytes()
    refused = 0
    for data in mutations(raw, 300, 3):
        path.write_bytes(data)
        try:
            g, dim = pf.load_kxgeo(str(path))
        except (ValueError, FileNotFoundError) as err:
            assert type(err) in (ValueError, FileNotFoundError) and str(err)
            refused += 1
        else:
            assert dim in (2, 3) and isinstance(g, dict)
    assert refused > 100


# Values of the wrong kind put in place of an entry (or the entry removed) by the structural
# mutations below: JSON that parses, with records of the wrong shape.
WRONG = [None, 5, -1, 0, "x", "", [], {}, [1, 2], {"a": 1}, 1e308, -1e308, 10 ** 400, True, 0.5, "\ud800", [None]]


def entries(x, path=()):
    yield path, x
    if isinstance(x, dict):
        for k, v in x.items():
            yield from entries(v, path + (k,))
    elif isinstance(x, list):
        for i, v in enumerate(x):
            yield from entries(v, path + (i,))


def reshaped(doc, count, seed):
    """count copies of a JSON document, each with one or two entries replaced by a value of
    the wrong kind or removed."""
    import copy
    rng = random.Random(seed)
    for _ in range(count):
        d = copy.deepcopy(doc)
        for _ in range(rng.randint(1, 2)):
            path, _ = rng.choice(list(entries(d))[1:])
            parent = d
            for p in path[:-1]:
                parent = parent[p]
            if isinstance(parent, dict) and rng.random() < 0.3:
                del parent[path[-1]]
            else:
                parent[path[-1]] = copy.deepcopy(rng.choice(WRONG))
        yield d


def test_reshaped_sketch_geometry_files_open_or_are_refused_naming_the_file(tmp_path, monkeypatch):
    from kelmora import sketch
    from part_support import extrude, points, rect, with_circle
    monkeypatch.setenv("KELMORA_CACHE", str(tmp_path / "cache"))
    sk = sketch.new("XY", 0.0)
    ids = [sketch.add_point(sk, x, y) for x, y in [(0, 0), (0.1, 0), (0.1, 0.05), (0, 0.05)]]
    for a, b in zip(ids, ids[1:] + ids[:1]):
        sketch.add_line(sk, a, b)
    g = part_file(3, extrude("Plate", sk, 0.02),
             extrude("Bore", with_circle(rect(0.02, 0.01, 0.04, 0.03), 0.07, 0.025, 0.01), 0.02, op="cut"),
             feat("hole", "H", sketch=points([(0.05, 0.04)], offset=0.02), size="M4", end="through"))
    path = tmp_path / "f.kxgeo"
    pf.save_kxgeo(str(path), g, 3)
    doc = json.loads(path.read_text())
    for d in reshaped(doc, 400, 7):
        path.write_text(json.dumps(d))
        try:
            pf.open_geometry(str(path))
        except ValueError as err:
            assert type(err) is ValueError and str(err).startswith("f.kxgeo"), str(err)


def test_reshaped_sketches_through_the_sketch_functions():
    """A sketch record of the wrong shape: each function answers, or refuses it with a
    ValueError saying what is wrong (a KeyError names an id or entry that is not there)."""
    from kelmora import sketch
    sk = sketch.new("XY", 0.0)
    ids = [sketch.add_point(sk, x, y) for x, y in [(0, 0), (0.1, 0), (0.1, 0.05), (0, 0.05)]]
    for a, b in zip(ids, ids[1:] + ids[:1]):
        sketch.add_line(sk, a, b)
    sketch.add_circle(sk, sketch.add_point(sk, 0.05, 0.025), 0.01)
    calls = [sketch.check, sketch.contours, sketch.outlines, sketch.area, sketch.bbox, sketch.depths,
             sketch.points, sketch.paths, sketch.normal, sketch.frame]
    for d in reshaped(sk, 300, 3):
        for call in calls:
            try:
                call(d)
            except ValueError as err:
                assert type(err) is ValueError and str(err).strip(), (call.__name__, d)
            except KeyError as err:
                assert err.args and err.args[0] is not None, (call.__name__, d)


ENDLESS = "/proc/self/pagemap"   # a regular file of size 0 that never ends


def test_endless_files_are_never_read_whole(home, tmp_path, monkeypatch):
    """Every user file named, or linked, to an endless file is refused naming it (or, for the
    settings and materials, left for the defaults), never read into memory."""
    import kelmora.gui.project as P
    monkeypatch.setenv("KELMORA_CACHE", str(tmp_path / "cache"))
    home.mkdir()
    for name in ("settings.json", "materials.json"):
        (home / name).symlink_to(ENDLESS)
    assert S.load() == S.DEFAULTS and M.load_custom() == []
    links = {}
    for suffix in (".kxgeo", ".kelmora", ".stl", ".step", ".dxf"):
        links[suffix] = tmp_path / f"endless{suffix}"
        links[suffix].symlink_to(ENDLESS)
    from kelmora import drawing
    cases = [(pf.load_kxgeo, links[".kxgeo"]), (P.load, links[".kelmora"]), (pf.open_geometry, links[".stl"]),
             (drawing.read_dxf_entities, links[".dxf"]),
             (lambda p: pf.open_geometry(p, 3), links[".step"])]
    for kind, suffix in (("stl", ".stl"), ("cad", ".step")):   # a geometry file whose part is endless
        geo = tmp_path / f"part_{kind}.kxgeo"
        pf.save_kxgeo(str(geo), part_file(3, feat(kind, "Part", file=str(links[suffix]))), 3, embed=False)
        cases.append((pf.open_geometry, geo))
    for call, path in cases:
        with pytest.raises(ValueError, match="endless|pagemap") as err:
            call(str(path))
        assert "the file gives more than the 0 bytes" in str(err.value), str(err.value)


@pytest.mark.parametrize("killed", [False, True])
def test_a_failed_or_killed_save_leaves_the_old_files_and_no_temporary_file(home, killed):
    """A full disk stood in for by a file size limit: the write fails (EFBIG), or the process is
    killed by SIGXFSZ in the middle of it."""
    import os
    import resource
    import signal
    import subprocess
    import sys
    import textwrap

    home.mkdir()
    (home / "settings.json").write_text('{"theme": "dark"}')
    (home / "materials.json").write_text('[{"name": "A", "kind": "solid"}]')
    before = {p.name: p.read_bytes() for p in home.iterdir()}

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

    code = textwrap.dedent("""
        import signal
        if KILLED:  # the interpreter itself ignores SIGXFSZ
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        import kelmora.gui.settings as S, kelmora.materials as M
        s = S.load()
        s["recent"] = ["/x" * 5000]
        S.save(s)  # quiet when the file system refuses
        try:
            M.add_custom({"name": "B" * 10000, "kind": "solid"})
        except OSError as err:
            print("refused", err.errno)
    """).replace("KILLED", str(killed))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", code], env=env, preexec_fn=limit, capture_output=True, text=True)
    if killed:
        assert done.returncode == -signal.SIGXFSZ
    else:
        assert done.returncode == 0 and "refused 27" in done.stdout, done.stderr  # EFBIG
    assert {p.name: p.read_bytes() for p in home.iterdir()} == before
