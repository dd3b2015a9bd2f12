"""The mapped-meshing driver script, run as the meshing layer runs it."""

import json
import os
import subprocess
import sys

import numpy as np
import pytest

import kelmora
from kelmora.model import Mesh

pytest.importorskip("gmsh")
DRIVER = os.path.join(os.path.dirname(kelmora.__file__), "_gmsh_driver.py")

HEAD = 'SetFactory("OpenCASCADE");\nGeometry.Tolerance = 1e-08;\n'
TAIL = "Mesh.MshFileVersion = 2.2; Mesh.Binary = 0;\n"


def run(tmp_path, geo, options):
    (tmp_path / "geometry.geo").write_text(HEAD + geo + TAIL)
    out = subprocess.run([sys.executable, DRIVER, "geometry.geo", "geometry.msh", json.dumps(options)],
                         cwd=tmp_path, capture_output=True, text=True, timeout=120)
    log = out.stdout + out.stderr
    notes = [line.split("KELMORA note:", 1)[1].strip() for line in log.splitlines() if "KELMORA note:" in line]
    return out.returncode, log, notes


def spacing(values):
    return np.diff(np.unique(np.round(values, 9)))


def test_mapped_block_gives_structured_hexahedra(tmp_path):
    geo = """Box(1) = {0, 0, 0, 1, 0.5, 0.3};
dom[] = Volume In BoundingBox{-1e+100, -1e+100, -1e+100, 1e+100, 1e+100, 1e+100};
If (#dom[] == 0) Error("the geometry has no regions"); EndIf
Physical Volume("domain") = {dom[]};
Physical Surface("fixed") = Surface In BoundingBox{-1e-6, -1, -1, 1e-6, 1, 1};
Mesh.MeshSizeMax = 0.1;
"""
    code, log, notes = run(tmp_path, geo, {"mapped": True, "recombine": True, "subdivide_fallback": 2, "dim": 3})
    assert code == 0 and "Error" not in log and notes == []
    m = Mesh.read(tmp_path / "geometry.msh")
    assert m.element == "hex8" and m.n_cells == 10 * 5 * 3
    assert m.facets("fixed")["quad4"].shape == (15, 4)
    assert np.allclose(spacing(m.nodes[:, 0]), 0.1) and np.allclose(spacing(m.nodes[:, 2]), 0.1)


def test_divisions_are_honoured_along_the_whole_chain(tmp_path):
    geo = """Rectangle(1) = {0, 0, 0, 2, 1};
Physical Surface("domain") = {1};
Physical Curve("bottom") = Curve In BoundingBox{-1, -1e-6, -1, 3, 1e-6, 1};
Mesh.MeshSizeMax = 0.25;
Mesh.RecombineAll = 1; Mesh.Algorithm = 8; Mesh.RecombinationAlgorithm = 1;
Mesh.ElementOrder = 2; Mesh.SecondOrderIncomplete = 0;
"""
    # Curve 1 of the rectangle is its bottom side: 5 elements, opposite side too.
    options = {"mapped": True, "recombine": True, "subdivide_fallback": 1, "divisions": [[[1], 5, 1.0]], "dim": 2}
    code, log, notes = run(tmp_path, geo, options)
    assert code == 0 and "Error" not in log
    m = Mesh.read(tmp_path / "geometry.msh")
    assert m.element == "quad9" and m.n_cells == 5 * 4
    assert m.facets("bottom")["line3"].shape == (5, 3)


def test_faces_that_are_not_four_sided_are_subdivided_into_quadrilaterals(tmp_path):
    geo = """Rectangle(1) = {0, 0, 0, 1, 1};
Disk(2) = {3, 0.5, 0, 0.4};
Physical Surface("domain") = {1, 2};
Mesh.MeshSizeMax = 0.2;
Mesh.RecombineAll = 1; Mesh.Algorithm = 8; Mesh.RecombinationAlgorithm = 1;
"""
    code, log, notes = run(tmp_path, geo, {"mapped": True, "recombine": True, "subdivide_fallback": 1, "dim": 2})
    assert code == 0 and "Error" not in log
    assert len(notes) == 1 and notes[0].startswith("1 of 2 faces are not four-sided")
    assert Mesh.read(tmp_path / "geometry.msh").element == "quad4"


def test_mapped_triangles(tmp_path):
    geo = 'Rectangle(1) = {0, 0, 0, 1, 0.5};\nPhysical Surface("domain") = {1};\nMesh.MeshSizeMax = 0.125;\n'
    code, log, _ = run(tmp_path, geo, {"mapped": True, "recombine": False, "dim": 2})
    assert code == 0
    m = Mesh.read(tmp_path / "geometry.msh")
    assert m.element == "tri3" and m.n_cells == 2 * 8 * 4


def test_failure_prints_an_error_line(tmp_path):
    geo = 'Rectangle(1) = {0, 0, 0, 1, 1};\nIf (1) Error("boundary \'inlet\' selects nothing"); EndIf\n'
    code, log, _ = run(tmp_path, geo, {"mapped": True, "recombine": False, "dim": 2})
    assert code != 0 and any("Error" in line for line in log.splitlines())
    assert "inlet" in log
    code, log, _ = run(tmp_path, "", "not json")
    assert code != 0 and "Error" in log
