#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelorin::hub {

// What the audio/video session reports to the deck after every change. The initial values are
// also what the deck shows before the first report.
struct MediaState {
  bool available = false;                                 // the robot answered discovery with a valid report
  QString profile = QStringLiteral("720p30");             // the profile in use or being opened
  QStringList profiles;                                   // profile ids the robot marks supported
  QString status = QStringLiteral("Media disconnected");  // sentence case, for the audio status line
  std::optional<QString> profileError;                    // "{profile} unavailable: {state}" after a failure
  bool video = false;                                     // a remote video track arrived
  bool robotAudio = false;                                // a remote audio track arrived
  bool robotMicrophoneEnabled = false;                    // the robot's audio is played to the operator
  bool speakerReady = false;                              // the peer connection is connected
  bool microphone = false;                                // the operator's microphone is in the outgoing mix
  bool sound = false;                                     // a sound file plays into the outgoing mix
  std::optional<int> volume;                              // the robot's speaker volume as last confirmed
  int requestedVolume = 20;                               // the volume asked for, or the confirmed one

  bool operator==(const MediaState&) const = default;
};

}  // namespace pelorin::hub

Q_DECLARE_METATYPE(pelorin::hub::MediaState)
