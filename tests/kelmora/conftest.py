import pytest


@pytest.fixture
def home(tmp_path, monkeypatch):
    """A fresh user folder (KELMORA_HOME), not yet created."""
    folder = tmp_path / "home"
    monkeypatch.setenv("KELMORA_HOME", str(folder))
    return folder
