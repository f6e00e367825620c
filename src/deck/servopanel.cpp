#include "deck/servopanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include "deck/drivecontrols.h"
#include "deck/keycapbutton.h"
#include "deck/keycapgroup.h"
#include "shell/focushandoff.h"
#include "shell/theme.h"

namespace pelorin::deck {

using namespace shell::theme;

ServoPanel::ServoPanel(DriveControls& controls, QWidget* parent) : QWidget(parent), controls_(controls) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(4);

  // The heading; the angle and the status only with the slider.
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  head->addWidget(label(QStringLiteral("SERVO"), 10, kMuted, this, true));
  angle_ = label({}, 13, kText, this, true, 600);
  head->addWidget(angle_);
  head->addStretch(1);
  status_ = label({}, 10, kWarm, this, true);
  head->addWidget(status_);
  v->addLayout(head);

  rocker_ = new KeyCapGroup(QStringLiteral("Servo skeuomorphic rocker switch"),
                            {{1, QStringLiteral("▲  POS 01"), QStringLiteral("Servo Position 1"), {}, {}},
                             {2, QStringLiteral("▼  POS 02"), QStringLiteral("Servo Position 2"), {}, {}}},
                            Qt::Vertical, this);
  rocker_->button(1)->setAccessibleDescription(QStringLiteral("Key Z"));
  rocker_->button(2)->setAccessibleDescription(QStringLiteral("Key X"));
  connect(rocker_, &KeyCapGroup::chosen, this, [this](int p) { controls_.chooseServoPosition(p); });
  v->addWidget(rocker_);

  sliderBox_ = new QWidget(this);
  auto* s = new QVBoxLayout(sliderBox_);
  s->setContentsMargins(0, 0, 0, 0);
  s->setSpacing(2);
  slider_ = new QSlider(Qt::Horizontal, sliderBox_);
  slider_->setRange(0, 180);
  slider_->setSingleStep(1);
  slider_->setPageStep(10);
  slider_->setAccessibleName(QStringLiteral("Servo angle in degrees"));
  slider_->setMinimumWidth(130);
  // A click does not leave the focus here (the arrow keys would turn the servo, not drive);
  // the keyboard reaches it with Tab.
  slider_->setFocusPolicy(Qt::TabFocus);
  // A value the controls refuse (the link just went) springs back at once, or on release.
  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    controls_.setServoAngle(value);
    if (!slider_->isSliderDown()) refresh();
  });
  // The slider gives the arrow keys back to driving once let go, and shows what the robot got.
  connect(slider_, &QSlider::sliderReleased, this, [this] {
    slider_->clearFocus();
    refresh();
  });
  s->addWidget(slider_);
  auto* scale = new QHBoxLayout;
  scale->addWidget(label(QStringLiteral("0°"), 9, kMuted, sliderBox_, true));
  scale->addStretch(1);
  scale->addWidget(label(QStringLiteral("180°"), 9, kMuted, sliderBox_, true));
  s->addLayout(scale);
  v->addWidget(sliderBox_);
  v->addStretch(1);

  connect(&controls_, &DriveControls::changed, this, &ServoPanel::refresh);
  refresh();
}

void ServoPanel::refresh() {
  const bool sliderShown = controls_.servoSliderShown();
  // A focused position or slider about to be disabled or hidden hands the focus to the other
  // one, else to the panel: never to the next control of the screen.
  const bool rockerUsable = !sliderShown && controls_.controlsEnabled();
  QList<std::pair<QWidget*, bool>> group;
  for (KeyCapButton* b : rocker_->buttons()) group.append({b, rockerUsable});
  group.append({slider_, sliderShown && controls_.servoSliderUsable()});
  shell::keepFocusInGroup(group, this);
  rocker_->setVisible(!sliderShown);
  sliderBox_->setVisible(sliderShown);
  angle_->setVisible(sliderShown);
  status_->setVisible(sliderShown);
  const BrontalControlSettings& s = controls_.settings();
  rocker_->setEnabled(controls_.controlsEnabled());
  rocker_->setCurrent(s.servoPosition);

  const bool usable = controls_.servoSliderUsable();
  slider_->setEnabled(usable);
  slider_->setToolTip(controls_.servoTooltip());
  if (!slider_->isSliderDown() && slider_->value() != s.servoAngle) {
    const QSignalBlocker block(slider_);
    slider_->setValue(s.servoAngle);
  }
  angle_->setText(QStringLiteral("%1°").arg(s.servoAngle, 3, 10, QLatin1Char('0')));
  status_->setText(controls_.servoStatus());
}

}  // namespace pelorin::deck
