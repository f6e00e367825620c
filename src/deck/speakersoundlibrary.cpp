/*
 * Builds the fixed sound list once, on first use, and turns an entry's path into a Qt resource
 * path.
 */
#include "deck/speakersoundlibrary.h"

namespace pelorin::deck {

const QList<SpeakerSound>& speakerSoundLibrary() {
  static const QList<SpeakerSound> kLibrary = [] {
    QList<SpeakerSound> out;
    for (const char* entry : {"click.wav", "hover.wav", "phone.mp3", "unhover.wav", "wap1.1.wav", "wap1.3.wav",
                              "wap1.wav", "wap2.2.wav", "wap2.wav", "wap3.wav", "wap4.wav", "wap5.wav", "wap7.wav"}) {
      const QString file = QString::fromLatin1(entry);
      // Cutting at the last dot keeps the inner ones: wap1.1.wav gets the label wap1.1, distinct
      // from wap1.
      out.append({file.left(file.lastIndexOf(QLatin1Char('.'))), QStringLiteral("/assets/sound/") + file});
    }
    return out;
  }();
  return kLibrary;
}

QString speakerSoundResource(const SpeakerSound& sound) {
  return QLatin1Char(':') + sound.file;
}

}  // namespace pelorin::deck
