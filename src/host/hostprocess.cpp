#include "host/hostprocess.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "core/logging.h"
#include "host/desktopintegration.h"
#include "host/schemelinks.h"
#include "host/singleinstance.h"
#include "host/terminationsignals.h"
#include "pelorin/buildconfig.h"

namespace pelorin::host {

namespace {

constexpr size_t kContextStackBytes = 8u * 1024u * 1024u;
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 800;

// Thread entry that calls the caller's function through its address. It owns nothing: the function
// stays alive because runOnLargeStack() joins before returning.
void* runWork(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

void printLine(std::FILE* stream, const QString& line) {
  const QByteArray bytes = line.toLocal8Bit() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

}  // namespace

// The page is required because ResourceTable::resolve() falls back to it for unknown paths.
// `error` may be null, and it is left untouched on success.
std::optional<HostContext> buildHostContext(QString* error, const ResourceTable& resources) {
  if (!resources.contains(QStringLiteral("/index.html"))) {
    if (error) *error = QStringLiteral("the resource table has no page \"/index.html\"");
    return std::nullopt;
  }
  // The values are matched to the members by position. Several neighbours are plain QStrings, so
  // swapping two would still compile; keep the order of HostContext.
  HostContext context{QString::fromLatin1(build::kProductName),     QString::fromLatin1(build::kVersion),
                      QString::fromLatin1(build::kAppIdentifier),   {QString::fromLatin1(build::kUrlScheme)},
                      QString::fromLatin1(build::kMainWindowLabel), resources};
  return context;
}

bool runOnLargeStack(const std::function<void()>& work) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_t thread;
  // The thread is created only if the stack size was accepted, so the work does not run on a
  // smaller stack. The attributes can be destroyed either way, since a started thread no longer
  // needs them.
  const bool created = pthread_attr_setstacksize(&attr, kContextStackBytes) == 0 &&
                       pthread_create(&thread, &attr, &runWork, const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attr);
  if (!created) return false;
  // The join lets the work write to the caller's locals by reference, as runHost() does, and makes
  // the results visible once this returns.
  pthread_join(thread, nullptr);
  return true;
}

void HostCommands::exitApp() {
  // Without an application object QCoreApplication::exit() has nothing to act on. std::_Exit()
  // skips destructors and need not write out buffered output, hence the two flushes before it.
  if (QCoreApplication::instance() == nullptr) {
    qCWarning(lcHost) << "failed to exit: no event loop to end";
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  }
  QCoreApplication::exit(0);
}

int runHost(int argc, char** argv, const UiFactory& buildUi) {
  // The context is built on its own thread with a generous stack.
  std::optional<HostContext> context;
  QString contextError;
  if (!runOnLargeStack([&] { context = buildHostContext(&contextError); })) {
    printLine(stderr, QStringLiteral("unable to create thread with 8MiB stack"));
    return 101;
  }
  if (!context) {
    printLine(stderr, QStringLiteral("error while running the application: the application context failed "
                                     "during creation: ") +
                          contextError);
    return 101;
  }

  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const QString workingDirectory = QDir::currentPath();

  // The single-instance guard acts before anything else is set up: a second launch hands over
  // its arguments and working directory and ends, with no window.
  SingleInstance instance(SingleInstance::identityFor(context->appIdentifier));
  switch (instance.claim(arguments, workingDirectory)) {
    case SingleInstance::Role::HandedOver:
      return 0;
    case SingleInstance::Role::Failed:
      printLine(stderr, QStringLiteral("error while running the application: ") + instance.failure());
      return 101;
    case SingleInstance::Role::Primary:
      break;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(context->productName);
  QApplication::setApplicationVersion(context->version);
  QApplication::setOrganizationName(QString::fromLatin1(build::kCompanyName));
  QApplication::setDesktopFileName(context->appIdentifier);

  // A termination signal quits as closing the window does: the UI's teardown runs first.
  TerminationSignals termination;
  if (!instance.listen()) {
    printLine(stderr, QStringLiteral("error while running the application: ") + instance.failure());
    return 101;
  }

  SchemeLinks links(context->schemes);
  links.examine(arguments);  // a scheme URL given at start becomes the current URL

  QObject::connect(
      &instance, &SingleInstance::secondaryLaunch, &links, [&](const QStringList& args, const QString& cwd) {
        links.examine(args);
        printLine(stdout, context->productName + QStringLiteral(" received a secondary launch from ") + cwd);
      });

  HostCommands commands;
  QMainWindow window;
  window.setObjectName(context->mainWindowLabel);
  window.setWindowTitle(context->productName);
  window.setAcceptDrops(true);
  HostEnvironment environment{&*context, &links, &commands, &window};
  std::unique_ptr<HostUi> ui = buildUi ? buildUi(environment) : nullptr;
  if (QWidget* central = ui ? ui->centralWidget() : nullptr) window.setCentralWidget(central);
  window.resize(kWindowWidth, kWindowHeight);  // the size it returns to when it leaves full screen
  window.showFullScreen();
  window.activateWindow();
  // Started through a sign-in link: the scheme is evidently handled already, nothing to offer.
  offerDesktopIntegration(&window, !links.currentUrls().isEmpty());

  const int status = app.exec();
  ui.reset();  // the UI's teardown (its links' last messages) runs while the application exists
  return status;
}

}  // namespace pelorin::host
