"""The solver process for real: each analysis run through `worker` in a spawned process, the
messages drained from the queue, and a flow run stopped through the event."""

import multiprocessing as mp
import os
import queue as queues
import threading
import time

import pytest

from kelmora.gui import project, runner

HERE = os.path.dirname(os.path.abspath(__file__))
RECT = {"kind": "rectangle", "lx": 1.0, "ly": 0.2, "nx": 8, "ny": 2, "element": "quad4", "grading": 0.0}
SQUARE = {"kind": "rectangle", "lx": 1.0, "ly": 1.0, "nx": 8, "ny": 8, "element": "quad4", "grading": 0.0}
CTX = mp.get_context("spawn")


@pytest.fixture(scope="module", autouse=True)
def child_path():
    # The spawned interpreter finds the package and the test's process targets on its path.
    old = os.environ.get("PYTHONPATH")
    paths = [os.path.dirname(runner.__file__).rsplit(os.sep, 2)[0], HERE] + ([old] if old else [])
    os.environ["PYTHONPATH"] = os.pathsep.join(paths)
    yield
    if old is None:
        del os.environ["PYTHONPATH"]
    else:
        os.environ["PYTHONPATH"] = old


def run(p, spec, target=runner.worker, stop_after=None, timeout=120):
    """Starts the process, drains the queue until the final message; sets the stop event once
    `stop_after` (kind, count[, delay in s]) messages of that kind arrived, after the delay."""
    q, ev = CTX.Queue(), CTX.Event()
    proc = CTX.Process(target=target, args=(p, spec, q, ev), daemon=True)
    proc.start()
    msgs, times, end = [], [], time.time() + timeout
    try:
        while time.time() < end:
            try:
                kind, data = q.get(timeout=1.0)
            except queues.Empty:
                assert proc.is_alive() or not q.empty(), "the solver process ended without a final message"
                continue
            msgs.append((kind, data))
            times.append(time.time())
            if stop_after and sum(k == stop_after[0] for k, _ in msgs) == stop_after[1] and kind == stop_after[0]:
                threading.Timer(stop_after[2] if len(stop_after) > 2 else 0.0, ev.set).start()
            if kind in ("done", "error"):
                break
        proc.join(30)
        assert proc.exitcode == 0
        assert q.empty()
    finally:
        if proc.is_alive():
            proc.terminate()
    return msgs, times


def check_sequence(msgs, times, final="done"):
    kinds = [k for k, _ in msgs]
    assert kinds[-1] == final and kinds.count("done") + kinds.count("error") == 1
    assert kinds[0] == "log" and all(k in ("log", "residual", "progress") for k in kinds[:-1])
    assert all(isinstance(d, str) and not d.endswith("\n") for k, d in msgs if k == "log")
    res_times = [t for (k, _), t in zip(msgs, times) if k == "residual"]
    # The residuals were put at least 0.1 s apart; their arrival keeps most of that spacing.
    assert all(b - a > 0.05 for a, b in zip(res_times, res_times[1:]))
    # So was the progress of a run in time, short of its end, which is always sent.
    progress = [(d, t) for (k, d), t in zip(msgs, times) if k == "progress"]
    short = [t for d, t in progress if d < 1.0]
    assert all(b - a > 0.05 for a, b in zip(short, short[1:]))
    assert [d for d, _ in progress] == sorted(d for d, _ in progress)
    return msgs[-1][1]


def proj(analysis, bcs, **solver):
    p = project.new_project(analysis, 2)
    p["bcs"] = bcs
    p["solver"].update(solver)
    p["_display"] = {"language": "en", "units": None}
    return p


BEAM = {"left": {"type": "fixed"}, "right": {"type": "force", "fx": "0", "fy": "-1000"}}


@pytest.mark.parametrize("analysis, solver, target, first_line", [
    ("static", {}, "windowless_worker", "Maximum displacement"),
    ("modal", {"modes": 2}, runner.worker, "Natural frequencies:"),
    ("transient", {"t_steps": 10, "t_dt": 1e-4}, runner.worker, "Transient solution to t = "),
    ("static", {"plastic": True, "load_steps": 2, "model2d": None}, "fake_plastic_worker",
     "Elastoplastic solution"),
])
def test_structural_runs_in_the_solver_process(analysis, solver, target, first_line):
    p = proj(analysis, BEAM, **solver)
    p["model2d"] = "plane_strain"
    if isinstance(target, str):
        import runner_child
        target = getattr(runner_child, target)
    msgs, times = run(p, RECT, target)
    res = check_sequence(msgs, times)
    assert res["analysis"] == analysis and res["summary"].startswith(first_line)
    assert msgs[0][1].startswith("Mesh: 27 nodes, 16 cells") and msgs[-2][1].startswith("Finished in ")
    if solver.get("plastic"):
        assert res["values"]["load_reached"] == 1.0 and res["default"] == "eq_plastic_strain"


def test_heat_run_and_errors_in_the_solver_process():
    p = proj("thermal", {"left": {"type": "temperature", "t": "100"},
                         "right": {"type": "convection", "h": "10", "t_inf": "20"}})
    res = check_sequence(*run(p, RECT))
    assert set(res["values"]["heat_in"]) == {"left", "right"}
    # A user problem is reported as its text alone, found by the checks before anything runs.
    p["bcs"] = {"right": {"type": "heat_flux", "q": "5"}}
    msgs, times = run(p, RECT)
    assert [k for k, _ in msgs] == ["error"]
    assert msgs[0][1].startswith("Add a fixed temperature or a convection boundary")


def test_flow_runs_and_stops_through_the_event():
    lid = {"top": {"type": "wall", "vx": "1", "vy": "0", "vz": ""}}
    p = proj("cfd", lid, max_iter=100000, tol=1e-14)
    p["fluid"].update(density=1.0, viscosity=0.01)
    msgs, times = run(p, SQUARE, stop_after=("residual", 3))
    res = check_sequence(msgs, times)
    assert res["summary"].split("\n")[0].startswith("Solution stopped by the user after ")
    n = int(res["summary"].split("after ")[1].split()[0])
    assert res["residuals"].shape == (n, 4) and 3 <= n < 100000
    assert [m[1][:24] for m in msgs if m[0] == "log"][-2].startswith("Steady solution stopped")
    # In time: the progress of the first step and of the end, then done.
    p["solver"].update(steady=False, steps=4, dt=0.01, max_outer=5)
    msgs, times = run(p, SQUARE)
    res = check_sequence(msgs, times)
    progress = [d for k, d in msgs if k == "progress"]
    assert progress[0] == 0.25 and progress[-1] == 1.0 and set(progress) <= {0.25, 0.5, 0.75, 1.0}
    assert res["residuals"].shape == (0, 4) and res["summary"].startswith("Solution advanced to t = 0.04 s.")
    assert "Stopped by the user" not in res["summary"]
    # Stopped in time: the partial solution, said to be one.
    p["solver"].update(steps=100000)
    msgs, times = run(p, SQUARE, stop_after=("progress", 3))
    lines = check_sequence(msgs, times)["summary"].split("\n")
    n = int(lines[1].split("after ")[1].split()[0])
    assert 3 <= n < 100000 and lines[1] == f"Stopped by the user after {n} of 100000 time steps."


def test_a_fast_run_in_time_sends_its_progress_thinned():
    # Tens of thousands of steps a second once sent as many messages: the window, handling
    # them long after the run had ended, could not be stopped meanwhile.
    lid = {"top": {"type": "wall", "vx": "1", "vy": "0", "vz": ""}}
    p = proj("cfd", lid, steady=False, steps=20000, dt=0.01, max_outer=1)
    p["fluid"].update(density=1.0, viscosity=0.01)
    tiny = dict(SQUARE, nx=2, ny=2)
    msgs, times = run(p, tiny)
    check_sequence(msgs, times)
    progress = [d for k, d in msgs if k == "progress"]
    assert progress[-1] == 1.0 and len(progress) <= (times[-1] - times[0]) / 0.1 + 3


def test_errors_of_the_solver_process_arrive_in_one_line(tmp_path):
    """A missing mesh file and Ctrl+C in the solver process: one line each, never a traceback."""
    import runner_child
    p = proj("thermal", {"left": {"type": "temperature", "t": "100"}})
    missing = str(tmp_path / "gone.msh")
    msgs, _ = run(p, {"kind": "file", "path": missing})
    assert [k for k, _ in msgs] == ["error"]
    assert msgs[0][1] == f"FileNotFoundError: [Errno 2] No such file or directory: '{missing}'"
    msgs, _ = run(p, RECT, runner_child.interrupted_worker)
    assert msgs[-1] == ("error", "The solver stopped.")


def test_a_waiting_solver_process_has_loaded_what_a_solve_runs_on_threads():
    """The modules whose work runs on threads are loaded before the job comes: a module's first
    job on threads waits out 50 ms from its load (its reading of the processors' load)."""
    import runner_child
    here, there = CTX.Pipe()
    q, ev = CTX.Queue(), CTX.Event()
    proc = CTX.Process(target=runner.standby, args=(there, q, ev), daemon=True)
    proc.start()
    try:
        there.close()
        assert here.poll(120) and here.recv() == "ready"
        here.send((runner_child.loaded_modules, None, None, {}))
        kind, loaded = q.get(timeout=60)
        proc.join(30)
    finally:
        if proc.is_alive():
            proc.terminate()
    assert kind == "done" and {"kelmora.model", "kelmora.quality", "kelmora.meshmend"} <= set(loaded)


def test_a_result_that_cannot_travel_becomes_an_error():
    import runner_child
    p = proj("thermal", {"left": {"type": "temperature", "t": "100"}})
    msgs, times = run(p, RECT, runner_child.unpicklable_worker)
    text = check_sequence(msgs, times, "error")
    assert text == ("The result of the solve could not be sent back from the solver process: "
                    "this object cannot travel")


def test_elastoplastic_run_with_the_solver_package():
    p = proj("static", BEAM, plastic=True, load_steps=2)
    p["model2d"] = "plane_strain"
    msgs, times = run(p, RECT)
    res = check_sequence(msgs, times)
    assert res["summary"].startswith("Elastoplastic solution") and res["values"]["load_reached"] == 1.0
    assert [m[1] for m in msgs[1:2]] == [
        "Solving the elastoplastic problem in 2 load steps (yield 2.5e+08 Pa, hardening 7.576e+08 Pa) ..."]
    assert set(res["values"]["reactions"]) == {"left"}
    assert res["values"]["reactions"]["left"][1] == pytest.approx(1000.0, rel=1e-3)


@pytest.mark.parametrize("analysis, spec, solver, logs", [
    # A transient of a million steps (over a minute) and a direct solve whose factorisation
    # takes several seconds: the stop is set once the run has begun.
    ("transient", dict(RECT, nx=40, ny=8), {"t_steps": 1000000, "t_dt": 1e-4}, 3),
    ("static", {"kind": "cuboid", "lx": 1.0, "ly": 1.0, "lz": 1.0, "nx": 16, "ny": 16, "nz": 16, "element": "tet10"},
     {"method": "direct"}, 2),
])
def test_the_stop_event_ends_every_run(analysis, spec, solver, logs):
    dim = 3 if spec["kind"] == "cuboid" else 2
    p = proj(analysis, BEAM, **solver)
    if dim == 3:
        p = project.new_project(analysis, 3)
        p["bcs"] = {"left": {"type": "fixed"}, "right": {"type": "force", "fx": "0", "fy": "-1000", "fz": "0"}}
        p["solver"].update(solver)
        p["_display"] = {"language": "en", "units": None}
    msgs, times = run(p, spec, stop_after=("log", logs, 1.5))
    assert check_sequence(msgs, times, "error") == "The solver stopped."
    # Promptly: well under the run's own length.
    assert times[-1] - times[logs - 1] < 6.0
