#pragma once

#include <QLabel>

namespace pelorin::shell {

// A one-line (or few-line, one per '\n') label whose text may be longer than the room it gets:
// it asks its layout for little width, shows each line cut with "…" when it does not fit, and
// then carries the whole text as its tooltip. text() is always the whole text. Not for wrapped
// text (use a word-wrapped QLabel there).
class ElidingLabel final : public QLabel {
 public:
  explicit ElidingLabel(QWidget* parent = nullptr);
  ElidingLabel(const QString& text, QWidget* parent);

  QSize minimumSizeHint() const override;
  // Whether the text shown now is cut.
  bool elided() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString shownText(int width) const;
  void syncToolTip(bool elided);
  QString ownToolTip_;
};

}  // namespace pelorin::shell
