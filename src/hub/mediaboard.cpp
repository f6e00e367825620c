/*
 * Keeps one robot's media board kind in the key-value store and classifies board preset names.
 * Reading and writing share one key builder and the same two constants, so a written choice reads
 * back as the same enum value.
 */
#include "hub/mediaboard.h"

#include "store/keyvaluestore.h"

namespace pelorin::hub {

namespace {
const QLatin1String kP4("p4");
const QLatin1String kS3("s3");
}  // namespace

QString mediaBoardKey(const QString& robotId) {
  return QLatin1String("ostelmar.mediaBoard.v1.") + robotId;
}

MediaBoard readMediaBoard(const store::KeyValueStore& store, const QString& robotId) {
  const auto value = store.get(mediaBoardKey(robotId));
  if (!value) return MediaBoard::Undetected;
  if (*value == kP4) return MediaBoard::P4;
  if (*value == kS3) return MediaBoard::S3;
  return MediaBoard::Undetected;
}

void writeMediaBoard(store::KeyValueStore& store, const QString& robotId, bool isP4) {
  store.set(mediaBoardKey(robotId), isP4 ? QString(kP4) : QString(kS3));
}

bool isP4BoardPreset(const QString& boardPreset) {
  // A preset such as "X-P4-rev2" already matches on the first test.
  return boardPreset.contains(kP4, Qt::CaseInsensitive) ||
         boardPreset.contains(QLatin1String("brontal_v05"), Qt::CaseInsensitive);
}

}  // namespace pelorin::hub
