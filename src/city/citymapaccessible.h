#pragma once

namespace pelorin::city {

// Makes the painted items of every CityMapStage (districts, drawn structures, the robot marker)
// children of its accessible interface: buttons with names, focus and a press action.
// Safe to call more than once.
void installCityMapAccessibility();

}  // namespace pelorin::city
