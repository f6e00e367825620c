// The settings screen's rules: levels, the microphone choice list, the device list and the
// order of the cues, all through the root's setters.
#include <QtTest>

#include "settings/settingsmodel.h"
#include "settingsfakes.h"
#include "settingsrig.h"

using namespace pelorin;
using settings::MediaDevice;
using settings::MicrophoneChoice;
using settings::SettingsModel;

Q_DECLARE_METATYPE(QList<MediaDevice>)
Q_DECLARE_METATYPE(QList<MicrophoneChoice>)

class TestSettingsModel : public QObject {
  Q_OBJECT
 private slots:
  void clampPercent_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("percent");
    QTest::newRow("57.6") << 57.6 << 58;
    QTest::newRow("half upward") << 49.5 << 50;
    QTest::newRow("below half") << 49.49 << 49;
    QTest::newRow("negative half") << -0.5 << 0;
    QTest::newRow("above") << 100.5 << 100;
    QTest::newRow("far below") << -20.0 << 0;
    QTest::newRow("not a number") << qQNaN() << 0;
    QTest::newRow("infinite") << qInf() << 0;
  }
  void clampPercent() {
    QFETCH(double, value);
    QFETCH(int, percent);
    QCOMPARE(SettingsModel::clampPercent(value), percent);
  }

  void microphoneChoices_data() {
    QTest::addColumn<QString>("storedId");
    QTest::addColumn<QString>("storedLabel");
    QTest::addColumn<QList<MediaDevice>>("devices");
    QTest::addColumn<QList<MicrophoneChoice>>("choices");
    const auto in = [](const QString& id, const QString& label = {}) { return FakeMediaDevices::input(id, label); };
    const MicrophoneChoice system{"", "System default"};
    QTest::newRow("nothing stored, no devices") << ""
                                                << "" << QList<MediaDevice>{} << QList<MicrophoneChoice>{system};
    QTest::newRow("stored device present") << "usb"
                                           << "USB Mic" << QList<MediaDevice>{in("usb", "USB Mic"), in("cam", "Webcam")}
                                           << QList<MicrophoneChoice>{system, {"usb", "USB Mic"}, {"cam", "Webcam"}};
    QTest::newRow("stored device unplugged")
        << "usb"
        << "USB Mic" << QList<MediaDevice>{in("cam", "Webcam")}
        << QList<MicrophoneChoice>{system, {"usb", "USB Mic (disconnected)"}, {"cam", "Webcam"}};
    QTest::newRow("unplugged without a label")
        << "usb"
        << "" << QList<MediaDevice>{} << QList<MicrophoneChoice>{system, {"usb", "Selected microphone (disconnected)"}};
    QTest::newRow("devices without labels, one without an id")
        << ""
        << "" << QList<MediaDevice>{in("a"), in(""), in("b"), in("c", "Desk")}
        << QList<MicrophoneChoice>{system, {"a", "Microphone 1"}, {"b", "Microphone 2"}, {"c", "Desk"}};
  }
  void microphoneChoices() {
    QFETCH(QString, storedId);
    QFETCH(QString, storedLabel);
    QFETCH(QList<MediaDevice>, devices);
    QFETCH(QList<MicrophoneChoice>, choices);
    QCOMPARE(SettingsModel::microphoneChoices(storedId, storedLabel, devices), choices);
  }

  // Only audio inputs are kept, in order; a failed listing or none at all leaves the list empty;
  // a device plugged in while the screen is open joins the list.
  void deviceList() {
    SettingsRig rig;
    FakeMediaDevices devices;
    devices.list = {
        FakeMediaDevices::input("a", "Desk"), {"v", "videoinput", "Camera"}, {"o", "audiooutput", "Speakers"}};
    SettingsModel model(*rig.root, &devices);
    QCOMPARE(model.devices(), (QList<MediaDevice>{FakeMediaDevices::input("a", "Desk")}));
    QSignalSpy changed(&model, &SettingsModel::devicesChanged);
    devices.plug({FakeMediaDevices::input("a", "Desk"), FakeMediaDevices::input("b", "USB")});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.microphoneChoices().size(), 3);
    devices.failing = true;
    devices.plug({});
    QVERIFY(model.devices().isEmpty());

    FakeMediaDevices none;
    none.enumerable = false;
    none.list = {FakeMediaDevices::input("a")};
    SettingsModel withoutListing(*rig.root, &none);
    none.plug(none.list);
    QVERIFY(withoutListing.devices().isEmpty());
    SettingsModel withoutDevices(*rig.root, nullptr);
    QVERIFY(withoutDevices.devices().isEmpty());
  }

  // Choosing stores the id and the label together; an unknown or unlabelled device gets
  // "Selected microphone", the system default an empty label.
  void chooseMicrophone() {
    SettingsRig rig;
    FakeMediaDevices devices;
    devices.list = {FakeMediaDevices::input("usb", "USB Mic"), FakeMediaDevices::input("bare")};
    SettingsModel model(*rig.root, &devices);
    model.chooseMicrophone("usb");
    QCOMPARE(rig.root->settings().desktopMicrophoneLabel, QString("USB Mic"));
    QCOMPARE(model.currentMicrophone(), 1);
    model.chooseMicrophone("bare");
    QCOMPARE(rig.root->settings().desktopMicrophoneLabel, QString("Selected microphone"));
    devices.plug({});  // unplugged while chosen
    QCOMPARE(model.microphoneChoices().at(1).text, QString("Selected microphone (disconnected)"));
    QCOMPARE(model.currentMicrophone(), 1);
    model.chooseMicrophone("");
    QCOMPARE(rig.root->settings().desktopMicrophoneId, QString());
    QCOMPARE(rig.root->settings().desktopMicrophoneLabel, QString());
    QCOMPARE(shell::SystemSettings::load(rig.store).desktopMicrophoneId, QString());
  }

  // Effects off: the click before they go quiet; on: after they come back. Music on starts the
  // music before the click.
  void switchesAndCues() {
    SettingsRig rig;
    SettingsModel model(*rig.root, nullptr);
    model.setSfxEnabled(false);
    QVERIFY(!rig.sound.sfxEnabled());
    QCOMPARE(rig.sounds(), QStringList{"click"});
    model.setSfxEnabled(true);
    QCOMPARE(rig.sounds(), QStringList{"click"});
    QVERIFY(rig.root->settings().sfxEnabled);

    model.setMusicEnabled(false);
    rig.sounds();
    model.setMusicEnabled(true);
    QCOMPARE(rig.sounds(), (QStringList{"phone", "click"}));

    model.setCrtOverlay(false);
    QCOMPARE(rig.sounds(), QStringList{"click"});
    QVERIFY(!rig.root->settings().crtOverlay);
    model.releaseSfxLevel();
    QCOMPARE(rig.sounds(), QStringList{"click"});
  }

  // Levels reach the sound manager at once as fractions and the record as whole numbers; the
  // hub address is stored as typed, an empty one included.
  void levelsAndHub() {
    SettingsRig rig(R"({"musicVolume":57.6})");
    SettingsModel model(*rig.root, nullptr);
    QCOMPARE(model.musicLevel(), 58);
    model.setMusicLevel(31);
    QCOMPARE(rig.sound.musicVolume(), 0.31);
    model.setSfxLevel(250);
    QCOMPARE(rig.root->settings().sfxVolume, 100);
    QCOMPARE(rig.sound.sfxVolume(), 1.0);
    model.setHubUrl("");
    QCOMPARE(rig.root->settings().hubUrl, QString());
    rig.clock.advance(500);
    QCOMPARE(shell::SystemSettings::load(rig.store).hubUrl, QString());
    QCOMPARE(shell::SystemSettings::load(rig.store).musicVolume, 31);
  }
};

QTEST_MAIN(TestSettingsModel)
#include "test_settingsmodel.moc"
