#pragma once

#include <QList>
#include <QString>

namespace pelorin::deck {

// The sounds the operator can play through the robot's speaker: the application's own assets.
struct SpeakerSound {
  QString label;  // "click"
  QString file;   // "/assets/sound/click.wav"
};

// The fixed library, in the order the speaker dialog lists it.
const QList<SpeakerSound>& speakerSoundLibrary();

// Where the program finds a library file among its compiled-in resources (":/assets/sound/...").
QString speakerSoundResource(const SpeakerSound& sound);

}  // namespace pelorin::deck
