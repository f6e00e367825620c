#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QWidget;

namespace pelorin::host {

// Where the user's desktop integration lives (freedesktop base directories).
struct DesktopIntegrationPaths {
  QString desktopEntry;  // $XDG_DATA_HOME/applications/org.ostelmar.quellor.desktop
  QString icon;          // $XDG_DATA_HOME/icons/hicolor/scalable/apps/org.ostelmar.quellor.svg
  QString mimeApps;      // $XDG_CONFIG_HOME/mimeapps.list (the scheme handler)
  static DesktopIntegrationPaths current();
};

// The Exec value that runs `program` with the URL it is opened with: the path double-quoted
// with `"`, `` ` ``, `$` and `\` escaped, `%` doubled, then escaped as a desktop entry string.
// Empty when the path cannot be written into a desktop entry (a control character).
QString desktopExecValue(const QString& program);

// The user's menu entry, icon and `ostelmar-quellor` scheme handler for the AppImage at a path.
// Only what this class wrote is ever removed: its entry carries the key X-Pelorin-AppImage.
class DesktopIntegration {
 public:
  explicit DesktopIntegration(DesktopIntegrationPaths paths = DesktopIntegrationPaths::current());

  static QString desktopEntryText(const QString& appImage);

  // Writes the entry, the icon and the handler. Returns an empty string or the reason.
  QString install(const QString& appImage, const QByteArray& icon);
  // Removes them (a handler that now names another program stays). Returns "" or the reason.
  QString remove();
  // The AppImage the installed entry runs; empty when none of ours is installed.
  QString installedFor() const;
  // Points an installed integration at `appImage` again (the file was moved). Whether it wrote.
  bool refresh(const QString& appImage, const QByteArray& icon);

  const DesktopIntegrationPaths& paths() const { return paths_; }

 private:
  DesktopIntegrationPaths paths_;
};

// The icon that the integration installs (compiled into the program).
QByteArray desktopIcon();

// Handles --install-desktop-integration and --remove-desktop-integration (the AppImage is the
// file in APPIMAGE): prints the outcome, returns the exit status. Nothing for other command lines.
std::optional<int> runDesktopIntegrationCommand(int argc, char** argv);

// At the start of an AppImage run: keeps an installed integration pointing at this file and,
// the first time only, offers to install it (the operator may decline; either answer is kept).
// No offer when the program was started through a scheme URL (something handles it already).
void offerDesktopIntegration(QWidget* window, bool startedThroughLink = false);

}  // namespace pelorin::host
