/*
 * Turns signal readings, amounts in cents and peer text into what the terminal shows; bodyLines
 * passes each piece through oneLine, which leaves the cleaning and cutting to core::peerText.
 */
#include "deck/terminal/terminaltext.h"

#include "core/decklog.h"

namespace pelorin::terminal {

int signalBars(std::optional<double> rssi) {
  if (!rssi) return 1;
  if (*rssi >= -58) return 4;
  if (*rssi >= -68) return 3;
  if (*rssi >= -80) return 2;
  return 1;
}

QString signalGauge(int bars) {
  bars = qBound(0, bars, 4);
  return QLatin1Char('[') + QString(bars, QLatin1Char('|')) + QString(4 - bars, QLatin1Char('.')) + QLatin1Char(']');
}

QString formatAmount(qint64 cents) {
  // Unsigned magnitude: negating the most negative value would overflow.
  const quint64 magnitude = cents < 0 ? quint64(0) - quint64(cents) : quint64(cents);
  const QString whole = QString::number(magnitude / 100);
  // Padded to two digits: -5 cents has magnitude 5, so whole is "0", fraction "05" and the result
  // "-0.05".
  const QString fraction = QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
  return (cents < 0 ? QStringLiteral("-") : QString()) + whole + QLatin1Char('.') + fraction;
}

QString oneLine(const QString& text, int maxLength) {
  return core::peerText(text, maxLength);
}

QStringList bodyLines(const QString& text, int maxLines) {
  QStringList out;
  qsizetype start = 0;
  // Runs one step past the end to flush the last piece, so an empty text still yields one line.
  for (qsizetype i = 0; i <= text.size() && out.size() < maxLines; ++i) {
    const bool end = i == text.size();
    const QChar c = end ? QChar() : text.at(i);
    const bool lineBreak = c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85);
    if (!end && !lineBreak) continue;
    // In "a\r\nb" the "\r" closes "a"; the "\n" after it adds no empty line and only moves the
    // start to "b".
    if (!(c == u'\n' && i > 0 && text.at(i - 1) == u'\r')) out << oneLine(text.mid(start, i - start));
    start = i + 1;
  }
  return out;
}

}  // namespace pelorin::terminal
