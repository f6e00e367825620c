#pragma once

#include <QByteArray>
#include <QString>

namespace pelorin::host {

// Whether legacy signatures ("Ed", made with `minisign -l` over the message itself) are taken.
// The algorithm id is not covered by any signature, so a prehashed signature relabelled as
// legacy verifies its own 64-byte BLAKE2b digest as a message. Only a channel known to sign
// the legacy way may accept them; otherwise only prehashed signatures count, as with
// `minisign -V -H`.
enum class LegacySignatures { Refused, Accepted };

// Verification of minisign (Ed25519) signatures, exactly as the minisign tool checks them.
//
// `publicKeyBase64` is the Base64 encoding of the whole two-line public key file
// ("untrusted comment: ..." and the key line). `signatureBase64` is the Base64 encoding of
// the whole four-line .minisig file. Algorithm "ED" signs the message's BLAKE2b-512 hash,
// "Ed" the message itself (only taken when `legacy` says so). The key ids must match; then
// the global signature over signature || trusted comment must verify. Any other form is
// refused.
//
// Returns an empty string on success, else the reason for the refusal. The reason never
// contains key or signature material.
QString verifyMinisign(const QByteArray& message, const QByteArray& signatureBase64, const QByteArray& publicKeyBase64,
                       LegacySignatures legacy = LegacySignatures::Refused);

// The trusted comment of a signature that verifyMinisign() accepted (for display), or an
// empty string when the signature cannot be parsed.
QString minisignTrustedComment(const QByteArray& signatureBase64);

}  // namespace pelorin::host
