#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <optional>

namespace pelorin::deck {

// A still to save: the robot, the moment and what the telemetry said then (the file's text
// chunks). Without `jpeg` the next decoded frame of the media stream is saved at its own size.
struct StillRequest {
  QString robotId;
  QDateTime time;  // UTC
  QList<QPair<QString, QString>> text;
  QByteArray jpeg;  // the JPEG path's frame as it arrived
};

// Recording and stills, for the deck: an application-wide service (it lives longer than any deck,
// so a robot switch goes on into the next robot's file). The deck hands it the JPEG path's frames
// and the telemetry text; the media path's streams reach it from the peer directly. Nothing here
// waits on the disk.
class DeckCapture : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~DeckCapture() override = default;

  virtual bool isRecording() const = 0;
  // Starts a recording for `robotId` (a recording of another robot goes on in a file of this one);
  // the reason when it cannot.
  virtual std::optional<QString> startRecording(const QString& robotId) = 0;
  virtual void stopRecording() = 0;
  virtual qint64 recordedBytes() const = 0;
  // The file being written ("" before the first picture).
  virtual QString currentFile() const = 0;
  // The subtitle text from now on.
  virtual void setText(const QString& text) = 0;
  virtual void jpegFrame(const QByteArray& jpeg) = 0;
  virtual void takeStill(const StillRequest& request) = 0;
  virtual void openFolder() = 0;
  // A deck is shown (`robotId`) or goes (""): a recording with no deck stops shortly after.
  virtual void setDeck(const QString& robotId) = 0;

 signals:
  void recordingChanged(bool recording);
  // Recording ended by itself; the text says why ("RECORDING STOPPED // ...").
  void recordingStopped(const QString& notice);
  void stillSaved(const QString& fileName);
  void stillFailed(const QString& reason);
  void openFailed(const QString& reason);
};

}  // namespace pelorin::deck
