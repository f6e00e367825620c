/*
 * Forwards the terminal's sends to a hub link that may disappear, and routes that link's signals
 * into one model. The wiring is made only once both a link and a model are known, so attach and
 * setHub work in either order. The handles of the connections are kept in one list, which lets a
 * link swap cut the old wiring before the new is made. Each send tests the guarded pointer first
 * and returns false when the link is gone.
 */
#include "deck/terminal/hubterminallink.h"

#include "deck/terminal/vostrelterminalmodel.h"

namespace pelorin::terminal {

HubTerminalLink::HubTerminalLink(hub::HubLink* hub) : hub_(hub) {}

HubTerminalLink::~HubTerminalLink() {
  disconnectHub();
}

// A second call is ignored, even with another model, because the connections already made point at
// the first one.
void HubTerminalLink::attach(VostrelTerminalModel& model) {
  if (model_) return;
  model_ = &model;
  connectHub();
}

// The old wiring is cut before hub_ changes, and the reset comes last so that nothing gathered
// from the old link stays in the model. Passing the same link again also rewires and resets.
void HubTerminalLink::setHub(hub::HubLink* hub) {
  disconnectHub();
  hub_ = hub;
  connectHub();
  if (model_) model_->reset();
}

void HubTerminalLink::disconnectHub() {
  for (const auto& c : connections_) QObject::disconnect(c);
  connections_.clear();
}

void HubTerminalLink::connectHub() {
  if (!hub_ || !model_) return;
  hub::HubLink* h = hub_.data();
  VostrelTerminalModel* m = model_;
  using H = hub::HubLink;
  using M = VostrelTerminalModel;
  // Every handle goes into the list, the lambda's included: a connection left out of it would
  // survive a link swap and keep feeding the model.
  connections_ << QObject::connect(h, &H::bleRosterReceived, m, &M::onBleRoster)
               << QObject::connect(h, &H::vostrelMenuReceived, m, &M::onMenu)
               << QObject::connect(h, &H::vostrelMenuUpdatedReceived, m, &M::onMenuUpdated)
               << QObject::connect(h, &H::vostrelResultReceived, m, &M::onResult)
               << QObject::connect(h, &H::paymentReadyReceived, m, &M::onPaymentReady)
               << QObject::connect(h, &H::paymentClaimedReceived, m, &M::onPaymentClaimed)
               << QObject::connect(h, &H::chatRequestIncomingReceived, m, &M::onChatIncoming)
               << QObject::connect(h, &H::chatRequestSentReceived, m, &M::onChatSent)
               << QObject::connect(h, &H::chatRequestResolvedReceived, m, &M::onChatResolved)
               << QObject::connect(h, &H::chatRequestAckReceived, m, &M::onChatAck)
               << QObject::connect(h, &H::vostrelErrorReceived, m, &M::onError)
               << QObject::connect(h, &H::connectionLost, m, &M::reset)
               << QObject::connect(h, &H::connectFailed, m, &M::reset)
               << QObject::connect(h, &H::robotOnlineChanged, m, [m](bool online) {
                    // Coming back online leaves the model as it is.
                    if (!online) m->reset();
                  });
}

bool HubTerminalLink::isConnected() const {
  return hub_ && hub_->isConnected();
}

bool HubTerminalLink::sendBleScan() {
  return hub_ && hub_->sendBleScan();
}

bool HubTerminalLink::sendMenuGet(const QString& targetId) {
  return hub_ && hub_->sendMenuGet(targetId);
}

bool HubTerminalLink::sendExec(const QString& targetId, const QString& itemId, const QVariant& value) {
  return hub_ && hub_->sendExec(targetId, itemId, value);
}

bool HubTerminalLink::sendPaymentInit(const QString& targetId, const QString& itemId) {
  return hub_ && hub_->sendPaymentInit(targetId, itemId);
}

bool HubTerminalLink::sendPaymentClaim(const QString& paymentIntentId, const QString& targetId) {
  return hub_ && hub_->sendPaymentClaim(paymentIntentId, targetId);
}

bool HubTerminalLink::sendChatRequest(const QString& targetDeviceId, const QString& kind) {
  return hub_ && hub_->sendChatRequest(targetDeviceId, kind);
}

bool HubTerminalLink::sendChatResponse(const QString& requestId, bool accepted) {
  return hub_ && hub_->sendChatResponse(requestId, accepted);
}

}  // namespace pelorin::terminal
