"""Timing shared by the benchmarks."""

import os
import resource
import statistics
import subprocess
import time

# The virtual screen the window benchmarks run on when there is no display.
XVFB = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -dpi 96"]


def best(fn, repeat=3):
    """The shortest wall time of `repeat` calls of fn, and the last call's result."""
    times, out = spread(fn, repeat)
    return times.min, out


class Spread:
    """Median, least and most of a list of figures; str gives "median (min-max)"."""

    def __init__(self, values):
        self.values = list(values)
        self.median = statistics.median(self.values)
        self.min = min(self.values)
        self.max = max(self.values)

    def format(self, digits=3):
        return f"{self.median:.{digits}f} ({self.min:.{digits}f}-{self.max:.{digits}f})"

    __str__ = format


def load():
    """The machine's one-minute load average, as a text to print beside a figure."""
    return f"load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores"


def run_process(cmd, **kw):
    """Runs cmd to its end (check=True); returns (wall seconds, processor seconds of the
    process and its children, the completed process)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    out = subprocess.run(cmd, capture_output=True, text=True, check=True, **kw)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, out


def spread(fn, repeat=5):
    """The wall times of `repeat` calls of fn as a Spread, and the last call's result."""
    times = []
    out = None
    for _ in range(repeat):
        t0 = time.perf_counter()
        out = fn()
        times.append(time.perf_counter() - t0)
    return Spread(times), out
