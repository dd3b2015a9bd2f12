"""Meshes and harnesses shared by the Elasticity tests."""
import os
import signal
import threading

import pytest

from kelmora.model import Mesh


def folded_mesh(path):
    """A clockwise quad beside a proper triangle."""
    path.write_text(
        "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$PhysicalNames\n1\n1 1 \"left\"\n$EndPhysicalNames\n"
        "$Nodes\n5\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 2 0 0\n$EndNodes\n"
        "$Elements\n3\n1 1 2 1 1 4 1\n2 3 2 0 1 1 4 3 2\n3 2 2 0 1 2 3 5\n$EndElements\n")
    return Mesh.read(str(path))


class Stop(Exception):
    pass


def interrupted(s, run):
    """Calls run(), a long solve of the model s, while another Python thread (which can only
    run while the solver has let go of the interpreter) tries to change the model and then
    sends a signal whose handler raises Stop; checks that Stop ends the run. Returns the
    messages of the refused changes."""
    def handler(signum, frame):
        raise Stop("interrupted")

    seen = []

    def meanwhile():
        try:
            s.clamp("right")  # the model is in use: refused, not raced
        except RuntimeError as e:
            seen.append(str(e))
        os.kill(os.getpid(), signal.SIGUSR1)

    old = signal.signal(signal.SIGUSR1, handler)
    sender = threading.Timer(0.05, meanwhile)
    try:
        sender.start()
        with pytest.raises(Stop, match="interrupted"):
            run()
    finally:
        sender.cancel()
        sender.join()
        signal.signal(signal.SIGUSR1, old)
    return seen
