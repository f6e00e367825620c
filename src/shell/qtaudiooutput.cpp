/*
 * Plays sounds held in the Qt resources through Qt Multimedia. createPlayer() returns null when
 * the resource does not exist, otherwise it picks the backend by extension: .wav goes to a
 * QSoundEffect, everything else to a QMediaPlayer. Both wrappers pass playback errors to onRefused
 * if a handler is set.
 */
#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>

#include "shell/audiooutput.h"

namespace pelorin::shell {

namespace {

// Turns "/a/b.wav" into "qrc:/a/b.wav", the URL form of a resource; QFile in createPlayer() needs
// the form ":/a/b.wav" for the same entry.
QUrl resourceUrl(const QString& path) {
  return QUrl(QStringLiteral("qrc") + QLatin1Char(':') + path);
}

class EffectPlayer final : public AudioPlayer {
 public:
  explicit EffectPlayer(const QString& path) {
    effect_.setSource(resourceUrl(path));
    QObject::connect(&effect_, &QSoundEffect::statusChanged, [this] {
      if (effect_.status() == QSoundEffect::Error && onRefused) onRefused(QStringLiteral("cannot decode the sound"));
    });
  }
  void setVolume(double level) override { effect_.setVolume(static_cast<float>(level)); }
  void setLooping(bool looping) override { effect_.setLoopCount(looping ? QSoundEffect::Infinite : 1); }
  void rewind() override { effect_.stop(); }
  void play() override { effect_.play(); }
  // QSoundEffect has no pause, so this stops it and the next play() begins again from the start.
  void pause() override { effect_.stop(); }

 private:
  QSoundEffect effect_;
};

class MusicPlayer final : public AudioPlayer {
 public:
  explicit MusicPlayer(const QString& path) {
    player_.setAudioOutput(&output_);
    player_.setSource(resourceUrl(path));
    QObject::connect(&player_, &QMediaPlayer::errorOccurred, [this](QMediaPlayer::Error, const QString& text) {
      if (onRefused) onRefused(text);
    });
  }
  void setVolume(double level) override { output_.setVolume(static_cast<float>(level)); }
  void setLooping(bool looping) override { player_.setLoops(looping ? QMediaPlayer::Infinite : 1); }
  void rewind() override { player_.setPosition(0); }
  void play() override { player_.play(); }
  void pause() override { player_.pause(); }

 private:
  // Declared before player_ so that it is destroyed after the player that holds a pointer to it.
  QAudioOutput output_;
  QMediaPlayer player_;
};

class QtAudioOutput final : public AudioOutput {
 public:
  std::unique_ptr<AudioPlayer> createPlayer(const QString& path) override {
    if (!QFile::exists(QLatin1Char(':') + path)) return nullptr;
    if (path.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive)) return std::make_unique<EffectPlayer>(path);
    return std::make_unique<MusicPlayer>(path);
  }
};

}  // namespace

std::unique_ptr<AudioOutput> createQtAudioOutput() {
  return std::make_unique<QtAudioOutput>();
}

}  // namespace pelorin::shell
