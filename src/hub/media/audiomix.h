#pragma once

#include <QByteArray>
#include <QMutex>

#include <gst/gst.h>

#include <functional>

namespace pelorin::media {

// The outgoing audio inside the peer's pipeline: every input goes into one mixer, then the master
// gain (1), A-law and RTP (PCMA/8000/mono, payload type 8) towards the audio sender. A silent
// live source keeps the mix running, so the robot hears silence until something is mixed in. The
// microphone and sound files come in through app sources, each added and removed on the UI
// thread.
class AudioMix {
 public:
  static constexpr int kRate = 8000;

  // Builds the mix into `pipeline`; ok() says whether it worked.
  explicit AudioMix(GstBin* pipeline);
  ~AudioMix();
  AudioMix(const AudioMix&) = delete;
  AudioMix& operator=(const AudioMix&) = delete;

  bool ok() const { return rtpOut_ != nullptr; }
  // The last element of the mix; its "src" pad carries the RTP stream.
  GstElement* rtpOut() const { return rtpOut_; }

  // UI thread.
  bool addMicrophone();
  void removeMicrophone();
  // Plays S16LE 8 kHz mono PCM from now on, in place of any sound that plays; `ended` is called from
  // a streaming thread when the last of it went into the mix (not when stopped).
  bool playPcm(const QByteArray& pcm, std::function<void()> ended);
  void stopSound();

  // Any thread: one buffer of microphone audio (S16LE 8 kHz mono).
  void pushMicrophone(GstBuffer* buffer);

 private:
  GstElement* addInput(const char* name, bool timestampOnArrival);
  void removeInput(GstElement* source);

  GstBin* pipeline_;
  GstElement* mixer_ = nullptr;
  GstElement* rtpOut_ = nullptr;
  QMutex microphoneMutex_;
  GstElement* microphone_ = nullptr;  // guarded by microphoneMutex_ (read by the capture thread)
  GstElement* sound_ = nullptr;
  int sounds_ = 0;
};

}  // namespace pelorin::media
