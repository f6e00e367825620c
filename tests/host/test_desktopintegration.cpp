// The AppImage's desktop integration: the menu entry, the icon and the scheme handler in a
// private XDG_DATA_HOME / XDG_CONFIG_HOME.
#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include "host/desktopintegration.h"

using namespace pelorin::host;

namespace {

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same here; tests that care about absence ask QFile::exists().
QString readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Creates the parent folders first, because init() removes the data and config trees before each
// test; an existing file is replaced whole.
void writeText(const QString& path, const QString& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(text.toUtf8());
}

// Matches only at the start of a line, so "Exec=" does not pick up "TryExec=". Comparing the
// result with a one-element list checks the value and also that the key occurs exactly once.
QStringList linesStarting(const QString& text, const QString& prefix) {
  QStringList found;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (line.startsWith(prefix)) found << line;
  }
  return found;
}

}  // namespace

// Each test works on files below one temporary folder, which init() brings back to a known state.
// DesktopIntegration objects are created after init() has set the environment, so their paths
// point into that folder and not at the user's real menu.
class TestDesktopIntegration : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir home_;
  QString image_;

  QString data() const { return home_.path() + QStringLiteral("/data"); }
  QString config() const { return home_.path() + QStringLiteral("/config"); }

 private slots:
  // Runs before every test function and every data row. It leaves the state folder and APPIMAGE as
  // they are, so tests that use those set and clear them on their own.
  void init() {
    QVERIFY(home_.isValid());
    QDir(data()).removeRecursively();
    QDir(config()).removeRecursively();
    qputenv("XDG_DATA_HOME", data().toUtf8());
    qputenv("XDG_CONFIG_HOME", config().toUtf8());
    qputenv("PELORIN_DATA_DIR", (home_.path() + QStringLiteral("/state")).toUtf8());
    image_ = home_.path() + QStringLiteral("/Apps/pelorin-0.1.10-x86_64.AppImage");
    // The literal is split because a hex escape takes in every hex digit after it, and E is one.
    // The file is written anew each time since the refresh test deletes it.
    writeText(image_, QStringLiteral("\x7f"
                                     "ELF"));
  }

  void pathsFollowTheBaseDirectories() {
    const DesktopIntegrationPaths paths = DesktopIntegrationPaths::current();
    QCOMPARE(paths.desktopEntry, data() + QStringLiteral("/applications/org.ostelmar.quellor.desktop"));
    QCOMPARE(paths.icon, data() + QStringLiteral("/icons/hicolor/scalable/apps/org.ostelmar.quellor.svg"));
    QCOMPARE(paths.mimeApps, config() + QStringLiteral("/mimeapps.list"));
    // A relative value is ignored in favour of the home folder's default.
    qputenv("XDG_DATA_HOME", "relative/share");
    // The variable changed between the two calls, so this also shows that current() reads the
    // environment each time. init() puts the absolute value back for the next test.
    QVERIFY(DesktopIntegrationPaths::current().desktopEntry.startsWith(QDir::homePath() + "/.local/share/"));
  }

  // The expected values carry two layers of escaping: the quoting of an Exec argument puts a
  // backslash before a quote, dollar, backtick or backslash, and the string rules of desktop files
  // then double each backslash. The path /a"b/p thus has two backslashes before its inner quote.
  void execValueQuotesThePath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/opt/pelorin.AppImage"
                           << "\"/opt/pelorin.AppImage\" %u";
    QTest::newRow("spaces") << "/home/op/My Apps/p.AppImage"
                            << "\"/home/op/My Apps/p.AppImage\" %u";
    QTest::newRow("quote") << "/a\"b/p"
                           << "\"/a\\\\\"b/p\" %u";
    QTest::newRow("dollar and backtick") << "/a$HOME`id`/p"
                                         << "\"/a\\\\$HOME\\\\`id\\\\`/p\" %u";
    // One backslash in the path becomes two by quoting and four by the string rules; the C++
    // literal doubles them again to eight.
    QTest::newRow("backslash") << "/a\\b/p"
                               << "\"/a\\\\\\\\b/p\" %u";
    // A percent sign starts a field code in Exec, so one from the path is doubled; only the final
    // %u stays a field code for the link.
    QTest::newRow("percent") << "/a%u/p"
                             << "\"/a%%u/p\" %u";
    // A line break would end the Exec line and let the rest of the path stand as a key of its own,
    // so the result is empty, as for an empty path.
    QTest::newRow("newline") << "/a\nExec=evil/p"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
  }
  void execValueQuotesThePath() {
    QFETCH(QString, path);
    QFETCH(QString, exec);
    QCOMPARE(desktopExecValue(path), exec);
  }

  void installWritesEntryIconAndHandlerAndKeepsTheRest() {
    DesktopIntegration integration;
    writeText(integration.paths().mimeApps, QStringLiteral("[Added Associations]\ntext/plain=editor.desktop;\n\n"
                                                           "[Default Applications]\n"
                                                           "x-scheme-handler/https=browser.desktop\n"));
    // An empty string means success; a refusal comes back as a message.
    QCOMPARE(integration.install(image_, "<svg/>"), QString());
    QCOMPARE(integration.install(image_, "<svg/>"), QString());  // again: nothing doubles

    const QString entry = readText(integration.paths().desktopEntry);
    QCOMPARE(linesStarting(entry, "Exec="), QStringList{"Exec=\"" + image_ + "\" %u"});
    QCOMPARE(linesStarting(entry, "TryExec="), QStringList{"TryExec=" + image_});
    QCOMPARE(linesStarting(entry, "MimeType="), QStringList{"MimeType=x-scheme-handler/ostelmar-quellor;"});
    QCOMPARE(linesStarting(entry, "Icon="), QStringList{"Icon=org.ostelmar.quellor"});
    QCOMPARE(readText(integration.paths().icon), QStringLiteral("<svg/>"));
    QCOMPARE(integration.installedFor(), image_);

    const QString mime = readText(integration.paths().mimeApps);
    QCOMPARE(linesStarting(mime, "x-scheme-handler/ostelmar-quellor="),
             QStringList{"x-scheme-handler/ostelmar-quellor=org.ostelmar.quellor.desktop;"});
    QVERIFY(mime.contains("[Added Associations]\ntext/plain=editor.desktop;\n"));
    QVERIFY(mime.contains("x-scheme-handler/https=browser.desktop\n"));
    // The handler joined the section that was already there instead of bringing a second one.
    QCOMPARE(mime.count("[Default Applications]"), 1);

    QCOMPARE(integration.remove(), QString());
    QVERIFY(!QFile::exists(integration.paths().desktopEntry));
    QVERIFY(!QFile::exists(integration.paths().icon));
    const QString after = readText(integration.paths().mimeApps);
    QVERIFY(!after.contains("ostelmar-quellor"));
    QVERIFY(after.contains("x-scheme-handler/https=browser.desktop\n"));
    QCOMPARE(integration.remove(), QString());  // nothing left to remove is no failure
  }

  void installAddsTheSectionWhenMissing() {
    DesktopIntegration integration;
    QCOMPARE(integration.install(image_, "<svg/>"), QString());
    // init() removed the config folder, so install() has to create mimeapps.list as well; the
    // exact comparison rules out stray blank lines or other sections.
    QCOMPARE(
        readText(integration.paths().mimeApps),
        QStringLiteral("[Default Applications]\nx-scheme-handler/ostelmar-quellor=org.ostelmar.quellor.desktop;\n"));
  }

  void whatIsNotOursStays() {
    DesktopIntegration integration;
    // An entry written by another installation (cmake --install) is neither replaced nor removed.
    writeText(integration.paths().desktopEntry, QStringLiteral("[Desktop Entry]\nExec=pelorin %u\n"));
    QVERIFY(integration.install(image_, "<svg/>").startsWith("another installation owns"));
    QVERIFY(integration.remove().startsWith("another installation owns"));
    QCOMPARE(readText(integration.paths().desktopEntry), QStringLiteral("[Desktop Entry]\nExec=pelorin %u\n"));
    // The foreign entry has to go first, or the install below would be refused like the one above.
    QFile::remove(integration.paths().desktopEntry);

    // The handler was given to another program since: removing ours leaves it.
    QCOMPARE(integration.install(image_, "<svg/>"), QString());
    writeText(integration.paths().mimeApps,
              QStringLiteral("[Default Applications]\nx-scheme-handler/ostelmar-quellor=other.desktop;\n"));
    QCOMPARE(integration.remove(), QString());
    QVERIFY(readText(integration.paths().mimeApps).contains("x-scheme-handler/ostelmar-quellor=other.desktop;"));
  }

  void refreshFollowsAMovedAppImageOnly() {
    DesktopIntegration integration;
    QCOMPARE(integration.install(image_, "<svg/>"), QString());
    const QString copy = home_.path() + QStringLiteral("/Downloads/pelorin.AppImage");
    writeText(copy, QStringLiteral("\x7f"
                                   "ELF"));
    // A second copy elsewhere does not take the entry while the first is still there.
    QVERIFY(!integration.refresh(copy, "<svg/>"));
    QCOMPARE(integration.installedFor(), image_);
    // The first was moved away: the entry follows the copy that runs now.
    QVERIFY(QFile::remove(image_));
    QVERIFY(integration.refresh(copy, "<svg/>"));
    QCOMPARE(integration.installedFor(), copy);
    QCOMPARE(linesStarting(readText(integration.paths().desktopEntry), "Exec="),
             QStringList{"Exec=\"" + copy + "\" %u"});
    QVERIFY(!integration.refresh(copy, "<svg/>"));  // already current
  }

  void commandLineInstallsForTheRunningAppImage() {
    char program[] = "pelorin";
    char install[] = "--install-desktop-integration";
    char remove[] = "--remove-desktop-integration";
    char other[] = "ostelmar-quellor://auth?token=x";
    char* installArgs[] = {program, install};
    char* removeArgs[] = {program, remove};
    char* otherArgs[] = {program, other};
    // No value means the arguments hold no integration command and normal startup goes on. The
    // negation tests for that and not for exit code 0, since an optional holding 0 still counts as
    // true.
    QVERIFY(!runDesktopIntegrationCommand(2, otherArgs));
    // With a count of 1 only the program name is looked at, although the array also holds the
    // option.
    QVERIFY(!runDesktopIntegrationCommand(1, installArgs));

    qunsetenv("APPIMAGE");
    // Without APPIMAGE there is no image to point the entry at, so the command ends with exit code
    // 1 and writes nothing.
    QCOMPARE(runDesktopIntegrationCommand(2, installArgs), std::optional<int>(1));
    QVERIFY(!QFile::exists(DesktopIntegrationPaths::current().desktopEntry));

    qputenv("APPIMAGE", image_.toUtf8());
    QCOMPARE(runDesktopIntegrationCommand(2, installArgs), std::optional<int>(0));
    QCOMPARE(DesktopIntegration().installedFor(), image_);
    QVERIFY(readText(DesktopIntegrationPaths::current().icon).contains("<svg"));  // the compiled-in icon
    QCOMPARE(runDesktopIntegrationCommand(2, removeArgs), std::optional<int>(0));
    QVERIFY(DesktopIntegration().installedFor().isEmpty());
    qunsetenv("APPIMAGE");
  }

  void offerIsMadeOnceWhicheverTheAnswer_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("installed");
    QTest::newRow("declined") << "NOT NOW" << false;
    QTest::newRow("accepted") << "ADD TO MENU" << true;
  }
  // Takes one window through the whole sequence: no offer outside an AppImage, none when started
  // by a link, one real offer, and none after the answer.
  void offerIsMadeOnceWhicheverTheAnswer() {
    QFETCH(QString, button);
    QFETCH(bool, installed);
    // init() does not clear this folder, and what the first row left in it would otherwise carry
    // over to the second, which needs a fresh offer.
    QDir(home_.path() + QStringLiteral("/state")).removeRecursively();
    QWidget window;
    window.show();
    // Handles pending events before looking for the box by its object name; a null result means
    // that no offer is showing.
    auto offer = [&window] {
      offerDesktopIntegration(&window);
      QCoreApplication::processEvents();
      return window.findChild<QMessageBox*>(QStringLiteral("desktopIntegrationOffer"));
    };
    qunsetenv("APPIMAGE");
    QVERIFY(!offer());  // not an AppImage run: nothing to offer

    qputenv("APPIMAGE", image_.toUtf8());
    offerDesktopIntegration(&window, true);  // started through a sign-in link: not now
    QCoreApplication::processEvents();
    QVERIFY(!window.findChild<QMessageBox*>(QStringLiteral("desktopIntegrationOffer")));
    // The box appears now, so the suppressed call above did not use up the single offer.
    QMessageBox* box = offer();
    QVERIFY(box);
    QAbstractButton* chosen = nullptr;
    for (QAbstractButton* b : box->buttons()) {
      if (b->text() == button) chosen = b;
    }
    QVERIFY(chosen);
    chosen->click();
    // Waits through the event loop, as the box may go away only some time after the click.
    QTRY_VERIFY(!window.findChild<QMessageBox*>(QStringLiteral("desktopIntegrationOffer")));
    QCOMPARE(DesktopIntegration().installedFor().isEmpty(), !installed);
    QVERIFY(!offer());  // asked once
    DesktopIntegration().remove();
    QVERIFY(!offer());  // also once removed again
    qunsetenv("APPIMAGE");
  }
};

// The offer test shows widgets, which need a QApplication, so the variant without a GUI would not
// do.
QTEST_MAIN(TestDesktopIntegration)
#include "test_desktopintegration.moc"
