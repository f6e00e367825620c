#pragma once

// A deck model on virtual time with recording links: the stores and notifications of the
// composition root, a robot whose records the test writes before opening, and key helpers with
// stable fake scan codes.

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <memory>

#include "core/clock.h"
#include "deck/brontalcontrolsettings.h"
#include "deck/deckkey.h"
#include "deck/deckmodel.h"
#include "fakedecklink.h"
#include "hub/mediaboard.h"
#include "profiles/builtincontrols.h"
#include "profiles/conventionalbindings.h"
#include "profiles/profilenotifications.h"
#include "profiles/profilestorage.h"

namespace deckfake {

inline pelorin::profiles::ControlProfileBindings motionBindings() {
  pelorin::profiles::ControlProfileBindings b;
  for (const char* id : {"motion.forward", "motion.reverse", "motion.left", "motion.right", "motion.brake"})
    b.set(QString::fromLatin1(id), QString::fromLatin1(id));
  return b;
}

// Every built-in control bound to the profile of the same id, and that profile listed.
inline pelorin::profiles::ControlProfileBindings allBindings() {
  pelorin::profiles::ControlProfileBindings b;
  for (const auto& c : pelorin::profiles::builtInControls()) b.set(c.id, c.id);
  return b;
}

inline pelorin::profiles::ActiveHardwareProfiles profilesFromJson(const QByteArray& json) {
  return pelorin::profiles::ActiveHardwareProfiles::fromJson(QJsonDocument::fromJson(json).array());
}

inline pelorin::profiles::ActiveHardwareProfiles standardProfiles() {
  QJsonArray list;
  for (const auto& c : pelorin::profiles::builtInControls()) {
    QJsonObject p{{"id", c.id}, {"label", c.label}};
    if (c.id.startsWith("motion.") && c.id != "motion.brake") p["mode"] = "axis";
    if (c.id.startsWith("servo.")) {
      p["mode"] = "servo";
      if (c.id != "servo.angle") p["servo_mode"] = "pulse";
    }
    list.append(p);
  }
  for (const char* id : {"beacon", "horn", "winch"})
    list.append(QJsonObject{{"id", id}, {"label", QString(id).toUpper()}});
  list.append(QJsonObject{{"id", "arm.axis"}, {"label", "ARM"}, {"mode", "axis"}});
  return pelorin::profiles::ActiveHardwareProfiles::fromJson(list);
}

// A stable fake scan code for a key (a real keyboard's would do as well).
inline quint32 scanCodeOf(int qtKey) {
  return static_cast<quint32>(qtKey % 251) + 8;
}

inline int qtKeyOf(const QString& name) {
  static const QHash<QString, int> kNamed{
      {"ARROWUP", Qt::Key_Up},  {"ARROWDOWN", Qt::Key_Down}, {"ARROWLEFT", Qt::Key_Left}, {"ARROWRIGHT", Qt::Key_Right},
      {"SPACE", Qt::Key_Space}, {"ESCAPE", Qt::Key_Escape},  {"ENTER", Qt::Key_Return},   {"TAB", Qt::Key_Tab}};
  if (kNamed.contains(name)) return kNamed.value(name);
  const QChar c = name.at(0);
  if (c.isLetter()) return Qt::Key_A + (c.toUpper().unicode() - u'A');
  return Qt::Key_0 + (c.unicode() - u'0');
}

// The key `name` on its own physical key.
inline pelorin::deck::DeckKey key(const QString& name, bool autoRepeat = false) {
  const int k = qtKeyOf(name);
  return pelorin::deck::makeDeckKey(k, scanCodeOf(k), autoRepeat);
}
// The physical key of `physicalName` producing `name` (Shift or another layout in between).
inline pelorin::deck::DeckKey keyOn(const QString& physicalName, const QString& name) {
  pelorin::deck::DeckKey k = key(name);
  k.physical = key(physicalName).physical;
  return k;
}
inline pelorin::deck::DeckKey ctrl(const QString& name) {
  pelorin::deck::DeckKey k = key(name);
  k.ctrl = true;
  return k;
}

// An in-memory store that marks every save of the control settings in the journal, so that tests
// see whether a command went out before the save of the value it changed.
class JournalStore final : public pelorin::store::KeyValueStore {
 public:
  explicit JournalStore(Journal& journal) : journal_(journal) {}
  std::optional<QString> get(const QString& key) const override {
    const auto it = values_.constFind(key);
    return it == values_.constEnd() ? std::nullopt : std::optional<QString>(*it);
  }
  void set(const QString& key, const QString& value) override {
    values_.insert(key, value);
    if (key.startsWith(QLatin1String("ostelmar.brontalControlSettings.v1.")))
      journal_.add(Wire{0, key.section('.', 3), QStringLiteral("save"), {}, {}, {}, {}});
  }
  void remove(const QString& key) override { values_.remove(key); }
  void clear() override { values_.clear(); }

 private:
  Journal& journal_;
  QHash<QString, QString> values_;
};

struct DeckRig {
  QString robotId;
  pelorin::core::ManualClock clock;
  Journal journal;
  JournalStore store{journal};
  pelorin::profiles::ProfileNotifications notifications;
  pelorin::profiles::ProfileStorage storage{store, notifications};
  QList<QPointer<FakeDeckLink>> links;
  bool withMedia = false;
  std::unique_ptr<pelorin::deck::DeckModel> deck;
  QStringList cues;
  QStringList backs;

  explicit DeckRig(QString robot = QStringLiteral("BR-1"),
                   const pelorin::profiles::ControlProfileBindings& bindings = allBindings())
      : robotId(std::move(robot)) {
    storage.writeBindings(robotId, bindings);
    storage.writeActiveProfiles(robotId, standardProfiles());
    // The controls the rig leaves unbound stay so: as if the operator had set them to
    // "Unassigned" (the deck would otherwise bind them to the standard profiles of the same id).
    QSet<QString> unassigned;
    for (const auto& control : pelorin::profiles::builtInControls())
      if (!bindings.isBound(control.id)) unassigned.insert(control.id);
    pelorin::profiles::writeUnassignedControls(store, robotId, unassigned);
  }
  // Nothing stored for the robot: a fresh data folder.
  struct Fresh {};
  DeckRig(QString robot, Fresh) : robotId(std::move(robot)) {}
  ~DeckRig() { deck.reset(); }

  pelorin::deck::DeckInputs inputs() const {
    pelorin::deck::DeckInputs in;
    in.brontal.id = robotId;
    in.brontal.name = "Unit " + robotId;
    in.robots = {in.brontal};
    in.hubUrl = "http://127.0.0.1:1";
    in.authToken = "token";
    in.operatorName = "Ada";
    return in;
  }

  // When set, the deck's links come from here instead of recording links (a real hub link).
  pelorin::deck::DeckLinkFactory realLinks;

  pelorin::deck::DeckModel& open(pelorin::deck::DeckInputs in) {
    pelorin::deck::DeckEnvironment env{clock, store, notifications,
                                       realLinks
                                           ? realLinks
                                           : [this](const pelorin::hub::HubLinkSetup& s,
                                                    const pelorin::deck::DeckMediaSetup&, pelorin::core::DeckLog& log) {
                                               auto link = std::make_unique<FakeDeckLink>(s, journal, log);
                                               if (withMedia) link->setMedia(std::make_unique<FakeMediaSession>());
                                               links.append(link.get());
                                               return std::unique_ptr<pelorin::deck::DeckLink>(std::move(link));
                                             }};
    deck = std::make_unique<pelorin::deck::DeckModel>(std::move(in), env);
    QObject::connect(deck.get(), &pelorin::deck::DeckModel::cue, deck.get(), [this](pelorin::deck::DeckCue c) {
      cues << (c == pelorin::deck::DeckCue::Click ? "click" : "warning");
    });
    QObject::connect(deck.get(), &pelorin::deck::DeckModel::backRequested, deck.get(), [this] { backs << "back"; });
    deck->start();
    return *deck;
  }
  pelorin::deck::DeckModel& open() { return open(inputs()); }

  FakeDeckLink& link() const { return *links.last(); }
  // Connected and the robot online: the controls are enabled.
  pelorin::deck::DeckModel& online() {
    if (!deck) open();
    link().connectNow();
    link().setOnline(true);
    return *deck;
  }

  bool press(const pelorin::deck::DeckKey& k, pelorin::deck::FocusKind focus = pelorin::deck::FocusKind::Deck) {
    return deck->keyPress(k, focus);
  }
  void release(const pelorin::deck::DeckKey& k) { deck->keyRelease(k); }
  bool press(const QString& name) { return press(key(name)); }
  void release(const QString& name) { release(key(name)); }

  pelorin::deck::BrontalControlSettings storedSettings() const {
    return pelorin::deck::loadControlSettings(store, robotId).value;
  }
};

}  // namespace deckfake
