#pragma once

#include <QMetaObject>
#include <QPointer>

#include "deck/terminal/terminallink.h"
#include "hub/hublink.h"

namespace pelorin::terminal {

class VostrelTerminalModel;

// TerminalLink over the deck's current hub::HubLink, and the wiring of that link's comms events
// and resets into a terminal model. One per open deck: RELINK points it at the new link. The
// link's own sends check that the hub is up at that moment.
class HubTerminalLink final : public TerminalLink {
 public:
  // `hub` may be null (no link yet) and may go before this adapter: nothing is sent then.
  explicit HubTerminalLink(hub::HubLink* hub = nullptr);
  ~HubTerminalLink() override;

  // Hands the current link's comms events to `model` (which outlives this adapter); a lost
  // connection, a failed connect and the robot going offline reset it. Once.
  void attach(VostrelTerminalModel& model);
  // A new link (deck open, RELINK, robot, hub address or token changed): the old link's events
  // no longer reach the model, and the model is reset.
  void setHub(hub::HubLink* hub);

  bool isConnected() const override;
  bool sendBleScan() override;
  bool sendMenuGet(const QString& targetId) override;
  bool sendExec(const QString& targetId, const QString& itemId, const QVariant& value) override;
  bool sendPaymentInit(const QString& targetId, const QString& itemId) override;
  bool sendPaymentClaim(const QString& paymentIntentId, const QString& targetId) override;
  bool sendChatRequest(const QString& targetDeviceId, const QString& kind) override;
  bool sendChatResponse(const QString& requestId, bool accepted) override;

 private:
  void connectHub();
  void disconnectHub();

  QPointer<hub::HubLink> hub_;
  VostrelTerminalModel* model_ = nullptr;
  QList<QMetaObject::Connection> connections_;
};

}  // namespace pelorin::terminal
