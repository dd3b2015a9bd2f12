"""Timing shared by the benchmarks: the sides of a comparison taking turns (take_turns), one-core
runs (on_core, one_thread_env, one_core), whole-process time and peak memory, medians with min
and max, the peers' thread settings and the processor idle the longest.

Only os and time are imported at the top: a benchmark's child process whose peak memory is
measured imports this module for peak_mb() and loads nothing else of it."""

import os
import time

# The virtual screen the window benchmarks run on when there is no display.
XVFB = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -dpi 96"]


def on_display(main, script):
    """Runs main() where there is a display; otherwise runs script again under xvfb-run (with
    "--in-xvfb" added to its arguments) and exits with its code."""
    import subprocess
    import sys
    if os.environ.get("DISPLAY") or "--in-xvfb" in sys.argv:
        main()
    else:
        sys.exit(subprocess.call(XVFB + [sys.executable, os.path.abspath(script), "--in-xvfb"] + sys.argv[1:]))


class Spread:
    """Median, least and most of a list of figures; str gives "median (min-max)"."""

    def __init__(self, values):
        import statistics
        self.values = list(values)
        self.median = statistics.median(self.values)
        self.min = min(self.values)
        self.max = max(self.values)

    def format(self, digits=3):
        return f"{self.median:.{digits}f} ({self.min:.{digits}f}-{self.max:.{digits}f})"

    __str__ = format

    def ms(self, digits=1):
        """The figures, taken as seconds, in milliseconds: "median ms (min-max)"."""
        return (f"{self.median * 1e3:.{digits}f} ms ({self.min * 1e3:.{digits}f}-{self.max * 1e3:.{digits}f})")

    def s(self, digits=2):
        """The figures in seconds with the unit: "median s (min-max)"."""
        return f"{self.format(digits)} s"

    def __truediv__(self, other):
        """Over another Spread, the ratio of the medians; over a number, every figure divided
        (a time per item)."""
        if isinstance(other, Spread):
            return self.median / other.median
        return Spread(v / other for v in self.values)

    def __rtruediv__(self, other):
        return other / self.median

    # A figure against a target: its median.
    def __lt__(self, other):
        return self.median < other

    def __le__(self, other):
        return self.median <= other

    def __gt__(self, other):
        return self.median > other

    def __ge__(self, other):
        return self.median >= other


def _burn():
    import signal
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    x = 0
    while True:
        x += 1


def start_load(count=None):
    """`count` burner processes (by default half the processors) that keep processors busy
    until the function returned is called; they may run where this process may."""
    import multiprocessing
    count = count or max(1, (os.cpu_count() or 2) // 2)
    procs = [multiprocessing.Process(target=_burn, daemon=True) for _ in range(count)]
    for p in procs:
        p.start()

    def stop():
        for p in procs:
            p.terminate()
            p.join()
    return stop


def blas_kernels():
    """The kernels the solvers' OpenBLAS runs in a process that imports the package as ours do,
    beside those that fit the processor, as a text to print: a process of its own, so that
    this one loads no BLAS."""
    import subprocess
    import sys
    code = ("import kelmora, kelmora.model\nfrom kelmora import _blas\n"
            "print(_blas.kernel_in_use(), _blas.best_kernel(), _blas.falls_short(_blas.kernel_in_use() or ''))")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    if out.returncode != 0:
        return "BLAS kernels: unknown (" + (out.stderr.strip().splitlines() or ["no output"])[-1] + ")"
    in_use, best, short = out.stdout.split()
    if in_use == "None":
        return "BLAS kernels: no OpenBLAS loaded (the system's BLAS)"
    words = f"BLAS kernels: OpenBLAS {in_use}, the processor's best {best}"
    if short == "True":
        given = os.environ.get("OPENBLAS_CORETYPE")
        words += f" (slower: OPENBLAS_CORETYPE={given} is set)" if given is not None else " (slower)"
    return words


def load():
    """The machine's one-minute load average, as a text to print beside a figure."""
    return f"load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores"


def quietest_core(seconds=1.0):
    """The processor of those this process may run on that was idle the longest over the
    next `seconds` (by /proc/stat), as a text for taskset -c; the last one without /proc."""
    allowed = sorted(os.sched_getaffinity(0))

    def idle():
        out = {}
        try:
            with open("/proc/stat") as stat:
                for line in stat:
                    name, *ticks = line.split()
                    if name.startswith("cpu") and name[3:].isdigit():
                        out[int(name[3:])] = int(ticks[3]) + int(ticks[4])  # idle and iowait
        except OSError:
            pass
        return out

    before = idle()
    time.sleep(seconds)
    after = idle()
    known = [c for c in allowed if c in before and c in after]
    if not known:
        return str(allowed[-1])
    return str(max(known, key=lambda c: after[c] - before[c]))


# ---- taking turns ------------------------------------------------------------------------------
# The sides of a comparison run in turn, round by round, each side once a round: a load that
# comes and goes on a shared machine falls on every side alike, where all of one side's runs and
# then all of the other's put each side in its own minutes.

class Turns:
    """What take_turns ran: for each side the wall seconds of each round's run and what the run
    returned, in round order; the load after each round; the order, in words."""

    def __init__(self, names, rounds, alternating):
        self.names = list(names)
        self.rounds = rounds
        self.seconds = {n: [] for n in self.names}
        self.out = {n: [] for n in self.names}
        self.loads = []
        first = " | ".join(str(n) for n in self.names)
        if len(self.names) < 2:
            self.order = f"{rounds} rounds"
        elif alternating:
            self.order = (f"taking turns, {rounds} rounds, each side once a round, the order reversed every other "
                          f"round (first {first})")
        else:
            self.order = f"taking turns, {rounds} rounds, each side once a round, always in the order {first}"

    def spread(self, name):
        """The wall seconds of a side's runs, as timed around its run(), as a Spread."""
        return Spread(self.seconds[name])

    def values(self, name):
        """What a side's runs returned, round by round."""
        return self.out[name]

    def load(self):
        """The load while the rounds ran, as a text to print beside their figures."""
        if not self.loads:
            return load()
        return f"load {min(self.loads):.1f}-{max(self.loads):.1f} on {os.cpu_count()} cores while they ran"


def take_turns(sides, rounds=5, alternating=True, budget=None):
    """Runs the sides of a comparison in turn: every side once a round for `rounds` rounds, in
    the order given in the first round and, when alternating, the reverse in the next (neither
    side always runs right after the other, on its warm caches or in its wake); otherwise always
    in the order given. sides: {name: run}, run() taking no argument and returning what one run
    gives. With a budget in seconds, a first round showing that all of them would take longer
    cuts them to three (the Turns say so in `cut`). Returns the Turns."""
    rounds = max(int(rounds), 1)
    names = list(sides)
    turns = Turns(names, rounds, alternating)
    turns.cut = ""
    k, t_start = 0, time.perf_counter()
    while k < rounds:
        for name in (names if not alternating or k % 2 == 0 else names[::-1]):
            run = sides[name]
            if hasattr(run, "pinned_core"):  # one_core: pinned before the clock starts
                with pinned_here(run.pinned_core):
                    t0 = time.perf_counter()
                    out = run.unpinned()
                    seconds = time.perf_counter() - t0
            else:
                t0 = time.perf_counter()
                out = run()
                seconds = time.perf_counter() - t0
            turns.seconds[name].append(seconds)
            turns.out[name].append(out)
        turns.loads.append(os.getloadavg()[0])
        k += 1
        first = time.perf_counter() - t_start
        if k == 1 and budget and rounds > 3 and first * rounds > budget:
            turns.cut = f" (3 rounds, not {rounds}: {rounds} would take about {first * rounds / 60:.0f} minutes)"
            rounds = 3
            turns.order = turns.order.replace(f"{turns.rounds} rounds", "3 rounds")
    turns.rounds = rounds
    return turns


# ---- one core ----------------------------------------------------------------------------------
# The one-core figure of a side: its run pinned to one processor with one thread, beside its
# figure on its default threads.

# What bounds the threads of our native code, of the BLAS and OpenMP libraries and of CalculiX.
THREAD_VARIABLES = ("KELMORA_THREADS", "OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS",
                    "CCX_NPROC_EQUATION_SOLVER", "CCX_NPROC_STIFFNESS", "CCX_NPROC_RESULTS")

def one_thread_env(env=None):
    """The environment (os.environ when not given) with every thread setting of THREAD_VARIABLES at 1."""
    out = dict(os.environ if env is None else env)
    out.update({k: "1" for k in THREAD_VARIABLES})
    return out


def on_core(cmd, core):
    """cmd pinned with taskset to the processor core."""
    return ["taskset", "-c", str(core)] + list(cmd)


def one_core_words(core):
    return f"pinned to core {core} with one thread"


class pinned_here:
    """Pins every thread of this process (those of the BLAS, VTK's TBB and our pools too) to the
    processor core while the block runs, and gives each back the processors it had; children
    started inside inherit the one processor."""

    def __init__(self, core):
        self.core = int(core)
        self.kept = {}

    def __enter__(self):
        for tid in _threads():
            try:
                self.kept[tid] = os.sched_getaffinity(tid)
                os.sched_setaffinity(tid, {self.core})
            except OSError:  # a thread that ended meanwhile
                pass
        return self

    def __exit__(self, *exc):
        for tid, cpus in self.kept.items():
            try:
                os.sched_setaffinity(tid, cpus)
            except OSError:
                pass
        self.kept = {}
        return False


def _threads():
    try:
        return [int(t) for t in os.listdir("/proc/self/task")]
    except OSError:
        return [0]


def one_core(fn, core):
    """fn run with every thread of this process pinned to core (pinned_here), for a side that runs
    in this process; take_turns pins before it starts the clock and times fn alone."""
    def run():
        with pinned_here(core):
            return fn()
    run.pinned_core, run.unpinned = core, fn
    return run


def with_one_core(sides, core):
    """The sides of a comparison run in this process and, after each, the same run with every
    thread pinned to core: {name: run, name + ONE_CORE: one_core(run, core)}, for take_turns."""
    out = {}
    for name, run in sides.items():
        out[name] = run
        out[name + ONE_CORE] = one_core(run, core)
    return out


ONE_CORE = ", one core"  # the name of a side's one-core twin


def run_process(cmd, **kw):
    """Runs cmd to its end (check=True); returns (wall seconds, processor seconds of the
    process and its children, the completed process)."""
    import resource
    import subprocess
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    out = subprocess.run(cmd, capture_output=True, text=True, check=True, **kw)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, out


def spread(fn, repeat=5):
    """The wall times of `repeat` calls of fn as a Spread, and the last call's result (at
    least 5 calls: every benchmark figure is a median of five or more with the least and
    the most)."""
    repeat = max(repeat, 5)
    times = []
    out = None
    for _ in range(repeat):
        t0 = time.perf_counter()
        out = fn()
        times.append(time.perf_counter() - t0)
    return Spread(times), out


class IterationClock:
    """A solver callback that stamps the wall and the processor clock at the end of every
    iteration and keeps the last residuals: per_iteration() gives the seconds of an iteration
    after the first (the first also builds what the solve keeps from one iteration to the next)."""

    def __init__(self):
        self.wall, self.cpu, self.last = [], [], {}

    def __call__(self, residuals):
        self.wall.append(time.perf_counter())
        self.cpu.append(time.process_time())
        self.last = dict(residuals)
        return True

    def per_iteration(self):
        """(wall, processor) seconds of an iteration after the first; None before the second."""
        n = len(self.wall) - 1
        if n < 1:
            return None
        return (self.wall[-1] - self.wall[0]) / n, (self.cpu[-1] - self.cpu[0]) / n


def peak_mb():
    """The peak resident memory of this process so far (VmHWM), in MB of 2^20 bytes."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


# GNU time (Debian's time package): it starts the command as a child of its own and reports
# that child's peak. The peak that wait4() gives for a child of a benchmark is at least the
# benchmark's own: the child is started by vfork and exec, and exec keeps the high-water mark
# of the memory it replaces (a ccx run after the benchmark had read a 40 MB result file showed
# 299 MB where it takes 107).
GNU_TIME = "/usr/bin/time"


def timed_process(cmd, **kw):
    """Runs cmd to its end as a process of its own, timed from its start to its end: (wall
    seconds, peak resident MB of that process alone, its output text). Raises RuntimeError
    with the end of its error output when it fails, and when GNU time is missing."""
    import subprocess
    import tempfile
    if not os.access(GNU_TIME, os.X_OK):
        raise RuntimeError(f"{GNU_TIME} (Debian's time package) is needed for a process's own peak memory")
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile(mode="r", prefix="kelbench_peak_") as peak:
        t0 = time.perf_counter()
        p = subprocess.Popen([GNU_TIME, "-f", "%M", "-o", peak.name, "--"] + list(cmd), stdout=out, stderr=err, **kw)
        p.wait()
        wall = time.perf_counter() - t0
        out.seek(0)
        err.seek(0)
        text, errors = out.read().decode(errors="replace"), err.read().decode(errors="replace")
        report = peak.read().split()
    if p.returncode != 0:
        program = cmd[3] if os.path.basename(str(cmd[0])) == "taskset" and len(cmd) > 3 else cmd[0]
        raise RuntimeError(f"{program} failed ({p.returncode}): " + (errors.strip() or text)[-2000:])
    return wall, int(report[-1]) / 1024, text


# The threads our solvers use at most on a job (kx_threads' ceiling); a peer that gains from
# threads runs on as many, one that does not on one. Said beside every figure.
OUR_THREADS = 8
OURS_DEFAULT = (f"on its default threads (at most {OUR_THREADS}, as many as the processors other work leaves "
                "free)")


def ccx_env(threads):
    """The environment CalculiX runs in on `threads` threads (SPOOLES and its stiffness
    assembly, through OpenMP), and the words that say so."""
    n = str(threads)
    env = dict(os.environ, OMP_NUM_THREADS=n, CCX_NPROC_EQUATION_SOLVER=n, CCX_NPROC_STIFFNESS=n,
               CCX_NPROC_RESULTS=n)
    return env, f"{threads} thread(s) (OMP_NUM_THREADS, CCX_NPROC_EQUATION_SOLVER/STIFFNESS/RESULTS={n})"
