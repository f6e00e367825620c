#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core

namespace pelorin::shell {

// The flicker of the menu and settings: the screen's opacity runs 0.98 -> 1 -> 0.99 every
// 0.15 s, stepped at those three values rather than at every animation frame (a 2 % swing needs
// no more).
//
// Cost is the point of this class. A veil over the whole window makes Qt repaint every widget
// beneath it at every step (about 15 ms a step at 1920x1080). So while the screen is idle, the
// flicker is an opaque layer that shows a snapshot of the screen with the veil blended in, and
// Qt paints nothing beneath it: a step is one blit. Qt also drops repaints that the covered
// widgets ask for, so the snapshot follows the screen in three ways:
// - input anywhere in the window lifts the layer until the screen has been still for
//   kResumeAfterInputMs (hover and focus feedback paint as usual), and the snapshot is taken anew;
// - a screen that changes by itself (a clock) calls notifyChanged() for what changed, which is
//   rendered into the snapshot alone;
// - the whole snapshot is taken anew every kRefreshMs, for anything else.
class CrtFlicker : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCycleMs = 150;
  static constexpr int kSteps = 3;
  static constexpr int kResumeAfterInputMs = 800;
  static constexpr int kRefreshMs = 2000;

  CrtFlicker(core::Clock& clock, QWidget* parent);
  ~CrtFlicker() override;

  // The screen it shows (a sibling under it with the same geometry), or null.
  void setSource(QWidget* screen);
  void setRunning(bool running);
  bool isRunning() const;
  // Whether the layer covers the screen now (running, and no recent input).
  bool isCovering() const { return isVisible(); }
  // The veil's alpha at the current step (0 when stopped).
  int veilAlpha() const;
  // How many times the snapshot was rendered, wholly or in part (for tests).
  int renders() const { return renders_; }

  // `widget` (inside a screen) changed by itself: shows the change under a running flicker.
  static void notifyChanged(QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void step();
  void cover(bool on);
  void renderAll();
  void renderArea(const QRect& area);

  std::unique_ptr<core::Timer> stepTimer_;
  std::unique_ptr<core::Timer> resumeTimer_;
  std::unique_ptr<core::Timer> refreshTimer_;
  QPointer<QWidget> source_;
  QPixmap snapshot_;
  int step_ = 0;
  int renders_ = 0;
};

}  // namespace pelorin::shell
