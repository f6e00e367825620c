#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace pelorin::shell::theme {

inline const QColor kBgDarker{0x04, 0x08, 0x0b};  // --color-bg-darker
inline const QColor kBgDark{0x07, 0x10, 0x15};    // --color-bg-dark
inline const QColor kAccent{0x5d, 0xe6, 0xc8};
inline const QColor kWarm{0xf0, 0xb8, 0x60};
inline const QColor kText{0xe8, 0xf4, 0xf0};
inline const QColor kMuted{0x8f, 0xa9, 0xa3};
inline const QColor kLine{0x1d, 0x3b, 0x40};  // panel borders, idle markers
inline const QColor kNeonGreen{0x39, 0xff, 0x9c};
inline const QColor kNeonCyan{0x3d, 0xe8, 0xff};
inline const QColor kNeonRed{0xff, 0x4d, 0x5e};

// Workshop screen: refusals and locks, panel lines and fills.
inline const QColor kDanger{0xff, 0x5c, 0x6a};
inline const QColor kPanel{0x0a, 0x18, 0x1e};

inline constexpr char kUiFont[] = "B612";              // --font-ui
inline constexpr char kMonoFont[] = "JetBrains Mono";  // --font-mono

// Registers the bundled fonts and returns the style sheet of the resource table.
QString load();

// The UI face (or the mono face) at a pixel size and weight, with the theme's letter spacing.
QFont font(int px, bool mono = false, int weight = 400);
// A transparent label in the theme's type; `text` is shown as plain text.
QLabel* label(const QString& text, int px, const QColor& colour, QWidget* parent, bool mono = false, int weight = 400);
// Colours go through the widget's own style sheet so the application's sheet cannot override them.
void setColour(QLabel* label, const QColor& colour);
void setPixelSize(QLabel* label, int px);
// The console's pointer: "/assets/pointer-aaa.svg" with its hot spot at (8, 8), else a crosshair.
QCursor pointerCursor();

}  // namespace pelorin::shell::theme
