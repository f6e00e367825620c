/*
 * Maps interface events to short cues and runs looping background music. The constructor makes the
 * players; play() and startBgMusic() then check the enable flags and skip a player that could not
 * be created. Music starts on the first suitable mouse or key press seen by the event filter, or
 * when a caller or a switch starts it.
 */
#include "shell/soundmanager.h"

#include <QCoreApplication>
#include <QEvent>

#include <cmath>

#include "core/logging.h"

namespace pelorin::shell {

namespace {

constexpr double kVostrelLevel = 0.8;

// Indexed by Cue, so order and count must follow the enum: entry 3, wap1.wav, belongs to
// VNavigate.
const char* const kCueFiles[] = {
    "/assets/sound/click.wav", "/assets/sound/hover.wav", "/assets/sound/unhover.wav", "/assets/sound/wap1.wav",
    "/assets/sound/wap2.wav",  "/assets/sound/wap4.wav",  "/assets/sound/wap5.wav",    "/assets/sound/wap7.wav",
};
constexpr char kMusicFile[] = "/assets/sound/phone.mp3";

}  // namespace

SoundManager::SoundManager(std::unique_ptr<AudioOutput> output, QObject* gestureSource, QObject* parent)
    : QObject(parent), output_(std::move(output)) {
  for (int i = 0; i < CueCount; ++i) {
    cues_[i] = output_ ? output_->createPlayer(QString::fromLatin1(kCueFiles[i])) : nullptr;
    if (cues_[i]) {
      cues_[i]->onRefused = [](const QString& reason) {
        qCWarning(lcSound).noquote() << "Audio playback blocked:" << reason;
      };
    }
  }
  music_ = output_ ? output_->createPlayer(QString::fromLatin1(kMusicFile)) : nullptr;
  if (music_) {
    music_->setLooping(true);
    music_->setVolume(musicVolume_);
    music_->onRefused = [](const QString& reason) { qCWarning(lcSound).noquote() << "Autoplay blocked:" << reason; };
  }
  applySfxVolume();

  // Without an application instance this can stay null, and then no gesture is awaited.
  gestureSource_ = gestureSource ? gestureSource : QCoreApplication::instance();
  if (gestureSource_) gestureSource_->installEventFilter(this);
}

SoundManager::~SoundManager() {
  if (gestureSource_) gestureSource_->removeEventFilter(this);
}

double SoundManager::clampVolume(double value) {
  // NaN fails both comparisons below and would pass through unchanged; infinity gives 0 here, not
  // 1.
  if (!std::isfinite(value)) return 0.0;
  return value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
}

void SoundManager::play(Cue cue) {
  AudioPlayer* player = cues_[cue].get();
  if (!enabled_ || !sfxEnabled_ || !player) return;
  // Rewinding first makes a quick repeat restart the cue instead of leaving the earlier run to go
  // on.
  player->rewind();
  player->play();
}

void SoundManager::playClick() {
  play(Click);
}
void SoundManager::playHover() {
  play(Hover);
}
void SoundManager::playUnhover() {
  play(Unhover);
}
void SoundManager::playWarning() {
  play(Unhover);
}
void SoundManager::playUpgrade() {
  play(Click);
}
void SoundManager::playVostrelNavigate() {
  play(VNavigate);
}
void SoundManager::playVostrelSelect() {
  play(VSelect);
}
void SoundManager::playVostrelBack() {
  play(VBack);
}
void SoundManager::playVostrelToggle() {
  play(VToggle);
}
void SoundManager::playVostrelError() {
  play(VError);
}

void SoundManager::startBgMusic() {
  if (!enabled_ || !musicEnabled_ || !music_) return;
  music_->play();
}

void SoundManager::stopBgMusic() {
  if (music_) music_->pause();
}

// startBgMusic() checks both flags again, so switching this on while music is disabled stays
// silent.
void SoundManager::setEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  on ? startBgMusic() : stopBgMusic();
}

void SoundManager::setMusicEnabled(bool on) {
  if (on == musicEnabled_) return;
  musicEnabled_ = on;
  on ? startBgMusic() : stopBgMusic();
}

void SoundManager::setSfxVolume(double level) {
  sfxVolume_ = clampVolume(level);
  applySfxVolume();
}

void SoundManager::setMusicVolume(double level) {
  musicVolume_ = clampVolume(level);
  if (music_) music_->setVolume(musicVolume_);
}

void SoundManager::applySfxVolume() {
  for (int i = 0; i < CueCount; ++i) {
    if (!cues_[i]) continue;
    // The comparison relies on the enum order: a cue added after VNavigate gets the lower level.
    // With sfxVolume_ at 0.5 those cues play at 0.4.
    const bool vostrel = i >= VNavigate;
    cues_[i]->setVolume(vostrel ? sfxVolume_ * kVostrelLevel : sfxVolume_);
  }
}

bool SoundManager::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (gestureSource_ && (type == QEvent::MouseButtonPress || type == QEvent::KeyPress)) {
    // While either switch is off the filter stays installed, so a gesture made after switching on
    // can still start the music.
    if (enabled_ && musicEnabled_) {
      // One attempt only: the listeners go even if the platform then refuses playback.
      gestureSource_->removeEventFilter(this);
      // Cleared so that the destructor does not touch the source again and isListeningForGesture()
      // turns false.
      gestureSource_ = nullptr;
      startBgMusic();
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace pelorin::shell
