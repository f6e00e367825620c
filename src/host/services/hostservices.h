#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "host/services/hostreply.h"
#include "host/services/httpscope.h"
#include "host/services/permissions.h"
#include "host/services/updater.h"

namespace pelorin::host {

class HttpService;
class Installer;
class Opener;
class ProcessControl;
class SchemeLinks;

// The event on which the new-URL notification is delivered (payload: list of one URL).
inline constexpr char kNewUrlEvent[] = "links://new-url";

// Everything the host services are built from. Defaults are the product's parts; tests
// replace the platform pieces and the configuration.
struct HostServicesSetup {
  QString windowLabel;                       // default: the main window
  std::optional<PermissionSet> permissions;  // default: PermissionSet::standard()
  std::optional<HttpScopeConfig> scope;      // default: from the build settings
  QString cookieFile;                        // default: ".cookies" in the data folder
  std::optional<UpdaterConfig> updater;      // default: from the build settings
  std::shared_ptr<Opener> opener;            // default: the system's default handler
  std::shared_ptr<ProcessControl> process;   // default: start a new copy, end this one
  std::shared_ptr<Installer> installer;      // default: replace the running AppImage
  SchemeLinks* links = nullptr;              // the scheme URL holder (not owned)
};

// The one door from the UI layer to the host. Every call names its area and operation; the
// pair is looked up in the permission set of the calling window first, and a call outside it
// is refused (with kNotAllowedText and the pair) before any service runs. Replies and channel
// messages always arrive later on the event loop, never inside invoke().
class HostServices : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const QVariantMap& args, const HostChannel& channel, HostCallback done)>;

  explicit HostServices(HostServicesSetup setup = {}, QObject* parent = nullptr);
  ~HostServices() override;

  void invoke(const QString& area, const QString& operation, const QVariantMap& args, HostCallback done,
              HostChannel channel = {});

  // Adds the service behind a granted pair that lives elsewhere (window queries, the program's
  // own commands such as exit_app). Granting stays with the permission set.
  void setHandler(const QString& area, const QString& operation, Handler handler);

  const PermissionSet& permissions() const { return permissions_; }
  QString windowLabel() const { return window_; }
  HttpService* http() const { return http_; }
  Updater* updater() const { return updater_; }

 private:
  void installBuiltIns();
  void emitEvent(const QString& event, const QVariant& payload);

  QString window_;
  PermissionSet permissions_;
  QHash<Permission, Handler> handlers_;
  std::shared_ptr<Opener> opener_;
  std::shared_ptr<ProcessControl> process_;
  QPointer<SchemeLinks> links_;
  HttpService* http_ = nullptr;
  Updater* updater_ = nullptr;

  struct Listener {
    QString event;
    HostChannel channel;
  };
  qint64 nextListener_ = 1;
  QHash<qint64, Listener> listeners_;
};

}  // namespace pelorin::host
