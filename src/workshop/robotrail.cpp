/*
 * Paints a robot's picture with a status lamp and stacks it above the name, id and chassis key in
 * one panel. A custom build takes its picture from the cache; if that gives a null pixmap, or for
 * other robots, a rig is drawn in code and kept until the widget's size changes. A newer robot
 * record goes through setRobot, which rewrites the labels and the lamp and leaves the widgets in
 * place. The picture holds its configuration and platform by reference, so both must outlive it.
 */
#include "workshop/robotrail.h"

#include <QLabel>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "shell/theme.h"
#include "workshop/chassiskey.h"
#include "workshop/picturecache.h"
#include "workshop/workshopstyle.h"

namespace pelorin::workshop {

namespace {

struct RigShape {
  qreal length;     // of the tracks, as a share of the height
  qreal trackW;     // of one track, as a share of the width
  qreal deckW;      // between the tracks
  qreal deckInset;  // deck shorter than the tracks at each end
  int treads;
  bool raised;  // a high-clearance deck: drawn with its shadow offset
};

// Picks the proportions by platform id. An id not listed, "custom" among them, gets the last row,
// so there is a usable shape for any string.
RigShape shapeFor(const QString& platformId) {
  if (platformId == QLatin1String("park-01")) return {0.62, 0.085, 0.22, 0.10, 9, false};
  if (platformId == QLatin1String("park-02")) return {0.78, 0.09, 0.40, 0.06, 12, false};
  if (platformId == QLatin1String("park-03")) return {0.86, 0.11, 0.30, 0.12, 11, true};
  return {0.72, 0.09, 0.30, 0.08, 10, false};
}

// Seen from above: left track, deck, right track.
QPixmap drawRig(QSize size, qreal dpr, const QString& platformId) {
  using namespace shell::theme;
  // The pixmap is allocated in device pixels but painted in logical ones: at a ratio of 2, a size
  // of 300 x 150 holds 600 x 300 pixels while the code below still counts in 300 x 150. The
  // transparent fill is needed because a new pixmap starts with undefined content.
  QPixmap pm(size * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const RigShape s = shapeFor(platformId);
  const qreal h = size.height(), w = size.width();
  // Widths are shares of this scale, which stops growing at 2.2 times the height. At a height of
  // 150 the limit is 330, so a wider rail adds margin at the sides and does not stretch the rig.
  const qreal scale = std::min(w, h * 2.2);
  const qreal len = h * s.length;
  const qreal tw = scale * s.trackW, dw = scale * s.deckW;
  // The 8 stands for the two gaps of 4 between the deck and the tracks. It must match the offsets
  // used for the second track and the deck, or the rig is no longer centred.
  const qreal total = 2 * tw + dw + 8;
  const qreal x0 = (w - total) / 2, y0 = (h - len) / 2;
  const bool custom = platformId == QLatin1String("custom");

  QRadialGradient glow(QPointF(w / 2, h / 2), std::max(w, h) * 0.5);
  glow.setColorAt(0, style::withAlpha(kAccent, 36));
  glow.setColorAt(1, Qt::transparent);
  p.fillRect(QRectF(0, 0, w, h), glow);

  auto track = [&](qreal x) {
    const QRectF t(x, y0, tw, len);
    p.setPen(QPen(kAccent, 1.4));
    p.setBrush(QColor(0x0b, 0x1c, 0x20));
    p.drawRoundedRect(t, tw / 2.4, tw / 2.4);
    p.setPen(QPen(style::withAlpha(kAccent, 110), 1));
    // Starts at 1 and stops short of the tread count, so no line falls on the rounded ends: 9
    // treads give 8 lines.
    for (int i = 1; i < s.treads; ++i) {
      const qreal y = y0 + len * i / s.treads;
      p.drawLine(QPointF(x + 3, y), QPointF(x + tw - 3, y));
    }
  };
  track(x0);
  track(x0 + tw + 4 + dw + 4);

  // The inset is taken off at both ends: a share of 0.10 leaves a deck 80% as long as the tracks,
  // still centred on them.
  const QRectF deck(x0 + tw + 4, y0 + len * s.deckInset, dw, len * (1 - 2 * s.deckInset));
  // Drawn before the deck so that the deck covers all of the shadow but the part that sticks out
  // to the right and below.
  if (s.raised) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawRoundedRect(deck.translated(6, 8), 6, 6);
  }
  QPen deckPen(kWarm, 1.6);
  if (custom) deckPen.setStyle(Qt::DashLine);
  p.setPen(deckPen);
  p.setBrush(QColor(0x14, 0x22, 0x24));
  p.drawRoundedRect(deck, 6, 6);
  // Hardpoints along the deck.
  p.setPen(Qt::NoPen);
  p.setBrush(style::withAlpha(kWarm, 170));
  const int rows = platformId == QLatin1String("park-01") ? 4 : (platformId == QLatin1String("park-02") ? 6 : 7);
  for (int i = 0; i < rows; ++i) {
    // The half step puts each row in the middle of its slice of the deck: 4 rows sit at 12.5%,
    // 37.5%, 62.5% and 87.5% of its height.
    const qreal y = deck.top() + deck.height() * (i + 0.5) / rows;
    p.drawEllipse(QPointF(deck.left() + dw * 0.25, y), 2, 2);
    p.drawEllipse(QPointF(deck.right() - dw * 0.25, y), 2, 2);
  }
  // The front: a sensor bar.
  p.setBrush(kAccent);
  p.drawRoundedRect(QRectF(deck.left() + dw * 0.2, deck.top() + 5, dw * 0.6, 4), 2, 2);
  return pm;
}

}  // namespace

RobotPicture::RobotPicture(const RobotConfiguration& configuration, const ChassisPlatform& platform,
                           PictureCache& pictures, QWidget* parent)
    : QWidget(parent), configuration_(configuration), platform_(platform), pictures_(pictures) {
  setAccessibleName(QStringLiteral("Brontal picture"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Anything other than the two listed words, an empty string included, gets the danger colour.
QColor RobotPicture::lampColour(const QString& availability) {
  if (availability == QLatin1String("online")) return {0x39, 0xff, 0x9c};
  if (availability == QLatin1String("maintenance")) return shell::theme::kWarm;
  return shell::theme::kDanger;
}

void RobotPicture::setAvailability(const QString& availability) {
  if (availability_ == availability) return;
  availability_ = availability;
  setAccessibleDescription(availability.isEmpty() ? QStringLiteral("offline") : availability);
  update();
}

// Needs no paint to have happened: it asks the cache whether it has the picture, while paintEvent
// goes by whether the pixmap it receives is null.
bool RobotPicture::showsPicture() const {
  return configuration_.customBuild && !configuration_.imageUrl.isEmpty() && pictures_.has(configuration_.imageUrl);
}

void RobotPicture::paintEvent(QPaintEvent*) {
  using namespace shell::theme;
  QPainter p(this);
  const QRect r = rect();
  p.fillRect(r, QColor(0x05, 0x0c, 0x10, 220));
  QPixmap pm;
  if (configuration_.customBuild) pm = pictures_.picture(configuration_.imageUrl, r.size(), devicePixelRatioF());
  if (pm.isNull()) {
    // The size is compared in logical pixels, because the pixmap's own size is multiplied by the
    // device ratio and would differ from the widget's on a scaled display.
    if (rig_.isNull() || rig_.deviceIndependentSize().toSize() != r.size())
      rig_ = drawRig(r.size(), devicePixelRatioF(), platform_.id);
    pm = rig_;
  }
  const QSizeF ps = pm.deviceIndependentSize();
  // Centres a pixmap that is smaller than the widget, as one scaled with its proportions kept
  // would be on one axis.
  p.drawPixmap(QPointF((r.width() - ps.width()) / 2, (r.height() - ps.height()) / 2), pm);
  p.setPen(QPen(kLine, 1));
  p.setBrush(Qt::NoBrush);
  // A one-pixel pen is centred on its path, so moving the path in by half a pixel makes the
  // outline fill whole pixels and keeps it inside the widget.
  p.drawRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));

  // The status lamp, top right.
  const QColor lamp = lampColour(availability_);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(r.width() - 18, 18);
  QRadialGradient halo(c, 12);
  halo.setColorAt(0, style::withAlpha(lamp, 120));
  halo.setColorAt(1, Qt::transparent);
  p.setPen(Qt::NoPen);
  p.setBrush(halo);
  p.drawEllipse(c, 12, 12);
  p.setBrush(lamp);
  p.drawEllipse(c, 4.5, 4.5);
}

RobotRail::RobotRail(const account::BrontalRecord& robot, const RobotConfiguration& configuration,
                     const ChassisPlatform& platform, int galleryCount, PictureCache& pictures,
                     shell::SoundManager& sound, QWidget* parent)
    : QWidget(parent) {
  setAccessibleName(QStringLiteral("Selected Brontal"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(6);
  picture_ = new RobotPicture(configuration, platform, pictures, this);
  picture_->setFixedHeight(150);
  layout->addWidget(picture_);
  layout->addSpacing(4);
  name_ = style::label(QString(), style::ui(20, QFont::Bold, 2.0), shell::theme::kText, this);
  name_->setObjectName(QStringLiteral("robotName"));
  id_ = style::label(QString(), style::mono(12), shell::theme::kMuted, this);
  id_->setObjectName(QStringLiteral("robotId"));
  for (QLabel* l : {name_, id_}) {
    // Roster text: wrapped or clipped to the rail rather than widening it.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(l);
  }
  name_->setWordWrap(true);
  layout->addSpacing(4);
  chassis_ = new ChassisKey(platform, galleryCount, sound, this);
  layout->addWidget(chassis_);
  // Comes last because it writes to the labels and the picture created above. The first record
  // thus takes the same path as later ones.
  setRobot(robot);
}

// Cuts both texts to 120 characters, which bounds how far a long name can wrap and push the
// chassis key down.
void RobotRail::setRobot(const account::BrontalRecord& robot) {
  name_->setText(robot.name.left(120));
  id_->setText(robot.id.left(120));
  picture_->setAvailability(robot.availability);
}

// Switches between two sets of measures. The new picture height also makes the kept rig the wrong
// size, so the next paint that needs it draws it again.
void RobotRail::setCompact(bool compact) {
  picture_->setFixedHeight(compact ? 72 : 150);
  layout()->setContentsMargins(compact ? 12 : 14, compact ? 12 : 14, compact ? 12 : 14, compact ? 12 : 14);
  // Changes a copy of the current font, so the weight and letter spacing chosen in the constructor
  // survive the change of size.
  QFont f = name_->font();
  f.setPixelSize(compact ? 17 : 20);
  name_->setFont(f);
}

void RobotRail::paintEvent(QPaintEvent*) {
  QPainter p(this);
  style::drawPanel(p, rect(), shell::theme::kLine);
}

}  // namespace pelorin::workshop
