#pragma once

#include <QColor>
#include <QString>

namespace pelorin::shell::theme {

inline const QColor kBgDarker{0x04, 0x08, 0x0b};  // --color-bg-darker
inline const QColor kBgDark{0x07, 0x10, 0x15};    // --color-bg-dark
inline const QColor kAccent{0x5d, 0xe6, 0xc8};
inline const QColor kWarm{0xf0, 0xb8, 0x60};
inline const QColor kText{0xe8, 0xf4, 0xf0};
inline const QColor kMuted{0x8f, 0xa9, 0xa3};

// Workshop screen: refusals and locks, panel lines and fills.
inline const QColor kDanger{0xff, 0x5c, 0x6a};
inline const QColor kLine{0x1d, 0x3b, 0x40};
inline const QColor kPanel{0x0a, 0x18, 0x1e};

inline constexpr char kUiFont[] = "B612";              // --font-ui
inline constexpr char kMonoFont[] = "JetBrains Mono";  // --font-mono

// Registers the bundled fonts and returns the style sheet of the resource table.
QString load();

}  // namespace pelorin::shell::theme
