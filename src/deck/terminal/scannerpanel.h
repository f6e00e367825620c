#pragma once

#include <QWidget>

#include <memory>

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core
namespace pelorin::shell {
class CueButton;
class SoundManager;
}  // namespace pelorin::shell

class QStackedLayout;

namespace pelorin::terminal {

class VostrelTerminalModel;
class VostrelTerminalWidget;

// The deck's proximity scanner: the bezel shows the radar (the scan's emission animation, or the
// beacon card) until the terminal is visible, then the terminal; SCAN DEVICES below it. The
// model's cues play through the sound manager.
class ScannerPanel final : public QWidget {
  Q_OBJECT
 public:
  ScannerPanel(VostrelTerminalModel& model, shell::SoundManager& sound, core::Clock& clock, const QString& robotId,
               QWidget* parent = nullptr);
  ~ScannerPanel() override;

  VostrelTerminalWidget* terminal() const { return terminal_; }
  shell::CueButton* scanButton() const { return scan_; }
  QWidget* radar() const { return radar_; }

 private:
  void sync();

  VostrelTerminalModel& model_;
  QStackedLayout* stack_;
  QWidget* radar_;
  VostrelTerminalWidget* terminal_;
  shell::CueButton* scan_;
};

}  // namespace pelorin::terminal
