"""What the deck's console benchmarks share: the end-to-end kit (tests/e2e/e2ekit.py) pointed at a
build of the console, or an exit saying why the console cannot run here."""

import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def e2ekit_for(build_dir):
    """The e2e kit module for the console built in `build_dir` (against the local simulator)."""
    os.environ.setdefault("PELORIN_BIN", str(Path(build_dir) / "bin/pelorin"))
    os.environ.setdefault("PELORIN_SIGNIN_URL", "http://127.0.0.1:47800")
    os.environ.setdefault("PELORIN_SOURCE_DIR", str(ROOT))
    sys.path.insert(0, str(ROOT / "tests/e2e"))
    import e2ekit

    reason = e2ekit.skip_reason()
    if reason:
        sys.exit("cannot run: " + reason)
    return e2ekit
