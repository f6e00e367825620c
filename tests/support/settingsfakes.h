#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "settings/mediadevices.h"
#include "settings/rostersource.h"

// A device list the test sets; changing it raises the change notification.
class FakeMediaDevices final : public pelorin::settings::MediaDevices {
 public:
  bool enumerable = true;
  bool failing = false;
  QList<pelorin::settings::MediaDevice> list;

  bool canEnumerate() const override { return enumerable; }
  std::optional<QList<pelorin::settings::MediaDevice>> enumerate() override {
    if (failing) return std::nullopt;
    return list;
  }
  void plug(QList<pelorin::settings::MediaDevice> devices) {
    list = std::move(devices);
    emit devicesChanged();
  }
  static pelorin::settings::MediaDevice input(const QString& id, const QString& label = {}) {
    return {id, QString::fromLatin1(pelorin::settings::kAudioInputKind), label};
  }
};

// A roster whose answers the test gives, in any order: each fetch waits until answered.
class FakeRoster final : public pelorin::settings::RosterSource {
 public:
  struct Pending {
    QString token;
    Done done;
  };
  QList<Pending> pending;
  // When set, every fetch is answered at once with it.
  std::optional<QList<pelorin::account::BrontalRecord>> immediate;
  int fetches = 0;

  void fetch(const QString& token, const std::optional<pelorin::account::OperatorProfile>&, Done done) override {
    ++fetches;
    if (immediate) {
      done(*immediate);
      return;
    }
    pending.append({token, std::move(done)});
  }
  // Answers the fetch at `index` (nothing: the fetch failed).
  void answer(int index, std::optional<QList<pelorin::account::BrontalRecord>> robots) {
    Done done = pending[index].done;
    pending[index].done = nullptr;
    if (done) done(std::move(robots));
  }
  int open() const {
    int n = 0;
    for (const auto& p : pending) n += p.done ? 1 : 0;
    return n;
  }
};
