// The update panel against the fleet simulator's signed release feed, through the host's
// update service: the check, the standby gate and the install chain, on a manual clock.
#include <QJsonArray>
#include <QPointer>
#include <QtTest>

#include "account/accountclient.h"
#include "host/services/hostapi.h"
#include "settings/accountroster.h"
#include "settings/standbygate.h"
#include "settings/updatepanelmodel.h"
#include "updaterig.h"

using namespace pelorin;
using settings::StandbyGate;
using settings::UpdatePanelModel;
using State = settings::UpdatePanelModel::State;

// Test columns and QFETCH carry State inside a QVariant, which needs this declaration. It has to
// stand at global scope and before the first addColumn<State>.
Q_DECLARE_METATYPE(pelorin::settings::UpdatePanelModel::State)

namespace {

// The expected gate lines depend on these ids and names: with BR-0003 alone in standby, the gate
// counts 1 of 2 remaining and names Marlin.
const QList<account::BrontalRecord> kTwoRobots{rosterRobot("BR-0002", "Marlin"), rosterRobot("BR-0003", "Osprey")};

// A robot whose access ends at `iso` (the rig's clock starts at 2023-11-14T22:13:20Z).
account::BrontalRecord rentedRobot(const QString& id, const QString& name, const QString& iso) {
  account::BrontalRecord r = rosterRobot(id, name);
  r.expiresAt = iso;
  return r;
}

QString text(const char* s) {
  return QString::fromUtf8(s);
}

}  // namespace

// One simulator serves all the tests and is put back by init(), while each test builds its own
// UpdateRig, so panel state does not pass from one test to another.
class TestUpdatePanel : public QObject {
  Q_OBJECT
  FleetSim sim_;

  // Callers send just the feed members that change and may call this several times in one test. A
  // failed QVERIFY here marks the test as failed but returns from this helper alone; the caller
  // runs on.
  void release(const QJsonObject& changes) { QVERIFY(!sim_.call("POST", "/release", changes).isNull()); }
  // Reads the simulator's record of package requests. An empty array after an abandoned install
  // shows that no download was started.
  QJsonArray packageRequests() { return sim_.call("GET", "/requests?host=release&path=/packages/*").toArray(); }

 private slots:
  // Runs once, before the tests. If the simulator does not start, QtTest skips all the test
  // functions.
  void initTestCase() { QVERIFY2(sim_.start(), qPrintable(sim_.error())); }
  // Runs before each test function and each data row, so a fault or feed change made by one row
  // does not reach the next. The reset has to come before the platform is set.
  void init() {
    sim_.call("POST", "/reset");
    release({{"platforms", QJsonArray{"linux-x86_64"}}});
  }

  void outsideTheHost() {
    UpdateRig rig(nullptr);
    // An empty list is still an answer: the roster replies at once with no robots. Left unset, a
    // fetch stays open until the test calls answer().
    rig.roster.immediate = QList<account::BrontalRecord>{};
    rig.start();
    QCOMPARE(rig.model->versionText(), text("Development build"));
    QCOMPARE(rig.model->state(), State::Idle);  // no check by itself
    QCOMPARE(rig.model->statusText(), text("Check for the latest release."));
    // The refusal comes inside check() itself: the state is compared with no event loop run in
    // between. The button stays usable afterwards.
    rig.model->check();
    QCOMPARE(rig.model->state(), State::Error);
    QCOMPARE(rig.model->statusText(), text("Updates are available in installed builds only."));
    QVERIFY(rig.model->canCheck());
  }

  void checkOutcomes_data() {
    QTest::addColumn<QJsonObject>("feed");
    QTest::addColumn<bool>("serverError");
    QTest::addColumn<State>("state");
    QTest::addColumn<QString>("status");
    QTest::newRow("newer release") << QJsonObject{} << false << State::Available << "Version 0.1.11 is available.";
    QTest::newRow("204: nothing newer") << QJsonObject{{"available", false}} << false << State::Current
                                        << "You are up to date.";
    QTest::newRow("feed fails") << QJsonObject{} << true << State::Error << "Could not check for updates.";
    // The installed version is 0.1.10, as versionText() shows below, so a feed that offers 0.1.10
    // counts as nothing newer, with the same outcome as the 204 row.
    QTest::newRow("same version") << QJsonObject{{"version", "0.1.10"}} << false << State::Current
                                  << "You are up to date.";
  }
  void checkOutcomes() {
    QFETCH(QJsonObject, feed);
    QFETCH(bool, serverError);
    QFETCH(State, state);
    QFETCH(QString, status);
    if (!feed.isEmpty()) release(feed);
    // The fault has to be in place before rig.start(), because the first check goes out from there
    // without a call to check().
    if (serverError)
      sim_.call("POST", "/faults/http", {{"host", "release"}, {"path", "/latest-standby.json"}, {"status", 500}});
    UpdateRig rig(&sim_);
    rig.roster.immediate = QList<account::BrontalRecord>{};
    rig.start();
    QCOMPARE(rig.model->state(), State::Checking);  // runs by itself inside the host
    QCOMPARE(rig.model->statusText(), text("Checking for updates\u2026"));
    QVERIFY(!rig.model->canCheck());
    QVERIFY(rig.waitFor(state));
    QCOMPARE(rig.model->statusText(), status);
    // The version text arrives on its own path, not together with the check's result, so it is
    // polled and not compared at once.
    QTRY_COMPARE(rig.model->versionText(), text("0.1.10"));
    QCOMPARE(rig.model->notesShown(), state == State::Available);
    QCOMPARE(rig.model->installShown(), state == State::Available);
    QCOMPARE(rig.model->canInstall(), state == State::Available);  // no robots: the gate is ready
  }

  // A feed that accepts the request and never answers ends the check at 30 s on the clock; its
  // late answer changes nothing.
  void hungFeedEndsAtTheTimeLimit() {
    release({{"hang_feed", true}});
    UpdateRig rig(&sim_);
    rig.roster.immediate = QList<account::BrontalRecord>{};
    rig.start();
    // The request travels in real time while the limit runs on the manual clock. Waiting for its
    // arrival makes sure that the feed really holds a request when the clock is moved.
    QTRY_COMPARE(sim_.requests("release", "/latest-standby.json").size(), 1);
    // Both sides of the limit: at 29,999 ms the check is still running, and one more millisecond
    // makes 30,000 and ends it.
    rig.clock.advance(29'999);
    QCOMPARE(rig.model->state(), State::Checking);
    rig.clock.advance(1);
    QCOMPARE(rig.model->state(), State::Error);
    QCOMPARE(rig.model->statusText(), text("Could not check for updates."));
    release({{"hang_feed", false}});  // the hung request now ends with 503
    // Real time for the 503 to come in through the event loop. The unchanged text then shows that
    // it was ignored, and the new check below shows that the time-out left the panel usable.
    QTest::qWait(200);
    QCOMPARE(rig.model->statusText(), text("Could not check for updates."));
    rig.model->check();
    QVERIFY(rig.waitFor(State::Available));
  }

  void standbyLine_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<QList<account::BrontalRecord>>("robots");
    QTest::addColumn<QStringList>("inStandby");
    QTest::addColumn<bool>("fetchFails");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("ready");
    using Robots = QList<account::BrontalRecord>;
    // An empty token settles the gate without a roster answer: the robots in this row are not
    // handed over by standbyLine().
    QTest::newRow("signed out") << "" << kTwoRobots << QStringList{} << false
                                << "Sign in to verify all devices before installing an update." << false;
    QTest::newRow("no robots") << "t" << Robots{} << QStringList{} << false
                               << "No devices assigned. Update installation is available." << true;
    QTest::newRow("both in standby") << "t" << kTwoRobots << QStringList{"BR-0002", "BR-0003"} << false
                                     << "All 2 devices are in STANDBY. Update installation is available." << true;
    QTest::newRow("one of two") << "t" << kTwoRobots << QStringList{"BR-0003"} << false
                                << "Set all devices to STANDBY first (1 of 2 remaining): Marlin." << false;
    // BR-9 has no stored settings and is shown by its id for want of a name. BR-0003 holds the
    // text "true", which does not count as the flag. BR-0002 alone is in standby, which leaves 2
    // of 3, named in roster order.
    QTest::newRow("never opened, no name, stored text flag")
        << "t" << Robots{rosterRobot("BR-9", ""), rosterRobot("BR-0003", "Osprey"), rosterRobot("BR-0002", "Marlin")}
        << QStringList{"BR-0002"} << false << "Set all devices to STANDBY first (2 of 3 remaining): BR-9, Osprey."
        << false;
    // A robot whose access expired can never be linked, so never put in standby: it is named as
    // expired and blocks nothing.
    const auto heron = rentedRobot("BR-0004", "Heron", "2023-11-14T20:13:20Z");
    QTest::newRow("expired robot does not block")
        << "t" << Robots{rosterRobot("BR-0003", "Osprey"), heron} << QStringList{"BR-0003"} << false
        << "All 1 devices are in STANDBY. Update installation is available. Access expired: Heron." << true;
    // Heron is in neither number: of the two robots with access BR-0003 is in standby, which
    // leaves 1 of 2, and Heron is named after that.
    QTest::newRow("expired robot is not remaining")
        << "t" << Robots{kTwoRobots[0], kTwoRobots[1], heron} << QStringList{"BR-0003"} << false
        << "Set all devices to STANDBY first (1 of 2 remaining): Marlin. Access expired: Heron." << false;
    // Access ending exactly at the clock's time has already expired; the next row, one second
    // later, has not. A roster of expired robots alone also gets another line than an empty
    // roster, though both are ready.
    QTest::newRow("expiring at this instant")
        << "t" << Robots{rentedRobot("BR-0004", "", "2023-11-14T22:13:20Z")} << QStringList{} << false
        << "No device to set to STANDBY. Update installation is available. "
           "Access expired: BR-0004."
        << true;
    QTest::newRow("rented, not yet expired")
        << "t" << Robots{rentedRobot("BR-0004", "Heron", "2023-11-14T22:13:21Z")} << QStringList{} << false
        << "Set all devices to STANDBY first (1 of 1 remaining): Heron." << false;
    QTest::newRow("roster fetch fails") << "t" << kTwoRobots << QStringList{} << true
                                        << "Could not verify the device list. Check your connection and try again."
                                        << false;
  }
  // Runs one row with a roster answered by hand, so that the gate can be seen both while it waits
  // and after the answer.
  void standbyLine() {
    QFETCH(QString, token);
    QFETCH(QList<account::BrontalRecord>, robots);
    QFETCH(QStringList, inStandby);
    QFETCH(bool, fetchFails);
    QFETCH(QString, line);
    QFETCH(bool, ready);
    UpdateRig rig(nullptr);
    for (const QString& id : inStandby) rig.standby(id, true);
    // Written for all rows, and over any flag the loop above has just set for BR-0003. The next
    // line therefore puts that robot back in standby in the rows that list it.
    rig.store.set(deck::controlSettingsKey("BR-0003"), R"({"isFeedPaused":"true"})");  // text is not a flag
    if (inStandby.contains("BR-0003")) rig.standby("BR-0003", true);
    rig.start(token);
    QCOMPARE(rig.model->gate().text(), token.isEmpty() ? line : text("Checking device STANDBY status\u2026"));
    QCOMPARE(rig.model->canCheckDevices(), token.isEmpty());
    // Index 0 is the fetch made by start(). A nullopt stands for a failed fetch, which differs
    // from an empty list: the first blocks the install, the second allows it.
    if (!token.isEmpty()) rig.roster.answer(0, fetchFails ? std::nullopt : std::optional(robots));
    QCOMPARE(rig.model->gate().text(), line);
    QCOMPARE(rig.model->gate().ready(), ready);
    // Once settled, the device check can be asked for again, also after a failed fetch; while the
    // answer was out it could not.
    QVERIFY(rig.model->canCheckDevices());
  }

  // The product's roster: the account service's list for the token, through the host.
  void rosterFromTheAccountService() {
    UpdateRig rig(&sim_);
    account::AccountClient client(rig.store, rig.clock, rig.host.get(), {sim_.accountApi(), sim_.signIn()});
    // Locals are destroyed in reverse order, so the gate goes before the roster it was built on,
    // and the roster before its client.
    settings::AccountRoster roster(client);
    StandbyGate gate(roster, rig.store, rig.clock);
    rig.standby("BR-0003", true);
    gate.evaluate(sim_.token({{"sub", "op-tobin-0002"}}), std::nullopt);
    // The list comes over the network through the event loop. The 20 s are real time; the rig's
    // manual clock does not move here.
    QTRY_VERIFY_WITH_TIMEOUT(gate.state() != StandbyGate::State::Checking, 20000);
    // This operator's records come in the camel-case shape, whose names are upper case.
    QCOMPARE(gate.text(), text("Set all devices to STANDBY first (1 of 2 remaining): MARLIN."));
    // A refused token: the list cannot be verified.
    gate.evaluate(sim_.token({{"sub", "op-tobin-0002"}, {"bad_signature", true}}), std::nullopt);
    // evaluate() has put the gate back to Checking, so this wait cannot end on the result of the
    // first evaluation.
    QTRY_VERIFY_WITH_TIMEOUT(gate.state() != StandbyGate::State::Checking, 20000);
    QCOMPARE(gate.text(), text("Could not verify the device list. Check your connection and try again."));

    // This operator's Heron (BR-0004) is rented with access expired two hours ago: it does not
    // block, whatever its standby.
    core::ManualClock simTime(QDateTime::currentMSecsSinceEpoch());
    StandbyGate atSimTime(roster, rig.store, simTime);
    // Heron's BR-0004 is left out on purpose: were it counted, ready() below would be false.
    for (const char* id : {"BR-0001", "BR-0002", "BRT-1851"}) rig.standby(id, true);
    atSimTime.evaluate(sim_.token({{"sub", "op-mara-0001"}}), std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(atSimTime.state() != StandbyGate::State::Checking, 20000);
    QVERIFY(atSimTime.ready());
    QCOMPARE(atSimTime.expired().size(), qsizetype(1));
    QCOMPARE(atSimTime.expired().first().id, QString("BR-0004"));
    QVERIFY(atSimTime.text().endsWith(" Access expired: HERON."));
  }

  // Signed out, an available update stays out of reach.
  void signedOutCannotInstall() {
    UpdateRig rig(&sim_);
    rig.start("");
    QVERIFY(rig.waitFor(State::Available));
    QVERIFY(rig.model->installShown());
    QVERIFY(!rig.model->canInstall());
    // Calls install() directly, as if the button were not disabled: the method itself must refuse,
    // and the state stays Available.
    rig.model->install();
    QCOMPARE(rig.model->state(), State::Available);
  }

  // Only the newest evaluation may change the gate: a slower answer of an older one is dropped.
  void staleRosterAnswerIsDropped() {
    UpdateRig rig(nullptr);
    rig.standby("BR-0003", true);
    rig.start();
    rig.model->windowActivated();  // a second evaluation while the first is out
    QCOMPARE(rig.roster.open(), 2);
    // The newer fetch is answered first, with one robot that is in standby, so the gate becomes
    // ready.
    rig.roster.answer(1, QList<account::BrontalRecord>{rosterRobot("BR-0003", "Osprey")});
    QVERIFY(rig.model->gate().ready());
    // This older list holds two robots and Marlin is not in standby. Had it been taken, the gate
    // would be blocked and hold two robots instead of one.
    rig.roster.answer(0, kTwoRobots);  // older and blocked: too late
    QVERIFY(rig.model->gate().ready());
    QCOMPARE(rig.model->gate().robots().size(), 1);
  }

  // Another window's change of a robot's control settings (or a cleared store) re-evaluates the
  // gate without a click; other keys do not.
  void otherWindowsStandbyChanges() {
    UpdateRig rig(nullptr);
    rig.roster.immediate = kTwoRobots;
    rig.standby("BR-0003", true);
    rig.start();
    QVERIFY(!rig.model->gate().ready());
    // A second store object on the same path plays the other window; its writes reach the rig's
    // store as change notifications.
    store::LocalStore otherWindow(rig.store.path());
    const int fetches = rig.roster.fetches;
    otherWindow.set("ostelmar.activeBrontalId", "BR-0002");
    // Without this delivery the comparison below would pass simply because the notification had
    // not arrived yet.
    QCoreApplication::sendPostedEvents();  // notifications travel through the event queue
    QCOMPARE(rig.roster.fetches, fetches);
    // BR-0003 is already in standby, so pausing BR-0002 makes both. Clearing the store further
    // down takes both flags away, hence 2 of 2 remaining.
    pelorin::deck::BrontalControlSettings paused;
    paused.isFeedPaused = true;
    pelorin::deck::saveControlSettings(otherWindow, "BR-0002", paused);
    QTRY_VERIFY(rig.model->gate().ready());
    otherWindow.clear();
    QTRY_COMPARE(rig.model->gate().text(),
                 text("Set all devices to STANDBY first (2 of 2 remaining): Marlin, Osprey."));
  }

  // The whole chain against the feed: gate, download with ordered progress, gate again, install,
  // restart; and the ways it stops.
  void installChain_data() {
    QTest::addColumn<QJsonObject>("feed");
    QTest::addColumn<bool>("restartFails");
    QTest::addColumn<bool>("leaveStandby");
    QTest::addColumn<State>("state");
    QTest::addColumn<int>("installs");
    QTest::newRow("installed and restarting") << QJsonObject{} << false << false << State::Restart << 1;
    QTest::newRow("no content length") << QJsonObject{{"content_length", false}} << false << false << State::Restart
                                       << 1;
    QTest::newRow("corrupt signature") << QJsonObject{{"corrupt_signature", true}} << false << false << State::Error
                                       << 0;
    QTest::newRow("restart fails after the install") << QJsonObject{} << true << false << State::Error << 1;
    QTest::newRow("a robot leaves standby during the download")
        << QJsonObject{} << false << true << State::Available << 0;
  }
  void installChain() {
    QFETCH(QJsonObject, feed);
    QFETCH(bool, restartFails);
    QFETCH(bool, leaveStandby);
    QFETCH(State, state);
    QFETCH(int, installs);
    // Added to all rows: 2 MiB, the size that the recorded install is compared with below.
    feed.insert("package_size", 2 * 1024 * 1024);
    release(feed);
    UpdateRig rig(&sim_);
    if (restartFails) rig.process->failWith = "no program file";
    rig.roster.immediate = kTwoRobots;
    rig.standby("BR-0002", true);
    rig.standby("BR-0003", true);
    rig.start();
    QVERIFY(rig.waitFor(State::Available));
    QVERIFY(rig.model->canInstall());

    // This list and the next grow together, one entry per progressChanged, so the same index in
    // both means the same message.
    QList<std::optional<int>> seen;  // progress as the bar would show it, per message
    QList<bool> indeterminate;
    // Connected before install(), so that the first progress message is recorded too.
    connect(rig.model.get(), &UpdatePanelModel::progressChanged, this, [&] {
      seen << rig.model->progress();
      indeterminate << rig.model->progressIndeterminate();
      // Osprey leaves standby in the signature phase, after the first gate has passed and before
      // the second is asked. The second gate must then stop the chain with nothing installed.
      if (leaveStandby && rig.model->phase() == UpdatePanelModel::Phase::Signature) rig.standby("BR-0003", false);
    });
    rig.model->install();
    QCOMPARE(rig.model->state(), State::Downloading);  // the gate answered at once
    QVERIFY(rig.waitFor(state));
    QCOMPARE(rig.recorded().sizes.size(), installs);
    if (installs) QCOMPARE(rig.recorded().sizes.first(), qint64(2 * 1024 * 1024));
    QCOMPARE(rig.process->restarts, installs);
    QVERIFY(seen.size() >= 3);
    // Holds for all rows, also those that stop after the download: the last message shows 100
    // whatever comes next.
    QCOMPARE(seen.last(), std::optional<int>(100));  // "Finished"
    // The one row that names content_length turns it off, so its presence in the feed means that
    // the total size is unknown.
    const bool known = !feed.contains("content_length");
    // The last entry is left out because it is the 100. Before it, a known size gives values that
    // do not fall and stop at 99; an unknown size gives no value and an indeterminate bar.
    for (int i = 0; i + 1 < seen.size(); ++i) {
      QCOMPARE(seen[i].has_value(), known);
      QCOMPARE(indeterminate[i], !known);
      if (known) QVERIFY(*seen[i] <= 99 && (i == 0 || *seen[i] >= *seen[i - 1]));
    }
    if (state == State::Error) QCOMPARE(rig.model->statusText(), text("Update could not be installed."));
    // Back at the release, the progress must be gone, and the gate tells why: Osprey left standby,
    // so 1 of 2 remains.
    if (state == State::Available) {
      QVERIFY(!rig.model->progress());
      QVERIFY(!rig.model->progressShown());
      QCOMPARE(rig.model->gate().text(), text("Set all devices to STANDBY first (1 of 2 remaining): Osprey."));
    }
    if (state == State::Restart) QCOMPARE(rig.model->statusText(), text("Restarting PELORIN\u2026"));
  }

  // Leaving the panel mid-chain: nothing reaches the gone panel and nothing is installed.
  void leavingAbandonsTheChain_data() {
    QTest::addColumn<QString>("when");
    QTest::newRow("during the check") << "check";
    QTest::newRow("during the download") << "download";
    QTest::newRow("during the device verification") << "verification";
  }
  void leavingAbandonsTheChain() {
    QFETCH(QString, when);
    release({{"package_size", 16 * 1024 * 1024}, {"hang_feed", when == "check"}});
    UpdateRig rig(&sim_);
    rig.roster.immediate = QList<account::BrontalRecord>{};
    rig.start();
    // Becomes null when the model is destroyed, which proves that nothing else kept it alive after
    // rig.model was reset.
    QPointer<UpdatePanelModel> model = rig.model.get();
    if (when == "check") {
      QTRY_COMPARE(sim_.requests("release", "/latest-standby.json").size(), 1);
      rig.model.reset();
      release({{"hang_feed", false}});
      QTest::qWait(200);  // the feed's late answer has nowhere to go
      QVERIFY(!model);
      return;
    }
    QVERIFY(rig.waitFor(State::Available));
    // Read while the model still exists: the handle is needed after the panel is gone, to ask the
    // host for the same release again.
    const qint64 handle = rig.model->record().value("handle").toLongLong();
    if (when == "download") {
      // Messages with nothing received yet are passed over, so the panel goes away while package
      // data is really coming in.
      connect(rig.model.get(), &UpdatePanelModel::progressChanged, this, [&] {
        if (rig.model && rig.model->meter().received() > 0) QMetaObject::invokeMethod(this, [&] { rig.model.reset(); });
      });
    } else {
      // The evaluation made by start() has been answered already. From here a fetch stays open,
      // which holds install() at its gate.
      rig.roster.immediate.reset();  // the install's own evaluation stays out
    }
    rig.model->install();
    if (when == "verification") {
      QCOMPARE(rig.roster.open(), 1);
      rig.model.reset();
      // The answer would let an install go on, as there are no robots. With the model gone it must
      // not lead to a package request.
      rig.roster.answer(0, QList<account::BrontalRecord>{});
      QVERIFY(packageRequests().isEmpty());
    }
    QTRY_VERIFY(!rig.model);
    QVERIFY(!model);
    // The host's download was stopped: the release can be fetched again at once.
    host::HostApi api(rig.host.get());
    std::optional<host::HostReply> again;
    // Starts one download and waits for its reply. The old reply has to be cleared first, or the
    // wait would end on it at once.
    auto fetchAgain = [&] {
      again.reset();
      api.downloadUpdate(handle, {}, [&](const host::HostReply& r) { again = r; });
      return QTest::qWaitFor([&] { return again.has_value(); }, 30000);
    };
    // The cancelled transfer ends on the event loop: until then the release is still busy.
    QTRY_VERIFY_WITH_TIMEOUT(fetchAgain() && !again->error.contains("already downloading"), 30000);
    QVERIFY2(again->ok, qPrintable(again->error));
    QVERIFY(rig.recorded().sizes.isEmpty());
    QCOMPARE(rig.process->restarts, 0);
  }

  void cancelReturnsToTheRelease() {
    release({{"package_size", 24 * 1024 * 1024}});
    UpdateRig rig(&sim_);
    rig.roster.immediate = QList<account::BrontalRecord>{};
    rig.start();
    QVERIFY(rig.waitFor(State::Available));
    connect(rig.model.get(), &UpdatePanelModel::progressChanged, this, [&] {
      // Cancels once data has arrived and the panel allows it, so it is a running transfer that is
      // stopped.
      if (rig.model->canCancel() && rig.model->meter().received() > 0) rig.model->cancel();
    });
    rig.model->install();
    // install() has moved the state on to Downloading, so this waits for the return to Available,
    // not for the earlier one.
    QVERIFY(rig.waitFor(State::Available));
    QVERIFY(!rig.model->progress());
    QVERIFY(rig.recorded().sizes.isEmpty());
    // The same release can be installed again without a new check.
    QVERIFY(rig.model->canInstall());
  }
};

QTEST_MAIN(TestUpdatePanel)
#include "test_updatepanel.moc"
