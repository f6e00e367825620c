#pragma once

class QAbstractButton;

namespace pelorin::city {

// Makes the painted items of every CityMapStage (districts, drawn structures, the robot marker)
// children of its accessible interface: buttons with names, focus and a press action.
// Safe to call more than once.
void installCityMapAccessibility();

// A checkable button whose check the map model sets (a layer switch, a district of the rail):
// an assistive tool's Press and Toggle are a click, never a flip of the check on its own.
void exposeStateButton(QAbstractButton* button);

}  // namespace pelorin::city
