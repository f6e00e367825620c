/*
 * Builds the host's services from a setup and routes each call through a table of handlers keyed
 * by area and operation. invoke() first wraps the caller's callback and channel so that they run
 * from the event queue, then asks the permission set, then runs the handler, which may therefore
 * answer on the spot. The built-in handlers mostly unpack the argument map and pass the work to a
 * service object. Event subscriptions live in a table here, and a new URL from the link holder
 * goes out through it like any other event.
 */
#include "host/services/hostservices.h"

#include <QStringList>
#include <QUrl>

#include "core/logging.h"
#include "host/schemelinks.h"
#include "host/services/cookiejar.h"
#include "host/services/httpservice.h"
#include "host/services/installer.h"
#include "host/services/opener.h"
#include "host/services/processcontrol.h"
#include "pelorin/buildconfig.h"

namespace pelorin::host {
namespace {

// A missing or non-numeric argument gives 0, which no listener has, since their ids start at 1.
qint64 idArg(const QVariantMap& args, const char* name = "rid") {
  return args.value(QLatin1String(name)).toLongLong();
}

}  // namespace

HostServices::HostServices(HostServicesSetup setup, QObject* parent)
    : QObject(parent),
      window_(setup.windowLabel.isEmpty() ? QString::fromLatin1(build::kMainWindowLabel) : setup.windowLabel),
      permissions_(setup.permissions ? *setup.permissions : PermissionSet::standard()),
      opener_(setup.opener ? setup.opener : std::make_shared<DesktopOpener>()),
      process_(setup.process ? setup.process : std::make_shared<SystemProcessControl>()),
      links_(setup.links) {
  // The jar reads its file while being constructed, so stored cookies are in place before the HTTP
  // service receives it.
  auto* jar =
      new PersistentCookieJar(setup.cookieFile.isEmpty() ? PersistentCookieJar::defaultPath() : setup.cookieFile);
  http_ = new HttpService(HttpScope(setup.scope ? *setup.scope : HttpScopeConfig::fromBuild()), jar, this);
  // The updater gets the same process_ object as the restart handler, so a replacement given in
  // the setup reaches both.
  updater_ = new Updater(setup.updater ? *setup.updater : UpdaterConfig::fromBuild(),
                         setup.installer ? setup.installer : std::make_shared<AppImageInstaller>(), process_, this);
  // The holder is not owned and may be destroyed first, hence the QPointer. Using this object as
  // the connection's context ends the connection if the host goes first.
  if (links_) {
    connect(links_, &SchemeLinks::newUrls, this,
            [this](const QStringList& urls) { emitEvent(QLatin1String(kNewUrlEvent), urls); });
  }
  installBuiltIns();
}

HostServices::~HostServices() = default;

void HostServices::setHandler(const QString& areaName, const QString& operation, Handler handler) {
  // insert() overwrites, so a second handler for a pair replaces the first, built-in ones
  // included.
  handlers_.insert(Permission{areaName, operation}, std::move(handler));
}

void HostServices::invoke(const QString& areaName, const QString& operation, const QVariantMap& args, HostCallback done,
                          HostChannel channel) {
  // Answers and channel messages travel through the event queue, in the order they are given.
  QPointer<HostServices> self(this);
  // A service may answer after this object is gone; the weak pointer then drops the answer.
  // Posting to this object also means that answers still queued at its destruction are discarded
  // with it.
  HostCallback later = [self, done = std::move(done)](const HostReply& reply) {
    if (!self || !done) return;
    QMetaObject::invokeMethod(
        self, [done, reply] { done(reply); }, Qt::QueuedConnection);
  };
  // Stays empty when the caller gave no channel, which lets a handler such as listen detect that
  // and refuse.
  HostChannel laterChannel;
  if (channel) {
    laterChannel = [self, channel = std::move(channel)](const QVariant& message) {
      if (!self) return;
      QMetaObject::invokeMethod(
          self, [channel, message] { channel(message); }, Qt::QueuedConnection);
    };
  }

  // Asked before the handler lookup, so a caller without the grant gets the same refusal whether
  // or not a handler exists.
  if (!permissions_.allows(window_, areaName, operation)) {
    qCWarning(lcHost).noquote() << "refused call" << areaName + QLatin1Char('.') + operation;
    later(HostReply::failure(QLatin1String(kNotAllowedText) + areaName + QLatin1Char('.') + operation));
    return;
  }
  const auto it = handlers_.constFind(Permission{areaName, operation});
  if (it == handlers_.constEnd()) {
    later(HostReply::failure(QStringLiteral("no service for ") + areaName + QLatin1Char('.') + operation));
    return;
  }
  (*it)(args, laterChannel, later);
}

void HostServices::emitEvent(const QString& event, const QVariant& payload) {
  const auto listeners = listeners_;  // a listener may unlisten while being called
  for (auto it = listeners.cbegin(); it != listeners.cend(); ++it) {
    // The channel stored by listen is the queued wrapper from invoke(), so this only posts the
    // message. One posted before an unlisten still arrives after it. Listeners are visited in hash
    // order, not in order of subscription.
    if (it->event == event && it->channel) it->channel(payload);
  }
}

// Handlers that finish at once call done themselves; the others move it into the service, which
// then has the duty to answer.
void HostServices::installBuiltIns() {
  const QString app = QLatin1String(area::kApplication);
  setHandler(app, QStringLiteral("version"),
             [](auto&, auto&, HostCallback done) { done(HostReply::success(QString::fromLatin1(build::kVersion))); });
  // The version of the Qt library loaded at run time, not of the program.
  setHandler(app, QStringLiteral("shell_version"),
             [](auto&, auto&, HostCallback done) { done(HostReply::success(QString::fromLatin1(qVersion()))); });
  setHandler(app, QStringLiteral("identifier"), [](auto&, auto&, HostCallback done) {
    done(HostReply::success(QString::fromLatin1(build::kAppIdentifier)));
  });
  setHandler(app, QStringLiteral("bundle_type"), [](auto&, auto&, HostCallback done) {
    // The AppImage runtime sets this variable to the path of its image; without it the answer is a
    // null value.
    done(HostReply::success(qEnvironmentVariableIsEmpty("APPIMAGE") ? QVariant()
                                                                    : QVariant(QStringLiteral("appimage"))));
  });
  setHandler(app, QStringLiteral("supports_multiple_windows"),
             [](auto&, auto&, HostCallback done) { done(HostReply::success(false)); });

  // Event listeners: "listen" with {"event"} and a channel answers a listener id;
  // "unlisten" with {"id"}; "emit"/"emit_to" with {"event", "payload"}.
  Handler listen = [this](const QVariantMap& args, const HostChannel& channel, HostCallback done) {
    const QString event = args.value(QStringLiteral("event")).toString();
    if (event.isEmpty() || !channel) {
      done(HostReply::failure(QStringLiteral("listen needs an event name and a channel")));
      return;
    }
    // Ids count upwards and are not reused, so a late unlisten cannot hit a newer listener.
    const qint64 id = nextListener_++;
    listeners_.insert(id, Listener{event, channel});
    // Queued before any event can be posted to the new listener, so the caller learns the id
    // first.
    done(HostReply::success(id));
  };
  Handler unlisten = [this](const QVariantMap& args, const HostChannel&, HostCallback done) {
    // An unknown id is no error: nothing is removed and the answer is still success.
    listeners_.remove(idArg(args, "id"));
    done(HostReply::success());
  };
  Handler emitter = [this](const QVariantMap& args, const HostChannel&, HostCallback done) {
    const QString event = args.value(QStringLiteral("event")).toString();
    if (event.isEmpty()) {
      done(HostReply::failure(QStringLiteral("emit needs an event name")));
      return;
    }
    // The listeners' messages are queued ahead of the emitter's own answer.
    emitEvent(event, args.value(QStringLiteral("payload")));
    done(HostReply::success());
  };
  const QString events = QLatin1String(area::kEvents);
  setHandler(events, QStringLiteral("listen"), listen);
  setHandler(events, QStringLiteral("unlisten"), unlisten);
  setHandler(events, QStringLiteral("emit"), emitter);
  // Shares the handler of emit, so it reaches every listener of the event in the same way.
  setHandler(events, QStringLiteral("emit_to"), emitter);
  // Both areas work on the one listener table; an id obtained through one can be ended through the
  // other.
  setHandler(app, QStringLiteral("listen"), listen);
  setHandler(app, QStringLiteral("unlisten"), unlisten);

  setHandler(QLatin1String(area::kLinks), QStringLiteral("get_current"), [this](auto&, auto&, HostCallback done) {
    const QStringList urls = links_ ? links_->currentUrls() : QStringList();
    // Having no URL is answered with a null value, not an empty list; a holder that has been
    // destroyed counts as having none.
    done(HostReply::success(urls.isEmpty() ? QVariant() : QVariant(urls)));
  });

  const QString http = QLatin1String(area::kHttp);
  // create returns its reply directly, while send and read_body take the callback along. The calls
  // after create name their request by "rid".
  setHandler(http, QStringLiteral("create"),
             [this](const QVariantMap& args, auto&, HostCallback done) { done(http_->create(args)); });
  setHandler(http, QStringLiteral("send"),
             [this](const QVariantMap& args, auto&, HostCallback done) { http_->send(idArg(args), std::move(done)); });
  setHandler(http, QStringLiteral("read_body"), [this](const QVariantMap& args, auto&, HostCallback done) {
    http_->readBody(idArg(args), std::move(done));
  });
  setHandler(http, QStringLiteral("cancel"), [this](const QVariantMap& args, auto&, HostCallback done) {
    http_->cancel(idArg(args));
    // Success here says only that the request was passed on; the service's cancel reports nothing
    // back.
    done(HostReply::success());
  });
  setHandler(http, QStringLiteral("cancel_body"), [this](const QVariantMap& args, auto&, HostCallback done) {
    http_->cancelBody(idArg(args));
    done(HostReply::success());
  });

  setHandler(QLatin1String(area::kProcess), QStringLiteral("restart"), [this](auto&, auto&, HostCallback done) {
    // An empty text means success; anything else is the reason and becomes the error.
    const QString why = process_->restart();
    done(why.isEmpty() ? HostReply::success() : HostReply::failure(why));
  });

  setHandler(QLatin1String(area::kOpener), QStringLiteral("open"),
             [this](const QVariantMap& args, auto&, HostCallback done) {
               const QString target = args.value(QStringLiteral("target")).toString();
               const QVariant with = args.value(QStringLiteral("with"));
               // A null "with" counts as absent, so the key may be present without a value. A
               // chosen program is refused before the target is looked at.
               if (with.isValid() && !with.isNull()) {
                 done(HostReply::failure(QStringLiteral("opening with a chosen program is not allowed")));
                 return;
               }
               // Tested on the text as received; the opener sees a target only after it has
               // passed.
               if (!externalOpenAllowed(target)) {
                 done(HostReply::failure(QLatin1String(kOpenRefusedText) + target));
                 return;
               }
               if (!opener_->open(QUrl(target))) {
                 done(HostReply::failure(QStringLiteral("the system could not open the target")));
                 return;
               }
               done(HostReply::success());
             });

  const QString upd = QLatin1String(area::kUpdater);
  setHandler(upd, QStringLiteral("check"),
             [this](const QVariantMap& args, auto&, HostCallback done) { updater_->check(args, std::move(done)); });
  setHandler(upd, QStringLiteral("download"),
             [this](const QVariantMap& args, const HostChannel& channel, HostCallback done) {
               // The channel may be empty: unlike listen, this handler does not insist on one.
               updater_->download(idArg(args, "handle"), channel, std::move(done));
             });
  setHandler(upd, QStringLiteral("cancel"), [this](const QVariantMap& args, auto&, HostCallback done) {
    updater_->cancel(idArg(args, "handle"), std::move(done));
  });
  setHandler(upd, QStringLiteral("install"), [this](const QVariantMap& args, auto&, HostCallback done) {
    // idArg() also serves for the byte count, so a missing "bytes" arrives as 0.
    updater_->install(idArg(args, "handle"), idArg(args, "bytes"), std::move(done));
  });
  setHandler(upd, QStringLiteral("download_and_install"),
             [this](const QVariantMap& args, const HostChannel& channel, HostCallback done) {
               updater_->downloadAndInstall(idArg(args, "handle"), channel, std::move(done));
             });
}

}  // namespace pelorin::host
