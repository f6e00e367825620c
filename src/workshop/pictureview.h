/*
 * Declares a modal layer for a single catalogue part. It reports a wish to close through a signal,
 * so whoever opened it has to connect to that signal and act on it.
 */
#pragma once

#include "workshop/modallayer.h"
#include "workshop/partscatalogue.h"

namespace pelorin::shell {
class SoundManager;
}

namespace pelorin::workshop {

class PictureCache;
class PictureFrame;
class TextKey;

// The full view of a part's picture, with its description, specs and price.
class PictureView : public ModalLayer {
  Q_OBJECT
 public:
  PictureView(const CatalogPart& part, const PartCategory& category, PictureCache& pictures, shell::SoundManager& sound,
              QWidget* parent);
  TextKey* closeKey() const { return close_; }
  PictureFrame* frame() const { return frame_; }

 signals:
  void closeRequested();

 protected:
  QSize panelSize(QSize available) const override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Exposed through the accessors above as plain pointers that callers must not delete.
  TextKey* close_ = nullptr;
  PictureFrame* frame_ = nullptr;
};

}  // namespace pelorin::workshop
