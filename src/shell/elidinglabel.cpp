/*
 * Fits a label's text to the width it has when painted, line by line, while text() stays whole.
 * Each paint computes the cut copy, brings the tooltip in line with it and draws the copy only
 * when something was cut.
 */
#include "shell/elidinglabel.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace pelorin::shell {

ElidingLabel::ElidingLabel(QWidget* parent) : ElidingLabel(QString(), parent) {}

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

QSize ElidingLabel::minimumSizeHint() const {
  const QSize natural = QLabel::minimumSizeHint();
  // What QLabel adds around the text. With several lines the whole text can measure wider than the
  // widest line, which makes this negative, hence the clamp to 0.
  const int frame = natural.width() - fontMetrics().horizontalAdvance(text());
  const int least = fontMetrics().horizontalAdvance(QStringLiteral("MMM…")) + std::max(0, frame);
  return {std::min(natural.width(), least), natural.height()};
}

QString ElidingLabel::shownText(int width) const {
  QStringList lines = text().split(QLatin1Char('\n'));
  for (QString& line : lines) line = fontMetrics().elidedText(line, Qt::ElideRight, width);
  return lines.join(QLatin1Char('\n'));
}

bool ElidingLabel::elided() const {
  // The same width as the box in paintEvent, so both agree on what is cut.
  return shownText(contentsRect().width() - 2 * margin()) != text();
}

void ElidingLabel::syncToolTip(bool elided) {
  // The tooltip of a cut text is the text itself; an own tooltip set from outside stays otherwise.
  const QString wanted = elided ? text() : QString();
  // Clears only a tooltip set here earlier, and sets nothing when the right one is already there.
  if (toolTip() != wanted && (elided || toolTip() == ownToolTip_)) {
    setToolTip(wanted);
    ownToolTip_ = wanted;
  }
}

void ElidingLabel::paintEvent(QPaintEvent* event) {
  const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  const QString shown = shownText(box.width());
  const bool cut = shown != text();
  syncToolTip(cut);
  if (!cut || !pixmap().isNull()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter p(this);
  style()->drawItemText(&p, box, QStyle::visualAlignment(layoutDirection(), alignment()), palette(), isEnabled(), shown,
                        foregroundRole());
}

}  // namespace pelorin::shell
