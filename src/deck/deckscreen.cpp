/*
 * Lays out the operator's deck and keeps its widgets in step with the DeckModel it owns. Input
 * travels one way: buttons, sliders and the message field call the model, its drive controls, its
 * robot picker or its chat. State travels back through their signals into refresh(),
 * refreshTelemetry(), refreshChat(), refreshPictures() and openRoster(), which write it into the
 * widgets. Since refresh() runs on every model change, it must be cheap to repeat and must not
 * send values back as input. The constructor builds the widgets, then connects them, then starts
 * the model; the destructor shuts the model down before the widgets go.
 */
#include "deck/deckscreen.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <tuple>

#include "core/logging.h"
#include "deck/capturebar.h"
#include "deck/crewchat.h"
#include "deck/deckaccessible.h"
#include "deck/deckannouncements.h"
#include "deck/deckkeyfilter.h"
#include "deck/deckmodel.h"
#include "deck/drivepad.h"
#include "deck/hubdecklink.h"
#include "deck/keylistoverlay.h"
#include "deck/lightpanel.h"
#include "deck/rosterpicker.h"
#include "deck/servopanel.h"
#include "deck/speakerdialog.h"
#include "deck/terminal/hubterminallink.h"
#include "deck/terminal/scannerpanel.h"
#include "deck/terminal/vostrelterminalmodel.h"
#include "deck/videobezel.h"
#include "hub/controltables.h"
#include "profiles/setupeditordialog.h"
#include "profiles/setupeditormodel.h"
#include "shell/elidinglabel.h"
#include "shell/focushandoff.h"
#include "shell/picturefetch.h"
#include "shell/soundmanager.h"
#include "shell/theme.h"

namespace pelorin::deck {

namespace {

using namespace shell::theme;

// QColor::name() gives "#rrggbb", so any transparency in a theme colour is lost in the sheet.
QString rgb(const QColor& c) {
  return c.name();
}

// The deck's own sheet, in the theme's colours: panels, tumbler and key-cap buttons.
QString deckStyle() {
  // The first arg() call fills the nine lowest place markers, %1 to %9, in one pass and leaves
  // %10; the second call then fills %10 as the lowest one left. Markers are matched by rank, not
  // by their written number: dropping the last use of %9, say, would put the ninth colour into
  // %10. Keep every number in use, or renumber the sheet together with both argument lists.
  return QStringLiteral(
             "#deckScreen { background: %1; }"
             "QFrame[role=\"panel\"] { background: %2; border: 1px solid %3; }"
             "QPushButton { background: %1; color: %4; border: 1px solid %3; padding: 6px 10px;"
             "  font-family: '%7'; font-size: 12px; letter-spacing: 1px; }"
             "QPushButton:hover { border-color: %5; }"
             "QPushButton:disabled { color: %6; border-color: %2; }"
             "QPushButton:checked, QPushButton[lit=\"true\"] { background: %5; color: %1; border-color: %5; }"
             "QPushButton#brake { color: %8; border: 1px solid %8; font-weight: 700; min-height: 36px; }"
             "QPushButton#brake[lit=\"true\"] { background: %8; color: %1; }"
             "QLineEdit { background: %1; color: %4; border: 1px solid %3; padding: 6px; font-family: '%7'; }"
             "QListWidget { background: %2; color: %4; border: 1px solid %5; font-family: '%7'; }"
             "QListWidget::item:selected { color: %9; background: %3; }"
             "QListWidget::item:focus { border: 1px solid %10; }"
             "QSlider::groove:horizontal { height: 4px; background: %3; }"
             "QSlider::handle:horizontal { width: 10px; margin: -6px 0; background: %5; }"
             // The focus ring: two pixels in the warm tone (hover is the accent), the padding one
             // less so that nothing moves.
             "QPushButton:focus, QPushButton#brake:focus { border: 2px solid %10; padding: 5px 9px; }"
             "QPushButton:checked:focus, QPushButton[lit=\"true\"]:focus { border: 2px solid %1; }"
             "QLineEdit:focus { border: 2px solid %10; padding: 5px; }"
             "QSlider:focus, QListWidget:focus { border: 1px solid %10; }")
      .arg(rgb(kBgDarker), rgb(kPanel), rgb(kLine), rgb(kText), rgb(kAccent), rgb(kMuted),
           QString::fromLatin1(kMonoFont), rgb(kNeonRed), rgb(kNeonGreen))
      .arg(rgb(kWarm));
}

// The "role" property is what the sheet's QFrame[role="panel"] rule matches. It is set at
// creation, before the frame is first styled, so no repolish is needed.
QFrame* panel(QWidget* parent, const QString& accessibleName) {
  auto* f = new QFrame(parent);
  f->setProperty("role", "panel");
  f->setAccessibleName(accessibleName);
  return f;
}

QLabel* caption(const QString& text, QWidget* parent, int px = 10, const QColor& colour = kMuted) {
  return label(text, px, colour, parent, true);
}

// A caption whose text may be longer than its room (peer names, statuses): cut with "…", the
// whole text as its tooltip; it never widens the deck.
QLabel* fitCaption(QWidget* parent, int px = 10, const QColor& colour = kMuted) {
  auto* l = new shell::ElidingLabel(parent);
  l->setFont(shell::theme::font(px, true));
  setColour(l, colour);
  l->setAttribute(Qt::WA_TranslucentBackground);
  return l;
}

// A picture cropped to fill a square of `px` logical pixels, sharp at the screen's pixel ratio.
QPixmap squareOf(const QPixmap& picture, int px, qreal dpr) {
  // Works in device pixels and labels the result with the ratio at the end. With px 32 and dpr 1.5
  // the target is 48: a 200 by 100 picture is scaled to 96 by 48, then the middle 48 columns are
  // cut out from x = 24, and the ratio makes the result measure 32 logical pixels again.
  const int device = qRound(px * dpr);
  QPixmap scaled = picture.scaled(device, device, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  scaled = scaled.copy((scaled.width() - device) / 2, (scaled.height() - device) / 2, device, device);
  scaled.setDevicePixelRatio(dpr);
  return scaled;
}

// The icons of a robot without a portrait and of an operator without an avatar, in line art.
QPixmap lineIcon(int px, bool robot, qreal dpr) {
  QPixmap pm(qRound(px * dpr), qRound(px * dpr));
  // Set before the painter is opened, so that all drawing below is in logical pixels and comes out
  // sharp on a dense screen.
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The stroke grows with the icon, 2 pixels at px 32, but is held at 1 or more so that small
  // icons keep a visible line.
  p.setPen(QPen(kAccent, std::max(1.0, px / 16.0)));
  p.setBrush(Qt::NoBrush);
  // The art is drawn on a grid of 32 by 32 units. At px 48 a unit is 1.5, so the robot's head
  // starts at (10.5, 15) and measures 27 by 22.5.
  const qreal u = px / 32.0;
  if (robot) {
    p.drawRoundedRect(QRectF(7 * u, 10 * u, 18 * u, 15 * u), 3 * u, 3 * u);  // head
    p.drawLine(QPointF(16 * u, 10 * u), QPointF(16 * u, 5 * u));             // antenna
    p.drawEllipse(QPointF(16 * u, 4 * u), 1.5 * u, 1.5 * u);
    p.drawEllipse(QPointF(12 * u, 16 * u), 2 * u, 2 * u);  // eyes
    p.drawEllipse(QPointF(20 * u, 16 * u), 2 * u, 2 * u);
    p.drawLine(QPointF(12 * u, 21 * u), QPointF(20 * u, 21 * u));  // mouth
    p.drawLine(QPointF(4 * u, 15 * u), QPointF(4 * u, 20 * u));    // ears
    p.drawLine(QPointF(28 * u, 15 * u), QPointF(28 * u, 20 * u));
  } else {
    p.drawEllipse(QPointF(16 * u, 11 * u), 5.5 * u, 5.5 * u);       // head
    // Qt counts arc angles in sixteenths of a degree, so this is 0 to 180 degrees: the upper half
    // of the ellipse. Its lower half would run past the 32-unit grid but is never drawn.
    p.drawArc(QRectF(6 * u, 19 * u, 20 * u, 16 * u), 0, 180 * 16);  // shoulders
  }
  return pm;
}

// Changes the "lit" look of a button. Qt does not re-evaluate property selectors when a dynamic
// property changes, so the style is taken off and put on again by hand. The early return keeps
// frequent refreshes from repolishing, and from notifying, when nothing changed; a button that
// never had the property counts as not lit.
void setLit(QPushButton* b, bool lit) {
  if (b->property("lit").toBool() == lit) return;
  b->setProperty("lit", lit);
  b->style()->unpolish(b);
  b->style()->polish(b);
  notifyDeckButtonState(b);
}

}  // namespace

// The order matters throughout: the builders create the members that later lines use, the
// connections come before start() so that no signal of the starting model is missed, and the
// refreshes at the end fill the widgets.
DeckScreen::DeckScreen(std::unique_ptr<DeckModel> model, shell::SoundManager* sound, QWidget* parent,
                       host::HostServices* host, shell::PhysicalKeys* keys)
    : QWidget(parent), model_(std::move(model)), sound_(sound), host_(host) {
  setObjectName(QStringLiteral("deckScreen"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(deckStyle());

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 12, 16, 12);
  root->setSpacing(10);
  root->addWidget(buildHeader());
  auto* body = new QHBoxLayout;
  body->setSpacing(12);
  auto* left = new QVBoxLayout;
  left->setSpacing(10);
  video_ = new VideoBezel(*model_, this);
  left->addWidget(video_, 1);
  left->addWidget(buildControls());
  body->addLayout(left, 3);
  // The proximity scanner and its comms terminal (one per deck; the adapter is pointed at each
  // new link), above the crew chat.
  termLink_ = std::make_unique<terminal::HubTerminalLink>();
  // The link and the terminal model need each other: the model takes the link when it is made, and
  // the link learns of the model through attach() just after.
  terminal_ = std::make_unique<terminal::VostrelTerminalModel>(*termLink_, model_->clock(), model_->log());
  termLink_->attach(*terminal_);
  auto* column = new QWidget(this);
  column->setAccessibleName(QStringLiteral("Communications and proximity systems"));
  auto* right = new QVBoxLayout(column);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(10);
  // The panel takes the sound manager by reference, so a deck without sound gets no scanner panel.
  // The terminal model exists either way and goes on following the deck's state.
  if (sound_) {
    scanner_ = new terminal::ScannerPanel(*terminal_, *sound_, model_->clock(), model_->robotId(), column);
    right->addWidget(scanner_);
  }
  right->addWidget(buildChat(), 1);
  body->addWidget(column, 1);
  root->addLayout(body, 1);

  // Must come after buildControls(), which creates the speaker_ button passed here.
  speakerDialog_ = new SpeakerDialog(*model_, speaker_, this);
  keyList_ = new KeyListOverlay(*model_, this);

  DeckModel& m = *model_;
  connect(&m, &DeckModel::changed, this, &DeckScreen::refresh);
  // Telemetry and drive reports take the short path, which touches two labels, instead of the full
  // refresh().
  connect(&m, &DeckModel::telemetryChanged, this, &DeckScreen::refreshTelemetry);
  connect(&m, &DeckModel::driveReportChanged, this, &DeckScreen::refreshTelemetry);
  connect(&m.chat(), &CrewChat::changed, this, &DeckScreen::refreshChat);
  connect(&m.picker(), &RosterPicker::openChanged, this, &DeckScreen::openRoster);
  connect(&m.picker(), &RosterPicker::changed, this, &DeckScreen::refreshPictures);
  connect(&m, &DeckModel::linkRebuilt, this, [this] {
    // The cast gives null when there is no link or when it is of another kind; the terminal is
    // then left without a hub.
    auto* link = qobject_cast<HubDeckLink*>(model_->link());
    termLink_->setHub(link ? &link->hubLink() : nullptr);  // resets and hides the terminal
  });
  // The model is told when the terminal shows or hides, so the deck's state can take it into
  // account.
  connect(terminal_.get(), &terminal::VostrelTerminalModel::visibleChanged, this,
          [this](bool visible) { model_->setTerminalVisible(visible); });
  connect(&m, &DeckModel::cue, this, [this](DeckCue c) {
    if (!sound_) return;
    c == DeckCue::Click ? sound_->playClick() : sound_->playWarning();
  });
  // Quitting while the deck is open runs its teardown (stops first) before anything else goes.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { model_->shutDown(); });
  // Made once every widget exists, because the filter is handed the whole deck; the destructor
  // drops it before any widget goes.
  keys_ = std::make_unique<DeckKeyFilter>(m, *this, keys);
  keys_->setTerminal(terminal_.get());
  announcements_ = std::make_unique<DeckAnnouncements>(m, *terminal_, *this);
  m.start();
  // Called directly, so the first contents of the widgets do not depend on start() having emitted
  // anything.
  refresh();
  refreshChat();
}

// The teardown runs here, while every widget still stands: keys off, the list gone, then the
// model's stops and link close. The children go afterwards and reach the model no more.
DeckScreen::~DeckScreen() {
  // Announcements and the key filter both hold the model and the deck by reference. They go first,
  // so that the changes caused by the shutdown below are neither announced nor met by key input.
  announcements_.reset();
  keys_.reset();
  // A fetch leaves this map before it is scheduled for deletion, so what is still listed here is
  // running and is deleted exactly once.
  qDeleteAll(fetches_);  // cancels the requests; nothing is reported any more
  fetches_.clear();
  termLink_->setHub(nullptr);
  // The filter is removed before hide(); otherwise the Hide event would reach eventFilter() and
  // close the picker in the middle of the teardown.
  roster_->removeEventFilter(this);
  roster_->hide();
  setDeckPopupList(trigger_, nullptr);
  // The key list overlay stops hearing the model here. The deck's own slots stay connected through
  // shutDown(), which is sound because the widgets and the terminal they write to still exist.
  model_->disconnect(keyList_);
  model_->shutDown();
  // The scanner panel draws the terminal model, which goes with the members below.
  delete scanner_;
  scanner_ = nullptr;
  // The child widgets are deleted by the base class after this class's members, the model among
  // them, are gone. A signal sent by a child at that point would run a lambda on destroyed
  // members, so every connection from a child to the deck is cut here.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

QPushButton* DeckScreen::padButton(hub::Direction direction) const {
  return drivePad_->button(direction);
}

QPushButton* DeckScreen::brakeButton() const {
  return drivePad_->brake();
}

// Creates the header row: brand, robot trigger, uptime, link buttons and operator card. Texts that
// depend on state stay empty or "--" until refresh() fills them.
QWidget* DeckScreen::buildHeader() {
  auto* header = panel(this, QStringLiteral("Deck header"));
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(14, 8, 14, 8);
  auto* brand = new QVBoxLayout;
  brand->addWidget(caption(QStringLiteral("OSTELMAR OPERATOR DECK"), header));
  brand->addWidget(label(QStringLiteral("BRONTAL CONTROL"), 20, kText, header, false, 700));
  h->addLayout(brand);
  h->addSpacing(18);

  trigger_ = new QPushButton(header);
  setDeckButtonRole(trigger_, DeckButtonRole::Popup);
  trigger_->setObjectName(QStringLiteral("active-brontal-trigger"));
  trigger_->setMinimumWidth(240);
  trigger_->setMaximumWidth(560);
  // The button's own size hint knows nothing of the labels inside: it takes the header's spare room.
  trigger_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* t = new QHBoxLayout(trigger_);
  t->setContentsMargins(10, 4, 10, 4);
  t->setSpacing(10);
  triggerPortrait_ = new QLabel(trigger_);
  triggerPortrait_->setFixedSize(kPortraitPx, kPortraitPx);
  // The portrait and the labels lie on top of the button. Without this flag they would receive the
  // mouse themselves instead of leaving hover and clicks to the button.
  triggerPortrait_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  t->addWidget(triggerPortrait_);
  auto* texts = new QVBoxLayout;
  // The name is cut when long, the id never.
  auto* nameRow = new QHBoxLayout;
  nameRow->setSpacing(0);
  triggerName_ = fitCaption(trigger_, 13, kText);
  triggerId_ = caption({}, trigger_, 13, kText);
  nameRow->addWidget(triggerName_);
  nameRow->addWidget(triggerId_);
  nameRow->addStretch(1);
  triggerStatus_ = fitCaption(trigger_, 10, kAccent);
  for (QLabel* l : {triggerName_, triggerId_, triggerStatus_}) l->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  texts->addLayout(nameRow);
  texts->addWidget(triggerStatus_);
  t->addLayout(texts, 1);
  trigger_->setMinimumHeight(56);
  // The click only toggles the picker. The list opens or closes when the picker's openChanged
  // comes back to openRoster(), so picker and list share one path whoever asks.
  connect(trigger_, &QPushButton::clicked, this, [this] { model_->picker().toggle(); });
  h->addWidget(trigger_, 1);

  roster_ = new QListWidget(this);
  // As a popup the list is a window of its own: it is placed in screen coordinates and closes on a
  // press outside it. It remains a child of the deck, which owns it and gives it the style sheet.
  roster_->setWindowFlags(Qt::Popup);
  roster_->setAccessibleName(QStringLiteral("Available Brontales"));
  roster_->setObjectName(QStringLiteral("control-brontal-roster"));
  roster_->setIconSize(QSize(kListPortraitPx, kListPortraitPx));
  // The selection is the active robot, whatever the arrows point at (the cursor, shown by its
  // ring): an assistive tool reads "selected" on the robot in use.
  roster_->setSelectionMode(QAbstractItemView::NoSelection);
  setDeckPopupList(trigger_, roster_);
  connect(roster_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { model_->picker().choose(item->data(Qt::UserRole).toString()); });
  // eventFilter() watches the list for its hiding and for the Enter and Space keys.
  roster_->installEventFilter(this);
  h->addSpacing(18);

  auto* up = new QVBoxLayout;
  up->addWidget(caption(QStringLiteral("UPTIME"), header));
  uptime_ = caption(QStringLiteral("--"), header, 14, kText);
  up->addWidget(uptime_);
  h->addLayout(up);
  h->addStretch(1);

  auto* actions = new QWidget(header);
  actions->setAccessibleName(QStringLiteral("Link and navigation controls"));
  auto* a = new QHBoxLayout(actions);
  a->setContentsMargins(0, 0, 0, 0);
  // The three buttons share this parent, which keepDeckFocus() finds again through
  // menu_->parentWidget(). Moving one of them elsewhere would break up that focus group.
  setup_ = new QPushButton(QStringLiteral("SETUP"), actions);
  relink_ = new QPushButton(QStringLiteral("RELINK"), actions);
  menu_ = new QPushButton(QStringLiteral("MENU  ESC"), actions);
  menu_->setAccessibleName(QStringLiteral("Back to the menu"));
  menu_->setAccessibleDescription(QStringLiteral("Key Escape; F1 lists every key of the deck"));
  for (QPushButton* b : {setup_, relink_, menu_}) a->addWidget(b);
  connect(setup_, &QPushButton::clicked, this, [this] { model_->openSetup(); });
  connect(relink_, &QPushButton::clicked, this, [this] { model_->relink(); });
  connect(menu_, &QPushButton::clicked, this, [this] { model_->requestExit(); });
  h->addWidget(actions);
  h->addSpacing(12);

  avatar_ = new QLabel(header);
  avatar_->setFixedSize(kPortraitPx, kPortraitPx);
  h->addWidget(avatar_);
  h->addSpacing(6);
  operator_ = fitCaption(header, 12, kText);
  operator_->setMaximumWidth(220);
  h->addWidget(operator_);
  return header;
}

// Creates the row of drive, power, lighting and optics columns. DrivePad, ServoPanel and
// LightPanel get the model's DriveControls directly; the sliders and buttons made here call the
// model through lambdas and are brought up to date by refresh().
QWidget* DeckScreen::buildControls() {
  auto* controls = panel(this, QStringLiteral("Brontal controls"));
  auto* row = new QHBoxLayout(controls);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(18);

  // Drive: the pad in the order Up, Left, Down, Right, BRAKE, and what the robot reports.
  auto* drive = new QVBoxLayout;
  drive->addWidget(caption(QStringLiteral("DRIVE"), controls));
  drivePad_ = new DrivePad(model_->controls(), controls);
  drive->addWidget(drivePad_);
  report_ = fitCaption(controls);
  drive->addWidget(report_);
  drive->addStretch(1);
  row->addLayout(drive);

  // Powers.
  auto* powers = new QVBoxLayout;
  powers->addWidget(caption(QStringLiteral("POWER"), controls));
  // Makes one titled power slider with its value label and stores both in the members passed by
  // reference. The setter is a pointer to a DriveControls method, so both powers share this code.
  auto slider = [&](const QString& title, const QString& name, QSlider*& s, QLabel*& value, auto setter) {
    powers->addWidget(caption(title, controls, 10, kText));
    auto* line = new QHBoxLayout;
    s = new QSlider(Qt::Horizontal, controls);
    // A new slider stands at 0, so this range lifts it to 20. That happens before valueChanged is
    // connected, and so building the deck writes no power into the controls.
    s->setRange(20, 100);
    s->setSingleStep(10);
    s->setPageStep(10);
    s->setAccessibleName(name);
    s->setMinimumWidth(120);
    value = caption({}, controls, 12, kText);
    connect(s, &QSlider::valueChanged, this, [this, setter](int v) { (model_->controls().*setter)(v); });
    // A focused slider takes the arrow keys for itself, so it gives up the focus once the mouse
    // lets go. Changes made from the keyboard do not emit sliderReleased, so someone working with
    // the keys keeps the focus. The pointer is captured by value, since the reference parameter
    // ends with this call.
    connect(s, &QSlider::sliderReleased, this, [this, s] {
      if (sound_) sound_->playClick();
      s->clearFocus();
    });
    line->addWidget(s);
    line->addWidget(value);
    powers->addLayout(line);
  };
  slider(QStringLiteral("FORWARD"), QStringLiteral("Forward drive power"), forward_, forwardValue_,
         &DriveControls::setDrivePower);
  slider(QStringLiteral("TURN / REVERSE"), QStringLiteral("Turning and reverse drive power"), maneuver_, maneuverValue_,
         &DriveControls::setManeuverPower);
  // The servo under the powers.
  powers->addSpacing(6);
  servo_ = new ServoPanel(model_->controls(), controls);
  powers->addWidget(servo_);
  powers->addStretch(1);
  row->addLayout(powers);

  // Lighting.
  auto* lighting = new QVBoxLayout;
  lighting->addWidget(caption(QStringLiteral("LIGHTING"), controls));
  lights_ = new LightPanel(model_->controls(), controls);
  lighting->addWidget(lights_);
  lighting->addStretch(1);
  row->addLayout(lighting);

  // Optics, the audio row and standby.
  auto* optics = new QVBoxLayout;
  optics->addWidget(caption(QStringLiteral("OPTICS"), controls));
  auto* resolutions = new QWidget(controls);
  resolutions->setAccessibleName(QStringLiteral("Stream resolution"));
  auto* res = new QHBoxLayout(resolutions);
  res->setContentsMargins(0, 0, 0, 0);
  res->setSpacing(4);
  // The buttons are appended in the order of resolutionModes(), and refresh() pairs them by index
  // with the model's resolutionKeys(). The two orders must stay the same, or a button would show
  // one mode and choose another.
  for (const hub::ResolutionMode& mode : hub::resolutionModes()) {
    auto* b = new QPushButton(resolutions);
    setDeckButtonRole(b, DeckButtonRole::Radio);
    const int code = mode.code;
    connect(b, &QPushButton::clicked, this, [this, code] { model_->chooseResolution(code); });
    res->addWidget(b);
    resolutions_.append(b);
  }
  // The robot's opt-in: on low bandwidth the lower profile is chosen by itself.
  autoLowBandwidth_ = new QPushButton(QStringLiteral("AUTO"), resolutions);
  autoLowBandwidth_->setAccessibleName(QStringLiteral("Lower the resolution by itself on low bandwidth"));
  autoLowBandwidth_->setToolTip(autoLowBandwidth_->accessibleName());
  setDeckButtonRole(autoLowBandwidth_, DeckButtonRole::ModelToggle);
  // The click asks the model for the opposite of its present value; the lit state follows from the
  // model in refresh(), not from the click.
  connect(autoLowBandwidth_, &QPushButton::clicked, this,
          [this] { model_->setAutoLowBandwidth(!model_->autoLowBandwidth()); });
  res->addWidget(autoLowBandwidth_);
  optics->addWidget(resolutions);
  // The audio row: MIC, SPEAKER, the volume and the status line, named as one group.
  audioRow_ = new QWidget(controls);
  auto* audioBox = new QVBoxLayout(audioRow_);
  audioBox->setContentsMargins(0, 0, 0, 0);
  auto* audio = new QHBoxLayout;
  // Created under the controls panel, but laying the audio buttons and the volume widgets out
  // inside audioRow_ makes them its children. That is what places them in the group refresh()
  // names.
  mic_ = new QPushButton(QStringLiteral("MIC"), controls);
  speaker_ = new QPushButton(QStringLiteral("SPEAKER"), controls);
  connect(mic_, &QPushButton::clicked, this, [this] { model_->toggleMicrophone(); });
  connect(speaker_, &QPushButton::clicked, this, [this] { model_->openSoundDialog(); });
  audio->addWidget(mic_);
  audio->addWidget(speaker_);
  audioBox->addLayout(audio);
  auto* volumeRow = new QHBoxLayout;
  volume_ = new QSlider(Qt::Horizontal, controls);
  volume_->setRange(0, 100);
  volume_->setSingleStep(1);
  volume_->setAccessibleName(QStringLiteral("Speaker volume"));
  // Every step of a drag is passed on as input, and the release is reported separately through
  // volumeReleased(), so the model can tell a value in motion from a final one.
  connect(volume_, &QSlider::valueChanged, this, [this](int v) { model_->setVolumeInput(v); });
  connect(volume_, &QSlider::sliderReleased, this, [this] {
    model_->volumeReleased();
    volume_->clearFocus();
  });
  volumeValue_ = caption({}, controls, 10, kText);
  confirmedVolume_ = caption({}, controls, 10);
  confirmedVolume_->setAccessibleName(QStringLiteral("Robot speaker volume"));
  volumeRow->addWidget(volume_, 1);
  volumeRow->addWidget(volumeValue_);
  volumeRow->addWidget(confirmedVolume_);
  audioBox->addLayout(volumeRow);
  audioStatus_ = fitCaption(controls);
  audioBox->addWidget(audioStatus_);
  optics->addWidget(audioRow_);
  standby_ = new QPushButton(controls);
  connect(standby_, &QPushButton::clicked, this, [this] { model_->toggleStandby(); });
  optics->addWidget(standby_);
  optics->addStretch(1);
  // Kept so that attachCapture() can add its bar to this column later.
  optics_ = optics;
  row->addLayout(optics);
  row->addStretch(1);
  return controls;
}

// Adds the capture controls after construction, once only: a second call changes nothing, even
// with another capture object. The bar goes in front of the closing stretch. With caption,
// resolutions, audio row, standby and stretch the column has five items, so the bar lands at index
// 4, just below standby.
void DeckScreen::attachCapture(DeckCapture& capture) {
  if (captureBar_) return;
  captureBar_ = new CaptureBar(*model_, capture, *video_, this);
  optics_->insertWidget(optics_->count() - 1, captureBar_);
}

// Creates the chat column: channel tabs, the message feed and the composer. refreshChat() fills in
// the tab texts, the feed and the placeholder.
QWidget* DeckScreen::buildChat() {
  auto* chat = panel(this, QStringLiteral("Crew chat"));
  chat->setMinimumWidth(300);
  auto* v = new QVBoxLayout(chat);
  v->setContentsMargins(12, 10, 12, 10);
  v->addWidget(caption(QStringLiteral("COMMUNICATIONS // CREW CHAT"), chat));
  auto* tabRow = new QHBoxLayout;
  for (const CrewChat::Channel& c : CrewChat::channels()) {
    auto* b = new QPushButton(chat);
    setDeckButtonRole(b, DeckButtonRole::PageTab);
    // Copied, because the lambda outlives the loop variable.
    const QString id = c.id;
    connect(b, &QPushButton::clicked, this, [this, id] {
      if (sound_) sound_->playClick();
      model_->chat().selectChannel(id);
    });
    tabRow->addWidget(b);
    tabs_.append(b);
  }
  v->addLayout(tabRow);
  auto* scroll = new QScrollArea(chat);
  // Makes the feed label take the width of the view, which its word wrap needs; only its height
  // then grows with the messages.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  scroll->setAccessibleName(QStringLiteral("Crew chat messages"));
  feed_ = caption({}, scroll, 12, kText);
  feed_->setWordWrap(true);
  feed_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  scroll->setWidget(feed_);
  v->addWidget(scroll, 1);
  auto* composerRow = new QHBoxLayout;
  composerRow->addWidget(caption(QStringLiteral(">"), chat, 14, kAccent));
  composer_ = new QLineEdit(chat);
  composer_->setObjectName(QStringLiteral("chatComposer"));
  send_ = new QPushButton(QStringLiteral("SEND"), chat);
  send_->setAccessibleName(QStringLiteral("Send mock message"));
  auto sendNow = [this] {
    // A refused message ends here: no click is heard and the typed text stays for correction.
    // Return in the field gets here even while SEND is disabled, so this result, not the button,
    // decides.
    if (!model_->chat().send(composer_->text())) return;
    if (sound_) sound_->playClick();
    composer_->clear();
  };
  connect(send_, &QPushButton::clicked, this, sendNow);
  connect(composer_, &QLineEdit::returnPressed, this, sendNow);
  connect(composer_, &QLineEdit::textChanged, this,
          [this](const QString& t) { send_->setEnabled(CrewChat::canSend(t)); });
  // An empty field emits no textChanged at the start, so the button has to be disabled once by
  // hand.
  send_->setEnabled(false);
  composerRow->addWidget(composer_, 1);
  composerRow->addWidget(send_);
  v->addLayout(composerRow);
  return chat;
}

// Rewrites the tabs, the feed and the composer's texts from the chat. Tab i belongs to channel i,
// since buildChat() made the tabs by walking the same channel list.
void DeckScreen::refreshChat() {
  const CrewChat& chat = model_->chat();
  for (int i = 0; i < tabs_.size(); ++i) {
    const auto& c = CrewChat::channels()[i];
    tabs_[i]->setText(c.label + QStringLiteral(" ") + chat.countText(c.id));
    setLit(tabs_[i], chat.currentChannel() == c.id);
  }
  // Each message becomes a line with author, time and callsign, then the body below it; an empty
  // line separates two messages. The whole feed is set as one text.
  QStringList lines;
  for (const CrewChat::Message& m : chat.messagesOf(chat.currentChannel()))
    lines << m.author + QStringLiteral("  ") + m.time + QStringLiteral("  ") + m.callsign + QLatin1Char('\n') + m.body;
  feed_->setText(lines.join(QStringLiteral("\n\n")));
  composer_->setPlaceholderText(chat.placeholder());
  composer_->setAccessibleName(chat.composerName());
}

// Copies the model's state into the widgets. It can run at any moment, also during a drag, so
// sliders are written only while not held and with their signals blocked.
void DeckScreen::refresh() {
  DeckModel& m = *model_;
  const RosterPicker& picker = m.picker();
  triggerName_->setText(picker.triggerName());
  triggerId_->setText(picker.triggerId().isEmpty() ? QString() : QStringLiteral("  ·  ") + picker.triggerId());
  triggerStatus_->setText(QStringLiteral("STATUS ● ") + picker.statusLabel());
  const QString triggerName = QStringLiteral("Active Brontal ") + picker.triggerName() +
                              (picker.triggerId().isEmpty() ? QString() : QStringLiteral(" ") + picker.triggerId());
  // Name and description are written only when they differ, so repeated refreshes raise no
  // accessibility change for the same text.
  if (trigger_->accessibleName() != triggerName) trigger_->setAccessibleName(triggerName);
  const QString triggerStatus = QStringLiteral("Status ") + picker.statusLabel();
  if (trigger_->accessibleDescription() != triggerStatus) trigger_->setAccessibleDescription(triggerStatus);
  const QColor tone = picker.statusTone() == QLatin1String("online")    ? kNeonGreen
                      : picker.statusTone() == QLatin1String("linking") ? kWarm
                                                                        : kMuted;
  // A new style sheet polishes the label again: only when the tone changes.
  if (tone != triggerTone_) {
    triggerTone_ = tone;
    setColour(triggerStatus_, tone);
  }
  refreshTelemetry();
  // While a stop is still pending the button keeps saying RELINK, even if the model is already
  // linking.
  relink_->setText(m.isLinking() && !m.stopPending() ? QStringLiteral("LINKING") : QStringLiteral("RELINK"));
  // Has to run before the setEnabled() calls below: as soon as a focused control is disabled, Qt
  // moves the focus on by itself and the group's own choice comes too late.
  keepDeckFocus();
  relink_->setEnabled(m.relinkEnabled());
  const QString name = m.inputs().operatorName.trimmed();
  operator_->setText(QStringLiteral("OPERATOR\n") + (name.isEmpty() ? QStringLiteral("--") : name));
  operator_->setAccessibleName(QStringLiteral("Operator ") + (name.isEmpty() ? QStringLiteral("unavailable") : name));
  refreshPictures();

  const bool enabled = m.controlsEnabled();
  const DriveControls& c = m.controls();
  for (auto [s, v, value] : {std::tuple{forward_, forwardValue_, c.settings().drivePower},
                             std::tuple{maneuver_, maneuverValue_, c.settings().maneuverPower}}) {
    // A slider under the operator's finger is left alone, or it would jump back during the drag.
    // Otherwise it takes the model's value with signals blocked, so that the value does not return
    // to the setter as if the operator had entered it.
    if (!s->isSliderDown() && s->value() != value) {
      const QSignalBlocker block(s);
      s->setValue(value);
    }
    s->setEnabled(enabled);
    v->setText(QString::number(value) + QLatin1Char('%'));
  }
  const auto keys = m.resolutionKeys();
  // Stops at the shorter of the two lists, so a differing number of keys and buttons cannot index
  // past either end.
  for (int i = 0; i < resolutions_.size() && i < keys.size(); ++i) {
    resolutions_[i]->setText(keys[i].label);
    resolutions_[i]->setAccessibleName(keys[i].accessibleName);
    resolutions_[i]->setEnabled(keys[i].enabled);
    setLit(resolutions_[i], keys[i].checked);
  }
  autoLowBandwidth_->setEnabled(m.isMediaPath());
  setLit(autoLowBandwidth_, m.autoLowBandwidth());
  mic_->setEnabled(m.micEnabled());
  mic_->setAccessibleName(m.micName());
  setLit(mic_, m.micOn());
  speaker_->setEnabled(m.speakerEnabled());
  speaker_->setAccessibleName(m.speakerName());
  audioStatus_->setText(m.audioStatus());
  audioRow_->setAccessibleName(m.audioRowName());
  volume_->setEnabled(m.volumeEnabled());
  // Same rule as for the power sliders: never during a drag, and never echoed back as input.
  if (!volume_->isSliderDown() && volume_->value() != m.volume()) {
    const QSignalBlocker block(volume_);
    volume_->setValue(m.volume());
  }
  volumeValue_->setText(QString::number(m.volume()) + QLatin1Char('%'));
  // The percentage above is the model's own volume; this label shows the value the model holds as
  // confirmed, so the two may differ for a while.
  confirmedVolume_->setText(QStringLiteral("ROBOT ") + m.confirmedVolumeText());
  standby_->setEnabled(m.isLinkReady());
  standby_->setText(m.standby() ? QStringLiteral("RESUME SYSTEMS\nRETURN TO ACTIVE MODE")
                                : QStringLiteral("ENTER STANDBY"));
  standby_->setAccessibleName(m.standby() ? QStringLiteral("Resume active systems")
                                          : QStringLiteral("Enter standby mode"));
  showSetupEditor(m.setupOpen());
  passToTerminal();
  // Disabling the deck itself disables everything in it after shutdown without touching the flags
  // set one by one above.
  setEnabled(!m.isShutDown());
}

// A focused control about to be disabled (the link went, a board without audio) hands the focus
// to its neighbour in its group, never to the next control of the deck (the chat's text field).
void DeckScreen::keepDeckFocus() {
  const DeckModel& m = *model_;
  // The flags must be the same conditions refresh() passes to setEnabled() right afterwards. SETUP
  // and MENU are simply true because refresh() does not disable them singly, which leaves this
  // group a place for the focus when RELINK goes out.
  shell::keepFocusInGroup({{setup_, true}, {relink_, m.relinkEnabled()}, {menu_, true}}, menu_->parentWidget());
  const bool enabled = m.controlsEnabled();
  shell::keepFocusInGroup({{forward_, enabled}, {maneuver_, enabled}}, forward_->parentWidget());
  // The resolution keys come first, then the audio controls and standby, which follows their order
  // on the screen from top to bottom.
  QList<std::pair<QWidget*, bool>> optics;
  const auto keys = m.resolutionKeys();
  for (int i = 0; i < resolutions_.size() && i < keys.size(); ++i) optics.append({resolutions_[i], keys[i].enabled});
  optics.append({{mic_, m.micEnabled()},
                 {speaker_, m.speakerEnabled()},
                 {volume_, m.volumeEnabled()},
                 {standby_, m.isLinkReady()}});
  shell::keepFocusInGroup(optics, mic_->parentWidget());
}

// Brings portrait, avatar and list icons up to date from pictures_, the cache keyed by address. An
// address not loaded yet shows the icon for now; loadPicture() calls back here when its picture
// arrives.
void DeckScreen::refreshPictures() {
  // A label is set again only when what it shows changes: a picture, or the icon ("").
  auto show = [this](QLabel* label, QString& shown, const QString& url, bool robot) {
    if (!url.isEmpty()) loadPicture(url);
    const QString now = pictures_.contains(url) ? url : QString();
    if (now == shown) return;
    shown = now;
    const qreal dpr = label->devicePixelRatioF();
    label->setPixmap(now.isEmpty() ? lineIcon(kPortraitPx, robot, dpr)
                                   : squareOf(pictures_.value(now), kPortraitPx, dpr));
  };
  const RosterPicker& picker = model_->picker();
  const auto selected = picker.selected();
  show(triggerPortrait_, triggerPortraitShown_, selected ? picker.portraitUrl(*selected) : QString(), true);
  show(avatar_, avatarShown_, model_->showAvatar() ? model_->inputs().operatorAvatarUrl.trimmed() : QString(), false);
  // Icons of a hidden list are left as they are; openRoster() calls this again once the list is
  // showing.
  if (!roster_->isVisible()) return;
  for (int i = 0; i < roster_->count(); ++i) {
    QListWidgetItem* item = roster_->item(i);
    const QString url = item->data(Qt::UserRole + 1).toString();
    const QString id = item->data(Qt::UserRole).toString();
    const bool failed = picker.imageFailed(id);
    const QString now = !failed && pictures_.contains(url) ? url : QString();
    // A new item has no recorded address, which reads as empty, just like "icon shown". The test
    // for a null icon tells the two apart, so that a new item gets its first drawing.
    if (item->data(Qt::UserRole + 2).toString() == now && !item->icon().isNull()) continue;
    item->setData(Qt::UserRole + 2, now);
    const qreal dpr = roster_->devicePixelRatioF();
    item->setIcon(QIcon(now.isEmpty() ? lineIcon(kListPortraitPx, true, dpr)
                                      : squareOf(pictures_.value(now), kListPortraitPx, dpr)));
  }
}

// Starts one request per address: an empty one, one already cached and one still under way are
// skipped. Robots that share a portrait therefore share the download.
void DeckScreen::loadPicture(const QString& url) {
  if (url.isEmpty() || pictures_.contains(url) || fetches_.contains(url)) return;
  auto* fetch = new shell::PictureFetch(host_, QUrl(url), this);
  fetches_.insert(url, fetch);
  connect(fetch, &shell::PictureFetch::loaded, this, [this, fetch, url](const QPixmap& picture) {
    // Out of the map first, so the destructor cannot delete it a second time; then deleteLater(),
    // because this code runs inside the fetch's own signal.
    fetches_.remove(url);
    fetch->deleteLater();
    pictures_.insert(url, picture);
    refreshPictures();
  });
  connect(fetch, &shell::PictureFetch::failed, this, [this, fetch, url](const QString& why) {
    fetches_.remove(url);
    fetch->deleteLater();
    // The reason is cut to 300 characters to keep the log line short.
    qCInfo(lcDeck).noquote() << "picture unavailable:" << why.left(300);
    pictureFailed(url);
  });
  fetch->start();
}

// Every robot with this portrait shows the icon from now on, and the operator card if it is the
// avatar's address.
void DeckScreen::pictureFailed(const QString& url) {
  RosterPicker& picker = model_->picker();
  for (const account::BrontalRecord& r : picker.robots())
    if (r.imageUrl.trimmed() == url) picker.markImageFailed(r.id);
  // The same trimming as in refreshPictures(), so an address with blanks around it still matches.
  // The marks are set before the refresh below, which reads them to choose the icon.
  if (model_->inputs().operatorAvatarUrl.trimmed() == url) model_->markAvatarFailed();
  refreshPictures();
}

// Compares before setting, so telemetry that leaves a text unchanged causes no new layout or
// painting.
void DeckScreen::refreshTelemetry() {
  for (auto [l, text] : {std::pair{uptime_, model_->uptimeText()}, std::pair{report_, model_->robotReport().text()}})
    if (l->text() != text) l->setText(text);
}

// The setup editor lives while the deck has it open: made over the deck's layout, bindings and
// profile list; its edits go through the deck (the layout written whole, each binding through the
// profile storage, whose notification brings the new map to the controls and the link). It is
// let go of later, never inside one of its own signals.
void DeckScreen::showSetupEditor(bool open) {
  // Called from every refresh() with the wanted state, so it acts on differences only: open
  // without an editor creates one, closed with an editor removes it, and an open editor is checked
  // for a changed profile list.
  if (open && !editor_) {
    const DriveControls& c = model_->controls();
    // Remembered as the list the editor currently shows; later refreshes compare against it.
    editorProfiles_ = c.profiles();
    editorModel_ =
        new profiles::SetupEditorModel(model_->inputs().brontal.name, c.layout(), c.bindings(), c.profiles(), this);
    editor_ = new profiles::SetupEditorDialog(*editorModel_, this);
    editor_->setAccessibleName(QStringLiteral("Pelorin setup"));
    // The gamepad page comes from an optional factory; without one the editor opens without that
    // page.
    if (gamepadPage_) editor_->addGamepadPage(gamepadPage_());
    connect(editor_, &profiles::SetupEditorDialog::closeRequested, model_.get(), &DeckModel::closeSetup);
    connect(editorModel_, &profiles::SetupEditorModel::layoutChanged, this, [this](const profiles::DeckLayout& l) {
      // The edit goes to the model first, then the layout the controls hold afterwards is given
      // back to the editor, which thus shows what was accepted. The pointer is tested again
      // because the model's change can lead to refresh() and close the editor in between.
      model_->setLayout(l);
      if (editorModel_) editorModel_->setLayout(model_->controls().layout());
    });
    editorModel_->setConventional(model_->automaticControls(), model_->canBindMatchingProfiles());
    connect(editorModel_, &profiles::SetupEditorModel::bindingChanged, this,
            [this](const QString& control, const QString& profile) {
              model_->setBinding(control, profile);
              refreshEditorBindings();
            });
    connect(editorModel_, &profiles::SetupEditorModel::bindMatchingRequested, this, [this] {
      model_->bindMatchingProfiles();
      refreshEditorBindings();
    });
    // The editor is in no layout; it covers the whole deck, and resizeEvent() keeps it so.
    editor_->setGeometry(rect());
    editor_->show();
    editor_->raise();
    editor_->setFocus(Qt::PopupFocusReason);
  } else if (!open && editor_) {
    editor_->hide();
    // The dialog was built on a reference to its model, so it is queued for deletion first. Both
    // pointers are cleared at once: a refresh() before the actual deletion then sees a closed
    // editor and may open a fresh one.
    editor_->deleteLater();
    editorModel_->deleteLater();
    editor_ = nullptr;
    editorModel_ = nullptr;
    // The focus returns to the button that opens the editor, not to whatever control Qt would
    // pick.
    if (setup_) setup_->setFocus(Qt::OtherFocusReason);
  } else if (editor_ && editorProfiles_ != model_->controls().profiles()) {
    // A newer profile list arrived while the editor is open.
    editorProfiles_ = model_->controls().profiles();
    editorModel_->setProfiles(editorProfiles_);
    refreshEditorBindings();
  }
}

// Reads bindings and automatic settings back from the model after an edit or a new profile list.
// The guard matters because the edit just made may have closed the editor.
void DeckScreen::refreshEditorBindings() {
  if (!editorModel_) return;
  editorModel_->setBindings(model_->controls().bindings());
  editorModel_->setConventional(model_->automaticControls(), model_->canBindMatchingProfiles());
}

// The deck's state as the terminal follows it: SCAN DEVICES with the controls, a reset when
// standby begins, the soft key let go when the window loses the focus.
void DeckScreen::passToTerminal() {
  const DeckModel& m = *model_;
  // Passed on at every refresh, unlike standby and window focus below, which are passed on only
  // when they change.
  terminal_->setControlsEnabled(m.controlsEnabled() && !m.isShutDown());
  if (m.standby() != terminalStandby_) {
    // The new value is stored before the terminal is called, so a refresh set off by that call
    // finds no difference and does not repeat it. Entering standby sends setStandby(true) and a
    // reset; leaving it sends setStandby(false) alone.
    terminalStandby_ = m.standby();
    terminal_->setStandby(terminalStandby_);
    if (terminalStandby_) terminal_->reset();
  }
  // Only the loss of the focus has an effect; when the window becomes active again the value is
  // just remembered.
  if (m.windowActive() != terminalWindowActive_) {
    terminalWindowActive_ = m.windowActive();
    if (!terminalWindowActive_) terminal_->clearSoftKey();
  }
}

// The editor and the key list float above the layout, so nothing else resizes them. A hidden key
// list is skipped.
void DeckScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (editor_) editor_->setGeometry(rect());
  if (!keyList_->isHidden()) keyList_->setGeometry(rect());
}

// The floating list closes itself on a press outside it: the picker is told.
bool DeckScreen::eventFilter(QObject* watched, QEvent* event) {
  // Hide also arrives when openRoster(false) hides the list because the picker has closed already,
  // so close() must stay harmless on a closed picker.
  if (watched == roster_ && event->type() == QEvent::Hide) model_->picker().close();
  // Enter or Return chooses the current robot of the open list (arrows move through it). Space
  // chooses nothing: it is the brake key, and a brake pressed out of habit must not switch robots.
  if (watched == roster_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Repeats of a held key choose nothing, and neither does Enter in a list without a current
      // item. The key is consumed in both cases and does not reach the list.
      if (!key->isAutoRepeat() && roster_->currentItem())
        model_->picker().choose(roster_->currentItem()->data(Qt::UserRole).toString());
      return true;
    }
    if (key->key() == Qt::Key_Space) return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Follows the picker's openChanged and shows or hides the list to match. It does not change the
// picker's state itself, apart from the close() that hiding brings about through eventFilter().
void DeckScreen::openRoster(bool open) {
  // Set before the notification, so that whoever reads the button's state then finds the new
  // value.
  trigger_->setProperty("expanded", open);
  notifyDeckButtonState(trigger_);
  if (!open) {
    roster_->hide();
    // Closing gives the focus back to the trigger, so keyboard use continues where it left off.
    trigger_->setFocus();
    return;
  }
  const RosterPicker& picker = model_->picker();
  // The rows are built anew at each opening, so names, access labels and the tick mark are those
  // of that moment; only the icons change while the list is open.
  roster_->clear();
  for (const account::BrontalRecord& r : picker.robots()) {
    const QString basis = RosterPicker::accessBasisLabel(r);
    auto* item = new QListWidgetItem(r.name + QStringLiteral("  ·  ") + r.id + QStringLiteral("\n") +
                                         (basis.isEmpty() ? QString() : basis + QStringLiteral(" · ")) +
                                         picker.accessLabel(r) + (picker.selectedId() == r.id ? " ✓" : ""),
                                     roster_);
    item->setToolTip(item->text());  // the list cuts a long name with "…"
    // Item data by role: UserRole is the robot's id, used for choosing; UserRole + 1 is the
    // portrait's address; UserRole + 2, set by refreshPictures(), is the address of the picture
    // now drawn, empty for the icon.
    item->setData(Qt::UserRole, r.id);
    item->setData(Qt::UserRole + 1, picker.portraitUrl(r));
    if (picker.selectedId() == r.id) {
      roster_->setCurrentItem(item);  // where the arrows start
      // The view's NoSelection mode makes setCurrentItem() move the cursor only, so the active
      // robot is marked selected through the selection model directly.
      roster_->selectionModel()->select(roster_->indexFromItem(item), QItemSelectionModel::Select);
    }
    loadPicture(picker.portraitUrl(r));
  }
  // The trigger's rectangle and the placement are both in window coordinates; only the final
  // position is turned into screen coordinates, which a popup needs.
  const QRect t(trigger_->mapTo(window(), QPoint(0, 0)), trigger_->size());
  const auto place = rosterListPlacement(t, window()->size());
  // Allows 60 pixels per robot plus 8, up to the room available: three robots ask for 188 pixels,
  // and if maxHeight is 150 the list gets 150 and scrolls.
  roster_->setGeometry(QRect(window()->mapToGlobal(QPoint(place.left, place.top)),
                             QSize(place.width, std::min(place.maxHeight, 60 * int(picker.robots().size()) + 8))));
  roster_->show();
  // After show(), because refreshPictures() passes over the rows of a list that is not visible and
  // the new items would stay without icons.
  refreshPictures();
  roster_->setFocus();
}

}  // namespace pelorin::deck
