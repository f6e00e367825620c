#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "account/records.h"
#include "shell/systemsettings.h"

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core
namespace pelorin::store {
class KeyValueStore;
}
namespace pelorin::account {
class SessionApi;
}

namespace pelorin::shell {

class SoundManager;

inline constexpr char kActiveBrontalKey[] = "ostelmar.activeBrontalId";
inline constexpr char kUiVersion[] = "0.1.10";

// The screens (the numbers are the menu's own order).
enum class Screen { Menu = 0, Deck = 1, Workshop = 2, CityMap = 3, Settings = 4 };
enum class DeckReturnTarget { Menu, Map };

// How the root ends the program: the host's exit command, then the host's window service,
// then the page's own window. Each step answers whether it was accepted.
class RootHost {
 public:
  virtual ~RootHost() = default;
  virtual bool exitApp() = 0;
  virtual bool destroyCurrentWindow() = 0;
  virtual void closeOwnWindow() = 0;
};

// The root of the UI: the current screen, the active robot, the system settings, the session,
// and the rules for moving between screens.
//
// Settings are written behind: a setter changes the record and the sound manager at once, and
// the store write of a continuous edit (a level slider, the hub address field) is coalesced on
// the clock: the record is written whole kSettingsWriteDelayMs after the first unsaved change,
// and at once when the root is destroyed. A discrete edit (a switch, the microphone) writes at
// once, taking any unsaved change with it. The delay leaves room for the system timer's slack
// (up to 5 %) and the write itself: the last value is on disk within 0.5 s.
class AppRoot : public QObject {
  Q_OBJECT
 public:
  static constexpr int kSettingsWriteDelayMs = 450;

  AppRoot(store::KeyValueStore& localStore, account::SessionApi& session, SoundManager& sound, core::Clock& clock,
          RootHost* host, QObject* parent = nullptr);
  // Writes unsaved settings.
  ~AppRoot() override;

  // The first pass after the menu is drawn: applies and writes back the settings and starts
  // the session's load.
  void start();

  Screen screen() const { return screen_; }
  DeckReturnTarget deckReturnTarget() const { return deckReturn_; }
  std::optional<QString> activeBrontalId() const { return activeId_; }
  std::optional<account::BrontalRecord> activeBrontal() const;
  const SystemSettings& settings() const { return settings_; }
  account::SessionApi& session() const { return session_; }
  SoundManager& sound() const { return sound_; }
  core::Clock& clock() const { return clock_; }
  // The menu and settings carry the CRT flicker.
  bool crtScreen() const { return screen_ == Screen::Menu || screen_ == Screen::Settings; }

  // A screen chosen on the main menu (deck and workshop may be refused with the warning cue).
  void navigate(Screen screen);
  // City map: the robot stationed at a chosen sector.
  void selectSectorBrontal(const QString& id);
  // Deck's own picker: taken at once, with no test of presence or expiry.
  void selectBrontal(const QString& id);
  // The back action of the current screen.
  void back();
  // A key-down of Escape at the window. Returns whether the root handled it.
  bool handleEscape(bool autoRepeat);
  // Ends the program (three steps, see RootHost).
  void exitApp();

  // A short notice beside the menu's sign-in control, so that a refusal is not only the warning
  // cue: "SIGN IN FIRST" after BRONTAL CONTROL or the workshop was refused while signed out,
  // "SIGN-IN EXPIRED // SIGN IN AGAIN" after the hub refused the token. A sign-in clears it.
  QString signInNotice() const { return signInNotice_; }
  // The hub refused the operator's token (a deck's link): the operator is signed out (the
  // session's sign-out path) and taken back to the menu, which says why.
  void signInRejected();
  static QString signInFirstText() { return QStringLiteral("SIGN IN FIRST"); }
  static QString signInExpiredText() { return QStringLiteral("SIGN-IN EXPIRED // SIGN IN AGAIN"); }

  // Settings changes: each replaces its field(s) and re-applies the record (see the class note
  // for when it is written).
  void setHubUrl(const QString& value);
  void setCrtOverlay(bool value);
  void setMusicEnabled(bool value);
  void setMusicVolume(int value);
  void setSfxEnabled(bool value);
  void setSfxVolume(int value);
  void setDesktopMicrophone(const QString& id, const QString& label);

 signals:
  void screenChanged(pelorin::shell::Screen screen);
  void activeBrontalChanged();
  void settingsChanged();
  void signInNoticeChanged();

 private:
  void setScreen(Screen screen);
  void setActiveId(const std::optional<QString>& id);
  void reconcile(bool idChanged);
  void persistActiveId();
  enum class Write { Now, Coalesced };
  void applySettings();
  // Replaces field(s) of the record, applies it to the sound manager and writes it whole, at
  // once or coalesced.
  void changeSettings(const std::function<void(SystemSettings&)>& edit, Write write);
  void writeSettings();
  bool expired(const account::BrontalRecord& record) const;
  void setSignInNotice(const QString& text);
  // The refusal of a deck or workshop: the warning cue, and the notice when signed out.
  void refuse();

  store::KeyValueStore& store_;
  account::SessionApi& session_;
  SoundManager& sound_;
  QString signInNotice_;
  core::Clock& clock_;
  RootHost* host_;

  Screen screen_ = Screen::Menu;
  DeckReturnTarget deckReturn_ = DeckReturnTarget::Menu;
  std::optional<QString> activeId_;
  SystemSettings settings_;
  std::unique_ptr<core::Timer> settingsWrite_;
  bool settingsUnsaved_ = false;
  bool lastRobotsLoaded_ = false;
};

}  // namespace pelorin::shell
