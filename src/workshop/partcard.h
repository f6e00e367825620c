#pragma once

#include "workshop/partscatalogue.h"
#include "workshop/workshopkey.h"

namespace pelorin::workshop {

class PictureCache;
class PictureKey;

// Card sizes: regular for wide windows, compact below 1600 x 960.
struct CardMetrics {
  int width = 320;
  int pictureHeight = 180;
  int height = 434;
  static CardMetrics regular() { return {}; }
  static CardMetrics compact() { return {272, 150, 418}; }
  // The picture frame inside the card's padding.
  QSize pictureSize() const { return {width - 32, pictureHeight}; }
};

// One listed part, as an option of the category's radio group: picture (or the category's
// sign), name, SKU, description, the three specs, the price and the mark. The fitted part's
// card is greyed, reported disabled, and still takes presses (the model refuses them).
class PartCard : public WorkshopKey {
  Q_OBJECT
 public:
  PartCard(const CatalogPart& part, const PartCategory& category, bool fitted, PictureCache& pictures,
           shell::SoundManager& sound, QWidget* parent = nullptr);

  const CatalogPart& part() const { return part_; }
  bool fitted() const { return fitted_; }
  void setSelected(bool on) { setMarked(on); }
  bool selected() const { return marked(); }
  void setMetrics(const CardMetrics& metrics);
  // "CURRENT", a check mark or "SELECT".
  QString markText() const;
  // The description as the card shows it (the whole one is the tooltip when it is cut).
  QString shownDescription() const { return description_; }
  PictureKey* pictureKey() const { return picture_; }

  QSize sizeHint() const override { return {metrics_.width, metrics_.height}; }

 signals:
  void pictureRequested(const QString& partId);
  // An arrow key: move the focus to the neighbouring card.
  void stepFocus(int delta);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QRect pictureRect() const;

  const CatalogPart& part_;
  const PartCategory& category_;
  bool fitted_;
  QColor accent_;
  PictureKey* picture_ = nullptr;
  CardMetrics metrics_;
  QString description_;  // the description as it fits the card (its last line cut with "…")
};

}  // namespace pelorin::workshop
