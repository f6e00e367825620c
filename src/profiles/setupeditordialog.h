#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include "profiles/setupeditormodel.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace pelorin::profiles {

class ServoPreview;

// The deck setup editor as a modal layer over its parent: a backdrop (a press on it closes), the
// dialog with header, tabs, the tab's content and the footer. It draws the model and forwards
// every choice; the model reports the edits to the deck.
//
// The content is brought up to date after the event that changed the model has returned (a
// queued refresh), and rows are updated in place rather than rebuilt, so a selector or the label
// being edited is never destroyed inside its own signal and typing keeps the focus. Selectors
// report on every activation, so picking the entry already shown (Unassigned for a binding the
// list does not offer) still reaches the model.
class SetupEditorDialog final : public QWidget {
  Q_OBJECT
 public:
  SetupEditorDialog(SetupEditorModel& model, QWidget* parent);
  ~SetupEditorDialog() override;

  QWidget* dialog() const { return dialog_; }
  // Brings the content up to date now (tests; otherwise it follows the model on its own).
  void refreshNow();

  // For tests: the keyboard tab's row widgets.
  struct ShortcutRowWidgets {
    QWidget* row = nullptr;
    QComboBox* key = nullptr;
    QComboBox* behavior = nullptr;
    QLabel* profileTitle = nullptr;
    QComboBox* profile = nullptr;
    QLineEdit* label = nullptr;
    QWidget* offBox = nullptr;
    QComboBox* offProfile = nullptr;
    QLabel* note = nullptr;
    QPushButton* remove = nullptr;
  };
  const QList<ShortcutRowWidgets>& shortcutRows() const { return rows_; }
  QPushButton* addShortcutButton() const { return add_; }
  QComboBox* bindingCombo(const QString& controlId) const;
  QComboBox* servoCombo(const QString& controlId) const;
  QLabel* automaticMark(const QString& controlId) const;
  QPushButton* bindMatchingButton() const { return bindMatching_; }
  QPushButton* tabButton(SetupEditorModel::Tab tab) const { return tabs_.value(int(tab)); }
  // The GAMEPAD tab: a page the deck makes (the dialog takes it over).
  void addGamepadPage(QWidget* content);

 signals:
  void closeRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Tab and Shift+Tab wrap among the dialog's own fields and keys: the deck behind stays out of reach.
  bool focusNextPrevChild(bool next) override;

 private:
  QWidget* buildWidgetsTab();
  QWidget* buildKeyboardTab();
  QWidget* buildProfilesTab();
  void scheduleRefresh();
  void refresh();
  void refreshWidgetsTab();
  void refreshKeyboardTab();
  void addRowWidgets();
  int rowIndexOf(QObject* child) const;

  SetupEditorModel& model_;
  QWidget* dialog_;
  QList<QPushButton*> tabs_;
  QHBoxLayout* tabRow_ = nullptr;
  QStackedWidget* pages_;
  bool refreshQueued_ = false;

  // widgets tab
  ServoPreview* slotPreview_ = nullptr;
  QList<QPushButton*> servoChoices_;
  QList<QLabel*> servoMarks_;
  QVBoxLayout* servoSelectors_ = nullptr;
  QList<std::pair<QString, QComboBox*>> servoCombos_;
  QLabel* servoHelp_ = nullptr;
  DeckWidgetKind shownKind_ = DeckWidgetKind::Native;
  bool servoBuilt_ = false;

  // keyboard tab
  QVBoxLayout* rowsBox_ = nullptr;
  QLabel* empty_ = nullptr;
  QList<ShortcutRowWidgets> rows_;
  QPushButton* add_ = nullptr;

  // profiles tab
  QList<std::pair<QString, QComboBox*>> bindingCombos_;
  QList<std::pair<QString, QLabel*>> automaticMarks_;
  QPushButton* bindMatching_ = nullptr;
};

}  // namespace pelorin::profiles
