"""Sign-in tokens: HS256 JSON Web Tokens with a secret made fresh for each run."""

import secrets
import time

import jwt


class TokenError(Exception):
    """A token was refused; `status` is the HTTP status that says why."""

    def __init__(self, message, status=401):
        super().__init__(message)
        self.status = status


class TokenIssuer:
    def __init__(self, secret=None):
        # Never a built-in secret: tokens are only valid for this run.
        self._secret = secret or secrets.token_bytes(32)

    def mint(self, claims, bad_signature=False):
        key = secrets.token_bytes(32) if bad_signature else self._secret
        return jwt.encode(claims, key, algorithm="HS256")

    def for_operator(self, op, ttl=3600, iat=None, extra=None):
        iat = int(time.time()) if iat is None else iat
        claims = {
            "sub": op["sub"],
            "iat": iat,
            "name": op.get("name"),
            "username": op.get("username"),
            "avatar_url": op.get("avatar_url_resolved", op.get("avatar_url")),
            "picture": op.get("avatar_url_resolved", op.get("avatar_url")),
            "iss": "fleetsim",
        }
        if ttl is not None:
            claims["exp"] = iat + int(ttl)
        claims = {k: v for k, v in claims.items() if v is not None}
        if extra:
            claims.update(extra)
        return self.mint(claims)

    def verify(self, token):
        """Gives the claims of a valid token, else raises TokenError."""
        if not isinstance(token, str) or not token.strip():
            raise TokenError("missing token")
        try:
            claims = jwt.decode(token.strip(), self._secret, algorithms=["HS256"],
                                options={"require": ["sub"], "verify_aud": False})
        except jwt.ExpiredSignatureError:
            raise TokenError("token expired") from None
        except jwt.PyJWTError as exc:
            raise TokenError("invalid token: %s" % type(exc).__name__) from None
        sub = claims.get("sub")
        if not isinstance(sub, str) or not sub.strip():
            raise TokenError("token has no subject")
        return claims


def bearer(request):
    """The bearer token of an aiohttp request, or None."""
    value = request.headers.get("Authorization", "")
    if value[:7].lower() == "bearer ":
        return value[7:].strip() or None
    return None
