#pragma once

#include <QMetaObject>
#include <QPointer>

#include "deck/terminal/terminallink.h"
#include "hub/hublink.h"

namespace pelorin::terminal {

class VostrelTerminalModel;

// TerminalLink over the deck's hub::HubLink, and the wiring of the link's comms events and
// resets into a terminal model. The link's own sends check that the hub is up at that moment.
class HubTerminalLink final : public TerminalLink {
 public:
  // `hub` may go before this adapter (RELINK builds a new one): from then on nothing is sent.
  explicit HubTerminalLink(hub::HubLink& hub);
  ~HubTerminalLink() override;

  // Hands the link's comms events to `model`; a lost connection, a failed connect and the robot
  // going offline reset it. Once per model.
  void attach(VostrelTerminalModel& model);

  bool isConnected() const override;
  bool sendBleScan() override;
  bool sendMenuGet(const QString& targetId) override;
  bool sendExec(const QString& targetId, const QString& itemId, const QVariant& value) override;
  bool sendPaymentInit(const QString& targetId, const QString& itemId) override;
  bool sendPaymentClaim(const QString& paymentIntentId, const QString& targetId) override;
  bool sendChatRequest(const QString& targetDeviceId, const QString& kind) override;
  bool sendChatResponse(const QString& requestId, bool accepted) override;

 private:
  QPointer<hub::HubLink> hub_;
  QList<QMetaObject::Connection> connections_;
};

}  // namespace pelorin::terminal
