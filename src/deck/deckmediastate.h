#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelorin::deck {

// What the audio/video session last reported, as the deck shows it. The fields and initial values
// are those of the session's own report (hub::MediaState); the session's adapter copies them.
struct DeckMediaState {
  bool available = false;
  QString profile = QStringLiteral("720p30");
  QStringList profiles;
  QString status = QStringLiteral("Media disconnected");
  std::optional<QString> profileError;
  bool video = false;
  bool robotAudio = false;
  bool robotMicrophoneEnabled = false;
  bool speakerReady = false;
  bool microphone = false;
  bool sound = false;
  std::optional<int> volume;
  int requestedVolume = 20;

  bool operator==(const DeckMediaState&) const = default;
};

}  // namespace pelorin::deck

Q_DECLARE_METATYPE(pelorin::deck::DeckMediaState)
