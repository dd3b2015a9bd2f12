"""Targets of solver processes for the main window's exit-code tests (spawned children import
this module by name)."""
import os


def exit_three(project, spec, queue, stop, checked=False):
    os._exit(3)


def say_and_fail(project, spec, queue, stop, checked=False):
    queue.put(("log", "last words"))
    queue.put(("error", "boom"))


def deaf(project, spec, queue, stop, checked=False):
    """A run that never looks at its stop event."""
    import time
    time.sleep(120)


def until_stopped(project, spec, queue, stop, checked=False):
    """A run that goes on until it is stopped, and then ends as a stopped run does."""
    stop.wait(120)
    queue.put(("error", "The solver stopped."))


def unreadable_result(project, spec, queue, stop, checked=False):
    """A run that ends with a result the window cannot read."""
    queue.put(("done", {"fields": "none"}))


def half_a_result(project, spec, queue, stop, checked=False):
    """A run killed while it sends its result: the head of a 1 MB message and one byte of it
    are in the pipe, the rest never comes."""
    import signal
    import struct
    os.write(queue._writer.fileno(), struct.pack("!i", 1 << 20) + b"\x80")
    os.kill(os.getpid(), signal.SIGKILL)
