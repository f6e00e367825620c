#pragma once

#include <QByteArray>
#include <QString>

namespace pelorin::host {

// Verification of minisign (Ed25519) signatures, exactly as the minisign tool checks them.
//
// `publicKeyBase64` is the Base64 encoding of the whole two-line public key file
// ("untrusted comment: ..." and the key line). `signatureBase64` is the Base64 encoding of
// the whole four-line .minisig file. Algorithm "Ed" signs the message itself, "ED" its
// BLAKE2b-512 hash. The key ids must match; then the global signature over
// signature || trusted comment must verify. Any other form is refused.
//
// Returns an empty string on success, else the reason for the refusal. The reason never
// contains key or signature material.
QString verifyMinisign(const QByteArray& message, const QByteArray& signatureBase64, const QByteArray& publicKeyBase64);

// The trusted comment of a signature that verifyMinisign() accepted (for display), or an
// empty string when the signature cannot be parsed.
QString minisignTrustedComment(const QByteArray& signatureBase64);

}  // namespace pelorin::host
