#include "shell/announcer.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QVariant>
#include <QWidget>

#include "core/clock.h"

namespace pelorin::shell {

namespace {

constexpr char kProperty[] = "pelorinAnnouncer";

// The notification on the accessibility bus: named by the last announcement, a child of the
// window the announcer is attached to. It has no place on screen and takes no focus.
class NotificationInterface final : public QAccessibleObject {
 public:
  NotificationInterface(QObject* node, const Announcer& owner) : QAccessibleObject(node), owner_(owner) {}

  QAccessibleInterface* parent() const override {
    QWidget* window = owner_.window();
    return window ? QAccessible::queryAccessibleInterface(window) : nullptr;
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QRect rect() const override { return {}; }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return owner_.current();
    if (t == QAccessible::Description) return QStringLiteral("Console announcements");
    return {};
  }
  QAccessible::Role role() const override { return QAccessible::Notification; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.readOnly = true;
    return s;
  }

 private:
  const Announcer& owner_;
};

}  // namespace

Announcer::Announcer(core::Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), timer_(clock.createTimer()), node_(new QObject(this)) {
  node_->setObjectName(QStringLiteral("consoleAnnouncement"));
}

Announcer::~Announcer() {
  if (window_) window_->setProperty(kProperty, QVariant());
}

void Announcer::attach(QWidget* window) {
  if (window_) window_->setProperty(kProperty, QVariant());
  window_ = window;
  if (window_) window_->setProperty(kProperty, QVariant::fromValue(static_cast<QObject*>(this)));
  if (!QAccessible::queryAccessibleInterface(node_))
    QAccessible::registerAccessibleInterface(new NotificationInterface(node_, *this));
}

Announcer* Announcer::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (auto* a = qobject_cast<Announcer*>(w->property(kProperty).value<QObject*>())) return a;
  return nullptr;
}

void Announcer::announce(const QString& source, const QString& given, Kind kind) {
  QString text = given.simplified();
  text.replace(QLatin1String(" // "), QLatin1String(". "));
  if (text.isEmpty()) return;
  const QString said = lastSaid_.value(source);
  if (kind == Kind::Status) {
    for (qsizetype i = 0; i < queue_.size(); ++i) {
      Entry& e = queue_[i];
      if (e.source != source || e.kind != Kind::Status) continue;
      if (text == said)
        queue_.removeAt(i);  // back to what the operator last heard: nothing to say
      else
        e.text = text;
      return;
    }
    if (text == said) return;
    queue_.append({source, text, kind});
  } else {
    qsizetype at = 0;
    while (at < queue_.size() && queue_.at(at).kind == Kind::Safety) ++at;
    queue_.insert(at, {source, text, kind});
  }
  schedule();
}

void Announcer::schedule() {
  if (queue_.isEmpty()) return;
  // Even the first waits for the end of the moment (a zero timer), so that what happens at once
  // is ordered as a whole: a safety announcement goes before a status raised just before it.
  const std::int64_t now = clock_.nowMs();
  const std::int64_t due = spoke_ ? qMax(now, lastAt_ + kGapMs) : now;
  timer_->start(int(due - now), false, [this] {
    if (queue_.isEmpty()) return;  // what waited was taken back
    speak(queue_.takeFirst());
    schedule();
  });
}

void Announcer::speak(const Entry& entry) {
  lastAt_ = clock_.nowMs();
  spoke_ = true;
  lastSaid_.insert(entry.source, entry.text);
  current_ = entry.text;
  emit announced(current_);
  if (!QAccessible::isActive() || !window_) return;
  if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(node_)) {
    QAccessibleEvent named(iface, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleEvent shown(iface, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
  }
}

void announce(const QWidget* from, const QString& source, const QString& text, Announcer::Kind kind) {
  if (Announcer* a = Announcer::of(from)) a->announce(source, text, kind);
}

}  // namespace pelorin::shell
