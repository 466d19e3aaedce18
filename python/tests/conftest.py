import os
import sys

import pytest

# The package under test is the one the build laid out (PYTHONPATH, set by
# ctest); a run by hand from the checkout finds the dev build's.
if not os.environ.get("PYTHONPATH"):
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "build", "dev", "python"))


@pytest.fixture
def tarvex():
    import tarvex

    return tarvex
