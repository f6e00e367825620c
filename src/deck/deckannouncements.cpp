#include "deck/deckannouncements.h"

#include <QWidget>

#include "core/clock.h"
#include "core/decklog.h"
#include "deck/deckmodel.h"
#include "deck/terminal/terminaltext.h"
#include "deck/terminal/vostrelterminalmodel.h"
#include "shell/announcer.h"

namespace pelorin::deck {

namespace {
using Kind = shell::Announcer::Kind;
constexpr int kSaidLines = 6;
}  // namespace

DeckAnnouncements::DeckAnnouncements(DeckModel& model, terminal::VostrelTerminalModel& terminal, QWidget& screen)
    : model_(model), terminal_(terminal), screen_(screen), lost_(model.clock().createTimer()) {
  status_ = model_.statusLabel();  // the screen opening is said by its focus, not announced
  connected_ = wasConnected_ = model_.isConnected();
  stopPending_ = model_.stopPending();
  connect(&model_, &DeckModel::changed, this, &DeckAnnouncements::onDeckChanged);
  connect(&model_, &DeckModel::linkRebuilt, this, [this] {
    lost_->stop();
    connected_ = wasConnected_ = model_.isConnected();
  });
  connect(&model_, &DeckModel::driveReportChanged, this, &DeckAnnouncements::onDriveReport);
  connect(&model_.log(), &core::DeckLog::lineAdded, this,
          [this](const QString& line) { shell::announce(&screen_, QStringLiteral("deck.log"), spokenLogLine(line)); });
  connect(&terminal_, &terminal::VostrelTerminalModel::changed, this, &DeckAnnouncements::onTerminalChanged);
}

DeckAnnouncements::~DeckAnnouncements() = default;

QString DeckAnnouncements::spokenLogLine(const QString& line) {
  // "[HH:MM:SS] MESSAGE"
  return line.startsWith('[') && line.indexOf(QLatin1String("] ")) > 0 ? line.mid(line.indexOf(QLatin1String("] ")) + 2)
                                                                       : line;
}

void DeckAnnouncements::onDeckChanged() {
  const bool pending = model_.stopPending();
  if (pending && !stopPending_)
    shell::announce(&screen_, QStringLiteral("deck.banner"), DeckModel::stopPendingText(), Kind::Safety);
  stopPending_ = pending;

  const bool connected = model_.isConnected();
  if (connected != connected_) {
    // A loss is said at the end of the moment, unless the deck built a new link in it (RELINK, a
    // new hub address: the operator ended the old one, and the status says the rest).
    if (!connected)
      lost_->start(0, false, [this] {
        shell::announce(&screen_, QStringLiteral("deck.link"), QStringLiteral("LINK LOST"), Kind::Safety);
      });
    else if (wasConnected_)
      shell::announce(&screen_, QStringLiteral("deck.link"), QStringLiteral("LINK BACK"));
    connected_ = connected;
    wasConnected_ = wasConnected_ || connected;
  }

  const QString status = model_.statusLabel();
  if (status != status_) {
    status_ = status;
    shell::announce(&screen_, QStringLiteral("deck.status"), QStringLiteral("DECK STATUS // ") + status);
  }
}

void DeckAnnouncements::onDriveReport() {
  const RobotDriveReport& report = model_.robotReport();
  const QString text = report.isEmpty() ? QString() : report.text();
  if (text == drive_) return;
  drive_ = text;
  if (!text.isEmpty()) shell::announce(&screen_, QStringLiteral("deck.drive"), text);
}

void DeckAnnouncements::onTerminalChanged() {
  const QStringList shown = terminal_.view() == terminal::TerminalView::Feedback ? terminal_.feedback() : QStringList();
  if (shown == feedback_) return;
  feedback_ = shown;
  if (shown.isEmpty()) return;
  // The answer's first lines, as the terminal shows them; the rest stays on the terminal.
  QStringList said;
  for (const QString& line : shown.mid(0, kSaidLines)) said << terminal::oneLine(line);
  shell::announce(&screen_, QStringLiteral("terminal.result"), said.join(QLatin1String(". ")));
}

}  // namespace pelorin::deck
