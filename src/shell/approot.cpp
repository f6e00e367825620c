/*
 * Keeps the current screen, the active robot's id and the settings record in step with the
 * session's roster and the store. Navigation goes through setActiveId and setScreen, which emit
 * their signal and then call reconcile; that replaces an id the loaded roster lacks, leaves a deck
 * whose robot is gone and persists the id. The session's change signal runs the same check.
 * Settings take their own path: changeSettings edits the record, applies it to the sound manager
 * and writes it at once or on a timer.
 */
#include "shell/approot.h"

#include "account/sessionapi.h"
#include "core/clock.h"
#include "core/logging.h"
#include "shell/soundmanager.h"
#include "store/keyvaluestore.h"

namespace pelorin::shell {

AppRoot::AppRoot(store::KeyValueStore& localStore, account::SessionApi& session, SoundManager& sound,
                 core::Clock& clock, RootHost* host, QObject* parent)
    : QObject(parent),
      store_(localStore),
      session_(session),
      sound_(sound),
      clock_(clock),
      host_(host),
      settingsWrite_(clock.createTimer()) {
  settings_ = SystemSettings::load(store_);
  // The stored id is taken unchecked, since reconcile tests it once the roster has loaded.
  if (const auto stored = store_.get(QString::fromLatin1(kActiveBrontalKey))) activeId_ = *stored;
  lastRobotsLoaded_ = false;
  connect(&session_, &account::SessionApi::changed, this, [this] {
    if (session_.isAuthenticated()) setSignInNotice(QString());
    reconcile(false);
    // Emitted even when the id stayed the same, because the record behind it may have changed; it
    // follows reconcile so that listeners read the settled id.
    emit activeBrontalChanged();
  });
}

AppRoot::~AppRoot() {
  if (settingsUnsaved_) writeSettings();
}

void AppRoot::start() {
  applySettings();
  writeSettings();
  session_.start();
  // Covers a roster that is already loaded at this point, without relying on a change signal.
  reconcile(false);
}

std::optional<account::BrontalRecord> AppRoot::activeBrontal() const {
  if (!activeId_) return std::nullopt;
  for (const auto& robot : session_.robots())
    if (robot.id == *activeId_) return robot;
  return std::nullopt;
}

bool AppRoot::expired(const account::BrontalRecord& record) const {
  return account::isExpired(record, clock_.nowMs());
}

void AppRoot::navigate(Screen target) {
  switch (target) {
    case Screen::Deck: {
      std::optional<account::BrontalRecord> candidate;
      const auto active = activeBrontal();
      // An unexpired active robot wins; otherwise the first unexpired one in roster order takes
      // over. With A active but expired, B expired and C valid, C becomes the active robot.
      if (active && !expired(*active)) {
        candidate = active;
      } else {
        for (const auto& robot : session_.robots()) {
          if (!expired(robot)) {
            candidate = robot;
            break;
          }
        }
      }
      if (!candidate) {
        refuse();
        return;
      }
      // The id is set before the screen, so a listener that builds the deck on screenChanged
      // builds it for the right robot.
      if (!activeId_ || candidate->id != *activeId_) setActiveId(candidate->id);
      deckReturn_ = DeckReturnTarget::Menu;
      setScreen(Screen::Deck);
      return;
    }
    case Screen::Workshop: {
      // Unlike the deck, the workshop does not fall back to another robot: a missing or expired
      // active one is refused.
      const auto active = activeBrontal();
      if (!active || expired(*active)) {
        refuse();
        return;
      }
      setScreen(Screen::Workshop);
      return;
    }
    case Screen::Menu:
    case Screen::CityMap:
    case Screen::Settings:
      setScreen(target);
      return;
  }
}

void AppRoot::refuse() {
  sound_.playWarning();
  if (!session_.isAuthenticated()) setSignInNotice(signInFirstText());
}

void AppRoot::setSignInNotice(const QString& text) {
  if (signInNotice_ == text) return;
  signInNotice_ = text;
  emit signInNoticeChanged();
}

void AppRoot::signInRejected() {
  qCWarning(lcShell) << "the hub refused the operator's token; signing out";
  // Signed in as far as the console knows: the session's sign-out path (nothing is opened).
  if (session_.isAuthenticated()) session_.toggleAuthentication();
  // Set after the sign-out, because a session change signalled while still signed in clears the
  // notice.
  setSignInNotice(signInExpiredText());
  if (screen_ != Screen::Menu) {
    deckReturn_ = DeckReturnTarget::Menu;
    setScreen(Screen::Menu);
  }
}

void AppRoot::selectSectorBrontal(const QString& id) {
  for (const auto& robot : session_.robots()) {
    if (robot.id != id) continue;
    if (expired(robot)) break;
    setActiveId(id);
    deckReturn_ = DeckReturnTarget::Map;
    setScreen(Screen::Deck);
    return;
  }
  sound_.playWarning();
}

void AppRoot::selectBrontal(const QString& id) {
  // An id missing from a loaded roster does not last: reconcile, called by setActiveId, puts the
  // first robot's id in its place.
  setActiveId(id);
}

void AppRoot::back() {
  switch (screen_) {
    case Screen::Deck:
      setScreen(deckReturn_ == DeckReturnTarget::Map ? Screen::CityMap : Screen::Menu);
      return;
    case Screen::Workshop:
      setScreen(Screen::Menu);
      return;
    case Screen::CityMap:
    case Screen::Settings:
      deckReturn_ = DeckReturnTarget::Menu;
      setScreen(Screen::Menu);
      return;
    case Screen::Menu:
      return;
  }
}

bool AppRoot::handleEscape(bool autoRepeat) {
  // Without this a held Escape would run on: the first key-down takes Settings to the menu, and
  // the next repeat would exit the program.
  if (autoRepeat) return false;
  const bool hasActive = activeBrontal().has_value();
  switch (screen_) {
    case Screen::Menu:
      sound_.playWarning();
      exitApp();
      return true;
    case Screen::Deck:
    case Screen::Workshop:
      if (hasActive) return false;  // the screen handles Escape itself
      break;
    case Screen::CityMap:
      return false;
    case Screen::Settings:
      break;
  }
  sound_.playClick();
  deckReturn_ = DeckReturnTarget::Menu;
  setScreen(Screen::Menu);
  return true;
}

void AppRoot::exitApp() {
  // Each step runs only if the one before was not accepted; with no host, nothing happens.
  if (host_ && host_->exitApp()) return;
  if (host_ && host_->destroyCurrentWindow()) return;
  if (host_) host_->closeOwnWindow();
}

void AppRoot::setScreen(Screen screen) {
  if (screen == screen_) return;
  screen_ = screen;
  emit screenChanged(screen_);
  // Runs after the signal, so a deck entered without a present robot is left again at once if the
  // roster has loaded.
  reconcile(false);
}

void AppRoot::setActiveId(const std::optional<QString>& id) {
  if (id == activeId_) return;
  activeId_ = id;
  emit activeBrontalChanged();
  reconcile(true);
}

// Follows the roster once it has loaded and persists the active robot.
void AppRoot::reconcile(bool idChanged) {
  const bool loaded = session_.robotsLoaded();
  const bool becameLoaded = loaded && !lastRobotsLoaded_;
  lastRobotsLoaded_ = loaded;
  // Until the roster has loaded, an absent robot proves nothing; going on would replace the stored
  // choice at every start.
  if (!loaded) return;

  const auto robots = session_.robots();
  const bool present = activeBrontal().has_value();
  if (!present) {
    if (screen_ == Screen::Deck) {
      deckReturn_ = DeckReturnTarget::Menu;
      // Assigned directly, since setScreen would re-enter this method before the id below is
      // settled.
      screen_ = Screen::Menu;
      emit screenChanged(screen_);
    }
    // Takes the first robot without testing expiry; navigate tests that on entry. With a stored id
    // C and a roster of A and B, A becomes active and is persisted; an empty roster clears the id
    // and removes the key.
    const std::optional<QString> next = robots.isEmpty() ? std::nullopt : std::optional<QString>(robots.first().id);
    if (next != activeId_) {
      activeId_ = next;
      idChanged = true;
      emit activeBrontalChanged();
    }
  }
  // Writes when the id changed or the roster has just become loaded, so ordinary session changes
  // cost no store write.
  if (idChanged || becameLoaded) persistActiveId();
}

void AppRoot::persistActiveId() {
  if (activeId_)
    store_.set(QString::fromLatin1(kActiveBrontalKey), *activeId_);
  else
    store_.remove(QString::fromLatin1(kActiveBrontalKey));
}

void AppRoot::applySettings() {
  // The record holds percent and the sound manager takes a fraction: 70 becomes 0.7.
  sound_.setMusicVolume(settings_.musicVolume / 100.0);
  sound_.setSfxVolume(settings_.sfxVolume / 100.0);
  sound_.setMusicEnabled(settings_.musicEnabled);
  sound_.setSfxEnabled(settings_.sfxEnabled);
}

void AppRoot::writeSettings() {
  // Stopping the timer keeps a pending coalesced write from following this one, which already
  // carries its change.
  settingsWrite_->stop();
  settingsUnsaved_ = false;
  settings_.save(store_);
}

void AppRoot::changeSettings(const std::function<void(SystemSettings&)>& edit, Write write) {
  edit(settings_);
  applySettings();
  if (write == Write::Now) {
    writeSettings();
  } else if (!settingsUnsaved_) {
    // A drag makes about a hundred changes and each durable write costs milliseconds of the UI
    // thread: one write per window, with the newest record, keeps every frame short.
    settingsUnsaved_ = true;
    // Later changes do not restart the timer, so a long drag is still saved along the way. Changes
    // at 0, 200 and 400 ms give one write at 450 ms with the value from 400; a switch flipped at
    // 300 ms writes everything so far and cancels that timer.
    settingsWrite_->start(kSettingsWriteDelayMs, false, [this] { writeSettings(); });
  }
  emit settingsChanged();
}

void AppRoot::setHubUrl(const QString& value) {
  changeSettings([&](SystemSettings& s) { s.hubUrl = value; }, Write::Coalesced);
}
void AppRoot::setCrtOverlay(bool value) {
  changeSettings([&](SystemSettings& s) { s.crtOverlay = value; }, Write::Now);
}
void AppRoot::setMusicEnabled(bool value) {
  changeSettings([&](SystemSettings& s) { s.musicEnabled = value; }, Write::Now);
}
void AppRoot::setMusicVolume(int value) {
  changeSettings([&](SystemSettings& s) { s.musicVolume = value; }, Write::Coalesced);
}
void AppRoot::setSfxEnabled(bool value) {
  changeSettings([&](SystemSettings& s) { s.sfxEnabled = value; }, Write::Now);
}
void AppRoot::setSfxVolume(int value) {
  changeSettings([&](SystemSettings& s) { s.sfxVolume = value; }, Write::Coalesced);
}
void AppRoot::setDesktopMicrophone(const QString& id, const QString& label) {
  // Id and label change in one edit, so no listener or stored record sees a new id with the old
  // label.
  changeSettings(
      [&](SystemSettings& s) {
        s.desktopMicrophoneId = id;
        s.desktopMicrophoneLabel = label;
      },
      Write::Now);
}

}  // namespace pelorin::shell
