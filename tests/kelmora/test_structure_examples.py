"""The structure examples run as scripts (under Agg) and pass their own checks."""
import os
import runpy
import warnings

import matplotlib
import pytest

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import kelmora  # noqa: E402

EXAMPLES = os.path.join(os.path.dirname(kelmora.__file__), "examples")


@pytest.mark.parametrize("name", ["frame.py", "plate.py"])
def test_example_runs(name, capsys):
    plt.switch_backend("Agg")  # whatever an earlier test chose: plt.show() must not wait
    with warnings.catch_warnings():
        warnings.filterwarnings("ignore", "Matplotlib is currently using agg")
        runpy.run_path(os.path.join(EXAMPLES, name), run_name="__main__")
    plt.close("all")
    assert capsys.readouterr().out
