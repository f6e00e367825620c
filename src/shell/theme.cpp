#include "shell/theme.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

#include "core/logging.h"

namespace pelorin::shell::theme {

QString load() {
  static bool fontsLoaded = false;
  if (!fontsLoaded) {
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

}  // namespace pelorin::shell::theme
