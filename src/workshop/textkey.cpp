/*
 * Measures and paints a key made of an optional boxed badge, an optional sign and a caption. The
 * size hint and the painting add up the same parts with the same paddings, so a width changed in
 * one has to be changed in the other. The setters store their value, then ask for a new layout
 * and, where needed, a repaint. Hover, soft-disabled state and the focus ring's visibility are
 * asked of the base class.
 */
#include "workshop/textkey.h"

#include <QFontMetrics>
#include <QPainter>

#include "shell/theme.h"
#include "workshop/workshopstyle.h"

namespace pelorin::workshop {

namespace {

constexpr int kPadX = 16;
constexpr int kGap = 8;

}  // namespace

TextKey::TextKey(const QString& text, shell::SoundManager& sound, QWidget* parent) : WorkshopKey(sound, parent) {
  setText(text);
  setFont(style::ui(px_, QFont::Bold, 1.5));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TextKey::setLook(Look look) {
  if (look_ == look) return;
  look_ = look;
  updateGeometry();
  update();
}

void TextKey::setGlyph(std::optional<Glyph> glyph, bool trailing) {
  if (glyph_ == glyph && trailing_ == trailing) return;
  glyph_ = glyph;
  trailing_ = trailing;
  updateGeometry();
  update();
}

void TextKey::setBadge(const QString& badge) {
  badge_ = badge;
  updateGeometry();
  update();
}

// The badge, the sign and the height are all derived from this size, so they scale with the
// caption. No update() is needed, as a changed font repaints the widget by itself.
void TextKey::setFontPixelSize(int px) {
  px_ = px;
  setFont(style::ui(px_, QFont::Bold, 1.5));
  updateGeometry();
}

QSize TextKey::sizeHint() const {
  const int h = px_ + 22;
  // An icon key is square and its caption is not measured: at the default size of 13 it is 35 by
  // 35.
  if (look_ == Look::Icon) return {h, h};
  const QFontMetrics fm(font());
  // A literal "&" is stored as "&&" but drawn as one character, so "A && B" is measured as "A &
  // B".
  int w = 2 * kPadX + fm.horizontalAdvance(text().replace(QLatin1String("&&"), QLatin1String("&")));
  // At the default size a sign adds 13 + 4 + 8 = 25 pixels.
  if (glyph_) w += px_ + 4 + kGap;
  if (!badge_.isEmpty()) w += QFontMetrics(style::mono(px_ - 2, QFont::Bold)).horizontalAdvance(badge_) + 12 + kGap;
  return {w, h};
}

void TextKey::paintEvent(QPaintEvent*) {
  using namespace shell::theme;
  QPainter p(this);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // A soft-disabled key may still be enabled for Qt and receive hover and presses, so it is ruled
  // out separately here.
  const bool lit = (hovered() || isDown()) && isEnabled() && !softDisabled();
  const qreal fade = (!isEnabled() || softDisabled()) ? 0.45 : 1.0;
  p.setOpacity(fade);

  QColor line = kLine, fill = style::withAlpha(kPanel, 200), ink = kText;
  switch (look_) {
    case Look::Primary:
      fill = lit ? kAccent.lighter(110) : kAccent;
      line = kAccent;
      ink = kBgDarker;
      break;
    case Look::Danger:
      fill = style::withAlpha(kDanger, lit ? 70 : 36);
      line = kDanger;
      ink = lit ? QColor(Qt::white) : kDanger;
      break;
    case Look::Quiet:
      fill = Qt::transparent;
      line = lit ? kAccent : Qt::transparent;
      ink = lit ? kAccent : kMuted;
      break;
    case Look::Outline:
    case Look::Icon:
      line = lit ? kAccent : kLine;
      ink = lit ? kAccent : kText;
      if (isDown()) fill = QColor(0x0f, 0x2a, 0x2c);
      break;
  }
  p.setPen(QPen(line, 1));
  p.setBrush(fill);
  p.drawRect(r);

  if (look_ == Look::Icon) {
    // The inset of 9 leaves a 35-pixel key a sign of 17 pixels, the same px_ + 4 as beside a
    // caption.
    if (glyph_) drawGlyph(p, *glyph_, QRectF(rect()).adjusted(9, 9, -9, -9), ink, 2.0);
  } else {
    qreal x = kPadX;
    const qreal cy = height() / 2.0;
    if (!badge_.isEmpty()) {
      const QFont bf = style::mono(px_ - 2, QFont::Bold);
      const qreal bw = QFontMetrics(bf).horizontalAdvance(badge_) + 12;
      const QRectF box(x, cy - (px_ + 6) / 2.0, bw, px_ + 6);
      p.setPen(QPen(style::withAlpha(ink, 160), 1));
      p.setBrush(Qt::NoBrush);
      p.drawRect(box);
      p.setFont(bf);
      p.drawText(box, Qt::AlignCenter, badge_);
      x += bw + kGap;
    }
    const qreal g = px_ + 4;
    if (glyph_ && !trailing_) {
      drawGlyph(p, *glyph_, QRectF(x, cy - g / 2, g, g), ink, 2.0);
      x += g + kGap;
    }
    p.setPen(ink);
    p.setFont(font());
    const QFontMetrics fm(font());
    const QString shown = text();
    // replace() changes the string it is called on, so it works on a copy. The drawing below needs
    // the doubled "&&", which TextShowMnemonic turns into one "&".
    const qreal tw = fm.horizontalAdvance(QString(shown).replace(QLatin1String("&&"), QLatin1String("&")));
    p.drawText(QRectF(x, 0, tw + 2, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, shown);
    x += tw + kGap;
    if (glyph_ && trailing_) drawGlyph(p, *glyph_, QRectF(x, cy - g / 2, g, g), ink, 2.0);
  }
  // Restores full opacity so that the focus ring stays clear on a faded key.
  p.setOpacity(1.0);
  if (showsFocusRing()) style::drawFocusRing(p, rect());
}

}  // namespace pelorin::workshop
