#pragma once

#include <QColor>
#include <QFont>

#include <algorithm>
#include <cmath>

#include "city/citydata.h"
#include "shell/theme.h"

// The city map's colours and painted fonts (the style sheet's city section uses the same values).
namespace pelorin::city::palette {

inline const QColor kAmber{0xc6, 0x97, 0x4d};
inline const QColor kBrightAmber{0xef, 0xc3, 0x71};
inline const QColor kIvory{0xec, 0xe7, 0xda};
inline const QColor kGreen{0x00, 0xff, 0x88};
inline const QColor kRed{0xff, 0x5b, 0x61};
inline const QColor kLimited{0xdf, 0x93, 0x4d};
inline const QColor kGraphite{0x14, 0x17, 0x13};
inline const QColor kPanel{0x1a, 0x1d, 0x18};
inline const QColor kLine{0xcf, 0xae, 0x6f, 0x40};
inline const QColor kMuted{0x9a, 0x97, 0x8a};

// Operational green, maintenance bright amber, restricted red, limited orange.
inline QColor statusColour(SiteStatus status) {
  switch (status) {
    case SiteStatus::Operational:
      return kGreen;
    case SiteStatus::Maintenance:
      return kBrightAmber;
    case SiteStatus::Restricted:
      return kRed;
    case SiteStatus::Limited:
      return kLimited;
  }
  return kIvory;
}

// The theme's faces at a pixel size (rounded, at least 1).
inline QFont font(const char* family, double pixels, bool bold = false) {
  QFont f(QString::fromLatin1(family));
  f.setPixelSize(std::max(1, int(std::lround(pixels))));
  if (bold) f.setWeight(QFont::Bold);
  return f;
}
inline QFont monoFont(double pixels, bool bold = false) {
  return font(shell::theme::kMonoFont, pixels, bold);
}
inline QFont uiFont(double pixels, bool bold = false) {
  return font(shell::theme::kUiFont, pixels, bold);
}

}  // namespace pelorin::city::palette
