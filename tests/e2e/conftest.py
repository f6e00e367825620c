import pytest

import e2ekit


@pytest.fixture
def world(request):
    """The simulator (with the test module's SCENARIO, if it has one) and an Xvfb screen."""
    reason = e2ekit.skip_reason()
    if reason:
        pytest.skip(reason)
    with e2ekit.console_world(getattr(request.module, "SCENARIO", None)) as w:
        yield w
