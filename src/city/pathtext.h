#pragma once

#include <QPainterPath>
#include <QStringView>

#include <optional>

namespace pelorin::city {

// Reads outline text in the absolute move/line/curve/close notation of the site tables
// ("M76 144 H124 L144 165 C98 54 103 105 100 145 Z"); a command's numbers may repeat, as in
// SVG. Nothing when the text holds anything else or a command lacks numbers.
std::optional<QPainterPath> parsePathText(QStringView text);

}  // namespace pelorin::city
