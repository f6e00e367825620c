/*
 * Defines the session's status lines once, as shared strings. The header must be included here: a
 * const object at namespace scope is otherwise private to its source file, and users of the extern
 * declarations would not link.
 */
#include "hub/avstatustexts.h"

namespace pelorin::hub::avstatus {

// These strings are built at program start, in no fixed order relative to other source files, so a
// global elsewhere must not read them while it is being constructed.
const QString kDisconnected = QStringLiteral("Media disconnected");
const QString kConnecting = QStringLiteral("Connecting media");
const QString kSpeakerUnavailable = QStringLiteral("Robot speaker unavailable");
const QString kVideoConnected = QStringLiteral("Video connected");
const QString kRobotAudioConnected = QStringLiteral("Robot audio connected");
const QString kRobotMicrophoneMuted = QStringLiteral("Robot microphone muted — click MIC to enable");
const QString kRobotAudioBlocked = QStringLiteral("Robot audio blocked — click MIC to enable");
const QString kRobotAudioUnavailable = QStringLiteral("Robot audio unavailable");
const QString kReconnecting = QStringLiteral("Reconnecting");
const QString kVideoStalled = QStringLiteral("Video stalled");
const QString kCheckIce = QStringLiteral("Media disconnected — check ICE/TURN");
const QString kMicrophoneUnavailable = QStringLiteral("Microphone unavailable");
const QString kMicrophonePermission = QStringLiteral("Microphone permission required");
const QString kVolumeNotConfirmed = QStringLiteral("Speaker volume not confirmed");

}  // namespace pelorin::hub::avstatus
