#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace pelorin::core {

class Clock;

// The deck's rolling log: the newest kMaxLines lines, oldest dropped first. Each line is the local
// time as "[HH:MM:SS] " (24-hour) and the message in upper case. The hub link, the deck and the
// comms terminal write to it; the deck shows the newest line.
class DeckLog final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 24;
  // Longest message kept in a line; longer ones are cut and end in "…".
  static constexpr int kMaxMessageLength = 200;

  // `clock` gives the time of each line and outlives the log.
  explicit DeckLog(Clock& clock, QObject* parent = nullptr);

  // Adds one line. The message is made plain text on one line (control characters become spaces)
  // and upper case.
  void add(const QString& message);
  void clear();

  const QStringList& lines() const { return lines_; }
  // The newest line, or the idle text when there is none.
  QString newest() const;

  // "[--:--:--] SYSTEM READY // AWAITING LINK".
  static QString idleText();

 signals:
  void lineAdded(const QString& line);

 private:
  Clock& clock_;
  QStringList lines_;
};

// Text from a peer (an error, a message, a status) made fit for a log line or a label: one line
// of plain text, control characters as spaces, cut to `maxLength` characters ending in "…".
QString peerText(const QString& text, int maxLength = 80);

}  // namespace pelorin::core
