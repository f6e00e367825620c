#pragma once

#include "hub/mediasignalling.h"

namespace pelorin::hub {

class HubLink;

// The audio/video session's signalling over the deck's HubLink: media events go out through the
// link's own sends (only while it is connected and identified), the hub's media events, the
// connection's ups and downs, its giving up and the robot's online changes come back as
// MediaSignalling signals.
//
// Wiring an AvSession to a link (the deck does this):
//   HubLinkMediaSignalling signalling(link);
//   AvSession av(setup, signalling, peer, clock);
//   connect(&av, &AvSession::stateChanged, &link, [&](const MediaState& s) { link.onMediaState(s.available); });
//   connect(&link, &HubLink::speakerVolumeReported, &av, &AvSession::confirmTelemetryVolume);
// Dispose of the session before the link closes, so that its `video:close` goes out while the link
// is still up; HubLink::close() itself emits nothing.
class HubLinkMediaSignalling final : public MediaSignalling {
  Q_OBJECT
 public:
  // `link` outlives this object.
  explicit HubLinkMediaSignalling(HubLink& link, QObject* parent = nullptr);
  ~HubLinkMediaSignalling() override;

  bool isLinkUp() const override;
  bool isRobotOnline() const override;
  bool isStandby() const override { return standby_; }
  // `video:discover`, `video:open`, `video:signal`, `video:close` and `audio:volume`; any other
  // event is refused.
  bool sendMediaEvent(const QString& event, const QVariantMap& payload = {}) override;
  // The link sends `video:discover` after its stop sequence on every connect and every return of
  // the robot to online.
  bool discoversByItself() const override { return true; }

  // The deck's standby switch: tells the link (for its camera start sequence) and the session.
  void setStandby(bool standby);

 private:
  void onLinkStateChanged();

  HubLink& link_;
  bool up_ = false;
  bool standby_ = false;
};

}  // namespace pelorin::hub
