/*
 * Lists the audio inputs Qt reports as MediaDevice entries and passes on Qt's signal when they
 * change; other kinds of device are not listed.
 */
#include "settings/qtmediadevices.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace pelorin::settings {

QtMediaDevices::QtMediaDevices(QObject* parent) : MediaDevices(parent), devices_(std::make_unique<QMediaDevices>()) {
  connect(devices_.get(), &QMediaDevices::audioInputsChanged, this, &MediaDevices::devicesChanged);
}

QtMediaDevices::~QtMediaDevices() = default;

std::optional<QList<MediaDevice>> QtMediaDevices::enumerate() {
  QList<MediaDevice> out;
  for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
    if (device.isNull()) continue;
    out.append(MediaDevice{QString::fromUtf8(device.id()), QString::fromLatin1(kAudioInputKind), device.description()});
  }
  // With no inputs this is an empty list, not the nullopt that stands for a failed listing.
  return out;
}

}  // namespace pelorin::settings
