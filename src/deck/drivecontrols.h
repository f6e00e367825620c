#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <array>
#include <memory>
#include <optional>

#include "deck/brontalcontrolsettings.h"
#include "deck/deckkey.h"
#include "hub/hublink.h"
#include "profiles/activehardwareprofiles.h"
#include "profiles/controlprofilebindings.h"
#include "profiles/decklayout.h"

namespace pelorin::core {
class Clock;
class DeckLog;
class Timer;
}  // namespace pelorin::core

namespace pelorin::deck {

class DeckCommandSink;

// The interface sounds the deck asks for; the screen plays them through the sound manager.
enum class DeckCue { Click, Warning };

// The four lights of `auxState`, in their stored order.
enum class Light { Headlight1, Headlight2, Auxlight1, Auxlight2 };

// The rules that turn the operator's keys, pointer presses, sliders and switches into robot
// commands, so that a robot never keeps driving after the operator lets go.
//
// - A direction is held by input sources ("key:<physical key>", "pointer:<id>", "pad:<device>:..."),
//   started when its first source presses and stopped when its last source lets go. Opposite
//   directions are never held together. Releases are processed whatever else is going on.
// - A key release is matched to its press by the physical key, not by the text it produces, and
//   releases exactly what that press holds. Auto-repeated presses and releases never act.
// - Input is accepted only while the controls are enabled (link ready, not in standby) and the
//   input is open (no overlay, window focused). When either closes, motion stops, then the brake
//   is released, then the held shortcut profiles are switched off.
// - Every command goes through the sink, which sends only while the link is up; a change that is
//   also stored is announced with settingsChanged() after its commands went out.
// - A light that is switched off, or whose power changes, switches off the profile that was
//   actually lit, whatever its binding says by then.
class DriveControls final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kAssistiveBrakeMs = 120;

  // `log` and `clock` outlive the controls.
  DriveControls(core::DeckLog& log, core::Clock& clock, QObject* parent = nullptr);
  ~DriveControls() override;

  // Where commands go; null while there is no link. Held directions are forgotten (a new link
  // starts from nothing held).
  void setSink(DeckCommandSink* sink);
  DeckCommandSink* sink() const { return sink_; }

  // The robot's records. Lights that the stored settings show on count as lit with the profile
  // bound to them now.
  void setSettings(const BrontalControlSettings& settings);
  const BrontalControlSettings& settings() const { return settings_; }
  void setBindings(const profiles::ControlProfileBindings& bindings);
  const profiles::ControlProfileBindings& bindings() const { return bindings_; }
  void setProfiles(const profiles::ActiveHardwareProfiles& profiles);
  const profiles::ActiveHardwareProfiles& profiles() const { return profiles_; }
  void setLayout(const profiles::DeckLayout& layout);
  const profiles::DeckLayout& layout() const { return layout_; }

  // Controls enabled: the link is ready and the deck is not in standby (what the controls show).
  void setControlsEnabled(bool enabled);
  bool controlsEnabled() const { return enabled_; }
  // Input open: no overlay covers the deck and the window has the focus.
  void setInputOpen(bool open);
  bool inputOpen() const { return inputOpen_; }
  // Whether a press may hold anything now.
  bool acceptsInput() const { return enabled_ && inputOpen_; }

  // Directions. A press is ignored unless input is accepted and the brake is off, and when the
  // source already holds the direction. Returns whether it was taken.
  bool pressDirection(hub::Direction direction, const QString& source);
  // A source's own power for what it holds (a pad's stick deflection), 20..100 in steps of 10;
  // nothing: the sliders' power. A direction goes out with the highest power of its holders and is
  // started again when that changes. Forgotten when the source lets go.
  void setSourcePower(const QString& source, std::optional<int> power);
  // Releases whatever `source` holds.
  void releaseSource(const QString& source);
  // Releases every source whose name begins with `prefix` (a lost device).
  void releaseSourcesWithPrefix(const QString& prefix);
  bool isActive(hub::Direction direction) const { return !held_[index(direction)].isEmpty(); }
  bool anyActive() const;
  QSet<QString> sources(hub::Direction direction) const { return held_[index(direction)]; }
  // The stops of all four directions (sent while connected), then every source forgotten.
  void stopAllMotion();
  // Every source forgotten without a command: the link is gone or has stopped the robot itself.
  void forgetHeld();

  // A pointer press or release on a drive pad button (the press plays the click cue).
  bool padPress(hub::Direction direction, const QString& pointerSource);
  void padRelease(const QString& pointerSource) { releaseSource(pointerSource); }

  // The brake. Engaging is ignored unless input is accepted and the brake is off; it stops all
  // motion, then switches the brake profile on and plays the warning cue.
  bool engageBrake();
  void releaseBrake();
  bool brakeEngaged() const { return brake_; }
  // An activation without pointer detail: engage now, release kAssistiveBrakeMs later.
  void assistiveBrake();

  // Key presses the deck passed on to the controls (no overlay, not in a text field or list).
  // Returns whether the key is one of the deck's (so the focused widget does not also take it).
  bool keyDown(const DeckKey& key, bool onRangeSlider);
  // A key release: releases what the press of the same physical key holds. Processed always.
  void keyUp(const DeckKey& key);
  // Enter or Space on the focused BRAKE button: the brake, held by that physical key.
  bool brakeKeyDown(const DeckKey& key);
  // Whether the controls give the key a meaning (for keeping auto-repeats from other widgets).
  bool isDeckKey(const DeckKey& key) const;
  // The physical keys whose press holds something now.
  QStringList heldKeys() const { return presses_.keys(); }

  // Shortcuts of the layout.
  void releaseAllShortcuts();
  void forgetLatches();
  bool isShortcutDown(const QString& key) const { return shortcutsDown_.contains(key); }
  bool isLatched(const QString& shortcutId) const { return latched_.contains(shortcutId); }
  QStringList heldShortcutProfiles() const { return holds_.values(); }

  // Powers: rounded to a multiple of 10 and clamped to 20..100; a held direction it governs is
  // started again with the new power.
  void setDrivePower(double value);
  void setManeuverPower(double value);

  // Lights.
  bool isOn(Light light) const;
  void toggleHeadlight(int headlight);
  void chooseHeadlightPower(int headlight, int power);
  void toggleStrip(int strip);
  void chooseLight1Preset(int preset);
  void chooseLight2Color(int color);
  // K and L: the strip off, whether or not the controls are enabled.
  void stripOff(int strip);
  // Standby begins: every light shown off, and what was lit (and each LED strip's bound profile)
  // switched off.
  void lightsOffForStandby();
  // The robot came online while the deck is in standby: the lights' bound profiles off.
  void lightsOffWhileInStandby();

  // Servo.
  void chooseServoPosition(int position);
  // The angle slider; a value that is not a number keeps the current angle.
  void setServoAngle(double value);
  bool servoSliderShown() const;
  bool servoSliderUsable() const;
  QString servoTooltip() const;
  // "UNAVAILABLE" with a binding, "UNBOUND" without, "" when usable.
  QString servoStatus() const;

  // The bound profile of a control when the robot lists it, else "" (not configured).
  QString configuredProfile(const QString& controlId) const;

 signals:
  void changed();
  // A stored value changed; its commands have gone out.
  void settingsChanged();
  void cue(pelorin::deck::DeckCue cue);

 private:
  struct Press {
    enum class Kind { Direction, Brake, Shortcut } kind = Kind::Direction;
    QString source;       // Direction
    QString shortcutKey;  // Shortcut
  };

  static int index(hub::Direction d) { return static_cast<int>(d); }
  int powerFor(hub::Direction direction) const;
  // Starts again, with its power now, every held direction whose power is no longer `sent`.
  void resendPowers(const std::array<int, 4>& sent);
  void closeGate();
  bool shortcutDown(const DeckKey& key);
  bool sendShortcut(const QString& profileId, const QString& holder);
  bool singleAction(const QString& name);
  std::optional<hub::Direction> driveDirection(const QString& name) const;
  bool& auxFlag(Light light);
  QString lightControl(Light light) const;
  void switchLight(Light light, bool on, const QString& profileId);
  void switchLitOff(Light light);
  void notConfigured(const QString& what);

  core::DeckLog& log_;
  DeckCommandSink* sink_ = nullptr;
  BrontalControlSettings settings_;
  profiles::ControlProfileBindings bindings_;
  profiles::ActiveHardwareProfiles profiles_;
  profiles::DeckLayout layout_;
  bool enabled_ = false;
  bool inputOpen_ = true;
  std::array<QSet<QString>, 4> held_;
  QHash<QString, int> sourcePower_;
  bool brake_ = false;
  QHash<QString, Press> presses_;  // physical key -> what its press holds
  QSet<QString> shortcutsDown_;
  QHash<QString, QString> holds_;  // shortcut key -> held profile
  QSet<QString> latched_;          // shortcut ids
  QHash<int, QString> lit_;        // Light -> profile switched on
  std::unique_ptr<core::Timer> assistive_;
};

}  // namespace pelorin::deck
