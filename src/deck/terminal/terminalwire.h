#pragma once

#include <QString>
#include <QVariantMap>

#include "deck/terminal/terminaltext.h"
#include "hub/wirevalue.h"

// What the terminal model's two files share (vostrelterminalmodel.cpp: views, keys, requests and
// timers; vostrelterminalanswers.cpp: the hub's answers): the request events and the readers of
// a message's fields. Internal to the terminal.
namespace pelorin::terminal::terminalwire {

inline const QString kMenuGet = QStringLiteral("vostrel:menu.get");
inline const QString kExec = QStringLiteral("vostrel:exec");
inline const QString kPaymentInit = QStringLiteral("vostrel:payment.init");
inline const QString kPaymentClaim = QStringLiteral("vostrel:payment.claim");
inline const QString kRequest = QStringLiteral("vostrel:request");
inline const QString kRespond = QStringLiteral("vostrel:request.respond");

inline QString field(const QVariantMap& message, const char* key) {
  return hub::wire::text(message.value(QLatin1String(key))).value_or(QString());
}

inline bool isTrue(const QVariant& value) {
  return value.typeId() == QMetaType::Bool && value.toBool();
}

// A peer's code or id inside a fixed text.
inline QString shown(const QString& text) {
  return oneLine(text, 60);
}

}  // namespace pelorin::terminal::terminalwire
