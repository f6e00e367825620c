#pragma once

#include <QString>

namespace pelorin::store {
class KeyValueStore;
}

namespace pelorin::hub {

// The robot's media board as the deck knows it: "p4" carries audio and video over WebRTC, "s3"
// sends frames through the hub and takes camera commands. Until some source names the board it is
// undetected.
enum class MediaBoard { Undetected, P4, S3 };

// "ostelmar.mediaBoard.v1.<robotId>"; the value is plain text, "p4" or "s3".
QString mediaBoardKey(const QString& robotId);

// The stored choice. Any value other than exactly "p4" or "s3" (a capital "P4" included), a
// missing key or a store that cannot be read gives Undetected.
MediaBoard readMediaBoard(const store::KeyValueStore& store, const QString& robotId);

// Stores "p4" when `isP4`, else "s3"; a store error is dropped.
void writeMediaBoard(store::KeyValueStore& store, const QString& robotId, bool isP4);

// Whether a board preset names a "p4" board: it contains "p4" or "brontal_v05" anywhere,
// compared without regard to case. Callers decide nothing on an empty preset.
bool isP4BoardPreset(const QString& boardPreset);

}  // namespace pelorin::hub
