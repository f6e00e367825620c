#pragma once

#include <QObject>

#include <memory>

#include "shell/audiooutput.h"

namespace pelorin::shell {

// The single player of interface cues and background music, called by every screen.
class SoundManager : public QObject {
  Q_OBJECT
 public:
  // Creates and preloads the nine players and listens for the first gesture on `gestureSource`
  // (the application, by default) to start the music.
  explicit SoundManager(std::unique_ptr<AudioOutput> output, QObject* gestureSource = nullptr,
                        QObject* parent = nullptr);
  ~SoundManager() override;

  void playClick();
  void playHover();
  void playUnhover();
  void playWarning();
  void playUpgrade();
  void playVostrelNavigate();
  void playVostrelSelect();
  void playVostrelBack();
  void playVostrelToggle();
  void playVostrelError();

  void startBgMusic();
  void stopBgMusic();

  bool enabled() const { return enabled_; }
  void setEnabled(bool on);
  bool sfxEnabled() const { return sfxEnabled_; }
  void setSfxEnabled(bool on) { sfxEnabled_ = on; }
  bool musicEnabled() const { return musicEnabled_; }
  void setMusicEnabled(bool on);
  double sfxVolume() const { return sfxVolume_; }
  void setSfxVolume(double level);
  double musicVolume() const { return musicVolume_; }
  void setMusicVolume(double level);

  // The number clamped to 0..1; 0 for anything that is not a finite number.
  static double clampVolume(double value);
  // Sets every cue player's level from sfxVolume (the comms cues at 0.8 of it).
  void applySfxVolume();

  bool isListeningForGesture() const { return gestureSource_ != nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum Cue { Click, Hover, Unhover, VNavigate, VSelect, VBack, VToggle, VError, CueCount };
  void play(Cue cue);

  std::unique_ptr<AudioOutput> output_;
  std::unique_ptr<AudioPlayer> cues_[CueCount];
  std::unique_ptr<AudioPlayer> music_;
  QObject* gestureSource_ = nullptr;

  bool enabled_ = true;
  bool sfxEnabled_ = true;
  bool musicEnabled_ = true;
  double sfxVolume_ = 1.0;
  double musicVolume_ = 0.5;
};

}  // namespace pelorin::shell
