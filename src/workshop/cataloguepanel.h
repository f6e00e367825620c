#pragma once

#include <QList>
#include <QWidget>

#include "workshop/partcard.h"

class QLabel;
class QScrollArea;

namespace pelorin::shell {
class SoundManager;
}

namespace pelorin::workshop {

class PictureCache;
class TextKey;
class WorkshopModel;

// The cards of the current category, laid out in as many columns as fit: the category's radio
// group, named after its label. Arrow keys move the focus from card to card.
class CardGrid : public QWidget {
  Q_OBJECT
 public:
  explicit CardGrid(QWidget* parent = nullptr);
  void setCards(QList<PartCard*> cards, const CardMetrics& metrics);
  void setMetrics(const CardMetrics& metrics);
  const QList<PartCard*>& cards() const { return cards_; }
  int columns() const { return columns_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();
  int columnsFor(int width) const;

  QList<PartCard*> cards_;
  CardMetrics metrics_;
  int columns_ = 1;
};

// The catalogue: the current category's label and description, its upgrade count, the key that
// removes its selection, and its cards.
class CataloguePanel : public QWidget {
  Q_OBJECT
 public:
  CataloguePanel(WorkshopModel& model, PictureCache& pictures, shell::SoundManager& sound, QWidget* parent = nullptr);
  void refresh();
  void setCompact(bool compact);

  QString shownCategory() const { return shownCategory_; }
  QList<PartCard*> cards() const { return grid_->cards(); }
  PartCard* card(const QString& partId) const;
  CardGrid* grid() const { return grid_; }
  TextKey* removeKey() const { return remove_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* upgradesLabel() const { return upgrades_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuildCards();
  void moveFocus(PartCard* from, int delta);

  WorkshopModel& model_;
  PictureCache& pictures_;
  shell::SoundManager& sound_;
  QString shownCategory_;
  CardMetrics metrics_;
  QLabel* title_ = nullptr;
  QLabel* description_ = nullptr;
  QLabel* upgrades_ = nullptr;
  TextKey* remove_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  CardGrid* grid_ = nullptr;
};

}  // namespace pelorin::workshop
