#pragma once

#include <QStringList>

#include <memory>

#include "core/clock.h"
#include "shell/approot.h"
#include "shell/soundmanager.h"
#include "shellfakes.h"
#include "store/sessionstore.h"

// A root with its collaborators, for the settings screen and its model. `sounds()` lists what
// the players were asked to play since the last call ("click", "phone" for the music, ...).
struct SettingsRig {
  RecordingOutput::Log log;
  QObject gestures;
  pelorin::store::SessionStore store;
  FakeSession session;
  pelorin::shell::SoundManager sound{std::make_unique<RecordingOutput>(&log), &gestures};
  pelorin::core::ManualClock clock;
  FakeRootHost host;
  std::unique_ptr<pelorin::shell::AppRoot> root;

  explicit SettingsRig(const QString& storedSettings = {}) {
    if (!storedSettings.isEmpty()) store.set(pelorin::shell::kSystemSettingsKey, storedSettings);
    root = std::make_unique<pelorin::shell::AppRoot>(store, session, sound, clock, &host);
    root->start();
    root->navigate(pelorin::shell::Screen::Settings);
    log.calls.clear();
  }
  QStringList sounds() {
    QStringList played;
    for (const QString& c : log.calls)
      if (c.endsWith(":play")) played << c.section('.', 0, 0);
    log.calls.clear();
    return played;
  }
};
