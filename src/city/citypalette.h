#pragma once

#include <QColor>

#include "city/citydata.h"

// The city map's colours (the style sheet's city section uses the same values).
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

}  // namespace pelorin::city::palette
