/*
 * Puts a hub link and an optional media session behind the DeckLink interface. Most signals of
 * both pass straight through to this object's own. The telemetry payload is decoded on the way,
 * the session's state goes to the link before it is sent on, and its notices end in the log.
 * close() ends the session while the link is still up; the destructor calls it too, so it has to
 * bear being run twice.
 */
#include "deck/hubdecklink.h"

#include "core/decklog.h"
#include "hub/profileintake.h"

namespace pelorin::deck {

HubDeckLink::HubDeckLink(hub::HubLinkSetup setup, core::Clock& clock, core::DeckLog& log,
                         QNetworkAccessManager& network, hub::ProfileIntake* intake, const DeckMediaFactory& media,
                         const DeckMediaSetup& mediaSetup, QObject* parent)
    : DeckLink(parent), link_(std::make_unique<hub::HubLink>(std::move(setup), clock, log, network, intake)) {
  hub::HubLink* l = link_.get();
  connect(l, &hub::HubLink::stateChanged, this, &DeckLink::stateChanged);
  connect(l, &hub::HubLink::robotOnlineChanged, this, &DeckLink::robotOnlineChanged);
  connect(l, &hub::HubLink::connectFailed, this, &DeckLink::connectFailed);
  connect(l, &hub::HubLink::signInRejected, this, &DeckLink::signInRejected);
  connect(l, &hub::HubLink::robotStatusReported, this, &DeckLink::robotStatusReported);
  connect(l, &hub::HubLink::connectionLost, this, &DeckLink::connectionLost);
  connect(l, &hub::HubLink::reconnectGaveUp, this, &DeckLink::reconnectGaveUp);
  connect(l, &hub::HubLink::telemetryReceived, this, &DeckLink::telemetryReceived);
  connect(l, &hub::HubLink::telemetryPayloadReceived, this, [this](const QVariant& payload) {
    const RobotDriveReport report = decodeRobotDriveReport(payload);
    // An empty report is not sent on, so a listener that replaces its report each time, as
    // HudReadings::setRobotReport() does, is not cleared by it.
    if (!report.isEmpty()) emit driveReportReceived(report);
  });
  connect(l, &hub::HubLink::speakerVolumeReported, this, &DeckLink::speakerVolumeReported);
  connect(l, &hub::HubLink::streamFpsReported, this, &DeckLink::streamFpsReported);
  connect(l, &hub::HubLink::videoFrameReceived, this, &DeckLink::videoFrameReceived);
  connect(l, &hub::HubLink::mediaPathChanged, this, &DeckLink::mediaPathChanged);
  if (media) {
    // The session is built on the link, so it must be gone before `link_` is. The factory may also
    // return null, and the link then runs without media.
    media_ = media(*l, mediaSetup);
    if (media_) {
      connect(media_.get(), &DeckMediaSession::stateChanged, this, [this](const DeckMediaState& state) {
        // The link's media path rules take the report first.
        link_->onMediaState(state.available);
        emit mediaStateChanged(state);
      });
      connect(media_.get(), &DeckMediaSession::videoSizeChanged, this, &DeckLink::mediaVideoSizeChanged);
      connect(media_.get(), &DeckMediaSession::notice, this, [&log](const QString& text) { log.add(text); });
    }
  }
}

HubDeckLink::~HubDeckLink() {
  close();
}

void HubDeckLink::open() {
  link_->open();
}

void HubDeckLink::close() {
  if (media_) {
    // The stops go first (with the brake released), then the session's `video:close` while the
    // link is still up, then the link's own close (its stop sequence again, harmless).
    link_->stopEverything(true);
    // Cut first, so that nothing the session emits while it ends is passed on from here.
    media_->disconnect(this);
    // From here on media() is null, a second close() goes directly to the link, and open() makes
    // no new session.
    media_.reset();
  }
  link_->close();
}

}  // namespace pelorin::deck
