// Figures of the settings screen and the update panel, each beside a reference measured in the
// same run:
//   drag         a level slider dragged through 100 steps at 60 Hz on the real local store: the
//                UI thread's time per step and per store write, with the write-behind and with a
//                store write at every step (the reference); writes made; when the last value
//                reached the disk.
//   drag-load    20 drags of the same kind while another thread writes and fsyncs a file in the
//                same folder in a loop: the longest UI task of each drag, beside the same drags
//                with each store write waiting for the disk on the UI thread (the reference, as
//                before the disk worker).
//   verify       minisign verification of a 100 MB prehashed package, beside hashing the same
//                bytes once (BLAKE2b-512, the prehash itself) and copying them.
//   update       a 100 MB update through the fleet simulator and the host's update service
//                (download, verification on a worker, install into a temporary folder): peak
//                RSS above the start against the package size, the same for a retry, and the
//                longest the UI thread went without running its timer.
//
//   bench_settings [drag|drag-load|verify|update|all] [rounds=3]
//   bench_settings --screenshot out.png [--size 1920x1080]
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "deck/brontalcontrolsettings.h"
#include "fleetsim.h"
#include "host/services/hostapi.h"
#include "host/services/hostservices.h"
#include "host/services/installer.h"
#include "host/services/minisign.h"
#include "host/services/opener.h"
#include "host/services/orderedchannel.h"
#include "host/services/processcontrol.h"
#include "settings/settingsscreen.h"
#include "settings/updatepanel.h"
#include "settings/updatepanelmodel.h"
#include "settingsfakes.h"
#include "shell/approot.h"
#include "shell/soundmanager.h"
#include "shell/theme.h"
#include "shellfakes.h"
#include "store/localstore.h"

using namespace pelorin;

namespace {

// Decimal megabytes: 100,000,000 bytes, which the update report, dividing by 1048576, prints as
// 95.4.
constexpr qint64 kPackage = 100 * 1000 * 1000;

// Times are in milliseconds. An empty sample leaves the zeros in place, so a run without store
// writes prints 0.00 instead of failing.
struct Stats {
  double p50 = 0, p95 = 0, max = 0;
  int count = 0;
};

// Takes the sample by value, so sorting here leaves the caller's order alone.
Stats stats(std::vector<double> v) {
  Stats s;
  s.count = int(v.size());
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  // Rounds the rank down: with 100 samples, q = 0.95 gives 0.95 * 99 = 94.05, hence index 94, and
  // q = 0.5 gives index 49. The early return above keeps size() - 1 from wrapping on an empty
  // vector.
  const auto at = [&](double q) { return v[std::size_t(q * double(v.size() - 1))]; };
  s.p50 = at(0.5);
  s.p95 = at(0.95);
  s.max = v.back();
  return s;
}

// Goes through nanoseconds because elapsed() counts whole milliseconds, too coarse for a setter
// that takes a fraction of one.
double msSince(const QElapsedTimer& t) {
  return double(t.nsecsElapsed()) / 1e6;
}

// The local store, timing every write of the settings record.
class TimedStore final : public store::KeyValueStore {
 public:
  // With `waitForDisk`, each write returns only once it is on the disk (the reference).
  TimedStore(const QString& path, bool waitForDisk) : inner(path), waitForDisk_(waitForDisk) {}
  std::optional<QString> get(const QString& key) const override { return inner.get(key); }
  void set(const QString& key, const QString& value) override {
    QElapsedTimer t;
    t.start();
    inner.set(key, value);
    // Inside the timed span, so the reference's figure includes the wait for the disk.
    if (waitForDisk_) inner.waitForDisk();
    // Writes of other keys go through, and wait if asked, but are not counted: the drag changes
    // only the settings record.
    if (key == shell::kSystemSettingsKey) {
      writes.push_back(msSince(t));
      lastWrite.start();
    }
  }
  void remove(const QString& key) override { inner.remove(key); }
  void clear() override { inner.clear(); }

  // Open to drag(), which reads the settings record back from it to check the last value.
  store::LocalStore inner;
  std::vector<double> writes;
  QElapsedTimer lastWrite;

 private:
  bool waitForDisk_;
};

// Another program busy with the disk: writes 1 MiB and fsyncs, in a loop, in `folder`.
class DiskLoad {
 public:
  // The thread gets its own copy of the path and starts in the constructor's body, when both
  // atomics it uses already exist.
  explicit DiskLoad(const QString& folder) {
    const QByteArray file = QFile::encodeName(folder + "/load.bin");
    thread_ = std::thread([this, file] {
      const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      // Without the file the thread ends at once and syncs() stays 0, which shows in the report's
      // count of parallel fsyncs.
      if (fd < 0) return;
      const std::vector<char> block(1024 * 1024, 'x');
      while (!stop_) {
        // The offset walks over 64 blocks and starts again, so the file never grows past 64 MiB:
        // after 65 syncs the next block goes to offset 1 MiB.
        if (::pwrite(fd, block.data(), block.size(), off_t(1024 * 1024) * (syncs_ % 64)) < 0) break;
        ::fsync(fd);
        ++syncs_;
      }
      ::close(fd);
    });
  }
  // The flag is looked at once per turn, so this can block for the write and fsync in progress.
  // The join is required: destroying a joinable std::thread terminates the program.
  ~DiskLoad() {
    stop_ = true;
    thread_.join();
  }
  long syncs() const { return syncs_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> syncs_{0};
  std::thread thread_;
};

// Result of one drag. lastOnDiskMs is -1 when the stored record does not hold the last step's
// value.
struct DragRun {
  Stats steps;   // the setter's own time, per step
  Stats writes;  // each store write (its own event, or inside the step for the reference)
  int storeWrites = 0;
  double lastOnDiskMs = 0;  // from the last step until its value was on disk
};

// 100 steps, one every 16 ms, as a drag delivers them; the event loop runs between steps.
DragRun drag(const QString& folder, bool writeBehind, bool waitForDisk = false) {
  // Outlives the sound manager, whose output keeps a pointer to it; locals are destroyed in
  // reverse order.
  RecordingOutput::Log log;
  QObject gestures;
  shell::SoundManager sound(std::make_unique<RecordingOutput>(&log), &gestures);
  FakeSession session;
  FakeRootHost host;
  // The two modes keep separate databases. Later rounds in the same folder reopen the same file,
  // and both sides of drag-load use behind.sqlite, one after the other.
  TimedStore store(folder + (writeBehind ? "/behind.sqlite" : "/through.sqlite"), waitForDisk);
  DragRun run;
  QElapsedTimer sinceLast;
  {
    // The block ends the root's life before store.writes is summarised, so a write made during its
    // destruction would still be counted.
    shell::AppRoot root(store, session, sound, core::SystemClock::instance(), &host);
    root.start();
    // Drops what start() wrote; only writes from the drag itself should count.
    store.writes.clear();
    std::vector<double> steps;
    QEventLoop loop;
    int step = 0;
    QTimer pace;
    // The default coarse timer may shift its ticks to save wakeups, which would blur a 16 ms pace.
    pace.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pace, &QTimer::timeout, [&] {
      QElapsedTimer t;
      t.start();
      // Steps run from 0 to 99, so every step sets a new value and the last one is 99, the number
      // looked for after the loop.
      root.setMusicVolume(step % 101);
      // Falls inside the timed span, so the reference's step time already contains its store
      // write.
      if (!writeBehind) root.settings().save(store);  // the reference: every step on disk at once
      steps.push_back(msSince(t));
      if (++step == 100) {
        pace.stop();
        sinceLast.start();
        // Keeps the event loop running for another 700 ms after the last step, so that a delayed
        // write still has time to happen before the run is judged.
        QTimer::singleShot(700, &loop, &QEventLoop::quit);
      }
    });
    pace.start(16);
    loop.exec();
    run.steps = stats(steps);
    // From the last step until the record holding its value was written (0: within the step).
    const bool lastStored = shell::SystemSettings::load(store.inner).musicVolume == 99;
    // Both timers are compared on their common clock: last step at 5000 and last write at 5250
    // gives 250 ms. A write inside the last step was stamped before sinceLast started, so the
    // negative difference is raised to 0.
    run.lastOnDiskMs =
        !lastStored ? -1 : std::max<qint64>(0, store.lastWrite.msecsSinceReference() - sinceLast.msecsSinceReference());
  }
  run.writes = stats(store.writes);
  run.storeWrites = int(store.writes.size());
  return run;
}

int benchDrag(int rounds) {
  QTemporaryDir dir;
  std::printf("drag: 100 steps at 16 ms through AppRoot on LocalStore (%s)\n", qPrintable(dir.path()));
  for (int round = 1; round <= rounds; ++round) {
    // Each round measures both modes back to back, so they meet similar conditions on the machine.
    const DragRun ref = drag(dir.path(), false);
    const DragRun behind = drag(dir.path(), true);
    std::printf("round %d\n", round);
    std::printf("  reference (write per step): step p50 %6.2f p95 %6.2f max %6.2f ms, %3d writes\n", ref.steps.p50,
                ref.steps.p95, ref.steps.max, ref.storeWrites);
    std::printf(
        "  write-behind:               step p50 %6.2f p95 %6.2f max %6.2f ms; write p50 %6.2f p95 %6.2f "
        "max %6.2f ms, %d writes; last value on disk %.0f ms after the last step\n",
        behind.steps.p50, behind.steps.p95, behind.steps.max, behind.writes.p50, behind.writes.p95, behind.writes.max,
        behind.storeWrites, behind.lastOnDiskMs);
    // With the write-behind, a step and a store write are separate events, so the longest task is
    // the larger of the two and not their sum. For the reference the step's maximum alone is
    // enough, since its write is part of the step.
    const double worstBehind = std::max(behind.steps.max, behind.writes.max);
    std::printf(
        "  longest UI task: %.2f ms with the write-behind, %.2f ms per step for the reference (%.0f%% of a "
        "16 ms frame; reference %.0f%%); writes %d vs %d (%.2fx)\n",
        worstBehind, ref.steps.max, 100 * worstBehind / 16, 100 * ref.steps.max / 16, behind.storeWrites,
        ref.storeWrites, double(behind.storeWrites) / std::max(1, ref.storeWrites));
  }
  return 0;
}

int benchDragUnderLoad(int rounds) {
  QTemporaryDir dir;
  // Multiplies before dividing: the default 3 rounds give 20 drags, 1 round gives 20 / 3 = 6.
  const int drags = 20 * rounds / 3 > 0 ? 20 * rounds / 3 : 1;
  std::printf("drag-load: %d drags of 100 steps at 16 ms, a parallel writer fsyncing in a loop (%s)\n", drags,
              qPrintable(dir.path()));
  // Declared after the folder, so the writer is stopped and joined before the folder is deleted.
  DiskLoad load(dir.path());
  std::vector<double> worstRef, worstNew, writesRef, writesNew;
  int overRef = 0, overNew = 0;
  for (int i = 0; i < drags; ++i) {
    // Both runs use the write-behind and differ only in the last argument, so the gap between them
    // is the wait for the disk.
    const DragRun ref = drag(dir.path(), true, true);
    const DragRun now = drag(dir.path(), true, false);
    const double r = std::max(ref.steps.max, ref.writes.max), n = std::max(now.steps.max, now.writes.max);
    worstRef.push_back(r);
    worstNew.push_back(n);
    writesRef.push_back(ref.writes.max);
    writesNew.push_back(now.writes.max);
    // 16 ms is about one frame at 60 Hz; a longer task makes the UI miss one.
    overRef += r > 16 ? 1 : 0;
    overNew += n > 16 ? 1 : 0;
    std::printf("  drag %2d: longest UI task %6.2f ms (reference, write waits for the disk: %6.2f ms); %d writes\n",
                i + 1, n, r, now.storeWrites);
  }
  const Stats sr = stats(worstRef), sn = stats(worstNew);
  std::printf("longest UI task per drag: p50 %.2f max %.2f ms; reference p50 %.2f max %.2f ms (%.3fx at the max)\n",
              sn.p50, sn.max, sr.p50, sr.max, sn.max / std::max(0.001, sr.max));
  std::printf("drags with a UI task over 16 ms: %d of %d; reference %d of %d; parallel fsyncs: %ld\n", overNew, drags,
              overRef, drags, load.syncs());
  // Acts as a pass or fail: a single drag over 16 ms makes the program's exit status 1.
  return overNew == 0 ? 0 : 1;
}

// Returns the signature file in base64, the form verifyMinisign is given. An empty result stands
// for any failure: program not started, 60 s passed, non-zero exit, or signature file unreadable.
QByteArray signWithMinisign(const QString& file) {
  QProcess p;
  p.start("/usr/bin/minisign", {"-S", "-s", FleetSim::sourceDir() + "/tools/fleetsim/keys/test-release.key", "-m", file,
                                "-x", file + ".minisig", "-t", "bench"});
  // Ends the program's standard input, so a prompt would read end of file instead of waiting for
  // an answer.
  p.closeWriteChannel();
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  QFile sig(file + ".minisig");
  return sig.open(QIODevice::ReadOnly) ? sig.readAll().toBase64() : QByteArray();
}

int benchVerify(int rounds) {
  QTemporaryDir dir;
  QByteArray package(kPackage, Qt::Uninitialized);
  // Fills the package with a fixed pattern, the same in each run, overwriting every uninitialized
  // byte. The product is 64-bit and stays near 2.7e17, so it cannot overflow; the cast keeps bits
  // 24 to 31. For i = 1 that is 2654435761 >> 24 = 158.
  for (qint64 i = 0; i < kPackage; ++i) package[i] = char((i * 2654435761u) >> 24);
  const QString file = dir.filePath("package.bin");
  {
    // The signing program needs a file, while the timed part works on the bytes in memory. The
    // block closes the file, and so flushes it, before signing starts.
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(package) != package.size()) return 1;
  }
  const QByteArray signature = signWithMinisign(file);
  QFile keyFile(FleetSim::sourceDir() + "/tools/fleetsim/keys/test-release.pub");
  if (signature.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "minisign or the test key is missing\n");
    return 1;
  }
  const QByteArray key = keyFile.readAll().toBase64();
  std::printf("verify: %lld bytes, prehashed minisign signature\n", kPackage);
  // Allocated once outside the rounds, so the copy figure does not include an allocation.
  QByteArray copy(kPackage, Qt::Uninitialized);
  for (int round = 1; round <= rounds; ++round) {
    QElapsedTimer t;
    t.start();
    // An empty text means the signature is valid; otherwise it is the reason, printed in the
    // round's line.
    const QString why = host::verifyMinisign(package, signature, key);
    const double verifyMs = msSince(t);
    t.restart();
    const QByteArray digest = QCryptographicHash::hash(package, QCryptographicHash::Blake2b_512);
    const double hashMs = msSince(t);
    t.restart();
    std::memcpy(copy.data(), package.constData(), std::size_t(kPackage));
    const double copyMs = msSince(t);
    std::printf(
        "round %d: verify %7.1f ms (%s)  reference: BLAKE2b-512 %7.1f ms, copy %6.1f ms  -> %.2fx the hash, "
        "%.2f s per 100 MB (goal <= 1 s)\n",
        round, verifyMs, why.isEmpty() ? "valid" : qPrintable(why), hashMs, copyMs, verifyMs / hashMs,
        verifyMs / 1000.0);
    if (digest.isEmpty()) return 1;
  }
  return 0;
}

// `field` must include the colon. From "VmRSS:   123456 kB" the name is cut off, the rest trimmed,
// and the first word gives 123456. Returns -1 if the file cannot be read or has no such line.
qint64 statusKb(const char* field) {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

// Resets the peak (VmHWM) to the current RSS.
void resetPeak() {
  // Linux only. If the file cannot be opened the old peak stays, and the next reading then
  // includes earlier work.
  QFile f("/proc/self/clear_refs");
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

class NullOpener final : public host::Opener {
 public:
  bool open(const QUrl&) override { return false; }
};
// Keeps an install from restarting the benchmark, which still has its figures to print.
class NoRestart final : public host::ProcessControl {
 public:
  QString restart() override { return {}; }
};

int benchUpdate() {
  FleetSim sim;
  if (!sim.start()) {
    std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
    return 1;
  }
  sim.call("POST", "/release", {{"platforms", QJsonArray{"linux-x86_64"}}, {"package_size", kPackage}});
  QTemporaryDir dir;
  const QString image = dir.filePath("PELORIN.AppImage");
  {
    QFile f(image);
    f.open(QIODevice::WriteOnly);
    // Two literals because a hex escape takes every hex digit that follows: in one piece, the E of
    // ELF would become part of it. The file is 4 bytes long, so the size printed at the end shows
    // whether the install replaced it.
    f.write(
        "\x7f"
        "ELF");
  }
  QFile keyFile(FleetSim::sourceDir() + "/tools/fleetsim/keys/test-release.pub");
  keyFile.open(QIODevice::ReadOnly);
  host::UpdaterConfig config;
  config.endpoint = QUrl(sim.release().toString() + "/latest-standby.json");
  config.publicKey = keyFile.readAll().toBase64();
  config.allowLoopbackHttp = true;
  config.target = "linux-x86_64";
  config.currentVersion = "0.1.10";
  host::HostServicesSetup setup;
  setup.updater = config;
  setup.installer = std::make_shared<host::AppImageInstaller>(image);
  setup.process = std::make_shared<NoRestart>();
  setup.opener = std::make_shared<NullOpener>();
  setup.cookieFile = dir.filePath(".cookies");
  host::HostServices services(std::move(setup));
  host::HostApi api(&services);

  // Runs the event loop for up to 5 minutes until the callback fills `out`. A timeout becomes a
  // failure reply, so callers never meet an empty optional.
  auto wait = [](std::optional<host::HostReply>& out) {
    if (!QTest::qWaitFor([&] { return out.has_value(); }, 300000)) return host::HostReply::failure("no answer");
    return out.value_or(host::HostReply::failure("no answer"));
  };
  std::optional<host::HostReply> checked;
  api.checkForUpdate({{"timeout", 30000}}, [&](const host::HostReply& r) { checked = r; });
  // A failed check, or a reply without a handle, converts to 0, which is taken as no update
  // offered.
  const qint64 handle = wait(checked).value.toMap().value("handle").toLongLong();
  if (!handle) {
    std::fprintf(stderr, "no update offered\n");
    return 1;
  }

  // The UI thread's pulse: the longest gap between two 5 ms ticks.
  QElapsedTimer pulse;
  double longestGap = 0;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    // The first tick after invalidate() has nothing to measure from and only starts the pulse.
    if (pulse.isValid()) longestGap = std::max(longestGap, msSince(pulse));
    pulse.restart();
  });

  std::printf("update: %lld-byte package through the simulator; RSS in MB\n", kPackage);
  qint64 firstPeak = 0;
  // The second attempt downloads again under the same handle and then installs, to show whether a
  // retry adds to the peak of the first.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    QCoreApplication::processEvents();
    // The reset comes after pending events are handled and right before the RSS is read, so peak
    // and start describe the same moment.
    resetPeak();
    const qint64 before = statusKb("VmRSS:");
    double verifyGap = 0, verifyMs = 0;
    QElapsedTimer verifying;
    host::OrderedChannel channel([&](const QVariantMap& m) {
      // All bytes have arrived and verification begins. Clearing the gap here leaves the
      // download's own pauses out of the figure for the verification.
      if (m.value("event") == "Finished") {
        verifying.start();
        longestGap = 0;
      }
    });
    longestGap = 0;
    // The tick stood still between attempts; without this, that pause would count as a gap of the
    // UI thread.
    pulse.invalidate();
    tick.start(5);
    std::optional<host::HostReply> downloaded;
    QElapsedTimer took;
    took.start();
    api.downloadUpdate(handle, channel.sink(), [&](const host::HostReply& r) {
      // The reply comes after verification, so the time since "Finished" is its length; 0 if that
      // event never came.
      verifyMs = verifying.isValid() ? msSince(verifying) : 0;
      verifyGap = longestGap;
      downloaded = r;
    });
    const host::HostReply d = wait(downloaded);
    const double downloadMs = msSince(took);
    tick.stop();
    std::optional<host::HostReply> installed;
    if (attempt == 2 && d.ok)
      api.installUpdate(handle, d.value.toLongLong(), [&](const host::HostReply& r) { installed = r; });
    if (attempt == 2) wait(installed);
    // Read after the install on the second attempt, so that peak covers the install as well.
    const qint64 peak = statusKb("VmHWM:");
    // The status fields are in kB, so one division gives MB of 1048576 bytes, the same unit as
    // packageMb.
    const double aboveMb = double(peak - before) / 1024.0;
    const double packageMb = kPackage / 1048576.0;
    if (attempt == 1) {
      firstPeak = peak;
      std::printf(
          "  download: %s in %.0f ms; RSS before %.1f, peak %.1f: %.1f above the start for a %.1f package "
          "(%.2fx), %.1f over it (budget 50); verification %.0f ms on a worker, longest UI gap meanwhile %.1f "
          "ms\n",
          d.ok ? "verified" : qPrintable(d.error), downloadMs, before / 1024.0, peak / 1024.0, aboveMb, packageMb,
          aboveMb / packageMb, aboveMb - packageMb, verifyMs, verifyGap);
    } else {
      std::printf(
          "  retry and install: %s in %.0f ms; RSS before %.1f (the first package held), peak %.1f: %+.1f "
          "against the first download's peak (budget 0); verification %.0f ms on a worker, longest UI gap "
          "meanwhile %.1f ms\n",
          d.ok ? "verified" : qPrintable(d.error), downloadMs, before / 1024.0, peak / 1024.0,
          (peak - firstPeak) / 1024.0, verifyMs, verifyGap);
    }
  }
  std::printf("  installed file: %lld bytes\n", QFileInfo(image).size());
  return 0;
}

// Builds the settings screen on fakes and a simulated release, waits for the offered update and
// saves the picture. Returns 1 if the simulator, the window or the file fails.
int screenshot(const QString& path, QSize size) {
  FleetSim sim;
  if (!sim.start()) return 1;
  sim.call("POST", "/release", {{"platforms", QJsonArray{"linux-x86_64"}}});
  RecordingOutput::Log log;
  QObject gestures;
  shell::SoundManager sound(std::make_unique<RecordingOutput>(&log), &gestures);
  FakeSession session;
  session.token = "token";
  FakeRootHost rootHost;
  QTemporaryDir dir;
  store::LocalStore store(dir.filePath("local-store.sqlite"));
  // Stored before the root starts, so that it starts from these settings. The chosen microphone,
  // usb-2, is not among the devices listed further down, so the picture shows a saved device that
  // is absent.
  store.set(
      shell::kSystemSettingsKey,
      R"({"hubUrl":"wss://hub.ostelmar.example/socket.io","musicVolume":42,"sfxVolume":80,"sfxEnabled":true,)"
      R"("musicEnabled":false,"crtOverlay":true,"desktopMicrophoneId":"usb-2","desktopMicrophoneLabel":"Headset"})");
  // The same two ids as the roster below, so both robots appear with their feed paused.
  for (const char* id : {"BR-0002", "BR-0003"}) {
    deck::BrontalControlSettings s;
    s.isFeedPaused = true;
    deck::saveControlSettings(store, id, s);
  }
  // Nothing here advances this clock, so whatever the root times by it stands still in the
  // picture.
  core::ManualClock clock;
  shell::AppRoot root(store, session, sound, clock, &rootHost);
  root.start();
  root.navigate(shell::Screen::Settings);

  QFile keyFile(FleetSim::sourceDir() + "/tools/fleetsim/keys/test-release.pub");
  keyFile.open(QIODevice::ReadOnly);
  host::UpdaterConfig config;
  config.endpoint = QUrl(sim.release().toString() + "/latest-standby.json");
  config.publicKey = keyFile.readAll().toBase64();
  config.allowLoopbackHttp = true;
  config.target = "linux-x86_64";
  config.currentVersion = "0.1.10";
  host::HostServicesSetup setup;
  setup.updater = config;
  setup.opener = std::make_shared<NullOpener>();
  setup.process = std::make_shared<NoRestart>();
  setup.cookieFile = dir.filePath(".cookies");
  host::HostServices services(std::move(setup));

  auto roster = std::make_unique<FakeRoster>();
  account::BrontalRecord marlin, osprey;
  marlin.id = "BR-0002";
  marlin.name = "Marlin";
  osprey.id = "BR-0003";
  osprey.name = "Osprey";
  // Filled in before the move into the screen's seams; afterwards this pointer is empty.
  roster->immediate = QList<account::BrontalRecord>{marlin, osprey};
  auto devices = std::make_unique<FakeMediaDevices>();
  devices->list = {FakeMediaDevices::input("usb-1", "USB Conference Microphone"),
                   FakeMediaDevices::input("jack", "Built-in Audio Analog Stereo")};
  settings::SettingsScreen screen(root, store, &services,
                                  settings::SettingsSeams{std::move(roster), std::move(devices)});
  screen.resize(size);
  screen.show();
  if (!QTest::qWaitForWindowExposed(&screen)) return 1;
  // Waits up to 20 s for the update to be offered. On a timeout it only prints a message and still
  // takes the picture, in whatever state the panel is.
  if (!QTest::qWaitFor(
          [&] { return screen.updatePanel()->model().state() == settings::UpdatePanelModel::State::Available; }, 20000))
    std::fprintf(stderr, "the update check did not answer\n");
  // Several passes, because handling a layout request can post further events that the picture
  // needs.
  for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents();
  const QImage shot = screen.grab().toImage();
  if (!shot.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return 1;
  }
  std::printf("%s: %dx%d\n", qPrintable(path), shot.width(), shot.height());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before QApplication, which picks its platform while being constructed. A value
  // already set is kept, so the benchmark can also run on a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  app.setStyleSheet(shell::theme::load());
  const QStringList args = app.arguments();
  if (args.size() >= 3 && args.at(1) == QLatin1String("--screenshot")) {
    QSize size(1920, 1080);
    const int at = int(args.indexOf(QStringLiteral("--size")));
    // indexOf gives -1 when the option is missing, and the size stays 1920x1080, as it does when
    // the value does not split into exactly two parts at the x.
    if (at > 0 && at + 1 < args.size()) {
      const QStringList wh = args.at(at + 1).split(QLatin1Char('x'));
      if (wh.size() == 2) size = QSize(wh.at(0).toInt(), wh.at(1).toInt());
    }
    return screenshot(args.at(2), size);
  }
  const QString what = args.size() > 1 ? args.at(1) : QStringLiteral("all");
  // Text that is not a number converts to 0 and is raised to 1 round.
  const int rounds = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 3;
  // Results are ORed, so with "all" a failing benchmark does not stop the later ones but still
  // makes the exit status non-zero.
  int rc = 0;
  if (what == "drag" || what == "all") rc |= benchDrag(rounds);
  if (what == "drag-load" || what == "all") rc |= benchDragUnderLoad(rounds);
  if (what == "verify" || what == "all") rc |= benchVerify(rounds);
  if (what == "update" || what == "all") rc |= benchUpdate();
  return rc;
}
