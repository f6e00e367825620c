#include "host/terminationsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <csignal>

#include "core/logging.h"

namespace pelorin::host {

namespace {

int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_received = 0;

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void endNow(int) {
  _exit(0);
}

// Async-signal-safe only: the pipe, alarm() and _exit().
void onSignal(int signal) {
  if (g_received) _exit(0);  // the second one: no more waiting
  g_received = 1;
  // The deadline holds even if the event loop never reads the pipe.
  alarm((TerminationSignals::kDeadlineMs + 999) / 1000);
  const unsigned char byte = static_cast<unsigned char>(signal);
  const ssize_t written = write(g_pipe[1], &byte, 1);
  (void)written;
}

const char* nameOf(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
  }
  return "a signal";
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  if (g_pipe[0] >= 0) {
    qCWarning(lcHost) << "termination signals are already handled";
    return;
  }
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    qCWarning(lcHost) << "termination signals stay with their default action: no pipe";
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);

  struct sigaction deadline = {};
  deadline.sa_handler = &endNow;
  sigemptyset(&deadline.sa_mask);
  sigaction(SIGALRM, &deadline, nullptr);

  struct sigaction action = {};
  action.sa_handler = &onSignal;
  sigemptyset(&action.sa_mask);
  for (const int s : kSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESTART;
  for (const int s : kSignals) sigaction(s, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  if (!notifier_) return;
  // The deadline and the second-signal rule stay: a teardown after the event loop may still hang.
  delete notifier_;
  notifier_ = nullptr;
}

void TerminationSignals::onReadable() {
  unsigned char byte = 0;
  while (read(g_pipe[0], &byte, 1) == 1) {
    qCInfo(lcHost) << "received" << nameOf(byte) << "- quitting as the window's close does";
    emit received(byte);
    QCoreApplication::exit(0);
  }
}

}  // namespace pelorin::host
