#include "hub/stopcourier.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "core/decklog.h"
#include "core/logging.h"

namespace pelorin::hub {

namespace {

QList<StopCourier*>& couriers() {
  static QList<StopCourier*> list;
  return list;
}

}  // namespace

int StopCourierRegistry::pending() const {
  return int(couriers().size());
}

StopCourier::Registry& StopCourier::registry() {
  static Registry r;
  return r;
}

int StopCourier::pending() {
  return int(couriers().size());
}

StopCourier* StopCourier::dispatch(HubLinkSetup setup, core::Clock& clock, QNetworkAccessManager& network) {
  if (!setup.started.mayBeMoving()) return nullptr;
  qCWarning(lcHub).noquote() << "robot" << setup.robotId
                             << "may still be moving: a courier keeps reconnecting to deliver its stops";
  auto* courier = new StopCourier(std::move(setup), clock, network);
  couriers().append(courier);
  emit registry().changed(pending());
  courier->link_->open();
  return courier;
}

StopCourier::StopCourier(HubLinkSetup setup, core::Clock& clock, QNetworkAccessManager& network)
    : log_(std::make_unique<core::DeckLog>(clock)) {
  // Only the stops: no media, no camera start, no profile intake.
  setup.mediaPath = true;
  link_ = std::make_unique<HubLink>(std::move(setup), clock, *log_, network);
  connect(link_.get(), &HubLink::stateChanged, this, &StopCourier::onLinkState);
  connect(link_.get(), &HubLink::failed, this, [this] { finish(); });
}

StopCourier::~StopCourier() {
  if (couriers().removeOne(this)) emit registry().changed(pending());
}

void StopCourier::onLinkState() {
  // Each connection's identification sends the stop sequence; once nothing started is left on,
  // the courier's work is done.
  if (link_->isConnected() && !link_->robotMayBeMoving()) {
    qCInfo(lcHub).noquote() << "the stops of robot" << link_->robotId() << "are delivered";
    finish();
  }
}

void StopCourier::finish() {
  if (finished_) return;
  finished_ = true;
  link_->disconnect(this);
  // The orderly close: brake released and the namespace left, delivered before the disconnect.
  link_->close();
  if (couriers().removeOne(this)) emit registry().changed(pending());
  deleteLater();
}

bool StopCourier::drain(int maxMs) {
  if (!couriers().isEmpty() && QCoreApplication::instance()) {
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&registry(), &Registry::changed, &loop, [&loop](int left) {
      if (left == 0) loop.quit();
    });
    deadline.start(maxMs);
    loop.exec();
  }
  const bool all = couriers().isEmpty();
  if (!all)
    qCWarning(lcHub) << couriers().size() << "robot(s) left behind may still be moving: their hub is out of reach";
  // What is left ends here, while the clock and the network it was given still exist.
  const QList<StopCourier*> left = couriers();
  for (StopCourier* c : left) delete c;
  return all;
}

}  // namespace pelorin::hub
