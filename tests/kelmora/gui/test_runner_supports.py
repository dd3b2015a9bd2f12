"""Supports that meet: where two prescribe different displacements in one direction at the
nodes they share, the solve refuses them, naming both and the direction, in the window's checks
and in the library; where they agree, the shared directions are the first one's."""
import pytest

from kelmora import Elasticity
from kelmora.gui import project, runner

BLOCK = {"kind": "rectangle", "lx": 1.0, "ly": 0.5, "nx": 4, "ny": 2, "element": "quad4", "grading": 0.0}


def block(bcs, analysis="static"):
    p = project.new_project(analysis, 2)
    p["bcs"] = bcs
    return p


LEFT_1MM = ("left", {"type": "displacement", "ux": "0.001", "uy": ""})
BOTTOM_0 = ("bottom", {"type": "displacement", "ux": "0", "uy": "0"})


@pytest.mark.parametrize("bcs, analysis, said", [
    ([LEFT_1MM, BOTTOM_0], "static", [("left", "bottom", "x")]),
    ([BOTTOM_0, LEFT_1MM], "static", [("bottom", "left", "x")]),  # the other order, the same refusal
    ([("left", {"type": "fixed"}), ("bottom", {"type": "displacement", "ux": "0", "uy": "-0.002"})], "static",
     [("left", "bottom", "y")]),
    # the same values, a blank direction, sets that do not meet, or a modal run (every value 0)
    ([LEFT_1MM, ("bottom", {"type": "displacement", "ux": "0.001", "uy": "0"})], "static", []),
    ([LEFT_1MM, ("bottom", {"type": "displacement", "ux": "", "uy": "0"})], "static", []),
    ([LEFT_1MM, ("right", {"type": "displacement", "ux": "0", "uy": "0"})], "static", []),
    ([LEFT_1MM, BOTTOM_0], "modal", []),
])
def test_supports_that_disagree_where_they_meet_are_found(bcs, analysis, said):
    mesh = runner.load_mesh(BLOCK)
    texts = runner.support_clashes(block(dict(bcs), analysis), mesh)
    assert len(texts) == len(said)
    for text, (first, second, axis) in zip(texts, said):
        assert text.startswith(f"'{first}' and '{second}' prescribe different displacements in {axis} ")


def test_the_solve_refuses_them_and_the_library_too():
    p = block(dict([LEFT_1MM, BOTTOM_0]))
    with pytest.raises(ValueError, match="^'left' and 'bottom' prescribe different displacements in x"):
        runner.solve(p, BLOCK)
    mesh = runner.load_mesh(BLOCK)
    s = Elasticity(mesh, 200e9, 0.3, model="plane_stress", thickness=0.01)
    s.fix("left", x=1e-3)
    with pytest.raises(ValueError, match=r"supports 'left' and 'bottom' prescribe different displacements in x .*"
                                         r"\(0\.001 m and 0\.0 m\)"):
        s.fix("bottom", x=0.0, y=0.0)
    # Agreeing, the block moves rigidly by the value both give.
    s.fix("bottom", x=1e-3, y=0.0)
    r = s.solve()
    assert abs(r.u[:, 0] - 1e-3).max() < 1e-12 and abs(r.u[:, 1]).max() < 1e-12
