#pragma once

#include "workshop/modallayer.h"

namespace pelorin::shell {
class SoundManager;
}

namespace pelorin::workshop {

class TextKey;

// Asked before an unsubmitted draft is left: keep the build, or discard it and exit.
class LeaveDialog : public ModalLayer {
  Q_OBJECT
 public:
  LeaveDialog(shell::SoundManager& sound, QWidget* parent);
  TextKey* keepKey() const { return keep_; }
  TextKey* discardKey() const { return discard_; }

 signals:
  void keepRequested();
  void discardRequested();

 protected:
  QSize panelSize(QSize available) const override;

 private:
  TextKey* keep_ = nullptr;
  TextKey* discard_ = nullptr;
};

}  // namespace pelorin::workshop
