import ctypes
import json
import os
import subprocess
import sys
import types

import pytest

from kelmora import memory


@pytest.fixture
def free(monkeypatch):
    def set_free(value, room=None):
        monkeypatch.setattr(memory, "available_ram", lambda: value)
        monkeypatch.setattr(memory, "_process_room", lambda: room)
    return set_free


@pytest.mark.parametrize("value, direct, amg", [
    (3_000_000_000, 1200.0, 1500.0),
    (100_000_000, 96.0, 50.0),
    (200_000_000_000, 32000.0, 100000.0),
    (None, 2048.0, 1024.0),
    (0.0, 2048.0, 1024.0),
])
def test_budgets(free, value, direct, amg):
    free(None if value is None else float(value))
    assert memory.direct_budget_mb() == direct and memory.amg_budget_mb() == amg
    assert isinstance(memory.direct_budget_mb(), float)


def test_budget_arguments(free):
    free(None)
    assert memory.direct_budget_mb(default=500.0) == 500.0
    assert memory.amg_budget_mb(unknown=7.0) == 7.0
    free(3e9)
    assert memory.direct_budget_mb(floor=5000.0, cap=1000.0) == 5000.0
    assert memory.direct_budget_mb(2048.0, 0.1) == 300.0
    with pytest.raises(TypeError):
        memory.direct_budget_mb(1.0, 2.0, 3.0, 4.0, 5.0)
    assert memory.MB == 1048576.0


@pytest.mark.parametrize("value, room, direct, amg", [
    (3e9, 1e9, 400.0, 500.0),  # the process's limit leaves less than the computer has free
    (3e9, 5e9, 1200.0, 1500.0),
    (None, 1e9, 400.0, 500.0),  # its limit where the free memory cannot be read
])
def test_budgets_within_the_process_limits(free, value, room, direct, amg):
    free(value, room)
    assert memory.direct_budget_mb() == direct and memory.amg_budget_mb() == amg


def test_budgets_under_a_real_address_space_limit():
    code = """import json, resource
from kelmora import memory
used = int(next(l for l in open("/proc/self/status") if l.startswith("VmSize")).split()[1]) * 1024
resource.setrlimit(resource.RLIMIT_AS, (used + 1_000_000_000, resource.RLIM_INFINITY))
print(json.dumps([memory._process_room(), memory.available_ram(), memory.direct_budget_mb(), memory.amg_budget_mb()]))"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    room, available, direct, amg = json.loads(out.stdout)
    assert 0.9e9 < room <= 1e9
    usable = min(room, available)
    assert direct == pytest.approx(max(96.0, 0.4 * usable / 1e6), rel=0.01)
    assert amg == pytest.approx(0.5 * usable / 1e6, rel=0.01)


def test_real_figures_on_this_machine():
    total, avail = memory.total_ram(), memory.available_ram()
    assert isinstance(total, float) and 0 < avail <= total
    assert 0 < memory.process_rss() and 0 < memory.peak_rss()
    assert ctypes.sizeof(memory._MemStatus) == 64 and ctypes.sizeof(memory._Counters) == 72


def test_linux_meminfo(monkeypatch, tmp_path):
    info = tmp_path / "meminfo"
    info.write_text("MemTotal:       16000000 kB\nMemAvailableX:  1 kB\nMemAvailable:    8000000 kB\n")
    monkeypatch.setattr(memory, "_MEMINFO", str(info))
    assert memory._meminfo("MemAvailable") == 8_192_000_000.0
    assert memory.available_ram() == 8_192_000_000.0
    assert memory.total_ram() == 16_384_000_000.0
    assert memory._meminfo("MemFree") is None
    info.write_text("MemTotal: lots kB\n")
    with pytest.raises(ValueError):
        memory.total_ram()
    info.write_text("MemFree: 1 kB\n")  # an old kernel: no MemAvailable, no MemTotal
    assert memory.available_ram() is None
    assert memory.total_ram() > 0  # from sysconf
    monkeypatch.setattr(memory, "_MEMINFO", str(tmp_path / "missing"))
    assert memory.available_ram() is None


def test_linux_process_without_status(monkeypatch, tmp_path):
    monkeypatch.setattr(memory, "_STATUS", str(tmp_path / "missing"))
    fake = types.SimpleNamespace(RUSAGE_SELF=0, getrusage=lambda who: types.SimpleNamespace(ru_maxrss=1000))
    monkeypatch.setitem(sys.modules, "resource", fake)
    assert memory.process_rss() == 1024000.0 and memory.peak_rss() == 1024000.0
    status = tmp_path / "status"
    status.write_text("Name: x\nVmRSS:\t  2048 kB\n")
    monkeypatch.setattr(memory, "_STATUS", str(status))
    assert memory.process_rss() == 2048 * 1024.0
    monkeypatch.setitem(sys.modules, "resource", None)  # not importable
    assert memory.peak_rss() is None


# ---- macOS, with stand-ins for sysctl and vm_stat on the search path --------------------

@pytest.fixture
def darwin(monkeypatch, tmp_path):
    monkeypatch.setattr(sys, "platform", "darwin")
    monkeypatch.setenv("PATH", str(tmp_path))

    def command(name, output, status=0):
        path = tmp_path / name
        path.write_text("#!/bin/sh\n/bin/cat <<'END'\n" + output + "\nEND\nexit %d\n" % status)
        path.chmod(0o755)
    return command


VM_STAT = """Mach Virtual Memory Statistics: (page size of 16384 bytes)
Pages free:                              100000.
Pages active:                            999999.
Pages inactive:                           50000.
Pages speculative:                        10000.
Pages throttled:                              0."""


def test_macos_memory(darwin, monkeypatch):
    darwin("sysctl", "17179869184")
    darwin("vm_stat", VM_STAT)
    assert memory.total_ram() == 17179869184.0
    assert memory.available_ram() == 2_621_440_000.0
    darwin("vm_stat", VM_STAT.split("\n", 1)[1])  # no page size line: 4096 bytes
    assert memory.available_ram() == 160000 * 4096.0
    darwin("vm_stat", "Pages free: 0.\nPages active: 5.")
    assert memory.available_ram() is None
    darwin("sysctl", "not a number")
    darwin("vm_stat", "Pages free: many.")
    assert memory.total_ram() is None and memory.available_ram() is None
    assert memory.direct_budget_mb() == 2048.0 and memory.amg_budget_mb() == 1024.0
    darwin("vm_stat", "Pages free without colon")
    with pytest.raises(IndexError):
        memory.available_ram()


def test_macos_missing_or_slow_commands(darwin, monkeypatch):
    assert memory.total_ram() is None and memory.available_ram() is None  # nothing on PATH

    def slow(*args, **kw):
        assert kw["timeout"] == 5
        raise subprocess.TimeoutExpired(args[0], 5)
    monkeypatch.setattr(subprocess, "run", slow)
    assert memory.total_ram() is None and memory.available_ram() is None


def test_macos_process_figures_are_unscaled_peak(darwin, monkeypatch, tmp_path):
    monkeypatch.setattr(memory, "_STATUS", str(tmp_path / "missing"))
    fake = types.SimpleNamespace(RUSAGE_SELF=0, getrusage=lambda who: types.SimpleNamespace(ru_maxrss=5_000_000))
    monkeypatch.setitem(sys.modules, "resource", fake)
    assert memory.process_rss() == memory.peak_rss() == 5_000_000.0


# ---- Windows, with a stand-in for ctypes.windll ----------------------------------------

def function(body):
    def f(*args):
        return body(*args)
    return f


@pytest.fixture
def windows(monkeypatch):
    monkeypatch.setattr(sys, "platform", "win32")
    calls = []

    def status(ref):
        st = ref._obj
        calls.append(("status", st.dwLength))
        st.ullTotalPhys, st.ullAvailPhys = 8_000_000_000, 3_000_000_000
        return 1

    def counters(handle, ref, size):
        calls.append(("counters", handle, size))
        ref._obj.WorkingSetSize, ref._obj.PeakWorkingSetSize = 100, 200
        return 1

    kernel32 = types.SimpleNamespace(GlobalMemoryStatusEx=function(status),
                                     GetCurrentProcess=function(lambda: 2**63 + 5))
    psapi = types.SimpleNamespace(GetProcessMemoryInfo=function(counters))
    monkeypatch.setattr(ctypes, "windll", types.SimpleNamespace(kernel32=kernel32, psapi=psapi), raising=False)
    return types.SimpleNamespace(kernel32=kernel32, psapi=psapi, calls=calls)


def test_windows_memory(windows):
    assert memory.total_ram() == 8e9 and memory.available_ram() == 3e9
    assert memory.direct_budget_mb() == 1200.0
    assert windows.calls[0] == ("status", 64)
    # kernel32 lacks K32GetProcessMemoryInfo: psapi's function gives the counters.
    assert memory.process_rss() == 100.0 and memory.peak_rss() == 200.0
    assert windows.calls[-1] == ("counters", 2**63 + 5, 72)
    assert windows.psapi.GetProcessMemoryInfo.restype is ctypes.c_int32
    assert windows.kernel32.GetCurrentProcess.restype is ctypes.c_void_p


def test_windows_failures(windows, monkeypatch):
    windows.kernel32.GlobalMemoryStatusEx = function(lambda ref: 0)
    windows.psapi.GetProcessMemoryInfo = function(lambda *a: 0)
    windows.kernel32.K32GetProcessMemoryInfo = function(lambda *a: 0)
    assert memory.total_ram() is None and memory.available_ram() is None
    assert memory.direct_budget_mb() == 2048.0
    assert memory.process_rss() is None and memory.peak_rss() is None  # no getrusage fallback
    windows.kernel32.K32GetProcessMemoryInfo = function(
        lambda h, ref, size: setattr(ref._obj, "WorkingSetSize", 42) or 1)
    assert memory.process_rss() == 42.0
    monkeypatch.delattr(ctypes, "windll")
    assert memory.total_ram() is None and memory.process_rss() is None
