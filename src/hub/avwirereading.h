#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// How the audio/video session reads the hub's media messages and shows the robot's texts.
namespace pelorin::hub::avwire {

// Peer text as it may appear in a status line or the log: one line, no control characters, capped.
QString plain(const QString& text, int cap = 160);
// Profile ids go back to the hub in `video:open`: short, printable ASCII only.
bool isProfileId(const QString& id);
bool isText(const QVariant& v);
bool isTrue(const QVariant& v);
// A JSON number without a fractional part; booleans and texts are not numbers.
std::optional<qint64> wholeNumber(const QVariant& v);

}  // namespace pelorin::hub::avwire
