// Runs every file of the given folders once through a libFuzzer entry point: the CI smoke of the
// fuzz targets, built with the normal compiler. A decoder that traps ends the process.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int count = 0;
  for (const QString& folder : app.arguments().mid(1)) {
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
      QFile file(info.filePath());
      if (!file.open(QIODevice::ReadOnly)) return 2;
      const QByteArray input = file.readAll();
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
      ++count;
    }
  }
  QTextStream(stdout) << "replayed " << count << " inputs\n";
  return count > 0 ? 0 : 1;
}
