import os
import re
import struct
import subprocess
import sys

import numpy as np
import pytest

from kelmora import triangles

import reader_fuzz

TET = np.array([[(0, 0, 0), (0, 1, 0), (1, 0, 0)],
                [(0, 0, 0), (1, 0, 0), (0, 0, 1)],
                [(0, 0, 0), (0, 0, 1), (0, 1, 0)],
                [(1, 0, 0), (0, 1, 0), (0, 0, 1)]], dtype=float)


def cube(L=1.0):
    quads = [[0, 3, 2, 1], [4, 5, 6, 7], [0, 1, 5, 4], [2, 3, 7, 6], [1, 2, 6, 5], [0, 4, 7, 3]]
    c = np.array([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]) * L
    return np.array([c[[q[0], q[1], q[2]]] for q in quads] + [c[[q[0], q[2], q[3]]] for q in quads], dtype=float)


def write(tmp_path, data, name="part.stl"):
    p = tmp_path / name
    p.write_bytes(data if isinstance(data, bytes) else data.encode("latin-1"))
    return p


# ---- files -----------------------------------------------------------------------------

def test_binary_round_trip(tmp_path):
    t = np.random.default_rng(0).normal(size=(50, 3, 3)) * 1e3
    t[0, 1] = t[0, 0]                     # zero cross product: normal (0, 0, 0)
    p = tmp_path / "out.stl"
    assert triangles.write_stl(str(p), t) is None
    data = p.read_bytes()
    assert len(data) == 84 + 50 * 50
    assert data[:80] == b"Kelmora binary STL" + b" " * 62
    assert struct.unpack("<I", data[80:84]) == (50,)
    rec = np.frombuffer(data, offset=84, dtype=np.dtype([("n", "<f4", 3), ("v", "<f4", (3, 3)), ("a", "<u2")]))
    assert (rec["n"][0] == 0).all() and (rec["a"] == 0).all()
    c = np.cross(t[:, 1] - t[:, 0], t[:, 2] - t[:, 0])
    c = c[1:] / np.linalg.norm(c[1:], axis=1)[:, None]
    np.testing.assert_allclose(rec["n"][1:], c.astype(np.float32), rtol=1e-6)
    back = triangles.read_stl(p)
    assert back.dtype == np.float64 and back.shape == (50, 3, 3)
    assert (back == t.astype(np.float32).astype(np.float64)).all()


def test_write_accepts_any_layout_of_whole_corners(tmp_path):
    flat = TET.ravel()
    for layout in (flat, flat.reshape(-1, 9), flat.reshape(-1, 3), TET.tolist()):
        triangles.write_stl(path=tmp_path / "a.stl", triangles=layout)
        assert (triangles.read_stl(path=tmp_path / "a.stl") == TET).all()
    triangles.write_stl(tmp_path / "e.stl", np.zeros((0, 3, 3)))
    assert (tmp_path / "e.stl").read_bytes()[80:] == b"\0\0\0\0"
    assert triangles.read_stl(tmp_path / "e.stl").shape == (0, 3, 3)


@pytest.mark.parametrize("value, message", [
    (1e300, "triangle 5 has the coordinate 1e+300, beyond the 32-bit floats of a binary STL file"),
    (-3.5e38, "triangle 5 has the coordinate -3.5e+38, beyond the 32-bit floats"),
    (np.inf, "triangle 5 has the coordinate inf, which is not a finite number"),
    (np.nan, "triangle 5 has the coordinate nan, which is not a finite number"),
])
def test_write_refuses_what_32_bit_floats_cannot_hold(tmp_path, value, message):
    p = write(tmp_path, b"keep me")
    t = np.concatenate([TET, TET, TET])
    t[5, 2, 1] = value
    with pytest.raises(ValueError, match="^" + re.escape(message)):
        triangles.write_stl(p, t)
    assert p.read_bytes() == b"keep me"
    t[5, 2, 1] = 3.4028235e38                     # the largest 32-bit float is written as it is
    triangles.write_stl(p, t)
    assert triangles.read_stl(p)[5, 2, 1] == np.float32(3.4028235e38)


def test_write_refusals_leave_the_file(tmp_path):
    p = write(tmp_path, b"keep me")
    with pytest.raises(ValueError):
        triangles.write_stl(p, np.zeros(10))
    assert p.read_bytes() == b"keep me"
    with pytest.raises(FileNotFoundError):
        triangles.write_stl(tmp_path / "missing" / "x.stl", TET)


def test_write_replaces_the_file_only_when_complete(tmp_path):
    # A file size limit stands in for a full disk: the write fails half way.
    p = write(tmp_path, b"keep me")
    link = tmp_path / "link.stl"
    link.symlink_to(p)
    code = f"""
import resource, signal, numpy as np
from kelmora import triangles
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
try:
    triangles.write_stl({str(link)!r}, np.zeros((1000, 3, 3)))
except OSError as e:
    print("refused", e.errno)
"""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60)
    assert done.stdout.startswith("refused"), done.stderr
    assert p.read_bytes() == b"keep me" and link.is_symlink()
    assert sorted(f.name for f in tmp_path.iterdir()) == ["link.stl", "part.stl"]   # no temporary left
    triangles.write_stl(link, TET)               # a link keeps pointing at the replaced file
    assert link.is_symlink() and (triangles.read_stl(p) == TET).all()


ASCII = """solid part
  facet normal 0 0 -1
    outer loop
      vertex 0 0 0
      VERTEX 0 1e0 0
      Vertex\t1.5 -0 +0
    endloop
  endfacet
endsolid part
solid second\r\nfacet normal 0 0 0\r\n outer loop\r\n  vertex 1 1 1\r\n  vertex 2 2 2\x0b vertex 1_0 -3E+2 .5\x0c endloop\r\nendsolid
"""


def test_ascii(tmp_path):
    t = triangles.read_stl(write(tmp_path, ASCII))
    assert t.shape == (2, 3, 3)
    assert t[0].tolist() == [[0, 0, 0], [0, 1, 0], [1.5, 0, 0]]
    assert t[1].tolist() == [[1, 1, 1], [2, 2, 2], [10, -300, 0.5]]
    # bytes >= 0x80 elsewhere in the file are harmless
    assert triangles.read_stl(write(tmp_path, "solid \xe9t\xe9\n" + ASCII)).shape == (2, 3, 3)


@pytest.mark.parametrize("content, message", [
    (b"", " is neither a binary nor an ASCII STL file"),
    (b"solid x\nendsolid\n", " is neither a binary nor an ASCII STL file"),
    (b"FACET\nVERTEX 0 0 0\nVERTEX 0 0 0\nVERTEX 0 0 0\n", " is neither a binary nor an ASCII STL file"),
    (bytes(84) + b"\x01" * 0 + bytes(1), " is neither a binary nor an ASCII STL file"),  # one byte too many
    (b"solid\nfacet normal 0 0 1\nendfacet\n", ": the ASCII STL file is incomplete (no vertex lines)"),
    (b"facet\n" + b"vertex 0 0 0\n" * 4 + b"endsolid\n",
     ": the ASCII STL file is incomplete (4 vertex lines are no whole triangles)"),
    (b"facet\nvertex 0 0\nvertex 0 0\nvertex 0 0\n",
     ": the ASCII STL file is incomplete (line 2: a vertex line needs three numbers)"),
    (b"solid\nfacet\nouter loop\n" + b"vertex 0 0 0\n" * 3 + b"endloop\nendfacet\n",
     ": the ASCII STL file is incomplete (line 8: the file ends without an endsolid line)"),
    (b"solid\nfacet\nouter loop\n" + b"vertex 0 0 0\n" * 4 + b"endloop\nendfacet\nendsolid\n",
     ": the ASCII STL file is incomplete (line 8: a facet's loop has 4 vertex lines, not 3)"),
    (b"solid\nfacet\nvertex 0 1.0x 0\n", ": line 3: could not convert string to float: '1.0x'"),
    (b"solid\nfacet\nvertex 0 0 0\nvertex 1 2 3 4\n",
     ": line 4: a vertex line holds three coordinates, not more (found '4' after them)"),
    (b"solid\nfacet\nvertex 0 nan 0\n", ": line 3: the coordinate 'nan' is not a finite number"),
    (b"solid\r\nfacet\r\nvertex 0 0 -INFINITY\n", ": line 3: the coordinate '-INFINITY' is not a finite number"),
    (b"solid\nfacet\nvertex 0 0 0\nvertex 1e999 0 0\n", ": line 4: the coordinate '1e999' is not a finite number"),
])
def test_refused_files(tmp_path, content, message):
    p = write(tmp_path, content)
    with pytest.raises(ValueError) as e:
        triangles.read_stl(p)
    assert str(e.value) == str(p) + message


def test_every_cut_of_an_ascii_file_reads_whole_or_is_refused(tmp_path):
    text = ASCII_CUBE = "solid cube\n" + "".join(
        "  facet normal 0 0 0\n    outer loop\n" + "".join(f"      vertex {x:g} {y:g} {z:g}\n" for x, y, z in t) +
        "    endloop\n  endfacet\n" for t in cube()) + "endsolid cube\n"
    whole = triangles.read_stl(write(tmp_path, ASCII_CUBE))
    assert (whole == cube()).all()
    complete = text.rindex("endsolid") + len("endsolid")
    for cut in range(len(text)):
        p = write(tmp_path, text[:cut], "cut.stl")
        if cut >= complete:
            assert (triangles.read_stl(p) == whole).all()
            continue
        with pytest.raises(ValueError) as e:
            triangles.read_stl(p)
        assert str(e.value).startswith(str(p)), cut


def test_binary_records_with_coordinates_that_are_not_finite(tmp_path):
    p = tmp_path / "b.stl"
    triangles.write_stl(p, np.concatenate([TET, TET]))
    data = bytearray(p.read_bytes())
    for value in (np.inf, np.nan):
        at = 84 + 50 * 5 + 12 + 4 * 7
        data[at:at + 4] = struct.pack("<f", value)
        p.write_bytes(data)
        with pytest.raises(ValueError, match=r": triangle 5 \(record at byte 334\) has a coordinate that is not a finite"):
            triangles.read_stl(p)


def test_only_regular_files_are_read(tmp_path):
    fifo = tmp_path / "fifo.stl"
    os.mkfifo(fifo)
    for path in ("/dev/zero", str(fifo)):     # neither an endless read nor a wait for a writer
        with pytest.raises(ValueError, match=f"^{path} is not a regular file$"):
            triangles.read_stl(path)
    with pytest.raises(FileNotFoundError):
        triangles.read_stl(tmp_path / "nope.stl")
    with pytest.raises(IsADirectoryError):
        triangles.read_stl(tmp_path)
    write(tmp_path, ASCII, "a.stl")
    for f in (triangles.read_stl, lambda p: triangles.write_stl(p, TET)):
        with pytest.raises(ValueError, match="embedded null byte"):
            f(str(tmp_path / "a.stl") + "\0.txt")       # no other file than the one named
    assert not (tmp_path / "a.stl").read_text().startswith("Kelmora")


def test_messages_keep_file_names_that_are_not_utf8(tmp_path):
    p = os.fsdecode(os.fsencode(str(tmp_path)) + b"/caf\xe9.stl")
    with open(p, "wb") as f:
        f.write(b"solid\nfacet\nvertex 0 0 0\n")
    with pytest.raises(ValueError) as e:
        triangles.read_stl(p)
    assert str(e.value) == str(tmp_path) + "/caf\ufffd.stl: the ASCII STL file is incomplete (line 3: the file " \
        "ends without an endsolid line)"


def test_binary_is_judged_by_length_alone(tmp_path):
    # an empty binary file, and a text whose bytes 80..83 spell a count that fits its length
    assert triangles.read_stl(write(tmp_path, bytes(84))).shape == (0, 3, 3)
    text = b"solid " + b"x" * 74
    n = 1
    body = text + struct.pack("<I", n) + struct.pack("<12f", *([0.0] * 3 + list(range(9)))) + b"\0\0"
    assert triangles.read_stl(write(tmp_path, body)).tolist() == [[[0, 1, 2], [3, 4, 5], [6, 7, 8]]]


# ---- surface check ------------------------------------------------------------------------

def test_check_closed_surfaces():
    r = triangles.check(TET)
    assert list(r) == ["triangles", "bounds", "area", "volume", "open_edges", "nonmanifold_edges",
                       "degenerate", "watertight"]
    assert r["triangles"] == 4 and r["watertight"] is True and r["volume"] == pytest.approx(1 / 6)
    assert r["open_edges"] == 0 and r["nonmanifold_edges"] == 0 and r["degenerate"] == 0
    lo, hi = r["bounds"]
    assert lo.tolist() == [0, 0, 0] and hi.tolist() == [1, 1, 1]
    flipped = triangles.check(TET[:, ::-1])
    assert flipped["volume"] == -r["volume"] and flipped["watertight"]
    c = triangles.check(cube(2.0))
    assert c["area"] == pytest.approx(24.0) and c["volume"] == pytest.approx(8.0) and c["watertight"]
    assert isinstance(c["area"], float) and type(c["open_edges"]) is int


@pytest.mark.parametrize("t, expected", [
    (TET[:1], dict(open_edges=3, nonmanifold_edges=0, watertight=False)),
    (np.concatenate([TET, TET + [[1, 0, 0]]]), dict(open_edges=0, nonmanifold_edges=0, watertight=True)),
    (np.concatenate([cube(), cube() + [1, 0, 0]]), dict(open_edges=0, nonmanifold_edges=5, watertight=False)),  # a shared face
    (np.concatenate([TET[:1], TET[:1]]), dict(open_edges=0, nonmanifold_edges=0, watertight=True)),
    (np.full((5, 3, 3), 2.5), dict(open_edges=0, nonmanifold_edges=1, degenerate=5, watertight=False)),
])
def test_check_edges(t, expected):
    r = triangles.check(t)
    assert {k: r[k] for k in expected} == expected


def test_check_shared_edge_and_single_triangle_volume():
    a = np.array([(0, 0, 0), (1, 0, 0), (0, 1, 0)], float)
    two = np.concatenate([TET, TET * [-1, -1, 1]])       # two closed surfaces sharing an edge
    r = triangles.check(two)
    assert r["nonmanifold_edges"] == 1 and not r["watertight"]
    t = (a + [0, 0, 2])[None]
    assert triangles.check(t)["volume"] == pytest.approx(np.dot(t[0, 0], np.cross(t[0, 1], t[0, 2])) / 6)


def test_check_merges_by_grid_point():
    base = np.array([[(0, 0, 0), (1, 0, 0), (0, 1, 1)]], float)

    def pair(x1, x2):
        t = np.concatenate([base, base])
        t[0, 0, 0], t[1, 0, 0] = x1, x2
        t[1] = t[1, [0, 2, 1]]
        return triangles.check(t)
    assert pair(0.1e-9, 0.4e-9)["open_edges"] == 0
    assert pair(0.4e-9, 0.6e-9)["open_edges"] == 4
    assert pair(0.0, 1e-6)["open_edges"] == 4


def test_check_degenerate_edge_pairs():
    # corners 0 and 1 equal: the pair (a, a) is an open edge, (a, b) is used twice
    t = np.array([[(0, 0, 0), (0, 0, 0), (1, 0, 0)]], float)
    r = triangles.check(t)
    assert r["degenerate"] == 1 and r["open_edges"] == 1 and r["nonmanifold_edges"] == 0
    assert r["area"] == 0.0


def test_check_input():
    t = TET.copy()
    triangles.check(triangles=t)
    assert (t == TET).all()
    with pytest.raises(ValueError):
        triangles.check(np.zeros((0, 3, 3)))
    with pytest.raises(ValueError):
        triangles.check(TET.reshape(-1, 9))
    with pytest.raises(ValueError):
        triangles.check([["a"]])


def test_check_of_a_large_closed_surface():
    # a closed grid surface of a box, large enough for several threads
    n = 60
    g = np.linspace(0, 1, n + 1)
    faces = []
    for axis in range(3):
        for side in (0.0, 1.0):
            u, v = np.meshgrid(g, g, indexing="ij")
            p = np.insert(np.stack([u, v], -1), axis, side, axis=-1)
            a, b, c, d = p[:-1, :-1], p[1:, :-1], p[1:, 1:], p[:-1, 1:]
            t = np.concatenate([np.stack([a, b, c], -2).reshape(-1, 3, 3), np.stack([a, c, d], -2).reshape(-1, 3, 3)])
            faces.append(t)
    r = triangles.check(np.concatenate(faces))
    assert r["triangles"] == 6 * 2 * n * n and r["open_edges"] == 0 and r["nonmanifold_edges"] == 0
    assert r["watertight"] and r["area"] == pytest.approx(6.0)


# ---- fuzzing ------------------------------------------------------------------------------

@pytest.mark.parametrize("form", ["ascii", "binary"])
def test_fuzzed_files_read_or_are_refused_with_a_message(tmp_path, form):
    t = cube()
    if form == "binary":
        triangles.write_stl(tmp_path / "c.stl", t)
        data = (tmp_path / "c.stl").read_bytes()
    else:
        data = ("solid c\n" + "".join("facet normal 0 0 1\n outer loop\n" +
                "".join(f"  vertex {x!r} {y!r} {z!r}\n" for x, y, z in tri) + " endloop\nendfacet\n"
                for tri in t) + "endsolid c\n").encode()
    assert reader_fuzz.run(tmp_path, "triangles.read_stl(path)", data, seed=21, suffix=".stl") == []
