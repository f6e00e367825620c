#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// JSON written with single quotes (keeps test sources free of raw strings, which moc mis-parses).
inline QByteArray J(const char* text) {
  return QByteArray(text).replace('\'', '"');
}

// An unsigned token with the given claims; the console never checks signatures.
inline QString makeToken(const QJsonObject& claims) {
  const auto b64 = [](const QByteArray& b) {
    return QString::fromLatin1(b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  };
  return b64(J("{'alg':'HS256','typ':'JWT'}")) + "." + b64(QJsonDocument(claims).toJson(QJsonDocument::Compact)) +
         ".c2lnbmF0dXJl";
}
