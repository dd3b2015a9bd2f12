"""The benchmarks' timing: the sides of a comparison taking turns, one-core runs pinned, and
the peak memory of a process timed is its own."""

import os
import subprocess
import sys
import textwrap

import pytest

BENCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench")

gnu_time = pytest.mark.skipif(not os.access("/usr/bin/time", os.X_OK), reason="GNU time is not installed")


def run(code):
    """Runs code in a fresh interpreter with the benchmarks' timing module; its last line."""
    script = f"import sys; sys.path.insert(0, {BENCH!r}); import timing\n" + textwrap.dedent(code)
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          check=True).stdout.strip().splitlines()[-1]


@gnu_time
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


@gnu_time
def test_a_failing_process_raises_with_the_end_of_its_output():
    out = run("""
        try:
            timing.timed_process([sys.executable, "-c", "print('*ERROR: it diverged'); raise SystemExit(201)"])
        except RuntimeError as e:
            print(repr(str(e)))
    """)
    assert "failed (201)" in out and "*ERROR: it diverged" in out


@pytest.mark.parametrize("alternating, order", [
    (True, "abc cba abc cba"),
    (False, "abc abc abc abc"),
])
def test_sides_take_turns_round_by_round(alternating, order):
    got = run(f"""
        calls = []
        sides = {{n: (lambda n=n: calls.append(n) or n + str(len(calls))) for n in "abc"}}
        turns = timing.take_turns(sides, 4, alternating={alternating})
        rounds = "".join(calls)
        print(" ".join(rounds[i:i + 3] for i in range(0, 12, 3)), turns.values("a"), len(turns.seconds["c"]),
              len(turns.loads), turns.rounds)
    """)
    a_values = [f"a{k}" for k in ((1, 6, 7, 12) if alternating else (1, 4, 7, 10))]
    assert got == f"{order} {a_values} 4 4 4"


def test_a_first_round_over_the_budget_cuts_the_rounds_to_three():
    got = run("""
        import time
        turns = timing.take_turns({"slow": lambda: time.sleep(0.05), "fast": lambda: None}, 5, budget=0.1)
        print(turns.rounds, len(turns.values("slow")), "3 rounds" in turns.order, bool(turns.cut))
    """)
    assert got == "3 3 True True"


def test_a_one_core_side_runs_pinned_and_gives_the_processors_back():
    allowed = sorted(os.sched_getaffinity(0))
    core = allowed[-1]
    got = run(f"""
        import os
        before = sorted(os.sched_getaffinity(0))
        sides = timing.with_one_core({{"ours": lambda: sorted(os.sched_getaffinity(0))}}, {core})
        turns = timing.take_turns(sides, 2)
        print(turns.names, turns.values("ours")[0] == before, turns.values("ours" + timing.ONE_CORE),
              sorted(os.sched_getaffinity(0)) == before)
    """)
    assert got == f"['ours', 'ours{', one core'}'] True [[{core}], [{core}]] True"
