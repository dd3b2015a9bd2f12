"""Kelmora: engineering simulation of parts and structures.

The package root stands in for the separately built solver package: it names the
version and resolves the library names lazily, so that `import kelmora` loads no
native module until a name of one is used.
"""

import importlib as _importlib
import os as _os

# KELMORA_THREADS bounds the threads of every native module; the libraries loaded after this
# (OpenBLAS, OpenMP, in the modules and in NumPy, and Mesa's llvmpipe for the 3D views) read
# the same bound when they load, as the native pools read it (_threads.setting).
# OpenBLAS starts its threads when it loads and keeps each spinning for about a tenth of a
# second after every call, the first time included: a third of a millisecond (2^20 cycles)
# keeps them ready between the calls of a factorisation and leaves the processors to other
# work in every longer pause.
# Under an address-space limit (RLIMIT_AS) OpenBLAS's pool is made no larger than a quarter
# of the room left can hold the 128 MiB buffer each of its threads maps when it starts (where
# it cannot map one, it tries for ever), whatever count the environment asked for; the
# solvers' factorisations call it on one thread.
def _bound_library_threads(environ=_os.environ):
    from kelmora import _blas, _threads
    threads = _threads.setting()
    # at most the settings, as every count of processors
    within = _blas.pool_within_limit(environ.get("OPENBLAS_NUM_THREADS"))
    if within is not None:
        environ["OPENBLAS_NUM_THREADS"] = str(within)
    if threads:
        for name in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "LP_NUM_THREADS"):
            environ.setdefault(name, str(threads))
    environ.setdefault("OPENBLAS_THREAD_TIMEOUT", "20")


# OpenBLAS built for many processors (Debian's) picks its kernels when it loads, from the
# processors it knows, and runs its generic ones, several times slower, on a newer one: the
# kernels that fit this processor's vector instructions are named before it loads, unless
# the user named some. The solver process of the window inherits the choice. An OpenBLAS
# loaded before the package (by NumPy imported first) keeps its kernels: a warning says so
# where they fall short of the processor's.
def _choose_blas_kernels(environ=_os.environ):
    from kelmora import _blas
    best = _blas.best_kernel()
    if best is None or "OPENBLAS_CORETYPE" in environ:
        return
    environ["OPENBLAS_CORETYPE"] = best
    in_use = _blas.kernel_in_use()
    if in_use is not None and _blas.falls_short(in_use):
        import warnings
        warnings.warn(f"OpenBLAS was loaded before kelmora and runs its {in_use} kernels, slower than the "
                      f"{best} kernels this processor can run: import kelmora first, or set "
                      f"OPENBLAS_CORETYPE={best} before Python starts", RuntimeWarning, stacklevel=3)


_bound_library_threads()
_choose_blas_kernels()

__version__ = "0.1.0"
display_version = "0.1"

# Public name -> (module, attribute) in the package.
_LAZY = {
    "Mesh": ("model", "Mesh"),
    "Elasticity": ("model", "Elasticity"),
    "Conduction": ("model", "Conduction"),
    "Flow": ("model", "Flow"),
    "UnitSystem": ("units", "UnitSystem"),
    "Geometry": ("geometry", "Geometry"),
    "open_geometry": ("partfile", "open_geometry"),
    "mesh_quality": ("quality", "report"),
    "find_gmsh": ("geometry", "find_gmsh"),
    "cheatsheet": ("guides", "cheatsheet"),
    "references": ("guides", "references"),
    "examples": ("guides", "examples"),
    "show_example": ("guides", "show_example"),
    "run_example": ("guides", "run_example"),
    "parabolic": ("tunnel", "parabolic"),
    "drag_lift": ("tunnel", "drag_lift"),
    "reynolds": ("tunnel", "reynolds"),
    "Structure": ("structure", "Structure"),
    "BeamSection": ("structure", "BeamSection"),
    "CompressibleFlow": ("flows", "CompressibleFlow"),
    "TwoPhaseFlow": ("flows", "TwoPhaseFlow"),
}

# Modules of the package that the root gives by name (import kelmora as kx; kx.plot).
_SUBMODULES = ("plot",)


def __getattr__(name):
    target = _LAZY.get(name)
    if target is None:
        if name in _SUBMODULES:
            return _importlib.import_module("kelmora." + name)
        raise AttributeError(f"module 'kelmora' has no attribute {name!r}")
    module_name, attribute = target
    value = getattr(_importlib.import_module("kelmora." + module_name), attribute)
    globals()[name] = value
    return value


def __dir__():
    return sorted(set(globals()) | set(_LAZY) | set(_SUBMODULES))
