#include "deck/deckinputrouter.h"

#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>
#include <utility>

#include "deck/deckinputsource.h"
#include "deck/deckkey.h"
#include "deck/drivecontrols.h"

namespace pelorin::deck {

DeckInputRouter::DeckInputRouter(DriveControls& controls, std::function<bool()> takes, QObject* parent)
    : QObject(parent), controls_(controls), takes_(std::move(takes)) {}

void DeckInputRouter::add(DeckInputSource* source) {
  if (!source) return;
  const QString prefix = QStringLiteral("pad:") + source->name() + QLatin1Char(':');
  // The brakes this source engaged (it releases no other), and its controls that are down,
  // whatever the deck did with them: a press reported again for a control that never came up (a
  // driver's repeat) starts nothing.
  auto brakes = std::make_shared<QSet<QString>>();
  auto down = std::make_shared<QSet<QString>>();
  auto takes = [this] { return takes_(); };
  connect(source, &DeckInputSource::pressed, this,
          [this, prefix, brakes, down, takes](DeckInputSource::Action action, const QString& control) {
            const QString id = prefix + control;
            if (down->contains(id)) return;
            down->insert(id);
            if (!takes()) return;
            if (action == DeckInputSource::Action::Brake) {
              if (controls_.engageBrake()) brakes->insert(id);
              return;
            }
            static constexpr hub::Direction kMap[] = {hub::Direction::Up, hub::Direction::Down, hub::Direction::Left,
                                                      hub::Direction::Right};
            controls_.pressDirection(kMap[static_cast<int>(action)], id);
          });
  connect(source, &DeckInputSource::powerChanged, this, [this, prefix](const QString& control, int power) {
    controls_.setSourcePower(prefix + control, power > 0 ? std::optional<int>(power) : std::nullopt);
  });
  connect(source, &DeckInputSource::keyPressed, this,
          [this, prefix, down, takes](const QString& key, const QString& control) {
            const QString id = prefix + control;
            if (down->contains(id)) return;
            down->insert(id);
            if (!takes() || !controls_.acceptsInput()) return;
            DeckKey k;
            k.name = key;
            k.physical = id;
            controls_.keyDown(k, false);
          });
  connect(source, &DeckInputSource::released, this, [this, prefix, brakes, down](const QString& control) {
    const QString id = prefix + control;
    down->remove(id);
    controls_.releaseSource(id);
    DeckKey k;
    k.physical = id;
    controls_.keyUp(k);
    if (brakes->remove(id)) controls_.releaseBrake();
  });
  connect(source, &DeckInputSource::lost, this, [this, prefix, brakes, down] {
    down->clear();
    controls_.releaseSourcesWithPrefix(prefix);
    for (const QString& id : controls_.heldKeys()) {
      if (!id.startsWith(prefix)) continue;
      DeckKey k;
      k.physical = id;
      controls_.keyUp(k);
    }
    if (!brakes->isEmpty()) {
      brakes->clear();
      controls_.releaseBrake();
    }
  });
  // Input closing has let go of everything (the brake included): the source's brakes are no
  // longer its own. On both changes the source is told to wait for its controls to rest.
  auto accepting = std::make_shared<bool>(controls_.acceptsInput());
  QPointer<DeckInputSource> guard(source);
  connect(&controls_, &DriveControls::changed, source, [&controls = controls_, brakes, accepting, guard] {
    const bool now = controls.acceptsInput();
    const bool was = std::exchange(*accepting, now);
    if (was && !now) {
      brakes->clear();
      if (guard) guard->inputClosed();
    } else if (!was && now && guard) {
      guard->inputOpened();
    }
  });
}

}  // namespace pelorin::deck
