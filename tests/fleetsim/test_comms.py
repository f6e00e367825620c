"""BLE scans, device menus, executions, payments and chat requests through the hub."""

import time

import pytest

from conftest import http, run
from test_hub import session

KINDS = {"action", "toggle", "input", "info", "payment", "request"}


def walk(items, depth=0):
    for item in items:
        yield item, depth
        yield from walk(item.get("children", []), depth + 1)


def test_scan_lists_devices_and_menus_cover_every_item_kind(fleet):
    fleet.control("POST", "/hub", {"ble_scan_delay_ms": 100})

    async def body():
        client = await session(fleet, "BR-0001")
        try:
            await client.first("brontal_status")
            await client.emit("control_command", {"type": "system", "action": "ble_scan"})
            roster = await client.next("ble_roster")
            assert [d["id"] for d in roster] == ["VST-CAFE-01", "VST-GATE-07", "VST-BCN-03"]
            assert roster[0]["name"] == "KAFFEEBAR NORD" and "name" not in roster[2]
            assert all(-100 < d["rssi"] < 0 for d in roster)

            await client.emit("vostrel:menu.get", {"target_id": "VST-CAFE-01"})
            msg = await client.next("vostrel:menu")
            menu = msg["menu"]
            assert msg["target_id"] == menu["device"]["id"] == "VST-CAFE-01"
            assert menu["protocolVersion"] == 1 and isinstance(menu["menuVersion"], str)
            items = list(walk(menu["items"]))
            kinds = {i["interaction"]["kind"] for i, _ in items if "interaction" in i}
            assert kinds == KINDS
            assert {"EXECUTION", "INFO", "PAYMENT", "REQUEST", "TOGGLE"} <= {i.get("rowLabel") for i, _ in items}
            assert all("result" not in i and "amountCents" not in i for i, _ in items)

            # the old beacon's menu nests nine levels deep
            await client.emit("vostrel:menu.get", {"target_id": "VST-BCN-03"})
            deep = (await client.next("vostrel:menu"))["menu"]
            assert max(d for _, d in walk(deep["items"])) == 9

            await client.emit("vostrel:menu.get", {"target_id": "VST-NOPE"})
            assert await client.next("vostrel:error") == {"target_id": "VST-NOPE", "code": "DEVICE_NOT_FOUND"}
            await client.emit("control_command", {"type": "system", "action": "self_destruct"})
            assert (await client.next("ble_action_result"))["success"] is False
        finally:
            await client.close()
        logged = [e["event"] for e in fleet.events("BR-0001") if e["kind"] == "event"]
        assert logged[:3] == ["auth_quellor", "control_command", "vostrel:menu.get"]

    run(body())


@pytest.mark.parametrize("item, value, success, first_line", [
    ("order", None, True, "[OK] ORDER PLACED"),
    ("status", None, True, "BOILER // 93 C"),
    ("music", False, True, "[OK] BACKGROUND MUSIC // OFF"),
    ("music", "off", False, "[ERR] INVALID VALUE"),
    ("table", 12, True, "[OK] TABLE NUMBER // 12"),
    ("table", 41, False, "[ERR] ABOVE MAXIMUM"),
    ("sugar", 2.5, True, "[OK] SUGAR LEVEL // 2.5"),
    ("sugar", 2.25, False, "[ERR] OFF STEP"),
    ("cup_name", "Mara", True, "[OK] NAME ON CUP // Mara"),
    ("cup_name", "M4ra", False, "[ERR] PATTERN MISMATCH"),
])
def test_exec_answers_with_result_lines(fleet, item, value, success, first_line):
    async def body():
        client = await session(fleet, "BR-0001")
        try:
            await client.first("brontal_status")
            payload = {"target_id": "VST-CAFE-01", "item_id": item}
            if value is not None:
                payload["value"] = value
            await client.emit("vostrel:exec", payload)
            result = await client.next("vostrel:result")
            assert result["target_id"] == "VST-CAFE-01" and result["item_id"] == item
            assert result["success"] is success and result["lines"][0] == first_line
            if item == "music" and success:
                await client.emit("vostrel:menu.get", {"target_id": "VST-CAFE-01"})
                menu = (await client.next("vostrel:menu"))["menu"]
                music = [i for i, _ in walk(menu["items"]) if i["id"] == "music"][0]
                assert music["interaction"]["currentValue"] is False
        finally:
            await client.close()

    run(body())


def test_payment_needs_settling_unless_automatic(fleet):
    async def body():
        client = await session(fleet, "BR-0001")
        try:
            await client.first("brontal_status")
            await client.emit("vostrel:payment.init", {"target_id": "VST-CAFE-01", "item_id": "pay_espresso"})
            ready = await client.next("vostrel:payment.ready")
            intent = ready["payment_intent"]
            assert ready["item_id"] == "pay_espresso" and intent["amountCents"] == 690
            assert set(intent) == {"id", "amountCents", "qrPayload", "expiresAt"}
            claim = {"payment_intent_id": intent["id"], "target_id": "VST-CAFE-01"}
            await client.emit("vostrel:payment.claim", claim)
            assert (await client.next("vostrel:payment.claimed"))["state"] == "pending"
            fleet.control("POST", "/payments/%s/settle" % intent["id"])
            await client.emit("vostrel:payment.claim", claim)
            claimed = await client.next("vostrel:payment.claimed")
            assert claimed == {"payment_intent_id": intent["id"], "success": True, "state": "claimed"}

            await client.emit("vostrel:payment.init", {"target_id": "VST-GATE-07", "item_id": "parking"})
            gate = (await client.next("vostrel:payment.ready"))["payment_intent"]
            await client.emit("vostrel:payment.claim", {"payment_intent_id": gate["id"], "target_id": "VST-GATE-07"})
            assert (await client.next("vostrel:payment.claimed"))["success"] is True

            await client.emit("vostrel:payment.init", {"target_id": "VST-CAFE-01", "item_id": "order"})
            assert (await client.next("vostrel:error"))["code"] == "NOT_A_PAYMENT"
        finally:
            await client.close()

    run(body())


def test_chat_requests_both_ways(fleet):
    fleet.control("POST", "/hub", {"chat_answer_delay_ms": 100})

    async def body():
        client = await session(fleet, "BR-0002")
        try:
            await client.first("brontal_status")
            for target, accepted in (("VST-CAFE-01", True), ("VST-GATE-07", False)):
                await client.emit("vostrel:request", {"target_device_id": target, "kind": "chat"})
                sent = await client.next("vostrel:request.sent")
                assert sent["target_device_id"] == target
                resolved = await client.next("vostrel:request.resolved",
                                             where=lambda d: d["request_id"] == sent["request_id"])
                assert resolved["accepted"] is accepted

            incoming = fleet.control("POST", "/robots/BR-0002/chat-request", {"sender_device_id": "VST-GATE-07"})
            assert incoming["receivers"] == 1
            msg = await client.next("vostrel:request.incoming")
            assert msg == {"request_id": incoming["request_id"], "sender_device_id": "VST-GATE-07", "kind": "chat"}
            await client.emit("vostrel:request.respond", {"request_id": msg["request_id"], "accepted": True})
            assert await client.next("vostrel:request.ack") == {"request_id": msg["request_id"], "status": "accepted"}
            await client.emit("vostrel:request.respond", {"request_id": msg["request_id"], "accepted": False})
            assert (await client.next("vostrel:error"))["code"] == "REQUEST_CLOSED"
            await client.emit("vostrel:request.respond", {"request_id": "rq_unknown", "accepted": True})
            assert (await client.next("vostrel:error"))["code"] == "REQUEST_NOT_FOUND"
        finally:
            await client.close()

    run(body())


def test_menu_update_is_pushed(fleet):
    async def body():
        client = await session(fleet, "BR-0001")
        try:
            await client.first("brontal_status")
            assert fleet.control("POST", "/devices/VST-GATE-07/menu-updated")["receivers"] == 1
            msg = await client.next("vostrel:menu.updated")
            assert msg["target_id"] == "VST-GATE-07" and msg["menu"]["menuVersion"] == "7+1"
        finally:
            await client.close()

    run(body())


def _menu(fleet, client, device):
    async def fetch():
        await client.emit("vostrel:menu.get", {"target_id": device})
        return (await client.next("vostrel:menu", lambda m: m.get("target_id") == device))["menu"]
    return fetch()


def test_menu_presets_and_run_time_replacement(fleet):
    async def body():
        client = await session(fleet, "BR-0001")
        try:
            await client.first("brontal_status")
            assert fleet.control("POST", "/devices/VST-GATE-07/menu", {"preset": "huge"})["receivers"] == 1
            updated = await client.next("vostrel:menu.updated")
            assert updated["target_id"] == "VST-GATE-07"
            assert len(list(walk(updated["menu"]["items"]))) == 5000 + 1 + 2000

            fleet.control("POST", "/devices/VST-GATE-07/menu", {"preset": "depth8", "notify": False})
            deep = await _menu(fleet, client, "VST-GATE-07")
            assert max(d for _, d in walk(deep["items"])) == 8
            await client.emit("vostrel:exec", {"target_id": "VST-GATE-07", "item_id": "leaf"})
            assert (await client.next("vostrel:result"))["lines"] == ["[OK] DEPTH 8"]
            fleet.control("POST", "/devices/VST-GATE-07/menu", {"preset": "depth9", "notify": False})
            assert max(d for _, d in walk((await _menu(fleet, client, "VST-GATE-07"))["items"])) == 9

            fleet.control("POST", "/devices/VST-GATE-07/menu", {"preset": "hostile", "notify": False})
            hostile = await _menu(fleet, client, "VST-GATE-07")
            labels = [i["label"] for i, _ in walk(hostile["items"])]
            assert any("\u202e" in label for label in labels) and any("\n" in label for label in labels)
            assert "<b>" in hostile["device"]["name"]

            fleet.control("POST", "/devices/VST-GATE-07/menu", {"menu": "not a menu", "notify": False})
            assert await _menu(fleet, client, "VST-GATE-07") == "not a menu"
            assert http("POST", fleet.url("control", "/devices/VST-GATE-07/menu"), body={"preset": "nope"})[0] == 400
        finally:
            await client.close()
        fleet.control("POST", "/reset")
        client = await session(fleet, "BR-0001")
        try:
            await client.first("brontal_status")
            assert (await _menu(fleet, client, "VST-GATE-07"))["menuVersion"] != "preset-hostile"
        finally:
            await client.close()

    run(body(), timeout=60)


def test_catastrophic_pattern_does_not_stall_the_hub(fleet):
    fleet.control("POST", "/devices/VST-GATE-07/menu", {"preset": "odd_inputs", "notify": False})

    async def body():
        client = await session(fleet, "BR-0001")
        try:
            await client.first("brontal_status")
            await client.emit("vostrel:exec", {"target_id": "VST-GATE-07", "item_id": "catastrophic",
                                               "value": "a" * 40 + "!"})
            await client.emit("vostrel:menu.get", {"target_id": "VST-CAFE-01"})
            await client.next("vostrel:menu")  # answered while the pattern is still being tried
            assert not client.of("vostrel:result")
            result = await client.next("vostrel:result")
            assert result["success"] is False and result["lines"] == ["[ERR] PATTERN TIMEOUT"]
            # The simulator checks with Python's re (a backreference is fine there, unlike RE2).
            await client.emit("vostrel:exec", {"target_id": "VST-GATE-07", "item_id": "unclosed", "value": "x"})
            assert (await client.next("vostrel:result", lambda r: r["item_id"] == "unclosed"))["lines"] == [
                "[ERR] BAD PATTERN"]
        finally:
            await client.close()

    run(body())


@pytest.mark.parametrize("fault, member, check", [
    ("empty_payload", "qrPayload", lambda v: v == ""),
    ("nul_payload", "qrPayload", lambda v: "\u0000" in v),
    ("oversized_payload", "qrPayload", lambda v: len(v) > 2331),
    ("fractional_amount", "amountCents", lambda v: v == 690.5),
    ("negative_amount", "amountCents", lambda v: v == -690),
    ("huge_amount", "amountCents", lambda v: v == 2 ** 70),
    ("text_amount", "amountCents", lambda v: v == "690"),
    ("bad_expiry", "expiresAt", lambda v: v == "soon"),
    ("no_expiry", "expiresAt", lambda v: v is None),
    ("naive_expiry", "expiresAt", lambda v: not v.endswith("Z")),
])
def test_payment_faults(fleet, fault, member, check):
    fleet.control("POST", "/hub", {"payment_fault": fault})

    async def body():
        client = await session(fleet, "BR-0001")
        try:
            await client.first("brontal_status")
            await client.emit("vostrel:payment.init", {"target_id": "VST-CAFE-01", "item_id": "pay_espresso"})
            intent = (await client.next("vostrel:payment.ready"))["payment_intent"]
            assert check(intent.get(member))
        finally:
            await client.close()

    run(body())


def test_injection_delays_and_fixed_signal(fleet):
    assert fleet.control("POST", "/hub", {"ble_rssi_fixed": -68, "ble_scan_delay_ms": 0,
                                          "event_delays_ms": {"vostrel:menu": 700}})["ble_rssi_fixed"] == -68
    assert http("POST", fleet.url("control", "/hub"), body={"event_delays_ms": {"x": -1}})[0] == 400

    async def body():
        client = await session(fleet, "BR-0001")
        try:
            await client.first("brontal_status")
            await client.emit("control_command", {"type": "system", "action": "ble_scan"})
            assert {d["rssi"] for d in await client.next("ble_roster")} == {-68}
            started = time.monotonic()
            await client.emit("vostrel:menu.get", {"target_id": "VST-CAFE-01"})
            await client.next("vostrel:menu")
            assert time.monotonic() - started >= 0.7
            fleet.control("POST", "/inject", {"event": "vostrel:request.ack", "data": [1, {"x": None}],
                                              "robot_id": "BR-0001"})
            assert await client.next("vostrel:request.ack") == [1, {"x": None}]
        finally:
            await client.close()

    run(body())
