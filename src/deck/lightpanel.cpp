/*
 * Lays out two headlights and two light strips, one row each, with a switch and its group of
 * choices. A click goes to DriveControls as a request, and the widgets are set from its state when
 * changed() brings refresh() round. One list, focusOrder(), gives both the Tab chain and the order
 * in which focus is handed on, so a new control has to be added there too.
 */
#include "deck/lightpanel.h"

#include <QGridLayout>

#include "deck/drivecontrols.h"
#include "deck/keycapbutton.h"
#include "deck/keycapgroup.h"
#include "deck/tumblerswitch.h"
#include "hub/controltables.h"
#include "shell/focushandoff.h"

namespace pelorin::deck {

namespace {
// The deck's keys for these controls (DriveControls::singleAction), read out as descriptions.
QString keyOfPreset(int preset) {
  // Preset ids double as the digit on the keyboard: preset 3 is described as "Key 3".
  return QStringLiteral("Key %1").arg(preset);
}
QString keyOfColor(int color) {
  switch (color) {
    case 1:
      return QStringLiteral("Key 5");
    case 2:
      return QStringLiteral("Key 6");
    case 3:
      return QStringLiteral("Key G");
    case 5:
      return QStringLiteral("Key B");
    case 6:
      return QStringLiteral("Key N");
  }
  // A colour without a key of its own, such as id 4, gets an empty description.
  return {};
}
}  // namespace

LightPanel::LightPanel(DriveControls& controls, QWidget* parent) : QWidget(parent), controls_(controls) {
  setAccessibleName(QStringLiteral("Lighting"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(5);

  // Headlights are numbered from 1 and their rows from 0, hence h - 1. The handlers capture h by
  // value because the loop variable is gone by the time they run.
  for (const int h : {1, 2}) {
    const QString beam = h == 1 ? QStringLiteral("LOW BEAM") : QStringLiteral("HIGH BEAM");
    QList<KeyCapGroup::Choice> powerChoices;
    for (const int p : hub::kHeadlightPowerSteps)
      powerChoices.append(
          {p, QString::number(p), QStringLiteral("%1 power %2%").arg(beam).arg(p), QStringLiteral("%1%").arg(p), {}});
    auto* sw = new TumblerSwitch(beam, this);
    sw->setAccessibleName(beam + QStringLiteral(" headlight"));
    sw->setAccessibleDescription(h == 1 ? QStringLiteral("Key H") : QStringLiteral("Key J"));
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
  // The cap text is empty because a valid colour makes a lamp; the name reaches the user as
  // tooltip and accessible name.
  for (const hub::LightColor& c : hub::lightColors()) colorChoices.append({c.id, {}, c.name, c.name, QColor(c.color)});
  for (const int s : {1, 2}) {
    const QString name = QStringLiteral("LIGHT 0%1").arg(s);
    auto* sw = new TumblerSwitch(name, this);
    sw->setAccessibleName(name);
    sw->setAccessibleDescription(s == 1 ? QStringLiteral("Key K turns it off") : QStringLiteral("Key L turns it off"));
    connect(sw, &TumblerSwitch::clicked, this, [this, s] { controls_.toggleStrip(s); });
    // The strips follow the headlights, so strip 1 lies in row 2 and strip 2 in row 3, beside the
    // groups placed there below.
    grid->addWidget(sw, s + 1, 0);
    strips_[index(s)] = sw;
  }
  presets_ = new KeyCapGroup(QStringLiteral("Light 1 preset"), presetChoices, Qt::Horizontal, this);
  connect(presets_, &KeyCapGroup::chosen, this, [this](int p) { controls_.chooseLight1Preset(p); });
  grid->addWidget(presets_, 2, 1);
  colors_ = new KeyCapGroup(QStringLiteral("Light 2 color"), colorChoices, Qt::Horizontal, this);
  connect(colors_, &KeyCapGroup::chosen, this, [this](int c) { controls_.chooseLight2Color(c); });
  grid->addWidget(colors_, 3, 1);
  // button() returns null for an unknown id. It is used unchecked because the groups were built
  // from these same tables.
  for (const hub::LightPreset& p : hub::lightPresets())
    presets_->button(p.id)->setAccessibleDescription(keyOfPreset(p.id));
  for (const hub::LightColor& c : hub::lightColors()) colors_->button(c.id)->setAccessibleDescription(keyOfColor(c.id));
  // Column 2 is empty and takes the spare width, so the controls stay together at the left.
  grid->setColumnStretch(2, 1);
  // Tab goes row by row: each switch, then its choices.
  const QList<QWidget*> order = focusOrder();
  // Each call puts one widget after the one before it, so the pairs have to be set from first to
  // last to form one chain.
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

  connect(&controls_, &DriveControls::changed, this, &LightPanel::refresh);
  // Runs last because it touches every switch and group, and gives them their state before the
  // first change arrives.
  refresh();
}

// Reads all the switch and group pointers, so it can be called only after the constructor has made
// them.
QList<QWidget*> LightPanel::focusOrder() const {
  QList<QWidget*> order;
  const std::array<std::pair<TumblerSwitch*, KeyCapGroup*>, 4> rows{
      {{headlights_[0], powers_[0]}, {headlights_[1], powers_[1]}, {strips_[0], presets_}, {strips_[1], colors_}}};
  for (const auto& [sw, group] : rows) {
    order.append(sw);
    for (KeyCapButton* b : group->buttons()) order.append(b);
  }
  return order;
}

void LightPanel::refresh() {
  const bool enabled = controls_.controlsEnabled();
  const BrontalControlSettings& s = controls_.settings();
  // A focused control about to be disabled hands the focus to its neighbour here (or to the
  // panel), never to the next control of the screen (the chat's text field).
  const bool presetsOpen = enabled && controls_.isOn(Light::Auxlight1);
  // The choices of a strip are open only while that strip is on, whereas headlight power can be
  // chosen with the beam off.
  const bool colorsOpen = enabled && controls_.isOn(Light::Auxlight2);
  QList<std::pair<QWidget*, bool>> group;
  for (QWidget* w : focusOrder()) {
    // A cap's parent is its KeyCapGroup, which tells which rule applies to it; switches and power
    // caps match neither group and follow the general flag.
    const bool inPresets = w->parentWidget() == presets_, inColors = w->parentWidget() == colors_;
    group.append({w, inPresets ? presetsOpen : inColors ? colorsOpen : enabled});
  }
  // Has to come before the setEnabled() calls below: Qt moves the focus by itself as soon as a
  // focused widget is disabled.
  shell::keepFocusInGroup(group, this);
  const Light beams[] = {Light::Headlight1, Light::Headlight2};
  const int powers[] = {s.headlight1Power, s.headlight2Power};
  for (std::size_t i = 0; i < 2; ++i) {
    headlights_[i]->setEnabled(enabled);
    headlights_[i]->setChecked(controls_.isOn(beams[i]));
    powers_[i]->setEnabled(enabled);
    // The caps are set from the stored settings, so a refused choice falls back to the value held.
    // Setting a cap's check emits no clicked(), so this sends nothing back to the controls.
    powers_[i]->setCurrent(powers[i]);
  }
  strips_[0]->setEnabled(enabled);
  strips_[0]->setChecked(controls_.isOn(Light::Auxlight1));
  strips_[1]->setEnabled(enabled);
  strips_[1]->setChecked(controls_.isOn(Light::Auxlight2));
  presets_->setEnabled(presetsOpen);
  // The preset stays marked while its strip is off and the group disabled, showing the choice
  // still held in the settings.
  presets_->setCurrent(s.light1Preset);
  colors_->setEnabled(colorsOpen);
  colors_->setCurrent(s.light2Color);
}

}  // namespace pelorin::deck
