/*
 * Rewrites an SDP offer line by line, remembering whether the current media section is video so
 * that session lines and other sections keep their content.
 */
#include "hub/offersdp.h"

#include <QRegularExpression>
#include <QStringList>

namespace pelorin::hub {

QString rewriteOfferSdp(const QString& sdp) {
  static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
  // The pattern ends right after "nack", so "a=rtcp-fb:96 nack pli" does not match and stays in
  // the offer.
  static const QRegularExpression plainNack(QStringLiteral("^a=rtcp-fb:(?:\\d+|\\*) nack\\s*$"));
  static const QRegularExpression levelId(QStringLiteral("(profile-level-id=[0-9A-Fa-f]{4})[0-9A-Fa-f]{2}(?=;|\\s|$)"));

  QStringList out;
  bool video = false;
  for (const QString& line : sdp.split(lineBreak)) {
    if (line.startsWith(QLatin1String("m="))) video = line.startsWith(QLatin1String("m=video "));
    if (line.isEmpty()) continue;
    if (video && plainNack.match(line).hasMatch()) continue;
    if (video && line.startsWith(QLatin1String("a=fmtp:"))) {
      QString changed = line;
      // Replace from the end so that earlier match positions stay valid.
      QList<QRegularExpressionMatch> matches;
      for (auto it = levelId.globalMatch(line); it.hasNext();) matches.prepend(it.next());
      // Only the last two hex digits are replaced; 2a is 42, ten times the level, and the four
      // profile digits before them stay.
      for (const auto& m : matches) changed.replace(m.capturedEnd(1), 2, QStringLiteral("2a"));
      out << changed;
      continue;
    }
    out << line;
  }
  return out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

}  // namespace pelorin::hub
