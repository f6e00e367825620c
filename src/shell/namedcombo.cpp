/*
 * Gives combo boxes an accessible interface that keeps the name and the chosen entry apart. Once
 * the factory is registered, Qt calls it with an object's class name and then, while nothing
 * answers, with those of its base classes, so subclasses of QComboBox are covered too. The
 * interface keeps no state of its own: each query asks the widget afresh.
 */
#include "shell/namedcombo.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace pelorin::shell {

namespace {

class NamedComboAccessible final : public QAccessibleWidget {
 public:
  explicit NamedComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      const QString name = combo()->accessibleName();
      return name.isEmpty() ? value() : name;
    }
    if (t == QAccessible::Value) return value();
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    s.hasPopup = true;
    s.expanded = combo()->view() && combo()->view()->isVisible();
    s.collapsed = !s.expanded;
    s.editable = combo()->isEditable();
    return s;
  }

  // The popup's view is the single child, at index 0; child() and indexOfChild() must agree with
  // this count.
  int childCount() const override { return combo()->view() ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 && combo()->view() ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && combo()->view() && child->object() == combo()->view() ? 0 : -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QStringList actionNames() const override {
    QStringList names;
    // Press is offered only while enabled; doAction() checks again because the state may change
    // after the list was read.
    if (combo()->isEnabled()) names << pressAction();
    return names + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action != pressAction()) return QAccessibleWidget::doAction(action);
    if (!combo()->isEnabled()) return;
    if (combo()->view() && combo()->view()->isVisible())
      combo()->hidePopup();
    else
      combo()->showPopup();
  }

 private:
  QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
  // lineEdit() is null unless the combo is editable, so isEditable() has to be asked first.
  QString value() const { return combo()->isEditable() ? combo()->lineEdit()->text() : combo()->currentText(); }
};

QAccessibleInterface* comboFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("QComboBox") && object && object->isWidgetType())
    return new NamedComboAccessible(static_cast<QComboBox*>(object));
  // Null tells Qt to go on looking, so other widgets keep their usual interfaces.
  return nullptr;
}

}  // namespace

void installNamedComboAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(comboFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

}  // namespace pelorin::shell
