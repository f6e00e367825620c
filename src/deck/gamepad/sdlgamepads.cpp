/*
 * Turns SDL's process-wide controller state into Qt signals about one driving pad. Device nodes,
 * directory changes, the timer and pumpAll() all lead to pump(), which takes in attachments and
 * removals, picks the first pad attached for at least kSettleMs, and announces what changed.
 * Listeners then fetch the reading through drivingState(). Each pump ends in reschedule(), which
 * sets the timer to the shortest wait that any pad or hotplug phase needs. If SDL fails to start,
 * the object stays inert with available_ false.
 */
#include "deck/gamepad/sdlgamepads.h"

#include <SDL.h>

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>

#include <algorithm>
#include <vector>

#include "core/clock.h"
#include "core/logging.h"
#include "deck/gamepad/devicewake.h"
#include "deck/gamepad/gamepaddrive.h"

namespace pelorin::deck::gamepad {

// read() casts its loop counters straight to SDL's enums, so the array sizes in PadState must
// agree with SDL's counts.
static_assert(kAxisCount == SDL_CONTROLLER_AXIS_MAX);
static_assert(kButtonCount == SDL_CONTROLLER_BUTTON_MAX);

namespace {

// SDL's state is the process's: every live driver, for pumpAll().
std::vector<SdlGamepads*>& liveDrivers() {
  static std::vector<SdlGamepads*> live;
  return live;
}

const QString kInputFolder = QStringLiteral("/dev/input");

}  // namespace

// One opened controller with its wake source. pads_ holds it by shared pointer, so dropping the
// last reference stops the watch and closes the SDL handle.
struct SdlGamepads::Open {
  SDL_GameController* controller = nullptr;
  Pad pad;
  std::int64_t openedMs = 0;
  bool isVirtual = false;
  // The pad's node while it can be watched. Deleted later: a pump run from its own wake may
  // close the pad.
  DeviceWake* wake = nullptr;
  ~Open() {
    if (wake) {
      wake->stop();
      wake->deleteLater();
    }
    if (controller) SDL_GameControllerClose(controller);
  }
  // Pumped by the timer every kPumpMs: neither a node nor pumpAll() wakes it.
  bool needsPolling() const { return !isVirtual && !(wake && wake->watching()); }
};

SdlGamepads::SdlGamepads(core::Clock& clock, const QString& userMappingsFile, QObject* parent)
    : QObject(parent), clock_(clock), timer_(clock.createTimer()) {
  // The console handles its own termination signals (its links deliver their stops first).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The windows belong to Qt, so SDL never sees one of its own in focus; without this hint it
  // would withhold joystick input.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    error_ = QString::fromUtf8(SDL_GetError());
    qCWarning(lcDeck) << "gamepads unavailable:" << error_;
    return;
  }
  available_ = true;
  if (!userMappingsFile.isEmpty() && QFile::exists(userMappingsFile)) {
    const int added = SDL_GameControllerAddMappingsFromFile(userMappingsFile.toUtf8().constData());
    if (added < 0) qCWarning(lcDeck) << "gamepad mappings not read:" << SDL_GetError();
  }
  // Reached only after a successful start, so pumpAll() never meets a driver without SDL.
  liveDrivers().push_back(this);
  watchDevices();
  // Opens the pads already plugged in. SDL may also queue an added event for each of them, which
  // openDevice() ignores by instance id.
  for (int i = 0; i < SDL_NumJoysticks(); ++i) openDevice(i);
  if (const Open* p = drivingPad()) announced_ = p->pad;
  last_ = drivingState();
  reschedule();
}

SdlGamepads::~SdlGamepads() {
  // The order counts: first leave the list so that pumpAll() cannot reach this object, then drop
  // the timer, then close the pads while SDL's subsystem is still up.
  auto& live = liveDrivers();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  timer_.reset();
  pads_.clear();
  if (available_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

QList<SdlGamepads::Pad> SdlGamepads::pads() const {
  QList<Pad> out;
  for (const auto& p : pads_) out.append(p->pad);
  return out;
}

// pads_ is in order of attachment, so the earliest settled pad wins and keeps driving until it
// goes; then the next settled one follows.
const SdlGamepads::Open* SdlGamepads::drivingPad() const {
  const std::int64_t now = clock_.nowMs();
  for (const auto& p : pads_)
    if (now - p->openedMs >= kSettleMs) return p.get();
  return nullptr;
}

// Returns the state SDL gathered at its last pump; it does not fetch new input itself.
PadState SdlGamepads::read(const Open& pad) const {
  PadState s;
  for (int a = 0; a < kAxisCount; ++a)
    s.axes[static_cast<size_t>(a)] = SDL_GameControllerGetAxis(pad.controller, static_cast<SDL_GameControllerAxis>(a));
  for (int b = 0; b < kButtonCount; ++b)
    s.buttons[static_cast<size_t>(b)] =
        SDL_GameControllerGetButton(pad.controller, static_cast<SDL_GameControllerButton>(b)) != 0;
  return s;
}

// Goes by the announced pad, not by drivingPad(): a pad that has settled since the last pump gives
// no readings before drivingChanged is emitted.
PadState SdlGamepads::drivingState() const {
  return announced_ ? stateOf(announced_->instanceId) : PadState{};
}

PadState SdlGamepads::stateOf(int instanceId) const {
  for (const auto& p : pads_)
    if (p->pad.instanceId == instanceId) return read(*p);
  return {};
}

void SdlGamepads::openDevice(int deviceIndex) {
  if (!SDL_IsGameController(deviceIndex)) return;
  // Device indices shift as pads come and go, so the instance id is what identifies a pad from
  // here on.
  const int id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  for (const auto& p : pads_)
    if (p->pad.instanceId == id) return;
  SDL_GameController* c = SDL_GameControllerOpen(deviceIndex);
  if (!c) {
    qCWarning(lcDeck) << "gamepad not opened:" << SDL_GetError();
    return;
  }
  auto open = std::make_shared<Open>();
  open->controller = c;
  open->openedMs = clock_.nowMs();
  open->pad.instanceId = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
  const char* name = SDL_GameControllerName(c);
  open->pad.name = name ? QString::fromUtf8(name).left(64) : QStringLiteral("GAMEPAD");
  open->isVirtual = SDL_JoystickIsVirtual(deviceIndex) == SDL_TRUE;
  if (!open->isVirtual) {
    const char* path = SDL_JoystickPath(SDL_GameControllerGetJoystick(c));
    if (path) {
      open->wake = new DeviceWake(QString::fromLocal8Bit(path));
      if (open->wake->watching()) {
        connect(open->wake, &DeviceWake::readable, this, &SdlGamepads::pump);
        // Unplugged: SDL reports the removal on a pump soon after; polled until then.
        connect(open->wake, &DeviceWake::ended, this, &SdlGamepads::pump);
      } else {
        qCInfo(lcDeck) << "gamepad device not watched, polled instead:" << open->wake->error();
      }
    }
  }
  pads_.append(open);
  qCInfo(lcDeck) << "gamepad attached:" << open->pad.name;
}

bool SdlGamepads::wokenByNode(int instanceId) const {
  for (const auto& p : pads_)
    if (p->pad.instanceId == instanceId) return p->wake && p->wake->watching();
  return false;
}

void SdlGamepads::pumpAll() {
  // A copy: a pump's signals may create or destroy a driver.
  const std::vector<SdlGamepads*> live = liveDrivers();
  for (SdlGamepads* d : live)
    if (std::find(liveDrivers().begin(), liveDrivers().end(), d) != liveDrivers().end()) d->pump();
}

void SdlGamepads::watchDevices() {
  devices_ = new QFileSystemWatcher(this);
  // Without /dev/input yet, its parent tells when it comes.
  devices_->addPath(QDir(kInputFolder).exists() ? kInputFolder : QStringLiteral("/dev"));
  connect(devices_, &QFileSystemWatcher::directoryChanged, this, [this] {
    // Moves the watch from /dev to the input folder once that exists.
    if (!devices_->directories().contains(kInputFolder) && QDir(kInputFolder).exists()) {
      devices_->removePaths(devices_->directories());
      devices_->addPath(kInputFolder);
    }
    // A directory change can come before SDL reports the pad, so the timer runs at the burst
    // period for a while in case this pump finds nothing.
    burstUntilMs_ = clock_.nowMs() + kHotplugBurstSpanMs;
    pump();
  });
}

void SdlGamepads::closeInstance(int instanceId) {
  for (qsizetype i = 0; i < pads_.size(); ++i) {
    if (pads_[i]->pad.instanceId != instanceId) continue;
    qCInfo(lcDeck) << "gamepad gone:" << pads_[i]->pad.name;
    pads_.removeAt(i);
    return;
  }
}

// Repeats while a nested request came in, so no request is lost and signals never nest a second
// pass.
void SdlGamepads::pump() {
  if (!available_) return;
  // A pump asked for from inside a pump's signals (a virtual pad set by a slot) runs after it.
  if (pumping_) {
    pumpAgain_ = true;
    return;
  }
  pumping_ = true;
  do {
    pumpAgain_ = false;
    pumpOnce();
  } while (pumpAgain_);
  pumping_ = false;
  reschedule();
}

void SdlGamepads::pumpOnce() {
  const std::optional<Pad> before = announced_;
  const qsizetype countBefore = pads_.size();
  SDL_PumpEvents();
  SDL_Event events[16];
  int n = 0;
  while ((n = SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEREMOVED)) > 0) {
    for (int i = 0; i < n; ++i) {
      // The field means different things: a device index for an added pad, an instance id for a
      // removed one.
      if (events[i].type == SDL_CONTROLLERDEVICEADDED)
        openDevice(events[i].cdevice.which);
      else
        closeInstance(events[i].cdevice.which);
    }
  }
  // The readings are taken as state below; the queue must not fill up.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  // A device SDL lost without a removal event counts as gone.
  for (qsizetype i = pads_.size() - 1; i >= 0; --i)
    if (!SDL_GameControllerGetAttached(pads_[i]->controller)) closeInstance(pads_[i]->pad.instanceId);

  const Open* now = drivingPad();
  const std::optional<Pad> after = now ? std::optional<Pad>(now->pad) : std::nullopt;
  // Set before any signal, so slots that call drivingState() already get the new pad.
  announced_ = after;
  if (pads_.size() != countBefore || before != after) emit padsChanged();
  if (before != after) {
    // A change of pad replaces stateChanged for this pass; recording the reading here keeps the
    // next pass from reporting it again.
    last_ = drivingState();
    emit drivingChanged();
    return;
  }
  if (!now) return;
  const PadState reading = read(*now);
  if (reading == last_) return;
  last_ = reading;
  emit stateChanged();
}

// SDL returns 1 for a new mapping, 0 for an updated one and -1 on error, so both successes give
// true.
bool SdlGamepads::addMapping(const QString& line) {
  if (!available_) return false;
  return SDL_GameControllerAddMapping(line.toUtf8().constData()) >= 0;
}

// Takes the minimum of all waits: a watched pad with 40 ms left to settle shortens a longer period
// to 40.
void SdlGamepads::reschedule() {
  const std::int64_t now = clock_.nowMs();
  std::int64_t period = kHotplugMs;
  if (now < burstUntilMs_) period = kHotplugBurstMs;
  for (const auto& p : pads_) {
    if (p->needsPolling()) period = std::min<std::int64_t>(period, kPumpMs);
    // The pump that lets a new pad drive.
    if (const std::int64_t settled = p->openedMs + kSettleMs; settled > now) period = std::min(period, settled - now);
  }
  // An unchanged period leaves the running timer alone, so frequent wakes from a node do not keep
  // pushing its deadline back.
  if (period == timerPeriod_ && timer_->isActive()) return;
  timerPeriod_ = static_cast<int>(period);
  timer_->start(static_cast<int>(period), true, [this] { pump(); });
}

// A pad that already drives sends no further drivingChanged, so it is handed over at once. On a
// change padGone() comes first even when another pad takes over directly, so the drive never
// carries one pad's state into the next.
void connectGamepad(SdlGamepads& pads, GamepadDrive& drive) {
  if (pads.driving()) drive.padArrived(pads.drivingState());
  QObject::connect(&pads, &SdlGamepads::drivingChanged, &drive, [&pads, &drive] {
    drive.padGone();
    if (pads.driving()) drive.padArrived(pads.drivingState());
  });
  QObject::connect(&pads, &SdlGamepads::stateChanged, &drive, [&pads, &drive] { drive.update(pads.drivingState()); });
}

}  // namespace pelorin::deck::gamepad
