/*
 * Turns key presses, pad presses, slider moves and light or servo choices into commands for a
 * DeckCommandSink, and keeps the settings and held state behind them. Each direction has a set of
 * named sources in held_: the first one starts the motion, the last to leave stops it, and the
 * power comes from the sources and the sliders together. keyDown records in presses_ what a
 * physical key took hold of, so keyUp can undo just that. Lights and servo go from a control id
 * through the bindings to a profile id. When the input gate closes, directions, brake and held
 * shortcuts are let go.
 */
#include "deck/drivecontrols.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/decklog.h"
#include "deck/deckcommandsink.h"
#include "hub/controltables.h"
#include "profiles/builtincontrols.h"
#include "profiles/hardwareprofile.h"

namespace pelorin::deck {

namespace {

using hub::Direction;
namespace controls = profiles::controls;

constexpr std::array<Direction, 4> kDirections{Direction::Up, Direction::Down, Direction::Left, Direction::Right};
constexpr std::array<Light, 4> kLights{Light::Headlight1, Light::Headlight2, Light::Auxlight1, Light::Auxlight2};

Direction opposite(Direction d) {
  switch (d) {
    case Direction::Up:
      return Direction::Down;
    case Direction::Down:
      return Direction::Up;
    case Direction::Left:
      return Direction::Right;
    case Direction::Right:
      return Direction::Left;
  }
  // Reached just for a value outside the enumerators; the switch covers all four directions.
  return Direction::Up;
}

bool isArrow(const QString& name) {
  return name.startsWith(QLatin1String("ARROW"));
}

// Names the holder of a profile held by a shortcut key. startProfile and releaseProfile must get
// the same string, so both sides build it here: key F gives "shortcut:F".
QString holderOf(const QString& shortcutKey) {
  return QStringLiteral("shortcut:") + shortcutKey;
}

// Rounded to the nearest multiple of 10 (halves upward) and clamped to 20..100.
int drivePowerStep(double value) {
  // Clamped as a double first: a huge value must not overflow the conversion.
  return static_cast<int>(std::floor(std::clamp(value, 20.0, 100.0) / 10.0 + 0.5)) * 10;
}

QString beamName(int headlight) {
  return headlight == 1 ? QStringLiteral("LOW BEAM") : QStringLiteral("HIGH BEAM");
}

// The stored on/off flag of a light (const or not).
template <typename AuxState>
auto& lightFlag(AuxState& aux, Light light) {
  switch (light) {
    case Light::Headlight1:
      return aux.headlight1;
    case Light::Headlight2:
      return aux.headlight2;
    case Light::Auxlight1:
      return aux.auxlight1;
    case Light::Auxlight2:
      break;
  }
  return aux.auxlight2;
}

}  // namespace

DriveControls::DriveControls(core::DeckLog& log, core::Clock& clock, QObject* parent)
    : QObject(parent), log_(log), assistive_(clock.createTimer()) {}

DriveControls::~DriveControls() = default;

// The new sink starts with no direction held. A drive key that is still down keeps its entry in
// presses_, so it must come up and go down again before it drives.
void DriveControls::setSink(DeckCommandSink* sink) {
  sink_ = sink;
  forgetHeld();
}

void DriveControls::setSettings(const BrontalControlSettings& settings) {
  settings_ = settings;
  emit changed();
}

void DriveControls::setBindings(const profiles::ControlProfileBindings& bindings) {
  bindings_ = bindings;
  emit changed();
}

void DriveControls::setProfiles(const profiles::ActiveHardwareProfiles& profiles) {
  profiles_ = profiles;
  emit changed();
}

void DriveControls::setLayout(const profiles::DeckLayout& layout) {
  // A shortcut key whose row went away lets go of what it holds.
  for (auto it = holds_.begin(); it != holds_.end();) {
    // A hold survives when the new layout still has the same key with the same profile and the
    // Hold behavior. If key F moves from profile A to profile B, A is released here and B does not
    // start: F stays in shortcutsDown_ until it comes up.
    const bool kept = std::any_of(layout.shortcuts.begin(), layout.shortcuts.end(), [&](const auto& s) {
      return s.key == it.key() && s.profileId == it.value() && s.behavior == profiles::ShortcutBehavior::Hold;
    });
    if (kept) {
      ++it;
      continue;
    }
    if (sink_) sink_->releaseProfile(holderOf(it.key()));
    it = holds_.erase(it);
  }
  layout_ = layout;
  emit changed();
}

// ------------------------------------------------------------------------------ gate

void DriveControls::setControlsEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  // The gate's state is read before and after the change, so closeGate runs once, on the step from
  // open to closed, and not when the other condition had already closed it.
  const bool wasOpen = acceptsInput();
  enabled_ = enabled;
  if (wasOpen && !acceptsInput()) closeGate();
  if (!enabled_ && brake_) releaseBrake();
  emit changed();
}

void DriveControls::setInputOpen(bool open) {
  if (inputOpen_ == open) return;
  const bool wasOpen = acceptsInput();
  inputOpen_ = open;
  if (wasOpen && !acceptsInput()) closeGate();
  emit changed();
}

// Nothing may stay held once input closes: stops first, then the brake, then the shortcuts.
void DriveControls::closeGate() {
  // The stop is sent while held_ still tells whether something moves; forgetHeld alone would clear
  // the sets without a word to the sink.
  if (anyActive()) stopAllMotion();
  forgetHeld();
  if (brake_) releaseBrake();
  assistive_->stop();
  releaseAllShortcuts();
  // Releases may go to another window now; a later press of the same key is a new one.
  presses_.clear();
}

// ------------------------------------------------------------------------------ directions

bool DriveControls::anyActive() const {
  // Counts holders, not commands: a direction pressed with no sink attached is active too.
  return std::any_of(held_.begin(), held_.end(), [](const QSet<QString>& s) { return !s.isEmpty(); });
}

// A source without an entry in sourcePower_ is plain and brings in the slider; the others bring
// their own power, and the highest wins. With the slider at 60, a source at 30 alone gives 30, and
// the same source beside a plain key gives 60. With no holder the result is the slider's value.
int DriveControls::powerFor(Direction direction) const {
  const int slider = direction == Direction::Up ? settings_.drivePower : settings_.maneuverPower;
  const QSet<QString>& holders = held_[index(direction)];
  int best = 0;
  bool plain = holders.isEmpty();
  for (const QString& s : holders) {
    const auto it = sourcePower_.constFind(s);
    if (it == sourcePower_.constEnd())
      plain = true;
    else
      best = std::max(best, *it);
  }
  return plain ? std::max(best, slider) : best;
}

// Takes the powers as they were before a change and starts again the active directions whose power
// now differs. Callers must therefore fill the array before they touch held_ or sourcePower_.
void DriveControls::resendPowers(const std::array<int, 4>& sent) {
  if (!acceptsInput() || !sink_ || !sink_->isConnected()) return;
  for (const Direction d : kDirections)
    if (isActive(d) && powerFor(d) != sent[index(d)]) sink_->startDirection(d, powerFor(d));
}

void DriveControls::setSourcePower(const QString& source, std::optional<int> power) {
  // Rounds to the nearest ten in integers, then clamps: 44 becomes 40, 45 becomes 50, and 12
  // becomes 10 and then 20.
  if (power) power = std::clamp((*power + 5) / 10 * 10, 20, 100);
  // -1 stands for no power of its own. It cannot clash with a stored one, since those are at least
  // 20.
  if (sourcePower_.value(source, -1) == power.value_or(-1)) return;
  std::array<int, 4> sent{};
  for (const Direction d : kDirections) sent[index(d)] = powerFor(d);
  if (power)
    sourcePower_.insert(source, *power);
  else
    sourcePower_.remove(source);
  resendPowers(sent);
}

// Returns true just when the source is newly added, which is what callers use to decide whether a
// later release is owed. A source that already holds this direction changes nothing.
bool DriveControls::pressDirection(Direction direction, const QString& source) {
  if (!acceptsInput() || brake_ || source.isEmpty()) return false;
  QSet<QString>& set = held_[index(direction)];
  if (set.contains(source)) return false;
  QSet<QString>& other = held_[index(opposite(direction))];
  if (!other.isEmpty()) {
    // The newest press wins over the opposite direction, and its stop goes out before the new
    // start. The sources pushed out do not come back: hold W, press S, release S, and the robot
    // stands still although W is down, until W is pressed again.
    other.clear();
    if (sink_) sink_->stopDirection(opposite(direction));
  }
  const bool wasActive = !set.isEmpty();
  // Must be read before the insert, or a rise in power caused by this source would not show.
  const int before = powerFor(direction);
  set.insert(source);
  // A second holder with a higher power (a key beside a pad's gentle deflection) starts it again.
  if (sink_ && (!wasActive || (sink_->isConnected() && powerFor(direction) != before)))
    sink_->startDirection(direction, powerFor(direction));
  emit changed();
  return true;
}

void DriveControls::releaseSource(const QString& source) {
  bool any = false;
  std::array<int, 4> sent{};
  // The powers are noted while the leaving source still counts. If a plain key at slider 60 and a
  // source at 30 both hold Up, releasing the key sends no stop; Up is started again at 30.
  for (const Direction d : kDirections) sent[index(d)] = powerFor(d);
  for (const Direction d : kDirections) {
    QSet<QString>& set = held_[index(d)];
    if (!set.remove(source)) continue;
    any = true;
    // The stop waits for the last holder, so releasing W while the up arrow is down keeps the
    // robot driving.
    if (set.isEmpty() && sink_) sink_->stopDirection(d);
  }
  // Another holder keeps driving: with its own power.
  sourcePower_.remove(source);
  if (any) resendPowers(sent);
  if (any) emit changed();
}

void DriveControls::releaseSourcesWithPrefix(const QString& prefix) {
  // The names are collected first because releaseSource changes the sets this loop walks. Sorting
  // gives the stops a repeatable order, which a QSet does not have; the contains check keeps a
  // source that holds two directions from being listed twice.
  QStringList sources;
  for (const auto& set : held_) {
    QStringList names(set.begin(), set.end());
    names.sort();
    for (const QString& s : std::as_const(names))
      if (s.startsWith(prefix) && !sources.contains(s)) sources.append(s);
  }
  for (const QString& s : std::as_const(sources)) releaseSource(s);
}

// The stop is sent even when nothing is held here, so it also covers motion this object does not
// know of.
void DriveControls::stopAllMotion() {
  if (sink_) sink_->stopAllMotion();
  forgetHeld();
}

// Clears local state and sends no command; a caller that needs the robot to stop sends that
// itself. The source powers go even when no direction is active.
void DriveControls::forgetHeld() {
  sourcePower_.clear();
  if (!anyActive()) return;
  for (auto& set : held_) set.clear();
  emit changed();
}

// Differs from pressDirection by the click, which sounds just for an accepted press.
bool DriveControls::padPress(Direction direction, const QString& pointerSource) {
  if (!pressDirection(direction, pointerSource)) return false;
  emit cue(DeckCue::Click);
  return true;
}

// ------------------------------------------------------------------------------ brake

bool DriveControls::engageBrake() {
  if (!acceptsInput() || brake_) return false;
  // Set before the stop, because forgetHeld emits changed: a listener that reacts by pressing a
  // direction is already refused. The stop then reaches the sink ahead of the brake.
  brake_ = true;
  stopAllMotion();
  if (sink_) sink_->setBrake(true);
  emit cue(DeckCue::Warning);
  emit changed();
  return true;
}

void DriveControls::releaseBrake() {
  if (!brake_) return;
  brake_ = false;
  if (sink_) sink_->setBrake(false);
  emit changed();
}

void DriveControls::assistiveBrake() {
  // When the brake is already on, no timer is started, so a brake held by a key is not given a
  // time limit by this call.
  if (!engageBrake()) return;
  assistive_->start(kAssistiveBrakeMs, false, [this] { releaseBrake(); });
}

// ------------------------------------------------------------------------------ keys

std::optional<Direction> DriveControls::driveDirection(const QString& name) const {
  if (name == QLatin1String("W") || name == QLatin1String("ARROWUP")) return Direction::Up;
  if (name == QLatin1String("S") || name == QLatin1String("ARROWDOWN")) return Direction::Down;
  if (name == QLatin1String("A") || name == QLatin1String("ARROWLEFT")) return Direction::Left;
  if (name == QLatin1String("D") || name == QLatin1String("ARROWRIGHT")) return Direction::Right;
  return std::nullopt;
}

bool DriveControls::isDeckKey(const DeckKey& key) const {
  // Must list the same names as the cases in singleAction; a key missing here would have its
  // repeats passed on although its first press was taken.
  static const QStringList kSingle{QStringLiteral("Z"), QStringLiteral("X"), QStringLiteral("H"), QStringLiteral("J"),
                                   QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                                   QStringLiteral("K"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("G"),
                                   QStringLiteral("B"), QStringLiteral("N"), QStringLiteral("L")};
  // The built-in keys count even with a command modifier down, while shortcut keys do not. keyDown
  // draws the same line.
  if (key.name == QLatin1String("SPACE") || driveDirection(key.name) || kSingle.contains(key.name)) return true;
  if (key.hasCommandModifier()) return false;
  return std::any_of(layout_.shortcuts.begin(), layout_.shortcuts.end(),
                     [&](const profiles::DeckShortcut& s) { return s.key == key.name; });
}

// Returns true when the deck takes the key, even if the press had no effect, for example while the
// gate is closed. False leaves the key to whoever else wants it.
bool DriveControls::keyDown(const DeckKey& key, bool onRangeSlider) {
  // Repeats are taken without acting, so holding H does not make the headlight flicker. Arrow
  // repeats on a slider are passed on so that the slider keeps stepping.
  if (key.autoRepeat) return isDeckKey(key) && !(onRangeSlider && isArrow(key.name));
  // A press of a key whose earlier press still holds something (a layout change in between,
  // a platform that repeats without saying so) takes nothing new.
  if (presses_.contains(key.physical)) return true;

  // Shortcuts come ahead of the built-in keys: a layout that puts one on W takes W away from
  // driving, and W with a command modifier still drives.
  if (!key.hasCommandModifier() && shortcutDown(key)) return true;
  if (onRangeSlider && isArrow(key.name)) return false;
  if (key.name == QLatin1String("SPACE")) {
    // Recorded only if this press engaged the brake. With the brake already on from elsewhere,
    // letting this key go must not release it.
    if (engageBrake()) presses_.insert(key.physical, Press{Press::Kind::Brake, {}, {}});
    return true;
  }
  if (singleAction(key.name)) return true;
  if (const auto direction = driveDirection(key.name)) {
    // The source is the physical key, not its name, so W and the up arrow are two separate holders
    // of Up.
    const QString source = QStringLiteral("key:") + key.physical;
    if (pressDirection(*direction, source)) presses_.insert(key.physical, Press{Press::Kind::Direction, source, {}});
    return true;
  }
  return false;
}

// Engages the brake for a key of whatever name. It shares presses_ with keyDown, so the ordinary
// keyUp releases the brake again.
bool DriveControls::brakeKeyDown(const DeckKey& key) {
  if (key.autoRepeat || presses_.contains(key.physical)) return true;
  if (engageBrake()) presses_.insert(key.physical, Press{Press::Kind::Brake, {}, {}});
  return true;
}

void DriveControls::keyUp(const DeckKey& key) {
  if (key.autoRepeat) return;
  // Looked up by physical key and not by name, so the right thing is let go even if the name or
  // the layout changed while the key was down. A key without an entry holds nothing.
  const auto it = presses_.constFind(key.physical);
  if (it == presses_.constEnd()) return;
  // Copied because the erase ends the entry's life, and it goes before the release so that no
  // stale press is left when changed is emitted.
  const Press press = *it;
  presses_.erase(it);
  switch (press.kind) {
    case Press::Kind::Direction:
      releaseSource(press.source);
      return;
    case Press::Kind::Brake:
      releaseBrake();
      return;
    case Press::Kind::Shortcut: {
      shortcutsDown_.remove(press.shortcutKey);
      const auto hold = holds_.constFind(press.shortcutKey);
      if (hold != holds_.constEnd()) {
        holds_.erase(hold);
        if (sink_) sink_->releaseProfile(holderOf(press.shortcutKey));
      }
      emit changed();
      return;
    }
  }
}

bool DriveControls::singleAction(const QString& name) {
  if (name.size() != 1) return false;
  switch (name.at(0).unicode()) {
    case u'Z':
      chooseServoPosition(1);
      return true;
    case u'X':
      chooseServoPosition(2);
      return true;
    case u'H':
      toggleHeadlight(1);
      return true;
    case u'J':
      toggleHeadlight(2);
      return true;
    case u'1':
    case u'2':
    case u'3':
    case u'4':
      // The digit's code minus that of '0' is the preset number: '3' gives 3.
      chooseLight1Preset(name.at(0).unicode() - u'0');
      return true;
    case u'K':
      stripOff(1);
      return true;
    case u'5':
      chooseLight2Color(1);
      return true;
    case u'6':
      chooseLight2Color(2);
      return true;
    case u'G':
      chooseLight2Color(3);
      return true;
    case u'B':
      chooseLight2Color(5);
      return true;
    case u'N':
      chooseLight2Color(6);
      return true;
    case u'L':
      stripOff(2);
      return true;
    default:
      return false;
  }
}

// ------------------------------------------------------------------------------ shortcuts

bool DriveControls::shortcutDown(const DeckKey& key) {
  const auto it = std::find_if(layout_.shortcuts.begin(), layout_.shortcuts.end(),
                               [&](const profiles::DeckShortcut& s) { return s.key == key.name; });
  if (it == layout_.shortcuts.end()) return false;
  const profiles::DeckShortcut shortcut = *it;
  // Tracked by key name: a second physical key with the same name is taken but gets no entry in
  // presses_, so the first one's release ends the shortcut.
  if (shortcutsDown_.contains(shortcut.key)) return true;
  shortcutsDown_.insert(shortcut.key);
  // Recorded before the send and whether or not it succeeds. A key whose command was refused stays
  // claimed until it comes up, and does not fall through to driving.
  presses_.insert(key.physical, Press{Press::Kind::Shortcut, {}, shortcut.key});
  switch (shortcut.behavior) {
    case profiles::ShortcutBehavior::Toggle:
      if (!shortcut.profileId.isEmpty() && !shortcut.offProfileId.isEmpty()) {
        // The latch flips only after a successful send, so a refused press can be tried again with
        // the same profile. The first press sends profileId, the next one offProfileId. Latches go
        // by the shortcut's id and outlast the key's release.
        const bool latched = latched_.contains(shortcut.id);
        if (sendShortcut(latched ? shortcut.offProfileId : shortcut.profileId, {})) {
          if (latched)
            latched_.remove(shortcut.id);
          else
            latched_.insert(shortcut.id);
        }
      }
      break;
    case profiles::ShortcutBehavior::Hold:
      // Entered only when the profile was started, so that each release sent later matches a
      // start.
      if (sendShortcut(shortcut.profileId, holderOf(shortcut.key))) holds_.insert(shortcut.key, shortcut.profileId);
      break;
    case profiles::ShortcutBehavior::Trigger:
      sendShortcut(shortcut.profileId, {});
      break;
  }
  emit changed();
  return true;
}

// Switches a shortcut's profile on: only with input accepted, for a profile the robot lists that
// a keyboard command may fire, on a connected link. With a holder the profile is held until the
// holder lets go.
bool DriveControls::sendShortcut(const QString& profileId, const QString& holder) {
  if (!acceptsInput() || !sink_ || !sink_->isConnected()) return false;
  const auto profile = profiles_.find(profileId);
  if (!profile || !profiles::isShortcutEligible(*profile)) return false;
  const bool sent =
      holder.isEmpty() ? sink_->sendProfileCommand(profileId, true) : sink_->startProfile(holder, profileId);
  if (sent) log_.add(QStringLiteral("CUSTOM CONTROL // ") + core::peerText(profiles::profileDisplayName(*profile)));
  return sent;
}

void DriveControls::releaseAllShortcuts() {
  const bool any = !shortcutsDown_.isEmpty() || !holds_.isEmpty();
  shortcutsDown_.clear();
  // The keys are copied and holds_ emptied before the sink is called, so the loop does not depend
  // on a map that a callback might change.
  const QList<QString> keys = holds_.keys();
  holds_.clear();
  for (const QString& key : keys)
    if (sink_) sink_->releaseProfile(holderOf(key));
  for (auto it = presses_.begin(); it != presses_.end();)
    it = it->kind == Press::Kind::Shortcut ? presses_.erase(it) : std::next(it);
  if (any) emit changed();
}

// Sends nothing: after this, the next press of a toggle shortcut sends its on profile again.
void DriveControls::forgetLatches() {
  if (latched_.isEmpty()) return;
  latched_.clear();
  emit changed();
}

// ------------------------------------------------------------------------------ powers

void DriveControls::setDrivePower(double value) {
  // NaN passes through std::clamp unchanged, and converting it to int would be undefined.
  if (!std::isfinite(value)) return;
  const int power = drivePowerStep(value);
  const bool changedValue = power != settings_.drivePower;
  settings_.drivePower = power;
  // This slider drives Up alone; the other three directions use the maneuver power. powerFor is
  // sent instead of the slider's value, so a source with its own power keeps it. The command goes
  // out even when the rounded step did not change.
  if (acceptsInput() && sink_ && sink_->isConnected() && isActive(Direction::Up))
    sink_->startDirection(Direction::Up, powerFor(Direction::Up));
  if (changedValue) {
    emit settingsChanged();
    emit changed();
  }
}

void DriveControls::setManeuverPower(double value) {
  if (!std::isfinite(value)) return;
  const int power = drivePowerStep(value);
  const bool changedValue = power != settings_.maneuverPower;
  settings_.maneuverPower = power;
  // Down, left and right share this slider, and those being held pick up the new value at once.
  if (acceptsInput() && sink_ && sink_->isConnected()) {
    for (const Direction d : {Direction::Down, Direction::Left, Direction::Right})
      if (isActive(d)) sink_->startDirection(d, powerFor(d));
  }
  if (changedValue) {
    emit settingsChanged();
    emit changed();
  }
}

// ------------------------------------------------------------------------------ lights

QString DriveControls::configuredProfile(const QString& controlId) const {
  // Empty both when the control is unbound and when the bound profile is missing from profiles_.
  // The paths that switch a light on use this; the off paths read the binding directly, so an off
  // can still go to a profile that is no longer listed.
  const QString id = bindings_.profileFor(controlId);
  return !id.isEmpty() && profiles_.contains(id) ? id : QString();
}

bool& DriveControls::auxFlag(Light light) {
  return lightFlag(settings_.auxState, light);
}

bool DriveControls::isOn(Light light) const {
  return lightFlag(settings_.auxState, light);
}

// A headlight has one control for each power step, so its id changes with the stored power; a
// strip has a single control. Code that needs the old headlight profile must call this before it
// writes the new power.
QString DriveControls::lightControl(Light light) const {
  switch (light) {
    case Light::Headlight1:
      return profiles::headlightControl(1, settings_.headlight1Power);
    case Light::Headlight2:
      return profiles::headlightControl(2, settings_.headlight2Power);
    case Light::Auxlight1:
      return QString::fromLatin1(controls::kAuxlight1);
    case Light::Auxlight2:
      break;
  }
  return QString::fromLatin1(controls::kAuxlight2);
}

// The profile actually lit goes off; when nothing was lit in this deck, the one bound now.
void DriveControls::switchLitOff(Light light) {
  // take also removes the entry, so a second off falls back to the current binding.
  QString id = lit_.take(static_cast<int>(light));
  if (id.isEmpty()) id = bindings_.profileFor(lightControl(light));
  if (!id.isEmpty() && sink_) sink_->sendProfileCommand(id, false);
}

void DriveControls::switchLight(Light light, bool on, const QString& profileId) {
  if (!on) {
    switchLitOff(light);
    return;
  }
  const QString previous = lit_.value(static_cast<int>(light));
  // A different profile that is still lit goes off first, so one light does not have two profiles
  // on. Choosing the same profile again skips the off and sends the on once more.
  if (!previous.isEmpty() && previous != profileId && sink_) sink_->sendProfileCommand(previous, false);
  if (sink_) sink_->sendProfileCommand(profileId, true);
  lit_.insert(static_cast<int>(light), profileId);
}

void DriveControls::notConfigured(const QString& what) {
  log_.add(QStringLiteral("HARDWARE PROFILE // %1 IS NOT CONFIGURED").arg(what));
}

void DriveControls::toggleHeadlight(int headlight) {
  // Checks enabled_ alone, not the whole input gate, as the other light and servo choices do.
  if (!enabled_ || (headlight != 1 && headlight != 2)) return;
  const Light light = headlight == 1 ? Light::Headlight1 : Light::Headlight2;
  const QString id = configuredProfile(lightControl(light));
  // Without a usable profile the stored flag stays as it is and the log line is the sole effect.
  if (id.isEmpty()) {
    notConfigured(QStringLiteral("HEADLIGHT%1").arg(headlight));
    return;
  }
  emit cue(DeckCue::Click);
  const bool on = !isOn(light);
  switchLight(light, on, id);
  auxFlag(light) = on;
  log_.add(
      QStringLiteral("LIGHTING // %1 %2").arg(beamName(headlight), on ? QStringLiteral("ON") : QStringLiteral("OFF")));
  emit settingsChanged();
  emit changed();
}

void DriveControls::chooseHeadlightPower(int headlight, int power) {
  if (!enabled_ || (headlight != 1 && headlight != 2)) return;
  // The power must be one of the listed steps; other values are dropped, not rounded to the
  // nearest.
  if (std::find(hub::kHeadlightPowerSteps.begin(), hub::kHeadlightPowerSteps.end(), power) ==
      hub::kHeadlightPowerSteps.end())
    return;
  const Light light = headlight == 1 ? Light::Headlight1 : Light::Headlight2;
  // Looked up with the requested power before anything is stored, so a step without a profile
  // leaves the old power in place.
  const QString id = configuredProfile(profiles::headlightControl(headlight, power));
  if (id.isEmpty()) {
    notConfigured(QStringLiteral("HEADLIGHT%1").arg(headlight));
    return;
  }
  emit cue(DeckCue::Click);
  // A headlight stored on (lit before this deck opened) is lit with the profile bound to its old
  // power: that one goes off, not just the one this deck switched on.
  if (isOn(light) && !lit_.contains(static_cast<int>(light))) {
    // The stored power is still the old one here. If it is bound to profile A and the new step to
    // B, lit_ gets A, and switchLight then sends A off and B on. Writing the power first would
    // name B as the lit one and leave A on.
    const QString stored = bindings_.profileFor(lightControl(light));
    if (!stored.isEmpty()) lit_.insert(static_cast<int>(light), stored);
  }
  (headlight == 1 ? settings_.headlight1Power : settings_.headlight2Power) = power;
  // The profile of the old power is the one lit: it goes off before the new one comes on.
  if (isOn(light)) switchLight(light, true, id);
  log_.add(QStringLiteral("LIGHTING // %1 POWER %2%").arg(beamName(headlight)).arg(power));
  emit settingsChanged();
  emit changed();
}

void DriveControls::toggleStrip(int strip) {
  if (!enabled_ || (strip != 1 && strip != 2)) return;
  const Light light = strip == 1 ? Light::Auxlight1 : Light::Auxlight2;
  const QString id = configuredProfile(lightControl(light));
  if (id.isEmpty()) {
    notConfigured(QStringLiteral("AUX LIGHT %1").arg(strip));
    return;
  }
  emit cue(DeckCue::Click);
  const bool on = !isOn(light);
  switchLight(light, on, id);
  auxFlag(light) = on;
  log_.add(QStringLiteral("HARDWARE PROFILE // AUX LIGHT %1 %2")
               .arg(strip)
               .arg(on ? QStringLiteral("ON") : QStringLiteral("OFF")));
  emit settingsChanged();
  emit changed();
}

// Choosing a preset also switches the strip on. The profile sent is the one bound to the strip,
// whichever preset is chosen; the number itself goes to the settings and the log.
void DriveControls::chooseLight1Preset(int preset) {
  if (!enabled_ || preset < 1 || preset > static_cast<int>(hub::lightPresets().size())) return;
  const QString id = configuredProfile(lightControl(Light::Auxlight1));
  if (id.isEmpty()) {
    notConfigured(QStringLiteral("LIGHT 01"));
    return;
  }
  emit cue(DeckCue::Click);
  settings_.light1Preset = preset;
  switchLight(Light::Auxlight1, true, id);
  settings_.auxState.auxlight1 = true;
  log_.add(QStringLiteral("LIGHTING // LIGHT 01 ACTIVE PROFILE APPLIED // P0%1").arg(preset));
  emit settingsChanged();
  emit changed();
}

void DriveControls::chooseLight2Color(int color) {
  if (!enabled_ || color < 1 || color > static_cast<int>(hub::lightColors().size())) return;
  const QString id = configuredProfile(lightControl(Light::Auxlight2));
  if (id.isEmpty()) {
    notConfigured(QStringLiteral("LIGHT 02"));
    return;
  }
  emit cue(DeckCue::Click);
  settings_.light2Color = color;
  switchLight(Light::Auxlight2, true, id);
  settings_.auxState.auxlight2 = true;
  log_.add(QStringLiteral("LIGHTING // LIGHT 02 ACTIVE PROFILE APPLIED // ") +
           hub::lightColors()[static_cast<std::size_t>(color - 1)].name);
  emit settingsChanged();
  emit changed();
}

void DriveControls::stripOff(int strip) {
  if (strip != 1 && strip != 2) return;
  const Light light = strip == 1 ? Light::Auxlight1 : Light::Auxlight2;
  const bool wasOn = isOn(light);
  // True if there is a profile to send the off to. Without one, just the stored flag is cleared,
  // and that needs no link.
  const bool bound = lit_.contains(static_cast<int>(light)) || bindings_.isBound(lightControl(light));
  // With the link down the off cannot reach the robot: the strip stays shown as it is.
  if (bound && (!sink_ || !sink_->isConnected())) return;
  auxFlag(light) = false;
  if (bound) {
    switchLitOff(light);
    log_.add(QStringLiteral("LIGHTING // LIGHT 0%1 ACTIVE PROFILE OFF").arg(strip));
  }
  if (wasOn) emit settingsChanged();
  emit changed();
}

void DriveControls::lightsOffForStandby() {
  bool any = false;
  for (const Light light : kLights) {
    const bool strip = light == Light::Auxlight1 || light == Light::Auxlight2;
    // A bound strip gets its off even when it is stored as off and was not lit from here; a
    // headlight gets one only if it is stored on or has an entry in lit_.
    if (isOn(light) || lit_.contains(static_cast<int>(light)) || (strip && bindings_.isBound(lightControl(light)))) {
      switchLitOff(light);
    }
    // Read before the flag is cleared on the next line, otherwise a change would go unnoticed and
    // settingsChanged would not be emitted.
    any = any || isOn(light);
    auxFlag(light) = false;
  }
  if (any) emit settingsChanged();
  emit changed();
}

// Sends an off to the profile now bound to each light, whatever the flags say. The flags stay
// untouched and no signal is emitted; a headlight's profile is the one for its stored power.
void DriveControls::lightsOffWhileInStandby() {
  for (const Light light : kLights) {
    lit_.remove(static_cast<int>(light));
    const QString id = bindings_.profileFor(lightControl(light));
    if (!id.isEmpty() && sink_) sink_->sendProfileCommand(id, false);
  }
}

// ------------------------------------------------------------------------------ servo

void DriveControls::chooseServoPosition(int position) {
  if (!enabled_ || (position != 1 && position != 2)) return;
  const QString id =
      configuredProfile(QString::fromLatin1(position == 1 ? controls::kServoPosition1 : controls::kServoPosition2));
  if (id.isEmpty()) {
    notConfigured(QStringLiteral("SERVO"));
    return;
  }
  emit cue(DeckCue::Click);
  settings_.servoPosition = position;
  // Sent with no on or off value, unlike the light commands.
  if (sink_) sink_->sendProfileCommand(id, std::nullopt);
  log_.add(QStringLiteral("SERVO // POSITION 0%1 SELECTED").arg(position));
  emit settingsChanged();
  emit changed();
}

bool DriveControls::servoSliderShown() const {
  return layout_.servo.kind == profiles::DeckWidgetKind::ServoSlider;
}

bool DriveControls::servoSliderUsable() const {
  if (!enabled_) return false;
  const QString id = bindings_.profileFor(QString::fromLatin1(controls::kServoAngle));
  // The profile must be in profiles_ as well as bound, and be a hold-mode servo; a binding alone
  // is not enough.
  const auto profile = id.isEmpty() ? std::nullopt : profiles_.find(id);
  return profile && profiles::isHoldServoProfile(*profile);
}

QString DriveControls::servoTooltip() const {
  return servoSliderUsable() ? QStringLiteral("Servo angle")
                             : QStringLiteral("Assign a hold-mode servo profile in Pelorin Setup");
}

// Empty while the slider is usable. UNAVAILABLE means a binding exists but cannot be used now,
// which includes the controls being disabled; UNBOUND means there is none.
QString DriveControls::servoStatus() const {
  if (servoSliderUsable()) return {};
  return bindings_.isBound(QString::fromLatin1(controls::kServoAngle)) ? QStringLiteral("UNAVAILABLE")
                                                                       : QStringLiteral("UNBOUND");
}

void DriveControls::setServoAngle(double value) {
  // Refused before the angle is stored, so with the link down the setting keeps its last value.
  if (!servoSliderUsable() || !sink_ || !sink_->isConnected()) return;
  if (!std::isfinite(value)) return;
  // Clamped before the conversion so that a huge value cannot overflow, then rounded with halves
  // upward: 89.5 gives 90, and 200 gives 180.
  const int angle = static_cast<int>(std::floor(std::clamp(value, 0.0, 180.0) + 0.5));
  settings_.servoAngle = angle;
  sink_->sendProfileCommand(bindings_.profileFor(QString::fromLatin1(controls::kServoAngle)), true, double(angle));
  emit settingsChanged();
  emit changed();
}

}  // namespace pelorin::deck
