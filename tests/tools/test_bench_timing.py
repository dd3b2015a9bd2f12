"""The benchmarks' whole-process timing: the peak memory of a process timed is its own."""

import os
import subprocess
import sys
import textwrap

import pytest

BENCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench")

pytestmark = pytest.mark.skipif(not os.access("/usr/bin/time", os.X_OK), reason="GNU time is not installed")


def run(code):
    """Runs code in a fresh interpreter with the benchmarks' timing module; its last line."""
    script = f"import sys; sys.path.insert(0, {BENCH!r}); import timing\n" + textwrap.dedent(code)
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          check=True).stdout.strip().splitlines()[-1]


def test_a_small_process_timed_after_a_large_peak_reports_its_own():
    # The benchmark holds 200 MB, frees them, then times a process of a few MB.
    out = run("""
        block = bytearray(200 * 2**20)
        block[::4096] = b"x" * len(block[::4096])
        del block
        wall, peak, text = timing.timed_process([sys.executable, "-c", "print('done')"])
        print(timing.peak_mb() > 200, peak < 50, text.strip())
    """)
    assert out == "True True done"


def test_a_failing_process_raises_with_the_end_of_its_output():
    out = run("""
        try:
            timing.timed_process([sys.executable, "-c", "print('*ERROR: it diverged'); raise SystemExit(201)"])
        except RuntimeError as e:
            print(repr(str(e)))
    """)
    assert "failed (201)" in out and "*ERROR: it diverged" in out
