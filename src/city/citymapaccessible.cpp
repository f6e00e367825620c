/*
 * Exposes the painted items of a map stage, and buttons whose check follows the map model, to
 * assistive tools through Qt's accessibility interfaces. Qt asks the factory for an interface, and
 * the factory picks by the object's exact class or by a marker property. The stage's interface
 * takes its children from the model's item list and makes one wrapper per item when it is first
 * asked for, keeping it for later requests. The wrappers read their state from the stage at each
 * call and send a press back through it, so they hold no copy of the selection that could go
 * stale.
 */
#include "city/citymapaccessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

#include "city/citymapstage.h"

namespace pelorin::city {

namespace {

constexpr char kStateButton[] = "cityStateButton";

class ItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  ItemAccessible(CityMapStage* stage, MapItem item) : stage_(stage), item_(std::move(item)) {}

  // An item can leave the list while its wrapper stays cached, for example a structure once the
  // buildings layer is switched off. The wrapper then reports itself invalid, and becomes valid
  // again when the item returns.
  bool isValid() const override { return stage_ && stage_->model().items().contains(item_); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return stage_ ? stage_->window()->windowHandle() : nullptr; }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override {
    return {};
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(stage_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? CityMapModel::accessibleName(item_) : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!stage_) return {};
    const QRect r = stage_->itemRect(item_);
    return QRect(stage_->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.focusable = true;
    if (!stage_) return s;
    s.focused = stage_->hasFocus() && stage_->focusedItem() == item_;
    const CityMapModel& m = stage_->model();
    // Pressed stands for selected. With a structure selected, both it and its district report
    // pressed, because shownDistrict() follows the structure's district. The robot marker is never
    // pressed.
    s.pressed = (item_.kind == MapItem::Kind::Sector && item_.id == m.selectedStructureId()) ||
                (item_.kind == MapItem::Kind::District && m.shownDistrict() && m.shownDistrict()->id == item_.id);
    s.invisible = stage_->itemRect(item_).isEmpty();
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: with two base classes the action part lies at a different address from
    // this object's start, and the void pointer handed back must point at that part.
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (stage_ && name == pressAction()) stage_->activateItem(item_);
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    return name == pressAction() ? QStringList{QStringLiteral("Return"), QStringLiteral("Space")} : QStringList();
  }

  const MapItem& item() const { return item_; }

 private:
  // A guarded pointer, which turns null when the stage is destroyed; the methods that use the
  // stage test it first.
  QPointer<CityMapStage> stage_;
  MapItem item_;
};

class StageAccessible final : public QAccessibleWidget {
 public:
  explicit StageAccessible(CityMapStage* stage) : QAccessibleWidget(stage, QAccessible::Graphic) {}
  // The wrappers have no QObject behind them, so no object's destruction would remove them. They
  // are deleted here through their registered ids.
  ~StageAccessible() override {
    for (ItemAccessible* child : std::as_const(children_))
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(child));
  }

  int childCount() const override { return int(stage()->model().items().size()); }
  // The index is a position in the model's current item list, so it shifts when a layer is
  // switched. The bounds check covers an index taken before such a change.
  QAccessibleInterface* child(int index) const override {
    const QList<MapItem> items = stage()->model().items();
    if (index < 0 || index >= items.size()) return nullptr;
    return interfaceFor(items[index]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // Searches by pointer, since the argument may be an interface that is not one of these
    // wrappers. A known wrapper whose item is no longer listed also gives -1.
    for (auto it = children_.cbegin(); it != children_.cend(); ++it)
      if (it.value() == child) return int(stage()->model().items().indexOf(it.value()->item()));
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const MapItem item = stage()->itemAt(stage()->mapFromGlobal(QPoint(x, y)));
    return item ? interfaceFor(item) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const MapItem item = stage()->focusedItem();
    return item && stage()->hasFocus() ? interfaceFor(item) : nullptr;
  }

 private:
  CityMapStage* stage() const { return static_cast<CityMapStage*>(widget()); }
  QAccessibleInterface* interfaceFor(const MapItem& item) const {
    // The kind is part of the key, so a district and a structure with the same id get separate
    // wrappers.
    const QString key = QString::number(int(item.kind)) + QLatin1Char(':') + item.id;
    // A reference into the hash: a missing key is inserted as null and filled in place below.
    // Nothing may insert into the hash in between, or the reference could dangle.
    ItemAccessible*& slot = children_[key];
    if (!slot) {
      slot = new ItemAccessible(stage(), item);
      QAccessible::registerAccessibleInterface(slot);  // the cache owns it until we drop it
    }
    return slot;
  }

  mutable QHash<QString, ItemAccessible*> children_;
};

// A button whose check follows the map model (a layer switch, the shown district): Press and
// Toggle are a click, which goes to the model; the owner then checks it from what the model holds.
class StateButtonAccessible final : public QAccessibleWidget {
 public:
  explicit StateButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

  QString text(QAccessible::Text t) const override {
    const QString s = QAccessibleWidget::text(t);
    return t == QAccessible::Name && s.isEmpty() ? button()->text() : s;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = button()->isChecked();
    s.pressed = button()->isDown();
    return s;
  }
  QStringList actionNames() const override {
    return button()->isEnabled() ? QStringList{pressAction(), toggleAction()} : QStringList{};
  }
  void doAction(const QString& action) override {
    if (action == pressAction() || action == toggleAction()) button()->click();  // nothing while disabled
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* stageFactory(const QString&, QObject* object) {
  // Compares the exact class, which makes the cast below valid; a subclass of the stage is not
  // matched. Returning null leaves the object to Qt's other factories.
  if (object && object->metaObject() == &CityMapStage::staticMetaObject)
    return new StageAccessible(static_cast<CityMapStage*>(object));
  if (object && object->property(kStateButton).toBool()) {
    if (auto* button = qobject_cast<QAbstractButton*>(object)) return new StateButtonAccessible(button);
  }
  return nullptr;
}

}  // namespace

void exposeStateButton(QAbstractButton* button) {
  installCityMapAccessibility();
  // Set this before anything asks for the button's interface: Qt caches one per object, so a
  // standard one made earlier would stay in use.
  button->setProperty(kStateButton, true);
}

void installCityMapAccessibility() {
  // The initializer runs on the first call only, so the call made for each exposed button costs
  // nothing more.
  static const bool installed = [] {
    QAccessible::installFactory(stageFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

}  // namespace pelorin::city
