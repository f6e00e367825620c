/*
 * Ties the deck's recording controls to the capture service and shows over the picture what the
 * service reports. Buttons and shortcuts end in toggleRecording() or takeStill(), and the
 * service's signals come back as log lines, confirmations and a refresh. The model's signals
 * supply the latest JPEG frame, the telemetry text and the tick that advances the indicator.
 * refresh() derives button and indicator from isRecording(), so neither keeps a recording state of
 * its own.
 */
#include "deck/capturebar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

#include "core/clock.h"
#include "core/decklog.h"
#include "deck/capturetext.h"
#include "deck/deckaccessible.h"
#include "deck/deckcapture.h"
#include "deck/deckmodel.h"

namespace pelorin::deck {

namespace {

// Pads to two digits, so 5 gives "05"; longer numbers stay whole.
QString twoDigits(std::int64_t v) {
  return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// Makes a hidden label owned by the overlay. It lets mouse events through to what lies below, and
// shows its text as plain text, so file names and error messages are not read as markup.
QLabel* overlayLabel(QWidget& overlay, const char* name, const QString& style) {
  auto* l = new QLabel(&overlay);
  l->setObjectName(QLatin1String(name));
  l->setTextFormat(Qt::PlainText);
  l->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  l->setStyleSheet(style);
  l->hide();
  return l;
}

}  // namespace

QString CaptureBar::indicatorText(std::int64_t elapsedMs, qint64 bytes) {
  // A clock that was set back would give a negative time; it shows as zero.
  const std::int64_t s = std::max<std::int64_t>(0, elapsedMs) / 1000;
  // Hours appear only from 3600 seconds on: 75 s gives "01:15", 3725 s gives "1:02:05".
  const QString time = s >= 3600
                           ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(twoDigits(s / 60 % 60), twoDigits(s % 60))
                           : QStringLiteral("%1:%2").arg(twoDigits(s / 60), twoDigits(s % 60));
  // Nothing written yet: the file opens at the stream's next key frame.
  if (bytes <= 0) return QStringLiteral("REC %1 · WAITING FOR PICTURE").arg(time);
  // Units are decimal: 3400000 bytes give "3.4 MB", 1250000000 give "1.25 GB".
  const double mb = double(bytes) / 1e6;
  const QString size =
      mb >= 1000 ? QStringLiteral("%1 GB").arg(mb / 1000, 0, 'f', 2) : QStringLiteral("%1 MB").arg(mb, 0, 'f', 1);
  return QStringLiteral("REC %1 · %2").arg(time, size);
}

CaptureBar::CaptureBar(DeckModel& model, DeckCapture& capture, QWidget& overlay, QWidget* parent)
    : QWidget(parent), model_(model), capture_(capture), overlay_(overlay) {
  setObjectName(QStringLiteral("captureBar"));
  setAccessibleName(QStringLiteral("Recording"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  rec_ = new QPushButton(this);
  setDeckButtonRole(rec_, DeckButtonRole::ModelToggle);  // Toggle records, as a click does
  rec_->setText(QStringLiteral("● REC"));
  rec_->setObjectName(QStringLiteral("recButton"));
  rec_->setCheckable(true);
  rec_->setAccessibleDescription(QStringLiteral("Key F9"));
  rec_->setToolTip(QStringLiteral("Record the robot's video, audio and telemetry (F9)"));
  still_ = new QPushButton(QStringLiteral("STILL"), this);
  still_->setObjectName(QStringLiteral("stillButton"));
  still_->setToolTip(QStringLiteral("Save the current frame as PNG (F8)"));
  still_->setAccessibleName(QStringLiteral("Save a still"));
  still_->setAccessibleDescription(QStringLiteral("Key F8"));
  folder_ = new QPushButton(QStringLiteral("RECORDINGS"), this);
  folder_->setObjectName(QStringLiteral("recordingsButton"));
  folder_->setAccessibleName(QStringLiteral("Open the recordings folder"));
  for (QPushButton* b : {rec_, still_, folder_}) {
    // The buttons take focus by Tab only, so a mouse click leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::TabFocus);
    row->addWidget(b);
  }
  connect(rec_, &QPushButton::clicked, this, &CaptureBar::toggleRecording);
  connect(still_, &QPushButton::clicked, this, &CaptureBar::takeStill);
  connect(folder_, &QPushButton::clicked, &capture_, &DeckCapture::openFolder);
  // F8 and F9 are no deck keys: the drive keys and the shortcuts never see them. Like every deck
  // key they do nothing while an overlay (setup, sound dialog, key list, picker) has the keyboard.
  for (auto [key, slot] : {std::pair{Qt::Key_F9, &CaptureBar::toggleRecording}, {Qt::Key_F8, &CaptureBar::takeStill}}) {
    // The shortcut belongs to the parent widget when there is one and may outlive the bar; the
    // connection below has the bar as its context, so it ends with the bar.
    auto* s = new QShortcut(QKeySequence(key), parent ? parent : this, nullptr, nullptr, Qt::WindowShortcut);
    // Without this, holding F9 would start and stop recordings in turn.
    s->setAutoRepeat(false);
    connect(s, &QShortcut::activated, this, [this, slot = slot] {
      if (!model_.anyOverlayOpen()) (this->*slot)();
    });
  }

  indicator_ = overlayLabel(overlay_, "recIndicator",
                            QStringLiteral("QLabel { color: #FF4757; background: rgba(8,12,16,200); border: 1px solid "
                                           "#FF4757; padding: 2px 6px; font-family: monospace; font-size: 11px; }"));
  confirmation_ = overlayLabel(overlay_, "captureConfirmation",
                               QStringLiteral("QLabel { color: #00FF88; background: rgba(8,12,16,220); border: 1px "
                                              "solid #00FF88; padding: 4px 8px; font-family: monospace; font-size: "
                                              "11px; }"));
  // No layout places the two labels, so the bar watches the overlay for size changes and moves
  // them itself.
  overlay_.installEventFilter(this);
  confirmTimer_ = model_.clock().createTimer();

  connect(&model_, &DeckModel::frameArrived, this, [this](const QByteArray& jpeg, quint64) {
    // Kept whether or not a recording runs, because takeStill() may need it at any time. The
    // recording gets these frames only while the model has no media available.
    lastJpeg_ = jpeg;
    if (capture_.isRecording() && !model_.mediaAvailable()) capture_.jpegFrame(jpeg);
  });
  // Without this, a still could save a picture the deck has already cleared.
  connect(&model_, &DeckModel::pictureCleared, this, [this] { lastJpeg_.clear(); });
  connect(&model_, &DeckModel::telemetryChanged, this, &CaptureBar::updateText);
  connect(&model_, &DeckModel::driveReportChanged, this, &CaptureBar::updateText);
  connect(&model_, &DeckModel::changed, this, &CaptureBar::updateText);
  connect(&model_, &DeckModel::clockTick, this, [this] {
    updateText();
    refresh();
  });
  connect(&capture_, &DeckCapture::recordingChanged, this, [this](bool on) {
    // Set before refresh(), which works out the elapsed time from it.
    if (on) startedMs_ = model_.clock().nowMs();
    refresh();
  });
  connect(&capture_, &DeckCapture::recordingStopped, this, [this](const QString& notice) {
    model_.log().add(notice);
    confirm(notice);
  });
  connect(&capture_, &DeckCapture::stillSaved, this, [this](const QString& name) {
    model_.log().add(QStringLiteral("STILL // %1").arg(name));
    confirm(QStringLiteral("STILL SAVED // %1").arg(name));
  });
  connect(&capture_, &DeckCapture::stillFailed, this,
          [this](const QString& why) { confirm(QStringLiteral("STILL FAILED // %1").arg(why)); });
  connect(&capture_, &DeckCapture::openFailed, this,
          [this](const QString& why) { confirm(QStringLiteral("RECORDINGS // %1").arg(why)); });

  capture_.setDeck(model_.robotId());
  // The recording may already be running when the bar is built; the elapsed time then counts from
  // this moment.
  if (capture_.isRecording()) startedMs_ = model_.clock().nowMs();
  updateText();
  refresh();
}

CaptureBar::~CaptureBar() {
  // Takes back the robot id given in the constructor.
  capture_.setDeck({});
}

void CaptureBar::toggleRecording() {
  if (capture_.isRecording()) {
    // Read before stopping, because both messages name the file afterwards; section() cuts the
    // path down to its last part.
    const QString file = capture_.currentFile();
    capture_.stopRecording();
    model_.log().add(QStringLiteral("REC // STOPPED %1").arg(file.section(u'/', -1)));
    confirm(QStringLiteral("RECORDING SAVED // %1").arg(file.section(u'/', -1)));
  } else if (const std::optional<QString> refused = capture_.startRecording(model_.robotId())) {
    // A value from startRecording() is the reason it refused; no value means that it started.
    model_.log().add(QStringLiteral("REC // %1").arg(*refused));
    confirm(QStringLiteral("REC FAILED // %1").arg(*refused));
  } else {
    model_.log().add(QStringLiteral("REC // RECORDING"));
    // Hands over the first telemetry text at once instead of waiting for the next model signal.
    updateText();
  }
  // Needed after a refusal too: the click has already checked the button, and this sets it back.
  refresh();
}

void CaptureBar::takeStill() {
  StillRequest request;
  // Taken once, so that the robot id, time and text of the still describe the same instant.
  const CaptureMoment moment = captureMoment(model_);
  request.robotId = moment.robotId;
  request.time = QDateTime::fromMSecsSinceEpoch(moment.epochMs, Qt::UTC);
  request.text = stillText(moment);
  if (model_.mediaViewVisible()) {
    // No JPEG is attached on the media path; only the canvas path below sends the last frame
    // along.
    capture_.takeStill(request);
  } else if (model_.canvasVisible() && !lastJpeg_.isEmpty()) {
    request.jpeg = lastJpeg_;
    capture_.takeStill(request);
  } else {
    confirm(QStringLiteral("STILL // NO PICTURE"));
  }
}

void CaptureBar::updateText() {
  if (capture_.isRecording()) capture_.setText(captureText(captureMoment(model_)));
}

void CaptureBar::refresh() {
  const bool on = capture_.isRecording();
  // setChecked() does not emit clicked(), so this cannot start or stop a recording.
  rec_->setChecked(on);
  rec_->setAccessibleName(on ? QStringLiteral("Stop recording") : QStringLiteral("Start recording"));
  if (on) {
    const QString text = indicatorText(model_.clock().nowMs() - startedMs_, capture_.recordedBytes());
    // Compared first, so that the many calls between two visible changes do not touch the label.
    if (indicator_->text() != text) indicator_->setText(text);
    indicator_->setAccessibleName(text);
  }
  if (indicator_->isVisible() != on) {
    indicator_->setVisible(on);
    if (on) indicator_->raise();
  }
  place();
}

void CaptureBar::confirm(const QString& text) {
  confirmation_->setText(text);
  confirmation_->show();
  confirmation_->raise();
  place();
  confirmTimer_->start(kConfirmMs, false, [this] { confirmation_->hide(); });
}

// Sizes each label to its text before centring it: a 200 pixel label on an 800 pixel overlay
// starts at 300.
void CaptureBar::place() {
  const int margin = 10;
  indicator_->adjustSize();
  // Top centre: between the HUD's clock (left) and its energy block (right).
  indicator_->move((overlay_.width() - indicator_->width()) / 2, margin + 8);
  confirmation_->adjustSize();
  confirmation_->move((overlay_.width() - confirmation_->width()) / 2,
                      overlay_.height() - confirmation_->height() - 48);
}

bool CaptureBar::eventFilter(QObject* watched, QEvent* event) {
  // The event is only observed and still reaches the overlay.
  if (watched == &overlay_ && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

}  // namespace pelorin::deck
