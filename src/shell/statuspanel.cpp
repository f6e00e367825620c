/*
 * Builds a column of labels, icons and a SolarTrack in the constructor. Afterwards setTime() fills
 * the clock and date labels, which start empty, and setDensity() adjusts the clock size and panel
 * width. The sun, channel and daylight readings are literals placed once, so no method here
 * updates them.
 */
#include "shell/statuspanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "shell/icons.h"
#include "shell/solartrack.h"
#include "shell/theme.h"

namespace pelorin::shell {

StatusPanel::StatusPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("statusPanel"));
  setAccessibleName(QStringLiteral("Technopark status"));
  // A plain QWidget subclass does not paint a style sheet background unless this attribute is set.
  setAttribute(Qt::WA_StyledBackground, true);
  setFixedWidth(360);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(20, 18, 20, 18);
  v->setSpacing(10);
  v->addWidget(theme::label(QStringLiteral("TECHNOPARK STATUS"), 13, theme::kAccent, this, false, 700));

  // Created without a parent; addLayout() below hands it to the column, which then owns it.
  auto* timeRow = new QHBoxLayout;
  timeRow->addWidget(new LineIcon(LineIcon::Kind::Clock, 16, theme::kMuted, this));
  timeRow->addWidget(theme::label(QStringLiteral("OSTELMAR TIME"), 11, theme::kMuted, this, true));
  timeRow->addStretch(1);
  v->addLayout(timeRow);
  // 44 here and the width of 360 above match what setDensity(0, false) sets, so the panel looks
  // the same before the first call.
  clock_ = theme::label(QString(), 44, theme::kText, this, true, 500);
  clock_->setObjectName(QStringLiteral("clock"));
  v->addWidget(clock_);
  auto* dateRow = new QHBoxLayout;
  dateRow->addWidget(new LineIcon(LineIcon::Kind::Calendar, 16, theme::kWarm, this));
  date_ = theme::label(QString(), 14, theme::kWarm, this, true);
  date_->setObjectName(QStringLiteral("date"));
  dateRow->addWidget(date_);
  dateRow->addStretch(1);
  v->addLayout(dateRow);

  auto* solar = new QHBoxLayout;
  solar->addWidget(new LineIcon(LineIcon::Kind::Sun, 34, theme::kWarm, this));
  auto* solarTexts = new QVBoxLayout;
  solarTexts->setSpacing(0);
  solarTexts->addWidget(theme::label(QStringLiteral("SUN VECTOR // SW"), 10, theme::kMuted, this, true));
  solarTexts->addWidget(theme::label(QStringLiteral("HIGH / SOUTHWEST"), 14, theme::kText, this, false, 700));
  // The degree sign and the middle dot take two bytes each in UTF-8; read as Latin-1, each would
  // show as two characters.
  solarTexts->addWidget(theme::label(QString::fromUtf8("AZ 238° · EL 41°"), 11, theme::kMuted, this, true));
  solar->addLayout(solarTexts);
  solar->addStretch(1);
  v->addLayout(solar);

  // A widget of its own lets the four rows share one accessible name; their icons and labels are
  // its children, not the panel's.
  auto* channels = new QWidget(this);
  channels->setAccessibleName(QStringLiteral("Environmental telemetry channels"));
  auto* grid = new QVBoxLayout(channels);
  grid->setContentsMargins(0, 4, 0, 4);
  grid->setSpacing(4);
  struct Channel {
    LineIcon::Kind icon;
    const char* name;
    const char* value;
    const char* unit;
  };
  static const Channel kChannels[] = {
      {LineIcon::Kind::Thermometer, "AIR TEMPERATURE", "31.4", "°C"},
      {LineIcon::Kind::Droplets, "RELATIVE HUMIDITY", "18", "%"},
      {LineIcon::Kind::Wind, "WIND VECTOR", "12", "KM/H"},
      {LineIcon::Kind::Sun, "UV EXPOSURE", "6.2", "INDEX"},
  };
  for (const Channel& c : kChannels) {
    auto* row = new QHBoxLayout;
    row->addWidget(new LineIcon(c.icon, 16, theme::kAccent, channels));
    row->addWidget(theme::label(QString::fromLatin1(c.name), 11, theme::kMuted, channels, true));
    // The stretch takes the spare width and pushes value and unit to the right edge.
    row->addStretch(1);
    row->addWidget(theme::label(QString::fromUtf8(c.value), 15, theme::kText, channels, true, 600));
    row->addWidget(theme::label(QString::fromUtf8(c.unit), 10, theme::kMuted, channels, true));
    grid->addLayout(row);
  }
  v->addWidget(channels);

  auto* daylight = new QHBoxLayout;
  daylight->addWidget(theme::label(QStringLiteral("ACTIVE SOLAR WINDOW"), 10, theme::kMuted, this, true));
  daylight->addStretch(1);
  daylight->addWidget(theme::label(QStringLiteral("03H 24M"), 13, theme::kText, this, true, 600));
  v->addLayout(daylight);
  // The number is a percentage of the track's width: at 360 less two margins of 20 the track is
  // 320 wide, so the marker sits at 320 * 69 / 100 = 220.
  v->addWidget(new SolarTrack(69, this));
  auto* marks = new QHBoxLayout;
  marks->addWidget(theme::label(QStringLiteral("SUNRISE 06:18"), 10, theme::kMuted, this, true));
  // This stretch and the one after the middle caption have equal weight, which leaves equal gaps
  // on both sides of it.
  marks->addStretch(1);
  marks->addWidget(theme::label(QStringLiteral("DAYLIGHT / ACTIVE"), 10, theme::kAccent, this, true));
  marks->addStretch(1);
  marks->addWidget(theme::label(QStringLiteral("SUNSET 19:41"), 10, theme::kMuted, this, true));
  v->addLayout(marks);
}

// Takes texts that are already formatted and shows them unchecked; the clock advances only when
// this is called again.
void StatusPanel::setTime(const QString& clock, const QString& isoInstant, const QString& date) {
  clock_->setText(clock);
  clock_->setToolTip(isoInstant);  // the full instant, for machines and the curious
  clock_->setAccessibleDescription(isoInstant);
  date_->setText(date);
}

void StatusPanel::setDensity(int density, bool shortWindow) {
  theme::setPixelSize(clock_, shortWindow ? 32 : 44);
  // A density of 2 or more gives 270, 1 gives 310, and zero or less gives the full 360.
  setFixedWidth(density >= 2 ? 270 : density == 1 ? 310 : 360);
}

}  // namespace pelorin::shell
