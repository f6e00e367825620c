#include "core/decklog.h"

#include "core/clock.h"

namespace pelorin::core {

QString peerText(const QString& text, int maxLength) {
  QString out;
  out.reserve(qMin<qsizetype>(text.size(), maxLength + 1));
  for (const QChar c : text) {
    if (out.size() >= maxLength) {
      out.chop(1);
      if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
      out.append(QChar(0x2026));
      return out;
    }
    // Line breaks, tabs, other controls and the bidirectional overrides would let a peer shape
    // the line; they become plain spaces. The zero-width joiners stay: they shape no line, and
    // emoji sequences and some scripts need them.
    const auto category = c.category();
    const bool joiner = c.unicode() == 0x200C || c.unicode() == 0x200D;
    const bool control = !joiner && (category == QChar::Other_Control || category == QChar::Other_Format ||
                                     category == QChar::Separator_Line || category == QChar::Separator_Paragraph);
    out.append(control ? QChar(u' ') : c);
  }
  return out;
}

DeckLog::DeckLog(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

void DeckLog::add(const QString& message) {
  const QString time = clock_.now().toLocalTime().toString(QStringLiteral("HH:mm:ss"));
  const QString line = QLatin1Char('[') + time + QLatin1String("] ") + peerText(message, kMaxMessageLength).toUpper();
  lines_.append(line);
  while (lines_.size() > kMaxLines) lines_.removeFirst();
  emit lineAdded(line);
}

void DeckLog::clear() {
  lines_.clear();
}

QString DeckLog::newest() const {
  return lines_.isEmpty() ? idleText() : lines_.last();
}

QString DeckLog::idleText() {
  return QStringLiteral("[--:--:--] SYSTEM READY // AWAITING LINK");
}

}  // namespace pelorin::core
