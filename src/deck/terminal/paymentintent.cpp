/*
 * Turns a wire value into a payment intent only when every field passes its check, so a caller
 * never gets a half-filled one.
 */
#include "deck/terminal/paymentintent.h"

#include "hub/wirevalue.h"

namespace pelorin::terminal {

std::optional<PaymentIntent> parsePaymentIntent(const QVariant& value) {
  namespace wire = hub::wire;
  if (!wire::isObject(value)) return std::nullopt;
  const QVariantMap map = value.toMap();
  const auto id = wire::text(map.value(QStringLiteral("id")));
  const auto amount = wire::integer(map.value(QStringLiteral("amountCents")));
  const auto payload = wire::text(map.value(QStringLiteral("qrPayload")));
  const auto expires = wire::text(map.value(QStringLiteral("expiresAt")));
  // An empty qrPayload still passes, as only its type is checked here. An overlong expiry is
  // refused before it is parsed.
  if (!id || id->isEmpty() || !amount || !payload || !expires || expires->size() > 64) return std::nullopt;
  // Without a zone the time would be read as local time: refused rather than guessed.
  const QDateTime at = QDateTime::fromString(*expires, Qt::ISODateWithMs);
  if (!at.isValid() || at.timeSpec() == Qt::LocalTime) return std::nullopt;
  // A time of 10:00 with offset +02:00 is stored as 08:00 UTC.
  return PaymentIntent{*id, *amount, *payload, at.toUTC()};
}

}  // namespace pelorin::terminal
