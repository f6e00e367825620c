/*
 * Builds and drives the modal setup overlay in which a user picks the servo control, assigns extra
 * keyboard commands and binds profiles to built-in controls. The widgets hold no settings of their
 * own: a user's action calls a method of the model, the model's change signal queues one refresh,
 * and refresh copies the model's state back into the widgets. Tabs and pages are matched by
 * position, and that position must equal the model's tab number. The page builders create the
 * widgets that refresh fills, so they have to run before the first refresh. Widgets belong to
 * their Qt parents, while the model is held by reference and must outlive the dialog.
 */
#include "profiles/setupeditordialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/decklog.h"
#include "profiles/builtincontrols.h"
#include "profiles/servopreview.h"
#include "shell/accessibleroles.h"
#include "shell/focushandoff.h"
#include "shell/focusring.h"
#include "shell/namedcombo.h"
#include "shell/theme.h"

namespace pelorin::profiles {

namespace theme = shell::theme;

namespace {

// Dynamic property on a row's widget that holds its current index in the shortcut list.
// refreshKeyboardTab writes it and rowIndexOf reads it.
constexpr char kRowProperty[] = "pelorinShortcutRow";

// Plain text format matters because some captions carry the robot's name: with Qt's automatic
// detection, markup in it would be rendered. Wrapping lets long notes fit the width of their page.
QLabel* text(const QString& s, int px, const QColor& colour, QWidget* parent, bool mono = false, int weight = 400) {
  QLabel* l = theme::label(s, px, colour, parent, mono, weight);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}

// Pass an accessible name when the button's text is only a symbol; otherwise the text has to serve
// as the name.
QPushButton* key(const QString& s, QWidget* parent, const QString& accessible = {}) {
  auto* b = new QPushButton(s, parent);
  b->setFont(theme::font(12, true, 700));
  b->setCursor(Qt::PointingHandCursor);
  if (!accessible.isEmpty()) b->setAccessibleName(accessible);
  return b;
}

// Entries shown as one line of plain text (profile labels and stored ids come from the robot).
void fillCombo(QComboBox* combo, const QList<SelectorEntry>& entries, const QString& selected) {
  // Filling must not look like a user's change, so the combo's signals stay blocked until the
  // function returns.
  const QSignalBlocker blocker(combo);
  bool same = combo->count() == entries.size();
  for (int i = 0; same && i < entries.size(); ++i)
    same = combo->itemData(i).toString() == entries.at(i).value &&
           combo->itemText(i) == core::peerText(entries.at(i).text, 80);
  // The list is rebuilt only when its length, a value or a shown text differs. A refresh that
  // changes nothing here leaves the items alone, which matters because refresh runs after each
  // model change. The comparison has to use the same 80-limit peerText as the insertion, or a long
  // text would look changed each time.
  if (!same) {
    combo->clear();
    for (const SelectorEntry& e : entries) combo->addItem(core::peerText(e.text, 80), e.value);
  }
  // A selected value that is not among the entries falls back to the first one, so the order of
  // the entries decides what an unknown value shows. If a value occurs twice, the later entry is
  // selected.
  int index = 0;
  for (int i = 0; i < entries.size(); ++i)
    if (entries.at(i).value == selected) index = i;
  combo->setCurrentIndex(index);
}

// The width follows a minimum number of characters instead of the longest entry, so a long profile
// label cannot stretch the page; callers lower the 14 for short lists. Item data holds the value
// given to the model, item text only what is shown.
QComboBox* combo(const QString& accessible, QWidget* parent) {
  shell::installNamedComboAccessibility();
  auto* c = new QComboBox(parent);
  c->setAccessibleName(accessible);
  c->setFont(theme::font(12, true));
  c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  c->setMinimumContentsLength(14);
  return c;
}

// Reverse of shortcutBehaviorName for the values in the behaviour combo. Any text other than
// "toggle" or "hold", the empty one included, becomes Trigger.
ShortcutBehavior behaviorOf(const QString& value) {
  if (value == QLatin1String("toggle")) return ShortcutBehavior::Toggle;
  if (value == QLatin1String("hold")) return ShortcutBehavior::Hold;
  return ShortcutBehavior::Trigger;
}

// The scroll area takes ownership of the content, which is why the page builders can return
// widgets without a parent. The content is resized to the viewport's width, so its texts wrap;
// with the horizontal bar off, anything wider could not be scrolled to.
QWidget* page(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return scroll;
}

}  // namespace

// The order matters here: tabs and pages are built first, then the model's signal is connected,
// and the closing refresh fills everything before the dialog is first painted.
SetupEditorDialog::SetupEditorDialog(SetupEditorModel& model, QWidget* parent)
    : QWidget(parent), model_(model), dialog_(new QWidget(this)), pages_(new QStackedWidget(dialog_)) {
  setAttribute(Qt::WA_StyledBackground, false);
  // It covers the deck while open and keeps the keys: a modal dialog.
  shell::exposeModalDialog(this, QStringLiteral("Pelorin setup"));
  dialog_->setAccessibleName(QStringLiteral("PELORIN SETUP"));
  // The sheet set below has no rule for the dialog's own background, so the palette's window
  // colour fills it and covers the translucent backdrop.
  dialog_->setAutoFillBackground(true);
  QPalette pal = dialog_->palette();
  pal.setColor(QPalette::Window, theme::kBgDark);
  dialog_->setPalette(pal);
  // The keys and fields in the console's colours, whatever the application's sheet says.
  dialog_->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; padding: 6px 12px; }"
                     "QPushButton:checked { border-color: %4; color: %4; }"
                     "QPushButton:disabled { color: %5; }"
                     "QPushButton:focus { border: 2px solid %7; padding: 5px 11px; }"
                     "QComboBox, QLineEdit { background: %6; color: %2; border: 1px solid %3; padding: 4px 6px; }"
                     "QComboBox QAbstractItemView { background: %6; color: %2; selection-background-color: %3; }"
                     "QComboBox:focus, QLineEdit:focus { border: 1px solid %7; }"
                     "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                     "QScrollBar:vertical { background: %6; width: 10px; margin: 0; }"
                     "QScrollBar::handle:vertical { background: %3; min-height: 30px; }"
                     "QScrollBar::handle:vertical:hover { background: %4; }"
                     "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
                     "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
          .arg(theme::kPanel.name(), theme::kText.name(), theme::kLine.name(), theme::kAccent.name(),
               theme::kMuted.name(), theme::kBgDarker.name(), theme::kWarm.name()));

  auto* column = new QVBoxLayout(dialog_);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(10);

  auto* header = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->addWidget(text(QStringLiteral("BRONTAL CONTROL / LOCAL CONFIGURATION"), 11, theme::kMuted, dialog_, true));
  titles->addWidget(text(QStringLiteral("PELORIN SETUP"), 22, theme::kText, dialog_, false, 700));
  titles->addWidget(text(
      core::peerText(model_.robotName(), 60) + QStringLiteral(" · layout, hardware profiles and keyboard commands"), 12,
      theme::kMuted, dialog_));
  header->addLayout(titles, 1);
  QPushButton* close = key(QStringLiteral("✕"), dialog_, QStringLiteral("Close control setup"));
  connect(close, &QPushButton::clicked, this, &SetupEditorDialog::closeRequested);
  header->addWidget(close, 0, Qt::AlignTop);
  column->addLayout(header);

  auto* tabBar = new QWidget(dialog_);
  tabBar->setAccessibleName(QStringLiteral("Control setup sections"));
  // Kept in a member because addGamepadPage later inserts its button into this same row.
  auto* tabRow = tabRow_ = new QHBoxLayout(tabBar);
  tabRow->setContentsMargins(0, 0, 0, 0);
  const QList<std::tuple<QString, QString, SetupEditorModel::Tab>> tabSpecs{
      {QStringLiteral("▦ WIDGETS"), QStringLiteral("Widgets"), SetupEditorModel::Tab::Widgets},
      {QStringLiteral("⌨ KEYBOARD"), QStringLiteral("Keyboard"), SetupEditorModel::Tab::Keyboard},
      {QStringLiteral("∞ PROFILE BINDINGS"), QStringLiteral("Profile bindings"), SetupEditorModel::Tab::Profiles}};
  // A button's position in tabs_ is used as its tab number, so this list has to follow the order
  // of SetupEditorModel::Tab.
  for (const auto& [label, name, tab] : tabSpecs) {
    // Made without its text: setting one asks for the button's interface, which must be the tab's.
    QPushButton* b = key(QString(), tabBar);
    shell::exposePageTab(b, name);
    b->setText(label);
    b->setCheckable(true);
    const SetupEditorModel::Tab t = tab;
    connect(b, &QPushButton::clicked, this, [this, t] { model_.setTab(t); });
    tabRow->addWidget(b);
    tabs_ << b;
  }
  tabRow->addStretch(1);
  column->addWidget(tabBar);

  // Must be added in the same order as the tab buttons, since refresh uses one number to check the
  // button and to choose the page.
  pages_->addWidget(page(buildWidgetsTab(), pages_));
  pages_->addWidget(page(buildKeyboardTab(), pages_));
  pages_->addWidget(page(buildProfilesTab(), pages_));
  column->addWidget(pages_, 1);

  auto* footer = new QHBoxLayout;
  QLabel* saved = text(QStringLiteral("SAVED LOCALLY FOR THIS BRONTAL"), 11, theme::kMuted, dialog_, true);
  saved->setWordWrap(false);
  footer->addWidget(saved);
  footer->addStretch(1);
  QPushButton* done = key(QStringLiteral("DONE"), dialog_);
  connect(done, &QPushButton::clicked, this, &SetupEditorDialog::closeRequested);
  footer->addWidget(done);
  column->addLayout(footer);

  // Connected to the queued form because a change is often signalled from inside a click handler
  // of a widget that the refresh may rebuild.
  connect(&model_, &SetupEditorModel::changed, this, &SetupEditorDialog::scheduleRefresh);
  // Takes the parent's whole area, so the backdrop covers it; resizeEvent then places the inner
  // dialog within it.
  if (parent) setGeometry(parent->rect());
  refresh();
}

SetupEditorDialog::~SetupEditorDialog() = default;

// Adds the optional gamepad tab with content made by the caller, which the page's scroll area then
// owns. It works only while the number of tabs equals the Gamepad tab's number; a second call
// finds one tab more, returns at once and leaves that content with the caller.
void SetupEditorDialog::addGamepadPage(QWidget* content) {
  if (tabs_.size() != int(SetupEditorModel::Tab::Gamepad)) return;
  QPushButton* b = key(QString(), tabRow_->parentWidget());
  shell::exposePageTab(b, QStringLiteral("Gamepad"));
  b->setText(QStringLiteral("◎ GAMEPAD"));
  b->setCheckable(true);
  connect(b, &QPushButton::clicked, this, [this] { model_.setTab(SetupEditorModel::Tab::Gamepad); });
  // The new button goes in at index tabs_.size(), which is just before the stretch that ends the
  // row, so this has to run before the button is appended to tabs_.
  tabRow_->insertWidget(tabs_.size(), b);
  tabs_ << b;
  pages_->addWidget(page(content, pages_));
  // The model may already be on the gamepad tab, which had no page or button when the constructor
  // refreshed.
  refresh();
}

// Creates the fixed parts of the page. The installed marks, the help text and the selectors under
// the choices stay empty until refreshWidgetsTab fills them.
QWidget* SetupEditorDialog::buildWidgetsTab() {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->addWidget(text(QStringLiteral("PELORIN / PHYSICAL SLOTS"), 12, theme::kAccent, w, true, 700));
  v->addWidget(text(QStringLiteral("Each widget occupies one defined place on the panel. Drive and media stay fixed. "
                                   "Choose the servo control now; lighting options come next."),
                    12, theme::kMuted, w));

  auto* slotMap = new QWidget(w);
  slotMap->setAccessibleName(QStringLiteral("Pelorin layout"));
  auto* slotRow = new QHBoxLayout(slotMap);
  // Adds one column to the slot map and returns its layout, so that the servo slot can put a live
  // preview where the others have notes. The locked flag only adds a word to the title.
  const auto slotBox = [&](const QString& title, const QStringList& notes, bool locked) {
    auto* box = new QWidget(slotMap);
    auto* bv = new QVBoxLayout(box);
    bv->addWidget(text(title + (locked ? QStringLiteral(" · LOCKED") : QString()), 11, theme::kText, box, true, 700));
    for (const QString& n : notes) bv->addWidget(text(n, 11, theme::kMuted, box));
    slotRow->addWidget(box);
    return bv;
  };
  slotBox(QStringLiteral("01 / DRIVE"), {QStringLiteral("Direction pad"), QStringLiteral("Power + brake")}, true);
  slotBox(QStringLiteral("02 / LIGHTING"), {QStringLiteral("Headlights"), QStringLiteral("LED strips")}, false);
  QVBoxLayout* servoSlot = slotBox(QStringLiteral("03 / SERVO"), {}, false);
  slotPreview_ = new ServoPreview(model_.layout().servo.kind, ServoPreview::Size::Compact, slotMap);
  servoSlot->addWidget(slotPreview_);
  slotBox(QStringLiteral("04 / MEDIA"), {QStringLiteral("Camera"), QStringLiteral("Audio + standby")}, true);
  v->addWidget(slotMap);

  v->addWidget(text(QStringLiteral("03 / SERVO SLOT"), 12, theme::kAccent, w, true, 700));
  v->addWidget(text(QStringLiteral("Choose a control"), 16, theme::kText, w, false, 700));
  v->addWidget(text(QStringLiteral("CHANGES PANEL IMMEDIATELY"), 11, theme::kWarm, w, true));

  auto* choices = new QWidget(w);
  choices->setAccessibleName(QStringLiteral("Servo widget"));
  auto* ch = new QHBoxLayout(choices);
  // refreshWidgetsTab takes index 1 as the slider and the other index as the rocker, so the order
  // here must not change without it.
  const QList<std::tuple<DeckWidgetKind, QString, QString>> kinds{
      {DeckWidgetKind::Native, QStringLiteral("Two-position rocker"),
       QStringLiteral("Physical switch for two saved servo positions.")},
      {DeckWidgetKind::ServoSlider, QStringLiteral("Angle slider"),
       QStringLiteral("Continuous angle control from 0° to 180°.")}};
  for (const auto& [kind, title, description] : kinds) {
    QPushButton* b = key(QString(), choices);
    shell::exposeModelChoice(b, title);  // installs the kind on Press or Toggle, as a click
    b->setCheckable(true);
    // A push button takes its size hint from its own text, which is empty here, and not from the
    // layout placed inside it. Without this minimum the preview and the labels would be squeezed.
    b->setMinimumHeight(150);
    auto* bl = new QVBoxLayout(b);
    bl->addWidget(new ServoPreview(kind, ServoPreview::Size::Normal, b), 0, Qt::AlignHCenter);
    QLabel* mark = text(QString(), 10, theme::kAccent, b, true, 700);
    bl->addWidget(mark);
    bl->addWidget(text(title, 13, theme::kText, b, false, 700));
    bl->addWidget(text(description, 11, theme::kMuted, b));
    // The labels lie on top of the button; letting mouse events through makes a click on the text
    // count as a click on the choice.
    for (QLabel* l : b->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    const DeckWidgetKind k = kind;
    connect(b, &QPushButton::clicked, this, [this, k] { model_.installServoKind(k); });
    ch->addWidget(b);
    servoChoices_ << b;
    servoMarks_ << mark;
  }
  v->addWidget(choices);

  v->addWidget(text(QStringLiteral("FUNCTIONS FOR THE SELECTED WIDGET"), 12, theme::kAccent, w, true, 700));
  v->addWidget(text(QStringLiteral("Saved for ") + core::peerText(model_.robotName(), 60), 11, theme::kMuted, w));
  // Filled by refreshWidgetsTab with one captioned combo per control of the installed kind: the
  // angle for the slider, or the positions for the rocker.
  servoSelectors_ = new QVBoxLayout;
  v->addLayout(servoSelectors_);
  servoHelp_ = text(QString(), 11, theme::kMuted, w);
  v->addWidget(servoHelp_);
  QPushButton* all = key(QStringLiteral("OPEN ALL PROFILE BINDINGS →"), w);
  connect(all, &QPushButton::clicked, this, [this] { model_.setTab(SetupEditorModel::Tab::Profiles); });
  v->addWidget(all, 0, Qt::AlignLeft);
  v->addStretch(1);
  return w;
}

// Holds only the frame of the page. The command rows are added to rowsBox_ by refreshKeyboardTab,
// and the empty notice and the add button get their state there too.
QWidget* SetupEditorDialog::buildKeyboardTab() {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->addWidget(text(QStringLiteral("EXTRA COMMANDS / NO PANEL SPACE REQUIRED"), 12, theme::kAccent, w, true, 700));
  v->addWidget(text(QStringLiteral("Assign a free key and a Corvane profile. Trigger runs it once, Hold releases it "
                                   "with the key, and Toggle calls separate ON and OFF profiles. The label appears on "
                                   "the video HUD on hover. Drive and safety keys stay reserved."),
                    12, theme::kMuted, w));
  rowsBox_ = new QVBoxLayout;
  v->addLayout(rowsBox_);
  empty_ = text(QStringLiteral("NO EXTRA KEYS ASSIGNED"), 12, theme::kMuted, w, true);
  v->addWidget(empty_);
  add_ = key(QStringLiteral("+ Add keyboard command"), w);
  connect(add_, &QPushButton::clicked, this, [this] { model_.addShortcut(); });
  v->addWidget(add_, 0, Qt::AlignLeft);
  v->addStretch(1);
  return w;
}

// Makes one row for each built-in control, with a caption and a combo. The rows stay for the
// dialog's life; refresh finds them through bindingCombos_ and automaticMarks_, both paired with
// the control's id.
QWidget* SetupEditorDialog::buildProfilesTab() {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->addWidget(text(QStringLiteral("CONTROL PROFILE BINDINGS"), 12, theme::kAccent, w, true, 700));
  v->addWidget(
      text(QStringLiteral("Map built-in controls to active Corvane hardware profiles. The servo angle binding "
                          "is the fallback for servo sliders. Choose a hold-mode servo profile; custom widgets "
                          "select their profiles in Widgets."),
           12, theme::kMuted, w));
  // Controls without a binding of their own use the robot's profile of the conventional id
  // ("AUTOMATIC"); this stores those matches as bindings.
  bindMatching_ = key(QStringLiteral("BIND MATCHING PROFILES"), w);
  connect(bindMatching_, &QPushButton::clicked, this, [this] { model_.bindMatchingProfiles(); });
  v->addWidget(bindMatching_, 0, Qt::AlignLeft);
  auto* grid = new QGridLayout;
  int r = 0;
  for (const BuiltInControl& control : builtInControls()) {
    auto* names = new QVBoxLayout;
    auto* groupRow = new QHBoxLayout;
    groupRow->addWidget(text(control.group, 10, theme::kMuted, w, true));
    QLabel* automatic = text(QStringLiteral("AUTOMATIC"), 10, theme::kAccent, w, true, 700);
    automatic->setToolTip(QStringLiteral("Bound to the robot's profile of the same id until you choose another"));
    // Hidden until refresh asks the model whether this control is matched automatically.
    automatic->hide();
    groupRow->addWidget(automatic);
    groupRow->addStretch(1);
    automaticMarks_.append({control.id, automatic});
    names->addLayout(groupRow);
    QLabel* caption = text(control.label, 12, theme::kText, w, true, 700);
    names->addWidget(caption);
    grid->addLayout(names, r, 0);
    QComboBox* c = combo(control.label, w);
    caption->setBuddy(c);  // the selector is labelled by its caption
    // The handler runs long after this loop, so it captures its own copy of the id.
    const QString id = control.id;
    // The activated signal comes from a user's choice, even when the same entry is picked again,
    // and not from setCurrentIndex.
    connect(c, &QComboBox::activated, this,
            [this, c, id](int index) { model_.chooseBinding(id, c->itemData(index).toString()); });
    grid->addWidget(c, r, 1);
    bindingCombos_.append({id, c});
    ++r;
  }
  v->addLayout(grid);
  v->addStretch(1);
  return w;
}

// Appends one row with empty fields. The caller has to give it its index and contents, as
// refreshKeyboardTab does right after adding rows; until then rowIndexOf gives -1 for it.
void SetupEditorDialog::addRowWidgets() {
  ShortcutRowWidgets r;
  r.row = new QWidget;
  auto* g = new QGridLayout(r.row);
  g->setContentsMargins(0, 6, 0, 6);
  const auto title = [&](const QString& s, int col) {
    QLabel* l = text(s, 10, theme::kMuted, r.row, true);
    g->addWidget(l, 0, col);
    return l;
  };
  QLabel* keyTitle = title(QStringLiteral("KEY"), 0);
  QLabel* behaviorTitle = title(QStringLiteral("BEHAVIOR"), 1);
  r.profileTitle = title(QStringLiteral("PROFILE"), 2);
  QLabel* labelTitle = title(QStringLiteral("LABEL"), 3);
  r.key = combo(QStringLiteral("Shortcut key"), r.row);
  r.key->setMinimumContentsLength(2);
  r.behavior = combo(QStringLiteral("Shortcut behavior"), r.row);
  r.behavior->setMinimumContentsLength(7);
  r.profile = combo(QStringLiteral("Shortcut hardware profile"), r.row);
  r.label = new QLineEdit(r.row);
  r.label->setAccessibleName(QStringLiteral("Shortcut display label"));
  // Both limits count UTF-16 code units, so the field stops at the same 48 as the layout's label.
  r.label->setMaxLength(kMaxShortcutLabelLength);
  r.label->setPlaceholderText(QStringLiteral("BLINKING LIGHT"));
  r.remove = key(QStringLiteral("✕"), r.row);
  // Each field is labelled by the title above it.
  keyTitle->setBuddy(r.key);
  behaviorTitle->setBuddy(r.behavior);
  r.profileTitle->setBuddy(r.profile);
  labelTitle->setBuddy(r.label);
  g->addWidget(r.key, 1, 0);
  g->addWidget(r.behavior, 1, 1);
  g->addWidget(r.profile, 1, 2);
  g->addWidget(r.label, 1, 3);
  g->addWidget(r.remove, 1, 4);
  // Title and selector share one box so that a single setVisible shows or hides both. It sits in
  // the column of the main profile, directly below it.
  r.offBox = new QWidget(r.row);
  auto* off = new QVBoxLayout(r.offBox);
  off->setContentsMargins(0, 0, 0, 0);
  QLabel* offTitle = text(QStringLiteral("OFF PROFILE"), 10, theme::kMuted, r.offBox, true);
  off->addWidget(offTitle);
  r.offProfile = combo(QStringLiteral("Shortcut off hardware profile"), r.offBox);
  offTitle->setBuddy(r.offProfile);
  off->addWidget(r.offProfile);
  g->addWidget(r.offBox, 2, 2);
  r.note = text(QStringLiteral("ASSIGN BOTH ON AND OFF PROFILES TO ENABLE THIS KEY"), 10, theme::kWarm, r.row, true);
  g->addWidget(r.note, 3, 0, 1, 5);

  // Each handler reads its row from the widget at the time of the signal: rows are updated in
  // place, so row i always shows the layout's row i.
  QWidget* rowWidget = r.row;
  connect(r.key, &QComboBox::activated, this, [this, rowWidget, c = r.key](int i) {
    model_.setShortcutKey(rowIndexOf(rowWidget), c->itemData(i).toString());
  });
  connect(r.behavior, &QComboBox::activated, this, [this, rowWidget, c = r.behavior](int i) {
    model_.setShortcutBehavior(rowIndexOf(rowWidget), behaviorOf(c->itemData(i).toString()));
  });
  connect(r.profile, &QComboBox::activated, this, [this, rowWidget, c = r.profile](int i) {
    model_.setShortcutProfile(rowIndexOf(rowWidget), c->itemData(i).toString());
  });
  connect(r.offProfile, &QComboBox::activated, this, [this, rowWidget, c = r.offProfile](int i) {
    model_.setShortcutOffProfile(rowIndexOf(rowWidget), c->itemData(i).toString());
  });
  // textEdited is sent for the user's typing but not for setText, so a refresh that writes the
  // label does not send it back to the model.
  connect(r.label, &QLineEdit::textEdited, this,
          [this, rowWidget](const QString& s) { model_.setShortcutLabel(rowIndexOf(rowWidget), s); });
  connect(r.remove, &QPushButton::clicked, this, [this, rowWidget] { model_.removeShortcut(rowIndexOf(rowWidget)); });
  // The row was made without a parent; adding it to the layout of the page gives it one, and with
  // it an owner.
  rowsBox_->addWidget(r.row);
  rows_.append(r);
}

// Gives -1 for an object that has not been given an index, so the model's row methods can be
// called with -1 and have to cope with it.
int SetupEditorDialog::rowIndexOf(QObject* child) const {
  return child->property(kRowProperty).isValid() ? child->property(kRowProperty).toInt() : -1;
}

// Null when no built-in control has this id.
QComboBox* SetupEditorDialog::bindingCombo(const QString& controlId) const {
  for (const auto& [id, c] : bindingCombos_)
    if (id == controlId) return c;
  return nullptr;
}

// Finds a selector of the installed servo kind only: with the rocker installed, the angle control
// gives null. Don't keep the pointer, since a change of kind replaces these combos.
QComboBox* SetupEditorDialog::servoCombo(const QString& controlId) const {
  for (const auto& [id, c] : servoCombos_)
    if (id == controlId) return c;
  return nullptr;
}

// Several changes before control returns to the event loop lead to one refresh. If one user action
// makes the model signal three times, the first call queues the refresh and the other two return
// at the flag.
void SetupEditorDialog::scheduleRefresh() {
  if (refreshQueued_) return;
  refreshQueued_ = true;
  QMetaObject::invokeMethod(this, &SetupEditorDialog::refresh, Qt::QueuedConnection);
}

// Updates the widgets before returning, without waiting for the event loop. A refresh that was
// already queued still runs later and merely repeats the work.
void SetupEditorDialog::refreshNow() {
  refresh();
}

void SetupEditorDialog::refresh() {
  // Cleared before any work, so a change signalled during the refresh queues another one instead
  // of being lost.
  refreshQueued_ = false;
  const int tab = int(model_.tab());
  // A click has already toggled the checkable button by itself, so the checks are set again from
  // the model's tab.
  for (int i = 0; i < tabs_.size(); ++i) tabs_.at(i)->setChecked(i == tab);
  pages_->setCurrentIndex(tab);
  refreshWidgetsTab();
  refreshKeyboardTab();
  for (const auto& [id, c] : bindingCombos_) fillCombo(c, model_.bindingSelector(id), model_.shownBinding(id));
  for (const auto& [id, mark] : automaticMarks_) mark->setVisible(model_.isAutomatic(id));
  // Once pressed it has nothing left to bind: the focus stays on its page, not on the next field.
  shell::keepFocusInGroup({{bindMatching_, model_.canBindMatching()}}, bindMatching_->parentWidget());
  // Has to come after the focus is dealt with: Qt moves the focus on as soon as the widget that
  // has it is disabled.
  bindMatching_->setEnabled(model_.canBindMatching());
}

// Null when no built-in control has this id. The label exists even while it is hidden.
QLabel* SetupEditorDialog::automaticMark(const QString& controlId) const {
  for (const auto& [id, mark] : automaticMarks_)
    if (id == controlId) return mark;
  return nullptr;
}

void SetupEditorDialog::refreshWidgetsTab() {
  const DeckWidgetKind kind = model_.layout().servo.kind;
  const bool slider = kind == DeckWidgetKind::ServoSlider;
  slotPreview_->setKind(slider ? DeckWidgetKind::ServoSlider : DeckWidgetKind::Native);
  for (int i = 0; i < servoChoices_.size(); ++i) {
    // True for the one choice that matches the kind. With the rocker, index 0 gives false ==
    // false, so it is installed, and index 1 gives true == false, so it is not; with the slider
    // the two results swap.
    const bool installed = (i == 1) == slider;
    servoChoices_.at(i)->setChecked(installed);
    servoMarks_.at(i)->setText(installed ? QStringLiteral("INSTALLED") : QStringLiteral("CLICK TO INSTALL"));
  }
  // The selectors are rebuilt on the first refresh and when the kind changes. Other refreshes keep
  // the combos and only refill them, so the focus in one of them survives.
  if (!servoBuilt_ || shownKind_ != kind) {
    // The selectors of the other kind go; this runs after the press that changed the kind.
    for (auto& [id, c] : servoCombos_) c->parentWidget()->deleteLater();
    // The old boxes live on until the event loop deletes them, but their pointers leave the list
    // now, so the fill below and servoCombo reach only the new ones.
    servoCombos_.clear();
    for (const QString& control : model_.servoControls()) {
      auto* box = new QWidget;
      auto* bv = new QVBoxLayout(box);
      bv->setContentsMargins(0, 0, 0, 0);
      // The title also becomes the combo's accessible name. Anything other than the angle or the
      // first position is titled as the second, so a further servo control would need its own case
      // here.
      const QString title = control == QLatin1String(controls::kServoAngle)       ? QStringLiteral("ANGLE / 0–180°")
                            : control == QLatin1String(controls::kServoPosition1) ? QStringLiteral("POSITION 01")
                                                                                  : QStringLiteral("POSITION 02");
      QLabel* caption = text(title, 11, theme::kText, box, true, 700);
      bv->addWidget(caption);
      QComboBox* c = combo(title, box);
      caption->setBuddy(c);
      connect(c, &QComboBox::activated, this,
              [this, c, control](int i) { model_.chooseBinding(control, c->itemData(i).toString()); });
      bv->addWidget(c);
      servoSelectors_->addWidget(box);
      servoCombos_.append({control, c});
    }
    servoHelp_->setText(slider
                            ? QStringLiteral("The slider needs a servo profile that holds its angle. Moving it "
                                             "sends the selected angle to that profile.")
                            : QStringLiteral("Each side of the rocker triggers its assigned servo position profile."));
    shownKind_ = kind;
    servoBuilt_ = true;
  }
  // Selects by the profile in the model's bindings, whereas the bindings page selects by
  // shownBinding. A control without a matching entry shows the first one.
  for (const auto& [id, c] : servoCombos_) fillCombo(c, model_.servoSelector(id), model_.bindings().profileFor(id));
}

// Matches the number of rows to the layout by adding or dropping at the end, then refills all of
// them by position. If the second of three shortcuts is removed, the third row's widgets go and
// the second row now shows what was the third shortcut.
void SetupEditorDialog::refreshKeyboardTab() {
  const QList<DeckShortcut>& shortcuts = model_.layout().shortcuts;
  while (rows_.size() < shortcuts.size()) addRowWidgets();
  while (rows_.size() > shortcuts.size()) {
    // Runs after the remove key's press has returned: deleting its row is safe.
    ShortcutRowWidgets gone = rows_.takeLast();
    // Deletion waits for the event loop, so the row is hidden now to keep it from showing in the
    // meantime.
    gone.row->hide();
    gone.row->deleteLater();
  }
  for (int i = 0; i < rows_.size(); ++i) {
    ShortcutRowWidgets& r = rows_[i];
    // A reference into the model's layout, so this loop must not trigger a change to it. It
    // doesn't: fillCombo blocks signals, and setText on the label sends no textEdited.
    const DeckShortcut& s = shortcuts.at(i);
    r.row->setProperty(kRowProperty, i);
    fillCombo(r.key, model_.keySelector(i), s.key);
    fillCombo(r.behavior, SetupEditorModel::behaviorSelector(), shortcutBehaviorName(s.behavior));
    const bool toggle = s.behavior == ShortcutBehavior::Toggle;
    r.profileTitle->setText(toggle ? QStringLiteral("ON PROFILE") : QStringLiteral("PROFILE"));
    fillCombo(r.profile, model_.profileSelector(i), s.profileId);
    // Filled under the other behaviours too, while its box is hidden, so the kept OFF profile is
    // already selected when the row is switched to Toggle.
    fillCombo(r.offProfile, model_.offProfileSelector(i), s.offProfileId);
    r.offBox->setVisible(toggle);
    r.note->setVisible(model_.needsBothProfiles(i));
    // Only a text that differs is set, so the cursor and focus of the field being typed in stay.
    if (r.label->text() != s.label) r.label->setText(s.label);
    // The remove buttons all show the same sign, so the key tells them apart for assistive
    // technology: the row of key Q gets "Remove Q shortcut". It is set on each refresh because a
    // row's key can change.
    r.remove->setAccessibleName(QStringLiteral("Remove ") + s.key + QStringLiteral(" shortcut"));
  }
  empty_->setVisible(shortcuts.isEmpty());
  shell::keepFocusInGroup({{add_, model_.canAddShortcut()}}, add_->parentWidget());
  // As with the bind button, the focus has to be handled before the button is disabled, which
  // happens when the model allows no further shortcut.
  add_->setEnabled(model_.canAddShortcut());
}

// An alpha of 220 out of 255 is about 86 percent opaque, so whatever lies underneath stays faintly
// visible around the dialog.
void SetupEditorDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor backdrop = theme::kBgDarker;
  backdrop.setAlpha(220);
  p.fillRect(rect(), backdrop);
}

void SetupEditorDialog::mousePressEvent(QMouseEvent* event) {
  // Only a press on the backdrop itself closes: presses inside the dialog never get here.
  if (!dialog_->geometry().contains(event->position().toPoint())) emit closeRequested();
  // Accepting the event keeps Qt from passing the press on to the parent, so a click on the
  // backdrop does not also act on what it covers.
  event->accept();
}

// Qt passes Tab and Shift+Tab up from the focused child to this method. Moving only within dialog_
// keeps the focus from reaching the controls under the overlay.
bool SetupEditorDialog::focusNextPrevChild(bool next) {
  shell::focusNextWithin(*dialog_, next);
  return true;  // with nothing to take it, the focus stays where it is
}

// Leaves at least 24 pixels free on each side, caps the dialog at 980 by 760 and centres it. An
// overlay of 1280 by 800 has 1232 by 752 available, so the dialog becomes 980 by 752 and is placed
// at 150, 24.
void SetupEditorDialog::resizeEvent(QResizeEvent*) {
  const QSize available = size() - QSize(48, 48);
  const QSize want(qMin(available.width(), 980), qMin(available.height(), 760));
  dialog_->setGeometry(QRect(QPoint((width() - want.width()) / 2, (height() - want.height()) / 2), want));
}

}  // namespace pelorin::profiles
