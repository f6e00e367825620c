#pragma once

#include <QByteArray>

#include <gst/gst.h>

#include <functional>
#include <memory>

#include "hub/media/gstref.h"

namespace pelorin::media {

// Decodes one sound file (WAV, MP3, ... as bytes) to S16LE 8 kHz mono PCM in a pipeline of its own,
// so that a broken file never reaches the outgoing mix. Exactly one of the callbacks runs, from any
// thread, unless the decoder is destroyed first (which stops it).
class SoundDecoder {
 public:
  static constexpr int kRate = 8000;
  static constexpr qsizetype kMaxInputBytes = 16 * 1024 * 1024;
  static constexpr qsizetype kMaxPcmBytes = kRate * 2 * 120;  // two minutes

  SoundDecoder(QByteArray encoded, std::function<void(QByteArray pcm)> done, std::function<void()> failed);
  ~SoundDecoder();
  SoundDecoder(const SoundDecoder&) = delete;
  SoundDecoder& operator=(const SoundDecoder&) = delete;

  // UI thread.
  void start();

 private:
  struct Shared;
  static GstBusSyncReply onBusMessage(GstBus* bus, GstMessage* message, gpointer shared);
  static GstFlowReturn onSample(GstElement* sink, gpointer shared);
  static void onPadAdded(GstElement* decode, GstPad* pad, gpointer convert);

  ElementPtr pipeline_;
  GstElement* source_ = nullptr;
  std::shared_ptr<Shared> shared_;
  QByteArray encoded_;
};

}  // namespace pelorin::media
