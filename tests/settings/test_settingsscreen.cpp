// The settings screen's widgets: what they show of the root's record, the slider's key
// release, the microphone list, the hub field, leaving, and the window's activation.
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QtTest>

#include "settings/channelpanel.h"
#include "settings/levelslider.h"
#include "settings/settingsscreen.h"
#include "settings/toggleswitch.h"
#include "settings/updatepanel.h"
#include "settings/updatepanelmodel.h"
#include "settingsfakes.h"
#include "settingsrig.h"
#include "shell/approotwidget.h"
#include "shell/cuebutton.h"

using namespace pelorin;
using settings::SettingsScreen;

namespace {

// The screen outside the host, with a fake roster and device list the test keeps hold of.
struct ScreenRig : SettingsRig {
  FakeRoster* roster = nullptr;
  FakeMediaDevices* devices = nullptr;
  std::unique_ptr<SettingsScreen> screen;

  explicit ScreenRig(const QString& stored = {}, QList<settings::MediaDevice> plugged = {}) : SettingsRig(stored) {
    make(std::move(plugged));
  }
  void make(QList<settings::MediaDevice> plugged = {}) {
    screen.reset();
    auto r = std::make_unique<FakeRoster>();
    auto d = std::make_unique<FakeMediaDevices>();
    d->list = std::move(plugged);
    roster = r.get();
    devices = d.get();
    screen =
        std::make_unique<SettingsScreen>(*root, store, nullptr, settings::SettingsSeams{std::move(r), std::move(d)});
    screen->resize(1600, 1000);
  }
  QStringList items() const {
    QStringList out;
    for (int i = 0; i < screen->microphoneList()->count(); ++i) out << screen->microphoneList()->itemText(i);
    return out;
  }
};

void key(QWidget* target, QEvent::Type type, int k, bool autoRepeat) {
  QKeyEvent event(type, k, Qt::NoModifier, QString(), autoRepeat);
  QApplication::sendEvent(target, &event);
}

}  // namespace

class TestSettingsScreen : public QObject {
  Q_OBJECT
 private slots:
  // A stored 57.6 shows as 58 with the slider at 58; moving it reports whole numbers.
  void storedLevelsShowRounded() {
    ScreenRig rig(R"({"musicVolume":57.6,"sfxVolume":12.5,"musicEnabled":false})");
    QCOMPARE(rig.screen->musicChannel()->valueLabel()->text(), QString("58"));
    QCOMPARE(rig.screen->musicChannel()->slider()->value(), 58);
    QCOMPARE(rig.screen->sfxChannel()->valueLabel()->text(), QString("13"));
    // Screen readers hear the stored levels before anything moved them.
    QCOMPARE(rig.screen->musicChannel()->slider()->accessibleDescription(), QString("58 percent"));
    QCOMPARE(rig.screen->sfxChannel()->slider()->accessibleDescription(), QString("13 percent"));
    QCOMPARE(rig.screen->musicChannel()->stateLabel()->text(), QString("MUTED"));
    QVERIFY(!rig.screen->musicChannel()->toggle()->isChecked());
    QTest::keyClick(rig.screen->musicChannel()->slider(), Qt::Key_Right);
    QCOMPARE(rig.root->settings().musicVolume, 59);
    QCOMPARE(rig.screen->musicChannel()->valueLabel()->text(), QString("59"));
    QCOMPARE(rig.sound.musicVolume(), 0.59);
    QTest::mouseClick(rig.screen->musicChannel()->toggle(), Qt::LeftButton);
    QCOMPARE(rig.screen->musicChannel()->stateLabel()->text(), QString("ACTIVE"));
    QVERIFY(rig.root->settings().musicEnabled);
  }

  // Holding a level key on the effects slider moves the level on every repeat and clicks once,
  // when the key is let go; a pointer release clicks too. The music slider is silent.
  void effectsSliderClicksOnRelease_data() {
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<int>("level");
    QTest::newRow("right held") << int(Qt::Key_Right) << 5 << 56;
    QTest::newRow("left tapped") << int(Qt::Key_Left) << 0 << 49;
    QTest::newRow("end") << int(Qt::Key_End) << 3 << 100;
    QTest::newRow("not a level key") << int(Qt::Key_A) << 2 << 50;
  }
  void effectsSliderClicksOnRelease() {
    QFETCH(int, keyCode);
    QFETCH(int, repeats);
    QFETCH(int, level);
    ScreenRig rig(R"({"sfxVolume":50})");
    QWidget* slider = rig.screen->sfxChannel()->slider();
    key(slider, QEvent::KeyPress, keyCode, false);
    for (int i = 0; i < repeats; ++i) {
      key(slider, QEvent::KeyRelease, keyCode, true);
      key(slider, QEvent::KeyPress, keyCode, true);
    }
    QVERIFY(rig.sounds().isEmpty());
    key(slider, QEvent::KeyRelease, keyCode, false);
    QCOMPARE(rig.root->settings().sfxVolume, level);
    QCOMPARE(rig.sounds().count("click"), keyCode == Qt::Key_A ? 0 : 1);
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 4, slider->height() / 2));
    QCOMPARE(rig.sounds().count("click"), 1);
    key(rig.screen->musicChannel()->slider(), QEvent::KeyPress, Qt::Key_Right, false);
    key(rig.screen->musicChannel()->slider(), QEvent::KeyRelease, Qt::Key_Right, false);
    QVERIFY(rig.sounds().isEmpty());
  }

  // A saved microphone that is unplugged stays listed as disconnected; "System default" clears
  // it; a microphone plugged in while the screen is open joins the list.
  void unpluggedMicrophone() {
    ScreenRig rig(R"({"desktopMicrophoneId":"usb-7","desktopMicrophoneLabel":"USB Mic"})",
                  {FakeMediaDevices::input("cam", "Webcam"), FakeMediaDevices::input("desk")});
    QCOMPARE(rig.items(), (QStringList{"System default", "USB Mic (disconnected)", "Webcam", "Microphone 2"}));
    QCOMPARE(rig.screen->microphoneList()->currentIndex(), 1);
    rig.devices->plug({FakeMediaDevices::input("cam", "Webcam"), FakeMediaDevices::input("usb-7", "USB Mic"),
                       FakeMediaDevices::input("desk")});
    QCOMPARE(rig.items(), (QStringList{"System default", "Webcam", "USB Mic", "Microphone 3"}));
    QCOMPARE(rig.screen->microphoneList()->currentIndex(), 2);
    rig.screen->microphoneList()->activated(0);
    QCOMPARE(rig.root->settings().desktopMicrophoneId, QString());
    QCOMPARE(rig.root->settings().desktopMicrophoneLabel, QString());
    QCOMPARE(shell::SystemSettings::load(rig.store).desktopMicrophoneId, QString());
    rig.screen->microphoneList()->activated(3);
    QCOMPARE(rig.root->settings().desktopMicrophoneLabel, QString("Selected microphone"));
  }

  // Every edit of the field goes to the root whole, the empty text included.
  void hubFieldStoresWhatIsTyped() {
    ScreenRig rig("{\"hubUrl\":\"https://hub.example\"}");  // no raw string: moc reads "//" in one as a comment
    QLineEdit* field = rig.screen->hubField();
    QCOMPARE(field->text(), QString("https://hub.example"));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QCOMPARE(rig.root->settings().hubUrl, QString());
    QTest::keyClicks(field, "wss://x");
    QCOMPARE(rig.root->settings().hubUrl, QString("wss://x"));
    rig.clock.advance(500);
    QCOMPARE(shell::SystemSettings::load(rig.store).hubUrl, QString("wss://x"));
    QTest::mouseClick(rig.screen->crtSwitch(), Qt::LeftButton);
    QVERIFY(!rig.root->settings().crtOverlay);
  }

  // The back button leaves for the menu with the click, destroying the screen from within its
  // own click.
  void backLeavesFromWithinTheClick() {
    SettingsRig rig;
    shell::ScreenFactories factories;
    factories.add(shell::Screen::Settings, [&rig](QWidget* parent) {
      return std::make_unique<SettingsScreen>(*rig.root, rig.store, nullptr,
                                              settings::SettingsSeams{std::make_unique<FakeRoster>(), nullptr}, parent);
    });
    rig.root->navigate(shell::Screen::Menu);
    shell::AppRootWidget window(*rig.root, std::move(factories));
    window.resize(1280, 800);
    window.show();
    rig.root->navigate(shell::Screen::Settings);
    auto* screen = qobject_cast<SettingsScreen*>(window.currentScreenWidget());
    QVERIFY(screen);
    QPointer<SettingsScreen> watch(screen);
    rig.sounds();
    QTest::mouseClick(screen->backButton(), Qt::LeftButton);
    QVERIFY(!watch);
    QCOMPARE(rig.root->screen(), shell::Screen::Menu);
    QCOMPARE(rig.sounds(), QStringList{"click"});
  }

  // The gate is evaluated again when the window is activated, not when a widget takes focus.
  void windowActivationReevaluatesTheGate() {
    ScreenRig rig;
    rig.session.token = "t";
    rig.make();
    rig.screen->show();
    QCOMPARE(rig.roster->open(), 1);  // shown
    QFocusEvent focus(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(rig.screen->hubField(), &focus);
    QCOMPARE(rig.roster->open(), 1);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(rig.screen.get(), &activate);
    QCOMPARE(rig.roster->open(), 2);
    // A new token re-evaluates too; a session change that keeps token and profile does not.
    rig.session.setRoster({});
    QCOMPARE(rig.roster->open(), 2);
    rig.session.token = "u";
    rig.session.setRoster({});
    QCOMPARE(rig.roster->open(), 3);
    QCOMPARE(rig.roster->pending.last().token, QString("u"));
  }

  // Narrow windows: the side column narrows, then stands under the main one, then the back
  // button keeps only its arrow.
  void layoutFollowsTheWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("density");
    QTest::addColumn<QString>("back");
    QTest::newRow("1920") << 1920 << 0 << "\u2190  BACK";
    QTest::newRow("1050") << 1050 << 1 << "\u2190  BACK";
    QTest::newRow("820") << 820 << 2 << "\u2190  BACK";
    QTest::newRow("620") << 620 << 3 << "\u2190";
  }
  void layoutFollowsTheWidth() {
    QFETCH(int, width);
    QFETCH(int, density);
    QFETCH(QString, back);
    ScreenRig rig;
    rig.screen->resize(width, 900);
    rig.screen->show();
    QCOMPARE(rig.screen->density(), density);
    QCOMPARE(rig.screen->backButton()->text(), back);
    QCOMPARE(rig.screen->backButton()->accessibleName(), QString("Return to the Quellor main menu"));
  }

  // The microphone selector reads by what it selects, its entry as the value, labelled by its
  // caption; not by the entry it shows.
  void microphoneSelectorIsNamed() {
    ScreenRig rig;
    rig.screen->show();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(rig.screen->microphoneList());
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::ComboBox);
    QCOMPARE(a->text(QAccessible::Name), QString("INPUT DEVICE"));
    QCOMPARE(a->text(QAccessible::Value), rig.screen->microphoneList()->currentText());
    QVERIFY(!a->text(QAccessible::Value).isEmpty());
    QVERIFY(a->state().collapsed);
    const auto labels = a->relations(QAccessible::Label);
    QVERIFY(!labels.isEmpty());
    QCOMPARE(labels.first().first->text(QAccessible::Name), QString("INPUT DEVICE"));
  }

  // Outside the host the panel says so; the diagnostics name this program's toolkit.
  void panelAndDiagnosticsTexts() {
    ScreenRig rig;
    auto* panel = rig.screen->updatePanel();
    QCOMPARE(panel->versionLabel()->text(), QString("Development build"));
    QCOMPARE(panel->statusLabel()->text(), QString("Check for the latest release."));
    QCOMPARE(panel->standbyLabel()->text(), QString("Sign in to verify all devices before installing an update."));
    QVERIFY(panel->installButton()->isHidden());
    QVERIFY(panel->progressBar()->isHidden());
    QTest::mouseClick(panel->checkButton(), Qt::LeftButton);
    QCOMPARE(panel->statusLabel()->text(), QString("Updates are available in installed builds only."));
    QStringList texts;
    for (QLabel* l : rig.screen->findChildren<QLabel*>()) texts << l->text();
    QVERIFY(texts.contains("QT CORE"));
    QVERIFY(texts.contains("V" + QString::fromLatin1(qVersion())));
    for (const char* t : {"SYSTEM SETTINGS", "QUELLOR / SYS-04", "CONTROL HUB URL", "CRT SCANLINES", "DIAGNOSTICS",
                          "Changes are applied to the active audio bus immediately."})
      QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
  }
};

QTEST_MAIN(TestSettingsScreen)
#include "test_settingsscreen.moc"
