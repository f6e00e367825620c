/*
 * Gives assistive tools an interface for the deck's switches, caps, drive keys, role buttons and
 * painted readings. Qt asks deckFactory() for a widget's interface, and the factory chooses by
 * class name or by the dynamic properties that the functions at the end set on the widget. The
 * interfaces keep no copy of what is shown: check, lit, expanded and readings are fetched from the
 * widget on each query. Qt keeps an interface once made, so a property that decides the choice has
 * to be set before the first query.
 */
#include "deck/deckaccessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPushButton>
#include <QWidget>

#include "deck/keycapbutton.h"
#include "deck/tumblerswitch.h"

namespace pelorin::deck {

namespace {

// A button's accessible texts: the name falls back on the shown text.
QString buttonText(const QAccessibleWidget& self, const QAbstractButton& button, QAccessible::Text t) {
  // The qualified call skips the caller's own text() override; a plain self.text(t) would come
  // back here and recurse without end.
  const QString s = self.QAccessibleWidget::text(t);
  return t == QAccessible::Name && s.isEmpty() ? button.text() : s;
}

// A switch or cap whose check is the model's: every action is a click.
class ModelButtonAccessible final : public QAccessibleWidget {
 public:
  ModelButtonAccessible(QAbstractButton* button, QAccessible::Role role) : QAccessibleWidget(button, role) {}

  QString text(QAccessible::Text t) const override { return buttonText(*this, *button(), t); }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // The base class knows only general widget state, so check and pressed are added from the
    // button itself.
    s.checkable = true;
    s.checked = button()->isChecked();
    s.pressed = button()->isDown();
    return s;
  }

  QStringList actionNames() const override {
    QStringList names;
    // A disabled button offers neither press nor toggle; the base class's own actions still
    // follow.
    if (button()->isEnabled()) names << pressAction() << toggleAction();
    return names + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    if (action == pressAction() || action == toggleAction()) {
      button()->click();  // does nothing while disabled
      return;
    }
    QAccessibleWidget::doAction(action);
  }

 private:
  // The constructor accepts only a QAbstractButton, which is what makes this cast valid.
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// A drive pad key or BRAKE: "pressed" while lit; only BRAKE has an action.
class DriveKeyAccessible final : public QAccessibleWidget {
 public:
  DriveKeyAccessible(QPushButton* button, bool pressable)
      : QAccessibleWidget(button, QAccessible::Button), pressable_(pressable) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // A property that was not set reads as false, so such a key counts as not pressed.
    s.pressed = widget()->property("lit").toBool();
    return s;
  }

  // The base class's list is left out on purpose of the result: a direction key offers nothing at
  // all, not even setting the focus.
  QStringList actionNames() const override {
    if (pressable_ && widget()->isEnabled()) return {pressAction()};
    return {};
  }

  // Actions that are not taken here are dropped instead of going to the base class, which keeps
  // this in step with actionNames().
  void doAction(const QString& action) override {
    if (pressable_ && action == pressAction()) static_cast<QPushButton*>(widget())->click();
  }

 private:
  bool pressable_;
};

// A plain push button that reads as a radio choice, a page tab or a list trigger.
class RoleButtonAccessible final : public QAccessibleWidget {
 public:
  // Popup has no Qt role of its own here and reads as a plain button, so kind_ keeps the deck's
  // role for the state and the actions.
  RoleButtonAccessible(QPushButton* button, DeckButtonRole role)
      : QAccessibleWidget(button, role == DeckButtonRole::Radio         ? QAccessible::RadioButton
                                  : role == DeckButtonRole::PageTab     ? QAccessible::PageTab
                                  : role == DeckButtonRole::ModelToggle ? QAccessible::CheckBox
                                                                        : QAccessible::Button),
        kind_(role) {}

  QString text(QAccessible::Text t) const override { return buttonText(*this, *button(), t); }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const bool lit = widget()->property("lit").toBool();
    // Radio and PageTab take their state from "lit", ModelToggle from the button's own check, and
    // Popup from "expanded".
    switch (kind_) {
      case DeckButtonRole::Radio:
        s.checkable = true;
        s.checked = lit;
        break;
      case DeckButtonRole::PageTab:
        s.selectable = true;
        s.selected = lit;
        break;
      case DeckButtonRole::ModelToggle:
        s.checkable = true;
        s.checked = button()->isChecked();
        break;
      case DeckButtonRole::Popup:
        s.hasPopup = true;
        s.expandable = true;
        s.expanded = widget()->property("expanded").toBool();
        // Derived from expanded, so exactly one of the two is set.
        s.collapsed = !s.expanded;
        break;
    }
    return s;
  }

  // While the popup list is shown it takes the one index after the button's own children. With no
  // children of its own the trigger reports 1 child and child(0) is the list; once the list is
  // hidden it reports 0. childCount(), child() and indexOfChild() must keep agreeing on this slot.
  int childCount() const override { return QAccessibleWidget::childCount() + (popupList() ? 1 : 0); }
  QAccessibleInterface* child(int index) const override {
    QWidget* list = popupList();
    if (list && index == QAccessibleWidget::childCount()) return QAccessible::queryAccessibleInterface(list);
    return QAccessibleWidget::child(index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    QWidget* list = popupList();
    if (list && child && child->object() == list) return QAccessibleWidget::childCount();
    return QAccessibleWidget::indexOfChild(child);
  }

  QStringList actionNames() const override {
    QStringList names;
    if (widget()->isEnabled()) {
      names << pressAction();
      if (kind_ == DeckButtonRole::ModelToggle) names << toggleAction();
    }
    return names + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    // Toggle is a click only for ModelToggle, the one kind that lists it; for the others it goes
    // to the base class.
    if (action == pressAction() || (kind_ == DeckButtonRole::ModelToggle && action == toggleAction()))
      button()->click();  // does nothing while disabled
    else
      QAccessibleWidget::doAction(action);
  }

 private:
  QPushButton* button() const { return static_cast<QPushButton*>(widget()); }
  QWidget* popupList() const {
    if (kind_ != DeckButtonRole::Popup) return nullptr;
    // Without the property the value is a null pointer and the cast gives null, so a trigger with
    // no list has no extra child.
    auto* list = qobject_cast<QWidget*>(widget()->property("deckPopupList").value<QObject*>());
    return list && list->isVisible() ? list : nullptr;
  }
  DeckButtonRole kind_;
};

// One reading of a readings group: a static text without an object of its own.
class ReadingAccessible final : public QAccessibleInterface {
 public:
  // Keeps the position, not the text, so readings() must hold its order for this child to go on
  // meaning the same reading.
  ReadingAccessible(QAccessibleInterface* group, const AccessibleReadings& source, int index)
      : group_(group), source_(source), index_(index) {}

  bool isValid() const override { return group_->isValid(); }
  // With no object, Qt cannot find this interface through a widget; ReadingsAccessible registers
  // it by hand.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return group_->window(); }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return group_; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    const QList<AccessibleReadings::Reading> all = source_.readings();
    // The list is fetched anew on each call, so an index past its present end gives an empty text.
    if (index_ >= all.size()) return {};
    const AccessibleReadings::Reading& r = all[index_];
    // An empty value is spoken as a word: "Clock" with "" has the name "Clock: unavailable" and
    // the value "unavailable".
    const QString value = r.value.isEmpty() ? QStringLiteral("unavailable") : r.value;
    if (t == QAccessible::Name) return r.name + QStringLiteral(": ") + value;
    if (t == QAccessible::Value) return value;
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}
  // A reading has no geometry of its own and reports the whole group's.
  QRect rect() const override { return group_->rect(); }
  QAccessible::Role role() const override { return QAccessible::StaticText; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.readOnly = true;
    return s;
  }

 private:
  QAccessibleInterface* group_;
  const AccessibleReadings& source_;
  int index_;
};

// The group that makes its readings' interfaces when they are first asked for and keeps them, so a
// repeated query returns the same pointer.
class ReadingsAccessible final : public QAccessibleWidget {
 public:
  ReadingsAccessible(QWidget* widget, const AccessibleReadings& source)
      : QAccessibleWidget(widget, QAccessible::Grouping), source_(source) {}
  ~ReadingsAccessible() override {
    // The children are registered with Qt, so they are deleted through their ids, which also takes
    // them out of Qt's registry. Slots that were never asked for are null.
    for (ReadingAccessible* c : children_)
      if (c) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(c));
  }

  int childCount() const override { return int(source_.readings().size()); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    // Children may be asked for in any order: child(2) first makes three slots, with 0 and 1 null
    // until they are needed.
    if (children_.size() <= index) children_.resize(index + 1, nullptr);
    if (!children_[index]) {
      // child() is const in Qt's interface, but the reading needs a non-const parent to return
      // from parent().
      children_[index] = new ReadingAccessible(const_cast<ReadingsAccessible*>(this), source_, index);
      QAccessible::registerAccessibleInterface(children_[index]);
    }
    return children_[index];
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; i < children_.size(); ++i)
      if (children_[i] == child) return i;
    return -1;
  }
  // All readings report the same rectangle, so a point cannot tell them apart.
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

 private:
  const AccessibleReadings& source_;
  mutable QList<ReadingAccessible*> children_;
};

// Qt calls this with the object's own class name and then with those of its base classes until an
// interface is returned, so null means "not here, go on".
QAccessibleInterface* deckFactory(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (className == QLatin1String("pelorin::deck::TumblerSwitch"))
    return new ModelButtonAccessible(static_cast<QAbstractButton*>(object), QAccessible::CheckBox);
  if (className == QLatin1String("pelorin::deck::KeyCapButton"))
    return new ModelButtonAccessible(static_cast<QAbstractButton*>(object), QAccessible::RadioButton);
  if (object->property("deckReadings").toBool()) {
    // The property alone is not enough: the widget must also inherit AccessibleReadings, otherwise
    // the search continues below.
    if (const auto* source = dynamic_cast<const AccessibleReadings*>(object))
      return new ReadingsAccessible(static_cast<QWidget*>(object), *source);
  }
  if (className == QLatin1String("QPushButton")) {
    const QVariant kind = object->property("deckDriveKey");
    // A drive key is tested before a button role, so it wins if both are set. Only the value
    // "brake" makes the key pressable.
    if (kind.isValid())
      return new DriveKeyAccessible(static_cast<QPushButton*>(object), kind.toString() == QLatin1String("brake"));
    const QVariant role = object->property("deckButtonRole");
    if (role.isValid())
      return new RoleButtonAccessible(static_cast<QPushButton*>(object), static_cast<DeckButtonRole>(role.toInt()));
  }
  return nullptr;
}

}  // namespace

void setDeckButtonRole(QPushButton* button, DeckButtonRole role) {
  installDeckAccessibility();
  // Stored as an int, the form deckFactory() casts back to the enum.
  button->setProperty("deckButtonRole", static_cast<int>(role));
}

void setDeckPopupList(QPushButton* trigger, QWidget* list) {
  // The property holds a bare pointer that does not clear itself, so the list must live as long as
  // the trigger can be queried.
  trigger->setProperty("deckPopupList", QVariant::fromValue<QObject*>(list));
}

void notifyDeckButtonState(QPushButton* button) {
  QAccessible::State changed;
  // These flags name what may have changed, not the new values. One mask serves all roles.
  changed.checked = changed.selected = changed.expanded = changed.collapsed = true;
  QAccessibleStateChangeEvent event(button, changed);
  QAccessible::updateAccessibility(&event);
}

void exposeReadings(QWidget* widget, const QString& groupName) {
  installDeckAccessibility();
  widget->setProperty("deckReadings", true);
  widget->setAccessibleName(groupName);
}

void installDeckAccessibility() {
  // The static's initializer runs on the first call only, so the factory is installed once however
  // many widgets ask.
  static const bool installed = [] {
    QAccessible::installFactory(deckFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

}  // namespace pelorin::deck
