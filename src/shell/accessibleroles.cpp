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

class PageTabAccessible final : public QAccessibleWidget {
 public:
  explicit PageTabAccessible(QAbstractButton* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = true;
    s.selected = tab()->isChecked();
    return s;
  }
  QStringList actionNames() const override { return tab()->isEnabled() ? QStringList{pressAction()} : QStringList{}; }
  void doAction(const QString& action) override {
    if (action == pressAction()) tab()->click();  // does nothing while disabled
  }

 private:
  QAbstractButton* tab() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* rolesFactory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  const QString role = object->property(kRole).toString();
  if (role == QLatin1String("dialog")) return new ModalDialogAccessible(static_cast<QWidget*>(object));
  if (role == QLatin1String("pagetab")) {
    if (auto* button = qobject_cast<QAbstractButton*>(object)) return new PageTabAccessible(button);
  }
  return nullptr;
}

void install() {
  static const bool installed = [] {
    QAccessible::installFactory(rolesFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

}  // namespace

void exposeModalDialog(QWidget* layer, const QString& name) {
  install();
  layer->setProperty(kRole, QStringLiteral("dialog"));
  layer->setAccessibleName(name);
}

void exposePageTab(QAbstractButton* tab, const QString& name) {
  install();
  tab->setProperty(kRole, QStringLiteral("pagetab"));
  tab->setAccessibleName(name);
}

}  // namespace pelorin::shell
