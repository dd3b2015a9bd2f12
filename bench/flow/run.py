"""Validation runs of the flow solver that are too heavy for the tests, with the time of each
(one run each: these check answers against references and time nothing against a peer;
bench/openfoam and bench/flow_iter give the medians of timed runs beside OpenFOAM):

- DFG 2D-1 (cylinder in a channel, Re 20) on finer quadrilateral and triangular meshes:
  drag coefficient against the reference 5.5795;
- the differentially heated square cavity at Ra 1e4 on finer grids: mean Nusselt number
  against 2.243;
- the cylinder at Re 100 in time (BDF2): Strouhal number of the vortex shedding against
  0.164 and the mean drag coefficient;
- turbulent channel flow at Re 20 000 with the k-omega SST model, resolved to the wall and
  with wall functions: friction coefficient against 0.00599 (direct simulation, Re_tau 550);
- the sphere at Re 20 of worked example 19 (KelTunnel, tetrahedra) on its mesh and finer
  ones, and on three levels of structured hexahedra in the same tunnel (hex_sphere.py):
  drag coefficient against the correlation's 2.735 (the tunnel's walls raise it a little),
  split into pressure and friction; each family of meshes extrapolated (error as N^(-2/3)),
  and hexahedra and tetrahedra compared (they must agree within 1 %);
- creeping flow past that sphere on the same tetrahedra, the tunnel's faces given Stokes's
  velocity: drag against Stokes's 6 pi mu a U (exact on any enclosure);
- the plane channel at Re 200 on tetrahedra cut from flat or long boxes (aspect 28 to 150):
  the pressure gradient fitted over the cells, the pressure drop from inlet to outlet and the
  wall shear, each against Poiseuille's, and how far the cell pressures stray from a line.

`run.py --sphere-box` runs the steady sphere at Re 100 in the box [-10, 20] x [-10, 10]^2 on
145,333 graded tetrahedra (size 0.04 + 0.13 (r - 0.5), at most 1.5) with the defaults: the
iterations, the seconds, the drag coefficient against the published 1.09 and how the run
recovered where its residuals grew (1,267 iterations: 7 to 19 minutes on four cores, as
busy as the machine is).

`run.py --sphere-re100 [body_size wake_size]` runs the steady sphere at Re 100 in a wide tunnel
(side 10) alone: the drag coefficient against the published 1.09, or where the iterations stall
or diverge (101,957 tetrahedra with the default sizes 0.045 and 0.2: about 7 minutes; finer
body meshes take longer).

Meshes are made by the gmsh program in a temporary folder. `run.py --hex-sphere` runs the
sphere's tetrahedra and hexahedra alone (about 5 minutes on 12 cores).
"""

import os
import sys
import tempfile
import time

import numpy as np

from kelmora.model import Flow, Mesh

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "..", "tests", "kelmora")]
from flow_support import GMSH, channel_geo, dfg_geo, gmsh_mesh, shedding_geo, sphere_box_geo  # noqa: E402
from hex_sphere import hex_sphere_mesh  # noqa: E402


def dfg(folder):
    for label, fine, coarse in [("quad", 0.0035, 0.02), ("quad", 0.0025, 0.012), ("tri", 0.0035, 0.02),
                                ("tri", 0.0025, 0.012)]:
        m = gmsh_mesh(folder, "dfg", dfg_geo(fine, coarse, quads=label == "quad"))
        f = Flow(m, 1.0, 0.001)
        f.inlet("inlet", lambda x, y, z: [4 * 0.3 * y * (0.41 - y) / 0.41 ** 2, 0.0])
        f.outlet("outlet", 0.0)
        f.settings(tol=1e-6, max_iter=3000)
        t = time.perf_counter()
        r = f.solve()
        dt = time.perf_counter() - t
        cd = 2 * f.force("cylinder")["total"][0] / (0.2 ** 2 * 0.1)
        print(f"DFG 2D-1, {m.n_cells} {label} cells: Cd {cd:.4f} (reference 5.5795, {100 * (cd / 5.5795 - 1):+.2f} %), "
              f"{r['iteration']} iterations, converged {r['converged']}, {dt:.1f} s", flush=True)


def cavity():
    ra, pr = 1e4, 0.71
    nu = (pr / ra) ** 0.5
    alpha = nu / pr
    for n in (40, 80):
        f = Flow(Mesh.rectangle(1.0, 1.0, n, n, "quad4", 1.0), 1.0, nu, conductivity=alpha, specific_heat=1.0,
                 expansion=1.0, reference_temperature=0.5)
        f.wall("left", temperature=1.0)
        f.wall("right", temperature=0.0)
        f.settings(energy=True, gravity=[0.0, -1.0], tol=1e-7, max_iter=3000)
        f.initial(temperature=0.5)
        t = time.perf_counter()
        r = f.solve()
        dt = time.perf_counter() - t
        nusselt = f.heat_flow("left") / alpha
        print(f"Heated cavity Ra 1e4, {n} x {n}: Nu {nusselt:.4f} (reference 2.243, {100 * (nusselt / 2.243 - 1):+.2f} %), "
              f"{r['iteration']} iterations, {dt:.1f} s", flush=True)


def shedding(folder, dt=0.1, settle=5.0, duration=120.0):
    m = gmsh_mesh(folder, "shedding", shedding_geo(near=0.05, wake=0.15, far=1.0))
    f = Flow(m, 1.0, 0.01)
    f.outlet("outlet", 0.0)
    f.symmetry("sides")
    f.settings(tol=1e-5, alpha_u=0.9)
    f.initial(velocity=[1.0, 0.0])
    t = time.perf_counter()
    # Blowing slightly upwards for a while breaks the symmetry of the start.
    f.inlet("inlet", [1.0, 0.1])
    f.advance(dt, int(round(settle / dt)), max_outer=10)
    f.inlet("inlet", [1.0, 0.0])
    h = f.advance(dt, int(round(duration / dt)), max_outer=10, monitor_forces=["body"])["forces"]["body"]
    wall = time.perf_counter() - t
    time_, cd, cl = h[:, 0], 2 * h[:, 1], 2 * h[:, 2]
    late = time_ > time_[0] + 0.5 * (time_[-1] - time_[0])
    ts, cls, cds = time_[late], cl[late], cd[late]
    up = np.where((cls[:-1] < 0) & (cls[1:] >= 0))[0]
    crossings = ts[up] - cls[up] * (ts[up + 1] - ts[up]) / (cls[up + 1] - cls[up])
    if len(crossings) < 3:
        print(f"Cylinder Re 100: no periodic shedding found ({wall:.1f} s)")
        return
    st = 1.0 / np.mean(np.diff(crossings))
    whole = (ts >= crossings[0]) & (ts <= crossings[-1])
    print(f"Cylinder Re 100, {m.n_cells} cells, dt {dt}: Strouhal {st:.4f} (reference 0.164, {100 * (st / 0.164 - 1):+.2f} %), "
          f"mean Cd {cds[whole].mean():.3f}, lift amplitude {cls.max():.3f}, {len(crossings) - 1} periods, "
          f"{len(h)} steps in {wall:.1f} s", flush=True)


def channel(folder):
    length = 250.0
    for label, ny, q, wf in [("resolved to the wall", 40, 1.15, False), ("wall functions", 8, 1.0, True)]:
        m = gmsh_mesh(folder, "channel", channel_geo(length, 150, ny, q))
        f = Flow(m, 1.0, 1e-4)
        f.inlet("inlet", [1.0, 0.0])
        f.outlet("outlet", 0.0)
        f.turbulence("sst", wall_functions=wf)
        f.settings(tol=1e-5, max_iter=3000, alpha_u=0.7)
        t = time.perf_counter()
        r = f.solve()
        dt = time.perf_counter() - t
        c = f.centres
        far = (c[:, 0] > 0.6 * length) & (c[:, 0] < 0.9 * length)
        cf = -2.0 * np.polyfit(c[far, 0], f.pressure[far], 1)[0]
        print(f"Turbulent channel Re 20 000, SST {label}, {m.n_cells} cells: Cf {cf:.5f} "
              f"(DNS 0.00599, {100 * (cf / 0.00599 - 1):+.2f} %; Dean 0.00614), {r['iteration']} iterations, {dt:.1f} s",
              flush=True)


def solve_sphere(m):
    """Re 20 past the sphere of diameter 1 in the example's tunnel: the drag coefficient, its
    pressure part, the iterations, whether it converged and the seconds."""
    f = Flow(m, 1.0, 0.05)
    f.inlet("inlet", [1.0, 0.0, 0.0])
    f.outlet("outlet", 0.0)
    f.symmetry("sides")
    f.settings(tol=1e-6, max_iter=3000)
    t = time.perf_counter()
    r = f.solve()
    dt = time.perf_counter() - t
    force = f.force("body")
    cd, cdp = (force[k][0] / (0.5 * np.pi / 4) for k in ("total", "pressure"))
    return cd, cdp, r["iteration"], r["converged"], dt


def sphere(folder):
    """The tetrahedra's series: the cells and drag coefficients of each family of meshes (one
    body and wake size, the far field refined)."""
    from kelmora.gui import runner, templates

    # The example's mesh, the finer one of its description (with a flat wall cell), and two
    # families whose far field is refined.
    meshes = [(0.045, 0.2, 0.75), (0.028, 0.2, 0.55), (0.045, 0.2, 0.5), (0.045, 0.2, 0.35), (0.03, 0.12, 0.5),
              (0.03, 0.12, 0.35)]
    families = {}
    for size, wake, far in meshes:
        p = templates.sphere_tunnel_3d()
        p["geometry"]["tunnel"].update(body_size=size, wake_size=wake)
        p["mesh"]["size"] = far
        m, _ = runner.build_mesh(p, folder)
        cd, cdp, iterations, converged, dt = solve_sphere(m)
        families.setdefault(f"body {size}, wake {wake}", []).append((m.n_cells, cd))
        print(f"Sphere Re 20 in KelTunnel, body size {size}, wake {wake}, far field {far}, {m.n_cells} tetrahedra: Cd {cd:.4f} = "
              f"{cdp:.4f} pressure + {cd - cdp:.4f} friction (correlation 2.735, {100 * (cd / 2.735 - 1):+.2f} %), "
              f"{iterations} iterations, converged {converged}, {dt:.1f} s on {len(os.sched_getaffinity(0))} cores",
              flush=True)
    return families


def hex_sphere(folder, levels=(12, 17, 24)):
    """The same flow on the structured hexahedra of hex_sphere.py; returns the cells and drag
    coefficients."""
    series = []
    for n in levels:
        m = hex_sphere_mesh(folder, n)
        cd, cdp, iterations, converged, dt = solve_sphere(m)
        series.append((m.n_cells, cd))
        print(f"Sphere Re 20 in KelTunnel, hexahedra level {n}, {m.n_cells} cells: Cd {cd:.4f} = {cdp:.4f} pressure "
              f"+ {cd - cdp:.4f} friction (correlation 2.735, {100 * (cd / 2.735 - 1):+.2f} %), {iterations} iterations, "
              f"converged {converged}, {dt:.1f} s on {len(os.sched_getaffinity(0))} cores", flush=True)
    return series


def richardson(coarse, fine):
    """The drag extrapolated from two meshes (cells, Cd) whose error goes as N^(-2/3)."""
    (n1, c1), (n2, c2) = coarse, fine
    w1, w2 = n1 ** (2 / 3), n2 ** (2 / 3)
    return (c2 * w2 - c1 * w1) / (w2 - w1)


def observed_order(series):
    """The order p in the cell size N^(-1/3) that three meshes (cells, Cd) of one family show,
    Cd = C + A h^p, or None when they do not converge monotonically."""
    if len(series) < 3:
        return None
    (n1, c1), (n2, c2), (n3, c3) = sorted(series)[-3:]
    h1, h2, h3 = (n ** (-1 / 3) for n in (n1, n2, n3))
    ratio = (c2 - c1) / (c3 - c2) if c3 != c2 else -1.0
    if ratio <= 0:
        return None

    def gap(p):
        return (h1**p - h2**p) / (h2**p - h3**p) - ratio

    lo, hi = 0.05, 8.0
    if gap(lo) * gap(hi) > 0:
        return None
    for _ in range(100):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if gap(lo) * gap(mid) > 0 else (lo, mid)
    return 0.5 * (lo + hi)


def compare_sphere(tets, hexes):
    """Prints the extrapolations of each family of meshes (its two finest) and whether hexahedra
    and tetrahedra agree within 1 %, on the finest meshes and extrapolated."""
    extrapolated = {}
    for label, series in [(f"tetrahedra, {k}", v) for k, v in tets.items()] + [("hexahedra", hexes)]:
        ordered = sorted(series)
        if len(ordered) < 2:
            continue
        extrapolated[label] = richardson(*ordered[-2:])
        pairs = ", ".join(f"{richardson(a, b):.4f} ({a[0]:,} and {b[0]:,} cells)" for a, b in zip(ordered, ordered[1:]))
        order = observed_order(ordered)
        print(f"Sphere Re 20, {label}, extrapolated (error as N^(-2/3)): {pairs}"
              + (f"; observed order {order:.2f} in the cell size" if order is not None else ""), flush=True)
    fine_t = max(c for series in tets.values() for c in series)
    fine_h = max(hexes)
    rows = [(f"finest meshes ({fine_t[0]:,} and {fine_h[0]:,} cells)", fine_t[1], fine_h[1])]
    rows += [(f"extrapolated, {k}", v, extrapolated["hexahedra"]) for k, v in extrapolated.items() if k != "hexahedra"]
    for label, a, b in rows:
        gap = 100 * (a / b - 1)
        print(f"Sphere Re 20, tetrahedra against hexahedra, {label}: {a:.4f} against {b:.4f}, {gap:+.2f} % "
              f"({'within' if abs(gap) <= 1 else 'beyond'} 1 %)", flush=True)


def stretched_channel():
    """A 10 x 1 x 1 channel (10 x 1 in 2D), walls at y = 0 and 1, the other sides symmetry
    planes, the inlet given Poiseuille's profile: the flow is fully developed throughout, and
    the exact pressure falls by 12 mu U L / H^2 = 0.6."""
    from kelmora import quality

    mu = 1.0 / 200.0
    for cells in ((2, 30), (4, 30), (10, 20, 1), (4, 24, 24), (4, 24, 4), (2, 30, 30)):
        if len(cells) == 2:  # the same channel in 2D, on triangles
            m = Mesh.rectangle(10.0, 1.0, *cells, "tri3")
            f = Flow(m, 1.0, mu)
            f.inlet("left", lambda x, y, z: [6.0 * y * (1.0 - y), 0.0])
        else:
            m = Mesh.cuboid(10.0, 1.0, 1.0, *cells, "tet4")
            f = Flow(m, 1.0, mu)
            f.inlet("left", lambda x, y, z: [6.0 * y * (1.0 - y), 0.0, 0.0])
            f.symmetry("front")
            f.symmetry("back")
        f.outlet("right")
        f.settings(tol=1e-6, max_iter=3000)
        t = time.perf_counter()
        r = f.solve()
        dt = time.perf_counter() - t
        c, p = f.centres, f.pressure
        fit = np.polyfit(c[:, 0], p, 1)
        drop = -f.force("left")["pressure"][0]
        shear = f.force("bottom")["viscous"][0] + f.force("top")["viscous"][0]
        stray = np.abs(p - np.polyval(fit, c[:, 0])).max()
        kind = "tetrahedra" if len(cells) == 3 else "triangles"
        print(f"Channel Re 200 on {kind} cut from {' x '.join(map(str, cells))} (aspect "
              f"{quality.aspect_ratio(m).max():.0f}), {m.n_cells} cells: fitted gradient {-fit[0] / (12 * mu):.4f}, "
              f"drop {drop / 0.6:.4f}, wall shear {shear / 0.6:.4f} of Poiseuille's; cell pressures up to "
              f"{100 * stray / 0.6:.1f} % of the drop off the fitted line; {r['iteration']} iterations, "
              f"converged {r['converged']}, {dt:.1f} s", flush=True)


def sphere_re100(folder, size=0.045, wake=0.2, far=0.75, side=10.0):
    """The steady sphere at Re 100 in a tunnel twice as wide as the example's: Cd against 1.09."""
    from kelmora.gui import runner, templates

    p = templates.sphere_tunnel_3d()
    p["geometry"]["tunnel"].update(body_size=size, wake_size=wake, side=side)
    p["mesh"]["size"] = far
    m, _ = runner.build_mesh(p, folder)
    f = Flow(m, 1.0, 0.01)
    f.inlet("inlet", [1.0, 0.0, 0.0])
    f.outlet("outlet", 0.0)
    f.symmetry("sides")
    f.settings(tol=1e-6, max_iter=3000)
    history = []
    t = time.perf_counter()
    try:
        r = f.solve(callback=lambda d: history.append(d) or True)
        cd = f.force("body")["total"][0] / (0.5 * np.pi / 4)
        outcome = f"Cd {cd:.4f} (published 1.09, {100 * (cd / 1.09 - 1):+.2f} %), converged {r['converged']}"
    except RuntimeError as e:
        outcome = f"stopped: {e}"
    last = history[-1] if history else {"iteration": 0, "continuity": float("nan"), "momentum": float("nan")}
    print(f"Sphere Re 100 in a tunnel of side {side}, {m.n_cells} tetrahedra: {outcome}; {last['iteration']} "
          f"iterations, residuals {last['continuity']:.1e} and {last['momentum']:.1e}, "
          f"{time.perf_counter() - t:.0f} s", flush=True)


def sphere_box(folder):
    """The steady sphere at Re 100 on the graded tetrahedra of a box 30 x 20 x 20 with the
    default settings: Cd against the published 1.09, and what the run's recoveries did."""
    m = gmsh_mesh(folder, "sphere_box", sphere_box_geo(), dim=3, timeout=600)
    f = Flow(m, 1.0, 0.01)
    f.inlet("inlet", [1.0, 0.0, 0.0])
    f.outlet("outlet", 0.0)
    f.symmetry("sides")
    t = time.perf_counter()
    try:
        r = f.solve()
        cd = f.force("body")["total"][0] / (0.5 * np.pi / 4)
        outcome = (f"Cd {cd:.4f} (published 1.09, {100 * (cd / 1.09 - 1):+.2f} %), converged {r['converged']} in "
                   f"{r['iteration']} iterations" + "".join(f"; {note}" for note in r["notes"]))
    except RuntimeError as e:
        outcome = f"stopped: {e}"
    print(f"Sphere Re 100 in the box [-10, 20] x [-10, 10]^2, {m.n_cells} tetrahedra: {outcome}; "
          f"{time.perf_counter() - t:.0f} s on {len(os.sched_getaffinity(0))} cores", flush=True)


def creeping_sphere(folder):
    from kelmora.gui import runner, templates

    a = 0.5

    def stokes(x, y, z):
        X = np.array([x, y, z])
        r = np.linalg.norm(X)
        e = np.array([1.0, 0.0, 0.0])
        return list(e - 0.75 * a * (e / r + x * X / r**3) - 0.25 * a**3 * (e / r**3 - 3 * x * X / r**5))

    for size, wake in ((0.08, 0.2), (0.045, 0.2), (0.028, 0.12)):
        p = templates.sphere_tunnel_3d()
        p["geometry"]["tunnel"].update(body_size=size, wake_size=wake)
        m, _ = runner.build_mesh(p, folder)
        f = Flow(m, 1e-3, 1.0)
        for name in ("inlet", "outlet", "sides"):
            f.inlet(name, stokes)
        f.settings(tol=1e-5, max_iter=3000)
        r = f.solve()
        force = f.force("body")
        exact = 6 * np.pi * a
        print(f"Creeping flow past the sphere, body size {size}, {m.n_cells} tetrahedra: drag / Stokes "
              f"{force['total'][0] / exact:.4f} (pressure {3 * force['pressure'][0] / exact:.4f}, viscous "
              f"{1.5 * force['viscous'][0] / exact:.4f} of theirs), {r['iteration']} iterations", flush=True)


if __name__ == "__main__":
    if GMSH is None:
        sys.exit("the gmsh program is needed to make the benchmark meshes")
    with tempfile.TemporaryDirectory() as folder:
        if sys.argv[1:] == ["--hex-sphere"]:
            compare_sphere(sphere(folder), hex_sphere(folder))
            sys.exit()
        if sys.argv[1:] == ["--sphere-box"]:
            sphere_box(folder)
            sys.exit()
        if sys.argv[1:2] == ["--sphere-re100"]:
            sphere_re100(folder, *(float(v) for v in sys.argv[2:4]))
            sys.exit()
        dfg(folder)
        cavity()
        channel(folder)
        stretched_channel()
        compare_sphere(sphere(folder), hex_sphere(folder))
        creeping_sphere(folder)
        sphere_box(folder)
        shedding(folder)
