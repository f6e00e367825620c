#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace pelorin::settings {

// The kind of a capture device that records sound.
inline constexpr char kAudioInputKind[] = "audioinput";

// One device as the platform lists it.
struct MediaDevice {
  QString id;
  QString kind;
  QString label;  // may be empty (before the operator has allowed access, on some platforms)

  bool operator==(const MediaDevice&) const = default;
};

// The platform's media devices, as narrow as the settings screen needs them: one real form
// (QtMediaDevices) and a fake for tests.
class MediaDevices : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~MediaDevices() override = default;

  // Whether the platform can list devices at all.
  virtual bool canEnumerate() const = 0;
  // The devices in the platform's order (any kind); nothing when the listing failed.
  virtual std::optional<QList<MediaDevice>> enumerate() = 0;

 signals:
  // The platform's device-change notification (a device was plugged in or out).
  void devicesChanged();
};

}  // namespace pelorin::settings
