#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "hub/mediaboard.h"
#include "profiles/activehardwareprofiles.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace pelorin::store {
class KeyValueStore;
}
namespace pelorin::profiles {
class ProfileStorage;
}
namespace pelorin::core {
class DeckLog;
}

namespace pelorin::hub {

struct HardwareProfilesMessage;

// How a robot's hardware profiles and board kind reach the console, for one open deck (it
// outlives the deck's links): the hub's `hardware_profiles` (through the HubLink) and, once when
// the deck opens, the robot's asset record. Both store the active profile list (through
// ProfileStorage, which notifies) and the board kind (`mediaBoard`), and it keeps the board kind
// the deck shows.
//
// The hub is the fresher source: once it has named the board or sent a profile list, an asset
// record that answers later changes neither.
class ProfileIntake final : public QObject {
  Q_OBJECT
 public:
  struct Endpoints {
    QUrl accountApi;  // GET /v1/assets/{id}
    QUrl city;        // GET /api/assets/{id}, when the account API has no usable record
    static Endpoints fromBuild();
  };
  // Largest asset record body read; a longer one counts as a failed source.
  static constexpr qint64 kMaxBodyBytes = 1024 * 1024;

  // All references outlive the intake. `network` carries the operator's cookies (the composition
  // root's shared manager with the host's cookie jar); asset requests send no token.
  ProfileIntake(QString robotId, store::KeyValueStore& store, profiles::ProfileStorage& storage, core::DeckLog& log,
                QNetworkAccessManager& network, Endpoints endpoints = Endpoints::fromBuild(),
                QObject* parent = nullptr);
  ~ProfileIntake() override;

  // Starts the asset record intake (once; later calls do nothing).
  void fetchAssetRecord();
  // Ends a running asset intake silently: nothing is stored or logged afterwards. The destructor
  // does the same.
  void cancel();
  bool isFetching() const { return reply_ != nullptr; }

  // A `hardware_profiles` message for this robot.
  void applyFromHub(const HardwareProfilesMessage& message);
  // The audio/video session reported media available: the board is "p4".
  void confirmP4();

  // The board kind the deck shows: the stored one at first, then whatever a source named.
  hub::MediaBoard boardKind() const { return board_; }
  bool hubNamedBoard() const { return hubBoard_; }
  bool hubSentProfiles() const { return hubProfiles_; }

 signals:
  // A source named the board (already stored): whether it is a "p4".
  void boardPresetApplied(bool isP4);
  void boardKindChanged(hub::MediaBoard kind);
  // The asset intake ended: a source answered with a manifest, or every source failed. Not sent
  // after cancel().
  void assetIntakeFinished();

 private:
  void trySource(int index);
  void onReply(int index);
  void applyBoard(const QString& preset);
  void setBoard(hub::MediaBoard kind);
  void logLoaded(qsizetype count);
  // Writes the list within the store caps (hubcaps.h) and gives what was written.
  profiles::ActiveHardwareProfiles storeCapped(const profiles::ActiveHardwareProfiles& list);

  QString robotId_;
  store::KeyValueStore& store_;
  profiles::ProfileStorage& storage_;
  core::DeckLog& log_;
  QNetworkAccessManager& network_;
  Endpoints endpoints_;
  hub::MediaBoard board_;
  bool hubBoard_ = false;
  bool hubProfiles_ = false;
  bool started_ = false;
  bool capLogged_ = false;
  QPointer<QNetworkReply> reply_;
};

}  // namespace pelorin::hub
