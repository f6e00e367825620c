// libFuzzer target for what the comms terminal reads from peers: cloud menus (with the input
// rules of every input item), device patterns matched against 64 KB subjects, payment intents
// and their QR codes. The first byte picks the record; the rest is its JSON text (or, for a
// pattern, the pattern's line followed by the subject). Every result is checked against its
// documented range; a violation traps.
//
// bench/deck/terminal/fuzz.sh builds and runs it (clang-14, ASan and UBSan); tests/deck/terminal
// replays the seed corpus.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

#include "deck/terminal/inputpattern.h"
#include "deck/terminal/inputrules.h"
#include "deck/terminal/paymentintent.h"
#include "deck/terminal/qrmatrix.h"
#include "deck/terminal/terminaltext.h"
#include "deck/terminal/vostrelmenu.h"
#include "hub/wirevalue.h"

using namespace pelorin::terminal;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

QVariant parse(const QByteArray& text) {
  const QJsonDocument doc = QJsonDocument::fromJson(text);
  return doc.isObject()  ? QVariant(doc.object().toVariantMap())
         : doc.isArray() ? QVariant(doc.array().toVariantList())
                         : QVariant();
}

void checkItems(const VostrelMenu& menu, const QList<VostrelMenuItem>& items, int depth, const QString& typed) {
  check(depth <= kMaxMenuDepth);
  for (const VostrelMenuItem& item : items) {
    check(!item.id.isEmpty());
    check(findMenuItem(menu, item.id).has_value());
    if (item.input) {
      InputEntry entry(*item.input);
      check(entry.maxLength() >= 1 && entry.maxLength() <= InputEntry::kLengthCap);
      check(entry.minLength() >= 1 && entry.minLength() <= InputEntry::kLengthCap);
      for (const QChar c : typed) {
        const auto before = entry.text();
        const auto result = entry.type(QString(c));
        check(entry.text().size() <= entry.maxLength());
        if (entry.isNumberMode()) check(isNumberShape(entry.text()));
        if (result != InputEntry::KeyResult::Appended) check(entry.text() == before);
      }
      if (entry.isValid() && entry.isNumberMode()) check(entry.value().isValid());
      while (entry.backspace()) {
      }
      check(entry.text().isEmpty());
    }
    if (item.children) checkItems(menu, *item.children, depth + 1, typed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 3;
  const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

  if (mode == 0) {
    const QVariant value = parse(input);
    const auto menu = parseVostrelMenu(value, QStringLiteral("dev-1"));
    if (menu) {
      check(menu->deviceId == QLatin1String("dev-1"));
      checkItems(*menu, menu->items, 0, QStringLiteral("-12.5.0x\u0663 "));
    }
    (void)parseVostrelMenu(value.toMap().value(QStringLiteral("menu")), QStringLiteral("dev-1"));
    return 0;
  }

  if (mode == 1) {
    if (const auto intent = parsePaymentIntent(parse(input))) {
      check(!intent->id.isEmpty());
      check(intent->amountCents >= -pelorin::hub::wire::kMaxSafeInteger &&
            intent->amountCents <= pelorin::hub::wire::kMaxSafeInteger);
      check(intent->expiresAt.isValid());
      QString amount = formatAmount(intent->amountCents);
      check(amount.size() >= 4 && amount.at(amount.size() - 3) == u'.');
      check(amount.remove(QLatin1Char('.')).toLongLong() == intent->amountCents);
      if (const auto code = encodeQr(intent->qrPayload)) {
        check(code->size >= 21 && code->size <= 177 && (code->size - 17) % 4 == 0);
        check(code->modules.size() == code->size * code->size);
      }
    }
    // The raw bytes as UTF-16 too: lone surrogates and NULs reach the encoder.
    const QString raw = QString::fromUtf16(reinterpret_cast<const char16_t*>(input.constData()), input.size() / 2);
    if (const auto code = encodeQr(raw)) {
      check(!raw.isEmpty() && !raw.contains(QChar(0)));
      check(code->size >= 21 && code->size <= 177);
    }
    return 0;
  }

  // A pattern and a subject of 64 KB: RE2 answers in time linear in the subject, silently.
  const qsizetype newline = input.indexOf('\n');
  const QString pattern = QString::fromUtf8(newline < 0 ? input : input.left(newline));
  QByteArray seed = newline < 0 ? QByteArray("a") : input.mid(newline + 1);
  if (seed.isEmpty()) seed = "a";
  QByteArray subject;
  subject.reserve(64 * 1024);
  while (subject.size() < 64 * 1024) subject += seed;
  subject.truncate(64 * 1024);
  const InputPattern compiled(pattern);
  const bool matched = compiled.matches(QString::fromUtf8(subject));
  check(compiled.isValid() || !matched);
  return 0;
}
