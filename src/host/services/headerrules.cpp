/*
 * Tests names byte by byte against the permitted characters and values against three forbidden
 * bytes; an empty name fails, while an empty value passes.
 */
#include "host/services/headerrules.h"

namespace pelorin::host {

bool isHttpToken(const QByteArray& text) {
  if (text.isEmpty()) return false;
  static const QByteArray extra = "!#$%&'*+-.^_`|~";
  for (char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && !extra.contains(c)) return false;
  }
  return true;
}

bool isHttpHeaderValue(const QByteArray& text) {
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

}  // namespace pelorin::host
