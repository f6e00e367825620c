#pragma once

#include <QList>

#include "workshop/modallayer.h"

class QLabel;

namespace pelorin::shell {
class SoundManager;
}

namespace pelorin::workshop {

class PictureCache;
class PictureFrame;
class TextKey;
class WorkshopModel;

// The chassis gallery: the park platforms with pictures, one at a time, with previous and next
// keys (wrapping round), one indicator key per platform, and the platform's facts.
class ChassisGallery : public ModalLayer {
  Q_OBJECT
 public:
  ChassisGallery(WorkshopModel& model, PictureCache& pictures, shell::SoundManager& sound, QWidget* parent);
  // Shows the model's current platform.
  void refresh();

  TextKey* closeKey() const { return close_; }
  TextKey* previousKey() const { return previous_; }
  TextKey* nextKey() const { return next_; }
  const QList<TextKey*>& indicators() const { return indicators_; }
  QLabel* kickerLabel() const { return kicker_; }
  QLabel* titleLabel() const { return title_; }
  PictureFrame* frame() const { return frame_; }

 protected:
  QSize panelSize(QSize available) const override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  WorkshopModel& model_;
  QLabel* kicker_ = nullptr;
  QLabel* title_ = nullptr;
  TextKey* close_ = nullptr;
  TextKey* previous_ = nullptr;
  TextKey* next_ = nullptr;
  PictureFrame* frame_ = nullptr;
  QList<TextKey*> indicators_;
  QLabel* description_ = nullptr;
  QLabel* classValue_ = nullptr;
  QLabel* payloadValue_ = nullptr;
  QLabel* hardpointsValue_ = nullptr;
};

}  // namespace pelorin::workshop
