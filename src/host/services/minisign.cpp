/*
 * Parses minisign keys and signatures into fixed-size structs and checks them with libsodium.
 * verifyMinisign() parses the key, then the signature, and compares the policy and key ids before
 * any cryptography runs. It then makes two checks with the same key: one over the message or its
 * hash, one over the first signature joined with the trusted comment. Parsers return nullopt and
 * put the reason in `why`; the first failure ends the whole check.
 */
#include "host/services/minisign.h"

#include <sodium.h>

#include <QList>

#include <array>
#include <optional>

namespace pelorin::host {
namespace {

constexpr char kUntrustedPrefix[] = "untrusted comment: ";
constexpr char kTrustedPrefix[] = "trusted comment: ";
constexpr int kKeyIdBytes = 8;

struct PublicKey {
  std::array<unsigned char, kKeyIdBytes> keyId{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// `sig` covers the message or its hash, as `prehashed` tells; `globalSig` covers the bytes of
// `sig` followed by `trustedComment`.
struct Signature {
  bool prehashed = false;
  std::array<unsigned char, kKeyIdBytes> keyId{};
  std::array<unsigned char, crypto_sign_BYTES> sig{};
  QByteArray trustedComment;
  std::array<unsigned char, crypto_sign_BYTES> globalSig{};
};

bool sodiumReady() {
  // sodium_init() returns 1 when the library is already initialised and -1 on failure, hence >= 0.
  // The static runs it once, so a failure also stays for the life of the process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict Base64: only the canonical encoding of its bytes is accepted, so that no two texts
// decode to the same bytes.
std::optional<QByteArray> strictBase64(const QByteArray& text) {
  auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return std::nullopt;
  // Encoding again exposes stray bits in the last character: "QQ==" and "QR==" both stand for the
  // byte "A", which encodes as "QQ==", so "QR==" is refused.
  if (result.decoded.toBase64() != text) return std::nullopt;
  return result.decoded;
}

// Splits a text file into lines; each line must end with "\n" (a "\r" before it is dropped,
// as minisign does). The final newline may be missing.
QList<QByteArray> splitLines(const QByteArray& text) {
  QList<QByteArray> lines = text.split('\n');
  // Only one empty tail is dropped: "a\nb\n" gives two lines, while "a\nb\n\n" gives three and
  // fails the callers' exact line counts.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  for (QByteArray& line : lines) {
    if (line.endsWith('\r')) line.chop(1);
  }
  return lines;
}

// Base64 is undone twice: once for the whole file, then for the key line inside it. `why` must not
// be null and is written only on failure.
std::optional<PublicKey> parsePublicKey(const QByteArray& base64, QString* why) {
  const auto file = strictBase64(base64);
  if (!file) {
    *why = QStringLiteral("the public key is not valid Base64");
    return std::nullopt;
  }
  const QList<QByteArray> lines = splitLines(*file);
  if (lines.size() != 2 || !lines[0].startsWith(kUntrustedPrefix)) {
    *why = QStringLiteral("the public key is not a minisign public key file");
    return std::nullopt;
  }
  const auto raw = strictBase64(lines[1]);
  // The key line holds a 2-byte algorithm id, the 8-byte key id and the 32-byte key, 42 bytes in
  // all. The exact size check is what keeps the fixed copies below within bounds.
  if (!raw || raw->size() != 2 + kKeyIdBytes + int(crypto_sign_PUBLICKEYBYTES) || !raw->startsWith("Ed")) {
    *why = QStringLiteral("the public key is not an Ed25519 minisign key");
    return std::nullopt;
  }
  PublicKey key;
  std::copy_n(raw->constData() + 2, kKeyIdBytes, key.keyId.begin());
  std::copy_n(raw->constData() + 2 + kKeyIdBytes, key.key.size(), key.key.begin());
  return key;
}

std::optional<Signature> parseSignature(const QByteArray& base64, QString* why) {
  const auto file = strictBase64(base64);
  if (!file) {
    *why = QStringLiteral("the signature is not valid Base64");
    return std::nullopt;
  }
  const QList<QByteArray> lines = splitLines(*file);
  if (lines.size() != 4 || !lines[0].startsWith(kUntrustedPrefix) || !lines[2].startsWith(kTrustedPrefix)) {
    *why = QStringLiteral("the signature is not a minisign signature file");
    return std::nullopt;
  }
  const auto sigLine = strictBase64(lines[1]);
  // 2 + 8 + 64 = 74 bytes, checked before the copies below read at fixed offsets.
  if (!sigLine || sigLine->size() != 2 + kKeyIdBytes + int(crypto_sign_BYTES)) {
    *why = QStringLiteral("the signature line is malformed");
    return std::nullopt;
  }
  Signature sig;
  // The two ids differ only in the case of the second letter, so this comparison must stay
  // case-sensitive.
  const QByteArray alg = sigLine->left(2);
  if (alg == "Ed") {
    sig.prehashed = false;
  } else if (alg == "ED") {
    sig.prehashed = true;
  } else {
    *why = QStringLiteral("the signature algorithm is not supported");
    return std::nullopt;
  }
  std::copy_n(sigLine->constData() + 2, kKeyIdBytes, sig.keyId.begin());
  std::copy_n(sigLine->constData() + 2 + kKeyIdBytes, sig.sig.size(), sig.sig.begin());
  // sizeof counts the terminating zero: 18 - 1 = 17 characters are cut off. The prefix must go,
  // since the global signature covers only the text after it.
  sig.trustedComment = lines[2].mid(int(sizeof kTrustedPrefix) - 1);
  const auto global = strictBase64(lines[3]);
  if (!global || global->size() != int(crypto_sign_BYTES)) {
    *why = QStringLiteral("the global signature is malformed");
    return std::nullopt;
  }
  std::copy_n(global->constData(), sig.globalSig.size(), sig.globalSig.begin());
  return sig;
}

}  // namespace

QString verifyMinisign(const QByteArray& message, const QByteArray& signatureBase64, const QByteArray& publicKeyBase64,
                       LegacySignatures legacy) {
  if (!sodiumReady()) return QStringLiteral("the signature library could not be initialised");
  QString why;
  // Surrounding whitespace is removed here because strictBase64() compares the text exactly and
  // would refuse even a trailing newline.
  const auto key = parsePublicKey(publicKeyBase64.trimmed(), &why);
  if (!key) return why;
  const auto sig = parseSignature(signatureBase64.trimmed(), &why);
  if (!sig) return why;
  if (!sig->prehashed && legacy != LegacySignatures::Accepted) {
    return QStringLiteral("legacy signatures are not accepted; the package must be signed prehashed");
  }
  // The ids only tell which key was meant and give a clearer reason; the Ed25519 checks below
  // decide.
  if (sig->keyId != key->keyId) {
    return QStringLiteral("the signature was made with a different key");
  }

  const auto* data = reinterpret_cast<const unsigned char*>(message.constData());
  int rc = -1;
  if (sig->prehashed) {
    // BYTES_MAX is 64, which makes this unkeyed BLAKE2b-512. Another length would give a different
    // hash, not a shortened one, and no signature would match.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data, size_t(message.size()), nullptr, 0);
    rc = crypto_sign_verify_detached(sig->sig.data(), hash.data(), hash.size(), key->key.data());
  } else {
    rc = crypto_sign_verify_detached(sig->sig.data(), data, size_t(message.size()), key->key.data());
  }
  if (rc != 0) return QStringLiteral("the signature does not match the package");

  // Raw signature bytes first, then the comment: this order is part of the format and ties the
  // comment to this one signature.
  QByteArray signedComment(reinterpret_cast<const char*>(sig->sig.data()), int(sig->sig.size()));
  signedComment += sig->trustedComment;
  rc = crypto_sign_verify_detached(sig->globalSig.data(),
                                   reinterpret_cast<const unsigned char*>(signedComment.constData()),
                                   size_t(signedComment.size()), key->key.data());
  if (rc != 0) return QStringLiteral("the trusted comment signature does not match");
  return {};
}

// Only parses and checks no signature, so call it after verifyMinisign() has accepted the same
// text.
QString minisignTrustedComment(const QByteArray& signatureBase64) {
  QString why;
  const auto sig = parseSignature(signatureBase64.trimmed(), &why);
  return sig ? QString::fromUtf8(sig->trustedComment) : QString();
}

}  // namespace pelorin::host
