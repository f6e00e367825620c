/*
 * Lays out the settings page once, then keeps its widgets in step with the root's settings record,
 * the device list and the session. An operator's edit goes from a widget's signal to the model and
 * on to the root; changes come back through the refresh methods, which read the whole state again
 * instead of taking it from the signal. The order in the constructor matters: the model exists
 * before the widgets that connect to it, and the first refresh and layout come after both. Width
 * alone decides the layout, in four steps that rearrange the same widgets without rebuilding them.
 * The backdrop is painted beneath a transparent scroll area.
 */
#include "settings/settingsscreen.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "account/sessionapi.h"
#include "settings/accountroster.h"
#include "settings/channelpanel.h"
#include "settings/levelslider.h"
#include "settings/moduleframe.h"
#include "settings/qtmediadevices.h"
#include "settings/recordingsmodule.h"
#include "settings/settingsmodel.h"
#include "settings/settingsstyle.h"
#include "settings/toggleswitch.h"
#include "settings/updatepanel.h"
#include "settings/updatepanelmodel.h"
#include "shell/approot.h"
#include "shell/crtflicker.h"
#include "shell/cuebutton.h"
#include "shell/namedcombo.h"
#include "shell/theme.h"

namespace pelorin::settings {

namespace {

// Stretch factors share out the body's width; they are not pixels. At 1400 px, 1296 remain after
// the margins and the gap, and the side column's share is 82/262 of that, about 405. At 1050 px
// the narrow share would be 72/252 of 946, about 270, so kSideMinimum raises it to 290.
constexpr int kMainStretch = 180;
constexpr int kSideStretchWide = 82;
constexpr int kSideStretchNarrow = 72;
constexpr int kSideMinimum = 290;

// The storage note: a dot, "LOCAL PROFILE" and, emphasised, "DEVICE STORAGE".
QWidget* storageNote(QWidget* parent) {
  auto* note = new QWidget(parent);
  note->setAccessibleName(QStringLiteral("Settings use local device storage"));
  auto* row = new QHBoxLayout(note);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(style::label(QStringLiteral("\u25cf"), style::ui(12), style::kGreen, note));
  row->addWidget(
      style::label(QStringLiteral("LOCAL PROFILE"), style::mono(11, QFont::Normal, 1.5), style::kMuted, note));
  row->addWidget(
      style::label(QStringLiteral("DEVICE STORAGE"), style::mono(11, QFont::Bold, 1.5), style::kBrightAmber, note));
  return note;
}

QLabel* caption(const QString& text, QWidget* parent) {
  return style::label(text, style::mono(11, QFont::Bold, 1.5), style::kAmber, parent);
}

}  // namespace

// Makes the real platform pieces and hands them to the constructor below, which does all the work.
SettingsScreen::SettingsScreen(shell::AppRoot& root, store::KeyValueStore& store, host::HostServices* host,
                               account::AccountClient& accounts, QWidget* parent)
    : SettingsScreen(root, store, host,
                     SettingsSeams{std::make_unique<AccountRoster>(accounts), std::make_unique<QtMediaDevices>()},
                     parent) {}

SettingsScreen::SettingsScreen(shell::AppRoot& root, store::KeyValueStore& store, host::HostServices* host,
                               SettingsSeams seams, QWidget* parent)
    : QWidget(parent), root_(root), store_(store), host_(host), seams_(std::move(seams)) {
  setObjectName(QStringLiteral("SettingsScreen"));
  setAccessibleName(QStringLiteral("SYSTEM SETTINGS"));
  setCursor(shell::theme::pointerCursor());
  setStyleSheet(style::sheet());
  setFocusPolicy(Qt::NoFocus);
  // The model borrows the device list as a plain pointer; seams_ stays its owner. build() connects
  // widgets to model_, so the model has to come first.
  model_ = new SettingsModel(root_, seams_.devices.get(), this);
  build();
  connect(&root_, &shell::AppRoot::settingsChanged, this, &SettingsScreen::refreshSettings);
  connect(model_, &SettingsModel::devicesChanged, this, [this] {
    refreshMicrophones();
    shell::CrtFlicker::notifyChanged(microphones_);  // the list changed by itself
  });
  // start() below passes on the session as it is now; this connection brings every later change to
  // the update panel.
  connect(&root_.session(), &account::SessionApi::changed, this, &SettingsScreen::refreshSession);
  // The signals above report only later changes, so the current values are put into the widgets by
  // hand.
  refreshSettings();
  update_->model().start(root_.session().authToken(), root_.session().profile());
  // build() leaves the side modules outside their grid, and this first call places them. It cannot
  // wait for a resize event, which may come only when the screen is shown.
  applyDensity();
}

// Members are destroyed before the QWidget base deletes its children. Left to Qt, the update panel
// and the model would outlive the roster and device list in seams_ that they refer to. Deleting
// scroll_ takes the whole page with it, and the model goes after the widgets connected to it.
SettingsScreen::~SettingsScreen() {
  // The widgets and models use the seams: they go first.
  delete scroll_;
  delete model_;
}

// Runs once, from the constructor. It creates every widget but leaves what depends on the width,
// such as the back button's text and the places of the side modules, to applyDensity().
void SettingsScreen::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("SettingsScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setFocusPolicy(Qt::NoFocus);
  auto* content = new QWidget;
  content->setAttribute(Qt::WA_TranslucentBackground);
  scroll_->setWidget(content);
  // QScrollArea::setWidget() turns the content's background fill on, so this must come after it;
  // otherwise the page would cover the backdrop painted by this screen.
  content->setAutoFillBackground(false);
  scroll_->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll_);

  auto* page = new QVBoxLayout(content);
  page->setContentsMargins(40, 24, 40, 24);
  page->setSpacing(20);

  // Header.
  auto* header = new QHBoxLayout;
  header->setSpacing(28);
  back_ = new shell::CueButton(QString(), root_.sound(), content);
  back_->setProperty("role", "settingsBack");
  back_->setAccessibleName(QStringLiteral("Return to the Quellor main menu"));
  connect(back_, &QPushButton::clicked, this, [this] { root_.back(); });  // destroys this screen: nothing after
  header->addWidget(back_, 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  titles->addWidget(
      style::label(QStringLiteral("QUELLOR / SYS-04"), style::mono(12, QFont::Bold, 2.5), style::kAmber, content));
  auto* heading =
      style::label(QStringLiteral("SYSTEM SETTINGS"), style::ui(32, QFont::Bold, 5.0), style::kIvory, content);
  heading->setObjectName(QStringLiteral("screenTitle"));
  titles->addWidget(heading);
  titles->addWidget(
      style::label(QStringLiteral("Operator interface and audio routing"), style::ui(14), style::kMuted, content));
  header->addLayout(titles, 1);
  storageNote_ = storageNote(content);
  header->addWidget(storageNote_, 0, Qt::AlignTop);
  page->addLayout(header);

  // Body: the main column and the side column.
  body_ = new QBoxLayout(QBoxLayout::LeftToRight);
  body_->setSpacing(24);
  auto* mainColumn = new QVBoxLayout;
  mainColumn->setSpacing(24);
  mainColumn->addWidget(buildAudio());
  mainColumn->addWidget(new RecordingsModule(store_, host_, content));
  mainColumn->addStretch(1);
  // The main column has to be added before the side column: applyDensity() sets their stretch by
  // index, 0 for main and 1 for side.
  body_->addLayout(mainColumn, kMainStretch);

  auto* sideHost = new QWidget(content);
  sideHost->setAttribute(Qt::WA_TranslucentBackground);
  sideHost->setAccessibleName(QStringLiteral("System configuration"));
  side_ = new QGridLayout(sideHost);
  side_->setContentsMargins(0, 0, 0, 0);
  side_->setSpacing(18);
  update_ = new UpdatePanel(host_, *seams_.roster, store_, root_.clock(), root_.sound(), sideHost);
  // The order here is the order on screen. Three of the modules are built without a parent, so
  // they are given one now, although they enter the grid only in applyDensity().
  sideModules_ = {buildConnection(), buildDisplay(), update_, buildDiagnostics()};
  for (QWidget* module : sideModules_) module->setParent(sideHost);
  body_->addWidget(sideHost, kSideStretchWide);
  // Joining a layout that has a widget gives the audio module its parent too: it was built without
  // one and becomes a child of content here.
  page->addLayout(body_, 1);
}

QWidget* SettingsScreen::buildAudio() {
  auto* module = new ModuleFrame(QStringLiteral("MODULE 01"), QStringLiteral("AUDIO SYSTEM"));
  auto* subtitle = style::label(QStringLiteral("Independent output channels"), style::ui(12), style::kMuted, module);
  descriptions_ << subtitle;
  module->body()->addWidget(subtitle);
  channelCount_ = style::label(QStringLiteral("02 CHANNELS"), style::mono(11, QFont::Bold, 1.5), style::kAmber, module);
  module->heading()->addWidget(channelCount_, 0, Qt::AlignTop);

  music_ = new ChannelPanel({QStringLiteral("CH-01 / AMBIENCE"), QStringLiteral("MUSIC"),
                             QStringLiteral("Background soundtrack and menu atmosphere."),
                             QStringLiteral("Enable background music"), QStringLiteral("Music volume")},
                            style::kCyan, module);
  sfx_ = new ChannelPanel({QStringLiteral("CH-02 / FEEDBACK"), QStringLiteral("SOUND EFFECTS"),
                           QStringLiteral("Interface clicks, warnings and system cues."),
                           QStringLiteral("Enable interface sound effects"), QStringLiteral("Sound effects volume")},
                          style::kGreen, module);
  module->body()->addWidget(music_);
  module->body()->addWidget(sfx_);
  // The toggles use clicked, which Qt emits for the operator's action and not for setChecked(), so
  // showing a stored state does not come back as an edit with its click sound. The sliders report
  // through valueChanged; the effects slider also has released, so the cue is played when it is
  // let go and not at each step.
  connect(music_->toggle(), &QAbstractButton::clicked, model_, &SettingsModel::setMusicEnabled);
  connect(music_->slider(), &QSlider::valueChanged, model_, &SettingsModel::setMusicLevel);
  connect(sfx_->toggle(), &QAbstractButton::clicked, model_, &SettingsModel::setSfxEnabled);
  connect(sfx_->slider(), &QSlider::valueChanged, model_, &SettingsModel::setSfxLevel);
  connect(sfx_->slider(), &LevelSlider::released, model_, &SettingsModel::releaseSfxLevel);
  module->body()->addWidget(style::label(QStringLiteral("Changes are applied to the active audio bus immediately."),
                                         style::mono(11), style::kMuted, module));

  // Microphone.
  module->body()->addSpacing(8);
  module->body()->addWidget(
      style::label(QStringLiteral("YOUR MICROPHONE"), style::ui(15, QFont::Bold, 2.0), style::kIvory, module));
  auto* micHint =
      style::label(QStringLiteral("Desktop input for future push-to-talk"), style::ui(12), style::kMuted, module);
  // Labels in descriptions_ are the ones applyDensity() hides at the smallest width; a new
  // secondary text has to be added there to be hidden with them.
  descriptions_ << micHint;
  module->body()->addWidget(micHint);
  QLabel* deviceCaption = caption(QStringLiteral("INPUT DEVICE"), module);
  module->body()->addWidget(deviceCaption);
  shell::installNamedComboAccessibility();
  microphones_ = new QComboBox(module);
  deviceCaption->setBuddy(microphones_);
  microphones_->setAccessibleName(QStringLiteral("INPUT DEVICE"));
  // The width is taken from a minimum of 24 characters and not from the longest entry, so a long
  // device name does not widen the column.
  microphones_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  microphones_->setMinimumContentsLength(24);
  // activated comes only from the operator's choice, so rebuilding the list in
  // refreshMicrophones() never stores a microphone. The entry's data holds the device id, which is
  // empty for the system default.
  connect(microphones_, &QComboBox::activated, this,
          [this](int index) { model_->chooseMicrophone(microphones_->itemData(index).toString()); });
  module->body()->addWidget(microphones_);
  module->body()->addWidget(style::label(QStringLiteral("Selection is saved locally. Push-to-talk is not active yet."),
                                         style::mono(11), style::kMuted, module));
  return module;
}

QWidget* SettingsScreen::buildConnection() {
  auto* module = new ModuleFrame(QStringLiteral("MODULE 02"), QStringLiteral("CONNECTION"));
  module->body()->addWidget(caption(QStringLiteral("CONTROL HUB URL"), module));
  hub_ = new QLineEdit(module);
  hub_->setAccessibleName(QStringLiteral("CONTROL HUB URL"));
  // Every edit goes to the root whole and unvalidated (an empty text too). The deck is not
  // alive while this screen shows, so nothing reconnects per keystroke.
  connect(hub_, &QLineEdit::textEdited, model_, &SettingsModel::setHubUrl);
  module->body()->addWidget(hub_);
  auto* hint = style::label(QStringLiteral("WebSocket API endpoint used for command forwarding and status reporting."),
                            style::ui(12), style::kMuted, module);
  hint->setWordWrap(true);
  module->body()->addWidget(hint);
  return module;
}

QWidget* SettingsScreen::buildDisplay() {
  auto* module = new ModuleFrame(QStringLiteral("MODULE 03"), QStringLiteral("DISPLAY"));
  auto* row = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(
      style::label(QStringLiteral("CRT SCANLINES"), style::mono(12, QFont::Bold, 1.5), style::kIvory, module));
  auto* line = style::label(QStringLiteral("Camera raster simulation"), style::ui(12), style::kMuted, module);
  descriptions_ << line;
  texts->addWidget(line);
  row->addLayout(texts, 1);
  crt_ = new ToggleSwitch(QStringLiteral("Enable camera CRT scanline overlay"), style::kAmber, module, true);
  // Only a click reaches the model; refreshSettings() uses setChecked(), which does not emit
  // clicked.
  connect(crt_, &QAbstractButton::clicked, model_, &SettingsModel::setCrtOverlay);
  row->addWidget(crt_, 0, Qt::AlignVCenter);
  module->body()->addLayout(row);
  return module;
}

// The first row shows qVersion(), the version of the Qt library loaded at run time, which can
// differ from the one the program was compiled against.
QWidget* SettingsScreen::buildDiagnostics() {
  auto* module = new ModuleFrame(QStringLiteral("DIAGNOSTICS"), QStringLiteral("INTERFACES"));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(6);
  // Constant texts: nothing is measured. The first row names the toolkit this console runs on.
  const QList<std::pair<QString, QString>> rows{
      {QStringLiteral("QT CORE"), QStringLiteral("V") + QString::fromLatin1(qVersion())},
      {QStringLiteral("WEBGL ENGINE"), QStringLiteral("ACTIVE")},
      {QStringLiteral("AUDIO BUS"), QStringLiteral("READY")},
      {QStringLiteral("KEYBOARD DRIVER"), QStringLiteral("LISTENING")},
  };
  for (int i = 0; i < rows.size(); ++i) {
    grid->addWidget(style::label(rows[i].first, style::mono(11, QFont::Normal, 1.5), style::kMuted, module), i, 0);
    auto* value = style::label(rows[i].second, style::mono(11, QFont::Bold, 1.5), style::kGreen, module);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(value, i, 1);
  }
  module->body()->addLayout(grid);
  return module;
}

// Safe to repeat at any time: it reads everything from the root's record through the model,
// whichever setting changed, including changes that began in one of these widgets.
void SettingsScreen::refreshSettings() {
  music_->setChannel(model_->settings().musicEnabled, model_->musicLevel());
  sfx_->setChannel(model_->settings().sfxEnabled, model_->sfxLevel());
  crt_->setChecked(model_->settings().crtOverlay);
  // setText() moves the cursor to the end and drops the undo history. While the operator types,
  // the record already holds the same text, so the field is left alone and the cursor stays in
  // place.
  if (hub_->text() != model_->settings().hubUrl) hub_->setText(model_->settings().hubUrl);
  refreshMicrophones();
}

// Serves both a changed setting and a changed device list. Entries are replaced only when they
// differ, so an unrelated settings change does not disturb the list.
void SettingsScreen::refreshMicrophones() {
  const auto choices = model_->microphoneChoices();
  const int current = model_->currentMicrophone();
  // An equal count is not enough. When the stored microphone "USB Mic" is unplugged, the list has
  // two entries before and after, but the second now reads "USB Mic (disconnected)"; comparing
  // text and id finds that.
  bool same = microphones_->count() == choices.size();
  for (int i = 0; same && i < choices.size(); ++i)
    same = microphones_->itemText(i) == choices[i].text && microphones_->itemData(i).toString() == choices[i].id;
  if (!same) {
    // clear() and the first addItem() both move the current index; the blocker keeps these passing
    // states from being announced.
    const QSignalBlocker quiet(microphones_);
    microphones_->clear();
    for (const auto& choice : choices) microphones_->addItem(choice.text, choice.id);
  }
  // After a rebuild the combo box stands on entry 0, so a stored microphone further down has to be
  // selected again.
  if (microphones_->currentIndex() != current) {
    const QSignalBlocker quiet(microphones_);
    microphones_->setCurrentIndex(current);
  }
}

void SettingsScreen::refreshSession() {
  update_->model().setSession(root_.session().authToken(), root_.session().profile());
}

// Dropping the old backdrop makes the next paint create one of the new size. The layout is worked
// out again only if the width crossed one of the limits.
void SettingsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  backdrop_ = QPixmap();
  applyDensity();
}

// The limits are inclusive: 1051 px gives 0, 1050 gives 1, 820 gives 2 and 620 gives 3. density_
// starts at -1, which matches none of these, so the first call always does the full layout; later
// calls with the same density return at once.
void SettingsScreen::applyDensity() {
  const int w = width();
  const int density = w <= 620 ? 3 : w <= 820 ? 2 : w <= 1050 ? 1 : 0;
  if (density == density_) return;
  density_ = density;
  const bool single = density >= 2;
  body_->setDirection(single ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  // Stretch works along the layout's direction. With the columns stacked it would share out height
  // instead of width, so it is set to 0 and each part takes the height it needs.
  body_->setStretch(0, single ? 0 : kMainStretch);
  body_->setStretch(1, single ? 0 : (density == 1 ? kSideStretchNarrow : kSideStretchWide));
  QWidget* sideHost = side_->parentWidget();
  sideHost->setMinimumWidth(single ? 0 : kSideMinimum);
  // The side modules stand in one column beside the main one, two by two under it.
  for (QWidget* module : sideModules_) side_->removeWidget(module);
  // Stacked, modules 0 to 3 go to (0,0), (0,1), (1,0) and (1,1); beside the main column they take
  // rows 0 to 3 of column 0. They were only taken out of the grid above, not deleted, so their
  // state survives the move.
  for (int i = 0; i < sideModules_.size(); ++i) {
    if (single)
      side_->addWidget(sideModules_[i], i / 2, i % 2, Qt::AlignTop);
    else
      side_->addWidget(sideModules_[i], i, 0, Qt::AlignTop);
  }
  side_->setRowStretch(single ? 2 : int(sideModules_.size()), 1);
  music_->setStacked(density >= 1);
  sfx_->setStacked(density >= 1);
  const bool smallest = density == 3;
  // At the smallest width only the arrow is left; the accessible name set in build() still tells
  // where the button leads.
  back_->setText(smallest ? QStringLiteral("\u2190") : QStringLiteral("\u2190  BACK"));
  storageNote_->setVisible(!smallest);
  channelCount_->setVisible(!smallest);
  for (QLabel* d : descriptions_) d->setVisible(!smallest);
  music_->setDescriptionsShown(!smallest);
  sfx_->setDescriptionsShown(!smallest);
}

// The backdrop is kept between paints and made again only when its size no longer matches. Only
// the damaged rectangles are copied, each from the same place in the pixmap, so a small change on
// the page does not redraw the whole picture.
void SettingsScreen::paintEvent(QPaintEvent* event) {
  if (backdrop_.size() != size()) backdrop_ = style::backdrop(size());
  QPainter p(this);
  for (const QRect& r : event->region()) p.drawPixmap(r, backdrop_, r);
}

}  // namespace pelorin::settings
