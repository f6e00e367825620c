#pragma once

#include "workshop/workshopkey.h"

namespace pelorin::workshop {

class PictureCache;

// A part's picture in its frame; pressing it opens the picture view. Its hover cues belong to
// the card it sits on.
class PictureKey : public WorkshopKey {
  Q_OBJECT
 public:
  PictureKey(const QString& url, const QColor& accent, PictureCache& pictures, shell::SoundManager& sound,
             QWidget* parent = nullptr);
  QString url() const { return url_; }
  // Drawn greyed, as on the fitted part's card.
  void setDimmed(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString url_;
  QColor accent_;
  PictureCache& pictures_;
  bool dimmed_ = false;
};

}  // namespace pelorin::workshop
