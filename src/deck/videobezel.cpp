#include "deck/videobezel.h"

#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/clock.h"
#include "core/decklog.h"
#include "deck/deckaccessible.h"
#include "deck/deckmodel.h"
#include "deck/hudformat.h"
#include "deck/hudsnapshot.h"
#include "shell/theme.h"

namespace pelorin::deck {

namespace {

constexpr int kBezel = 10;  // the bezel's padding and border

QColor alpha(QColor c, int a) {
  c.setAlpha(a);
  return c;
}

}  // namespace

// A transparent layer over the whole bezel that draws the head-up display above the picture, so
// that it also lies over the media session's video view (a child widget of its own). Each region
// of the display is rendered once into its own image when its values change; a paint only lays
// the scan lines and those images over the dirty rectangle.
class HudLayer final : public QWidget, public AccessibleReadings {
 public:
  explicit HudLayer(QWidget& bezel) : QWidget(&bezel) {
    exposeReadings(this, QStringLiteral("Head-up display readings"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
    // One scan line every 3 px, drawn from a tile (never line by line).
    QImage tile(8, 3, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    for (int x = 0; x < tile.width(); ++x) tile.setPixelColor(x, 0, QColor(0, 0, 0, 70));
    scanTile_ = QPixmap::fromImage(tile);
  }

  // What the display shows, for assistive tools; "" where nothing is shown.
  QList<Reading> readings() const override {
    const HudSnapshot& h = shown_;
    const bool on = h.shown && h.online;
    QString signal;
    if (on) signal = QStringLiteral("%1 of 5 bars").arg(h.wifiBars) + (h.rssi.isEmpty() ? QString() : ", " + h.rssi);
    return {{QStringLiteral("Clock"), h.shown ? h.clock : QString()},
            {QStringLiteral("Link"), h.shown ? h.link : QString()},
            {QStringLiteral("Current and voltage"), on ? h.energy : QString()},
            {QStringLiteral("Battery"), on ? QStringLiteral("%1 of 10 segments").arg(h.batteryLit) : QString()},
            {QStringLiteral("Temperature"), on && h.temperatureKnown ? h.temperature : QString()},
            {QStringLiteral("Frame rate"), on ? h.fps : QString()},
            {QStringLiteral("Signal"), signal},
            {QStringLiteral("Log"), h.shown ? h.logLine : QString()}};
  }

  // Where the picture is and whether scan lines lie over it; everything is drawn anew on a change.
  void place(const QRect& picture, bool scanLines) {
    if (picture == picture_ && scanLines == scanLines_) return;
    picture_ = picture;
    scanLines_ = scanLines;
    for (int i = 0; i < kHudRegionCount; ++i) {
      cache_[i] = QPixmap();
      rects_[i] = regionRect(static_cast<HudRegion>(i));
    }
    update();
  }

  // The deck's values now: the regions that differ are rendered again and repainted, alone.
  const HudSnapshot& shown() const { return shown_; }

  // The deck's values now: the regions that differ are rendered again and repainted, alone.
  void sync(HudSnapshot next) {
    // The comparison needs the old values, so it comes before shown_ is replaced; regionRect()
    // below needs the new ones, as the hints' width follows their number.
    const QList<HudRegion> changed = next.changedRegions(shown_);
    shown_ = std::move(next);
    for (const HudRegion r : changed) {
      const int i = static_cast<int>(r);
      const QRect before = rects_[i];
      cache_[i] = QPixmap();
      rects_[i] = regionRect(r);
      // The union also erases what a shrinking region leaves behind: going from 3 hints to 2
      // narrows it from 84 to 56 px, and the old 84 px are repainted.
      update(before.united(rects_[i]));
    }
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (picture_.isEmpty()) return;
    const QRect dirty = event->rect();
    QPainter p(this);
    if (scanLines_) {
      // With the picture's top at 10 and the dirty area's top at 14, the vertical offset is 4 % 3
      // = 1, so drawing starts at tile row 1 and the next dark row lands at 16, a multiple of 3
      // below the top.
      const QRect r = picture_ & dirty;
      // The tile keeps its phase to the picture whatever part is drawn.
      if (!r.isEmpty())
        p.drawTiledPixmap(
            r, scanTile_,
            QPoint((r.x() - picture_.x()) % scanTile_.width(), (r.y() - picture_.y()) % scanTile_.height()));
    }
    for (int i = 0; i < kHudRegionCount; ++i) {
      const auto r = static_cast<HudRegion>(i);
      if (!drawn(r) || !rects_[i].intersects(dirty)) continue;
      if (cache_[i].isNull()) cache_[i] = render(r);
      p.drawPixmap(rects_[i].topLeft(), cache_[i]);
    }
  }

 private:
  // The 30 px bottom margin keeps the lower readings clear of the log line: the ring's region ends
  // 34 px above picture_.bottom(), and the log's begins 31 px above it.
  QRect inner() const { return picture_.adjusted(14, 12, -14, -30); }

  bool drawn(HudRegion r) const {
    switch (r) {
      case HudRegion::Log:
        return true;
      case HudRegion::Energy:
      case HudRegion::Temperature:
      case HudRegion::Rates:
        return shown_.shown && shown_.online;
      default:
        return shown_.shown;
    }
  }

  // A region's rectangle: its drawing with room for the backings around its texts.
  QRect regionRect(HudRegion r) const {
    const QRect drawn = drawnRect(r);
    return drawn.isEmpty() ? drawn : drawn.adjusted(-kPlatePad, -kPlatePad, kPlatePad, kPlatePad);
  }

  QRect drawnRect(HudRegion r) const {
    if (picture_.isEmpty()) return {};
    const QRect in = inner();
    switch (r) {
      case HudRegion::Clock:
        return QRect(in.left(), in.top(), 200, 40);
      case HudRegion::Link:
        return QRect(in.left(), in.top() + 42, 260, 14);
      case HudRegion::Figures:
        return QRect(in.left(), in.top() + 62, std::max(0, in.width() - 200), 14);
      case HudRegion::Energy:
        return QRect(in.right() - 191, in.top(), 192, 60);
      case HudRegion::Temperature:
        return QRect(in.left(), in.bottom() - 70, 64, 64).adjusted(-3, -3, 3, 3);
      case HudRegion::Rates:
        return QRect(in.right() - 190, in.bottom() - 40, 190, 34);
      case HudRegion::Hints:
        return QRect(in.left() + 220, in.top(), 28 * int(shown_.hints.size()), 21);
      case HudRegion::Log:
        return QRect(QPoint(picture_.left() + 12, picture_.bottom() - 31),
                     QPoint(picture_.right() - 12, picture_.bottom() - 8));
    }
    return {};
  }

  QPixmap render(HudRegion r) {
    const int i = static_cast<int>(r);
    const QRect rect = rects_[i];
    texts_[i].clear();
    if (rect.isEmpty()) return {};
    const qreal dpr = devicePixelRatioF();
    QPixmap pm(rect.size() * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.translate(-rect.topLeft());
    drawing_ = &texts_[i];
    draw(p, r);
    drawing_ = nullptr;
    return pm;
  }

  // A text of the display on its own dark backing, so that it reads over any picture (the backing
  // is drawn once into the region's cached image, never per frame).
  void text(QPainter& p, const QRect& box, int flags, const QString& text, const QColor& colour) const {
    if (text.isEmpty()) return;
    const QRect ink = p.fontMetrics().boundingRect(box, flags, text);
    p.setPen(Qt::NoPen);
    p.setBrush(kPlate);
    p.drawRoundedRect(QRectF(ink.adjusted(-kPlatePad, -kPlatePad / 2, kPlatePad, kPlatePad / 2)), 2, 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(colour);
    p.drawText(box, flags, text);
    if (drawing_) drawing_->append({ink, colour});
  }

  // One region, in the layer's coordinates.
  void draw(QPainter& p, HudRegion r) const {
    using namespace shell::theme;
    const HudSnapshot& s = shown_;
    const QRect in = inner();
    switch (r) {
      case HudRegion::Clock: {
        // One backing under both lines: the picture shows nowhere between them.
        const QRect caption(in.left(), in.top(), 200, 14), time(in.left(), in.top() + 14, 200, 26);
        const QString title = QStringLiteral("OSTELMAR · TIME");
        const QRect ink = QFontMetrics(shell::theme::font(10, true)).boundingRect(caption, Qt::AlignLeft, title) |
                          QFontMetrics(shell::theme::font(20, true, 700)).boundingRect(time, Qt::AlignLeft, s.clock);
        p.fillRect(ink.adjusted(-kPlatePad, -kPlatePad / 2, kPlatePad, kPlatePad / 2), kPlate);
        p.setFont(shell::theme::font(10, true));
        text(p, caption, Qt::AlignLeft, title, kMuted);
        p.setFont(shell::theme::font(20, true, 700));
        text(p, time, Qt::AlignLeft, s.clock, kText);
      }
        return;
      case HudRegion::Link:
        // Telemetry age and acknowledgement round trip, warm when stale.
        p.setFont(shell::theme::font(10, true));
        text(p, QRect(in.left(), in.top() + 42, 260, 14), Qt::AlignLeft, s.link, s.linkStale ? kNeonRed : kMuted);
        return;
      case HudRegion::Figures: {
        // One line of figures, warm while the link is in warning; the warning and each figure over
        // its limit are also marked "!", so that it reads without its colour.
        p.setFont(shell::theme::font(10, true));
        QStringList parts{s.figuresWarning ? QStringLiteral("! LINK WARNING") : QStringLiteral("LINK OK")};
        for (const LinkFigures::Cell& c : s.figures)
          parts << (c.over ? QStringLiteral("!") : QString()) + c.label + ' ' + c.value;
        // The suggestion leads, so that it is never elided.
        if (!s.lowBandwidth.isEmpty()) parts.prepend(QStringLiteral("! ") + s.lowBandwidth);
        const QRect row = drawnRect(HudRegion::Figures);
        text(p, row, Qt::AlignLeft | Qt::AlignVCenter,
             p.fontMetrics().elidedText(parts.join(QStringLiteral(" · ")), Qt::ElideRight, row.width()),
             s.figuresWarning ? kNeonRed : kMuted);
        return;
      }
      case HudRegion::Energy: {
        const QRect energy(in.right() - 190, in.top(), 190, 60);
        p.setFont(shell::theme::font(10, true));
        text(p, energy.adjusted(0, 0, 0, -44), Qt::AlignRight, QStringLiteral("CURRENT"), kMuted);
        p.setFont(shell::theme::font(16, true, 700));
        text(p, energy.adjusted(0, 14, 0, -22), Qt::AlignRight, s.energy, kText);
        const QColor on = s.batteryTone == hud::BatteryTone::Green   ? kNeonGreen
                          : s.batteryTone == hud::BatteryTone::Amber ? kWarm
                                                                     : kNeonRed;
        for (int i = 0; i < 10; ++i)
          p.fillRect(QRect(energy.right() - 190 + i * 19, energy.top() + 44, 15, 8),
                     i < s.batteryLit ? on : alpha(kLine, 200));
        return;
      }
      case HudRegion::Temperature: {
        const QRect ring(in.left(), in.bottom() - 70, 64, 64);
        p.setPen(QPen(alpha(kLine, 220), 5));
        p.drawArc(ring, 0, 360 * 16);
        if (s.temperatureKnown) {
          p.setPen(QPen(s.temperatureColour, 5));
          p.drawArc(ring, 90 * 16, -s.temperatureArcDeg * 16);
        }
        p.setFont(shell::theme::font(12, true, 700));
        text(p, ring, Qt::AlignCenter, s.temperature, kText);
        return;
      }
      case HudRegion::Rates: {
        const QRect br(in.right() - 190, in.bottom() - 40, 190, 34);
        p.setFont(shell::theme::font(11, true));
        text(p, br, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("FPS ") + s.fps, kMuted);
        p.fillRect(QRect(br.left() + 68, br.bottom() - 30, 37, 26), kPlate);
        for (int i = 0; i < 5; ++i) {
          const int h = 6 + i * 4;
          p.fillRect(QRect(br.left() + 70 + i * 7, br.bottom() - h - 6, 5, h),
                     i < s.wifiBars ? kAccent : alpha(kLine, 200));
        }
        text(p, br, Qt::AlignRight | Qt::AlignVCenter, s.rssi, kMuted);
        return;
      }
      case HudRegion::Hints: {
        int x = in.left() + 220;
        p.setFont(shell::theme::font(10, true, 700));
        for (const HudHint& h : s.hints) {
          const QRect cap(x, in.top(), 22, 20);
          p.setPen(h.pressed || h.latched ? kNeonGreen : kLine);
          p.setBrush(kPlate);
          p.drawRect(cap);
          if (h.pressed) p.fillRect(cap.adjusted(1, 1, 0, 0), alpha(kNeonGreen, 60));
          p.setPen(kText);
          p.drawText(cap, Qt::AlignCenter, h.key);
          if (drawing_) drawing_->append({p.fontMetrics().boundingRect(cap, Qt::AlignCenter, h.key), kText});
          x += 28;
        }
        return;
      }
      case HudRegion::Log:
        // The newest log line, under the picture.
        p.setFont(shell::theme::font(12, true));
        text(p, drawnRect(HudRegion::Log).adjusted(0, 0, 0, -2), Qt::AlignLeft | Qt::AlignBottom,
             p.fontMetrics().elidedText(s.logLine, Qt::ElideRight, drawnRect(HudRegion::Log).width()), kMuted);
        return;
    }
  }

  static constexpr int kPlatePad = 4;
  inline static const QColor kPlate{3, 7, 10, 235};

  QRect picture_;
  bool scanLines_ = false;
  QPixmap scanTile_;
  HudSnapshot shown_;
  std::array<QPixmap, kHudRegionCount> cache_;
  std::array<QRect, kHudRegionCount> rects_;
  std::array<QList<VideoBezel::HudText>, kHudRegionCount> texts_;  // as last rendered
  QList<VideoBezel::HudText>* drawing_ = nullptr;

 public:
  // The texts of the regions drawn now, rendered first where they are not yet.
  QList<VideoBezel::HudText> texts() {
    QList<VideoBezel::HudText> out;
    for (int i = 0; i < kHudRegionCount; ++i) {
      const auto r = static_cast<HudRegion>(i);
      if (!drawn(r)) continue;
      if (cache_[i].isNull()) cache_[i] = render(r);
      out += texts_[i];
    }
    return out;
  }
};

VideoBezel::VideoBezel(DeckModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("deckVideo"));
  setAccessibleName(QStringLiteral("Brontal live video stream"));
  setAccessibleDescription(QStringLiteral("The robot's camera picture, with the head-up display over it"));
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  setMinimumSize(320, 200);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  connect(&model_, &DeckModel::frameArrived, this, &VideoBezel::decode);
  connect(&model_, &DeckModel::pictureCleared, this, [this] {
    frame_ = QImage();
    update();
  });
  hud_ = new HudLayer(*this);
  // Not part of the display's regions: it must be seen at once and over everything, and it
  // changes only with the link's state.
  banner_ = new QLabel(DeckModel::stopPendingText(), this);
  banner_->setObjectName(QStringLiteral("stopPendingBanner"));
  banner_->setAccessibleName(QStringLiteral("Link lost while driving: the robot may still be moving"));
  banner_->setTextFormat(Qt::PlainText);
  banner_->setWordWrap(true);
  banner_->setAlignment(Qt::AlignCenter);
  banner_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  banner_->setStyleSheet(
      QStringLiteral("QLabel#stopPendingBanner { background: %1; color: %2; border: 2px solid %3;"
                     " font-weight: bold; font-size: 16px; padding: 10px 14px; }")
          .arg(shell::theme::kDanger.name(), shell::theme::kBgDarker.name(), shell::theme::kText.name()));
  banner_->hide();
  hudFrame_ = model_.clock().createTimer();
  // Telemetry, the easing temperature, the clock and the log touch only the display, once per
  // display frame however many messages arrive.
  for (auto signal : {&DeckModel::telemetryChanged, &DeckModel::temperatureChanged, &DeckModel::clockTick,
                      &DeckModel::statisticsTick})
    connect(&model_, signal, this, &VideoBezel::scheduleHud);
  connect(&model_.log(), &core::DeckLog::lineAdded, this, &VideoBezel::scheduleHud);
  // The turning placeholder moves with the clock.
  for (auto signal : {&DeckModel::clockTick, &DeckModel::statisticsTick})
    connect(&model_, signal, this, [this] {
      if (model_.placeholderVisible() && model_.placeholderTurning()) update(pictureRect());
    });
  connect(&model_, &DeckModel::changed, this, [this] {
    syncPicture();
    placeMediaView();
    syncHud();  // placeMediaView() above also places the banner
  });
  connect(&model_, &DeckModel::bezelChanged, this, [this] {
    update();
    placeMediaView();
  });
  connect(&model_, &DeckModel::linkRebuilt, this, &VideoBezel::rebuildMediaView);
  rebuildMediaView();
  pictureState_ = pictureState();
  syncHud();
}

// decoding_ is raised here and lowered in the function posted to qApp, both on the UI thread, so
// it needs no lock. The worker uses its captured copies and does not look inside the widget.
void VideoBezel::decode(const QByteArray& jpeg, quint64 generation) {
  if (decoding_ > 0) return;  // keep only the newest: the worker is busy with one already
  ++decoding_;
  // The bezel may be destroyed while the worker runs. The result is therefore posted to qApp, and
  // the guarded pointer is tested there, on the thread that destroys widgets.
  QPointer<VideoBezel> self(this);
  QThreadPool::globalInstance()->start([self, jpeg, generation] {
    QImage image = QImage::fromData(jpeg, "JPEG");
    if (!image.isNull()) image = image.convertToFormat(QImage::Format_RGB32);
    QMetaObject::invokeMethod(
        qApp,
        [self, image, generation] {
          if (!self) return;
          // Lowered before the returns for a broken or refused frame: the count would otherwise
          // stay at 1, and decode() would turn away every later frame.
          --self->decoding_;
          if (image.isNull()) return;  // an undecodable frame is dropped
          if (!self->model_.takeDecodedFrame(image.size(), generation)) return;
          self->frame_ = image;
          // Readings that are due ride along: their regions lie inside the picture.
          if (self->hudDirty_ && self->model_.clock().nowMs() - self->hudSyncedMs_ >= kHudFrameMs) self->syncHud();
          self->update(self->pictureRect());
        },
        Qt::QueuedConnection);
  });
}

QRect VideoBezel::pictureRect() const {
  const QSize inner = size() - QSize(2 * kBezel, 2 * kBezel);
  const QSize fit = hud::fitAspect(inner, model_.bezelRatio());
  QRect r(QPoint(0, 0), fit);
  r.moveCenter(rect().center());
  return r;
}

// No layout manages the children, so the layer, the video view and the banner are placed by hand
// at each new size.
void VideoBezel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeMediaView();
  update();
}

// Defined here because the header only declares core::Timer, and std::unique_ptr needs the full
// type to delete it.
VideoBezel::~VideoBezel() = default;

QList<VideoBezel::HudText> VideoBezel::hudTexts() const {
  QList<HudText> out = hud_->texts();
  for (HudText& t : out) t.rect.translate(hud_->pos());
  return out;
}

// A running timer is left alone rather than restarted, so a steady stream of messages cannot keep
// putting the refresh off.
void VideoBezel::scheduleHud() {
  hudDirty_ = true;
  if (!hudFrame_->isActive()) hudFrame_->start(kHudFrameMs, false, [this] { syncHud(); });
}

void VideoBezel::syncHud() {
  hudFrame_->stop();
  hudDirty_ = false;
  hudSyncedMs_ = model_.clock().nowMs();
  HudPace::Step step = pace_.step(hud_->shown(), HudSnapshot::of(model_), hudSyncedMs_);
  hud_->sync(std::move(step.show));
  if (step.dueInMs >= 0) {
    // A held reading is drawn when its hold ends; the other regions keep the display frame.
    hudDirty_ = true;
    hudFrame_->start(int(std::min<qint64>(step.dueInMs, kHudFrameMs)), false, [this] { syncHud(); });
  }
}

// What decides the picture's drawing besides the frame itself.
QString VideoBezel::pictureState() const {
  const DeckModel& m = model_;
  // Joined into one string so that a single comparison finds a change. A new model value read by
  // paintEvent() or paintCentered() has to be added here, or syncPicture() will not repaint for
  // it; the clock is left out because the turning arc is repainted on each tick.
  return QStringList{QString::number(m.standby()),
                     QString::number(m.canvasVisible()),
                     QString::number(m.mediaViewVisible()),
                     QString::number(m.placeholderVisible()),
                     QString::number(m.placeholderTurning()),
                     m.placeholderTitle(),
                     m.placeholderDetail(),
                     m.robotId()}
      .join(QLatin1Char('|'));
}

void VideoBezel::syncPicture() {
  QString state = pictureState();
  if (state == pictureState_) return;
  pictureState_ = std::move(state);
  update();
}

void VideoBezel::rebuildMediaView() {
  // The view belongs to the session of one link: a new link brings its own.
  delete mediaView_.data();
  // The deletion has already set mediaView_ to null, since it is a QPointer, so a link without
  // media leaves paintEvent() on the JPEG path.
  DeckLink* link = model_.link();
  if (link && link->media()) {
    mediaView_ = link->media()->createVideoView(this);
    if (mediaView_) {
      mediaView_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
      mediaView_->setFocusPolicy(Qt::NoFocus);
    }
  }
  placeMediaView();
}

void VideoBezel::placeMediaView() {
  // Covering the whole bezel gives the layer the same coordinates as its parent, so pictureRect()
  // can be passed on unchanged.
  hud_->setGeometry(rect());
  hud_->place(pictureRect(), model_.inputs().crtOverlay);
  if (mediaView_) {
    mediaView_->setGeometry(pictureRect());
    mediaView_->setVisible(model_.mediaViewVisible());
  }
  // The order of calls gives the stacking: a new video view starts on top, the display is raised
  // over it, and syncBanner() then raises the banner over both.
  hud_->raise();
  syncBanner();
}

void VideoBezel::syncBanner() {
  const bool shown = model_.stopPending();
  if (shown) {
    const QRect pic = pictureRect();
    const int width = std::max(160, pic.width() - 48);
    const int height = banner_->heightForWidth(width);
    QRect r(0, 0, width, height > 0 ? height : banner_->sizeHint().height());
    r.moveCenter(pic.center());
    if (banner_->geometry() != r) banner_->setGeometry(r);
    banner_->raise();
  }
  if (banner_->isVisible() != shown) banner_->setVisible(shown);
}

void VideoBezel::paintEvent(QPaintEvent*) {
  using namespace shell::theme;
  QPainter p(this);
  p.fillRect(rect(), kBgDarker);
  const QRect pic = pictureRect();
  if (pic.isEmpty()) return;
  // The bezel.
  p.setPen(QPen(kLine, 2));
  p.setBrush(Qt::black);
  // drawRect() reaches one pixel past the right and bottom edges, so 3 there matches 4 on the
  // other sides. The black fill is also what remains when no picture or status screen is drawn.
  p.drawRect(pic.adjusted(-4, -4, 3, 3));
  if (mediaView_ && mediaView_->isVisible()) {
    // The media session's view draws the picture.
  } else if (model_.canvasVisible() && !frame_.isNull()) {
    // Frames of the JPEG path are at most 640x480: a plain scale, no smoothing, on the UI thread.
    p.drawImage(pic, frame_);
  } else {
    paintCentered(p, pic);
  }
}

void VideoBezel::paintCentered(QPainter& p, const QRect& r) {
  using namespace shell::theme;
  p.save();
  if (model_.standby()) {
    p.fillRect(r, QColor(0x02, 0x05, 0x07));
    const QStringList lines{QStringLiteral("OSTELMAR SAFE STATE // ") + model_.robotId(),
                            QStringLiteral("ROBOT IN STANDBY"),
                            QStringLiteral("PELORIN LOCKED"),
                            QStringLiteral(" VIDEO UPLINK OFFLINE"),
                            QStringLiteral(" EXTERNAL LIGHTING OFF"),
                            QStringLiteral("PRESS RESUME SYSTEMS TO RESTORE CONTROL")};
    // Both arrays run parallel to lines and are indexed up to its length, so a new line needs an
    // entry in all three.
    const int sizes[] = {12, 28, 16, 12, 12, 12};
    const QColor colours[] = {kMuted, kWarm, kText, kMuted, kMuted, kAccent};
    int y = r.center().y() - 90;
    for (int i = 0; i < lines.size(); ++i) {
      p.setFont(shell::theme::font(sizes[i], i != 1 && i != 2, i == 1 ? 700 : 400));
      p.setPen(colours[i]);
      p.drawText(QRect(r.left(), y, r.width(), sizes[i] + 14), Qt::AlignCenter, lines[i]);
      y += sizes[i] + 18;
    }
  } else if (model_.placeholderVisible()) {
    const QPoint c = r.center();
    p.setPen(QPen(model_.placeholderTurning() ? kWarm : kLine, 3));
    p.setBrush(Qt::NoBrush);
    // The angle comes straight from the clock: one degree per 4 ms is a full turn in 1440 ms,
    // anticlockwise as Qt counts. At rest the arc starts at 12 o'clock and leaves the upper right
    // quarter open.
    const int turn = model_.placeholderTurning() ? int((model_.clock().nowMs() / 4) % 360) : 90;
    p.drawArc(QRect(c.x() - 26, c.y() - 70, 52, 52), turn * 16, 270 * 16);
    p.setFont(shell::theme::font(20, false, 700));
    p.setPen(kText);
    p.drawText(QRect(r.left(), c.y() - 6, r.width(), 30), Qt::AlignCenter, model_.placeholderTitle());
    p.setFont(shell::theme::font(12, true));
    p.setPen(kMuted);
    p.drawText(QRect(r.left(), c.y() + 28, r.width(), 20), Qt::AlignCenter, model_.placeholderDetail());
  }
  p.restore();
}

}  // namespace pelorin::deck
