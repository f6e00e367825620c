// libFuzzer target for payment intents and their QR codes: the input is an intent as JSON text.
// An accepted intent has an id, a whole amount within the safe-integer range that formats and
// reads back exactly, a valid expiry, and a payload that encodes to a well-formed symbol or not
// at all (JSON escapes bring lone surrogates and NULs into the payload).
//
// bench/deck/terminal/fuzz.sh builds and runs it (clang-14, ASan and UBSan); tests/deck/terminal
// replays the seed corpus.

#include <cstddef>
#include <cstdint>

#include "deck/terminal/fuzz/fuzzsupport.h"
#include "deck/terminal/paymentintent.h"
#include "deck/terminal/qrmatrix.h"
#include "deck/terminal/terminaltext.h"
#include "hub/wirevalue.h"

using namespace pelorin::terminal;
using fuzz::check;

namespace {

void checkCode(const QrMatrix& code) {
  check(code.size >= 21 && code.size <= 177 && (code.size - 17) % 4 == 0);
  check(code.modules.size() == code.size * code.size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
  if (const auto intent = parsePaymentIntent(fuzz::parseJson(input))) {
    check(!intent->id.isEmpty());
    check(intent->amountCents >= -pelorin::hub::wire::kMaxSafeInteger &&
          intent->amountCents <= pelorin::hub::wire::kMaxSafeInteger);
    check(intent->expiresAt.isValid());
    QString amount = formatAmount(intent->amountCents);
    check(amount.size() >= 4 && amount.at(amount.size() - 3) == u'.');
    check(amount.remove(QLatin1Char('.')).toLongLong() == intent->amountCents);
    if (const auto code = encodeQr(intent->qrPayload)) {
      check(!intent->qrPayload.isEmpty() && !intent->qrPayload.contains(QChar(0)));
      checkCode(*code);
    }
  }
  return 0;
}
