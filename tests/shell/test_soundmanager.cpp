/*
 * Checks which player calls SoundManager makes by giving it a RecordingOutput, which logs entries
 * such as "click.wav:play" in place of sound. Tests usually clear the log after construction or
 * setup, so each comparison covers just the steps after it. A plain QObject serves as the source
 * of user gestures, and events are sent to it directly. The last test uses the real output
 * instead, to show that the sound files can be found.
 */
#include <QKeyEvent>
#include <QtTest>

#include <limits>

#include "shell/soundmanager.h"
#include "shellfakes.h"

using pelorin::shell::SoundManager;

class TestSoundManager : public QObject {
  Q_OBJECT
 private slots:
  void cuesRewindAndPlayTheirFiles() {
    RecordingOutput::Log log;
    QObject gestures;
    SoundManager sound(std::make_unique<RecordingOutput>(&log), &gestures);
    log.calls.clear();
    sound.playClick();
    sound.playWarning();
    sound.playUpgrade();
    sound.playVostrelError();
    // click.wav appears twice because playUpgrade() shares it with playClick(). The rewind comes
    // before each play, so a cue triggered again starts from its beginning.
    QCOMPARE(log.calls, (QStringList{"click.wav:rewind", "click.wav:play", "unhover.wav:rewind", "unhover.wav:play",
                                     "click.wav:rewind", "click.wav:play", "wap7.wav:rewind", "wap7.wav:play"}));
  }

  void switchesGateCuesAndMusic() {
    RecordingOutput::Log log;
    QObject gestures;
    SoundManager sound(std::make_unique<RecordingOutput>(&log), &gestures);
    log.calls.clear();
    sound.setSfxEnabled(false);
    sound.playHover();
    sound.startBgMusic();
    QCOMPARE(log.calls, QStringList{"phone.mp3:play"});  // music plays on without cues

    log.calls.clear();
    sound.setEnabled(false);  // master switch stops the music too
    sound.setSfxEnabled(true);
    sound.playHover();
    sound.startBgMusic();
    // The one pause comes from the master switch. While that is off, neither playHover() nor
    // startBgMusic() reaches a player, even though effects are enabled again.
    QCOMPARE(log.calls, QStringList{"phone.mp3:pause"});

    log.calls.clear();
    sound.setEnabled(false);  // same value: nothing happens
    // Switching the master back on resumes the music by itself, with no call to startBgMusic().
    sound.setEnabled(true);
    QCOMPARE(log.calls, QStringList{"phone.mp3:play"});
  }

  void musicPausesAndContinues() {
    RecordingOutput::Log log;
    QObject gestures;
    SoundManager sound(std::make_unique<RecordingOutput>(&log), &gestures);
    log.calls.clear();
    sound.setMusicEnabled(false);
    sound.setMusicEnabled(true);
    // pause keeps the position; the next start continues without rewinding
    QCOMPARE(log.calls, (QStringList{"phone.mp3:pause", "phone.mp3:play"}));
  }

  void volumesAreClampedAndCommsCuesQuieter() {
    RecordingOutput::Log log;
    QObject gestures;
    SoundManager sound(std::make_unique<RecordingOutput>(&log), &gestures);
    QCOMPARE(log.volumes["phone.mp3"], 0.5);
    sound.setMusicVolume(1.7);
    QCOMPARE(sound.musicVolume(), 1.0);
    QCOMPARE(log.volumes["phone.mp3"], 1.0);
    // Comparisons with NaN are false, so a plain range check could let it through; it has to end
    // as 0.
    sound.setMusicVolume(std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(sound.musicVolume(), 0.0);
    sound.setSfxVolume(-2);
    QCOMPARE(sound.sfxVolume(), 0.0);
    sound.setSfxVolume(0.5);
    QCOMPARE(log.volumes["click.wav"], 0.5);
    // The wap cues play at 0.8 of the effects volume: 0.5 * 0.8 = 0.4. click.wav gets the full
    // 0.5.
    QCOMPARE(log.volumes["wap1.wav"], 0.4);
    QCOMPARE(log.volumes["wap7.wav"], 0.4);
    // Infinity becomes 0, not the upper limit: only finite values are clamped, as 1.7 was to 1.
    QCOMPARE(SoundManager::clampVolume(std::numeric_limits<double>::infinity()), 0.0);
  }

  void firstGestureStartsMusicOnce() {
    RecordingOutput::Log log;
    QObject gestures;
    SoundManager sound(std::make_unique<RecordingOutput>(&log), &gestures);
    sound.setMusicEnabled(false);
    log.calls.clear();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // sendEvent() delivers before it returns, so the log can be checked at once.
    QCoreApplication::sendEvent(&gestures, &key);
    QVERIFY(log.calls.isEmpty());  // music off: keeps listening
    QVERIFY(sound.isListeningForGesture());

    sound.setMusicEnabled(true);  // switching it on in settings starts it
    QCOMPARE(log.calls, QStringList{"phone.mp3:play"});
    log.calls.clear();
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The manager is still listening, since the earlier key came while music was off. This first
    // gesture with music on calls play again and ends the listening.
    QCoreApplication::sendEvent(&gestures, &click);
    QCOMPARE(log.calls, QStringList{"phone.mp3:play"});
    QVERIFY(!sound.isListeningForGesture());
    log.calls.clear();
    // The same key that was ignored earlier must now add nothing, because listening has ended.
    QCoreApplication::sendEvent(&gestures, &key);
    QVERIFY(log.calls.isEmpty());
  }

  void missingFileIsSilentAndRefusalsAreLogged() {
    RecordingOutput::Log log;
    QObject gestures;
    // The list names files the output treats as missing. The other players still exist, and the
    // refusals below are raised on two of them.
    SoundManager sound(std::make_unique<RecordingOutput>(&log, QStringList{"/assets/sound/click.wav"}), &gestures);
    log.calls.clear();
    sound.playClick();
    QVERIFY(log.calls.isEmpty());
    // Has to be set up before the refusal; the test also fails if the message never comes. Cues
    // and music use different wording.
    QTest::ignoreMessage(QtWarningMsg, "Audio playback blocked: device busy");
    log.players["hover.wav"]->onRefused("device busy");
    QTest::ignoreMessage(QtWarningMsg, "Autoplay blocked: not allowed");
    log.players["phone.mp3"]->onRefused("not allowed");
  }

  void productOutputLoadsEveryCue() {
    // The real output finds each file in the resource table (playback itself needs a device).
    auto output = pelorin::shell::createQtAudioOutput();
    for (const char* f : {"click", "hover", "unhover", "wap1", "wap2", "wap4", "wap5", "wap7"})
      QVERIFY2(output->createPlayer(QString("/assets/sound/%1.wav").arg(f)) != nullptr, f);
    QVERIFY(output->createPlayer("/assets/sound/phone.mp3") != nullptr);
    // An unknown file gives null, which is what makes the non-null checks above meaningful.
    QVERIFY(output->createPlayer("/assets/sound/none.wav") == nullptr);
  }
};

QTEST_MAIN(TestSoundManager)
#include "test_soundmanager.moc"
