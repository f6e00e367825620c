/*
 * Supplies the look of the settings widgets in three forms: fonts and labels coloured through
 * their palette, pictures drawn with QPainter, and one style sheet. The functions keep no state
 * between calls. The sheet has no QLabel rule, which leaves label colours to setColour(), and a
 * screen that calls backdrop() should keep the pixmap, since each call draws it anew.
 */
#include "settings/settingsstyle.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "shell/theme.h"

namespace pelorin::settings::style {

// Sizes are in pixels, so text keeps its proportion to the fixed margins. The spacing is added in
// pixels too: 5.0 puts 5 px more between letters at any font size.
QFont ui(int px, int weight, qreal letterSpacing) {
  QFont f(QString::fromLatin1(shell::theme::kUiFont));
  f.setPixelSize(px);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

// Takes its family from the theme, while sheet() spells its font name out; a change of font has to
// be made in both.
QFont mono(int px, int weight, qreal letterSpacing) {
  QFont f(QString::fromLatin1(shell::theme::kMonoFont));
  f.setPixelSize(px);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

// The format is set before the text, so a text that contains markup is shown as written and not as
// rich text.
QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  l->setFont(font);
  l->setAttribute(Qt::WA_TranslucentBackground);
  setColour(l, colour);
  return l;
}

// QLabel draws with WindowText. setColor() without a colour group covers the disabled and inactive
// states as well, so the label looks the same in each.
void setColour(QLabel* label, const QColor& colour) {
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, colour);
  pal.setColor(QPalette::Text, colour);
  label->setPalette(pal);
}

QColor withAlpha(QColor colour, int alpha) {
  colour.setAlpha(alpha);
  return colour;
}

// The product comes first, as 6 / 10 alone is 0 in integers. For (214, 164, 81), qGray gives 168
// and 168 * 6 / 10 gives 100 for each channel; white ends at 153. rgb() ignores alpha, so it is
// passed on separately.
QColor desaturated(const QColor& colour) {
  const int grey = qGray(colour.rgb());
  return QColor(grey * 6 / 10, grey * 6 / 10, grey * 6 / 10, colour.alpha());
}

QPixmap backdrop(QSize size) {
  // QPainter cannot open on a null pixmap, so an empty size is raised to at least 1 by 1.
  size = size.expandedTo(QSize(1, 1));
  QPixmap pm(size);
  pm.fill(shell::theme::kBgDarker);
  QPainter p(&pm);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPixmap hero(QStringLiteral(":/assets/hero.jpg"));
  if (!hero.isNull()) {
    // Covers the whole area and crops the excess evenly. A 1600x800 picture on 1000x1000 becomes
    // 2000x1000 and starts at x = -500.
    const QSize covered = hero.size().scaled(size, Qt::KeepAspectRatioByExpanding);
    const QPoint at((size.width() - covered.width()) / 2, (size.height() - covered.height()) / 2);
    p.drawPixmap(QRect(at, covered), hero);
  }
  // Darkened from the top and towards the edges, warmer at the centre.
  QLinearGradient shade(0, 0, 0, size.height());
  // Alpha 200 at 45% of the height lets about a fifth of the picture through; 235 at the top and
  // 245 at the bottom leave far less.
  shade.setColorAt(0, QColor(4, 8, 11, 235));
  shade.setColorAt(0.45, QColor(4, 8, 11, 200));
  shade.setColorAt(1, QColor(4, 8, 11, 245));
  p.fillRect(QRect(QPoint(), size), shade);
  QRadialGradient glow(QPointF(size.width() * 0.3, size.height() * 0.2), size.width() * 0.7);
  glow.setColorAt(0, withAlpha(kAmber, 26));
  glow.setColorAt(0.6, withAlpha(kCyan, 6));
  glow.setColorAt(1, Qt::transparent);
  p.fillRect(QRect(QPoint(), size), glow);
  // Scan lines as a tile brush: one fill for the whole picture.
  QPixmap tile(4, 3);
  // A new pixmap's contents are undefined, so it is cleared first. The inner scope ends the tile's
  // painter before the brush uses the tile.
  tile.fill(Qt::transparent);
  {
    QPainter tp(&tile);
    tp.fillRect(0, 0, 4, 1, QColor(0, 0, 0, 60));
    tp.fillRect(1, 2, 1, 1, withAlpha(kAmber, 10));
  }
  p.fillRect(QRect(QPoint(), size), QBrush(tile));
  return pm;
}

void drawPanel(QPainter& painter, const QRectF& rect) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(rect, kPanelFill);
  painter.setPen(QPen(kLine, 1));
  // A 1 px outline covers one pixel more than the rectangle's size, hence the -1: a panel 100 px
  // wide is drawn from pixel 0 to 99. drawRect() also fills with the current brush, so the painter
  // should arrive without one.
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
  // Corner marks.
  const QRectF r = rect.adjusted(0, 0, -1, -1);
  const qreal m = 10;
  painter.setPen(QPen(kAmber, 2));
  painter.drawLine(r.topLeft(), r.topLeft() + QPointF(m, 0));
  painter.drawLine(r.topLeft(), r.topLeft() + QPointF(0, m));
  painter.drawLine(r.bottomRight(), r.bottomRight() - QPointF(m, 0));
  painter.drawLine(r.bottomRight(), r.bottomRight() - QPointF(0, m));
  painter.restore();
}

// Buttons get their look from the "role" property, as build() does with "settingsBack". Set it
// before the button is first styled, since Qt does not reapply the sheet when a property changes.
QString sheet() {
  return QStringLiteral(
      "QScrollArea#SettingsScroll { background: transparent; border: none; }"
      "QScrollArea#SettingsScroll > QWidget > QWidget { background: transparent; }"
      "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
      "QScrollBar::handle:vertical { background: #d6a45155; min-height: 30px; }"
      "QScrollBar::handle:vertical:hover { background: #d6a451; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"
      "QLineEdit, QComboBox { background: #05090bcc; color: #e9e4d7; border: 1px solid #d6a45155;"
      "  padding: 6px 10px; font-family: 'JetBrains Mono'; font-size: 13px;"
      "  selection-background-color: #d6a451; selection-color: #05090b; }"
      "QLineEdit:focus, QComboBox:focus, QComboBox:hover { border-color: #f0c575; }"
      "QComboBox::drop-down { border: none; width: 24px; }"
      "QComboBox QAbstractItemView { background: #070d10; color: #e9e4d7; border: 1px solid #d6a451;"
      "  selection-background-color: #d6a45140; selection-color: #f0c575; outline: none; }"
      "QPushButton[role=\"settingsAction\"] { background: #05090bb0; color: #d6a451; border: 1px solid #d6a45166;"
      "  padding: 7px 14px; font-family: 'JetBrains Mono'; font-size: 12px; font-weight: bold; letter-spacing: 1px; }"
      "QPushButton[role=\"settingsAction\"]:hover, QPushButton[role=\"settingsAction\"]:focus {"
      "  border-color: #f0c575; color: #f0c575; }"
      "QPushButton[role=\"settingsAction\"]:disabled { color: #d5dcd74d; border-color: #d5dcd726; }"
      "QPushButton[role=\"settingsPrimary\"] { background: #d6a451; color: #05090b; border: 1px solid #f0c575;"
      "  padding: 7px 14px; font-family: 'JetBrains Mono'; font-size: 12px; font-weight: bold; letter-spacing: 1px; }"
      "QPushButton[role=\"settingsPrimary\"]:hover, QPushButton[role=\"settingsPrimary\"]:focus {"
      "  background: #f0c575; }"
      "QPushButton[role=\"settingsPrimary\"]:disabled { background: #d6a45133; color: #05090b99;"
      "  border-color: #d6a45155; }"
      "QPushButton[role=\"settingsBack\"] { background: #05090bb0; color: #e9e4d7; border: 1px solid #d6a45166;"
      "  padding: 8px 16px; font-family: 'JetBrains Mono'; font-size: 13px; font-weight: bold; letter-spacing: 2px; }"
      "QPushButton[role=\"settingsBack\"]:hover, QPushButton[role=\"settingsBack\"]:focus {"
      "  border-color: #f0c575; color: #f0c575; }"
      "QProgressBar { background: #05090bcc; border: 1px solid #d6a45155; height: 8px; max-height: 8px; }"
      "QProgressBar::chunk { background: #d6a451; }"
      "QPlainTextEdit { background: #05090b99; color: #e9e4d7; border: 1px solid #d6a45133;"
      "  font-family: 'JetBrains Mono'; font-size: 12px; }");
}

}  // namespace pelorin::settings::style
