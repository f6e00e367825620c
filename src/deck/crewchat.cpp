/*
 * Holds the messages of every channel in one in-memory list, filled from fixed seeds at
 * construction. Channel views and counts are filtered from that list on each call, so there is no
 * second copy to keep in step. Sending appends to whichever channel is current, so a selection
 * must come before the send it is meant for. A channel switch and a new message raise the same
 * signal, so a listener has to reread both the selection and the list.
 */
#include "deck/crewchat.h"

#include <algorithm>

#include "core/clock.h"
#include "deck/hudformat.h"

namespace pelorin::deck {

namespace {

// The seeds are grouped by channel, not sorted by time: 13:16 follows 13:22 where the local group
// begins. Within each channel they do run oldest first, and filtering keeps that order.
QList<CrewChat::Message> seeds() {
  using M = CrewChat::Message;
  return {
      M{QStringLiteral("crew-01"), QStringLiteral("crew"), QStringLiteral("Ilka Rennvald"), QStringLiteral("OPS // 07"),
        QStringLiteral("13:18"), QStringLiteral("BRT-1851 visual feed is clean. East service lane is open."),
        QStringLiteral("operator")},
      M{QStringLiteral("crew-02"), QStringLiteral("crew"), QStringLiteral("Doran Pesk"), QStringLiteral("TECH // 12"),
        QStringLiteral("13:20"), QStringLiteral("Thermal curve is nominal. Keep drive output below eighty percent."),
        QStringLiteral("operator")},
      M{QStringLiteral("crew-03"), QStringLiteral("crew"), QStringLiteral("Sabeth Orlo"), QStringLiteral("DECK // 03"),
        QStringLiteral("13:22"), QStringLiteral("Copy. Holding at checkpoint L-4 and monitoring the uplink."),
        QStringLiteral("operator")},
      M{QStringLiteral("local-01"), QStringLiteral("local"), QStringLiteral("BRT-1847"), QStringLiteral("FIELD UNIT"),
        QStringLiteral("13:16"), QStringLiteral("Relay beacon established on the western maintenance corridor."),
        QStringLiteral("network")},
      M{QStringLiteral("local-02"), QStringLiteral("local"), QStringLiteral("NODE 7C:1A"),
        QStringLiteral("PROXIMITY NODE"), QStringLiteral("13:21"),
        QStringLiteral("Short-range handshake available. Signal strength minus fifty-eight dBm."),
        QStringLiteral("network")},
      M{QStringLiteral("system-01"), QStringLiteral("system"), QStringLiteral("VOSTREL CORE"), QStringLiteral("SYSTEM"),
        QStringLiteral("13:14"), QStringLiteral("Online operator relay initialized. Channel availability verified."),
        QStringLiteral("system")},
      M{QStringLiteral("system-02"), QStringLiteral("system"), QStringLiteral("DECK WATCH"),
        QStringLiteral("AUTOMATION"), QStringLiteral("13:19"),
        QStringLiteral("No priority alerts. Proximity scanner remains in standby."), QStringLiteral("system")},
  };
}

}  // namespace

// The clock is held by reference, so it must outlive the chat.
CrewChat::CrewChat(core::Clock& clock, QObject* parent) : QObject(parent), clock_(clock), messages_(seeds()) {}

const QList<CrewChat::Channel>& CrewChat::channels() {
  static const QList<Channel> kChannels{{QStringLiteral("crew"), QStringLiteral("CREW")},
                                        {QStringLiteral("local"), QStringLiteral("LOCAL")},
                                        {QStringLiteral("system"), QStringLiteral("SYSTEM")}};
  return kChannels;
}

// Returns copies in list order; an unknown channel gives an empty list.
QList<CrewChat::Message> CrewChat::messagesOf(const QString& channel) const {
  QList<Message> out;
  for (const Message& m : messages_)
    if (m.channel == channel) out.append(m);
  return out;
}

QString CrewChat::countText(const QString& channel) const {
  const auto n =
      std::count_if(messages_.begin(), messages_.end(), [&](const Message& m) { return m.channel == channel; });
  // Two is a minimum width: 3 gives "03", while 100 stays "100".
  return QStringLiteral("%1").arg(qlonglong(n), 2, 10, QLatin1Char('0'));
}

bool CrewChat::selectChannel(const QString& channel) {
  const bool known =
      std::any_of(channels().begin(), channels().end(), [&](const Channel& c) { return c.id == channel; });
  if (!known) return false;
  // Choosing the current channel again still returns true but emits nothing.
  if (current_ != channel) {
    current_ = channel;
    emit changed();
  }
  return true;
}

// Built from the channel id, not its label: "crew" gives "MESSAGE CREW CHANNEL".
QString CrewChat::placeholder() const {
  return QStringLiteral("MESSAGE %1 CHANNEL").arg(current_.toUpper());
}

QString CrewChat::composerName() const {
  return QStringLiteral("Message %1 channel").arg(current_);
}

bool CrewChat::canSend(const QString& text) {
  return !text.trimmed().isEmpty();
}

bool CrewChat::send(const QString& text) {
  if (!canSend(text)) return false;
  // Read once, so the id and the displayed time describe the same moment.
  const qint64 now = clock_.nowMs();
  // The "local-" prefix does not mean the local channel; a message sent to crew gets it too. If
  // "local-5000" is taken, the next id tried is "local-5000-2", then "local-5000-3".
  const QString base = QStringLiteral("local-") + QString::number(now);
  QString id = base;
  // Two messages in one millisecond (or a clock that stepped back) must not share an id.
  for (int n = 2; std::any_of(messages_.begin(), messages_.end(), [&](const Message& m) { return m.id == id; }); ++n)
    id = base + QLatin1Char('-') + QString::number(n);
  // Trimming comes before the cut, so leading spaces do not use up the 500 UTF-16 units allowed.
  messages_.append(Message{id, current_, QStringLiteral("YOU"), QStringLiteral("DECK // OPERATOR"),
                           hud::formatLocalTime(now, false), text.trimmed().left(kMaxBodyLength),
                           QStringLiteral("operator")});
  emit changed();
  return true;
}

}  // namespace pelorin::deck
