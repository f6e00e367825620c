#include "deck/lightpanel.h"

#include <QGridLayout>

#include "deck/drivecontrols.h"
#include "deck/keycapgroup.h"
#include "deck/tumblerswitch.h"
#include "hub/controltables.h"

namespace pelorin::deck {

LightPanel::LightPanel(DriveControls& controls, QWidget* parent) : QWidget(parent), controls_(controls) {
  setAccessibleName(QStringLiteral("Lighting"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(5);

  QList<KeyCapGroup::Choice> powerChoices;
  for (const int p : hub::kHeadlightPowerSteps)
    powerChoices.append({p, QString::number(p), {}, QStringLiteral("%1%").arg(p), {}});
  for (const int h : {1, 2}) {
    const QString beam = h == 1 ? QStringLiteral("LOW BEAM") : QStringLiteral("HIGH BEAM");
    auto* sw = new TumblerSwitch(beam, this);
    sw->setAccessibleName(beam + QStringLiteral(" headlight"));
    connect(sw, &TumblerSwitch::clicked, this, [this, h] { controls_.toggleHeadlight(h); });
    auto* power = new KeyCapGroup(beam + QStringLiteral(" power"), powerChoices, Qt::Horizontal, this);
    connect(power, &KeyCapGroup::chosen, this, [this, h](int p) { controls_.chooseHeadlightPower(h, p); });
    grid->addWidget(sw, h - 1, 0);
    grid->addWidget(power, h - 1, 1);
    headlights_[index(h)] = sw;
    powers_[index(h)] = power;
  }

  QList<KeyCapGroup::Choice> presetChoices;
  for (const hub::LightPreset& p : hub::lightPresets()) presetChoices.append({p.id, p.keyLabel, p.name, p.name, {}});
  QList<KeyCapGroup::Choice> colorChoices;
  for (const hub::LightColor& c : hub::lightColors()) colorChoices.append({c.id, {}, c.name, c.name, QColor(c.color)});
  for (const int s : {1, 2}) {
    const QString name = QStringLiteral("LIGHT 0%1").arg(s);
    auto* sw = new TumblerSwitch(name, this);
    sw->setAccessibleName(name);
    connect(sw, &TumblerSwitch::clicked, this, [this, s] { controls_.toggleStrip(s); });
    grid->addWidget(sw, s + 1, 0);
    strips_[index(s)] = sw;
  }
  presets_ = new KeyCapGroup(QStringLiteral("Light 1 preset"), presetChoices, Qt::Horizontal, this);
  connect(presets_, &KeyCapGroup::chosen, this, [this](int p) { controls_.chooseLight1Preset(p); });
  grid->addWidget(presets_, 2, 1);
  colors_ = new KeyCapGroup(QStringLiteral("Light 2 color"), colorChoices, Qt::Horizontal, this);
  connect(colors_, &KeyCapGroup::chosen, this, [this](int c) { controls_.chooseLight2Color(c); });
  grid->addWidget(colors_, 3, 1);
  grid->setColumnStretch(2, 1);

  connect(&controls_, &DriveControls::changed, this, &LightPanel::refresh);
  refresh();
}

void LightPanel::refresh() {
  const bool enabled = controls_.controlsEnabled();
  const BrontalControlSettings& s = controls_.settings();
  const Light beams[] = {Light::Headlight1, Light::Headlight2};
  const int powers[] = {s.headlight1Power, s.headlight2Power};
  for (std::size_t i = 0; i < 2; ++i) {
    headlights_[i]->setEnabled(enabled);
    headlights_[i]->setChecked(controls_.isOn(beams[i]));
    powers_[i]->setEnabled(enabled);
    powers_[i]->setCurrent(powers[i]);
  }
  strips_[0]->setEnabled(enabled);
  strips_[0]->setChecked(controls_.isOn(Light::Auxlight1));
  strips_[1]->setEnabled(enabled);
  strips_[1]->setChecked(controls_.isOn(Light::Auxlight2));
  presets_->setEnabled(enabled && controls_.isOn(Light::Auxlight1));
  presets_->setCurrent(s.light1Preset);
  colors_->setEnabled(enabled && controls_.isOn(Light::Auxlight2));
  colors_->setCurrent(s.light2Color);
}

}  // namespace pelorin::deck
