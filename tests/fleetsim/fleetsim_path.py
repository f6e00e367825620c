"""Makes the simulator's own modules importable by the tests."""

import os
import sys

_TOOLS = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "tools", "fleetsim"))
if _TOOLS not in sys.path:
    sys.path.insert(0, _TOOLS)
