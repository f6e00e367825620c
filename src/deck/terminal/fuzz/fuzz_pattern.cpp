// libFuzzer target for device patterns: the first line is the pattern, the rest seeds a 64 kB (64 000 bytes)
// subject (repeated to length). RE2 compiles and matches in time linear in the subject and prints
// nothing; a pattern it refuses never matches.
//
// bench/deck/terminal/fuzz.sh builds and runs it (clang-14, ASan and UBSan); tests/deck/terminal
// replays the seed corpus.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "deck/terminal/fuzz/fuzzsupport.h"
#include "deck/terminal/inputpattern.h"

using namespace pelorin::terminal;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  const qsizetype newline = input.indexOf('\n');
  const QString pattern = QString::fromUtf8(newline < 0 ? input : input.left(newline));
  QByteArray seed = newline < 0 ? QByteArray("a") : input.mid(newline + 1);
  if (seed.isEmpty()) seed = "a";
  static QByteArray subject;
  subject.resize(64000);  // 64 kB; its UTF-16 copy stays within the sanitizer allocator's pooled sizes
  // The seed once, then the filled part doubled: a handful of copies, not one per repetition.
  qsizetype filled = std::min(seed.size(), subject.size());
  std::memcpy(subject.data(), seed.constData(), size_t(filled));
  while (filled < subject.size()) {
    const qsizetype n = std::min(filled, subject.size() - filled);
    std::memcpy(subject.data() + filled, subject.constData(), size_t(n));
    filled += n;
  }
  const InputPattern compiled(pattern);
  const bool matched = compiled.matches(QString::fromUtf8(subject));
  check(compiled.isValid() || !matched);
  return 0;
}
