/*
 * Registers an AppImage with the Linux desktop for the current user: a menu entry, an icon and the
 * default handler for the sign-in link scheme. The desktop entry doubles as the record of the
 * install, since a line of its own in it holds the AppImage's path; install, remove and refresh
 * read that line back through installedFor before they touch anything. The file helpers return an
 * empty string for success and a readable reason otherwise, and the methods pass that on. Two ways
 * lead in: a command line switch that does the work and yields an exit code, and a one-time offer
 * in a dialog, kept from returning by a marker file.
 */
#include "host/desktopintegration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

#include "core/logging.h"
#include "core/paths.h"
#include "pelorin/buildconfig.h"

namespace pelorin::host {
namespace {

// Serves both as the entry's file name and as the handler id written to mimeapps.list; the two
// must agree, or the link scheme points at an entry that does not exist.
const QString kDesktopId = QStringLiteral("org.ostelmar.quellor.desktop");
// The same type stands in the MimeType line of desktopEntryText; change both together.
const QString kHandlerKey = QStringLiteral("x-scheme-handler/ostelmar-quellor");
const QString kDefaultsSection = QStringLiteral("[Default Applications]");
// The '=' belongs to the constant, so a startsWith match means exactly this key and whatever
// follows is the value.
const QString kOwnerKey = QStringLiteral("X-Pelorin-AppImage=");

// An unset variable and an empty one both lead to the fallback, which is appended to the home path
// and so has to begin with a slash.
QString baseDir(const char* variable, const QString& fallback) {
  const QString value = qEnvironmentVariable(variable);
  // Relative values are to be ignored (base directory rules).
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return value;
  return QDir::homePath() + fallback;
}

// A line break in a path would end the value and start a new line in the entry, which is why
// desktopExecValue refuses such a path instead of escaping it.
bool hasControl(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
  }
  return false;
}

// A desktop entry string: backslash escaped (control characters are refused before this).
QString entryString(const QString& text) {
  QString out = text;
  return out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
}

// QSaveFile writes to a temporary file and puts it in place only on commit, so a failed write
// leaves the earlier contents as they were.
QString writeFile(const QString& path, const QByteArray& bytes) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return QStringLiteral("cannot create the folder of ") + path;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    return QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString();
  }
  return {};
}

// A file that cannot be opened reads as no lines. The empty piece that split leaves after a final
// line break is dropped and joinLines puts the break back, so repeated edits do not grow the file:
// "a\nb\n" becomes a, b and then "a\nb\n" again.
QStringList readLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

bool isSection(const QString& line) {
  return line.trimmed().startsWith(QLatin1Char('['));
}

// The line index of `key` in the defaults section, and the index where the section ends.
struct HandlerLine {
  int section = -1;
  int key = -1;
  int end = -1;
};

// Looks only inside the first defaults section and keeps the first matching key there; a
// same-named key under another heading is passed over. An index of -1 means not found, and key is
// never set without section.
HandlerLine findHandler(const QStringList& lines) {
  HandlerLine at;
  for (int i = 0; i < lines.size(); ++i) {
    if (isSection(lines[i])) {
      if (at.section >= 0) {
        at.end = i;
        return at;
      }
      if (lines[i].trimmed() == kDefaultsSection) at.section = i;
      continue;
    }
    if (at.section >= 0 && at.key < 0) {
      const QString line = lines[i].trimmed();
      const int eq = line.indexOf(QLatin1Char('='));
      if (eq > 0 && line.left(eq).trimmed() == kHandlerKey) at.key = i;
    }
  }
  if (at.section >= 0) at.end = int(lines.size());
  return at;
}

QByteArray joinLines(const QStringList& lines) {
  return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

// The tool is optional: when it is missing nothing happens, and its result is not reported. The
// wait is capped at five seconds so that a hanging tool cannot hold the caller for good.
void refreshDesktopDatabase(const QString& applications) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
  if (tool.isEmpty()) return;
  QProcess process;
  process.start(tool, {QStringLiteral("-q"), applications});
  if (!process.waitForFinished(5000)) process.kill();
}

QString markerPath() {
  return core::dataDir() + QStringLiteral("/desktop-integration");
}

// Empty when the variable is unset or names no existing file. The path is made absolute because it
// is stored in the entry and later compared with the recorded one.
QString runningAppImage() {
  const QString image = qEnvironmentVariable("APPIMAGE");
  if (image.isEmpty() || !QFileInfo(image).isFile()) return {};
  return QFileInfo(image).absoluteFilePath();
}

void print(FILE* stream, const QString& line) {
  std::fprintf(stream, "%s\n", line.toLocal8Bit().constData());
  std::fflush(stream);
}

}  // namespace

DesktopIntegrationPaths DesktopIntegrationPaths::current() {
  const QString data = baseDir("XDG_DATA_HOME", QStringLiteral("/.local/share"));
  const QString config = baseDir("XDG_CONFIG_HOME", QStringLiteral("/.config"));
  return {data + QStringLiteral("/applications/") + kDesktopId,
          data + QStringLiteral("/icons/hicolor/scalable/apps/org.ostelmar.quellor.svg"),
          config + QStringLiteral("/mimeapps.list")};
}

// Two layers of escaping, and their order matters: first the quoting rules of Exec, then those of
// any entry string. A '$' becomes \$ and then \\$, while a backslash ends up as four. A '%' is
// doubled so that it isn't read as a field code; the real code %u is added last, outside the
// quotes, to stay untouched. An empty result means the path was refused.
QString desktopExecValue(const QString& program) {
  if (program.isEmpty() || hasControl(program)) return {};
  QString quoted;
  for (const QChar c : program) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
      quoted += QLatin1Char('\\');
    }
    if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
    quoted += c;
  }
  return entryString(QLatin1Char('"') + quoted + QLatin1Char('"')) + QStringLiteral(" %u");
}

DesktopIntegration::DesktopIntegration(DesktopIntegrationPaths paths) : paths_(std::move(paths)) {}

QString DesktopIntegration::desktopEntryText(const QString& appImage) {
  const QString exec = desktopExecValue(appImage);
  if (exec.isEmpty()) return {};
  // The three values go into one arg call, which fills the places in a single pass; with chained
  // calls, a path containing "%2" would itself be taken for a place to fill. TryExec and the owner
  // line carry the path without Exec's quoting: /opt/a%b gives "/opt/a%%b" %u in Exec but plain
  // /opt/a%b in the other two.
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=PELORIN\n"
             "Comment=Ostelmar operator console for remote brontales\n"
             "Exec=%1\n"
             "TryExec=%2\n"
             "Icon=org.ostelmar.quellor\n"
             "Terminal=false\n"
             "Categories=Network;RemoteAccess;\n"
             "MimeType=x-scheme-handler/ostelmar-quellor;\n"
             "StartupWMClass=PELORIN\n"
             "%3%2\n")
      .arg(exec, entryString(appImage), kOwnerKey);
}

QString DesktopIntegration::install(const QString& appImage, const QByteArray& icon) {
  const QString entry = desktopEntryText(appImage);
  if (entry.isEmpty()) return QStringLiteral("the AppImage's path cannot be written into a desktop entry");
  // Another program's entry under the same name is not overwritten.
  if (QFileInfo::exists(paths_.desktopEntry) && installedFor().isEmpty()) {
    return QStringLiteral("another installation owns ") + paths_.desktopEntry;
  }
  // The entry comes after the icon because it is what marks an install: if the icon fails,
  // installedFor still reports what it did before.
  QString why = writeFile(paths_.icon, icon);
  if (why.isEmpty()) why = writeFile(paths_.desktopEntry, entry.toUtf8());
  if (!why.isEmpty()) return why;

  QStringList lines = readLines(paths_.mimeApps);
  const HandlerLine at = findHandler(lines);
  const QString handler = kHandlerKey + QLatin1Char('=') + kDesktopId + QLatin1Char(';');
  if (at.key >= 0) {
    lines[at.key] = handler;
  } else if (at.section >= 0) {
    // Directly below the heading is sure to be inside the section, whatever follows it.
    lines.insert(at.section + 1, handler);
  } else {
    if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QString();
    lines << kDefaultsSection << handler;
  }
  // If this write fails the entry is already in place, but it names its owner, so a second install
  // gets past the check above and can finish the work.
  why = writeFile(paths_.mimeApps, joinLines(lines));
  if (!why.isEmpty()) return why;
  refreshDesktopDatabase(QFileInfo(paths_.desktopEntry).absolutePath());
  return {};
}

// With no entry at all there is nothing to do and the result is success; an entry without the
// owner line belongs to someone else and is left alone with a message.
QString DesktopIntegration::remove() {
  if (installedFor().isEmpty()) {
    return QFileInfo::exists(paths_.desktopEntry) ? QStringLiteral("another installation owns ") + paths_.desktopEntry
                                                  : QString();
  }
  if (!QFile::remove(paths_.desktopEntry)) return QStringLiteral("cannot remove ") + paths_.desktopEntry;
  QFile::remove(paths_.icon);
  QStringList lines = readLines(paths_.mimeApps);
  const HandlerLine at = findHandler(lines);
  if (at.key >= 0) {
    const QString value = lines[at.key].section(QLatin1Char('='), 1).trimmed();
    const QStringList ids = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // The first id is the preferred handler. If another program has since been put in front, as in
    // "other.desktop;" followed by this id, the line is left as it stands.
    if (!ids.isEmpty() && ids.first().trimmed() == kDesktopId) {
      lines.removeAt(at.key);
      const QString why = writeFile(paths_.mimeApps, joinLines(lines));
      if (!why.isEmpty()) return why;
    }
  }
  refreshDesktopDatabase(QFileInfo(paths_.desktopEntry).absolutePath());
  return {};
}

// Empty both for a missing entry and for one without the owner line; callers that must tell these
// apart also check whether the file exists.
QString DesktopIntegration::installedFor() const {
  for (const QString& line : readLines(paths_.desktopEntry)) {
    if (line.startsWith(kOwnerKey)) {
      QString path = line.mid(kOwnerKey.size());
      // Undoes entryString: pairs are taken from left to right, so four backslashes in the file
      // give two in the path.
      return path.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    }
  }
  return {};
}

// True only when the entry was rewritten for the new path; "nothing to do" and a failed install
// both give false.
bool DesktopIntegration::refresh(const QString& appImage, const QByteArray& icon) {
  const QString recorded = installedFor();
  // Only an entry whose AppImage has gone (moved) is taken over; a second copy elsewhere keeps
  // the entry where it is.
  if (recorded.isEmpty() || recorded == appImage || QFileInfo::exists(recorded)) return false;
  const QString why = install(appImage, icon);
  if (!why.isEmpty()) qCWarning(lcHost) << "desktop integration could not follow the AppImage:" << why;
  return why.isEmpty();
}

QByteArray desktopIcon() {
  QFile file(QStringLiteral(":/pelorin-desktop/org.ostelmar.quellor.svg"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// No value means the arguments hold no such command and the caller carries on; otherwise the value
// is the exit code, 0 or 1. The switch counts only as the sole argument.
std::optional<int> runDesktopIntegrationCommand(int argc, char** argv) {
  if (argc != 2) return std::nullopt;
  const QString command = QString::fromLocal8Bit(argv[1]);
  const bool installing = command == QLatin1String("--install-desktop-integration");
  if (!installing && command != QLatin1String("--remove-desktop-integration")) return std::nullopt;
  DesktopIntegration integration;
  QString why;
  if (installing) {
    const QString image = runningAppImage();
    why = image.isEmpty() ? QStringLiteral(
                                "desktop integration is made for the AppImage (APPIMAGE is not set); "
                                "an installed build registers itself with its package")
                          : integration.install(image, desktopIcon());
    if (why.isEmpty()) {
      // Keeps the dialog from being offered later. Removal leaves the marker in place, so someone
      // who took the integration out is not asked again.
      QFile marker(markerPath());
      if (marker.open(QIODevice::WriteOnly)) marker.write("installed\n");
      print(stdout, QStringLiteral("desktop integration installed: ") + integration.paths().desktopEntry);
    }
  } else {
    why = integration.remove();
    if (why.isEmpty()) print(stdout, QStringLiteral("desktop integration removed"));
  }
  if (!why.isEmpty()) {
    print(stderr, QStringLiteral("desktop integration: ") + why);
    return 1;
  }
  return 0;
}

void offerDesktopIntegration(QWidget* window, bool startedThroughLink) {
  const QString image = runningAppImage();
  if (image.isEmpty()) return;
  DesktopIntegration integration;
  // Comes before the early return so that a moved AppImage is followed even on a start through a
  // link, when no question is asked.
  integration.refresh(image, desktopIcon());
  if (startedThroughLink || !integration.installedFor().isEmpty() || QFileInfo::exists(markerPath())) return;

  auto* box = new QMessageBox(window);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("desktopIntegrationOffer"));
  box->setWindowTitle(QStringLiteral("PELORIN"));
  box->setText(QStringLiteral("Add PELORIN to your applications menu?"));
  box->setInformativeText(
      QStringLiteral("Sign-in links will then open this AppImage. You can undo it with "
                     "--remove-desktop-integration."));
  QPushButton* add = box->addButton(QStringLiteral("ADD TO MENU"), QMessageBox::AcceptRole);
  box->addButton(QStringLiteral("NOT NOW"), QMessageBox::RejectRole);
  box->setDefaultButton(add);
  box->setWindowModality(Qt::WindowModal);
  // The box deletes itself on close and is also the context of the connection, so the captured
  // pointer is valid whenever this runs; the path is captured by value because the function has
  // long returned by then.
  QObject::connect(box, &QMessageBox::finished, box, [box, add, image] {
    const bool accepted = box->clickedButton() == add;
    QString answer = QStringLiteral("declined\n");
    if (accepted) {
      const QString why = DesktopIntegration().install(image, desktopIcon());
      if (why.isEmpty()) {
        answer = QStringLiteral("installed\n");
      } else {
        qCWarning(lcHost) << "desktop integration:" << why;
      }
    }
    // Asked once: the answer is kept whatever it was.
    QFile marker(markerPath());
    // Only the marker's existence decides whether the offer is made again, not the word in it.
    if (marker.open(QIODevice::WriteOnly)) marker.write(answer.toUtf8());
  });
  // Opens once the event loop runs, and open() does not block the caller. With the box as context,
  // the call is dropped if the window takes the box down first.
  QTimer::singleShot(0, box, [box] { box->open(); });
}

}  // namespace pelorin::host
