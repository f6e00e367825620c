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
  }
  return nullptr;
}

}  // namespace

void installDeckAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(deckFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

}  // namespace pelorin::deck
