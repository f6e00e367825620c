/*
 * Shows either a radar view or the terminal in one bezel with a scan button below, all driven by
 * the model. A click only asks the model to scan; when the model emits changed, sync reads its
 * state again and sets the button, the page shown and the radar's timer. The model's cues become
 * sounds here. The radar asks the model whether a scan runs and keeps only an animation phase of
 * its own.
 */
#include "deck/terminal/scannerpanel.h"

#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "core/clock.h"
#include "deck/terminal/terminaltext.h"
#include "deck/terminal/vostrelterminalmodel.h"
#include "deck/terminal/vostrelterminalwidget.h"
#include "shell/cuebutton.h"
#include "shell/soundmanager.h"
#include "shell/theme.h"

namespace pelorin::terminal {

namespace theme = shell::theme;

namespace {

// The radar: rings spreading from the centre while a scan runs, else the beacon card.
class RadarView final : public QWidget {
 public:
  RadarView(VostrelTerminalModel& model, core::Clock& clock, QString robotId, QWidget* parent)
      : QWidget(parent), model_(model), robotId_(std::move(robotId)), tick_(clock.createTimer()) {
    // With this attribute Qt does not clear the background, so paintEvent must cover the whole
    // widget itself, as its first fillRect does.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  void sync() {
    const bool scanning = model_.isScanning();
    setAccessibleName(scanning ? QStringLiteral("Bluetooth local device scan active")
                               : QStringLiteral("Vostrel beacon active for ") + oneLine(robotId_));
    // Only an idle timer is started, so further model changes during a scan leave the running
    // animation alone. The phase is not reset, and a later scan continues from where the last one
    // stopped.
    if (scanning && !tick_->isActive()) {
      tick_->start(80, true, [this] {
        phase_ = (phase_ + 1) % 40;
        update();
      });
    } else if (!scanning) {
      tick_->stop();
    }
    // Needed when a scan ends: the stopped timer no longer repaints, and the card must replace the
    // rings.
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), theme::kBgDarker);
    if (model_.isScanning()) {
      p.setRenderHint(QPainter::Antialiasing);
      const QPointF c = QRectF(rect()).center();
      const double reach = qMin(width(), height()) / 2.0 - 6;
      for (int k = 0; k < 3; ++k) {
        // The three rings run a third of a cycle apart: at phase 20 the fractions are 0.5, 0.83
        // and 0.17. A ring fades as it grows and is almost clear near 1, which hides its jump back
        // to the centre. The fraction stays below 1, so the alpha remains in range.
        const double f = std::fmod(phase_ / 40.0 + k / 3.0, 1.0);
        QColor ring = theme::kAccent;
        ring.setAlphaF(1.0 - f);
        p.setPen(QPen(ring, 2));
        p.drawEllipse(c, reach * f, reach * f);
      }
      p.setBrush(theme::kAccent);
      p.drawEllipse(c, 4, 4);
      return;
    }
    const QList<std::pair<QString, QString>> card{{QStringLiteral("BEACON"), QStringLiteral("ACTIVE")},
                                                  {QStringLiteral("FORMAT"), QStringLiteral("VOSTREL PROTOCOL")},
                                                  {QStringLiteral("IDENT"), oneLine(robotId_, 40)},
                                                  {QStringLiteral("PROXIMITY RANGE"), QStringLiteral("1 M")}};
    p.setFont(theme::font(11, true));
    // Four rows of 34 pixels take 136, so a height of 300 starts them at 82. The lower bound of 8
    // keeps the first row in view when the widget is short.
    int y = qMax(8, (height() - int(card.size()) * 34) / 2);
    for (const auto& [key, value] : card) {
      p.setPen(theme::kMuted);
      p.drawText(QRect(12, y, width() - 24, 16), Qt::AlignLeft | Qt::AlignVCenter, key);
      p.setPen(theme::kText);
      p.drawText(QRect(12, y + 15, width() - 24, 16), Qt::AlignLeft | Qt::AlignVCenter, value);
      y += 34;
    }
  }

 private:
  VostrelTerminalModel& model_;
  QString robotId_;
  // Owned by the view because the tick callback captures this and must not run after the view is
  // gone.
  std::unique_ptr<core::Timer> tick_;
  int phase_ = 0;
};

}  // namespace

ScannerPanel::ScannerPanel(VostrelTerminalModel& model, shell::SoundManager& sound, core::Clock& clock,
                           const QString& robotId, QWidget* parent)
    : QWidget(parent), model_(model) {
  setAccessibleName(QStringLiteral("BLE proximity scanner"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* bezel = new QWidget(this);
  bezel->setMinimumSize(260, 300);
  stack_ = new QStackedLayout(bezel);
  radar_ = new RadarView(model, clock, robotId, bezel);
  terminal_ = new VostrelTerminalWidget(model, clock, bezel);
  stack_->addWidget(radar_);
  stack_->addWidget(terminal_);
  column->addWidget(bezel, 1);
  // The model chooses the cue of a press (a refused scan plays none).
  scan_ = new shell::CueButton(QStringLiteral("SCAN DEVICES"), sound, this, shell::CueButton::PressCue::None);
  column->addWidget(scan_);

  connect(scan_, &QPushButton::clicked, this, [this] { model_.scan(); });
  connect(&model_, &VostrelTerminalModel::changed, this, &ScannerPanel::sync);
  connect(&model_, &VostrelTerminalModel::focusScanButton, this, [this] { scan_->setFocus(Qt::OtherFocusReason); });
  // The lambda holds the sound manager by reference, so the manager must live as long as the
  // panel, whose destruction ends the connection.
  connect(&model_, &VostrelTerminalModel::cue, this, [&sound](TerminalCue cue) {
    switch (cue) {
      case TerminalCue::Click:
        sound.playClick();
        break;
      case TerminalCue::Navigate:
        sound.playVostrelNavigate();
        break;
      case TerminalCue::Select:
        sound.playVostrelSelect();
        break;
      case TerminalCue::Back:
        sound.playVostrelBack();
        break;
      case TerminalCue::Toggle:
        sound.playVostrelToggle();
        break;
      case TerminalCue::Error:
        sound.playVostrelError();
        break;
    }
  });
  // The connections above act only on later signals, so this call brings the widgets in line with
  // the model's present state.
  sync();
}

ScannerPanel::~ScannerPanel() = default;

void ScannerPanel::sync() {
  const bool scanning = model_.isScanning();
  scan_->setText(scanning ? QStringLiteral("SCANNING...") : QStringLiteral("SCAN DEVICES"));
  scan_->setAccessibleName(scanning ? QStringLiteral("Bluetooth local device scan active")
                                    : QStringLiteral("Scan nearby Bluetooth devices"));
  scan_->setEnabled(model_.canScan());
  const bool showTerminal = model_.isVisible();
  QWidget* wanted = showTerminal ? static_cast<QWidget*>(terminal_) : radar_;
  // Focus moves only when the page really changes; taking it on every model change would pull it
  // back from wherever the operator had put it.
  if (stack_->currentWidget() != wanted) {
    stack_->setCurrentWidget(wanted);
    if (showTerminal) terminal_->setFocus(Qt::OtherFocusReason);
  }
  // radar_ is a plain QWidget in the header because RadarView is local to this file; the cast
  // holds as long as the constructor stores nothing else in it.
  static_cast<RadarView*>(radar_)->sync();
}

}  // namespace pelorin::terminal
