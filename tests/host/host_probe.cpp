// Runs the real host with a UI that reports what the host hands it, for tests that need
// two real processes. PROBE_MODE=exit-during-http PROBE_PORT=N makes the UI start an HTTP
// request to a server that never answers and then call exit_app.
// PROBE_MODE=slow-teardown PROBE_TEARDOWN_MS=N makes the UI's teardown take N ms.
#include <QCoreApplication>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <thread>

#include "host/hostprocess.h"
#include "host/schemelinks.h"

namespace {
void say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}
}  // namespace

// A bare widget as the whole UI. Its teardown says so (after PROBE_TEARDOWN_MS of work, with
// PROBE_MODE=slow-teardown).
struct ProbeUi final : pelorin::host::HostUi {
  QWidget widget;
  QWidget* centralWidget() override { return &widget; }
  ~ProbeUi() override {
    say(QStringLiteral("TEARDOWN"));
    if (qEnvironmentVariable("PROBE_MODE") == QLatin1String("slow-teardown")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(qEnvironmentVariableIntValue("PROBE_TEARDOWN_MS")));
      say(QStringLiteral("TEARDOWN DONE"));
    }
  }
};

int main(int argc, char** argv) {
  return pelorin::host::runHost(argc, argv, [](pelorin::host::HostEnvironment& env) {
    QObject::connect(env.links, &pelorin::host::SchemeLinks::newUrls,
                     [](const QStringList& urls) { say(QStringLiteral("NEW ") + urls.join(' ')); });
    say(QStringLiteral("CURRENT ") + env.links->currentUrls().join(' '));
    say(QStringLiteral("WINDOW %1 %2").arg(env.window->objectName(), env.window->windowTitle()));
    if (qEnvironmentVariable("PROBE_MODE") == QLatin1String("exit-during-http")) {
      auto* nam = new QNetworkAccessManager(env.window);
      QNetworkReply* reply = nam->get(
          QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/slow").arg(qEnvironmentVariable("PROBE_PORT")))));
      auto* commands = env.commands;
      QObject::connect(reply, &QNetworkReply::metaDataChanged, [] {});
      QTimer::singleShot(300, [commands] {
        say(QStringLiteral("EXITING"));
        commands->exitApp();
      });
    }
    say(QStringLiteral("READY"));
    return std::make_unique<ProbeUi>();
  });
}
