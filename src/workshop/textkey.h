#pragma once

#include <optional>

#include "workshop/pictograms.h"
#include "workshop/workshopkey.h"

namespace pelorin::workshop {

// A key with a caption and an optional sign, in one of a few looks. The caption goes through
// the button's mnemonic rules: a literal "&" is written "&&".
class TextKey : public WorkshopKey {
  Q_OBJECT
 public:
  enum class Look { Outline, Primary, Danger, Quiet, Icon };
  TextKey(const QString& text, shell::SoundManager& sound, QWidget* parent = nullptr);

  void setLook(Look look);
  void setGlyph(std::optional<Glyph> glyph, bool trailing = false);
  std::optional<Glyph> glyph() const { return glyph_; }
  // A small boxed word before the caption ("ESC").
  void setBadge(const QString& badge);
  void setFontPixelSize(int px);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Look look_ = Look::Outline;
  std::optional<Glyph> glyph_;
  bool trailing_ = false;
  QString badge_;
  int px_ = 13;
};

}  // namespace pelorin::workshop
