// The reference for the idle benchmark: a bare Qt Widgets window with one label, full screen,
// doing nothing.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("idle"));
  label.showFullScreen();
  return app.exec();
}
