#include "deck/videobezel.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>

#include <cmath>

#include "core/clock.h"
#include "deck/decklog.h"
#include "deck/deckmodel.h"
#include "deck/hudformat.h"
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
// that it also lies over the media session's video view (a child widget of its own).
class HudLayer final : public QWidget {
 public:
  explicit HudLayer(VideoBezel& bezel) : QWidget(&bezel), bezel_(bezel) {
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    bezel_.paintOverlay(p);
  }

 private:
  VideoBezel& bezel_;
};

VideoBezel::VideoBezel(DeckModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("deckVideo"));
  setAccessibleName(QStringLiteral("Brontal live video stream"));
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  setMinimumSize(320, 200);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  connect(&model_, &DeckModel::frameArrived, this, &VideoBezel::decode);
  connect(&model_, &DeckModel::pictureCleared, this, [this] {
    frame_ = QImage();
    update();
  });
  for (auto signal : {&DeckModel::changed, &DeckModel::telemetryChanged, &DeckModel::temperatureChanged,
                      &DeckModel::clockTick, &DeckModel::statisticsTick, &DeckModel::bezelChanged})
    connect(&model_, signal, this, qOverload<>(&QWidget::update));
  hud_ = new HudLayer(*this);
  connect(&model_, &DeckModel::linkRebuilt, this, &VideoBezel::rebuildMediaView);
  connect(&model_, &DeckModel::changed, this, &VideoBezel::placeMediaView);
  connect(&model_, &DeckModel::bezelChanged, this, &VideoBezel::placeMediaView);
  rebuildMediaView();
  // One scan line every 3 px, drawn from a tile (never line by line).
  QImage tile(8, 3, QImage::Format_ARGB32_Premultiplied);
  tile.fill(Qt::transparent);
  for (int x = 0; x < tile.width(); ++x) tile.setPixelColor(x, 0, QColor(0, 0, 0, 70));
  scanTile_ = QPixmap::fromImage(tile);
}

void VideoBezel::decode(const QByteArray& jpeg, quint64 generation) {
  if (decoding_ > 0) return;  // keep only the newest: the worker is busy with one already
  ++decoding_;
  QPointer<VideoBezel> self(this);
  QThreadPool::globalInstance()->start([self, jpeg, generation] {
    QImage image = QImage::fromData(jpeg, "JPEG");
    if (!image.isNull()) image = image.convertToFormat(QImage::Format_RGB32);
    QMetaObject::invokeMethod(
        qApp,
        [self, image, generation] {
          if (!self) return;
          --self->decoding_;
          if (image.isNull()) return;  // an undecodable frame is dropped
          if (!self->model_.takeDecodedFrame(image.size(), generation)) return;
          self->frame_ = image;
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

void VideoBezel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeMediaView();
  update();
}

void VideoBezel::rebuildMediaView() {
  // The view belongs to the session of one link: a new link brings its own.
  delete mediaView_.data();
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
  hud_->setGeometry(rect());
  if (mediaView_) {
    mediaView_->setGeometry(pictureRect());
    mediaView_->setVisible(model_.mediaViewVisible());
  }
  hud_->raise();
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

void VideoBezel::paintOverlay(QPainter& p) {
  using namespace shell::theme;
  const QRect pic = pictureRect();
  if (pic.isEmpty()) return;
  if (model_.inputs().crtOverlay) p.drawTiledPixmap(pic, scanTile_);
  if (!model_.standby()) paintHud(p, pic);
  // The newest log line, under the picture.
  p.setFont(shell::theme::font(12, true));
  p.setPen(kMuted);
  const QString line = model_.log().lines().isEmpty() ? DeckLog::idleText() : model_.log().newest();
  p.drawText(pic.adjusted(12, 0, -12, -8), Qt::AlignLeft | Qt::AlignBottom, line);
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

void VideoBezel::paintHud(QPainter& p, const QRect& r) {
  using namespace shell::theme;
  p.save();
  const QRect in = r.adjusted(14, 12, -14, -30);
  // Clock.
  p.setFont(shell::theme::font(10, true));
  p.setPen(kMuted);
  p.drawText(QRect(in.left(), in.top(), 200, 14), Qt::AlignLeft, QStringLiteral("OSTELMAR · TIME"));
  p.setFont(shell::theme::font(20, true, 700));
  p.setPen(kText);
  p.drawText(QRect(in.left(), in.top() + 14, 200, 26), Qt::AlignLeft, model_.clockText());

  // Link quality (telemetry age and acknowledgement round trip), warm when stale.
  p.setFont(shell::theme::font(10, true));
  p.setPen(model_.linkStale() ? kNeonRed : kMuted);
  p.drawText(QRect(in.left(), in.top() + 42, 260, 14), Qt::AlignLeft,
             QStringLiteral("TLM AGE %1 · ACK %2")
                 .arg(hud::formatAgeMs(model_.telemetryAgeMs()), hud::formatRoundTripMs(model_.ackRoundTripMs())));

  if (model_.isRobotOnline()) {
    const auto& t = model_.telemetry();
    // Energy block, top right.
    const QRect energy(in.right() - 190, in.top(), 190, 60);
    p.setPen(kMuted);
    p.drawText(energy.adjusted(0, 0, 0, -44), Qt::AlignRight, QStringLiteral("CURRENT"));
    p.setFont(shell::theme::font(16, true, 700));
    p.setPen(kText);
    p.drawText(energy.adjusted(0, 14, 0, -22), Qt::AlignRight,
               hud::formatCurrent(t.currentA) + QStringLiteral(" A  ") + hud::formatVoltage(t.voltageV) +
                   QStringLiteral(" V"));
    const int lit = hud::batterySegments(t.batterySegments);
    const auto tone = hud::batteryTone(lit);
    const QColor on = tone == hud::BatteryTone::Green ? kNeonGreen : tone == hud::BatteryTone::Amber ? kWarm : kNeonRed;
    for (int i = 0; i < 10; ++i)
      p.fillRect(QRect(energy.right() - 190 + i * 19, energy.top() + 44, 15, 8), i < lit ? on : alpha(kLine, 200));

    // Temperature ring, bottom left.
    const QRect ring(in.left(), in.bottom() - 70, 64, 64);
    p.setPen(QPen(alpha(kLine, 220), 5));
    p.drawArc(ring, 0, 360 * 16);
    const auto shown = model_.shownTemperature();
    if (shown) {
      p.setPen(QPen(hud::temperatureColour(*shown), 5));
      p.drawArc(ring, 90 * 16, -int(hud::temperatureArc(*shown) / 60.0 * 360 * 16));
    }
    p.setFont(shell::theme::font(12, true, 700));
    p.setPen(kText);
    p.drawText(ring, Qt::AlignCenter, shown ? hud::formatTemperature(*shown) + QStringLiteral("°C") : "--");

    // FPS and Wi-Fi, bottom right.
    const QRect br(in.right() - 190, in.bottom() - 40, 190, 34);
    p.setFont(shell::theme::font(11, true));
    p.setPen(kMuted);
    p.drawText(br, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("FPS ") + model_.fpsText());
    // The RSSI is absent (never reported), or present and possibly none (the network is down).
    const std::optional<double> rssi = t.networkRssiDbm ? *t.networkRssiDbm : std::nullopt;
    const int bars = hud::wifiBars(t.networkConnected, rssi);
    for (int i = 0; i < 5; ++i) {
      const int h = 6 + i * 4;
      p.fillRect(QRect(br.left() + 70 + i * 7, br.bottom() - h - 6, 5, h), i < bars ? kAccent : alpha(kLine, 200));
    }
    p.drawText(br, Qt::AlignRight | Qt::AlignVCenter, hud::formatRssi(rssi));
  }

  // Shortcut hints, along the top.
  int x = in.left() + 220;
  p.setFont(shell::theme::font(10, true, 700));
  for (const ShortcutHint& h : model_.shortcutHints()) {
    const QRect cap(x, in.top(), 22, 20);
    p.setPen(h.pressed || h.latched ? kNeonGreen : kLine);
    p.setBrush(h.pressed ? alpha(kNeonGreen, 60) : QColor(0, 0, 0, 120));
    p.drawRect(cap);
    p.setPen(kText);
    p.drawText(cap, Qt::AlignCenter, h.key);
    x += 28;
  }
  p.restore();
}

}  // namespace pelorin::deck
