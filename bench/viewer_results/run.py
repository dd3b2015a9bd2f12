"""The result pictures' arithmetic and drawing: principal stresses of 1,000,000 stress rows
against numpy.linalg.eigh on the same stack (target 0.1 s and 5 times faster), even sampling
of 1,000,000 3D points down to 6000 against the NumPy steps (target 30 ms), each pair taking
turns round by round with the same runs pinned to one core with one thread beside, and "contours"
and the start of "particles" on a 200,000-triangle 2D nodal field (targets 1.0 s and 2 s) with
the time of one particles frame (target 10 ms).
Runs itself under xvfb-run when there is no display."""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from timing import ONE_CORE, OUR_THREADS, Spread, load, quietest_core, spread, take_turns, with_one_core  # noqa: E402


def numpy_even_sample(points, n):
    import numpy as np

    lo, hi = points.min(0), points.max(0)
    span = np.maximum(hi - lo, 1e-300)
    axes = [j for j in range(points.shape[1]) if span[j] > 1e-9 * span.max()]
    k = max(1, int(round(n ** (1 / max(len(axes), 1)))))
    key = np.zeros(len(points), np.int64)
    for j in axes:
        c = np.minimum(((points[:, j] - lo[j]) / span[j] * k).astype(np.int64), k)
        key = key * (k + 1) + c
    return np.sort(np.unique(key, return_index=True)[1])


def main():
    import numpy as np

    from kelmora.gui import viewer as V

    core = quietest_core()
    print(f"medians of 5 or more (least-most); ours on its default threads (at most {OUR_THREADS}), NumPy "
          f"{np.__version__} on one; one core: every thread pinned to core {core}; {load()}")
    rng = np.random.default_rng(0)
    stress = rng.normal(size=(1_000_000, 6))
    M = np.zeros((len(stress), 3, 3))
    for (i, j), c in {(0, 0): 0, (1, 1): 1, (2, 2): 2, (1, 2): 3, (0, 2): 4, (0, 1): 5}.items():
        M[:, i, j] = M[:, j, i] = stress[:, c]
    turns = take_turns(with_one_core({"ours": lambda: V.principal_directions(stress, 3),
                                      "numpy": lambda: np.linalg.eigh(M)}, core), 5)
    t_ours, t_np = turns.spread("ours"), turns.spread("numpy")
    print(f"principal_directions 1e6 rows: {t_ours.s(3)} (target 0.1 s); numpy eigh {t_np.s(3)}; "
          f"{t_np / t_ours:.1f} times faster (target 5); on one core: ours {turns.spread('ours' + ONE_CORE).s(3)}, "
          f"numpy {turns.spread('numpy' + ONE_CORE).s(3)}; {turns.order}; {turns.load()}")

    pts = rng.random((1_000_000, 3))
    turns = take_turns(with_one_core({"ours": lambda: V.even_sample(pts, 6000),
                                      "numpy": lambda: numpy_even_sample(pts, 6000)}, core), 5)
    t_ours, t_np = turns.spread("ours"), turns.spread("numpy")
    idx = turns.values("ours")[-1]
    assert all(np.array_equal(a, idx) for side in turns.names for a in turns.values(side))
    print(f"even_sample 1e6 -> {len(idx)}: {t_ours.ms(1)} (target 30 ms); NumPy steps {t_np.ms(0)}; on one core: "
          f"ours {turns.spread('ours' + ONE_CORE).ms(1)}, NumPy {turns.spread('numpy' + ONE_CORE).ms(0)}; "
          f"{turns.order}; {turns.load()}")

    import tkinter as tk

    from kelmora.model import Mesh

    mesh = Mesh.rectangle(4.0, 1.0, 632, 158, "tri3", 0.0)  # about 200,000 triangles
    root = tk.Tk()
    root.geometry("800x600+0+0")
    v = V.Viewer(root)
    v.pack(fill="both", expand=True)
    for _ in range(20):
        root.update()
    x, y = mesh.nodes[:, 0], mesh.nodes[:, 1]
    values = np.sin(3 * x) * np.cos(5 * y)
    v.view.update(style="contours")

    def contours():
        v.result(mesh, values, "field")
        v.canvas.draw()
    t, _ = spread(contours)
    print(f"contours of {mesh.n_cells} triangles: {t.s(2)} (target 1.0 s)")
    vel = np.c_[1 + 0 * x, np.sin(x)]
    v.view.update(style="particles", particles=400)
    starts = []
    real = v._start_particles

    def timed(*args):
        t = time.perf_counter()
        real(*args)
        starts.append(time.perf_counter() - t)
    v._start_particles = timed
    whole, _ = spread(lambda: v.result(mesh, values, "field",
                                       vectors={"points": mesh.nodes, "vectors": vel, "kind": "vector"}))
    print(f"particles on {mesh.n_cells} triangles: start {Spread(starts).s(2)} (target 2 s), "
          f"whole picture {whole.s(2)}")
    for _ in range(5):
        root.update()
    st = v._particles
    frames = []
    for _ in range(30):  # one frame each: move, reseed, recolour and blit
        t = time.perf_counter()
        v._tick()
        frames.append(time.perf_counter() - t)
    print(f"particles frame on {mesh.n_cells} triangles: {Spread(frames[3:]).ms(1)} (target 10 ms; "
          f"{len(st['pts'])} particles, blitted: {st['bg'] is not None})")
    v.stop_particles()
    root.destroy()


if __name__ == "__main__":
    if not os.environ.get("DISPLAY") and not os.environ.get("KX_BENCH_CHILD"):
        env = dict(os.environ, KX_BENCH_CHILD="1")
        sys.exit(subprocess.call(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -dpi 96", sys.executable,
                                  os.path.abspath(__file__)], env=env))
    main()
