"""The OpenBLAS kernels the package chooses for the processor before the library loads."""
import json
import os
import subprocess
import sys

import pytest

import kelmora
from kelmora import _blas

ROOT = os.path.dirname(os.path.dirname(kelmora.__file__))


def run(code, **given):
    # a process of its own with OPENBLAS_CORETYPE as given (unset unless given), as the
    # environment of a user who never heard of it
    env = {k: v for k, v in os.environ.items() if k != "OPENBLAS_CORETYPE"}
    env.update(given, PYTHONPATH=ROOT)
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True)
    return json.loads(out.stdout.splitlines()[-1]), out.stderr


SOLVER_KERNELS = """import json, os, subprocess, sys
import kelmora, kelmora.model
from kelmora import _blas
child = subprocess.run([sys.executable, "-c", "import os; print(os.environ.get('OPENBLAS_CORETYPE'))"],
                       capture_output=True, text=True).stdout.strip()
print(json.dumps([_blas.kernel_in_use(), os.environ.get("OPENBLAS_CORETYPE"), child]))"""


def test_the_solvers_run_the_widest_kernels_of_the_processor():
    (in_use, chosen, child), _ = run(SOLVER_KERNELS)
    if in_use is None:
        pytest.skip("the build's solvers link no OpenBLAS")
    best = _blas.best_kernel()
    if best is None:
        pytest.skip("a processor without AVX or SSE 4.2: the generic kernels are its own")
    # generic kernels (Prescott's) on a processor with AVX2 or AVX-512 fail here
    assert not _blas.falls_short(in_use), (in_use, best)
    assert chosen == best
    assert child == best  # the processes the package starts (the window's solver) inherit it


def test_kernels_the_user_names_are_kept():
    (in_use, chosen, child), _ = run(SOLVER_KERNELS, OPENBLAS_CORETYPE="Nehalem")
    assert chosen == child == "Nehalem"
    if in_use is not None:
        assert in_use == "Nehalem"


def test_an_openblas_loaded_before_the_package_is_said_to_fall_short():
    if _blas.best_kernel() is None or not _blas.falls_short("Prescott"):
        pytest.skip("the generic kernels are as wide as this processor's")
    code = """import ctypes, json, os, warnings
os.environ["OPENBLAS_CORETYPE"] = "Prescott"
try:
    ctypes.CDLL("libopenblas.so.0")
except OSError:
    print(json.dumps(None)); raise SystemExit
del os.environ["OPENBLAS_CORETYPE"]
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    import kelmora
from kelmora import _blas
print(json.dumps([_blas.kernel_in_use(), [str(w.message) for w in caught if w.category is RuntimeWarning]]))"""
    got, _ = run(code)
    if got is None:
        pytest.skip("no libopenblas.so.0 on this machine")
    in_use, warned = got
    assert in_use == "Prescott"
    assert len(warned) == 1 and "runs its Prescott kernels" in warned[0] and _blas.best_kernel() in warned[0]
