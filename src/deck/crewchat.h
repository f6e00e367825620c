#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace pelorin::core {
class Clock;
}

namespace pelorin::deck {

// The deck's crew chat: local to the screen, nothing is sent or received. It starts from the seed
// messages each time the deck opens.
class CrewChat final : public QObject {
  Q_OBJECT
 public:
  struct Channel {
    QString id;     // "crew"
    QString label;  // "CREW"
  };
  struct Message {
    QString id;
    QString channel;
    QString author;
    QString callsign;
    QString time;  // HH:MM
    QString body;
    QString tone;  // "operator", "network" or "system"
  };
  // Longest message body kept (longer text is cut).
  static constexpr int kMaxBodyLength = 500;

  explicit CrewChat(core::Clock& clock, QObject* parent = nullptr);

  static const QList<Channel>& channels();
  const QList<Message>& messages() const { return messages_; }
  QList<Message> messagesOf(const QString& channel) const;
  // The channel's message count as two digits ("07").
  QString countText(const QString& channel) const;

  QString currentChannel() const { return current_; }
  // Returns whether the channel exists.
  bool selectChannel(const QString& channel);

  // "MESSAGE {CHANNEL} CHANNEL" and "Message {channel} channel" for the composer.
  QString placeholder() const;
  QString composerName() const;
  static bool canSend(const QString& text);
  // Appends the trimmed text to the current channel as the operator's message; false (and
  // nothing added) for a text of only spaces. Ids are "local-<ms>", with "-<n>" added when that id
  // is already taken.
  bool send(const QString& text);

 signals:
  void changed();

 private:
  core::Clock& clock_;
  QList<Message> messages_;
  QString current_ = QStringLiteral("crew");
};

}  // namespace pelorin::deck
