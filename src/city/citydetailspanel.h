#pragma once

#include <QWidget>

class QScrollArea;

namespace pelorin::shell {
class SoundManager;
}

namespace pelorin::city {

class CityButton;
class CityMapModel;

// The right-hand panel of the map in one of three forms: the selected structure, else the shown
// district, else the site overview. Rebuilt from the model when the selection or the route
// changes; keyboard focus stays on the same control across a rebuild.
class CityDetailsPanel : public QWidget {
  Q_OBJECT
 public:
  enum class Form { Overview, District, Sector };

  CityDetailsPanel(CityMapModel& model, shell::SoundManager& sound, QWidget* parent = nullptr);

  Form form() const { return form_; }
  // The current form's content (for tests: its labels and buttons).
  QWidget* content() const;

 private:
  void rebuild();
  QWidget* buildSector(QWidget* parent);
  QWidget* buildDistrict(QWidget* parent);
  QWidget* buildOverview(QWidget* parent);
  CityButton* closeButton(const QString& accessibleName, QWidget* parent);

  CityMapModel& model_;
  shell::SoundManager& sound_;
  QScrollArea* scroll_ = nullptr;
  Form form_ = Form::Overview;
};

}  // namespace pelorin::city
