"""Xvfb servers of the tests' own: `start` picks the first free display itself (the server
chooses it, so that parallel test processes never race for one) and the server ends with the
process that started it.

    with server("-screen", "0", "640x480x16") as display:     # ':N'
        subprocess.run([...], env=dict(os.environ, DISPLAY=display))

A screen for windows of the test process itself comes from `lasting`: Tk keeps its connection
to every display it has opened until the process ends, and once that server is gone, Tk's next
pass of the event loop in any window ends the process (Xlib: "fatal IO error"). So such a
server must outlive every window test that the process runs after it.

    root = tkinter.Tk(screenName=lasting("-screen", "0", "1366x768x24", "-dpi", "96"))
"""
import contextlib
import ctypes
import os
import select
import signal
import subprocess
import tempfile
import time

SCREEN = ("-screen", "0", "1280x1024x24", "-dpi", "96")
_PR_SET_PDEATHSIG = 1
_LASTING = {}


def _end_with_parent():
    ctypes.CDLL(None).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def start(*options, timeout=60.0):
    """Starts `Xvfb <options>` on a free display: returns (process, ':N')."""
    read, write = os.pipe()
    log = tempfile.TemporaryFile()
    try:
        process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-noreset", *options],
                                   pass_fds=(write,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   preexec_fn=_end_with_parent)
    finally:
        os.close(write)
    text, deadline = b"", time.monotonic() + timeout
    try:
        while not text.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read], [], [], left)[0]:
                break
            chunk = os.read(read, 64)
            if not chunk:
                break
            text += chunk
    finally:
        os.close(read)
    if not text.strip().isdigit():
        stop(process)
        log.seek(0)
        raise RuntimeError("Xvfb %s did not start: %s" % (" ".join(options), log.read().decode(errors="replace")[-2000:]))
    log.close()
    return process, ":" + text.strip().decode()


def stop(process):
    """Ends a server started by `start`."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


@contextlib.contextmanager
def server(*options):
    """A server of its own for the length of a `with` block; yields its display (':N')."""
    process, display = start(*options)
    try:
        yield display
    finally:
        stop(process)


def lasting(*options):
    """The display of a server with these options for windows of this process: started on the
    first call, the same one on every later call, and kept until `stop_lasting` (at the end of
    the test run) or the end of the process."""
    if options not in _LASTING:
        _LASTING[options] = start(*options)
    return _LASTING[options][1]


def stop_lasting():
    """Ends every server that `lasting` started."""
    while _LASTING:
        stop(_LASTING.popitem()[1][0])
