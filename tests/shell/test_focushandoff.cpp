// A control of a group that stops being usable hands the focus to its neighbour in the group or
// to the group's frame, never to a text field after the group.
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include "shell/focushandoff.h"

using namespace pelorin;

class TestFocusHandoff : public QObject {
  Q_OBJECT
 private slots:
  void handoff_data() {
    QTest::addColumn<int>("focused");
    QTest::addColumn<QList<bool>>("usable");  // per button, after the change
    QTest::addColumn<QString>("expected");    // the object name that has the focus afterwards
    QTest::newRow("next in the group") << 0 << QList<bool>{false, true, true} << "b1";
    QTest::newRow("skips the unusable") << 0 << QList<bool>{false, false, true} << "b2";
    QTest::newRow("previous when last") << 2 << QList<bool>{true, true, false} << "b1";
    QTest::newRow("the frame when none is left") << 1 << QList<bool>{false, false, false} << "frame";
    QTest::newRow("stays while usable") << 1 << QList<bool>{false, true, false} << "b1";
  }
  void handoff() {
    QFETCH(int, focused);
    QFETCH(QList<bool>, usable);
    QFETCH(QString, expected);
    QWidget window;
    auto* v = new QVBoxLayout(&window);
    auto* frame = new QWidget(&window);
    frame->setObjectName("frame");
    auto* f = new QVBoxLayout(frame);
    QList<QPushButton*> buttons;
    for (int i = 0; i < 3; ++i) {
      buttons << new QPushButton(QString("B%1").arg(i), frame);
      buttons.last()->setObjectName(QString("b%1").arg(i));
      f->addWidget(buttons.last());
    }
    v->addWidget(frame);
    auto* field = new QLineEdit(&window);  // what Qt would pick next
    v->addWidget(field);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    buttons[focused]->setFocus();
    QVERIFY(buttons[focused]->hasFocus());

    QList<std::pair<QWidget*, bool>> group;
    for (int i = 0; i < 3; ++i) group.append({buttons[i], usable[i]});
    shell::keepFocusInGroup(group, frame);
    for (int i = 0; i < 3; ++i) buttons[i]->setEnabled(usable[i]);
    QVERIFY(!field->hasFocus());
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), expected);
  }
};

QTEST_MAIN(TestFocusHandoff)
#include "test_focushandoff.moc"
