#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class QLabel;
class QPainter;
class QWidget;

// Fonts, colours and shared drawing of the settings screen.
namespace pelorin::settings::style {

inline const QColor kAmber{0xd6, 0xa4, 0x51};
inline const QColor kBrightAmber{0xf0, 0xc5, 0x75};
inline const QColor kGreen{0x00, 0xff, 0x88};
inline const QColor kCyan{0x00, 0xd4, 0xff};
inline const QColor kIvory{0xe9, 0xe4, 0xd7};
inline const QColor kMuted{0xd5, 0xdc, 0xd7, 0x7a};
inline const QColor kLine{0xd6, 0xa4, 0x51, 0x38};
inline const QColor kDanger{0xff, 0x6b, 0x5e};
inline const QColor kPanelFill{0x07, 0x0d, 0x10, 0xd0};

QFont ui(int px, int weight = QFont::Normal, qreal letterSpacing = 1.0);
// Labels, hints and small captions: the monospace face, in capitals by their text.
QFont mono(int px, int weight = QFont::Normal, qreal letterSpacing = 1.0);

// A plain-text label in `font` and `colour` on a transparent background.
QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);
void setColour(QLabel* label, const QColor& colour);
QColor withAlpha(QColor colour, int alpha);
// A muted channel's accent: the colour without its saturation, dimmed.
QColor desaturated(const QColor& colour);

// The screen's backdrop at `size`: the hero picture covering and centred, darkened by
// gradients, with a faint scan-line layer drawn from a tile.
QPixmap backdrop(QSize size);
// A module's panel: a translucent fill, a one-pixel line and amber corner marks.
void drawPanel(QPainter& painter, const QRectF& rect);
// The style sheet of the screen's standard widgets (fields, lists, buttons, scroll bars, bar).
QString sheet();

}  // namespace pelorin::settings::style
