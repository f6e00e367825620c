/*
 * Reads the middle part of a three-part token as a JSON object, and takes the subject from it.
 * Each step gives up with nothing at the first malformed input, so a caller gets a whole object or
 * none.
 */
#include "account/token.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace pelorin::account {

std::optional<QJsonObject> decodeTokenPayload(const QString& token) {
  const QStringList parts = token.split(QLatin1Char('.'));
  if (parts.size() != 3 || parts.at(1).isEmpty()) return std::nullopt;
  QString middle = parts.at(1);
  // The token uses the URL alphabet without padding, while the decoder below runs with the
  // standard one: a part of 6 characters gains two '=' to reach 8.
  middle.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
  while (middle.size() % 4 != 0) middle.append(QLatin1Char('='));
  for (QChar c : middle)
    if (c.unicode() > 0x7f) return std::nullopt;
  const auto decoded = QByteArray::fromBase64Encoding(middle.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoder works lazily: the conversion to QString runs it, so hasError() means something
  // only after this line. Stateless makes a sequence cut off at the end an error too.
  const QString text = utf8(*decoded);
  if (utf8.hasError()) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

std::optional<QString> tokenSubject(const std::optional<QString>& token) {
  if (!token) return std::nullopt;
  const auto payload = decodeTokenPayload(*token);
  if (!payload) return std::nullopt;
  const QJsonValue sub = payload->value(QStringLiteral("sub"));
  if (!sub.isString()) return std::nullopt;
  const QString trimmed = sub.toString().trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

}  // namespace pelorin::account
