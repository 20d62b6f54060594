"""Writing generated C++ files: doubles as literals, and a file as lines.

Every generator of tools/generators and every oracle of tools/oracles writes
through here, so that a regenerated file differs from the committed one only
where its values do.
"""
import os

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def d(v):
    """The nearest double of v, as the shortest literal that reads back to it."""
    return repr(float(v))


def beside(script, name):
    """The path of file name in the folder of script (a __file__)."""
    return os.path.join(os.path.dirname(os.path.abspath(script)), name)


def in_repo(*parts):
    """The path of a file of the repository."""
    return os.path.join(ROOT, *parts)


def write_lines(path, lines):
    """Writes the lines, each ended by a newline."""
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
