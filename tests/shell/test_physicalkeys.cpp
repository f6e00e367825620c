// What is physically down, apart from what any screen does with it: only the first press of a key
// that was up is a press; everything else a held key sends is a repeat, flagged or not.
#include <QtTest>

#include "shell/physicalkeys.h"

using pelorin::shell::PhysicalKeys;
using Kind = PhysicalKeys::Kind;

namespace {

struct Step {
  QString key;
  bool press;
  bool platformRepeat;
};

}  // namespace

Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(QList<Kind>)

class TestPhysicalKeys : public QObject {
  Q_OBJECT

 private slots:
  void classify_data() {
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QList<Kind>>("kinds");
    // X with repeats as presses only: nothing marks them.
    QTest::newRow("unmarked repeats") << QList<Step>{{"SC:25", true, false},
                                                     {"SC:25", true, false},
                                                     {"SC:25", true, false},
                                                     {"SC:25", false, false}}
                                      << QList<Kind>{Kind::Press, Kind::Repeat, Kind::Repeat, Kind::Release};
    // X without it: a marked release and press before each repeat; the key stays down.
    QTest::newRow("marked pairs") << QList<Step>{{"SC:25", true, false},
                                                 {"SC:25", false, true},
                                                 {"SC:25", true, true},
                                                 {"SC:25", false, false},
                                                 {"SC:25", true, false}}
                                  << QList<Kind>{Kind::Press, Kind::RepeatRelease, Kind::Repeat, Kind::Release,
                                                 Kind::Press};
    // Held since before the application saw it: its repeats start nothing until it is let go.
    QTest::newRow("held before") << QList<Step>{{"SC:25", true, true},
                                                {"SC:25", true, false},
                                                {"SC:25", false, false},
                                                {"SC:25", true, false}}
                                 << QList<Kind>{Kind::Repeat, Kind::Repeat, Kind::Release, Kind::Press};
    QTest::newRow("keys apart") << QList<Step>{{"SC:25", true, false},
                                               {"SC:38", true, false},
                                               {"SC:25", false, false},
                                               {"SC:38", true, false}}
                                << QList<Kind>{Kind::Press, Kind::Press, Kind::Release, Kind::Repeat};
    QTest::newRow("release never pressed")
        << QList<Step>{{"SC:25", false, false}, {"SC:25", true, false}} << QList<Kind>{Kind::Release, Kind::Press};
  }
  void classify() {
    QFETCH(QList<Step>, steps);
    QFETCH(QList<Kind>, kinds);
    PhysicalKeys keys([] { return std::nullopt; });
    QList<Kind> got;
    for (const Step& s : steps) got << keys.classify(s.key, s.press, s.platformRepeat);
    QCOMPARE(got, kinds);
  }

  // The window system's state replaces what is kept when the application becomes active again: a
  // key let go elsewhere is up, a key held down elsewhere is down (its repeats start nothing).
  void resyncTakesTheWindowSystemsState() {
    QSet<QString> system{QStringLiteral("SC:38")};
    PhysicalKeys keys([&system]() -> std::optional<QSet<QString>> { return system; });
    QVERIFY(keys.isDown("SC:38"));
    QCOMPARE(keys.classify("SC:38", true, false), Kind::Repeat);
    QCOMPARE(keys.classify("SC:25", true, false), Kind::Press);
    system = {QStringLiteral("SC:40")};
    keys.resync();
    QCOMPARE(keys.classify("SC:25", true, false), Kind::Press);
    QCOMPARE(keys.classify("SC:40", true, false), Kind::Repeat);
  }

  // Without the window system's answer, what is kept stays as it is.
  void resyncWithoutAnAnswerKeepsTheKeys() {
    PhysicalKeys keys([] { return std::nullopt; });
    QCOMPARE(keys.classify("SC:25", true, false), Kind::Press);
    keys.resync();
    QCOMPARE(keys.classify("SC:25", true, false), Kind::Repeat);
  }
};

QTEST_MAIN(TestPhysicalKeys)
#include "test_physicalkeys.moc"
