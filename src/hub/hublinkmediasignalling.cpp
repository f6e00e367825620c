#include "hub/hublinkmediasignalling.h"

#include "hub/hublink.h"

namespace pelorin::hub {

HubLinkMediaSignalling::HubLinkMediaSignalling(HubLink& link, QObject* parent)
    : MediaSignalling(parent), link_(link), up_(link.isConnected()) {
  connect(&link_, &HubLink::stateChanged, this, &HubLinkMediaSignalling::onLinkStateChanged);
  connect(&link_, &HubLink::reconnectGaveUp, this, &MediaSignalling::reconnectGaveUp);
  connect(&link_, &HubLink::robotOnlineChanged, this, &MediaSignalling::robotOnlineChanged);

  using Received = void (HubLink::*)(const QVariantMap&);
  const QList<QPair<QString, Received>> events = {
      {QStringLiteral("video:capabilities"), &HubLink::videoCapabilitiesReceived},
      {QStringLiteral("video:session"), &HubLink::videoSessionReceived},
      {QStringLiteral("video:signal"), &HubLink::videoSignalReceived},
      {QStringLiteral("video:state"), &HubLink::videoStateReceived},
      {QStringLiteral("video:close"), &HubLink::videoCloseReceived},
      {QStringLiteral("video:error"), &HubLink::videoErrorReceived},
      {QStringLiteral("audio:volume_state"), &HubLink::audioVolumeStateReceived},
  };
  for (const auto& [name, signal] : events) {
    connect(&link_, signal, this, [this, name = name](const QVariantMap& m) { emit mediaEventReceived(name, m); });
  }
}

HubLinkMediaSignalling::~HubLinkMediaSignalling() = default;

bool HubLinkMediaSignalling::isLinkUp() const {
  return link_.isConnected();
}

bool HubLinkMediaSignalling::isRobotOnline() const {
  return link_.isRobotOnline();
}

bool HubLinkMediaSignalling::sendMediaEvent(const QString& event, const QVariantMap& payload) {
  const QString session = payload.value(QStringLiteral("session_id")).toString();
  if (event == QLatin1String("video:discover")) return link_.sendVideoDiscover();
  if (event == QLatin1String("video:open"))
    return link_.sendVideoOpen(payload.value(QStringLiteral("profile")).toString());
  if (event == QLatin1String("video:signal")) {
    return link_.sendVideoSignal(session, payload.value(QStringLiteral("type")).toString(),
                                 payload.value(QStringLiteral("sdp")).toString());
  }
  if (event == QLatin1String("video:close")) return link_.sendVideoClose(session);
  if (event == QLatin1String("audio:volume"))
    return link_.sendAudioVolume(session, payload.value(QStringLiteral("percent")).toInt());
  return false;
}

void HubLinkMediaSignalling::setStandby(bool standby) {
  link_.setStandby(standby);
  if (standby == standby_) return;
  standby_ = standby;
  emit standbyChanged(standby);
}

// The link reports every change of phase through stateChanged(): a connect (its `auth_quellor`,
// stops and discovery already sent) and the loss of the connection are the changes of
// isConnected().
void HubLinkMediaSignalling::onLinkStateChanged() {
  const bool up = link_.isConnected();
  if (up == up_) return;
  up_ = up;
  if (up)
    emit linkUp();
  else
    emit linkDown();
}

}  // namespace pelorin::hub
