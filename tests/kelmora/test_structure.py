"""kelmora.structure: the model's records, node selection, supports and loads, and the exact
calls and bytes it hands to the kernel (a recording _core stands in for the real one)."""
import struct
import subprocess
import sys
import types

import numpy as np
import pytest

from kelmora import structure as st
from kelmora.model import Mesh

SEC = st.BeamSection(0.01, 2e-6, 8e-6, 3e-6, 5 / 6, 5 / 6)


class Recorder:
    """A stand-in kernel: records every call of its Structure objects."""

    def __init__(self, solve=None, modal=None):
        self.calls = []
        self.solve_result = solve
        self.modal_result = modal
        rec = self

        class Structure:
            def __init__(self, nodes):
                rec.calls.append(("Structure", nodes))

            def __getattr__(self, name):
                def call(*args, **kw):
                    rec.calls.append((name, args, kw))
                    if name == "solve":
                        return rec.solve_result
                    if name == "modal":
                        return rec.modal_result
                return call

            section_rectangle = staticmethod(lambda h, b: rec.section(("rectangle", h, b)))
            section_circle = staticmethod(lambda d: rec.section(("circle", d)))
            section_tube = staticmethod(lambda d, t: rec.section(("tube", d, t)))
            section_i = staticmethod(lambda h, b, tw, tf: rec.section(("i", h, b, tw, tf)))

        self.Structure = Structure

    def section(self, call):
        self.calls.append(call)
        return [1.0, 2.0, 3.0, 4.0]


def f64(*values):
    return struct.pack("<%dd" % len(values), *values)


@pytest.fixture
def core(monkeypatch):
    rec = Recorder()
    fake = types.ModuleType("kelmora._core")
    fake.Structure = rec.Structure
    monkeypatch.setitem(sys.modules, "kelmora._core", fake)
    monkeypatch.setattr(st, "_core", fake)
    return rec


def line(n=3):
    s = st.Structure()
    for i in range(n):
        s.add_node((float(i), 0.0, 0.0))
    return s


# ---- degrees of freedom ---------------------------------------------------------------------

@pytest.mark.parametrize("spec, want", [
    ("all", (0, 1, 2, 3, 4, 5)), ("fixed", (0, 1, 2, 3, 4, 5)), ("clamped", (0, 1, 2, 3, 4, 5)),
    ("pinned", (0, 1, 2)), ("translations", (0, 1, 2)), ("rotations", (3, 4, 5)),
    ("uz", (2,)), (4, (4,)), (True, (1,)), (["ux", "rz", 2], (0, 5, 2)), (["pinned", "rx"], (0, 1, 2, 3)),
    (("ux", "all"), (0, 0, 1, 2, 3, 4, 5)), ([], ()), ([2.9], (2,)),
])
def test_dofs(spec, want):
    assert st._dofs(spec) == want


@pytest.mark.parametrize("spec, message", [
    ("Ux", "unknown degree of freedom 'Ux' (use ux, uy, uz, rx, ry, rz, all, pinned)"),
    (6, "degrees of freedom are 0 to 5 (ux, uy, uz, rx, ry, rz)"),
    (-1, "degrees of freedom are 0 to 5 (ux, uy, uz, rx, ry, rz)"),
    ([0, 7], "degrees of freedom are 0 to 5 (ux, uy, uz, rx, ry, rz)"),
    ([7, "bad"], "unknown degree of freedom 'bad'"),
])
def test_dofs_refused(spec, message):
    with pytest.raises(ValueError) as e:
        st._dofs(spec)
    assert str(e.value).startswith(message)


def test_module_constants():
    assert st.DOF_NAMES == ("ux", "uy", "uz", "rx", "ry", "rz")
    assert list(st._DOF_GROUPS) == ["all", "fixed", "clamped", "pinned", "translations", "rotations"]
    assert st.__doc__.startswith("Beams and shells: frames, trusses of bending members, plates and thin-walled shells.")


# ---- nodes and beams ------------------------------------------------------------------------

def test_nodes():
    s = st.Structure(nodes=[(0, 0), (1, 0), (1, 1)])
    assert s.nodes.shape == (3, 3) and s._nodes[2] == (1.0, 1.0, 0.0)
    assert st.Structure().nodes.shape == (0, 3)
    assert st.Structure(nodes=[]).nodes.shape == (0, 3)
    arr = s.nodes
    arr[0, 0] = 9
    assert s._nodes[0] == (0.0, 0.0, 0.0)
    for bad in [(1,), (1, 2, 3, 4), (0, np.inf), (0, 0, np.nan)]:
        with pytest.raises(ValueError, match="^a node needs two or three finite coordinates$"):
            s.add_node(bad)
    with pytest.raises(ValueError, match="a node needs two or three finite coordinates"):
        s.add_nodes([0, 0, 0])
    with pytest.raises(ValueError):
        s.add_nodes([(0, 0), (1, 1, 1)])
    assert len(s._nodes) == 3
    assert s.add_nodes(np.zeros((2, 3))) == [3, 4]


@pytest.mark.parametrize("index, message", [
    (3, "node 3 does not exist (3 nodes)"), (-1, "node -1 does not exist (3 nodes)"),
    (1.9, "node index 1.9 is not a whole number"), (-0.5, "node index -0.5 is not a whole number"),
])
def test_node_index_refused(index, message):
    s = line()
    with pytest.raises(ValueError, match="^" + message.replace("(", r"\(").replace(")", r"\)") + "$"):
        s.add_beam(0, index, SEC, 1e9)
    assert s.n_beams == 0


def test_add_beam_record():
    s = line()
    assert s.add_beam(0, 2.0, SEC, 200e9) == 0
    assert s.add_beam(np.int64(1), 1, SEC, 1, nu=0, density=2, up=[1, 0], load=(0, 0, -5)) == 1
    assert s.n_beams == 2
    assert s._beams[0] == (0, 2, SEC, 200e9, 0.3, 0.0, (0.0, 0.0, 1.0), (0.0, 0.0, 0.0))
    assert s._beams[1][0:2] == (1, 1) and s._beams[1][3:] == (1.0, 0.0, 2.0, (1.0, 0.0), (0.0, 0.0, -5.0))
    assert s._beams[1][2] is SEC


def test_beam_line():
    s = st.Structure()
    assert s.beam_line((0, 0, 0), (4, 0, 0), 4, SEC, 1e9) == [0, 1, 2, 3, 4]
    assert np.allclose(s.nodes[:, 0], [0, 1, 2, 3, 4])
    assert [b[:2] for b in s._beams] == [(0, 1), (1, 2), (2, 3), (3, 4)]
    assert s.beam_line((0, 0), (0, 3), 3, SEC, 1e9, start_node=4) == [4, 5, 6, 7]
    assert s._nodes[7] == (0.0, 3.0, 0.0)
    assert s.beam_line((9, 9), (9, 9), 1, SEC, 1e9, start_node=0, end_node=7) == [0, 7]
    assert s.n_beams == 8 and len(s._nodes) == 8
    with pytest.raises(ValueError, match="^a beam line needs at least one element$"):
        s.beam_line((0, 0), (1, 0), 0, SEC, 1e9)
    with pytest.raises(TypeError):
        s.beam_line((0, 0), (1, 0), 1.5, SEC, 1e9)
    with pytest.raises(ValueError, match="node 99 does not exist"):
        s.beam_line((0, 0), (1, 0), 3, SEC, 1e9, end_node=99)
    assert len(s._nodes) == 11 and s.n_beams == 8  # the new nodes stay, no beam


# ---- sections -------------------------------------------------------------------------------

def test_section_record():
    s = st.BeamSection(1, 2, 3, 4)
    assert s.as_tuple() == (1, 2, 3, 4, 0.0, 0.0)
    assert st.BeamSection(1, 2, 3, 4) == s and hash(s) == hash(st.BeamSection(1, 2, 3, 4))
    with pytest.raises(AttributeError):
        s.area = 5
    assert "area=1" in repr(s)


def test_section_constructors_call_the_kernel(core):
    class Mine(st.BeamSection):
        pass
    r = Mine.rectangle(1, 2)
    assert type(r) is Mine and r.as_tuple() == (1.0, 2.0, 3.0, 4.0, 0.0, 0.0)
    st.BeamSection.circle(1)
    st.BeamSection.tube(d=1, t=0.25)
    st.BeamSection.i_section(0.2, 0.1, 0.01, 0.02)
    assert core.calls == [("rectangle", 1.0, 2.0), ("circle", 1.0), ("tube", 1.0, 0.25), ("i", 0.2, 0.1, 0.01, 0.02)]
    assert all(type(v) is float for c in core.calls for v in c[1:])


@pytest.mark.parametrize("make, message", [
    (lambda: st.BeamSection.tube(0.1, 0.05), "tube wall thickness must be between 0 and half the diameter"),
    (lambda: st.BeamSection.tube(0.1, 0), "tube wall thickness must be between 0 and half the diameter"),
    (lambda: st.BeamSection.i_section(0.2, 0.1, 0.1, 0.01), "I-section dimensions are inconsistent"),
    (lambda: st.BeamSection.i_section(0.2, 0.1, 0.01, 0.1), "I-section dimensions are inconsistent"),
    (lambda: st.BeamSection.i_section(0.2, 0.1, 0, 0.01), "I-section dimensions are inconsistent"),
    (lambda: st.BeamSection.i_section(0.2, 0.1, 0.01, -0.01), "I-section dimensions are inconsistent"),
])
def test_section_refused(core, make, message):
    with pytest.raises(ValueError, match="^" + message + "$"):
        make()
    assert core.calls == []


def test_real_sections():
    r = st.BeamSection.rectangle(0.1, 0.05)
    assert r.area == pytest.approx(0.005) and r.iz == pytest.approx(4 * r.iy)
    assert st.BeamSection.circle(1) == st.BeamSection.circle(1.0)


# ---- shells, selection, supports, loads ------------------------------------------------------

def test_shells():
    s = line(4)
    assert s.add_shell((0, 1, 2, 3), 0.01, 1e9) == 0
    assert s._shells[0] == ([0, 1, 2, 3], 0.01, 1e9, 0.3, 0.0, 0.0)
    for bad, said in [((0, 1, 2, 2), "$"), ((0, 1, 2, 3, 0), "$"),
                      ((0, 1, 2), r", not a triangle's three: .*element \"quad4\".*SubdivisionAlgorithm 1")]:
        with pytest.raises(ValueError, match="^a shell needs four different nodes" + said):
            s.add_shell(bad, 0.01, 1e9)
    with pytest.raises(ValueError, match="node 9 does not exist"):
        s.add_shell((0, 1, 2, 9), 0.01, 1e9)
    assert s.n_shells == 1
    ids = s.shells_from_mesh(Mesh.rectangle(3, 2, 3, 2, "quad4"), 0.01, 1e9)
    assert list(ids) == list(range(4, 16)) and ids.dtype.kind == "i"
    assert s.n_shells == 7 and np.all(s.nodes[4:, 2] == 0)
    with pytest.raises(ValueError, match=r"^shells need a quad4 mesh: .*Mesh\.SubdivisionAlgorithm 1"):
        s.shells_from_mesh(Mesh.rectangle(1, 1, 1, 1, "tri3"), 0.01, 1e9)
    assert s.n_shells == 7


def test_selection():
    s = st.Structure(nodes=[(0, 0, 0), (1, 2, 0), (0, 5, 1), (1, 2, 0), (1, 2, 2)])
    assert s.nodes_where(lambda x, y, z: x == 0) == [0, 2]
    assert s.nearest_node((1, 2)) == 1
    assert s.nearest_node((1, 2, 1.9)) == 4
    assert st.Structure().nodes_where(lambda x, y, z: True) == []


def test_supports_loads_gravity_solver():
    s = line(6)
    assert s.fix(3) is s
    assert list(s._fixed) == [(3, d) for d in range(6)]
    s._fixed.clear()
    s.fix([1, 2], "pinned").fix(5, "uz", 0.01).fix(1, "ux", 0.5)
    assert list(s._fixed.items()) == [((1, 0), 0.5), ((1, 1), 0.0), ((1, 2), 0.0), ((2, 0), 0.0),
                                      ((2, 1), 0.0), ((2, 2), 0.0), ((5, 2), 0.01)]
    assert s.fix([], "bad", "nonsense") is s
    with pytest.raises(ValueError, match="node 6 does not exist"):
        s.fix([0, 6])
    assert (0, 5) in s._fixed
    assert s.load(2, force=(0, 0, -10)).load(2, force=(0, 0, -5)) is s
    assert s._loads == {(2, 2): -15.0}
    s.load(4, moment=(0, 5, 0))
    assert s._loads[(4, 4)] == 5.0
    for bad in [dict(force=(0, 0)), dict(force=(0, 0, 0, 1)), dict(moment=(1, 2))]:
        with pytest.raises(ValueError, match="needs three components"):
            s.load(1, **bad)
    assert len(s._loads) == 2
    assert st.Structure()._gravity == (0.0, 0.0, 0.0)
    assert s.gravity()._gravity == (0.0, 0.0, -9.81)
    s.set_solver(method="direct").set_solver(direct_mb=512)
    assert s._solver == {"method": "direct", "direct_mb": 512.0}


# ---- the hand-over to the kernel -------------------------------------------------------------

def test_kernel_calls_and_bytes(core):
    s = st.Structure(nodes=[(0, 0, 0), (2, 0, 0), (2, 1, 0), (0, 1, 0), (5, 5, 5)])
    s.add_beam(0, 1, SEC, 210e9, up=(0, 1, 0), load=(0, 0, -3))
    s.add_shell((0, 1, 2, 3), 0.01, 70e9, 0.33, 2700, 100)
    s.fix(0).load(2, force=(0, 0, -10)).load(4, moment=(0, 5, 0))
    s._core()
    block = core.calls[0][1]
    assert isinstance(block, bytes) and len(block) == 5 * 24
    assert struct.unpack("<15d", block)[3] == 2.0 and struct.unpack("<15d", block)[12:] == (5.0, 5.0, 5.0)
    assert core.calls[1:] == [
        ("add_beam", (0, 1, SEC.as_tuple(), 210e9, 0.3, 0.0, [0.0, 1.0, 0.0], [0.0, 0.0, -3.0]), {}),
        ("add_shell", ([0, 1, 2, 3], 0.01, 70e9, 0.33, 2700.0, 100.0), {}),
    ] + [("fix", (0, d, 0.0), {}) for d in range(6)] + [
        ("load", (2, 2, -10.0), {}), ("load", (4, 4, 5.0), {}),
        ("set_gravity", ([0.0, 0.0, 0.0],), {}),
    ]
    core.calls.clear()
    s.set_solver(direct_mb=64)._core()
    assert core.calls[-1] == ("set_solver", (), {"direct_mb": 64.0})


def test_two_nodes_give_48_bytes(core):
    s = st.Structure(nodes=[(0, 0, 0), (2, 0, 0)])
    s.add_beam(0, 1, SEC, 1e9)
    s._core()
    assert core.calls[0][1] == f64(0, 0, 0, 2, 0, 0)


def test_no_members_refused(core):
    s = line(2).fix(0)
    for run in (s.solve, s.modal):
        with pytest.raises(ValueError, match="^the structure has no beams or shells$"):
            run()
    assert core.calls == []


def test_f64():
    buf = f64(1, 2, 3, 4, 5, 6)
    for cols in (None, 0):
        a = st._f64(buf, cols)
        assert a.shape == (6,)
    a = st._f64(buf, 3)
    assert a.tolist() == [[1, 2, 3], [4, 5, 6]]
    a[0, 0] = 9
    assert buf == f64(1, 2, 3, 4, 5, 6) and a.flags.owndata and a.flags.writeable
    for bad, cols in [(buf[:-1], None), (buf, 4)]:
        with pytest.raises(ValueError):
            st._f64(bad, cols)
    assert st._f64(b"", 3).shape == (0, 3)


def solved(core, s, **extra):
    n, b, sh = len(s._nodes), s.n_beams, s.n_shells
    d = {"u": f64(*range(6 * n)), "reactions": f64(*[1.0] * 6 * n),
         "beam_forces": f64(*[0.0] * 12 * b), "shell_n": f64(*[2.0] * 3 * sh), "shell_m": f64(*[3.0] * 3 * sh),
         "shell_vm_top": f64(*range(sh)), "shell_vm_bottom": f64(*[1.5] * sh)}
    d.update(extra)
    core.solve_result = d
    return s.solve()


def test_result_arrays(core):
    s = line(3)
    s.add_beam(0, 1, SEC, 1e9)
    r = solved(core, s)
    assert core.calls[-1] == ("solve", (), {})
    assert r.structure is s and r.u.shape == (3, 6) and r.beam_forces.shape == (1, 2, 6)
    assert r.displacement.tolist() == r.u[:, :3].tolist() and r.rotation.tolist() == r.u[:, 3:].tolist()
    r.displacement[0, 0] = 99
    assert r.u[0, 0] == 99
    assert r.shell_membrane.shape == (0, 3) and r.shell_moment.shape == (0, 3)
    assert r.shell_von_mises.shape == (0,)
    assert type(r.max_displacement) is float
    r.u[:] = 0
    assert r.max_displacement == 0.0
    s2 = line(4)
    s2.add_shell((0, 1, 2, 3), 0.01, 1e9)
    r2 = solved(core, s2, shell_vm_bottom=f64(np.nan))
    assert r2.beam_forces.shape == (0, 2, 6) and r2.beam_stress().shape == (0,)
    assert np.isnan(r2.shell_von_mises[0])


def test_beam_stress():
    h, b = 0.1, 0.05
    sec = st.BeamSection(b * h, h * b ** 3 / 12, b * h ** 3 / 12, 1.0)
    s = line(3)
    s.add_beam(0, 1, sec, 1e9)
    s.add_beam(1, 2, sec, 1e9)
    forces = [[-100, 0, 0, 0, 7, -20], [300, 0, 0, 0, 1, 2], [5, 1, 1, 1, 0, 0], [-8, 1, 1, 1, 0, 0]]
    d = {"u": f64(*[0.0] * 18), "reactions": f64(*[0.0] * 18), "beam_forces": f64(*sum(forces, [])),
         "shell_n": b"", "shell_m": b"", "shell_vm_top": b"", "shell_vm_bottom": b""}
    r = st.StructureResult(s, d)
    want0 = max(abs(N) / (b * h) + 6 * abs(My) / (h * b * b) + 6 * abs(Mz) / (b * h * h)
                for N, _, _, _, My, Mz in forces[:2])
    assert r.beam_stress() == pytest.approx([want0, 8 / (b * h)])
    assert "13 % low for" in st.StructureResult.beam_stress.__doc__
    s.add_beam(0, 2, sec, 1e9)  # added after solving: no row, left out
    assert len(r.beam_stress()) == 2


def test_modal_calls_and_warning(core):
    s = line(2)
    s.add_beam(0, 1, SEC, 1e9, density=1)
    core.modal_result = {"frequency_hz": [1, 2], "shapes": [f64(*[0.5] * 12), f64(*[1.0] * 12)], "converged": 1}
    for arg, n in [((), 6), ((3,), 3), ((2.9,), 2)]:
        m = s.modal(*arg)
        assert core.calls[-1] == ("modal", (n,), {})
    assert m.frequency_hz.dtype == np.float64 and m.shapes[1].shape == (2, 6) and m.converged is True
    core.modal_result = dict(core.modal_result, converged=0)
    with pytest.warns(RuntimeWarning, match="did not converge"):
        m = s.modal(2)
    assert m.converged is False and m.frequency_hz.tolist() == [1.0, 2.0]
    with pytest.raises(KeyError):
        st.StructureModes(s, {"frequency_hz": [1]})


def test_package_root_does_not_load_the_kernel():
    code = ("import sys, kelmora as kx; assert 'kelmora._core' not in sys.modules; "
            "assert 'Structure' in dir(kx) and 'BeamSection' in dir(kx); "
            "assert 'kelmora._core' not in sys.modules; kx.Structure; assert 'kelmora._core' in sys.modules")
    subprocess.run([sys.executable, "-c", code], check=True, env={"PYTHONPATH": ":".join(sys.path)})
