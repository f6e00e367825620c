#pragma once

#include <QObject>

class QSocketNotifier;

namespace pelorin::host {

// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, a service manager, timeout(1), Ctrl+C, a closed
// terminal) end the program the way closing its window does: the event loop ends with status 0, so
// the UI's teardown (a deck's stops before its disconnect) runs as usual. The handler only writes
// the signal's number into a pipe; the event loop reads it. A second signal, or kDeadlineMs after
// the first, ends the process at once with status 0, whatever the teardown is doing.
//
// One instance per process, made on the thread that runs the event loop, after the application.
class TerminationSignals final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDeadlineMs = 2000;

  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

  // Whether the handlers are in place.
  bool isActive() const { return notifier_ != nullptr; }

 signals:
  // A termination signal arrived (its number); the event loop has been asked to end.
  void received(int signal);

 private:
  void onReadable();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace pelorin::host
