"""The starter of worker threads: the count of running workers, automatic garbage collection
off while any runs, targets that raise, and threads that cannot start."""
import gc
import threading

import pytest

from kelmora.gui import design as D


@pytest.fixture(autouse=True)
def idle():
    # As in the program: automatic collection on (the test run keeps it off otherwise).
    gc.enable()
    assert D._workers == 0 and gc.isenabled()
    yield
    assert D._workers == 0
    gc.enable()


def test_one_worker_runs_its_target_with_its_arguments():
    seen, go = [], threading.Event()

    def work(*args):
        go.wait(5)
        seen.append(args)

    t = D.background(work, 1, "b")
    assert isinstance(t, threading.Thread) and t.daemon and t.is_alive()
    assert D._workers == 1 and not gc.isenabled()
    go.set()
    t.join(5)
    assert seen == [(1, "b")] and D._workers == 0 and gc.isenabled()
    D.background(target=lambda: seen.append("kw")).join(5)
    assert seen[-1] == "kw"


@pytest.mark.parametrize("first_ends", [0, 1])
def test_overlapping_workers_keep_collection_off_until_the_last_ends(monkeypatch, first_ends):
    gates = [threading.Event(), threading.Event()]
    collected = []
    real = gc.collect
    monkeypatch.setattr(gc, "collect", lambda *a: collected.append(1) or real(*a))
    threads = [D.background(g.wait, 5) for g in gates]
    assert len(collected) == 2 and D._workers == 2 and threads[0] is not threads[1]
    gates[first_ends].set()
    threads[first_ends].join(5)
    assert D._workers == 1 and not gc.isenabled()
    gates[1 - first_ends].set()
    threads[1 - first_ends].join(5)
    assert D._workers == 0 and gc.isenabled()


@pytest.mark.parametrize("error", [ZeroDivisionError, KeyboardInterrupt, SystemExit])
def test_a_target_that_raises_is_reported_and_counted_out(monkeypatch, error):
    reports = []
    monkeypatch.setattr(threading, "excepthook", lambda args: reports.append((args.exc_type, str(args.exc_value))))

    def fail():
        raise error("boom")

    D.background(fail).join(5)
    assert reports == [(error, "boom")] and D._workers == 0 and gc.isenabled()


def test_collection_switched_off_by_the_host_stays_off():
    gc.disable()
    D.background(lambda: None).join(5)
    assert D._workers == 0 and not gc.isenabled()


def test_a_thread_that_cannot_start_gives_the_count_back(monkeypatch):
    def refuse(self):
        raise RuntimeError("can't start new thread")

    monkeypatch.setattr(threading.Thread, "start", refuse)
    with pytest.raises(RuntimeError, match="can't start"):
        D.background(print)
    assert D._workers == 0 and gc.isenabled()


@pytest.mark.parametrize("fails", [False, True])
def test_the_last_reference_to_a_target_is_dropped_on_the_calling_thread(monkeypatch, fails):
    # A window object whose only holder is the worker: freed on its thread, its Tk objects
    # would be freed off the Tk thread (Tcl aborts).
    monkeypatch.setattr(threading, "excepthook", lambda args: None)
    freed = []

    class Panel:
        def work(self, arg):
            if fails:
                raise ValueError("no")

        def __del__(self):
            freed.append(threading.current_thread() is threading.main_thread())

    t = D.background(Panel().work, Panel())
    t.join(5)
    assert not t.is_alive() and freed == []
    D.background(lambda: None).join(5)
    assert freed == [True, True]
