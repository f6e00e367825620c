// Writes an increasing counter to a store in a loop and reports each completed write on
// standard output, so a test can kill it at any moment and check what survived.
#include <QCoreApplication>

#include <cstdio>

#include "store/localstore.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) return 2;
  pelorin::store::LocalStore store(QString::fromLocal8Bit(argv[1]));
  if (!store.isOpen()) return 3;
  const QString padding(512, QLatin1Char('x'));
  for (long i = 1;; ++i) {
    store.set(QStringLiteral("counter"), QString::number(i));
    store.set(QStringLiteral("record"), QStringLiteral("{\"n\":%1,\"pad\":\"%2\"}").arg(i).arg(padding));
    std::printf("%ld\n", i);
    std::fflush(stdout);
  }
}
