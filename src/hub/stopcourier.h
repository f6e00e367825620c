#pragma once

#include <QObject>

#include <memory>

#include "hub/hublink.h"

class QNetworkAccessManager;

namespace pelorin::core {
class Clock;
class DeckLog;
}  // namespace pelorin::core

namespace pelorin::hub {

// The stops of a link that was closed while the robot may still have been moving on something it
// started (the deck was left or switched to another robot while the hub was out of reach). A
// courier is a link of its own to the same hub and robot that keeps reconnecting, however many
// attempts that takes, until a connection delivers the stop sequence; then it leaves and is gone.
// Besides its identification it sends only the stop sequence (and the link's `video:discover`, which
// starts nothing): no camera, media or comms commands.
//
// Couriers live on their own, apart from any screen: pending() and the registry's changed() tell
// the UI that a robot left behind may still be moving. drain() gives them their last chance at
// program exit.
// The couriers on their way, as one object whose changed() follows their number.
class StopCourierRegistry final : public QObject {
  Q_OBJECT
 public:
  int pending() const;
 signals:
  void changed(int pending);
};

class StopCourier final : public QObject {
  Q_OBJECT
 public:
  using Registry = StopCourierRegistry;
  static Registry& registry();

  // Sends a courier for the profiles in `setup.started` (nothing when none may be moving).
  // `clock` and `network` must outlive every courier (see drain()). Returns the courier or null.
  static StopCourier* dispatch(HubLinkSetup setup, core::Clock& clock, QNetworkAccessManager& network);
  static int pending();
  // Runs the event loop until no courier is left, at most `maxMs`; then ends those left. Returns
  // whether all delivered their stops.
  static bool drain(int maxMs);

  ~StopCourier() override;
  QString robotId() const { return link_->robotId(); }
  const HubLink& link() const { return *link_; }

 private:
  StopCourier(HubLinkSetup setup, core::Clock& clock, QNetworkAccessManager& network);
  void onLinkState();
  void finish();

  std::unique_ptr<core::DeckLog> log_;
  std::unique_ptr<HubLink> link_;
  bool finished_ = false;
};

}  // namespace pelorin::hub
