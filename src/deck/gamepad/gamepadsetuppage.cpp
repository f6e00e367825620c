/*
 * Builds the gamepad setup form and keeps it in step with the editor model and the SDL pads.
 * Operator input flows one way: a control's handler calls the model, and the model's changed
 * signal runs refresh(), which writes the mapping back into the controls with their signals
 * blocked so that filling the form never counts as an edit. Readings take a shorter path: a new
 * pad state runs showReading(), which passes it to the model and updates only the labels whose raw
 * value moved. refresh() ends in showReading() too, after dropping that cache, because a changed
 * mapping alters shaped values while the stick stands still.
 */
#include "deck/gamepad/gamepadsetuppage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

#include "deck/gamepad/gamepadeditormodel.h"
#include "deck/gamepad/sdlgamepads.h"
#include "shell/theme.h"

namespace pelorin::deck::gamepad {

namespace theme = shell::theme;

namespace {

// Plain text is forced because QLabel otherwise guesses the format, and pad and profile names come
// from outside: a name that contains markup must appear literally.
QLabel* text(const QString& s, int px, const QColor& colour, QWidget* parent, bool mono = false, int weight = 400) {
  QLabel* l = theme::label(s, px, colour, parent, mono, weight);
  l->setTextFormat(Qt::PlainText);
  return l;
}

QPushButton* key(const QString& s, QWidget* parent) {
  auto* b = new QPushButton(s, parent);
  b->setFont(theme::font(12, true, 700));
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// Works in whole percent while the mapping holds fractions, so handlers divide by 100 and
// setValue() multiplies back. setRange() may itself move the value, for example from 0 up to a
// minimum of 10; that reaches no handler because the box is connected only after it is returned.
QSpinBox* percent(const QString& accessible, int lo, int hi, QWidget* parent) {
  auto* s = new QSpinBox(parent);
  s->setRange(lo, hi);
  s->setSuffix(QStringLiteral(" %"));
  s->setAccessibleName(accessible);
  s->setFont(theme::font(12, true));
  return s;
}

// The visible text is upper case, but the item data keeps the name exactly as mappings store it.
// Handlers and choose() work on the data alone.
QComboBox* buttonCombo(const QString& accessible, QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setAccessibleName(accessible);
  c->setFont(theme::font(12, true));
  c->addItem(QStringLiteral("—"), QString());
  for (const QString& b : buttonNames()) c->addItem(b.toUpper(), b);
  return c;
}

// Selects by item data. findData() gives -1 for a value the list does not hold, and the max turns
// that into row 0: the dash in the button lists, LEFT STICK in the drive list.
void choose(QComboBox* c, const QString& value) {
  const QSignalBlocker block(c);
  c->setCurrentIndex(std::max(0, c->findData(value)));
}

// Rounding matters: 0.29 * 100 is 28.999999999999996 as a double, so a bare cast would show 28.
// The signals are blocked because QSpinBox emits valueChanged for changes made by code as well,
// which would feed the rounded number back as an edit.
void setValue(QSpinBox* s, double fraction) {
  const QSignalBlocker block(s);
  s->setValue(static_cast<int>(std::lround(fraction * 100)));
}

}  // namespace

// The opaque attribute makes Qt skip erasing the background, so paintEvent() has to keep covering
// the whole widget, as its first fill does.
AxisCurveView::AxisCurveView(QString title, QWidget* parent) : QWidget(parent), title_(std::move(title)) {
  setMinimumSize(160, 140);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// refresh() calls this on every model change, so identical values return early and cost no
// repaint.
void AxisCurveView::setShape(const AxisShape& shape, double threshold, double hysteresis) {
  if (shape == shape_ && threshold == threshold_ && hysteresis == hysteresis_) return;
  shape_ = shape;
  threshold_ = threshold;
  hysteresis_ = hysteresis;
  update();
}

void AxisCurveView::setReading(double unit) {
  if (unit == unit_) return;
  unit_ = unit;
  update();
}

// Draws everything from the stored fields, back to front: grid, dead zone, threshold lines, curve,
// then the dot on top.
void AxisCurveView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::kBgDarker);
  // The upper margin of 22 pixels leaves room for the title, which occupies rows 2 to 20.
  const QRectF box = QRectF(rect()).adjusted(8, 22, -8, -8);
  // Maps the square -1..1 onto the box. The output is subtracted because widget y grows downwards:
  // at(0, 1) is the middle of the top edge and at(-1, -1) the bottom left corner.
  auto at = [&](double in, double out) {
    return QPointF(box.center().x() + in * box.width() / 2, box.center().y() - out * box.height() / 2);
  };
  p.setPen(theme::kMuted);
  p.setFont(theme::font(10, true));
  p.drawText(QRectF(8, 2, width() - 16, 18), Qt::AlignLeft | Qt::AlignVCenter, title_);
  p.setPen(theme::kLine);
  p.drawRect(box);
  p.drawLine(at(-1, 0), at(1, 0));
  p.drawLine(at(0, -1), at(0, 1));
  // The dead zone.
  const double dz = shape_.deadZone;
  // The corners are given top left first, so the rectangle has a positive size. A dead zone of
  // 0.15 shades inputs from -0.15 to 0.15 over the full height.
  p.fillRect(QRectF(at(-dz, 1), at(dz, -1)), QColor(0x5d, 0xe6, 0xc8, 40));
  // Where a direction presses and lets go.
  p.setPen(QPen(theme::kWarm, 1, Qt::DashLine));
  // The lines are horizontal because the threshold is compared with the shaped output, not with
  // the raw input.
  for (double level : {threshold_, -threshold_}) p.drawLine(at(-1, level), at(1, level));
  p.setPen(QPen(QColor(0xf0, 0xb8, 0x60, 110), 1, Qt::DotLine));
  // With a threshold of 0.5 and a hysteresis of 0.15 the release lines lie at 0.35 and -0.35.
  for (double level : {threshold_ - hysteresis_, hysteresis_ - threshold_}) p.drawLine(at(-1, level), at(1, level));
  QPainterPath curve;
  // 65 points in steps of 1/32, a step that doubles hold exactly, so the samples hit -1, 0 and 1
  // without drift.
  for (int i = 0; i <= 64; ++i) {
    const double in = -1.0 + i / 32.0;
    const QPointF pt = at(in, shapeAxis(in, shape_));
    if (i == 0)
      curve.moveTo(pt);
    else
      curve.lineTo(pt);
  }
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(theme::kAccent, 2));
  p.drawPath(curve);
  p.setPen(Qt::NoPen);
  p.setBrush(theme::kNeonGreen);
  // The dot's height comes from the same shapeAxis() call as the curve, so it shows the inversion,
  // dead zone and expo in effect for the present input.
  p.drawEllipse(at(std::clamp(unit_, -1.0, 1.0), shapeAxis(unit_, shape_)), 4, 4);
}

// Creates the controls, connects them, and only then calls refresh(), which touches nearly every
// member and so needs all of them in place. The model and the pads are kept by reference and must
// outlive the page's use of them.
GamepadSetupPage::GamepadSetupPage(GamepadEditorModel& model, SdlGamepads& pads, QWidget* parent)
    : QWidget(parent), model_(model), pads_(pads) {
  auto* v = new QVBoxLayout(this);
  v->addWidget(text(QStringLiteral("GAMEPAD / SDL GAME CONTROLLERS"), 12, theme::kAccent, this, true, 700));
  QLabel* intro =
      text(QStringLiteral("The first pad plugged in drives; others wait their turn. After a plug-in, a focus "
                          "change or an overlay the pad drives only once every mapped stick and button has "
                          "come to rest. Edits stay in the profile until APPLY."),
           11, theme::kMuted, this);
  intro->setWordWrap(true);
  v->addWidget(intro);
  padList_ = text({}, 12, theme::kText, this, true);
  v->addWidget(padList_);

  auto* profileRow = new QHBoxLayout;
  profileRow->addWidget(text(QStringLiteral("PROFILE"), 11, theme::kMuted, this, true));
  profile_ = new QComboBox(this);
  profile_->setAccessibleName(QStringLiteral("Gamepad profile"));
  profile_->setFont(theme::font(12, true));
  profileRow->addWidget(profile_);
  add_ = key(QStringLiteral("+ NEW"), this);
  add_->setAccessibleName(QStringLiteral("New gamepad profile"));
  remove_ = key(QStringLiteral("REMOVE"), this);
  apply_ = key(QStringLiteral("APPLY"), this);
  apply_->setAccessibleName(QStringLiteral("Apply gamepad profile"));
  for (QPushButton* b : {add_, remove_, apply_}) profileRow->addWidget(b);
  liveNote_ = text({}, 11, theme::kWarm, this, true);
  profileRow->addWidget(liveNote_, 1);
  v->addLayout(profileRow);
  // activated fires only for a choice made by the operator, so rebuilding the list in refresh()
  // does not select another profile.
  connect(profile_, &QComboBox::activated, this, [this](int i) { model_.select(profile_->itemText(i)); });
  connect(add_, &QPushButton::clicked, &model_, &GamepadEditorModel::addProfile);
  connect(remove_, &QPushButton::clicked, &model_, &GamepadEditorModel::removeProfile);
  connect(apply_, &QPushButton::clicked, &model_, &GamepadEditorModel::apply);

  auto* columns = new QHBoxLayout;
  auto* form = new QGridLayout;
  int row = 0;
  form->addWidget(text(QStringLiteral("DRIVE"), 11, theme::kMuted, this, true), row, 0);
  drive_ = new QComboBox(this);
  drive_->setAccessibleName(QStringLiteral("Gamepad drive control"));
  drive_->setFont(theme::font(12, true));
  // The item data carries the name from driveInputName(), and the handler below turns it back with
  // driveInputFromName(). Texts can be reworded without touching stored mappings.
  drive_->addItem(QStringLiteral("LEFT STICK"), driveInputName(DriveInput::LeftStick));
  drive_->addItem(QStringLiteral("RIGHT STICK"), driveInputName(DriveInput::RightStick));
  drive_->addItem(QStringLiteral("D-PAD"), driveInputName(DriveInput::DPad));
  form->addWidget(drive_, row++, 1, 1, 3);
  connect(drive_, &QComboBox::activated, this, [this](int i) {
    const auto d = driveInputFromName(drive_->itemData(i).toString());
    if (d) model_.edit([&](GamepadMapping& m) { m.drive = *d; });
  });
  // Pass 0 builds X and pass 1 builds Y. The controls are appended in that order, and refresh()
  // relies on index 0 being X.
  for (int a = 0; a < 2; ++a) {
    const QString axis = a == 0 ? QStringLiteral("X") : QStringLiteral("Y");
    form->addWidget(text(axis + QStringLiteral(" AXIS"), 11, theme::kMuted, this, true), row, 0);
    // The upper limit of 90 % matches AxisShape::kMaxDeadZone; change the two together.
    auto* dz = percent(axis + QStringLiteral(" dead zone"), 0, 90, this);
    auto* ex = percent(axis + QStringLiteral(" expo"), 0, 100, this);
    dz->setPrefix(QStringLiteral("DZ "));
    ex->setPrefix(QStringLiteral("EXPO "));
    auto* inv = new QCheckBox(QStringLiteral("INVERT"), this);
    inv->setAccessibleName(axis + QStringLiteral(" inverted"));
    inv->setFont(theme::font(11, true));
    inv->setStyleSheet(QStringLiteral("color: %1;").arg(theme::kText.name()));
    form->addWidget(dz, row, 1);
    form->addWidget(ex, row, 2);
    form->addWidget(inv, row++, 3);
    deadZone_ << dz;
    expo_ << ex;
    invert_ << inv;
    // Captures the axis number by value because the handlers run long after the loop has ended. It
    // returns a reference into whichever mapping edit() passes in, so no pointer to a particular
    // mapping is held between edits.
    auto shapeOf = [a](GamepadMapping& m) -> AxisShape& { return a == 0 ? m.x : m.y; };
    connect(dz, &QSpinBox::valueChanged, this, [this, shapeOf](int value) {
      model_.edit([&](GamepadMapping& m) { shapeOf(m).deadZone = value / 100.0; });
    });
    connect(ex, &QSpinBox::valueChanged, this,
            [this, shapeOf](int value) { model_.edit([&](GamepadMapping& m) { shapeOf(m).expo = value / 100.0; }); });
    connect(inv, &QCheckBox::toggled, this,
            [this, shapeOf](bool on) { model_.edit([&](GamepadMapping& m) { shapeOf(m).inverted = on; }); });
  }
  form->addWidget(text(QStringLiteral("DIRECTION AT"), 11, theme::kMuted, this, true), row, 0);
  // 10 to 95 % mirrors kMinThreshold and kMaxThreshold.
  threshold_ = percent(QStringLiteral("Direction threshold"), 10, 95, this);
  hysteresis_ = percent(QStringLiteral("Direction hysteresis"), 0, 95, this);
  hysteresis_->setPrefix(QStringLiteral("HYST "));
  form->addWidget(threshold_, row, 1);
  form->addWidget(hysteresis_, row++, 2);
  connect(threshold_, &QSpinBox::valueChanged, this,
          [this](int value) { model_.edit([&](GamepadMapping& m) { m.threshold = value / 100.0; }); });
  connect(hysteresis_, &QSpinBox::valueChanged, this,
          [this](int value) { model_.edit([&](GamepadMapping& m) { m.hysteresis = value / 100.0; }); });
  deflectionPower_ = new QCheckBox(QStringLiteral("POWER FROM STICK"), this);
  deflectionPower_->setAccessibleName(QStringLiteral("Drive power from the stick's deflection"));
  deflectionPower_->setToolTip(
      QStringLiteral("20 % at the threshold to 100 % at full deflection, updated at most "
                     "10 times a second; off: the power sliders"));
  deflectionPower_->setFont(theme::font(11, true));
  deflectionPower_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::kText.name()));
  // The row counter has already moved on with the hysteresis box, so row - 1 puts this check box
  // on the same line as the threshold.
  form->addWidget(deflectionPower_, row - 1, 3);
  connect(deflectionPower_, &QCheckBox::toggled, this,
          [this](bool on) { model_.edit([&](GamepadMapping& m) { m.deflectionPower = on; }); });
  // Builds one line for a single-button role. The combo and the LEARN button come back through
  // references to the members, while the pointer to member tells the shared handler which field of
  // the mapping to write.
  auto buttonRow = [&](const QString& title, QComboBox*& combo, QPushButton*& learn, GamepadEditorModel::Learn what,
                       QString GamepadMapping::*member) {
    form->addWidget(text(title, 11, theme::kMuted, this, true), row, 0);
    combo = buttonCombo(title.toLower(), this);
    learn = key(QStringLiteral("LEARN"), this);
    learn->setAccessibleName(QStringLiteral("Learn the ") + title.toLower() + QStringLiteral(" from the pad"));
    form->addWidget(combo, row, 1, 1, 2);
    form->addWidget(learn, row++, 3);
    // A local copy of the pointer, so that the handler captures it by value; the reference
    // parameter is gone once this lambda returns.
    QComboBox* c = combo;
    connect(c, &QComboBox::activated, this, [this, c, member](int i) {
      model_.edit([&](GamepadMapping& m) { m.*member = c->itemData(i).toString(); });
    });
    // Only starts the learning. The model then sees the pad through the readings that
    // showReading() hands it, and refresh() changes the caption according to learning().
    connect(learn, &QPushButton::clicked, this, [this, what] { model_.learn(what); });
  };
  buttonRow(QStringLiteral("BRAKE"), brake_, learnBrake_, GamepadEditorModel::Learn::Brake,
            &GamepadMapping::brakeButton);
  buttonRow(QStringLiteral("DEAD-MAN"), deadMan_, learnDeadMan_, GamepadEditorModel::Learn::DeadMan,
            &GamepadMapping::deadManButton);
  form->addWidget(text(QStringLiteral("BUTTON KEYS"), 11, theme::kMuted, this, true), row++, 0);
  // These names have to match buttonNames(), since they become keys of buttonKeys. Their number
  // also fixes the rows reserved after the loop.
  const QStringList keyed{"b", "x", "y", "back", "start", "leftshoulder", "rightshoulder", "leftstick", "rightstick"};
  QStringList keys{QString()};
  for (const char* k : {"H", "J", "Z", "X", "1", "2", "3", "4", "K", "5", "6", "G", "B", "N", "L", "Q",
                        "E", "R", "T", "Y", "U", "I", "O", "P", "F", "C", "V", "M", "7", "8", "9", "0"})
    keys << QString::fromLatin1(k);
  for (int i = 0; i < keyed.size(); ++i) {
    const QString button = keyed[i];
    auto* c = new QComboBox(this);
    c->setAccessibleName(button + QStringLiteral(" button key"));
    c->setFont(theme::font(11, true));
    for (const QString& k : keys) c->addItem(k.isEmpty() ? QStringLiteral("—") : QStringLiteral("KEY ") + k, k);
    auto* cell = new QHBoxLayout;
    cell->addWidget(text(button.toUpper(), 10, theme::kMuted, this, true));
    cell->addWidget(c);
    // Three to a line, starting in column 1 beside the heading: index 4, "start", goes to the
    // second line, column 2.
    form->addLayout(cell, row + i / 3, 1 + i % 3);
    // Keeps the button name with its combo so that refresh() can look up each one's key.
    buttonKeys_.append({button, c});
    connect(c, &QComboBox::activated, this, [this, c, button](int idx) {
      const QString k = c->itemData(idx).toString();
      // A button without a key has no entry at all, rather than an entry with an empty key, so the
      // dash removes it.
      model_.edit([&](GamepadMapping& m) {
        if (k.isEmpty())
          m.buttonKeys.remove(button);
        else
          m.buttonKeys.insert(button, k);
      });
    });
  }
  // Nine buttons at three to a line take three rows. A longer list needs a larger step here, or
  // the stretch lands on a row in use.
  row += 3;
  form->setRowStretch(row, 1);
  columns->addLayout(form, 3);

  auto* live = new QVBoxLayout;
  live->addWidget(text(QStringLiteral("LIVE // RAW → SHAPED"), 11, theme::kAccent, this, true, 700));
  auto* curves = new QHBoxLayout;
  // Index 0 is X and index 1 is Y, as in the axis control lists; refresh() and showReading() both
  // index by that.
  curves_ << new AxisCurveView(QStringLiteral("DRIVE X"), this) << new AxisCurveView(QStringLiteral("DRIVE Y"), this);
  for (auto* c : curves_) curves->addWidget(c);
  live->addLayout(curves);
  for (int a = 0; a < kAxisCount; ++a) {
    axisLabels_ << text({}, 11, theme::kText, this, true);
    live->addWidget(axisLabels_.last());
  }
  auto* buttons = new QGridLayout;
  for (int b = 0; b < kButtonCount; ++b) {
    QLabel* l = text(buttonNames().at(b).toUpper(), 9, theme::kMuted, this, true);
    // Five to a line: the last of the 21, index 20, stands alone in row 4.
    buttons->addWidget(l, b / 5, b % 5);
    buttonLabels_ << l;
  }
  live->addLayout(buttons);
  live->addStretch(1);
  columns->addLayout(live, 2);
  v->addLayout(columns);
  v->addStretch(1);

  connect(&model_, &GamepadEditorModel::changed, this, &GamepadSetupPage::refresh);
  connect(&pads_, &SdlGamepads::padsChanged, this, &GamepadSetupPage::refresh);
  // The reading alone is enough here: pumpOnce() emits padsChanged before drivingChanged whenever
  // the driving pad changes, and that has already renewed the pad list with its DRIVING mark.
  connect(&pads_, &SdlGamepads::drivingChanged, this, &GamepadSetupPage::showReading);
  connect(&pads_, &SdlGamepads::stateChanged, this, &GamepadSetupPage::showReading);
  refresh();
}

// value() yields a null pointer for an index outside the list, so an unknown axis gives an empty
// string.
QString GamepadSetupPage::axisText(int axis) const {
  return axisLabels_.value(axis) ? axisLabels_.value(axis)->text() : QString();
}

// Rewrites the whole form from the model and the pad list. It holds no state of its own beyond the
// controls, so it can run at any time after construction.
void GamepadSetupPage::refresh() {
  QStringList lines;
  const auto driving = pads_.driving();
  const auto list = pads_.pads();
  // Name and mark go in through one arg() call with two strings, which substitutes both in a
  // single pass: a pad name that itself contains "%3" is not taken for a placeholder.
  for (int i = 0; i < list.size(); ++i)
    lines << QStringLiteral("PAD %1 // %2%3")
                 .arg(i + 1)
                 .arg(list[i].name.toUpper(),
                      driving && driving->instanceId == list[i].instanceId ? QStringLiteral(" // DRIVING") : QString());
  // An empty list has two causes, told apart here: SDL runs but sees no pad, or SDL did not start
  // and error() says why.
  if (lines.isEmpty())
    lines << (pads_.available() ? QStringLiteral("NO GAMEPAD CONNECTED // PLUG ONE IN")
                                : QStringLiteral("GAMEPADS UNAVAILABLE // ") + pads_.error().toUpper());
  padList_->setText(lines.join('\n'));

  const GamepadMapping& m = model_.mapping();
  {
    // The list is rebuilt whole since names may have been added or removed; the block hides the
    // passing selections that clear() and addItems() cause.
    const QSignalBlocker block(profile_);
    profile_->clear();
    profile_->addItems(model_.profileNames());
    profile_->setCurrentText(model_.selected());
  }
  add_->setEnabled(model_.canAddProfile());
  remove_->setEnabled(model_.canRemoveProfile());
  apply_->setEnabled(!model_.isLive());
  liveNote_->setText(model_.isLive() ? QStringLiteral("LIVE")
                                     : QStringLiteral("NOT APPLIED // LIVE: ") + model_.appliedName());
  choose(drive_, driveInputName(m.drive));
  for (int a = 0; a < 2; ++a) {
    const AxisShape& s = a == 0 ? m.x : m.y;
    setValue(deadZone_[a], s.deadZone);
    setValue(expo_[a], s.expo);
    // toggled, unlike clicked, also fires on setChecked(), so this write has to be blocked as
    // well.
    const QSignalBlocker block(invert_[a]);
    invert_[a]->setChecked(s.inverted);
    curves_[a]->setShape(s, m.threshold, m.hysteresis);
  }
  setValue(threshold_, m.threshold);
  setValue(hysteresis_, m.hysteresis);
  {
    const QSignalBlocker block(deflectionPower_);
    deflectionPower_->setChecked(m.deflectionPower);
  }
  choose(brake_, m.brakeButton);
  choose(deadMan_, m.deadManButton);
  learnBrake_->setText(model_.learning() == GamepadEditorModel::Learn::Brake ? QStringLiteral("PRESS A BUTTON")
                                                                             : QStringLiteral("LEARN"));
  learnDeadMan_->setText(model_.learning() == GamepadEditorModel::Learn::DeadMan ? QStringLiteral("PRESS A BUTTON")
                                                                                 : QStringLiteral("LEARN"));
  // A button missing from the map yields a null string, which selects the dash.
  for (const auto& [button, combo] : buttonKeys_) choose(combo, m.buttonKeys.value(button));
  // Forces every label to be written again. With a dead zone of 0.15 and a stick held at half
  // deflection, n is 0.35 / 0.85, about 0.41; raising expo from 0 to 1 turns the shown 0.41 into
  // 0.07 although the raw value never changed.
  shownValid_ = false;
  showReading();
}

void GamepadSetupPage::showReading() {
  // With no pad driving this is a default PadState, so the axes show 0 and the buttons go dark.
  const PadState s = pads_.drivingState();
  // Runs before the mapping is fetched: if the model emits changed from inside this call,
  // refresh() and a nested showReading() finish first, and the rest then works with the mapping as
  // it stands afterwards.
  model_.padState(s);
  const GamepadMapping& m = model_.mapping();
  const QList<int> driveAxes = m.mappedAxes();
  for (int a = 0; a < kAxisCount; ++a) {
    const qint16 raw = s.axes[static_cast<size_t>(a)];
    if (shownValid_ && raw == shown_.axes[static_cast<size_t>(a)]) continue;
    // The name is padded on the right to 13 characters and the number on the left to 6, enough for
    // -32768, so the columns stay aligned in the mono font.
    QString t = QStringLiteral("%1 %2").arg(axisNames().at(a).toUpper(), -13).arg(raw, 6);
    // Only axes the mapping uses get a shaped value. In SDL's order leftx, lefty, rightx, righty
    // the even indices are horizontal, hence the parity test.
    if (driveAxes.contains(a))
      t += QStringLiteral("  → %1").arg(shapeAxis(rawToUnit(raw), a % 2 == 0 ? m.x : m.y), 5, 'f', 2);
    axisLabels_[a]->setText(t);
  }
  for (int b = 0; b < kButtonCount; ++b) {
    const bool down = s.buttons[static_cast<size_t>(b)];
    if (shownValid_ && down == shown_.buttons[static_cast<size_t>(b)]) continue;
    theme::setColour(buttonLabels_[b], down ? theme::kNeonGreen : theme::kMuted);
  }
  if (m.drive != DriveInput::DPad) {
    // The left stick is axes 0 and 1, the right stick 2 and 3.
    const size_t xi = m.drive == DriveInput::LeftStick ? 0 : 2;
    curves_[0]->setReading(rawToUnit(s.axes[xi]));
    curves_[1]->setReading(rawToUnit(s.axes[xi + 1]));
  }
  // Stored only after both loops, which compare against the previous reading.
  shown_ = s;
  shownValid_ = true;
}

}  // namespace pelorin::deck::gamepad
