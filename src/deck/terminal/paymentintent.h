#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

namespace pelorin::terminal {

// A validated `payment_intent` of `vostrel:payment.ready`.
struct PaymentIntent {
  QString id;           // not empty
  qint64 amountCents;   // a whole number within ±(2^53 - 1)
  QString qrPayload;    // drawn only, never opened; may still be unfit for a code
  QDateTime expiresAt;  // valid, UTC

  // Whether the intent can still settle at `nowMs` (before its expiry).
  bool isOpenAt(qint64 nowMs) const { return nowMs < expiresAt.toMSecsSinceEpoch(); }
};

// The intent, or nothing unless `id` is a non-empty text, `amountCents` a JSON integer within
// ±(2^53 - 1) (3.0 is one, 3.5 and "3" are not), `qrPayload` a text and `expiresAt` an ISO 8601
// date-time text with a time zone.
std::optional<PaymentIntent> parsePaymentIntent(const QVariant& value);

}  // namespace pelorin::terminal
