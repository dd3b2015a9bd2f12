import os
import shutil
import subprocess

import numpy as np
import pytest

from kelmora import meshmend

TRI = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0.5, 0, 0], [0.5, 0.5, 0], [0, 0.5, 0]]
QUAD = [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [0.5, 0, 0], [1, 0.5, 0], [0.5, 1, 0], [0, 0.5, 0], [0.5, 0.5, 0]]
TET = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1], [0.5, 0, 0], [0.5, 0.5, 0], [0, 0.5, 0], [0, 0, 0.5],
       [0, 0.5, 0.5], [0.5, 0, 0.5]]


def msh(nodes, elements, eol="\n"):
    """MSH 2.2 text: nodes {number: (x, y, z) or raw text}, elements [(type, tags, node numbers)]."""
    lines = ["$MeshFormat", "2.2 0 8", "$EndMeshFormat", "$Nodes", str(len(nodes))]
    for n, xyz in nodes.items():
        lines.append(f"{n} {xyz}" if isinstance(xyz, str) else " ".join([str(n)] + [repr(float(v)) for v in xyz]))
    lines += ["$EndNodes", "$Elements", str(len(elements))]
    for i, (kind, tags, ns) in enumerate(elements, 1):
        lines.append(" ".join(map(str, [i, kind, len(tags), *tags, *ns])))
    lines.append("$EndElements")
    return eol.join(lines) + eol


def node_lines(text):
    lines = text.splitlines()
    start = lines.index("$Nodes") + 2
    return lines[:start], lines[start:start + int(lines[start - 1])], lines[start + int(lines[start - 1]):]


def coords(text):
    return {int(l.split()[0]): np.array([float(v) for v in l.split()[1:4]]) for l in node_lines(text)[1]}


# ---- the test on arrays ---------------------------------------------------------------

def test_types_and_lattices():
    assert meshmend._TYPES[9] == ("tri6", 6, 3, [(0, 1), (1, 2), (2, 0)], None)
    assert meshmend._TYPES[10][4] == 8
    assert meshmend._TYPES[11][3] == [(0, 1), (1, 2), (2, 0), (3, 0), (3, 2), (3, 1)]
    # a lattice over the cell (its nodes among them) and the solvers' integration points
    for code, count, shape in [(9, 18, (6, 2)), (10, 34, (9, 2)), (11, 47, (10, 3))]:
        mats = meshmend._samples(code)
        assert len(mats) == count and all(g.shape == shape for g in mats)
        assert np.allclose(sum(g.sum(axis=0) for g in mats), 0)
    assert np.array_equal(meshmend._samples(9)[1], meshmend._tri6_grad(0, 0.25))
    assert np.array_equal(meshmend._samples(10)[1], meshmend._quad9_grad(-1, -0.5))
    assert np.array_equal(meshmend._samples(11)[34], meshmend._tet10_grad(1, 0, 0))
    assert np.array_equal(meshmend._samples(11)[38], meshmend._tet10_grad(0.1381966011250105, 0.1381966011250105,
                                                                           0.5854101966249685))
    assert np.array_equal(meshmend._samples(11)[-1], meshmend._tet10_grad(0.33012079618656187, 0.33012079618656187,
                                                                           0.009637611440314395))
    assert np.array_equal(meshmend._tri6_grad(0, 0), [[-3, -3], [-1, 0], [0, -1], [4, 0], [0, 0], [0, 4]])


@pytest.mark.parametrize("code, base, node, moved, folded", [
    (9, TRI, 3, [0.25, 0, 0], True),
    (9, TRI, 3, [0.3, 0, 0], False),
    (9, TRI, 3, [0.2, 0, 0], True),
    (10, QUAD, 4, [0.25, 0, 0], True),
    (10, QUAD, 4, [0.3, 0, 0], False),
    (10, QUAD, 8, [0.9, 0.9, 0], True),
    (11, TET, 4, [0.25, 0, 0], True),
])
def test_inverted_single_elements(code, base, node, moved, folded):
    dim = 3 if code == 11 else 2
    P = np.array([base, base], float)
    assert meshmend.inverted(code, P, dim).size == 0
    P[1, node] = moved
    got = meshmend.inverted(code, P, dim)
    assert got.dtype.kind == "i" and list(got) == ([1] if folded else [])


def test_inverted_orientation_z_and_degenerate():
    cw = np.array([TRI])[:, [0, 2, 1, 5, 4, 3]]
    assert meshmend.inverted(9, cw, 2).size == 0
    lifted = np.array([TRI], float)
    lifted[0, :, 2] = np.arange(6) * 3.0
    assert meshmend.inverted(9, lifted, 2).size == 0
    flat = np.array([[[0, 0, 0], [1, 0, 0], [2, 0, 0], [0.5, 0.4, 0], [1.5, 0, 0], [1, 0.1, 0]]], float)
    assert list(meshmend.inverted(9, flat, 2)) == [0]
    tet = np.array([TET], float)[:, [0, 2, 1, 3, 6, 5, 4, 7, 9, 8]]  # corners 1 and 2 exchanged
    assert meshmend.inverted(11, tet, 3).size == 0


def test_inverted_errors_and_empty():
    assert meshmend.inverted(99, np.zeros((0, 6, 3)), 2).size == 0
    assert meshmend.inverted(99, [], 2).dtype.kind == "i"
    with pytest.raises(KeyError):
        meshmend.inverted(99, np.zeros((1, 6, 3)), 2)
    with pytest.raises(np.linalg.LinAlgError):
        meshmend.inverted(9, np.array([TRI], float), 3)
    with pytest.raises(ValueError):
        meshmend.inverted(9, np.zeros((1, 5, 3)), 2)
    P = np.array([TRI], float)
    P.setflags(write=False)
    meshmend.inverted(9, P, 2)  # P is only read
    with pytest.raises(TypeError):
        meshmend.inverted(9, P)


def test_straighten_in_place():
    P = np.array([QUAD, QUAD], float)
    P[:, 4:] = 7.0
    meshmend._straighten(10, P)
    assert np.array_equal(P[1], QUAD)
    P32 = np.array([TRI], np.float32)
    P32[0, 3] = [0.9, 0.9, 0.9]
    meshmend._straighten(9, P32)
    assert P32.dtype == np.float32 and np.array_equal(P32[0], TRI)
    with pytest.raises(KeyError):
        meshmend._straighten(5, np.zeros((0, 6, 3)))


# ---- mesh files -----------------------------------------------------------------------

def write(tmp_path, text, name="m.msh"):
    path = tmp_path / name
    path.write_bytes(text.encode("utf-8") if isinstance(text, str) else text)
    return path


def tri_file(n3="0.2 0 0", eol="\n", numbers=(10, 11, 12, 14, 15, 17), tags=(0, 1)):
    a, b, c, d, e, f = numbers
    nodes = {a: TRI[0], b: TRI[1], c: TRI[2], d: n3, e: TRI[4], f: TRI[5]}
    return msh(nodes, [(1, (0, 1), (a, b)), (9, tags, numbers)], eol)


@pytest.mark.parametrize("tags", [(0, 1), (0, 1, 3), (7, 8, 9, 10)])
def test_single_folded_tri6(tmp_path, tags):
    text = tri_file(numbers=(3, 7, 8, 20, 21, 40), tags=tags)
    path = write(tmp_path, text)
    assert meshmend.straighten_inverted(str(path), 2) == 1
    new = path.read_text()
    head, nodes, tail = node_lines(new)
    old_head, _, old_tail = node_lines(text)
    assert (head, tail) == (old_head, old_tail)
    assert nodes == ["3 0.0 0.0 0.0", "7 1.0 0.0 0.0", "8 0.0 1.0 0.0", "20 0.5 0.0 0.0", "21 0.5 0.5 0.0",
                     "40 0.0 0.5 0.0"]
    assert new.endswith("$EndElements\n")


def test_bytes_outside_node_lines_are_kept(tmp_path):
    # CRLF line ends, bytes that are not UTF-8 and no final line end stay exactly as they were.
    text = tri_file(eol="\r\n").encode() + b"$Comment\r\n\xff\xfe caf\xe9\r\nend"
    path = write(tmp_path, text)
    os.chmod(path, 0o640)
    assert meshmend.straighten_inverted(path, 2) == 1
    new = path.read_bytes()
    before, after = text.split(b"14 0.2 0 0"), new.split(b"14 0.5 0.0 0.0")
    assert len(after) == 2
    assert after[1] == before[1]
    assert new.startswith(b"$MeshFormat\r\n2.2 0 8\r\n$EndMeshFormat\r\n$Nodes\r\n6\r\n10 0.0 0.0 0.0\r\n")
    assert os.stat(path).st_mode & 0o777 == 0o640
    assert sorted(os.listdir(tmp_path)) == ["m.msh"]


def test_repair_goes_through_a_new_file_and_follows_links(tmp_path):
    real = write(tmp_path, tri_file(), "real.msh")
    link = tmp_path / "link.msh"
    link.symlink_to(real)
    inode = os.stat(real).st_ino
    assert meshmend.straighten_inverted(str(link), 2) == 1
    assert link.is_symlink() and "14 0.5 0.0 0.0" in real.read_text()
    assert os.stat(real).st_ino != inode  # replaced when complete, not rewritten in place


@pytest.mark.parametrize("text, rounds", [
    (tri_file(n3="0.5 0 0"), 4),                       # nothing folded
    (tri_file().replace("$Elements", "$Elements "), 4),  # no exact "$Elements" line
    (tri_file().replace("$Nodes", " $Nodes"), 4),
    (tri_file(), 0),
    (tri_file(), -1),
])
def test_untouched_files(tmp_path, text, rounds):
    path = write(tmp_path, text)
    os.utime(path, (1, 1))
    assert meshmend.straighten_inverted(path, 2, rounds) == 0
    assert path.read_text() == text and os.stat(path).st_mtime == 1


def test_quad9_and_tri6_both_tested_in_2d(tmp_path):
    nodes = {i + 1: p for i, p in enumerate(QUAD)}
    nodes[5] = [0.25, 0, 0]
    tri = [[x + 5, y, z] for x, y, z in TRI]
    nodes.update({i + 20: p for i, p in enumerate(tri)})
    nodes[23] = [5.1, 0, 0]
    path = write(tmp_path, msh(nodes, [(10, (1, 2), range(1, 10)), (9, (1, 2), range(20, 26))]))
    assert meshmend.straighten_inverted(path, 2) == 2
    xyz = coords(path.read_text())
    assert np.array_equal(xyz[5], [0.5, 0, 0]) and np.array_equal(xyz[9], [0.5, 0.5, 0])
    assert np.array_equal(xyz[23], [5.5, 0, 0])


def test_3d_tests_only_tet10_and_surface_follows(tmp_path):
    nodes = {i + 1: p for i, p in enumerate(TET)}
    nodes[5] = [0.1, 0, 0]
    far = {i + 30: [x, y + 5, z] for i, (x, y, z) in enumerate(TRI)}
    far[33] = [0.1, 5, 0]  # a folded surface triangle that is not tested in 3D
    nodes.update(far)
    elements = [(9, (2, 1), (1, 2, 3, 5, 6, 7)), (9, (2, 1), range(30, 36)), (11, (1, 1), range(1, 11))]
    path = write(tmp_path, msh(nodes, elements))
    assert meshmend.straighten_inverted(path, 3) == 1
    xyz = coords(path.read_text())
    assert np.array_equal(xyz[5], [0.5, 0, 0]) and np.array_equal(xyz[33], [0.1, 5, 0])
    # In 2D the same file has its two triangles tested and the tetrahedron left alone.
    path = write(tmp_path, msh(nodes, elements))
    assert meshmend.straighten_inverted(path, 2) == 2


def test_element_folded_in_every_pass_counts_once(tmp_path):
    nodes = {1: [0, 0, 0], 2: [1, 0, 0], 3: [2, 0, 0], 4: [0.5, 0.2, 0], 5: [1.5, 0, 0], 6: [1, 0.1, 0]}
    path = write(tmp_path, msh(nodes, [(9, (0, 1), range(1, 7))]))
    assert meshmend.straighten_inverted(path, 2, rounds=3) == 1
    assert np.array_equal(coords(path.read_text())[4], [0.5, 0, 0])


def test_node_number_forms_and_shortest_coordinates(tmp_path):
    text = tri_file(n3="1e-1 0.0000 -0.0").replace("\n10 ", "\n+10 ").replace("\n12 0.0 1.0 0.0", "\n12 0 1e0 1e-05")
    path = write(tmp_path, text)
    assert meshmend.straighten_inverted(path, 2) == 1
    nodes = node_lines(path.read_text())[1]
    assert nodes[0] == "10 0.0 0.0 0.0" and nodes[2] == "12 0.0 1.0 1e-05"


@pytest.mark.parametrize("old, new, message", [
    ("$Nodes\n6", "$Nodes\nsix", "line 5: invalid literal for int() with base 10: 'six'"),
    ("$Nodes\n6", "$Nodes\n1000000000000", "line 5: the file counts 1000000000000 nodes but ends after 12 more lines"),
    ("$Nodes\n6", "$Nodes\n-6", "line 5: negative number of nodes"),
    ("$Elements\n2", "$Elements\n99999999999", "line 14: the file counts 99999999999 elements but ends after 3 more lines"),
    ("12 0.0 1.0 0.0", "12 0.0 1.0", "line 8: a node line needs a number and three coordinates"),
    ("12 0.0 1.0 0.0", "12 0.0 one 0.0", "line 8: could not convert string to float: 'one'"),
    ("12 0.0 1.0 0.0", "12 0.0 nan 0.0", "line 8: the coordinate 'nan' is not a finite number"),
    ("12 0.0 1.0 0.0", "12 0.0 1e999 0.0", "line 8: the coordinate '1e999' is not a finite number"),
    ("12 0.0 1.0 0.0", "99999999999999999999 0.0 1.0 0.0",
     "line 8: the integer 99999999999999999999 is out of range (a whole number between -2**63 and 2**63 - 1 "
     "is expected)"),
    ("2 9 2 0 1 10 11 12 14 15 17", "2", "line 16: an element line needs a number and a type"),
    ("2 9 2 0 1", "2 x 2 0 1", "line 16: invalid literal for int() with base 10: 'x'"),
    ("2 9 2 0 1", "2 4294967305 2 0 1", "line 16: the element type 4294967305 is beyond 32 bits"),
    (" 14 15 17", " 14 15 99", "line 16: an element refers to node 99, which the node section lacks"),
    (" 14 15 17", " 14 15", "line 16: a tri6 has 6 nodes, not 5"),
])
def test_malformed_files(tmp_path, old, new, message):
    text = tri_file().replace(old, new, 1)
    path = write(tmp_path, text)
    with pytest.raises(ValueError) as e:
        meshmend.straighten_inverted(path, 2)
    assert type(e.value) is ValueError and str(e.value) == f"{path}: {message}"
    assert path.read_text() == text


def test_missing_files_devices_and_whole_paths(tmp_path):
    with pytest.raises(FileNotFoundError):
        meshmend.straighten_inverted(tmp_path / "none.msh", 2)
    fifo = tmp_path / "fifo.msh"
    os.mkfifo(fifo)
    for path in (str(fifo), "/dev/zero"):
        with pytest.raises(ValueError, match=f"^{path} is not a regular file$"):
            meshmend.straighten_inverted(path, 2)
    good = write(tmp_path, tri_file())
    with pytest.raises(ValueError, match="embedded null byte"):
        meshmend.straighten_inverted(str(good) + "\0.x", 2)
    assert good.read_text() == tri_file()


def test_fuzzed_files_are_mended_or_refused_with_a_message(tmp_path):
    import reader_fuzz
    failures = reader_fuzz.run(tmp_path, "meshmend.straighten_inverted(path, 2)", tri_file().encode(), seed=21,
                               suffix=".msh")
    assert failures == []


# ---- meshes that Gmsh wrote -----------------------------------------------------------

GEO = {
    2: 'SetFactory("OpenCASCADE");\nDisk(1) = {0, 0, 0, 1};\nRectangle(2) = {2, 0, 0, 1, 1};\n'
       "Recombine Surface{2};\nMesh.CharacteristicLengthMax = 0.4;\nMesh.ElementOrder = 2;\n",
    3: 'SetFactory("OpenCASCADE");\nSphere(1) = {0, 0, 0, 1};\n'
       "Mesh.CharacteristicLengthMax = 0.6;\nMesh.ElementOrder = 2;\n",
}


def gmsh_mesh(tmp_path, dim):
    gmsh = shutil.which("gmsh")
    if gmsh is None:
        pytest.skip("gmsh is not installed")
    geo = tmp_path / f"part{dim}.geo"
    geo.write_text(GEO[dim])
    out = tmp_path / f"part{dim}.msh"
    subprocess.run([gmsh, f"-{dim}", "-format", "msh22", "-v", "0", "-o", str(out), str(geo)],
                   check=True, capture_output=True, timeout=60)
    return out


def elements_of(text, code):
    lines = text.splitlines()
    start = lines.index("$Elements") + 2
    return [list(map(int, l.split()[3 + int(l.split()[2]):])) for l in lines[start:start + int(lines[start - 1])]
            if int(l.split()[1]) == code]


@pytest.mark.parametrize("dim, code", [(2, 9), (2, 10), (3, 11)])
def test_gmsh_mesh_folded_and_repaired(tmp_path, dim, code):
    path = gmsh_mesh(tmp_path, dim)
    original = path.read_bytes()
    assert meshmend.straighten_inverted(path, dim) == 0
    assert path.read_bytes() == original

    # Fold one element: its first mid-side node goes to a tenth of its edge.
    text = original.decode()
    element = elements_of(text, code)[0]
    nc = meshmend._TYPES[code][2]
    xyz = coords(text)
    a, b = (xyz[element[i]] for i in meshmend._TYPES[code][3][0])
    mid = element[nc]
    head, nodes, tail = node_lines(text)
    nodes = [f"{mid} {' '.join(map(repr, a + 0.1 * (b - a)))}" if int(l.split()[0]) == mid else l for l in nodes]
    folded = "\n".join(head + nodes + tail) + "\n"
    path.write_text(folded)

    assert meshmend.straighten_inverted(path, dim) >= 1
    repaired = path.read_text()
    new = coords(repaired)
    assert np.array_equal(new[mid], 0.5 * (a + b))
    assert node_lines(repaired)[0] == head and node_lines(repaired)[2] == tail
    for kind in ((9, 10) if dim == 2 else (11,)):
        conn = np.array(elements_of(repaired, kind))
        P = np.array([[new[n] for n in row] for row in conn])
        assert meshmend.inverted(kind, P, dim).size == 0
    # Only nodes of straight-sided elements moved; every other node kept its value exactly.
    straight = set()
    for kind in ((9, 10) if dim == 2 else (11,)):
        for row in elements_of(repaired, kind):
            P = np.array([[new[n] for n in row]])
            S = P.copy()
            meshmend._straighten(kind, S)
            if np.array_equal(P, S):
                straight.update(row)
    before = coords(folded)
    moved = {n for n in before if not np.array_equal(before[n], new[n])}
    assert mid in moved and moved <= straight
