"""The version of the package and of the library it is made for: the one
place it is written (pyproject.toml and CMakeLists.txt read it here)."""
__version__ = "1.0.0"
