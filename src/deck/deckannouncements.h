#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace pelorin::core {
class Timer;
}
namespace pelorin::terminal {
class VostrelTerminalModel;
}

namespace pelorin::deck {

class DeckModel;

// What the deck tells a screen reader as it happens, through the announcer of its window
// (shell::Announcer): the deck's status, the link lost (a safety announcement) and back, the
// banner while a lost link may have left the robot moving (safety), what the robot says of its
// drive, each new line of the deck log, and the comms terminal's results. Only changes are
// announced; the announcer paces them.
class DeckAnnouncements final : public QObject {
  Q_OBJECT
 public:
  // `screen` is the deck screen (its window holds the announcer); all three outlive this.
  DeckAnnouncements(DeckModel& model, terminal::VostrelTerminalModel& terminal, QWidget& screen);
  ~DeckAnnouncements() override;

  // The log line as said: without its time.
  static QString spokenLogLine(const QString& line);

 private:
  void onDeckChanged();
  void onDriveReport();
  void onTerminalChanged();

  DeckModel& model_;
  terminal::VostrelTerminalModel& terminal_;
  QWidget& screen_;
  std::unique_ptr<core::Timer> lost_;
  QString status_;
  bool connected_ = false;
  bool wasConnected_ = false;
  bool stopPending_ = false;
  QString drive_;
  QStringList feedback_;
};

}  // namespace pelorin::deck
