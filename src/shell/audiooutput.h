#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace pelorin::shell {

// One preloaded player for one sound file of the resource table.
class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;
  virtual void setVolume(double level) = 0;  // 0..1
  virtual void setLooping(bool looping) = 0;
  virtual void rewind() = 0;  // back to the start
  virtual void play() = 0;    // from where it stands
  virtual void pause() = 0;   // keeps the position

  // Set by the owner: called (possibly later) when the platform refuses or fails playback.
  std::function<void(const QString& reason)> onRefused;
};

// Makes players; nothing when the file cannot be had (its sound then stays silent).
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual std::unique_ptr<AudioPlayer> createPlayer(const QString& resourcePath) = 0;
};

// The product's output: Qt Multimedia (QSoundEffect for WAV cues, QMediaPlayer for music).
std::unique_ptr<AudioOutput> createQtAudioOutput();

}  // namespace pelorin::shell
