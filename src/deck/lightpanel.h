#pragma once

#include <QList>
#include <QWidget>

#include <array>

namespace pelorin::deck {

class DriveControls;
class KeyCapGroup;
class TumblerSwitch;

// The deck's lighting: a switch and a power group (25, 50, 75, 100) per headlight, the LIGHT 01
// switch with its presets P1 to P4, and the LIGHT 02 switch with its six colour lamps. Each input
// goes to the drive controls, which decide what is sent; the panel shows what they then hold.
// The presets and colours are open only while the controls are enabled and their strip is on.
// It redraws only on the controls' changed(), and only what differs.
class LightPanel final : public QWidget {
  Q_OBJECT
 public:
  // `controls` outlives the panel.
  explicit LightPanel(DriveControls& controls, QWidget* parent = nullptr);

  // 1 or 2.
  TumblerSwitch* headlightSwitch(int headlight) const { return headlights_[index(headlight)]; }
  KeyCapGroup* headlightPower(int headlight) const { return powers_[index(headlight)]; }
  TumblerSwitch* stripSwitch(int strip) const { return strips_[index(strip)]; }
  KeyCapGroup* presets() const { return presets_; }
  KeyCapGroup* colors() const { return colors_; }

 private:
  static std::size_t index(int n) { return n == 2 ? 1 : 0; }
  // Every switch and choice, in Tab order.
  QList<QWidget*> focusOrder() const;
  void refresh();

  DriveControls& controls_;
  std::array<TumblerSwitch*, 2> headlights_{};
  std::array<KeyCapGroup*, 2> powers_{};
  std::array<TumblerSwitch*, 2> strips_{};
  KeyCapGroup* presets_ = nullptr;
  KeyCapGroup* colors_ = nullptr;
};

}  // namespace pelorin::deck
