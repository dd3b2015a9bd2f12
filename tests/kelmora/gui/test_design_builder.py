"""The part builder: quality and keys, one build per key shared by its callers, the cache of
ten results on the main window (failures included), a closed workspace's builder, the poll
timer, wait(), and a real part meshed by gmsh in the background."""
import json
import threading
import time
import tkinter as tk

import pytest

from kelmora import drawing
from kelmora.geometry import find_gmsh
from kelmora.gui import design as D
from kelmora.gui import project
from conftest import StandInApp, StandInViewer
from tk_support import pump


class Viewer(StandInViewer):
    def __init__(self, gl):
        self.gl = gl

    def gl_wanted(self):
        return self.gl


class App(StandInApp):
    def __init__(self, root, viewer=None):
        self.root = root
        if viewer is not None:
            self.viewer = viewer


def geometry(*feats, **extra):
    g = project.new_project("static", 3)["geometry"]
    g["source"] = "build"
    g["features"] = [box(*f) if isinstance(f, tuple) else f for f in feats]
    g.update(extra)
    return g


def box(dx=0.1, dy=0.05, dz=0.02):
    return {"name": "plate", "kind": "box", "op": "add",
            "params": {"x": 0, "y": 0, "z": 0, "dx": dx, "dy": dy, "dz": dz}}


@pytest.fixture
def meshing(monkeypatch):
    """model_mesh replaced by a recorder that waits for the test's go (or fails on request)."""
    rec = {"calls": [], "go": threading.Event(), "fail": None}
    rec["go"].set()

    def fake(geo, size, cut=None, curvature=36, remove=None, min_size=None):
        rec["calls"].append((size, curvature, threading.current_thread() is not threading.main_thread()))
        rec.setdefault("smallest", []).append(min_size)
        rec["go"].wait(10)
        if rec["fail"]:
            raise rec["fail"]
        return drawing.ModelMesh([[0, 0, 0]], {}, {})

    monkeypatch.setattr(drawing, "model_mesh", fake)
    return rec


def settle(root, b, timeout=10):
    b.wait(timeout)
    pump(root, 80)


@pytest.mark.parametrize("viewer, fine, want", [
    (Viewer(True), False, "gl"),
    (Viewer(False), False, "view"),
    (Viewer(True), True, "fine"),
    (None, False, "view"),
    (object(), False, "view"),
])
def test_quality_and_cache_key(root, viewer, fine, want):
    b = D.Builder(App(root, viewer))
    assert b.quality(fine) == want
    g = geometry((0.1, 0.05, 0.02))
    assert b.cache_key(g, fine) == (D.Builder.key(g) if want == "view" else D.Builder.key(g, want))


def test_keys():
    g = geometry((0.1, 0.05, 0.02))
    assert D.Builder.key(g, "gl") == json.dumps([g["features"], "gl"], sort_keys=True, default=str)
    other = geometry((0.1, 0.05, 0.02), names=[{"name": "x"}], extrude={"on": True}, tunnel={"on": True})
    assert D.Builder.key(other) == D.Builder.key(g)
    reordered = geometry({"params": dict(reversed(list(box()["params"].items()))), "op": "add", "kind": "box",
                          "name": "plate"})
    assert D.Builder.key(reordered) == D.Builder.key(g)
    assert D.Builder.key({}) == "[[], false]"
    odd = geometry({"kind": "box", "when": {1, 2}.__class__.__name__, "size": 1e400, "café": "é"})
    assert D.Builder.key(odd) == json.dumps([odd["features"], False], sort_keys=True, default=str)
    assert D.Builder.key({"features": [{"p": tk}]}) == '[[{"p": "%s"}], false]' % str(tk).replace("\\", "\\\\")


def test_one_build_serves_every_caller_and_the_cache_answers_at_once(root, meshing):
    app = App(root, Viewer(False))
    b = D.Builder(app)
    assert app.design_cache is b.cache and D.Builder(app).cache is b.cache
    got = []
    meshing["go"].clear()
    g = geometry((0.1, 0.05, 0.02))
    b.get(g, lambda r: got.append(("a", r)))
    g["features"][0]["name"] = "edited meanwhile"  # the worker has its own copy
    g["features"][0]["name"] = "plate"
    b.get(g, lambda r: got.append(("b", r)))
    assert b.busy() and b._polling and got == []
    meshing["go"].set()
    settle(root, b)
    assert len(meshing["calls"]) == 1 and meshing["calls"][0] == (0.1 / 10, 28, True)
    assert [n for n, _ in got] == ["a", "b"] and got[0][1] is got[1][1]
    assert not b.busy() and not b._polling
    b.get(g, lambda r: got.append(("c", r)))
    assert got[-1] == ("c", got[0][1]) and len(meshing["calls"]) == 1


def test_ten_results_are_kept_least_recently_used_first(root, meshing):
    b = D.Builder(App(root))
    gs = [geometry((0.1 + i / 100, 0.05, 0.02)) for i in range(11)]
    for g in gs[:10]:
        b.get(g, lambda r: None)
    settle(root, b)
    assert len(b.cache) == 10
    b.get(gs[0], lambda r: None)  # the oldest becomes the newest
    b.get(gs[10], lambda r: None)
    settle(root, b)
    assert len(b.cache) == 10
    assert D.Builder.key(gs[0]) in b.cache and D.Builder.key(gs[1]) not in b.cache


@pytest.mark.parametrize("quality, divisor, curvature, smallest", [
    ("fine", 40, 90, 0.2 / 200),  # no elements below a fifth of the size: small fillets took a minute
    ("gl", 14, 48, None), ("view", 10, 28, None)])
def test_mesh_size_by_quality(root, meshing, quality, divisor, curvature, smallest):
    b = D.Builder(App(root, Viewer(quality == "gl")))
    b.get(geometry((0.2, 0.05, 0.02)), lambda r: None, fine=quality == "fine")
    settle(root, b)
    assert meshing["calls"] == [(pytest.approx(0.2 / divisor), curvature, True)]
    assert meshing["smallest"] == [smallest if smallest is None else pytest.approx(smallest)]


def test_a_failed_build_is_delivered_and_cached(root, meshing):
    b = D.Builder(App(root))
    meshing["fail"] = RuntimeError("gmsh is missing")
    got = []
    g = geometry((0.1, 0.05, 0.02))
    b.get(g, got.append)
    settle(root, b)
    assert isinstance(got[0], RuntimeError) and str(got[0]) == "gmsh is missing"
    b.get(g, got.append)
    assert got[1] is got[0] and len(meshing["calls"]) == 1
    bad = geometry({"name": "x", "kind": "no such kind", "op": "add", "params": {}})
    b.get(bad, got.append)
    settle(root, b)
    assert isinstance(got[2], Exception)
    # A loft record without its sections is told in the builder's words.
    for q in ({}, {"sections": []}):
        lofted = geometry((0.1, 0.05, 0.02), {"name": "Loft 1", "kind": "loft", "op": "add", "params": q})
        b.get(lofted, got.append)
        settle(root, b)
        assert isinstance(got[-1], ValueError) and str(got[-1]) == "loft 'Loft 1': give at least two sections"


@pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")
@pytest.mark.parametrize("cause, said", [("killed", "gmsh was ended by signal 9 (SIGKILL)"),
                                         ("interrupted", "KeyboardInterrupt()")])
def test_every_failure_of_a_build_is_delivered(root, tmp_path, monkeypatch, cause, said):
    if cause == "killed":
        gmsh = tmp_path / "gmsh"
        gmsh.write_text("#!/bin/sh\nkill -9 $$\n")
        gmsh.chmod(0o755)
        monkeypatch.setenv("KELMORA_GMSH", str(gmsh))
    else:
        def interrupted(*a, **k):
            raise KeyboardInterrupt
        monkeypatch.setattr(drawing, "model_mesh", interrupted)
    b = D.Builder(App(root))
    got = []
    b.get(geometry((0.1, 0.05, 0.02)), got.append)
    settle(root, b, timeout=60)
    assert not b.busy() and len(got) == 1
    assert isinstance(got[0], Exception) and str(got[0]) == said


def test_a_dead_builder_fills_the_cache_but_calls_nobody(root, meshing):
    app = App(root)
    b = D.Builder(app)
    got = []
    meshing["go"].clear()
    g = geometry((0.1, 0.05, 0.02))
    b.get(g, got.append)
    b.alive = False
    meshing["go"].set()
    settle(root, b)
    assert got == [] and not b._polling and not b.waiting
    D.Builder(app).get(g, got.append)
    assert len(got) == 1 and len(meshing["calls"]) == 1


def test_callbacks_that_fail(root, meshing):
    b = D.Builder(App(root))
    got = []

    def gone(r):
        raise tk.TclError('invalid command name ".!frame"')

    def broken(r):
        raise ValueError("a fault in a caller")

    errors = []
    root.report_callback_exception = lambda *exc: errors.append(exc[1])
    g = geometry((0.1, 0.05, 0.02))
    for cb in (gone, broken, got.append):
        b.get(g, cb)
    settle(root, b)
    assert len(got) == 1 and [type(e) for e in errors] == [ValueError]
    # Later requests are still answered.
    b.get(geometry((0.3, 0.05, 0.02)), got.append)
    assert b._polling
    settle(root, b)
    assert len(got) == 2 and not b._polling


def test_a_callback_error_outlives_a_failing_poll_clean_up(root, meshing):
    b = D.Builder(App(root))

    class Unreadable(dict):
        def __bool__(self):
            raise RuntimeError("cannot tell")

    def broken(r):
        b.waiting = Unreadable()  # the poll's own clean-up then fails too
        raise ValueError("a fault in a caller")

    errors = []
    root.report_callback_exception = lambda *exc: errors.append(exc[1])
    b.get(geometry((0.1, 0.05, 0.02)), broken)
    deadline = time.monotonic() + 10
    while not errors and time.monotonic() < deadline:
        pump(root, 10)
    b.waiting = {}
    assert [type(e) for e in errors] == [ValueError]


def test_a_request_made_by_a_callback_starts_no_second_timer(root, meshing):
    b = D.Builder(App(root))
    got, timers = [], []
    real_after = root.after
    root.after = lambda ms, f=None, *a: timers.append(ms) or real_after(ms, f, *a)
    g2 = geometry((0.3, 0.05, 0.02))

    def again(r):
        meshing["go"].clear()
        b.get(g2, got.append)
        assert len(timers) == 1  # the running poll asks for the next one

    b.get(geometry((0.1, 0.05, 0.02)), again)
    while not meshing["calls"][1:]:
        pump(root, 10)
    assert len(timers) == 2 and b._polling
    meshing["go"].set()
    settle(root, b)
    assert got and set(timers) == {60} and not b._polling


def test_polling_stops_when_the_root_is_gone(root, meshing, monkeypatch):
    workers = []
    start = D.background
    monkeypatch.setattr(D, "background", lambda *a: workers.append(start(*a)) or workers[-1])
    b = D.Builder(App(root))
    meshing["go"].clear()
    b.get(geometry((0.1, 0.05, 0.02)), lambda r: None)
    b._poll()  # nothing has arrived: a new timer is asked for, on a living root
    assert b._polling
    root.destroy()
    b._poll()
    assert not b._polling
    meshing["go"].set()
    # The worker lets go of the builder (and so of the window) before the test does: the last
    # reference to a Tk object must not be dropped on another thread.
    workers[0].join(10)
    assert not workers[0].is_alive()


def test_wait(root, meshing):
    b = D.Builder(App(root))
    t0 = time.monotonic()
    b.wait()
    assert time.monotonic() - t0 < 0.5
    meshing["go"].clear()
    b.get(geometry((0.1, 0.05, 0.02)), lambda r: None)
    t0 = time.monotonic()
    b.wait(0.3)
    assert 0.3 <= time.monotonic() - t0 < 2 and b.busy()
    meshing["go"].set()
    settle(root, b)


@pytest.mark.skipif(find_gmsh() is None, reason="the gmsh program is not installed")
def test_a_part_meshed_by_gmsh_in_the_background(root):
    b = D.Builder(App(root))
    got = []
    g = geometry((0.1, 0.05, 0.02))
    g["features"].append({"name": "hole", "kind": "cylinder", "op": "cut",
                          "params": {"x": 0.05, "y": 0.025, "z": -0.01, "ax": 0, "ay": 0, "az": 0.04, "r": 0.01}})
    b.get(g, got.append)
    ticks = 0
    while b.busy():
        pump(root, 20)
        ticks += 1
    (mm,) = got
    assert isinstance(mm, drawing.ModelMesh) and ticks > 1
    assert len(mm.faces) == 7 and mm.size == pytest.approx(0.1)
    assert len(D.flat_faces(mm)) == 6
