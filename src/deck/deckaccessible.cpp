#include "deck/deckaccessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPushButton>

#include "deck/keycapbutton.h"
#include "deck/tumblerswitch.h"

namespace pelorin::deck {

namespace {

// A switch or cap whose check is the model's: every action is a click.
class ModelButtonAccessible final : public QAccessibleWidget {
 public:
  ModelButtonAccessible(QAbstractButton* button, QAccessible::Role role) : QAccessibleWidget(button, role) {}

  QString text(QAccessible::Text t) const override {
    QString s = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && s.isEmpty()) s = button()->text();
    return s;
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = button()->isChecked();
    s.pressed = button()->isDown();
    return s;
  }

  QStringList actionNames() const override {
    QStringList names;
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
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// A drive pad key or BRAKE: "pressed" while lit; only BRAKE has an action.
class DriveKeyAccessible final : public QAccessibleWidget {
 public:
  DriveKeyAccessible(QPushButton* button, bool pressable)
      : QAccessibleWidget(button, QAccessible::Button), pressable_(pressable) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.pressed = widget()->property("lit").toBool();
    return s;
  }

  QStringList actionNames() const override {
    if (pressable_ && widget()->isEnabled()) return {pressAction()};
    return {};
  }

  void doAction(const QString& action) override {
    if (pressable_ && action == pressAction()) static_cast<QPushButton*>(widget())->click();
  }

 private:
  bool pressable_;
};

// A plain push button that reads as a radio choice, a page tab or a list trigger.
class RoleButtonAccessible final : public QAccessibleWidget {
 public:
  RoleButtonAccessible(QPushButton* button, DeckButtonRole role)
      : QAccessibleWidget(button, role == DeckButtonRole::Radio     ? QAccessible::RadioButton
                                  : role == DeckButtonRole::PageTab ? QAccessible::PageTab
                                                                    : QAccessible::Button),
        kind_(role) {}

  QString text(QAccessible::Text t) const override {
    QString s = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && s.isEmpty()) s = button()->text();
    return s;
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    const bool lit = widget()->property("lit").toBool();
    switch (kind_) {
      case DeckButtonRole::Radio:
        s.checkable = true;
        s.checked = lit;
        break;
      case DeckButtonRole::PageTab:
        s.selectable = true;
        s.selected = lit;
        break;
      case DeckButtonRole::Popup:
        s.hasPopup = true;
        s.expandable = true;
        s.expanded = widget()->property("expanded").toBool();
        s.collapsed = !s.expanded;
        break;
    }
    return s;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (widget()->isEnabled()) names << pressAction();
    return names + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    if (action == pressAction())
      button()->click();  // does nothing while disabled
    else
      QAccessibleWidget::doAction(action);
  }

 private:
  QPushButton* button() const { return static_cast<QPushButton*>(widget()); }
  DeckButtonRole kind_;
};

QAccessibleInterface* deckFactory(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  if (className == QLatin1String("pelorin::deck::TumblerSwitch"))
    return new ModelButtonAccessible(static_cast<QAbstractButton*>(object), QAccessible::CheckBox);
  if (className == QLatin1String("pelorin::deck::KeyCapButton"))
    return new ModelButtonAccessible(static_cast<QAbstractButton*>(object), QAccessible::RadioButton);
  if (className == QLatin1String("QPushButton")) {
    const QVariant kind = object->property("deckDriveKey");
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
  button->setProperty("deckButtonRole", static_cast<int>(role));
}

void notifyDeckButtonState(QPushButton* button) {
  QAccessible::State changed;
  changed.checked = changed.selected = changed.expanded = changed.collapsed = true;
  QAccessibleStateChangeEvent event(button, changed);
  QAccessible::updateAccessibility(&event);
}

void installDeckAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(deckFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

}  // namespace pelorin::deck
