#pragma once

#include <memory>

#include "deck/decklink.h"
#include "deck/deckmediasession.h"

class QNetworkAccessManager;

namespace pelorin::core {
class Clock;
}
namespace pelorin::hub {
class ProfileIntake;
}

namespace pelorin::deck {

// A DeckLink over a real hub::HubLink and, when the console has one, the link's audio/video
// session. Everything the hub link already guarantees for safety is left to it; this only
// forwards. The session goes before the link.
class HubDeckLink final : public DeckLink {
  Q_OBJECT
 public:
  // `clock`, `log`, `network` and `intake` outlive the link; `media` may be empty.
  HubDeckLink(hub::HubLinkSetup setup, core::Clock& clock, core::DeckLog& log, QNetworkAccessManager& network,
              hub::ProfileIntake* intake, const DeckMediaFactory& media, const DeckMediaSetup& mediaSetup,
              QObject* parent = nullptr);
  ~HubDeckLink() override;

  hub::HubLink& hubLink() const { return *link_; }

  void open() override;
  void close() override;
  Phase phase() const override { return link_->phase(); }
  bool isRobotOnline() const override { return link_->isRobotOnline(); }
  bool isMediaPath() const override { return link_->isMediaPath(); }
  hub::StartedProfiles startedProfiles() const override { return link_->startedProfiles(); }
  DeckMediaSession* media() const override { return media_.get(); }
  void setBindings(const profiles::ControlProfileBindings& bindings) override { link_->setBindings(bindings); }
  void setStandby(bool standby) override { link_->setStandby(standby); }
  void setResolution(int code) override { link_->setResolution(code); }

  bool isConnected() const override { return link_->isConnected(); }
  bool startDirection(hub::Direction direction, int power) override { return link_->startDirection(direction, power); }
  void stopDirection(hub::Direction direction) override { link_->stopDirection(direction); }
  void stopAllMotion() override { link_->stopAllMotion(); }
  void setBrake(bool engaged) override { link_->setBrake(engaged); }
  bool sendProfileCommand(const QString& profileId, std::optional<bool> enabled,
                          std::optional<double> value = {}) override {
    return link_->sendProfileCommand(profileId, enabled, value);
  }
  bool startProfile(const QString& holder, const QString& profileId) override {
    return link_->startProfile(holder, profileId);
  }
  void releaseProfile(const QString& holder) override { link_->releaseProfile(holder); }
  void stopEverything(bool releaseBrake) override { link_->stopEverything(releaseBrake); }
  bool sendCameraCommand(const QString& name, const QString& value) override {
    return link_->sendCameraCommand(name, value);
  }

 private:
  std::unique_ptr<hub::HubLink> link_;
  std::unique_ptr<DeckMediaSession> media_;
};

}  // namespace pelorin::deck
