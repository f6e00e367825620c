/*
 * Fakes for the shell's surroundings: audio output, session and root window. Each answers from
 * plain fields that the test sets and notes the calls it gets, as text lines or counters, so a
 * test can check both what was asked and in which order. The audio players write to a log that the
 * test owns, which lets the record outlive the players.
 */
#pragma once

#include <QStringList>

#include "account/sessionapi.h"
#include "shell/approot.h"
#include "shell/audiooutput.h"

// Records every call made on the players it creates, as "file:operation" lines.
class RecordingOutput final : public pelorin::shell::AudioOutput {
 public:
  // Shared by the output and its players through a bare pointer, so it has to outlive them all.
  // `players` does not own its entries: the caller of createPlayer() does, and an entry dangles
  // once that caller drops the player.
  struct Log {
    QStringList calls;
    QHash<QString, double> volumes;
    QHash<QString, pelorin::shell::AudioPlayer*> players;
  };

  explicit RecordingOutput(Log* log, QStringList missing = {}) : log_(log), missing_(std::move(missing)) {}

  std::unique_ptr<pelorin::shell::AudioPlayer> createPlayer(const QString& path) override {
    // `missing` is compared with the full path, while the log uses only the part after the last
    // slash: "sounds/hum.ogg" is logged as "hum.ogg:play". Files of the same name in different
    // folders therefore share one entry.
    if (missing_.contains(path)) return nullptr;
    auto player = std::make_unique<Player>(path.section('/', -1), log_);
    log_->players.insert(path.section('/', -1), player.get());
    return player;
  }

 private:
  struct Player final : pelorin::shell::AudioPlayer {
    Player(QString fileName, Log* sink) : name(std::move(fileName)), log(sink) {}
    // Only the latest level per file is kept, and it adds no line to `calls`, so volume changes do
    // not disturb a check of the call order.
    void setVolume(double level) override { log->volumes[name] = level; }
    void setLooping(bool looping) override { log->calls << name + (looping ? ":loop" : ":once"); }
    void rewind() override { log->calls << name + ":rewind"; }
    void play() override { log->calls << name + ":play"; }
    void pause() override { log->calls << name + ":pause"; }
    QString name;
    Log* log;
  };
  Log* log_;
  QStringList missing_;
};

// A session whose values the test sets directly.
class FakeSession final : public pelorin::account::SessionApi {
 public:
  QString token;
  QList<pelorin::account::BrontalRecord> roster;
  bool loaded = false;
  int starts = 0;
  int toggles = 0;

  QString authToken() const override { return token; }
  bool isAuthenticated() const override { return !token.isEmpty(); }
  std::optional<pelorin::account::OperatorProfile> profile() const override { return std::nullopt; }
  QString operatorName() const override { return {}; }
  QString avatarUrl() const override { return {}; }
  QList<pelorin::account::BrontalRecord> robots() const override { return roster; }
  bool robotsLoaded() const override { return loaded; }
  // Counts the request and leaves `token` alone, so a test that wants a signed-in session sets the
  // token itself.
  void toggleAuthentication() override { ++toggles; }
  void start() override { ++starts; }

  void setRoster(QList<pelorin::account::BrontalRecord> robots, bool isLoaded = true) {
    // The values are in place before changed() goes out, so a slot that reads robots() gets the
    // new list. Assigning `roster` directly notifies nobody.
    roster = std::move(robots);
    loaded = isLoaded;
    emit changed();
  }
};

// Logs the window calls in order. exitApp() answers with acceptExit, while destroyCurrentWindow()
// reports false every time, so a test can follow what the caller tries next.
class FakeRootHost final : public pelorin::shell::RootHost {
 public:
  bool acceptExit = true;
  QStringList calls;
  bool exitApp() override {
    calls << "exit_app";
    return acceptExit;
  }
  bool destroyCurrentWindow() override {
    calls << "destroy";
    return false;
  }
  void closeOwnWindow() override { calls << "close"; }
};

// robot("7") is a scout named "Unit 7"; without a second argument it has no expiry.
inline pelorin::account::BrontalRecord robot(const QString& id,
                                             const std::optional<QString>& expiresAt = std::nullopt) {
  pelorin::account::BrontalRecord r;
  r.id = id;
  r.name = "Unit " + id;
  r.unitClass = "scout";
  r.expiresAt = expiresAt;
  return r;
}
