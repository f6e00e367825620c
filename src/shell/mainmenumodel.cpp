/*
 * Samples the clock once a second and keeps the operator's sign-in state, turning both into
 * finished display strings. The screen pushes session values in through setOperator(), reports a
 * picture that would not load through markAvatarFailed(), and reads the texts back when ticked()
 * or operatorChanged() fires.
 */
#include "shell/mainmenumodel.h"

#include "core/clock.h"

namespace pelorin::shell {

namespace {
const char* const kLatinMonths[] = {"IANUARIUS", "FEBRUARIUS", "MARTIUS",   "APRILIS", "MAIUS",    "IUNIUS",
                                    "IULIUS",    "AUGUSTUS",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
constexpr int kYearOffset = 1122;
}  // namespace

MainMenuModel::MainMenuModel(core::Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), timer_(clock.createTimer()) {
  // Read once before the timer starts, so the clock and date are valid before the first tick a
  // second later.
  now_ = clock_.now().toLocalTime();
  timer_->start(1000, true, [this] { tick(); });
}

MainMenuModel::~MainMenuModel() = default;

void MainMenuModel::tick() {
  now_ = clock_.now().toLocalTime();
  emit ticked();
}

QString MainMenuModel::clockText(const QDateTime& local) {
  return local.time().toString(QStringLiteral("HH:mm:ss"));
}

// Needs a valid date, since month() runs from 1 to 12 and the table from 0. 5 March 2026 gives "05
// MARTIUS 3148".
QString MainMenuModel::dateText(const QDateTime& local) {
  const QDate d = local.date();
  return QStringLiteral("%1 %2 %3")
      .arg(d.day(), 2, 10, QLatin1Char('0'))
      .arg(QLatin1String(kLatinMonths[d.month() - 1]))
      .arg(d.year() + kYearOffset);
}

void MainMenuModel::setOperator(bool authenticated, const QString& name, const QString& avatarUrl) {
  if (authenticated == authenticated_ && name == name_ && avatarUrl == avatarUrl_) return;
  if (avatarUrl != avatarUrl_) avatarFailed_ = false;  // a new address is tried again
  authenticated_ = authenticated;
  name_ = name;
  avatarUrl_ = avatarUrl;
  // Sent only after all three fields are stored, because the listener reads them back at once.
  emit operatorChanged();
}

QString MainMenuModel::title() const {
  if (!authenticated_) return QStringLiteral("AUTHENTICATE");
  return name_.isEmpty() ? QStringLiteral("ONLINE") : name_;
}

void MainMenuModel::markAvatarFailed() {
  if (avatarFailed_) return;
  avatarFailed_ = true;
  emit operatorChanged();
}

}  // namespace pelorin::shell
