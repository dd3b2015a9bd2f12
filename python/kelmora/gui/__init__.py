"""The Kelmora desktop program (Tk)."""
