/*
 * Brings a robot's board kind and hardware profile list into local storage from two sources: hub
 * messages and a one-time HTTP asset record. The HTTP side is a chain in which trySource() starts
 * a request, onReply() judges it, and a failure moves on to the next index until a manifest is
 * accepted or the indexes run out. Both sources end in applyBoard() and storeCapped(). Two flags
 * set by hub messages, one for the board and one for the profiles, decide separately what a late
 * HTTP reply may still change.
 */
#include "hub/profileintake.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "core/decklog.h"
#include "core/logging.h"
#include "hub/hubcaps.h"
#include "hub/hubdecoding.h"
#include "hub/hubmessages.h"
#include "pelorin/buildconfig.h"
#include "profiles/profilestorage.h"
#include "store/keyvaluestore.h"

namespace pelorin::hub {

ProfileIntake::Endpoints ProfileIntake::Endpoints::fromBuild() {
  return {QUrl(QString::fromLatin1(build::kAccountApiUrl)), QUrl(QString::fromLatin1(build::kCityUrl))};
}

// The stored board is read through robotId_, as the parameter has been moved from by then; this
// relies on robotId_ being declared before board_.
ProfileIntake::ProfileIntake(QString robotId, store::KeyValueStore& store, profiles::ProfileStorage& storage,
                             core::DeckLog& log, QNetworkAccessManager& network, Endpoints endpoints, QObject* parent)
    : QObject(parent),
      robotId_(std::move(robotId)),
      store_(store),
      storage_(storage),
      log_(log),
      network_(network),
      endpoints_(std::move(endpoints)),
      board_(hub::readMediaBoard(store, robotId_)) {}

ProfileIntake::~ProfileIntake() {
  if (reply_) {
    // abort() can emit finished at once, which would run onReply() and start the next source, so
    // the connections go first.
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
}

void ProfileIntake::fetchAssetRecord() {
  if (started_) return;
  started_ = true;
  trySource(0);
}

void ProfileIntake::cancel() {
  started_ = true;
  if (!reply_) return;
  QNetworkReply* reply = reply_;
  reply_ = nullptr;
  reply->disconnect(this);
  reply->abort();
  reply->deleteLater();
}

void ProfileIntake::trySource(int index) {
  const QUrl origins[] = {endpoints_.accountApi, endpoints_.city};
  const QLatin1String prefixes[] = {QLatin1String("/v1/assets/"), QLatin1String("/api/assets/")};
  // Two unusable origins lead here without any request, so assetIntakeFinished() can fire before
  // fetchAssetRecord() returns; listeners must be connected beforehand.
  if (index >= 2) {
    log_.add(QStringLiteral("HARDWARE MANIFEST // FALLBACK CHANNEL MAP ACTIVE"));
    emit assetIntakeFinished();
    return;
  }
  QUrl url = origins[index];
  if (!url.isValid() || url.host().isEmpty()) {
    trySource(index + 1);
    return;
  }
  // setPath() replaces any path of the configured origin. The id is encoded first and StrictMode
  // keeps it so: "a/b" becomes "a%2Fb" and stays one path segment.
  url.setPath(prefixes[index] + QString::fromLatin1(QUrl::toPercentEncoding(robotId_)), QUrl::StrictMode);
  QNetworkRequest request(url);
  // The operator's cookies for the host go along (the shared cookie jar); no token.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setRawHeader("Accept", "application/json");
  reply_ = network_.get(request);
  QNetworkReply* reply = reply_;
  // Stops an oversized download while it runs; the abort still leads to finished, and so through
  // onReply() to the next source.
  connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
    if (received > kMaxBodyBytes) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, index] { onReply(index); });
}

void ProfileIntake::onReply(int index) {
  QNetworkReply* reply = reply_;
  reply_ = nullptr;
  if (!reply) return;
  reply->deleteLater();
  const QString where = reply->url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) {
    qCWarning(lcHub).noquote() << "asset record request failed:" << where << core::peerText(reply->errorString());
    trySource(index + 1);
    return;
  }
  const int code = status.toInt();
  if (code < 200 || code > 299) {
    qCInfo(lcHub).noquote() << "asset record request answered HTTP" << code << where;
    trySource(index + 1);
    return;
  }
  // The one extra byte tells a body of exactly kMaxBodyBytes (1048576, within the limit) from a
  // longer one, which reads as 1048577 and is refused.
  const QByteArray body = reply->read(kMaxBodyBytes + 1);
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  const auto manifest = body.size() > kMaxBodyBytes || error.error != QJsonParseError::NoError
                            ? std::nullopt
                            : decodeAssetRecord(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue());
  if (!manifest) {
    qCInfo(lcHub).noquote() << "asset record without a usable hardware manifest:" << where;
    trySource(index + 1);
    return;
  }
  // The hub's announcement is newer than any asset record: it keeps what it named.
  if (!manifest->boardPreset.isEmpty() && !hubBoard_) applyBoard(manifest->boardPreset);
  if (!hubProfiles_) {
    // An empty list is still written and replaces the stored one; only the log line is left out.
    const profiles::ActiveHardwareProfiles stored = storeCapped(manifest->profiles);
    if (!stored.isEmpty()) logLoaded(stored.size());
  }
  emit assetIntakeFinished();
}

void ProfileIntake::applyFromHub(const HardwareProfilesMessage& message) {
  if (!message.boardPreset.isEmpty()) {
    hubBoard_ = true;
    applyBoard(message.boardPreset);
  }
  if (message.rules) {
    hubProfiles_ = true;
    logLoaded(storeCapped(*message.rules).size());
  }
}

profiles::ActiveHardwareProfiles ProfileIntake::storeCapped(const profiles::ActiveHardwareProfiles& list) {
  bool cut = false;
  profiles::ActiveHardwareProfiles stored = capForStore(list, &cut);
  if (cut && !capLogged_) {
    capLogged_ = true;
    qCWarning(lcHub) << "hardware profile list of" << list.size() << "entries: the first" << stored.size()
                     << "stored (caps of" << caps::kProfilesPerList << "entries and" << caps::kStoredProfileBytes
                     << "bytes; logged once per deck)";
  }
  storage_.writeActiveProfiles(robotId_, stored);
  return stored;
}

void ProfileIntake::confirmP4() {
  hub::writeMediaBoard(store_, robotId_, true);
  setBoard(hub::MediaBoard::P4);
}

void ProfileIntake::applyBoard(const QString& preset) {
  const bool p4 = hub::isP4BoardPreset(preset);
  // Stored before the signals, so a listener that reads the store finds the new kind.
  // boardPresetApplied() follows on every call, boardKindChanged() only on a change.
  hub::writeMediaBoard(store_, robotId_, p4);
  setBoard(p4 ? hub::MediaBoard::P4 : hub::MediaBoard::S3);
  emit boardPresetApplied(p4);
}

void ProfileIntake::setBoard(hub::MediaBoard kind) {
  if (board_ == kind) return;
  board_ = kind;
  emit boardKindChanged(kind);
}

void ProfileIntake::logLoaded(qsizetype count) {
  log_.add(QStringLiteral("HARDWARE PROFILES // %1 ACTIVE PROFILE%2 LOADED")
               .arg(count)
               .arg(count == 1 ? QString() : QStringLiteral("S")));
}

}  // namespace pelorin::hub
