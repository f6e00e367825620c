/*
 * Builds one key per catalogue category and keeps the keys in step with the model. The keys are
 * created once, in the constructor; refresh then only pushes new states into them. A press goes to
 * the model, while Up and Down come back as stepFocus and are resolved here, where the order of
 * the keys is known.
 */
#include "workshop/categoryrail.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "shell/theme.h"
#include "workshop/categorykey.h"
#include "workshop/workshopmodel.h"
#include "workshop/workshopstyle.h"

namespace pelorin::workshop {

CategoryRail::CategoryRail(WorkshopModel& model, shell::SoundManager& sound, QWidget* parent)
    : QWidget(parent), model_(model) {
  setAccessibleName(QStringLiteral("Upgrade parts"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 12, 14, 14);
  layout->setSpacing(6);
  auto* heading = style::label(QStringLiteral("PARTS"), style::mono(11, QFont::Bold), shell::theme::kWarm, this);
  layout->addWidget(heading);
  // Each key stores a reference to its category, so a copy in this loop would leave that reference
  // dangling.
  for (const auto& category : model_.catalogue().categories()) {
    auto* key = new CategoryKey(category, sound, this);
    connect(key, &QAbstractButton::clicked, this, [this, id = category.id] { model_.pressCategory(id); });
    connect(key, &CategoryKey::stepFocus, this, [this, key](int delta) {
      const int n = int(keys_.size());
      const int i = int(keys_.indexOf(key));
      // Wraps at both ends: with 6 keys, index 5 and delta 1 give 6 % 6 = 0. keys_ is read at the
      // time of the press, so it holds the complete list.
      keys_.at(((i + delta) % n + n) % n)->setFocus(Qt::TabFocusReason);
    });
    keys_ << key;
    layout->addWidget(key);
  }
  layout->addStretch(1);
  refresh();
}

// Gives null for an unknown id.
CategoryKey* CategoryRail::key(const QString& categoryId) const {
  for (CategoryKey* k : keys_)
    if (k->category().id == categoryId) return k;
  return nullptr;
}

void CategoryRail::refresh() {
  const QString current = model_.currentCategory().id;
  for (CategoryKey* k : keys_) {
    const QString& id = k->category().id;
    // A category counts as detected when the model has an installed part for it.
    k->setState(id == current, model_.categoryHasSelection(id), model_.installed(id) != nullptr, model_.isLocked(id),
                model_.badge(id));
  }
}

void CategoryRail::setCompact(bool compact) {
  for (CategoryKey* k : keys_) k->setRowHeight(compact ? 36 : 52);
  layout()->setSpacing(compact ? 4 : 6);
  layout()->setContentsMargins(compact ? 12 : 14, compact ? 10 : 12, compact ? 12 : 14, compact ? 12 : 14);
}

void CategoryRail::paintEvent(QPaintEvent*) {
  QPainter p(this);
  style::drawPanel(p, rect(), shell::theme::kLine);
}

}  // namespace pelorin::workshop
