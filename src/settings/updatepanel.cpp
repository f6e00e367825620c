/*
 * Builds the update module's widgets and keeps them in step with an UpdatePanelModel, which holds
 * the rules. Clicks go straight to the model; its changed() leads to refresh(), which sets texts,
 * colours and buttons from the model's current answers. Frequent download figures take a second
 * path, progressChanged(), through a timer to refreshProgress(). An event filter on the
 * surrounding window reports its activation to the model.
 */
#include "settings/updatepanel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include "core/clock.h"
#include "settings/settingsstyle.h"
#include "settings/standbygate.h"
#include "settings/updatepanelmodel.h"
#include "shell/announcer.h"
#include "shell/crtflicker.h"
#include "shell/cuebutton.h"
#include "shell/focushandoff.h"

namespace pelorin::settings {

namespace {

shell::CueButton* actionButton(const QString& text, shell::SoundManager& sound, QWidget* parent, bool primary) {
  auto* b = new shell::CueButton(text, sound, parent);
  b->setProperty("role", primary ? "settingsPrimary" : "settingsAction");
  b->setAccessibleName(text);
  return b;
}

}  // namespace

UpdatePanel::UpdatePanel(host::HostServices* host, RosterSource& roster, const store::KeyValueStore& store,
                         core::Clock& clock, shell::SoundManager& sound, QWidget* parent)
    : ModuleFrame(QStringLiteral("MODULE 04"), QStringLiteral("APPLICATION UPDATE"), parent),
      clock_(clock),
      progressRefresh_(clock.createTimer()) {
  setObjectName(QStringLiteral("UpdatePanel"));
  // A child of the panel, so Qt deletes the model with it.
  model_ = new UpdatePanelModel(host, roster, store, clock, this);
  auto* symbol = style::label(QStringLiteral("\u21bb"), style::ui(20, QFont::Bold), style::kAmber, this);
  heading()->addWidget(symbol, 0, Qt::AlignTop);

  auto* versionRow = new QHBoxLayout;
  versionRow->addWidget(
      style::label(QStringLiteral("INSTALLED VERSION"), style::mono(11, QFont::Bold, 1.5), style::kMuted, this));
  versionRow->addStretch(1);
  version_ = style::label(QString(), style::mono(13, QFont::Bold), style::kIvory, this);
  versionRow->addWidget(version_);
  body()->addLayout(versionRow);

  status_ = style::label(QString(), style::ui(13), style::kIvory, this);
  status_->setWordWrap(true);
  standby_ = style::label(QString(), style::ui(12), style::kAmber, this);
  standby_->setWordWrap(true);
  body()->addWidget(status_);
  body()->addWidget(standby_);

  notes_ = new QPlainTextEdit(this);
  notes_->setReadOnly(true);
  notes_->setMaximumHeight(100);
  notes_->setAccessibleName(QStringLiteral("Release notes"));
  // Keyboard focus passes over the notes and stays with the buttons.
  notes_->setFocusPolicy(Qt::NoFocus);
  body()->addWidget(notes_);

  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setTextVisible(false);
  bar_->setAccessibleName(QStringLiteral("Update download progress"));
  body()->addWidget(bar_);
  detail_ = style::label(QString(), style::mono(11), style::kMuted, this);
  detail_->setTextFormat(Qt::PlainText);  // host texts may carry addresses and server words
  detail_->setWordWrap(true);
  body()->addWidget(detail_);

  // One action a row, as wide as the module: the side column is narrow at 1280 px.
  auto* actions = new QVBoxLayout;
  actions->setSpacing(8);
  check_ = actionButton(QStringLiteral("CHECK FOR UPDATES"), sound, this, false);
  devices_ = actionButton(QStringLiteral("CHECK DEVICE STATUS"), sound, this, false);
  install_ = actionButton(QStringLiteral("INSTALL AND RESTART"), sound, this, true);
  cancel_ = actionButton(QStringLiteral("CANCEL"), sound, this, false);
  for (shell::CueButton* b : {check_, devices_, install_, cancel_}) actions->addWidget(b);
  body()->addLayout(actions);

  connect(check_, &QPushButton::clicked, model_, &UpdatePanelModel::check);
  connect(devices_, &QPushButton::clicked, model_, &UpdatePanelModel::checkDevices);
  connect(install_, &QPushButton::clicked, model_, &UpdatePanelModel::install);
  connect(cancel_, &QPushButton::clicked, model_, &UpdatePanelModel::cancel);
  connect(model_, &UpdatePanelModel::changed, this, &UpdatePanel::refresh);
  // The first signal starts the timer, and later ones find it active and add nothing. The figures
  // are read when it fires, so many pieces within one interval cost one redraw and the newest
  // values are shown.
  connect(model_, &UpdatePanelModel::progressChanged, this, [this] {
    // Progress arrives per received piece; the figures follow at the display's pace.
    if (!progressRefresh_->isActive()) progressRefresh_->start(kRefreshMs, false, [this] { refreshProgress(); });
  });
  // The labels were made empty; this fills them and sets what is visible before the model has sent
  // a signal.
  refresh();
}

UpdatePanel::~UpdatePanel() {
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
}

void UpdatePanel::showEvent(QShowEvent* event) {
  ModuleFrame::showEvent(event);
  QWidget* w = window();
  // The panel may be shown again in the same window or moved to another. The filter is installed
  // when the window differs from the last one, and is taken off the old window first. A panel that
  // is its own window gets no filter.
  if (w != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = w;
    if (w && w != this) w->installEventFilter(this);
  }
}

// The window coming back to the front, not a widget inside it taking the focus.
bool UpdatePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && event->type() == QEvent::WindowActivate) model_->windowActivated();
  // The event is only observed; false lets the window handle it as usual.
  return false;
}

void UpdatePanel::refresh() {
  const UpdatePanelModel& m = *model_;
  version_->setText(m.versionText());
  status_->setText(m.statusText());
  if (isVisible()) shell::announce(this, QStringLiteral("update.status"), m.statusText());  // only changes are said
  style::setColour(status_, m.state() == UpdatePanelModel::State::Error ? style::kDanger : style::kIvory);
  standby_->setText(m.gate().text());
  style::setColour(standby_, m.gate().ready() ? style::kGreen : style::kAmber);
  const bool notes = m.notesShown();
  // Setting the text again would send a reader back to the top, and changed() also comes from gate
  // evaluations that leave the notes as they were. So the text is replaced only when it differs.
  if (notes && notes_->toPlainText() != m.releaseNotes()) notes_->setPlainText(m.releaseNotes());
  notes_->setVisible(notes);
  // A check disables its own button: the focus stays among the actions (or on the panel).
  shell::keepFocusInGroup({{check_, m.canCheck()},
                           {devices_, m.canCheckDevices()},
                           {install_, m.installShown() && m.canInstall()},
                           {cancel_, m.canCancel()}},
                          this);
  // These calls come after the focus handoff, because Qt moves the focus on by itself when the
  // focused widget is disabled or hidden. The handoff therefore gets the model's coming values,
  // not the buttons' present ones.
  check_->setEnabled(m.canCheck());
  devices_->setEnabled(m.canCheckDevices());
  install_->setVisible(m.installShown());
  install_->setEnabled(m.canInstall());
  cancel_->setVisible(m.canCancel());
  refreshProgress();
}

void UpdatePanel::refreshProgress() {
  // The figures are drawn now, so a waiting refresh would repeat them. Stopping the timer also
  // lets the next progress signal start it again.
  progressRefresh_->stop();
  const UpdatePanelModel& m = *model_;
  const bool determinate = m.progressShown();
  const bool busy = m.progressIndeterminate();
  // The two flags exclude each other: the first needs a progress value, the second needs it to be
  // missing.
  bar_->setVisible(determinate || busy);
  if (determinate) {
    // A maximum of 0 marks a bar left in busy mode by an earlier download of unknown size. Its
    // percentage range must come back before a value such as 42 means anything.
    if (bar_->maximum() == 0) bar_->setRange(0, 100);
    bar_->setValue(*m.progress());
  } else if (busy && bar_->maximum() != 0) {
    bar_->setRange(0, 0);  // size unknown: a bar without a percentage
  }
  // Outside Error and Downloading both texts are empty, which hides the line below.
  const QString detail = m.state() == UpdatePanelModel::State::Error ? m.reasonText() : m.downloadText();
  detail_->setText(detail);
  detail_->setVisible(!detail.isEmpty());
  shell::CrtFlicker::notifyChanged(this);
}

}  // namespace pelorin::settings
