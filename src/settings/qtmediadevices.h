#pragma once

#include <memory>

#include "settings/mediadevices.h"

class QMediaDevices;

namespace pelorin::settings {

// Qt Multimedia's device list: its audio inputs, with their change notification.
class QtMediaDevices final : public MediaDevices {
  Q_OBJECT
 public:
  explicit QtMediaDevices(QObject* parent = nullptr);
  ~QtMediaDevices() override;

  bool canEnumerate() const override { return true; }
  std::optional<QList<MediaDevice>> enumerate() override;

 private:
  std::unique_ptr<QMediaDevices> devices_;
};

}  // namespace pelorin::settings
