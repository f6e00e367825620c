/*
 * Builds an update panel model whose feed address points at the simulator and whose install and
 * restart requests, by default, end in recorders. The model is given the raw host pointer, the
 * roster, the store and the clock; these are declared before it, so they are destroyed after it. A
 * test prepares the fakes, calls start, lets waitFor run the event loop until the expected state,
 * then reads what was recorded.
 */
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "core/clock.h"
#include "deck/brontalcontrolsettings.h"
#include "fleetsim.h"
#include "host/services/hostservices.h"
#include "host/services/installer.h"
#include "host/services/opener.h"
#include "host/services/processcontrol.h"
#include "settings/updatepanelmodel.h"
#include "settingsfakes.h"
#include "store/localstore.h"

class RecordingInstaller final : public pelorin::host::Installer {
 public:
  QString install(const QByteArray& package, const QString& version) override {
    // Only the length is kept, so a test can check a package by its size but not by its content.
    sizes.append(package.size());
    versions.append(version);
    return {};
  }
  QList<qint64> sizes;
  QStringList versions;
};

class RecordingProcess final : public pelorin::host::ProcessControl {
 public:
  QString restart() override {
    ++restarts;
    return failWith;
  }
  int restarts = 0;
  // What restart returns; until a test sets it, that is a null string.
  QString failWith;
};

class NoOpener final : public pelorin::host::Opener {
 public:
  bool open(const QUrl&) override { return false; }
};

inline pelorin::account::BrontalRecord rosterRobot(const QString& id, const QString& name) {
  pelorin::account::BrontalRecord r;
  r.id = id;
  r.name = name;
  return r;
}

// One update panel model against the fleet simulator's feed, through real host services whose
// installer and restart are recorded (or an installer the test gives).
struct UpdateRig {
  QTemporaryDir dir;
  pelorin::store::LocalStore store{dir.filePath("local-store.sqlite")};
  pelorin::core::ManualClock clock;
  FakeRoster roster;
  std::shared_ptr<pelorin::host::Installer> installer;
  std::shared_ptr<RecordingProcess> process = std::make_shared<RecordingProcess>();
  std::unique_ptr<pelorin::host::HostServices> host;
  std::unique_ptr<pelorin::settings::UpdatePanelModel> model;

  // `sim` null: a build outside the host.
  explicit UpdateRig(FleetSim* sim, std::shared_ptr<pelorin::host::Installer> withInstaller = nullptr)
      : installer(withInstaller ? withInstaller : std::make_shared<RecordingInstaller>()) {
    if (sim) {
      QFile key(FleetSim::sourceDir() + "/tools/fleetsim/keys/test-release.pub");
      key.open(QIODevice::ReadOnly);
      pelorin::host::UpdaterConfig config;
      config.endpoint = QUrl(sim->release().toString() + "/latest-standby.json");
      // The whole key file is encoded as it stands, including any line breaks.
      config.publicKey = key.readAll().toBase64();
      config.allowLoopbackHttp = true;
      config.target = "linux-x86_64";
      config.installerKind = "appimage";
      config.currentVersion = "0.1.10";
      pelorin::host::HostServicesSetup setup;
      setup.updater = config;
      setup.installer = installer;
      setup.process = process;
      setup.opener = std::make_shared<NoOpener>();
      setup.cookieFile = dir.filePath(".cookies");
      host = std::make_unique<pelorin::host::HostServices>(std::move(setup));
    }
    // Without a simulator the host was never made, so the model gets a null pointer here.
    model = std::make_unique<pelorin::settings::UpdatePanelModel>(host.get(), roster, store, clock);
  }
  // The cast is unchecked: call this only when the rig made its own installer or was given a
  // RecordingInstaller.
  RecordingInstaller& recorded() const { return static_cast<RecordingInstaller&>(*installer); }

  void start(const QString& token = "token") { model->start(token, std::nullopt); }
  void standby(const QString& id, bool on) {
    // Starts from default settings, so saving replaces whatever was stored for this id, not just
    // the pause flag.
    pelorin::deck::BrontalControlSettings s;
    s.isFeedPaused = on;
    pelorin::deck::saveControlSettings(store, id, s);
  }
  bool waitFor(pelorin::settings::UpdatePanelModel::State state, int ms = 30000) {
    // The timeout is real time and does not move the manual clock.
    return QTest::qWaitFor([&] { return model && model->state() == state; }, ms);
  }
};
