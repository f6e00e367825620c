#pragma once

#include <QByteArray>
#include <QWidget>

#include <cstdint>
#include <memory>

class QLabel;
class QPushButton;

namespace pelorin::core {
class Timer;
}

namespace pelorin::deck {

class DeckCapture;
class DeckModel;

// The deck's recording controls: REC (F9), STILL (F8) and RECORDINGS (opens the folder), the
// REC indicator with elapsed time and size over the picture, and a short confirmation there that
// names a saved still. It hands the capture service the JPEG path's frames and, while recording,
// the telemetry text of each moment. Painting stays cheap: the indicator changes once a second.
class CaptureBar final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kConfirmMs = 3000;

  // `overlay` is the video area the indicator and the confirmation lie over; all outlive the bar.
  CaptureBar(DeckModel& model, DeckCapture& capture, QWidget& overlay, QWidget* parent = nullptr);
  ~CaptureBar() override;

  void toggleRecording();
  void takeStill();

  QPushButton* recButton() const { return rec_; }
  QPushButton* stillButton() const { return still_; }
  QPushButton* folderButton() const { return folder_; }
  QLabel* indicator() const { return indicator_; }
  QLabel* confirmation() const { return confirmation_; }
  // "REC 00:12 · 3.4 MB"; "REC 00:02 · WAITING FOR PICTURE" before the file's first byte.
  static QString indicatorText(std::int64_t elapsedMs, qint64 bytes);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void updateText();
  void confirm(const QString& text);
  void place();

  DeckModel& model_;
  DeckCapture& capture_;
  QWidget& overlay_;
  QPushButton* rec_ = nullptr;
  QPushButton* still_ = nullptr;
  QPushButton* folder_ = nullptr;
  QLabel* indicator_ = nullptr;
  QLabel* confirmation_ = nullptr;
  std::unique_ptr<core::Timer> confirmTimer_;
  QByteArray lastJpeg_;
  std::int64_t startedMs_ = 0;
};

}  // namespace pelorin::deck
