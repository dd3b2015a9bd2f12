"""Process targets for the solver-process tests: the worker itself, or the worker with a
recording elastoplastic model in place of the solver package's (until it has one)."""

import os
import sys
import types

import numpy as np

import kelmora
from kelmora.gui import runner


class PlasticModel:
    """Answers plastic() with a small solution; everything else is passed to the real model."""

    def __init__(self, mesh, *args, **kw):
        self.mesh = mesh
        self.real = kelmora.Elasticity.__wrapped__(mesh, *args, **kw)

    def __getattr__(self, name):
        return getattr(self.real, name)

    def plastic(self, sy, factors, hardening=0.0, monitor=()):
        n, c = self.mesh.n_nodes, self.mesh.n_cells
        eps = np.zeros(c)
        eps[0] = 1e-3
        return types.SimpleNamespace(
            load_factors=list(factors), u=np.zeros((n, self.mesh.dim)), von_mises=np.full(c, sy),
            eq_plastic_strain=eps, stress=np.zeros((c, 6)), converged=True,
            reaction_history={tuple((node, "xyz".index(k))): [1.0] for node, k in monitor}, steps=[[1, 2.0]])


def fake_plastic_worker(*args, **kw):
    real = kelmora.Elasticity
    PlasticModel.wrapped = real
    kelmora.Elasticity = type("Elasticity", (PlasticModel,), {"__wrapped__": real})
    runner.worker(*args, **kw)


class Unpicklable:
    def __reduce__(self):
        raise TypeError("this object cannot travel")


def unpicklable_worker(*args, **kw):
    real = runner.solve

    def solve(*a, **k):
        res = real(*a, **k)
        res["values"]["extra"] = Unpicklable()
        return res

    runner.solve = solve
    runner.worker(*args, **kw)


def interrupted_worker(*args, **kw):
    """The worker with Ctrl+C arriving in the solver process while it solves: the
    KeyboardInterrupt that Python's SIGINT handler raises, raised where the solve begins (the
    solvers' own tests send real signals)."""
    def interrupted(*a, **k):
        raise KeyboardInterrupt
    kelmora.Conduction = interrupted
    runner.worker(*args, **kw)


def windowless_worker(*args, **kw):
    """The worker, ending its process with code 3 where the run loaded Tk: a solver process
    has no window, and loading one took a small solve longer than the solve."""
    runner.worker(*args, **kw)
    if "tkinter" in sys.modules:
        os._exit(3)


def loaded_modules(project, spec, queue, stop, checked=False):
    """A job that reports the package's modules its process had loaded when it came."""
    queue.put(("done", sorted(name for name in sys.modules if name.startswith("kelmora"))))
