#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace pelorin::shell {
class AppRoot;
}

namespace pelorin::city {

class CityButton;
class CityDetailsPanel;
class CityMapModel;
class CityMapStage;
struct CityMapView;

// The technopark map: header with the site figures and the search, the district rail with the
// layer switches, the painted stage with its zoom tools, and the details panel. Starts from
// `view` and writes every change of its view back to it, so reopening the map in the same run
// shows it as it was left; `view` must outlive the screen. Leaving (the exit button, or Escape
// once nothing is left to clear) calls the root's back(); the open-control action of a
// structure with a robot calls the root's selectSectorBrontal().
class CityMapScreen : public QWidget {
  Q_OBJECT
 public:
  CityMapScreen(shell::AppRoot& root, CityMapView& view, QWidget* parent = nullptr);

  CityMapModel& model() const { return *model_; }
  CityMapStage* stage() const { return stage_; }
  CityDetailsPanel* details() const { return details_; }
  QLineEdit* searchField() const { return search_; }
  // The visible rows of the search result list (empty while the search text is).
  QList<QWidget*> searchRows() const;
  QLabel* searchEmptyLabel() const { return noResults_; }
  QWidget* searchResults() const { return results_; }
  QLabel* liveRegion() const { return live_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Down from the search field goes to the first result, Up and Down move between the results
  // (Up from the first goes back to the field); Enter presses the focused result.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildRail();
  QWidget* buildMapPanel();
  QWidget* buildFooter();
  void buildResults();
  void refresh(int aspects);
  void refreshResults();
  void placeResults();
  void applyDensity();

  shell::AppRoot& root_;
  CityMapModel* model_ = nullptr;
  CityMapStage* stage_ = nullptr;
  CityDetailsPanel* details_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* footer_ = nullptr;
  QWidget* rail_ = nullptr;
  QList<QWidget*> figures_;
  QWidget* mapData_ = nullptr;
  QLineEdit* search_ = nullptr;
  CityButton* clearSearch_ = nullptr;
  QWidget* results_ = nullptr;
  QList<CityButton*> resultRows_;
  QLabel* noResults_ = nullptr;
  qsizetype lastResultCount_ = -1;
  QList<CityButton*> districtButtons_;
  QList<CityButton*> layerButtons_;
  QLabel* zoomLabel_ = nullptr;
  QLabel* live_ = nullptr;
};

}  // namespace pelorin::city
