#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "deck/hudpace.h"

class QLabel;

namespace pelorin::core {
class Timer;
}

namespace pelorin::deck {

class DeckModel;
class HudLayer;

// The deck's video area: the bezel that keeps the picture's aspect ratio, the newest JPEG frame
// (decoded on a worker; only the newest is kept, a frame of an older picture generation is
// dropped), the placeholder and standby screens, the scan lines and the head-up display over it.
// It draws the model and takes no input. A media session's video view, when there is one, lies
// in the picture's place under the same display.
//
// The display is cheap to keep current: readings are taken at most once per kHudFrameMs (with a
// video frame when one comes by then, so that both are drawn in one paint), only the display regions
// whose values changed are drawn again (see HudSnapshot and HudPace), each from its own cached image, and the
// picture under them only inside those rectangles. The whole bezel is drawn again only when the
// picture's place or state changes (resize, ratio, standby, placeholder).
class VideoBezel final : public QWidget {
  Q_OBJECT
 public:
  // The display changes on screen at most ten times a second, whatever the telemetry rate, and
  // the robot's jittering readings at most twice (HudPace): faster digits cannot be read, and
  // every change is a paint on the UI thread.
  static constexpr int kHudFrameMs = 100;

  VideoBezel(DeckModel& model, QWidget* parent = nullptr);
  ~VideoBezel() override;

  // Where the picture goes inside the widget (the bezel's inner rectangle).
  QRect pictureRect() const;
  const QImage& frame() const { return frame_; }
  // The media session's video view of the current link (null on the JPEG path or without one).
  QWidget* mediaView() const { return mediaView_; }
  // One text of the head-up display as drawn: where its ink lies (in the bezel) and its colour.
  struct HudText {
    QRect rect;
    QColor colour;
  };
  QList<HudText> hudTexts() const;
  // The banner over the picture while a lost link may have left the robot moving.
  QLabel* stopPendingBanner() const { return banner_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void decode(const QByteArray& jpeg, quint64 generation);
  void paintCentered(QPainter& p, const QRect& r);
  void rebuildMediaView();
  void placeMediaView();
  void syncBanner();
  // The display's values again: only the regions that changed are drawn. scheduleHud() does it at
  // the end of the display frame, syncHud() at once.
  void scheduleHud();
  void syncHud();
  // The picture's state again (standby, placeholder, canvas): the whole bezel when it changed.
  void syncPicture();
  QString pictureState() const;

  DeckModel& model_;
  QImage frame_;
  int decoding_ = 0;  // frames on the worker; more arriving meanwhile are dropped
  QPointer<QWidget> mediaView_;
  HudLayer* hud_ = nullptr;
  QLabel* banner_ = nullptr;
  std::unique_ptr<core::Timer> hudFrame_;
  bool hudDirty_ = false;
  qint64 hudSyncedMs_ = 0;
  HudPace pace_;
  QString pictureState_;
};

}  // namespace pelorin::deck
