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
from part_support import block, feat, spec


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
    pf.save_kxgeo(str(path), spec(3, block(), feat("stl", "Cube", file=str(part))), 3)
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
