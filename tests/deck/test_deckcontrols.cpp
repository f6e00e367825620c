// The deck's lighting, servo and drive pad widgets over a deck model with a recording link: each
// widget input goes through the drive controls, and the widget then shows what they hold; the
// pad takes touch, one source per finger, and no finger can leave the robot driving.

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include "core/decklog.h"
#include "deck/drivepad.h"
#include "deck/keycapbutton.h"
#include "deck/keycapgroup.h"
#include "deck/lightpanel.h"
#include "deck/servopanel.h"
#include "deck/tumblerswitch.h"
#include "deckrig.h"

using namespace pelorin;
using namespace deckfake;
using hub::Direction;

namespace {

const QString kFwdOn = "profile_command motion.forward on 100";
const QString kFwdOff = "profile_command motion.forward off";
const QString kLeftOn = "profile_command motion.left on 100";
const QString kLeftOff = "profile_command motion.left off";
const QString kRightOn = "profile_command motion.right on 100";
const QString kRightOff = "profile_command motion.right off";

// Every built-in control bound to its own profile, with one change: "control=profile" rebinds
// it, "control=" unbinds it.
profiles::ControlProfileBindings bindingsWith(const QString& change) {
  profiles::ControlProfileBindings b = allBindings();
  if (!change.isEmpty()) b.set(change.section('=', 0, 0), change.section('=', 1));
  return b;
}

// A widget of the deck on its own, over an online deck model, shown in its own window.
template <typename Widget>
struct WidgetRig {
  DeckRig rig;
  std::unique_ptr<Widget> widget;

  explicit WidgetRig(const QString& bindingChange = {}) : rig("BR-1", bindingsWith(bindingChange)) {
    rig.online();
    widget = std::make_unique<Widget>(rig.deck->controls());
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget.get())) qFatal("the widget's window was not shown");
  }
  ~WidgetRig() { widget.reset(); }
  deck::DriveControls& controls() const { return rig.deck->controls(); }
  QString newestLog() const { return rig.deck->log().newest(); }
};

// The button of `group` (an accessible name) named `name` (accessible name or text); with an
// empty `name`, the button named `group` itself.
QAbstractButton* findButton(const QWidget& root, const QString& group, const QString& name) {
  for (QAbstractButton* b : root.findChildren<QAbstractButton*>()) {
    if (name.isEmpty()) {
      if (b->accessibleName() == group) return b;
      continue;
    }
    const QWidget* parent = b->parentWidget();
    if (parent && parent->accessibleName() == group && (b->accessibleName() == name || b->text() == name)) return b;
  }
  return nullptr;
}

// Counts the paint events of a widget and everything in it.
class PaintCounter final : public QObject {
 public:
  explicit PaintCounter(QWidget& root) {
    root.installEventFilter(this);
    for (QWidget* w : root.findChildren<QWidget*>()) w->installEventFilter(this);
  }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

}  // namespace

class TestDeckControls : public QObject {
  Q_OBJECT

 private slots:
  // A click on a light widget: the commands on the wire, the log line, and whether the clicked
  // switch or cap then shows as on (the model's word, not the click's).
  void lightPanel_data() {
    QTest::addColumn<QString>("bindingChange");
    QTest::addColumn<QStringList>("keysBefore");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("log");
    QTest::addColumn<bool>("shownOn");

    QTest::newRow("low beam on") << QString() << QStringList() << "LOW BEAM headlight" << QString()
                                 << QStringList{"profile_command headlight_1.100 on"} << "LIGHTING // LOW BEAM ON"
                                 << true;
    QTest::newRow("low beam off") << QString() << QStringList{"H"} << "LOW BEAM headlight" << QString()
                                  << QStringList{"profile_command headlight_1.100 off"} << "LIGHTING // LOW BEAM OFF"
                                  << false;
    QTest::newRow("high beam unbound") << "headlight_2.100=" << QStringList() << "HIGH BEAM headlight" << QString()
                                       << QStringList() << "HARDWARE PROFILE // HEADLIGHT2 IS NOT CONFIGURED" << false;
    QTest::newRow("power while off is stored only")
        << QString() << QStringList() << "HIGH BEAM power"
        << "50" << QStringList() << "LIGHTING // HIGH BEAM POWER 50%" << true;
    QTest::newRow("power while on moves the lit profile")
        << QString() << QStringList{"H"} << "LOW BEAM power"
        << "25" << QStringList{"profile_command headlight_1.100 off", "profile_command headlight_1.25 on"}
        << "LIGHTING // LOW BEAM POWER 25%" << true;
    QTest::newRow("power step unbound") << "headlight_1.75=" << QStringList() << "LOW BEAM power"
                                        << "75" << QStringList() << "HARDWARE PROFILE // HEADLIGHT1 IS NOT CONFIGURED"
                                        << false;
    QTest::newRow("strip 1 on") << QString() << QStringList() << "LIGHT 01" << QString()
                                << QStringList{"profile_command auxlight_1 on"} << "HARDWARE PROFILE // AUX LIGHT 1 ON"
                                << true;
    QTest::newRow("strip 2 unbound") << "auxlight_2=" << QStringList() << "LIGHT 02" << QString() << QStringList()
                                     << "HARDWARE PROFILE // AUX LIGHT 2 IS NOT CONFIGURED" << false;
    QTest::newRow("preset with strip on") << QString() << QStringList{"1"} << "Light 1 preset"
                                          << "PRESET 3" << QStringList{"profile_command auxlight_1 on"}
                                          << "LIGHTING // LIGHT 01 ACTIVE PROFILE APPLIED // P03" << true;
    QTest::newRow("presets closed while strip off") << QString() << QStringList() << "Light 1 preset"
                                                    << "PRESET 2" << QStringList() << QString() << false;
    QTest::newRow("cyan, the colour without a key") << QString() << QStringList{"5"} << "Light 2 color"
                                                    << "CYAN" << QStringList{"profile_command auxlight_2 on"}
                                                    << "LIGHTING // LIGHT 02 ACTIVE PROFILE APPLIED // CYAN" << true;
    QTest::newRow("colours closed while strip off") << QString() << QStringList() << "Light 2 color"
                                                    << "PURPLE" << QStringList() << QString() << false;
  }
  void lightPanel() {
    QFETCH(QString, bindingChange);
    QFETCH(QStringList, keysBefore);
    QFETCH(QString, group);
    QFETCH(QString, choice);
    QFETCH(QStringList, commands);
    QFETCH(QString, log);
    QFETCH(bool, shownOn);

    WidgetRig<deck::LightPanel> w(bindingChange);
    for (const QString& k : keysBefore) {
      QVERIFY(w.rig.press(k));
      w.rig.release(k);
    }
    QAbstractButton* b = findButton(*w.widget, group, choice);
    QVERIFY2(b, qPrintable(group + " / " + choice));
    const QString logBefore = w.newestLog();
    const auto mark = w.rig.journal.mark();
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(w.rig.journal.profileTexts(mark), commands);
    if (log.isEmpty())
      QCOMPARE(w.newestLog(), logBefore);
    else
      QVERIFY2(w.newestLog().endsWith("] " + log), qPrintable(w.newestLog()));
    QCOMPARE(b->isChecked(), shownOn);
  }

  // The panel follows the controls whatever changed them: keys light the switches and move the
  // chosen caps, the presets and colours open with their strip, and everything closes with the
  // controls (standby).
  void lightPanelFollowsTheControls() {
    WidgetRig<deck::LightPanel> w;
    deck::LightPanel& p = *w.widget;
    QVERIFY(!p.presets()->isEnabled());
    QVERIFY(!p.colors()->isEnabled());
    QVERIFY(p.headlightPower(1)->button(100)->isChecked());
    for (const char* k : {"J", "3", "G"}) {
      w.rig.press(k);
      w.rig.release(k);
    }
    QVERIFY(p.headlightSwitch(2)->isChecked());
    QCOMPARE(p.headlightSwitch(2)->stateText(), QString("ON"));
    QVERIFY(!p.headlightSwitch(1)->isChecked());
    QVERIFY(p.stripSwitch(1)->isChecked());
    QVERIFY(p.presets()->isEnabled());
    QCOMPARE(p.presets()->current(), 3);
    QVERIFY(p.presets()->button(3)->isChecked());
    QVERIFY(!p.presets()->button(1)->isChecked());
    QCOMPARE(p.colors()->current(), 3);
    QCOMPARE(p.colors()->button(3)->jewel(), QColor("#34C759"));
    QCOMPARE(p.colors()->button(3)->toolTip(), QString("GREEN"));
    // Assistive tools read the caps as radio buttons, the switches as check boxes.
    QCOMPARE(QAccessible::queryAccessibleInterface(p.colors()->button(3))->role(), QAccessible::RadioButton);
    QCOMPARE(QAccessible::queryAccessibleInterface(p.headlightSwitch(1))->role(), QAccessible::CheckBox);
    w.rig.press("K");
    w.rig.release("K");
    QVERIFY(!p.stripSwitch(1)->isChecked());
    QVERIFY(!p.presets()->isEnabled());
    QCOMPARE(p.presets()->current(), 3);  // the stored preset stays chosen, greyed

    w.rig.deck->toggleStandby();
    for (QAbstractButton* b : p.findChildren<QAbstractButton*>()) {
      QVERIFY2(!b->isEnabled(), qPrintable(b->accessibleName() + b->text()));
      QVERIFY2(!b->isChecked() || qobject_cast<deck::KeyCapButton*>(b), qPrintable(b->accessibleName()));
    }
    for (const deck::KeyCapGroup* g : p.findChildren<deck::KeyCapGroup*>()) QVERIFY(!g->isEnabled());
  }

  // Driving changes the controls many times a second; the lighting and the servo do not repaint
  // for it, only for a change of their own (`key` switches something they show).
  void repaintOnlyWhatChanged_data() {
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("key");
    QTest::newRow("lighting") << "lighting"
                              << "H";
    QTest::newRow("servo rocker") << "servo"
                                  << "X";
  }
  void repaintOnlyWhatChanged() {
    QFETCH(QString, widget);
    QFETCH(QString, key);
    DeckRig rig;
    rig.online();
    std::unique_ptr<QWidget> w;
    if (widget == "lighting")
      w = std::make_unique<deck::LightPanel>(rig.deck->controls());
    else
      w = std::make_unique<deck::ServoPanel>(rig.deck->controls());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCoreApplication::processEvents();
    PaintCounter counter(*w);
    for (int i = 0; i < 5; ++i) {
      rig.press("W");
      rig.release("W");
      rig.press("A");
      rig.release("A");
      QCoreApplication::processEvents();
    }
    QCOMPARE(counter.paints, 0);
    rig.press(key);
    rig.release(key);
    QCoreApplication::processEvents();
    QVERIFY(counter.paints > 0);
    w.reset();
  }

  // The servo: the rocker with the native layout, the angle slider with the slider layout; what
  // each sends, the texts, and that a refused input springs back.
  void servoPanel_data() {
    QTest::addColumn<QString>("bindingChange");
    QTest::addColumn<bool>("slider");
    QTest::addColumn<int>("input");  // a rocker position, or an angle for the slider
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("angleText");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("toolTip");

    const QString usable = "Servo angle";
    const QString assign = "Assign a hold-mode servo profile in Pelorin Setup";
    QTest::newRow("rocker position 2") << QString() << false << 2 << QStringList{"profile_command servo.position_2"}
                                       << "SERVO // POSITION 02 SELECTED" << QString() << QString() << QString();
    QTest::newRow("rocker unbound") << "servo.position_2=" << false << 2 << QStringList()
                                    << "HARDWARE PROFILE // SERVO IS NOT CONFIGURED" << QString() << QString()
                                    << QString();
    QTest::newRow("angle") << QString() << true << 120 << QStringList{"profile_command servo.angle on 120"} << QString()
                           << "120°" << QString() << usable;
    QTest::newRow("angle 7 has three digits")
        << QString() << true << 7 << QStringList{"profile_command servo.angle on 7"} << QString() << "007°" << QString()
        << usable;
    QTest::newRow("angle unbound") << "servo.angle=" << true << 120 << QStringList() << QString() << "090°"
                                   << "UNBOUND" << assign;
    QTest::newRow("angle on a pulse servo")
        << "servo.angle=servo.position_1" << true << 120 << QStringList() << QString() << "090°"
        << "UNAVAILABLE" << assign;
  }
  void servoPanel() {
    QFETCH(QString, bindingChange);
    QFETCH(bool, slider);
    QFETCH(int, input);
    QFETCH(QStringList, commands);
    QFETCH(QString, log);
    QFETCH(QString, angleText);
    QFETCH(QString, status);
    QFETCH(QString, toolTip);

    WidgetRig<deck::ServoPanel> w(bindingChange);
    deck::ServoPanel& p = *w.widget;
    if (slider) {
      profiles::DeckLayout layout = w.controls().layout();
      layout.servo.kind = profiles::DeckWidgetKind::ServoSlider;
      w.rig.deck->setLayout(layout);
    }
    QCOMPARE(p.rocker()->isVisible(), !slider);
    QCOMPARE(p.slider()->isVisible(), slider);
    QCOMPARE(p.rocker()->accessibleName(), QString("Servo skeuomorphic rocker switch"));
    QCOMPARE(p.rocker()->buttons().first()->accessibleName(), QString("Servo Position 1"));
    QCOMPARE(p.rocker()->buttons().last()->accessibleName(), QString("Servo Position 2"));
    QCOMPARE(p.slider()->accessibleName(), QString("Servo angle in degrees"));

    const QString logBefore = w.newestLog();
    const auto mark = w.rig.journal.mark();
    if (slider) {
      p.slider()->setValue(input);
      QCOMPARE(p.angleText()->text(), angleText);
      QCOMPARE(p.slider()->value(), angleText.left(3).toInt());
      QCOMPARE(p.statusText()->text(), status);
      QCOMPARE(p.slider()->toolTip(), toolTip);
      QCOMPARE(p.slider()->isEnabled(), status.isEmpty());
    } else {
      QTest::mouseClick(p.rocker()->button(input), Qt::LeftButton);
      QCOMPARE(p.rocker()->button(input)->isChecked(), !commands.isEmpty());
      QCOMPARE(p.rocker()->current(), commands.isEmpty() ? 1 : input);
    }
    QCOMPARE(w.rig.journal.profileTexts(mark), commands);
    if (log.isEmpty())
      QCOMPARE(w.newestLog(), logBefore);
    else
      QVERIFY2(w.newestLog().endsWith("] " + log), qPrintable(w.newestLog()));
    QCOMPARE(w.rig.storedSettings().servoAngle, slider && !commands.isEmpty() ? input : 90);
  }

  // An assistive tool's Press or Toggle on a switch or cap is a click: the same commands as the
  // mouse, and the widget shows what the controls then hold (a refused toggle leaves it as it was).
  void assistiveActionIsAClick_data() {
    QTest::addColumn<QString>("bindingChange");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("shownOn");

    const QString toggle = QAccessibleActionInterface::toggleAction();
    const QString press = QAccessibleActionInterface::pressAction();
    QTest::newRow("toggle low beam") << QString() << "LOW BEAM headlight" << QString() << toggle
                                     << QStringList{"profile_command headlight_1.100 on"} << true;
    QTest::newRow("press LIGHT 01") << QString() << "LIGHT 01" << QString() << press
                                    << QStringList{"profile_command auxlight_1 on"} << true;
    QTest::newRow("toggle unbound high beam is refused")
        << "headlight_2.100="
        << "HIGH BEAM headlight" << QString() << toggle << QStringList() << false;
    QTest::newRow("toggle a power cap") << QString() << "LOW BEAM power"
                                        << "50" << toggle << QStringList() << true;
    QTest::newRow("toggle servo position 2")
        << QString() << "Servo skeuomorphic rocker switch"
        << "Servo Position 2" << toggle << QStringList{"profile_command servo.position_2"} << true;
    QTest::newRow("toggle unbound servo position is refused") << "servo.position_2="
                                                              << "Servo skeuomorphic rocker switch"
                                                              << "Servo Position 2" << toggle << QStringList() << false;
  }
  void assistiveActionIsAClick() {
    QFETCH(QString, bindingChange);
    QFETCH(QString, group);
    QFETCH(QString, choice);
    QFETCH(QString, action);
    QFETCH(QStringList, commands);
    QFETCH(bool, shownOn);

    WidgetRig<deck::LightPanel> w(bindingChange);
    deck::ServoPanel servo(w.controls());
    servo.show();
    QAbstractButton* b = findButton(*w.widget, group, choice);
    if (!b) b = findButton(servo, group, choice);
    QVERIFY2(b, qPrintable(group + " / " + choice));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
    QVERIFY(a && a->actionInterface());
    QVERIFY(a->actionInterface()->actionNames().contains(action));
    const auto mark = w.rig.journal.mark();
    a->actionInterface()->doAction(action);
    QCOMPARE(w.rig.journal.profileTexts(mark), commands);
    QCOMPARE(b->isChecked(), shownOn);
    QCOMPARE(a->state().checked, shownOn);

    // With the controls off (standby) the action is gone and does nothing.
    w.rig.deck->toggleStandby();
    const bool before = b->isChecked();
    const auto idle = w.rig.journal.mark();
    QVERIFY(!a->actionInterface()->actionNames().contains(action));
    a->actionInterface()->doAction(action);
    QCOMPARE(b->isChecked(), before);
    QVERIFY(!w.rig.journal.profileTexts(idle).contains(commands.value(0, "none")));
  }

  // A drive pad key has no release an assistive tool could give, so it offers no action and
  // refuses one; it reads as pressed while its direction is held. BRAKE keeps its press.
  void assistiveDrivePad() {
    WidgetRig<deck::DrivePad> w;
    QPushButton* up = w.widget->button(Direction::Up);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(up);
    QVERIFY(a && a->actionInterface());
    QCOMPARE(a->text(QAccessible::Name), QString("Move up"));
    QVERIFY(a->text(QAccessible::Description).contains("W"));
    QVERIFY(a->actionInterface()->actionNames().isEmpty());
    const auto mark = w.rig.journal.mark();
    for (const QString& action :
         {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()})
      a->actionInterface()->doAction(action);
    QCoreApplication::processEvents();
    QVERIFY(w.rig.journal.profileTexts(mark).isEmpty());
    QVERIFY(!a->state().pressed);
    QTest::mousePress(up, Qt::LeftButton);
    QVERIFY(a->state().pressed);
    QTest::mouseRelease(up, Qt::LeftButton);
    QVERIFY(!a->state().pressed);

    QAccessibleInterface* brake = QAccessible::queryAccessibleInterface(w.widget->brake());
    QCOMPARE(brake->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    const auto braked = w.rig.journal.mark();
    brake->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(w.rig.journal.profileTexts(braked).mid(4), QStringList{"profile_command motion.brake on"});
    QVERIFY(brake->state().pressed);
    w.rig.clock.advance(deck::DriveControls::kAssistiveBrakeMs);
    QVERIFY(!brake->state().pressed);
  }

  // The pad takes the mouse: the main button drives while held; another button does nothing.
  void padMouse() {
    WidgetRig<deck::DrivePad> w;
    QPushButton* up = w.widget->button(Direction::Up);
    const auto mark = w.rig.journal.mark();
    QTest::mousePress(up, Qt::RightButton);
    QTest::mouseRelease(up, Qt::RightButton);
    QVERIFY(w.rig.journal.profileTexts(mark).isEmpty());
    QTest::mousePress(up, Qt::LeftButton);
    QVERIFY(up->property("lit").toBool());
    QTest::mouseRelease(up, Qt::LeftButton);
    QVERIFY(!up->property("lit").toBool());
    QCOMPARE(w.rig.journal.profileTexts(mark), (QStringList{kFwdOn, kFwdOff}));
    QCOMPARE(w.rig.cues, (QStringList{"click"}));
  }

  // BRAKE with the mouse holds the brake from press to release; a click without a pointer (an
  // assistive tool's) brakes and lets go 120 ms later on the deck's clock.
  void brakeMouseAndAssistiveClick() {
    WidgetRig<deck::DrivePad> w;
    QPushButton* brake = w.widget->brake();
    const QString on = "profile_command motion.brake on";
    const QString off = "profile_command motion.brake off";
    auto mark = w.rig.journal.mark();
    QTest::mousePress(brake, Qt::LeftButton);
    w.rig.clock.advance(deck::DriveControls::kAssistiveBrakeMs * 2);
    QVERIFY(w.controls().brakeEngaged());
    QTest::mouseRelease(brake, Qt::LeftButton);
    QVERIFY(!w.controls().brakeEngaged());
    QCOMPARE(w.rig.journal.profileTexts(mark).mid(4), (QStringList{on, off}));  // after the four stops

    mark = w.rig.journal.mark();
    brake->click();
    QVERIFY(w.controls().brakeEngaged());
    QVERIFY(brake->property("lit").toBool());
    w.rig.clock.advance(deck::DriveControls::kAssistiveBrakeMs - 1);
    QVERIFY(w.controls().brakeEngaged());
    w.rig.clock.advance(1);
    QVERIFY(!w.controls().brakeEngaged());
    QCOMPARE(w.rig.journal.profileTexts(mark).mid(4), (QStringList{on, off}));
  }

  // Two fingers on two pad keys hold two directions; lifting one stops only its own; a finger
  // that slid off its key stops it when it lifts elsewhere; a cancel stops everything still held.
  void padTouch() {
    WidgetRig<deck::DrivePad> w;
    deck::DrivePad& pad = *w.widget;
    QPointingDevice* screen = QTest::createTouchDevice();
    QPushButton* up = pad.button(Direction::Up);
    QPushButton* left = pad.button(Direction::Left);
    QPushButton* right = pad.button(Direction::Right);
    QPushButton* down = pad.button(Direction::Down);
    const auto at = [&](QPushButton* b) { return b->mapTo(&pad, b->rect().center()); };

    const auto mark = w.rig.journal.mark();
    QTest::touchEvent(&pad, screen).press(0, at(up), &pad);
    QTest::touchEvent(&pad, screen).stationary(0).press(1, at(left), &pad);
    QVERIFY(up->property("lit").toBool());
    QVERIFY(left->property("lit").toBool());
    QCOMPARE(w.rig.journal.profileTexts(mark), (QStringList{kFwdOn, kLeftOn}));
    // Touches are not turned into mouse presses as well: one click per finger.
    QCOMPARE(w.rig.cues, (QStringList{"click", "click"}));

    QTest::touchEvent(&pad, screen).stationary(0).release(1, at(left), &pad);
    QCOMPARE(w.rig.journal.profileTexts(mark), (QStringList{kFwdOn, kLeftOn, kLeftOff}));
    QVERIFY(w.controls().isActive(Direction::Up));

    // Finger 0 slides from W onto S: it still holds forward and starts nothing there.
    QTest::touchEvent(&pad, screen).move(0, at(down), &pad);
    QTest::touchEvent(&pad, screen).move(0, at(down) + QPoint(3, 2), &pad);
    QCOMPARE(w.rig.journal.profileTexts(mark), (QStringList{kFwdOn, kLeftOn, kLeftOff}));
    QTest::touchEvent(&pad, screen).stationary(0).press(2, at(right), &pad);
    QCOMPARE(w.rig.journal.profileTexts(mark).last(), kRightOn);

    // The system takes the touches away (a gesture, a window on top): all stops go out.
    const auto cancelMark = w.rig.journal.mark();
    QTouchEvent cancel(QEvent::TouchCancel, screen);
    QCoreApplication::sendEvent(up, &cancel);
    const QStringList stops = w.rig.journal.profileTexts(cancelMark);
    QCOMPARE(QSet<QString>(stops.begin(), stops.end()), (QSet<QString>{kFwdOff, kRightOff}));
    QCOMPARE(stops.size(), 2);
    QVERIFY(!w.controls().anyActive());
    QVERIFY(!up->property("lit").toBool());
    QVERIFY(!right->property("lit").toBool());
  }

  // A finger that slid off its key and lifts elsewhere stops what it started, and only that.
  void padTouchLiftsOffItsKey() {
    WidgetRig<deck::DrivePad> w;
    deck::DrivePad& pad = *w.widget;
    QPointingDevice* screen = QTest::createTouchDevice();
    QPushButton* up = pad.button(Direction::Up);
    QPushButton* down = pad.button(Direction::Down);
    const auto at = [&](QPushButton* b) { return b->mapTo(&pad, b->rect().center()); };
    const auto mark = w.rig.journal.mark();
    QTest::touchEvent(&pad, screen).press(4, at(up), &pad);
    QTest::touchEvent(&pad, screen).move(4, at(down), &pad);
    QTest::touchEvent(&pad, screen).release(4, at(down), &pad);
    QCOMPARE(w.rig.journal.profileTexts(mark), (QStringList{kFwdOn, kFwdOff}));
    QVERIFY(!w.controls().anyActive());
  }

  // BRAKE by touch: the first finger holds it; lifting that finger releases it; a cancel too.
  void brakeTouch_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("lift") << false;
    QTest::newRow("cancel") << true;
  }
  void brakeTouch() {
    QFETCH(bool, cancel);
    WidgetRig<deck::DrivePad> w;
    deck::DrivePad& pad = *w.widget;
    QPointingDevice* screen = QTest::createTouchDevice();
    QPushButton* brake = pad.brake();
    const QPoint at = brake->mapTo(&pad, brake->rect().center());
    QTest::touchEvent(&pad, screen).press(0, at, &pad);
    QVERIFY(w.controls().brakeEngaged());
    QVERIFY(brake->property("lit").toBool());
    QTest::touchEvent(&pad, screen).stationary(0).press(1, at + QPoint(6, 0), &pad);
    QTest::touchEvent(&pad, screen).stationary(0).release(1, at + QPoint(6, 0), &pad);
    QVERIFY(w.controls().brakeEngaged());  // only the first finger counts
    const auto mark = w.rig.journal.mark();
    if (cancel) {
      QTouchEvent e(QEvent::TouchCancel, screen);
      QCoreApplication::sendEvent(brake, &e);
    } else {
      QTest::touchEvent(&pad, screen).release(0, at, &pad);
    }
    QVERIFY(!w.controls().brakeEngaged());
    QCOMPARE(w.rig.journal.profileTexts(mark), (QStringList{"profile_command motion.brake off"}));
  }
};

QTEST_MAIN(TestDeckControls)
#include "test_deckcontrols.moc"
