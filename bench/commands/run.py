"""The main window's commands under Xvfb: `changed()` on a project of 100 features and 2,000
sketch entities (target 20 ms: it runs at every edit), and the CSV export of a 1,000,000-node
result with 12 fields (target 3 s, and at least 3 times less than Python's csv module writing
the same table). Runs itself under xvfb-run when there is no display."""

import csv
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from timing import ONE_CORE, load, quietest_core, spread, take_turns, with_one_core  # noqa: E402

XVFB = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -dpi 96"]


class Mesh:
    """The members of the mesh object that the CSV export reads."""

    def __init__(self, nodes):
        self.nodes, self.dim, self.n_nodes = nodes, 3, len(nodes)


def main():
    os.environ["KELMORA_HOME"] = tempfile.mkdtemp(prefix="kelmora_bench_")
    import tkinter

    import numpy as np

    from kelmora.gui import app as A
    from kelmora.gui import settings

    root = tkinter.Tk()
    a = A.App(root, settings.load())
    root.update_idletasks()

    # changed() on a large feature project.
    p = a.project
    sketch = {"entities": [{"type": "line", "p": [i * 0.001, 0.0], "q": [i * 0.001, 0.01], "construction": False}
                           for i in range(20)], "constraints": [], "plane": "XY"}
    p["geometry"]["source"] = "build"
    p["geometry"]["features"] = [{"kind": "extrude", "name": f"Extrude {i}", "op": "add",
                                  "params": {"distance": 0.01, "sketches": [dict(sketch)]}} for i in range(100)]
    a.show_step("analysis", save=False)
    n = [0]

    def edit():
        n[0] += 1
        p["thickness"] = 0.001 * n[0]
        a.changed()

    print(f"  medians of 5 or more runs (least-most); {load()}", flush=True)
    t, _ = spread(edit, repeat=7)
    print(f"  changed(), 100 features, 2000 entities  {t.ms(1)}   (target 20 ms)", flush=True)

    # CSV export of a large result.
    rows, nf = 1_000_000, 12
    rng = np.random.default_rng(1)
    nodes = rng.random((rows, 3))
    fields = {f"f{i}": {"label": f"Field {i}", "kind": None, "loc": "node", "values": rng.random(rows)}
              for i in range(nf)}
    a.result, a.result_mesh = {"fields": fields, "default": "f0", "modes": []}, Mesh(nodes)
    out = os.path.join(os.environ["KELMORA_HOME"], "r.csv")
    A.filedialog.asksaveasfilename = lambda **k: out
    def python_csv():
        with open(out + ".py.csv", "w", newline="", encoding="utf-8") as f:
            w = csv.writer(f)
            w.writerow(["x (m)", "y (m)", "z (m)"] + [f"Field {i}" for i in range(nf)])
            cols = [nodes[:, 0], nodes[:, 1], nodes[:, 2]] + [fields[f"f{i}"]["values"] for i in range(nf)]
            for r in zip(*[c.tolist() for c in cols]):
                w.writerow([format(v, ".9g") for v in r])

    core = quietest_core()
    turns = take_turns(with_one_core({"ours": a.export_csv, "python": python_csv}, core), 5)
    t_ours, t_py = turns.spread("ours"), turns.spread("python")
    print(f"  CSV export, 1e6 nodes, 12 fields        {t_ours.s(2)}    (target 3 s; one core "
          f"{turns.spread('ours' + ONE_CORE).s(2)})", flush=True)
    print(f"  Python's csv module (one thread), same table         {t_py.s(2)}    ({t_py / t_ours:.1f} times slower; target 3; "
          f"one core {turns.spread('python' + ONE_CORE).s(2)})", flush=True)
    print(f"  ({turns.order}; one core: every thread pinned to core {core}; {turns.load()})", flush=True)
    with open(out, "rb") as f1, open(out + ".py.csv", "rb") as f2:
        print("  same bytes as Python's csv module:", f1.read() == f2.read(), flush=True)


if __name__ == "__main__":
    if not os.environ.get("DISPLAY") and "--no-xvfb" not in sys.argv:
        sys.exit(subprocess.call(XVFB + [sys.executable, os.path.abspath(__file__), "--no-xvfb"]))
    main()
