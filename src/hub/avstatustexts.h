#pragma once

#include <QString>

// The status lines of the audio/video session, as the deck shows them.
namespace pelorin::hub::avstatus {

extern const QString kDisconnected;
extern const QString kConnecting;
extern const QString kSpeakerUnavailable;
extern const QString kVideoConnected;
extern const QString kRobotAudioConnected;
extern const QString kRobotMicrophoneMuted;
extern const QString kRobotAudioBlocked;
extern const QString kRobotAudioUnavailable;
extern const QString kReconnecting;
extern const QString kVideoStalled;
extern const QString kCheckIce;
extern const QString kMicrophoneUnavailable;
extern const QString kMicrophonePermission;
extern const QString kVolumeNotConfirmed;

}  // namespace pelorin::hub::avstatus
