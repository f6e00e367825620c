/*
 * Tags widgets with a role in a dynamic property and answers Qt's requests for an accessible
 * interface from that tag. Each expose function makes sure the factory is installed, sets the tag
 * and then the name; when Qt asks, rolesFactory reads the tag and builds a dialog or button
 * interface. Checked state is read from the button on each request, so no copy has to be kept in
 * step.
 */
#include "shell/accessibleroles.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace pelorin::shell {

namespace {

constexpr char kRole[] = "shellAccessibleRole";

class ModalDialogAccessible final : public QAccessibleWidget {
 public:
  explicit ModalDialogAccessible(QWidget* layer) : QAccessibleWidget(layer, QAccessible::Dialog) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.modal = true;
    return s;
  }
};

// A page tab (selected while checked; Press) or a model's choice (a radio button, checked while
// checked; Press and Toggle): every action is a click.
class ModelButtonAccessible final : public QAccessibleWidget {
 public:
  ModelButtonAccessible(QAbstractButton* button, bool tab)
      : QAccessibleWidget(button, tab ? QAccessible::PageTab : QAccessible::RadioButton), tab_(tab) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (tab_) {
      s.selectable = true;
      s.selected = button()->isChecked();
    } else {
      s.checkable = true;
      s.checked = button()->isChecked();
    }
    return s;
  }
  QStringList actionNames() const override {
    if (!button()->isEnabled()) return {};
    return tab_ ? QStringList{pressAction()} : QStringList{pressAction(), toggleAction()};
  }
  void doAction(const QString& action) override {
    if (action == pressAction() || (!tab_ && action == toggleAction())) button()->click();  // nothing while disabled
  }

 private:
  // The cast holds because the constructor accepts only a QAbstractButton.
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
  bool tab_;
};

// Null means "not ours" and lets Qt go on to its other factories. Untagged widgets end there, and
// so does a "pagetab" or "choice" tag on a widget that is not a button.
QAccessibleInterface* rolesFactory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  const QString role = object->property(kRole).toString();
  if (role == QLatin1String("dialog")) return new ModalDialogAccessible(static_cast<QWidget*>(object));
  if (role == QLatin1String("pagetab") || role == QLatin1String("choice")) {
    if (auto* button = qobject_cast<QAbstractButton*>(object))
      return new ModelButtonAccessible(button, role == QLatin1String("pagetab"));
  }
  return nullptr;
}

void install() {
  // A static local is initialised once, so repeated expose calls register the factory a single
  // time.
  static const bool installed = [] {
    QAccessible::installFactory(rolesFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

}  // namespace

void exposeModalDialog(QWidget* layer, const QString& name) {
  install();
  // The tag goes before the name: setAccessibleName can make Qt request the interface, and Qt
  // caches the one it gets.
  layer->setProperty(kRole, QStringLiteral("dialog"));
  layer->setAccessibleName(name);
}

void exposePageTab(QAbstractButton* tab, const QString& name) {
  install();
  tab->setProperty(kRole, QStringLiteral("pagetab"));
  tab->setAccessibleName(name);
}

void exposeModelChoice(QAbstractButton* choice, const QString& name) {
  install();
  choice->setProperty(kRole, QStringLiteral("choice"));
  choice->setAccessibleName(name);
}

}  // namespace pelorin::shell
