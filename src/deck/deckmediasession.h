#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

#include "deck/deckmediastate.h"
#include "deck/linkfigures.h"

class QWidget;

namespace pelorin::hub {
class HubLink;
}

namespace pelorin::deck {

// What the deck drives of the audio/video session of one hub link (a "p4" robot's WebRTC video
// and two-way audio). The session itself lives with the hub link; an adapter of it implements
// this. Without one the deck runs on the JPEG path alone and shows the audio row as unavailable.
class DeckMediaSession : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~DeckMediaSession() override = default;

  virtual const DeckMediaState& state() const = 0;
  // Standby on closes the session; off asks for one again.
  virtual void setPaused(bool paused) = 0;
  // Asks for a session when possible (the robot came online).
  virtual void resume() = 0;
  virtual void setProfile(const QString& profile) = 0;
  // Plays the robot's audio to the operator; false when that failed.
  virtual bool enableRobotAudio() = 0;
  virtual void disableRobotAudio() = 0;
  // A file of the speaker sound library through the robot's speaker.
  virtual void playSound(const QString& file) = 0;
  virtual void stopSound() = 0;
  virtual void setVolume(int percent) = 0;
  virtual void confirmTelemetryVolume(double percent) = 0;
  virtual void setMicrophoneLabel(const QString& label) = 0;
  // Ends the session and tells the hub (exit, RELINK).
  virtual void close() = 0;
  // The widget that shows this session's video, made for the deck's video area. The deck lays
  // its head-up display over it.
  virtual QWidget* createVideoView(QWidget* parent) = 0;
  // The video's counters as last read from the peer connection (a reading that is not new has the
  // same `sequence`), and a request for a fresh reading, which a later call returns. Without a
  // peer connection there are none.
  struct Counters {
    std::uint64_t sequence = 0;
    MediaCounters counters;  // `atMs` is left to the reader
  };
  virtual std::optional<Counters> counters() const { return std::nullopt; }
  virtual void refreshCounters() {}

 signals:
  void stateChanged(const pelorin::deck::DeckMediaState& state);
  // The video's own size, for the picture's aspect ratio (may be empty).
  void videoSizeChanged(const QSize& size);
  // A line for the deck log.
  void notice(const QString& text);
};

// How the session of one hub link is set up.
struct DeckMediaSetup {
  QString robotId;
  bool robotMicrophoneRequested = false;  // the operator asked to hear the robot before a relink
  bool paused = false;                    // the deck's standby
  QString microphoneLabel;                // the desktop microphone chosen in the settings
};

// Makes the session for a new hub link; it lives as long as that link. The composition root hands
// the deck one once the audio/video session is built in; until then there is none.
using DeckMediaFactory =
    std::function<std::unique_ptr<DeckMediaSession>(hub::HubLink& link, const DeckMediaSetup& setup)>;

}  // namespace pelorin::deck
