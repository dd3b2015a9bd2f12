import gc
import os
import sys
import tempfile

import pytest

_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(_ROOT, "build")
for sub in ("python", "testmods"):
    path = os.path.join(BUILD, sub)
    if path not in sys.path:
        sys.path.insert(0, path)

import xvfb_support  # noqa: E402  (tests/ is on the path through this file)


def pytest_addoption(parser):
    parser.addoption("--xvfb", action="store_true",
                     help="run on an Xvfb server of this run's own (1280x1024x24, 96 dpi), with folders of "
                          "its own for KELMORA_HOME, KELMORA_CACHE, KELMORA_OUT and temporary files; each "
                          "worker of a parallel run (-n) always does")


def _worker_count():
    return int(os.environ.get("PYTEST_XDIST_WORKER_COUNT", "1"))


def _usable_processors():
    """The processors this run may use: its affinity (taskset, a container's limit), not the
    machine's count."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


@pytest.hookimpl(trylast=True)
def pytest_configure(config):
    """Each test process of a parallel run (and a run given --xvfb) gets a display, a user
    folder, a cache, an output folder and a temporary folder of its own, so that window tests
    never share a screen, settings or files; the threads of the native modules
    (KELMORA_THREADS) and of the libraries that size their pools from the environment
    (OpenMP, OpenBLAS, Mesa's llvmpipe) get the process's share of the processors."""
    worker = os.environ.get("PYTEST_XDIST_WORKER")
    if not worker and (not config.getoption("xvfb") or getattr(config.option, "dist", "no") != "no"):
        return
    own = config._tmp_path_factory.getbasetemp() / "own"
    for name, folder in (("KELMORA_HOME", "home"), ("KELMORA_CACHE", "cache"), ("KELMORA_OUT", "out"),
                         ("TMPDIR", "tmp")):
        (own / folder).mkdir(parents=True, exist_ok=True)
        os.environ[name] = str(own / folder)
    tempfile.tempdir = None
    share = str(max(1, _usable_processors() // _worker_count()))
    for name in ("KELMORA_THREADS", "OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "LP_NUM_THREADS"):
        os.environ.setdefault(name, share)
    process, display = xvfb_support.start(*xvfb_support.SCREEN)
    config._kelmora_xvfb = process
    # Garbage is collected by hand, on the main thread, which owns Tk: an automatic collection
    # can start on any thread that allocates (the test runner's own message thread, a worker of
    # the program), and freeing a Tk object there makes Tcl abort the process.
    gc.disable()
    config._kelmora_collect = True
    os.environ["DISPLAY"] = display
    os.environ.pop("XAUTHORITY", None)


def pytest_unconfigure(config):
    xvfb_support.stop_lasting()
    process = getattr(config, "_kelmora_xvfb", None)
    if process is not None:
        xvfb_support.stop(process)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_protocol(item, nextitem):
    """After each test of a run that collects by hand: its garbage goes, on the main thread,
    and automatic collection stays off even if the test switched it on."""
    yield
    if getattr(item.config, "_kelmora_collect", False):
        gc.collect()
        gc.disable()
