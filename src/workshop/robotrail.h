#pragma once

#include <QPixmap>
#include <QWidget>

#include "account/records.h"
#include "workshop/partscatalogue.h"

class QLabel;

namespace pelorin::shell {
class SoundManager;
}

namespace pelorin::workshop {

class ChassisKey;
class PictureCache;

// The robot's picture: for a custom build the configuration's picture, otherwise a drawn track
// rig (left track, deck, right track) in the platform's proportions; over it a status lamp in the
// robot's availability colour.
class RobotPicture : public QWidget {
  Q_OBJECT
 public:
  RobotPicture(const RobotConfiguration& configuration, const ChassisPlatform& platform, PictureCache& pictures,
               QWidget* parent = nullptr);
  void setAvailability(const QString& availability);
  QString availability() const { return availability_; }
  // Whether the configuration's picture is shown (else the drawn rig).
  bool showsPicture() const;
  static QColor lampColour(const QString& availability);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const RobotConfiguration& configuration_;
  const ChassisPlatform& platform_;
  PictureCache& pictures_;
  QString availability_;
  QPixmap rig_;  // the drawn rig at the current size
};

// The robot rail ("Selected Brontal"): picture, name, id and the chassis key.
class RobotRail : public QWidget {
  Q_OBJECT
 public:
  RobotRail(const account::BrontalRecord& robot, const RobotConfiguration& configuration,
            const ChassisPlatform& platform, int galleryCount, PictureCache& pictures, shell::SoundManager& sound,
            QWidget* parent = nullptr);
  void setRobot(const account::BrontalRecord& robot);
  void setCompact(bool compact);
  RobotPicture* picture() const { return picture_; }
  ChassisKey* chassisKey() const { return chassis_; }
  QLabel* nameLabel() const { return name_; }
  QLabel* idLabel() const { return id_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  RobotPicture* picture_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* id_ = nullptr;
  ChassisKey* chassis_ = nullptr;
};

}  // namespace pelorin::workshop
