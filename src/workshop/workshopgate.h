#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "workshop/partscatalogue.h"

namespace pelorin::shell {
class AppRoot;
}

namespace pelorin::workshop {

class PictureCache;
class WorkshopNotice;
class WorkshopScreen;

// The workshop as the root shows it: for the root's active robot, the workshop screen when the
// catalogue holds a verified configuration for it, else the notice that it is unavailable.
// Lives while the workshop is shown. It is not rebuilt when the active robot changes: a newer
// record of the same robot keeps the draft, another robot gets a new screen (or the notice)
// with a new draft, and without an active robot nothing is drawn and Escape is left to the root.
class WorkshopGate : public QWidget {
  Q_OBJECT
 public:
  explicit WorkshopGate(shell::AppRoot& root, QWidget* parent = nullptr);
  // With another catalogue; `keepPictures` false decodes pictures on every paint (the
  // benchmark's reference only).
  WorkshopGate(shell::AppRoot& root, const PartsCatalogue& catalogue, QWidget* parent = nullptr,
               bool keepPictures = true);
  ~WorkshopGate() override;

  WorkshopScreen* screen() const;
  WorkshopNotice* notice() const;
  PictureCache& pictures() const { return *pictures_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void followRobot();
  void clearContent();
  void leave();

  shell::AppRoot& root_;
  const PartsCatalogue& catalogue_;
  std::unique_ptr<PictureCache> pictures_;
  QPointer<WorkshopScreen> screen_;
  QPointer<WorkshopNotice> notice_;
  QString shownId_;
  QPixmap background_;
};

}  // namespace pelorin::workshop
