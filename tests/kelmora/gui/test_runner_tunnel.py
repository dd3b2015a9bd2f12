"""A cylinder in the virtual tunnel meshed by gmsh and solved by the flow run: the tunnel
report's coefficients agree with the body force, steady and in time."""

import json
import os
import shutil

import pytest

import kelmora.tunnel as tunnel
from kelmora.gui import project, runner, templates

pytestmark = pytest.mark.skipif(shutil.which("gmsh") is None and not os.environ.get("KELMORA_GMSH"),
                                reason="the gmsh program is not installed")


@pytest.fixture(scope="module")
def cylinder(tmp_path_factory):
    p = project.new_project("cfd", 2)
    g = p["geometry"]
    g["source"] = "build"
    g["features"] = [{"name": "Cyl", "kind": "disk", "op": "add", "params": {"xc": 0, "yc": 0, "r": 0.05}}]
    g["tunnel"].update(on=True, speed=1.0, upstream=2.0, downstream=4.0, side=2.0, body_size=0.02, wake_size=0.05)
    p["bcs"] = tunnel.boundary_conditions(tunnel.settings(g), 2)
    p["bcs"]["inlet"]["vx"] = "2"  # the inlet, not the tunnel setting, sets the speed
    p["fluid"].update(density=1.0, viscosity=0.01)
    p["solver"].update(max_iter=40)
    p["mesh"].update(element="tri3", method="free")
    _, spec = runner.build_mesh(p, str(tmp_path_factory.mktemp("tunnel") / "mesh_1"))
    return p, spec


@pytest.mark.filterwarnings("ignore::kelmora.model.ConvergenceWarning")  # a short run on purpose
def test_steady_tunnel_report(cylinder):
    p, spec = cylinder
    res = runner.solve(p, spec)
    v = res["values"]
    fx, fy = v["forces"]["body"]
    qa = 0.5 * 1.0 * 2.0 ** 2 * v["reference_area"]
    assert v["reference_area"] == pytest.approx(0.1, rel=0.02)
    assert v["coefficients"] == pytest.approx({"Cd": fx / qa, "Cl": fy / qa}) and fx > 0
    assert v["reynolds"] == pytest.approx(1.0 * 2.0 * 0.1 / 0.01)
    assert "KelTunnel (flow along +x at 2 m/s):" in res["summary"].split("\n")
    assert "cp" in res["fields"] and "force_history" not in v


def test_transient_tunnel_report(cylinder):
    p, spec = cylinder
    p = {**p, "solver": {**p["solver"], "steady": False, "steps": 4, "dt": 0.01, "max_outer": 3}}
    msgs = []
    res = runner.solve(p, spec, lambda k, d: msgs.append((k, d)))
    hist = res["values"]["force_history"]
    assert len(hist["t"]) == 4 and hist["t"][-1] == pytest.approx(0.04)
    assert [d for k, d in msgs if k == "progress"] == [0.25, 0.5, 0.75, 1.0]
    # Three outer iterations do not converge these steps: said in the log and the summary, and
    # no shedding is measured from them.
    said = "Warning: 4 of 4 time steps ended unconverged at 3 outer iterations; allow more outer iterations"
    assert any(k == "log" and d.startswith(said) for k, d in msgs)
    lines = res["summary"].split("\n")
    assert lines[1].startswith(said) and "shedding" not in res["values"]
    assert lines[-1].startswith("  The shedding is not measured: time steps ended unconverged")



@pytest.mark.parametrize("limit", [300_000_000, 500_000_000])
def test_the_sphere_in_the_tunnel_meshes_under_an_address_space_limit(tmp_path, limit):
    """gmsh's threads each made a heap of their own, 64 MiB of address space apiece: its 3D
    meshing aborted on an allocation (SIGABRT) under limits of 300-600 MB of which it used a
    fraction. The mesh is the one made without a limit."""
    from user_support import run_capped
    code = f"""if True:
        import json
        from kelmora.gui import runner, templates
        mesh, _ = runner.build_mesh(templates.sphere_tunnel_3d(), {str(tmp_path / "capped")!r})
        print(json.dumps([mesh.n_nodes, mesh.n_cells]))
    """
    out = run_capped(code, env={"OMP_NUM_THREADS": "16"}, memory=limit, timeout=120)
    assert out.returncode == 0, out.stderr[-2000:]
    free, _ = runner.build_mesh(templates.sphere_tunnel_3d(), str(tmp_path / "free"))
    assert json.loads(out.stdout.splitlines()[-1]) == [free.n_nodes, free.n_cells]
