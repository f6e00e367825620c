#pragma once

#include <QString>
#include <QVariant>

namespace pelorin::terminal {

// What the comms terminal needs of the hub connection. Every send returns whether it went out;
// an implementation sends only while the link is up at that moment and never keeps anything for
// a later connection.
class TerminalLink {
 public:
  virtual ~TerminalLink() = default;
  virtual bool isConnected() const = 0;
  virtual bool sendBleScan() = 0;
  virtual bool sendMenuGet(const QString& targetId) = 0;
  // `value` is left out when invalid (a plain action).
  virtual bool sendExec(const QString& targetId, const QString& itemId, const QVariant& value) = 0;
  virtual bool sendPaymentInit(const QString& targetId, const QString& itemId) = 0;
  virtual bool sendPaymentClaim(const QString& paymentIntentId, const QString& targetId) = 0;
  virtual bool sendChatRequest(const QString& targetDeviceId, const QString& kind) = 0;
  virtual bool sendChatResponse(const QString& requestId, bool accepted) = 0;
};

}  // namespace pelorin::terminal
