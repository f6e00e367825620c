// libFuzzer target for input validity: the first line is an input item's rules as JSON (placed in
// a one-item menu, so they pass the menu validator first), the rest is what the operator types,
// one character at a time, with DEL (0x7f) as backspace. After every key the text stays within
// the maximum length, number mode holds only number-shaped text, a refused or ignored key changes
// nothing, and a valid number-mode entry has a value.
//
// bench/deck/terminal/fuzz.sh builds and runs it (clang-14, ASan and UBSan); tests/deck/terminal
// replays the seed corpus.

#include <cstddef>
#include <cstdint>

#include "deck/terminal/fuzz/fuzzsupport.h"
#include "deck/terminal/inputrules.h"
#include "deck/terminal/vostrelmenu.h"

using namespace pelorin::terminal;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const qsizetype newline = bytes.indexOf('\n');
  if (newline < 0) return 0;
  const QVariant rules = fuzz::parseJson(bytes.left(newline));
  const QVariantMap item{{QStringLiteral("id"), QStringLiteral("in")},
                         {QStringLiteral("label"), QStringLiteral("IN")},
                         {QStringLiteral("interaction"), QVariantMap{{QStringLiteral("kind"), QStringLiteral("input")},
                                                                     {QStringLiteral("input"), rules}}}};
  const QVariantMap device{{QStringLiteral("id"), QStringLiteral("dev-1")},
                           {QStringLiteral("name"), QStringLiteral("K")}};
  const QVariantMap menuValue{{QStringLiteral("protocolVersion"), 1},
                              {QStringLiteral("menuVersion"), QStringLiteral("1")},
                              {QStringLiteral("device"), device},
                              {QStringLiteral("items"), QVariantList{item}}};
  const auto menu = parseVostrelMenu(menuValue, QStringLiteral("dev-1"));
  if (!menu) return 0;
  check(menu->items.size() == 1);
  if (!menu->items.first().input) return 0;

  InputEntry entry(*menu->items.first().input);
  check(entry.maxLength() >= 1 && entry.maxLength() <= InputEntry::kLengthCap);
  check(entry.minLength() >= 1 && entry.minLength() <= InputEntry::kLengthCap);
  const QString typed = QString::fromUtf8(bytes.mid(newline + 1));
  for (qsizetype i = 0; i < typed.size(); ++i) {
    if (typed.at(i) == QChar(0x7f)) {
      const qsizetype before = entry.text().size();
      check(entry.backspace() == (before > 0));
      check(entry.text().size() < before || before == 0);
      continue;
    }
    // A surrogate pair is one key.
    const qsizetype width = typed.at(i).isHighSurrogate() && i + 1 < typed.size() ? 2 : 1;
    const QString key = typed.mid(i, width);
    i += width - 1;
    const QString before = entry.text();
    const auto result = entry.type(key);
    check(entry.text().size() <= entry.maxLength());
    if (entry.isNumberMode()) check(isNumberShape(entry.text()));
    if (result != InputEntry::KeyResult::Appended) check(entry.text() == before);
    const bool valid = entry.isValid();
    if (valid && entry.isNumberMode()) check(entry.value().isValid());
  }
  while (entry.backspace()) {
  }
  check(entry.text().isEmpty());
  return 0;
}
