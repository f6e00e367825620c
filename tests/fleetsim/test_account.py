"""Sign-in page, account API and asset records of the simulator."""

import base64
import json
import time
import urllib.parse

import pytest

from conftest import http

CALLBACK = "ostelmar-quellor://auth"


def claims_of(token):
    part = token.split(".")[1]
    return json.loads(base64.urlsafe_b64decode(part + "=" * (-len(part) % 4)))


def token_from_location(location, expect_prefix):
    assert location.startswith(expect_prefix), location
    query = urllib.parse.urlsplit(location).query
    return urllib.parse.parse_qs(query)


@pytest.mark.parametrize("redirect, prefix, kept", [
    (CALLBACK, CALLBACK + "?token=", {}),
    ("http://127.0.0.1:5173/", "http://127.0.0.1:5173/?", {}),
    ("http://localhost:8080/deck?tab=2", "http://localhost:8080/deck?", {"tab": ["2"]}),
])
def test_signin_form_redirects_with_a_valid_token(fleet, redirect, prefix, kept):
    status, _, page = fleet.get("signin", "/?auth_redirect=" + urllib.parse.quote(redirect, safe=""))
    assert status == 200
    page = page.decode()
    assert 'name="operator" value="op-tobin-0002"' in page
    assert 'value="%s"' % redirect.replace("&", "&amp;") in page

    before = int(time.time())
    status, headers, _ = http("POST", fleet.url("signin", "/signin"),
                              form={"auth_redirect": redirect, "operator": "op-tobin-0002", "ttl": "300"})
    assert status == 302
    query = token_from_location(headers["Location"], prefix)
    for key, value in kept.items():
        assert query[key] == value
    token = query["token"][0]
    claims = claims_of(token)
    assert claims["sub"] == "op-tobin-0002"
    assert claims["name"] == "Tobin Arkwright" and claims["username"] == "TArkwright"
    assert claims["avatar_url"] == claims["picture"] == fleet.ep["signin"] + "/avatars/op-tobin-0002.png"
    assert before <= claims["iat"] <= int(time.time())
    assert claims["exp"] == claims["iat"] + 300

    # The account service accepts the token it handed out.
    status, _, body = fleet.get("account", "/v1/auth/profile", token=token)
    assert status == 200
    assert json.loads(body)["data"]["result"]["user"]["supertokens_id"] == "op-tobin-0002"


def test_signin_by_get_for_automation(fleet):
    status, headers, _ = fleet.get("signin", "/signin?" + urllib.parse.urlencode(
        {"auth_redirect": CALLBACK, "operator": "op-ilse-0003"}))
    assert status == 302
    token = token_from_location(headers["Location"], CALLBACK + "?token=")["token"][0]
    assert claims_of(token)["sub"] == "op-ilse-0003"


@pytest.mark.parametrize("redirect", [
    "", "https://evil.example/", "http://evil.example/", "http://127.0.0.1@evil.example/",
    "http://user:pw@127.0.0.1:80/", "http://localhost.evil.example/", "https://127.0.0.1:1/",
    "ostelmar-quellor://auth.evil", "ostelmar-quellor://other", "javascript:alert(1)",
    "http://127.0.0.1:99999/", "http://127.0.0.1/#frag", "//127.0.0.1/",
])
def test_signin_refuses_other_redirect_targets(fleet, redirect):
    status, _, _ = fleet.get("signin", "/?auth_redirect=" + urllib.parse.quote(redirect, safe=""))
    assert status == 400
    status, headers, _ = http("POST", fleet.url("signin", "/signin"),
                              form={"auth_redirect": redirect, "operator": "op-mara-0001"})
    assert status == 400 and "Location" not in headers


def test_signin_refuses_unknown_operator_and_bad_ttl(fleet):
    for form in ({"operator": "nobody"}, {"operator": "op-mara-0001", "ttl": "soon"},
                 {"operator": "op-mara-0001", "ttl": "0"}):
        status, _, _ = http("POST", fleet.url("signin", "/signin"), form=dict(form, auth_redirect=CALLBACK))
        assert status == 400


def find_user(body, path):
    for key in path:
        body = body[key]
    return body


@pytest.mark.parametrize("sub, account_path, account_keys, devices_path, own_ids, foreign", [
    # user under data, snake_case keys; roster under "devices" with other operators' entries
    ("op-mara-0001", ["data"], {"id", "user_id", "name", "username", "email", "avatar_url"},
     ["devices"], {"BR-0001", "BR-0002", "BR-0004", "BRT-1851"}, True),
    # user three wrappers deep, alternative keys; roster under data.assets in camelCase
    ("op-tobin-0002", ["data", "result", "user"], {"supertokens_id", "display_name", "handle", "avatarUrl"},
     ["data", "assets"], {"BR-0002", "BR-0003"}, True),
    # profile refused by the account API (the sign-in host answers); roster is a bare array
    ("op-ilse-0003", None, None, [], {"BR-0001", "BR-0003"}, False),
])
def test_profile_and_roster_shapes(fleet, sub, account_path, account_keys, devices_path, own_ids, foreign):
    token = fleet.token(sub=sub)
    status, _, body = fleet.get("account", "/v1/auth/profile", token=token)
    if account_path is None:
        assert status == 401
    else:
        assert status == 200
        user = find_user(json.loads(body), account_path)
        assert account_keys <= set(user)
    status, _, body = fleet.get("signin", "/api/user/profile", token=token)
    assert status == 200
    assert sub in json.loads(body)["user"].values()

    status, _, body = fleet.get("account", "/v1/me/devices", token=token)
    assert status == 200
    rows = find_user(json.loads(body), devices_path)
    assert isinstance(rows, list)
    ids = {r.get("brontal_id") or r.get("brontalId") or r.get("asset_id") or r.get("id") for r in rows}
    assert own_ids <= ids
    assert ("CHG-0001" in ids) == foreign  # an entry of another kind
    if not foreign:
        assert ids == own_ids


def test_roster_fields_follow_robot_state_and_expiry(fleet):
    token = fleet.token(sub="op-mara-0001")
    rows = json.loads(fleet.get("account", "/v1/me/devices", token=token)[2])["devices"]
    mine = {r["brontal_id"]: r for r in rows if r.get("operator_id") == "op-mara-0001"}
    assert mine["BR-0001"]["online"] is True and mine["BR-0001"]["kind"] == "brontal"
    assert "expires_at" not in mine["BR-0001"]
    expired = mine["BR-0004"]["expires_at"]
    assert expired.endswith("Z") and expired < time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
    fleet.control("POST", "/robots/BR-0001/state", {"online": False})
    rows = json.loads(fleet.get("account", "/v1/me/devices", token=token)[2])["devices"]
    assert [r["online"] for r in rows if r.get("brontal_id") == "BR-0001"][0] is False
    # maintenance is reported as a status text in the camelCase shape
    rows = json.loads(fleet.get("account", "/v1/me/devices", token=fleet.token(sub="op-tobin-0002"))[2])
    osprey = [r for r in rows["data"]["assets"] if r.get("brontalId") == "BR-0003"][0]
    assert osprey["operationalStatus"] == "under repair" and "isOnline" not in osprey


def test_default_world_reaches_every_screen(fleet):
    """The first operator's roster holds both video kinds, a robot whose access expired and the
    city map's robot (BRT-1851, whose workshop configuration the console's catalogue holds)."""
    token = fleet.token(sub="op-mara-0001")
    rows = json.loads(fleet.get("account", "/v1/me/devices", token=token)[2])["devices"]
    mine = [r for r in rows if r.get("operator_id") == "op-mara-0001"]
    now = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
    live = [r["brontal_id"] for r in mine if r.get("expires_at", "9999") > now]
    assert [r["brontal_id"] for r in mine if r.get("expires_at", "9999") <= now] == ["BR-0004"]
    assert live[0] == "BR-0001" and "BRT-1851" in live

    def board(host, path, robot):
        status, _, body = fleet.get(host, path + robot)
        assert status == 200, robot
        asset = json.loads(body)
        for key in ("data", "asset"):
            asset = asset.get(key, asset)
        return asset["hardware_manifest"]["board_preset"]

    assert "p4" in board("account", "/v1/assets/", "BR-0001")
    assert "p4" not in board("city", "/api/assets/", "BR-0002")
    assert "p4" not in board("account", "/v1/assets/", "BRT-1851")


@pytest.mark.parametrize("kind", ["none", "garbage", "bad_signature", "expired", "no_subject"])
def test_bad_tokens_are_refused_with_401(fleet, kind):
    token = {
        "none": None,
        "garbage": "not.a.token",
        "bad_signature": fleet.token(sub="op-mara-0001", bad_signature=True),
        "expired": fleet.token(sub="op-mara-0001", iat=int(time.time()) - 7200, ttl=60),
        "no_subject": fleet.token(sub="op-mara-0001", claims={"sub": ""}),
    }[kind]
    for host, path in (("account", "/v1/auth/profile"), ("account", "/v1/me/devices"),
                       ("signin", "/api/user/profile")):
        status, _, _ = fleet.get(host, path, token=token)
        assert status == 401, (kind, path)


def test_unknown_subject_is_forbidden(fleet):
    token = fleet.token(sub="op-ghost-9999", name="Ghost")
    for host, path in (("account", "/v1/auth/profile"), ("account", "/v1/me/devices")):
        assert fleet.get(host, path, token=token)[0] == 403


@pytest.mark.parametrize("robot, account, city, wrapper", [
    ("BR-0001", 200, 404, ["data", "asset"]),
    ("BR-0002", 404, 200, ["asset"]),
    ("BR-0003", 200, 200, []),
    ("BR-0004", 404, 404, None),
    ("BR-9999", 404, 404, None),
])
def test_asset_records(fleet, robot, account, city, wrapper):
    a_status, _, a_body = fleet.get("account", "/v1/assets/" + robot)
    c_status, _, c_body = fleet.get("city", "/api/assets/" + robot)
    assert (a_status, c_status) == (account, city)
    if wrapper is not None:
        body = json.loads(a_body if a_status == 200 else c_body)
        manifest = find_user(body, wrapper)["hardware_manifest"]
        assert manifest["board_preset"]
        assert isinstance(manifest["pin_automations"], list)
        assert all(isinstance(p["id"], str) for p in manifest["pin_automations"])
        assert "motion.forward" in {p["id"] for p in manifest["pin_automations"]}


def test_http_fault_injection(fleet):
    fleet.control("POST", "/faults/http", {"host": "account", "path": "/v1/me/devices", "status": 503,
                                           "times": 1})
    fleet.control("POST", "/faults/http", {"host": "city", "path": "/api/assets/*", "status": 200,
                                           "body": "{not json"})
    token = fleet.token(sub="op-mara-0001")
    assert fleet.get("account", "/v1/me/devices", token=token)[0] == 503
    assert fleet.get("account", "/v1/me/devices", token=token)[0] == 200  # only once
    status, _, body = fleet.get("city", "/api/assets/BR-0002")
    assert status == 200 and body == b"{not json"
    fleet.control("DELETE", "/faults/http")
    assert json.loads(fleet.get("city", "/api/assets/BR-0002")[2])["asset"]["id"] == "BR-0002"


def test_http_fault_of_a_large_picture(fleet):
    fleet.control("POST", "/faults/http", {"host": "account", "path": "/images/*", "body_bytes": 5_000_000})
    status, _, body = fleet.get("account", "/images/BR-0002.png")
    assert status == 200 and len(body) == 5_000_000 and body.startswith(b"\x89PNG")


def test_request_log_shows_headers_but_no_credentials(fleet):
    token = fleet.token(sub="op-mara-0001")
    fleet.get("account", "/v1/me/devices", token=token, headers={"rid": "session", "st-auth-mode": "header",
                                                                  "Cookie": "sAccessToken=secret"})
    fleet.get("city", "/api/assets/BR-0002")
    (entry,) = fleet.control("GET", "/requests?host=account&path=/v1/me/*")
    status, headers, _ = fleet.get("account", "/v1/assets/BR-0001")
    assert headers["Set-Cookie"].startswith("fleetsim_affinity=") and "HttpOnly" in headers["Set-Cookie"]
    status, headers, _ = fleet.get("account", "/v1/assets/BR-0001", headers={"Cookie": "fleetsim_affinity=ab"})
    assert "Set-Cookie" not in headers
    assert entry["headers"]["rid"] == "session" and entry["headers"]["st-auth-mode"] == "header"
    assert entry["authorization"] == "bearer" and entry["cookies"] == ["sAccessToken"]
    assert token not in json.dumps(entry) and "secret" not in json.dumps(entry)
    assert [e["path"] for e in fleet.control("GET", "/requests?host=city")] == ["/api/assets/BR-0002"]
    http("POST", fleet.url("signin", "/signin"), form={"auth_redirect": CALLBACK, "operator": "op-mara-0001"})
    assert token not in json.dumps(fleet.control("GET", "/requests"))
