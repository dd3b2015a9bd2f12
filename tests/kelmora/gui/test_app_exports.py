"""Every export of the main window read back against the result it came from: the CSV table,
the VTK file, the picture and the mesh of each analysis kind in 2D and 3D, on real results of
`runner.solve` on small meshes, shown in millimetres so that every conversion shows."""
import os
import shutil
import subprocess
import warnings

import numpy as np
import pytest

from kelmora import quality
from kelmora.gui import app as A
from kelmora.gui import project, runner, settings as S
from kelmora.model import Mesh
from kelmora import units
from kelmora.units import UnitSystem
from tk_support import make_root, pump

MM = UnitSystem(units.PRESETS["mm"])
needs_gmsh = pytest.mark.skipif(shutil.which("gmsh") is None and not os.environ.get("KELMORA_GMSH"),
                                reason="the gmsh program is not installed")

FIXED = {"left": {"type": "fixed"}, "right": {"type": "force", "fx": "-1000", "fy": "-100", "fz": "0"}}
HEAT = {"left": {"type": "temperature", "t": "100"}, "right": {"type": "temperature", "t": "0"}}
FLOW = {"left": {"type": "inlet", "vx": "0.01", "vy": "0", "vz": "0", "t": "", "intensity": "0.05", "profile": "uniform"},
        "right": {"type": "outlet", "p": "0"}}

# (analysis, dim, conditions, solver settings, meshed by gmsh)
CASES = [
    ("static", 2, FIXED, {}, True),
    ("static", 3, FIXED, {}, False),
    ("modal", 2, {"left": {"type": "fixed"}}, {"modes": 2}, False),
    ("modal", 3, {"left": {"type": "fixed"}}, {"modes": 2}, False),
    ("buckling", 2, FIXED, {"modes": 2}, False),
    ("buckling", 3, FIXED, {"modes": 2}, False),
    ("transient", 2, FIXED, {"t_steps": 3}, False),
    ("transient", 3, FIXED, {"t_steps": 3}, False),
    ("thermal", 2, HEAT, {}, False),
    ("thermal", 3, HEAT, {}, True),
    ("cfd", 2, FLOW, {"max_iter": 5}, False),
    ("cfd", 3, FLOW, {"max_iter": 5}, False),
    ("cfd", 2, FLOW, {"steady": False, "steps": 2, "max_outer": 2}, False),
    ("cfd", 3, FLOW, {"steady": False, "steps": 2, "max_outer": 2}, False),
]


def case_id(c):
    return "%s-%dd%s%s" % (c[0], c[1], "-transient" if c[3].get("steady") is False else "", "-gmsh" if c[4] else "")


def solved(tmp_path, analysis, dim, bcs, solver, gmsh):
    p = project.new_project(analysis, dim)
    p["geometry"]["simple"] = {"lx": 1.0, "ly": 0.2, "lz": 0.1}
    p["mesh"].update(element="quad4" if dim == 2 else "hex8", nx=4, ny=2, nz=2)
    if gmsh:
        kind, params = ("rectangle", {"x": 0, "y": 0, "width": 1.0, "height": 0.2}) if dim == 2 else \
                       ("box", {"x": 0, "y": 0, "z": 0, "dx": 1.0, "dy": 0.2, "dz": 0.1})
        p["geometry"].update(source="build", features=[{"name": "part", "kind": kind, "op": "add", "params": params}])
        p["mesh"].update(element="tri3" if dim == 2 else "tet4", size=0.1)
    p["bcs"] = bcs
    p["solver"].update(solver)
    mesh, spec = runner.build_mesh(p, str(tmp_path))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # flows stopped after a few iterations have not converged
        result = runner.solve(p, spec)
    return p, mesh, spec, result


def read_vtk(path):
    """A binary legacy VTK file as {points, cells, point_data, cell_data}."""
    raw = open(path, "rb").read()
    pos = 0

    def line():
        nonlocal pos
        end = raw.index(b"\n", pos)
        text, pos = raw[pos:end].decode("ascii"), end + 1
        return text

    def take(fmt, count):
        nonlocal pos
        size = np.dtype(fmt).itemsize * count
        values = np.frombuffer(raw[pos:pos + size], dtype=np.dtype(">" + fmt)).astype(float)
        pos += size + 1  # and the line end after the block
        return values

    assert line().startswith("# vtk DataFile") and line() and line() == "BINARY"
    assert line() == "DATASET UNSTRUCTURED_GRID"
    out = {"point_data": {}, "cell_data": {}}
    n = int(line().split()[1])
    out["points"] = take("f8", 3 * n).reshape(n, 3)
    cells, size = map(int, line().split()[1:])
    take("i4", size)
    out["cells"] = cells
    line()
    take("i4", cells)
    data, rows = None, 0
    while pos < len(raw):
        words = line().split()
        if not words:
            continue
        if words[0] in ("POINT_DATA", "CELL_DATA"):
            data, rows = out["point_data" if words[0] == "POINT_DATA" else "cell_data"], int(words[1])
        elif words[0] == "SCALARS":
            assert line() == "LOOKUP_TABLE default"
            data[words[1]] = take("f8", rows)
        else:
            assert words[0] == "VECTORS"
            data[words[1]] = take("f8", 3 * rows).reshape(rows, 3)
    return out


def padded(a):
    """Vectors of a plane model with z = 0 added, as VTK and the CSV table hold them."""
    a = np.asarray(a, dtype=float)
    return np.column_stack([a, np.zeros((len(a), 3 - a.shape[1]))]) if a.ndim == 2 and a.shape[1] < 3 else a


@pytest.fixture(scope="module")
def win(tmp_path_factory):
    home = tmp_path_factory.mktemp("home")
    os.environ["KELMORA_HOME"] = str(home)
    root = make_root()
    root.geometry("1100x800+0+0")
    s = S.load()
    s["units"]["preset"] = "mm"
    a = A.App(root, s)
    pump(root, 60)
    yield a
    shutil.rmtree(a.work, ignore_errors=True)
    root.destroy()
    os.environ.pop("KELMORA_HOME", None)


@pytest.mark.parametrize("case", [pytest.param(c, marks=needs_gmsh if c[4] else ()) for c in CASES], ids=case_id)
def test_every_export_reads_back_as_the_result(win, case, tmp_path, monkeypatch):
    a = win
    p, mesh, spec, r = solved(tmp_path, *case)
    a.load_project(p, None)
    a.mesh = a.result_mesh = mesh
    a.mesh_spec, a.mesh_key = spec, a.current_mesh_key()
    a.result, a.result_key = r, a.solve_key()
    a.show_step("results")
    pump(a.root, 50)
    said = []
    for kind in ("showerror", "showinfo"):
        monkeypatch.setattr(A.messagebox, kind, lambda *x, kind=kind, **k: said.append((kind,) + x))
    answers = iter(str(tmp_path / n) for n in ("r.csv", "r.vtk", "r.png", "r.pdf", "m.vtk", "m.msh"))
    monkeypatch.setattr(A.filedialog, "asksaveasfilename", lambda **k: next(answers))
    fields, modes = r["fields"], r.get("modes") or []

    # CSV: one header per field of every row; node values at the nodes, else cell values at the
    # cell centres; coordinates and values in the display units.
    a.export_csv()
    rows = [row.split(",") for row in (tmp_path / "r.csv").read_bytes().decode("utf-8").split("\r\n")[:-1]]
    header, body = rows[0], np.array(rows[1:], dtype=float)
    node_keys = [k for k, f in fields.items() if f["loc"] == "node"]
    keys = node_keys or [k for k, f in fields.items() if f["loc"] != "node"]
    mode_headers = ["mode %d u%s" % (i + 1, c) for i in range(len(modes)) for c in "xyz"[:case[1]]]
    assert header == ["x (mm)", "y (mm)", "z (mm)"] + [a.field_label(k) for k in keys] + mode_headers
    assert body.shape[1] == len(header)
    points = mesh.nodes if node_keys or modes else padded(r["centres"] if r.get("centres") is not None
                                                         else mesh.cell_centres())
    assert np.allclose(body[:, :3], points * 1000, rtol=1e-8, atol=1e-12)
    for j, k in enumerate(keys):
        f = fields[k]
        want = MM.from_si(np.asarray(f["values"], float), f["kind"]) if f.get("kind") else f["values"]
        assert np.allclose(body[:, 3 + j], want, rtol=1e-8, atol=1e-300), k
    for i, m in enumerate(modes):
        assert np.allclose(body[:, 3 + len(keys) + case[1] * i:][:, :case[1]], m["shape"][:, :case[1]], rtol=1e-8)

    # VTK: the mesh, with every node field, the displacement and the mode shapes as point data
    # and every cell field and the velocity as cell data, in SI units.
    a.export_vtk()
    vtk = read_vtk(tmp_path / "r.vtk")
    assert np.array_equal(vtk["points"], mesh.nodes) and vtk["cells"] == mesh.n_cells
    point = {k: f["values"] for k, f in fields.items() if f["loc"] == "node"}
    cell = {k: f["values"] for k, f in fields.items() if f["loc"] != "node"}
    if r.get("displacement") is not None:
        point["displacement"] = r["displacement"]
    point.update(("mode_%d" % (i + 1), m["shape"]) for i, m in enumerate(modes))
    if r.get("velocity") is not None:
        cell["velocity"] = r["velocity"]
    for want, got in ((point, vtk["point_data"]), (cell, vtk["cell_data"])):
        assert sorted(got) == sorted(want)
        for k in want:
            assert np.allclose(got[k], padded(want[k]), rtol=1e-12, atol=0), k

    # Pictures: a raster of the view and a PDF that names the quantity shown.
    a.save_image()
    a.save_image()
    from PIL import Image
    with Image.open(tmp_path / "r.png") as im:
        assert im.size[0] > 200 and im.size[1] > 200 and len(set(im.convert("RGB").getdata())) > 20
    if shutil.which("pdftotext"):
        text = subprocess.run(["pdftotext", str(tmp_path / "r.pdf"), "-"], capture_output=True, text=True).stdout
        title = modes[0]["label"] if modes else a.field_label(a.current_field())
        assert " ".join(title.split()[:2]) in " ".join(text.split())

    # The mesh: VTK with the quality of every cell; a copy of the Gmsh file where there is one.
    a.export_mesh()
    m = read_vtk(tmp_path / "m.vtk")
    assert np.array_equal(m["points"], mesh.nodes) and list(m["cell_data"]) == ["quality"]
    assert np.allclose(m["cell_data"]["quality"], quality.cell_quality(mesh), equal_nan=True)
    if case[4]:
        a.export_mesh()
        again = Mesh.read(str(tmp_path / "m.msh"))
        assert np.array_equal(again.nodes, mesh.nodes) and sorted(again.sets) == sorted(mesh.sets)
    assert said == []
