/*
 * Draws one catalogue part as a selectable card and reports arrow keys and picture clicks as
 * signals. The constructor fixes what cannot change, namely the part, whether it is fitted and the
 * accent, and then calls setMetrics, which sizes the card, wraps the description once and places
 * the picture. paintEvent only reads that prepared state and works down the card with a running y,
 * so the heights in CardMetrics have to leave room for its steps. The part and category are held
 * by reference and must outlive the card.
 */
#include "workshop/partcard.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

#include "shell/theme.h"
#include "workshop/pictograms.h"
#include "workshop/picturekey.h"
#include "workshop/workshopstyle.h"

namespace pelorin::workshop {

namespace {

// The picture frame's width in CardMetrics::pictureSize subtracts 32, twice this padding, so the
// two have to change together.
constexpr int kPad = 16;

// Narrow cards get a taller block because the same text wraps into more lines: at a line spacing
// of 17 px, 51 px holds three lines and 68 px holds four.
int descriptionHeight(const CardMetrics& m) {
  return m.width >= 300 ? 51 : 68;
}

// `text` wrapped at `width` in as many lines as fit `height`, the last one cut with "…" when the
// text goes on.
QString fitWrapped(const QString& text, const QFont& font, int width, int height) {
  const QFontMetrics fm(font);
  // At least one line is kept even when the height is less than the font's line spacing.
  const int lines = std::max(1, height / fm.lineSpacing());
  QTextLayout layout(text, font);
  layout.beginLayout();
  QStringList shown;
  for (int i = 0; i < lines; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // On the last permitted line with text left over, everything from that line's start is handed
    // to elidedText, not just the part that fitted; otherwise there would be nothing to cut and no
    // "…".
    if (i == lines - 1 && line.textStart() + line.textLength() < text.size()) {
      shown << fm.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
      break;
    }
    shown << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return shown.join(QLatin1Char('\n'));
}

}  // namespace

PartCard::PartCard(const CatalogPart& part, const PartCategory& category, bool fitted, PictureCache& pictures,
                   shell::SoundManager& sound, QWidget* parent)
    : WorkshopKey(sound, parent), part_(part), category_(category), fitted_(fitted), accent_(style::accent(part)) {
  setAccessibleRole(QAccessible::RadioButton);
  setAccessibleName(part.name);
  setAccessibleDescription(part.sku + QStringLiteral(" // ") + part.description +
                           (fitted ? QStringLiteral(" // CURRENT COMPONENT // INSTALLED")
                                   : QStringLiteral(" // INSTALLED PRICE ") + formatPrice(part.priceMinor)));
  setSoftDisabled(fitted);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  if (!part.imageUrl.isEmpty()) {
    picture_ = new PictureKey(part.imageUrl, accent_, pictures, sound, this);
    picture_->setAccessibleName(part.name);
    picture_->setAccessibleDescription(QStringLiteral("Open full view"));
    picture_->setDimmed(fitted);
    connect(picture_, &QAbstractButton::clicked, this, [this] { emit pictureRequested(part_.id); });
  }
  // Comes after the picture key is created, so that setMetrics can give it its geometry.
  setMetrics(CardMetrics::regular());
}

void PartCard::setMetrics(const CardMetrics& metrics) {
  metrics_ = metrics;
  setFixedSize(metrics_.width, metrics_.height);
  description_ = fitWrapped(part_.description, style::ui(12, QFont::Normal, 0.3), metrics_.width - 2 * kPad,
                            descriptionHeight(metrics_));
  // The ending "…" is the sign that the text was cut; a description shown whole clears the tooltip
  // left by an earlier size.
  setToolTip(description_.endsWith(QChar(0x2026)) ? part_.description : QString());
  if (picture_) picture_->setGeometry(pictureRect());
  update();
}

QString PartCard::markText() const {
  // Fitted is tested before selected, so a fitted card reads "CURRENT" whatever its mark.
  if (fitted_) return QStringLiteral("CURRENT");
  return selected() ? QStringLiteral("✓") : QStringLiteral("SELECT");
}

QRect PartCard::pictureRect() const {
  return {QPoint(kPad, kPad), metrics_.pictureSize()};
}

void PartCard::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
      // Up gives the same step as Left, and Down the same as Right: the signal counts cards in
      // order and knows nothing of rows.
      emit stepFocus(-1);
      event->accept();
      return;
    case Qt::Key_Right:
    case Qt::Key_Down:
      emit stepFocus(1);
      event->accept();
      return;
    default:
      WorkshopKey::keyPressEvent(event);
  }
}

void PartCard::paintEvent(QPaintEvent*) {
  using namespace shell::theme;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  const int w = width();
  const int innerW = w - 2 * kPad;
  const bool lit = hovered() && !fitted_;
  const QColor ink = fitted_ ? kMuted : kText;
  const QColor accent = fitted_ ? QColor(0x6b, 0x74, 0x72) : accent_;

  // Body and frame: the accent on top, a brighter frame when selected or under the pointer.
  p.fillRect(rect(), fitted_ ? QColor(0x0b, 0x12, 0x15, 235) : style::withAlpha(kPanel, lit ? 240 : 225));
  if (selected()) p.fillRect(rect(), style::withAlpha(accent, 28));
  QColor frame = selected() ? accent : (lit ? style::withAlpha(accent, 200) : kLine);
  p.setPen(QPen(frame, selected() ? 2 : 1));
  p.setBrush(Qt::NoBrush);
  // A pen is centred on its path, so the 2 px frame is inset by 1 and the 1 px frame by 0.5 to
  // keep the whole stroke inside the widget.
  p.drawRect(selected() ? QRectF(rect()).adjusted(1, 1, -1, -1) : QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  p.fillRect(QRect(0, 0, w, 3), accent);

  // Picture area: the picture key draws the picture; without one, the category's sign.
  const QRect pic = pictureRect();
  if (!picture_) {
    p.fillRect(pic, QColor(0x05, 0x0c, 0x10));
    p.setPen(QPen(style::withAlpha(accent, 90), 1));
    p.drawRect(QRectF(pic).adjusted(0.5, 0.5, -0.5, -0.5));
    const int s = pic.height() / 2;
    drawGlyph(p, glyphFor(category_.pictogram), QRectF(pic.center().x() - s / 2.0, pic.center().y() - s / 2.0, s, s),
              accent, 1.4);
  }

  // QRect::bottom() is the last row inside the rectangle: a 180 px picture starting at 16 ends at
  // 195, so the name starts at 209.
  int y = pic.bottom() + 14;
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(style::ui(16, QFont::Bold, 1.2));
  p.setPen(ink);
  p.drawText(QRect(kPad, y, innerW, 22), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(p.font()).elidedText(part_.name, Qt::ElideRight, innerW));
  y += 24;
  p.setFont(style::mono(11));
  p.setPen(accent);
  p.drawText(QRect(kPad, y, innerW, 16), Qt::AlignLeft | Qt::AlignVCenter, part_.sku);
  y += 20;
  // Must be the font setMetrics measured with, because the line breaks are already in description_
  // and no word wrap is asked for here.
  p.setFont(style::ui(12, QFont::Normal, 0.3));
  p.setPen(fitted_ ? style::withAlpha(kMuted, 170) : kMuted);
  const int descH = descriptionHeight(metrics_);
  p.drawText(QRect(kPad, y, innerW, descH), Qt::AlignLeft | Qt::AlignTop, description_);
  // Advances by the reserved height, not by the lines used, so figures and footers line up across
  // cards with short and long descriptions.
  y += descH + 10;

  // Figures: three columns, each label above its value.
  const int colW = innerW / 3;
  for (int i = 0; i < 3; ++i) {
    const PartFigure& s = part_.figures[size_t(i)];
    // On a 320 px card the inner 288 px give columns 96 px apart and 90 px wide; the 6 px left
    // over keep neighbouring values from touching.
    const QRect col(kPad + i * colW, y, colW - 6, 44);
    p.setFont(style::mono(9));
    p.setPen(kMuted);
    p.drawText(QRect(col.x(), col.y(), col.width(), 13), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(s.label, Qt::ElideRight, col.width()));
    p.setFont(style::ui(11, QFont::Bold, 0.4));
    p.setPen(fitted_ ? kMuted : style::tone(s.tone));
    p.drawText(QRect(col.x(), col.y() + 14, col.width(), 30), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, s.value);
  }
  y += 52;

  // Footer: price (or the current component) and the mark.
  p.fillRect(QRect(kPad, y, innerW, 1), kLine);
  y += 10;
  p.setFont(style::mono(9));
  p.setPen(kMuted);
  p.drawText(QRect(kPad, y, innerW, 13), Qt::AlignLeft | Qt::AlignVCenter,
             fitted_ ? QStringLiteral("CURRENT COMPONENT") : QStringLiteral("INSTALLED PRICE"));
  p.setFont(fitted_ ? style::ui(15, QFont::Bold, 1.5) : style::mono(19, QFont::Bold));
  p.setPen(fitted_ ? kMuted : kWarm);
  p.drawText(QRect(kPad, y + 14, innerW, 26), Qt::AlignLeft | Qt::AlignVCenter,
             fitted_ ? QStringLiteral("INSTALLED") : formatPrice(part_.priceMinor));

  const QString mark = markText();
  p.setFont(style::ui(12, QFont::Bold, 1.5));
  // The text gets 12 px on each side, with a floor of 40 px so that the lone check mark still has
  // a pill of usable width; the pill grows leftwards from the right padding.
  const int markW = std::max(40, QFontMetrics(p.font()).horizontalAdvance(mark) + 24);
  const QRect pill(w - kPad - markW, y + 8, markW, 30);
  if (selected()) {
    p.fillRect(pill, accent);
    p.setPen(kBgDarker);
  } else {
    p.setPen(QPen(fitted_ ? kLine : (lit ? accent : kLine), 1));
    p.drawRect(QRectF(pill).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(fitted_ ? kMuted : (lit ? accent : kText));
  }
  p.drawText(pill, Qt::AlignCenter, mark);

  if (showsFocusRing()) style::drawFocusRing(p, rect());
}

}  // namespace pelorin::workshop
