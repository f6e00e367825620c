/*
 * Supplies fonts, labels, colours and the pointer of the interface. load() registers the bundled
 * fonts before it sets the application font, and returns the style sheet for the caller to apply.
 * label() builds on font() and setColour(), and the setters can restyle a label later.
 */
#include "shell/theme.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "core/logging.h"

namespace pelorin::shell::theme {

QString load() {
  static bool fontsLoaded = false;
  if (!fontsLoaded) {
    // Set before the loop, so a font that fails is logged once and not tried again by a later
    // load().
    fontsLoaded = true;
    QDirIterator it(QStringLiteral(":/fonts"), {QStringLiteral("*.otf"), QStringLiteral("*.ttf")});
    while (it.hasNext()) {
      const QString path = it.next();
      if (QFontDatabase::addApplicationFont(path) < 0) qCWarning(lcShell) << "cannot load font" << path;
    }
  }
  QFont ui(QString::fromLatin1(kUiFont));
  ui.setStyleStrategy(QFont::PreferAntialias);
  QGuiApplication::setFont(ui);
  QFile sheet(QStringLiteral(":/assets/theme.qss"));
  if (!sheet.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(sheet.readAll());
}

QFont font(int px, bool mono, int weight) {
  QFont f(QString::fromLatin1(mono ? kMonoFont : kUiFont));
  f.setPixelSize(px);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setLetterSpacing(QFont::AbsoluteSpacing, mono ? 0.5 : 1.5);
  return f;
}

QLabel* label(const QString& text, int px, const QColor& colour, QWidget* parent, bool mono, int weight) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setFont(font(px, mono, weight));
  setColour(l, colour);
  l->setAttribute(Qt::WA_TranslucentBackground);
  return l;
}

void setColour(QLabel* label, const QColor& colour) {
  // name() gives "#rrggbb", so any alpha in the colour is dropped.
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
}

void setPixelSize(QLabel* label, int px) {
  // Changing a copy of the current font keeps its face, weight and letter spacing.
  QFont f = label->font();
  f.setPixelSize(px);
  label->setFont(f);
}

QCursor pointerCursor() {
  // Built on the first call and then shared; QPixmap needs the application object to exist by
  // then.
  static const QCursor cursor = [] {
    QSvgRenderer svg(QStringLiteral(":/assets/pointer-aaa.svg"));
    if (!svg.isValid()) return QCursor(Qt::CrossCursor);
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    svg.render(&p);
    // Painting has to end before the pixmap is handed to the cursor.
    p.end();
    return QCursor(pm, 8, 8);
  }();
  return cursor;
}

}  // namespace pelorin::shell::theme
