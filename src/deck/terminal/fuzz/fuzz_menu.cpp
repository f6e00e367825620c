// libFuzzer target for the cloud-menu validator: the input is a device's menu as JSON text. A menu
// that is accepted has its depth within the limit, ids that lead back to their items, and input
// items whose entries keep their documented ranges; the same text as an envelope's "menu" member
// must not fault either.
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

namespace {

void checkItems(const VostrelMenu& menu, const QList<VostrelMenuItem>& items, int depth) {
  check(depth <= kMaxMenuDepth);
  for (const VostrelMenuItem& item : items) {
    check(!item.id.isEmpty());
    check(findMenuItem(menu, item.id).has_value());
    if (item.input) {
      const InputEntry entry(*item.input);
      check(entry.maxLength() >= 1 && entry.maxLength() <= InputEntry::kLengthCap);
      check(entry.minLength() >= 1 && entry.minLength() <= InputEntry::kLengthCap);
      check(entry.text().isEmpty());
    }
    if (item.children) checkItems(menu, *item.children, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QVariant value = fuzz::parseJson(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  if (const auto menu = parseVostrelMenu(value, QStringLiteral("dev-1"))) {
    check(menu->deviceId == QLatin1String("dev-1"));
    checkItems(*menu, menu->items, 0);
  }
  (void)parseVostrelMenu(value.toMap().value(QStringLiteral("menu")), QStringLiteral("dev-1"));
  return 0;
}
