#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

namespace pelorin::core {
class Clock;
class Timer;
}  // namespace pelorin::core

namespace pelorin::shell {

// The main menu's own state: the live clock and date, and the operator control's texts and
// avatar fallback. Lives exactly as long as the menu is shown.
class MainMenuModel : public QObject {
  Q_OBJECT
 public:
  explicit MainMenuModel(core::Clock& clock, QObject* parent = nullptr);
  ~MainMenuModel() override;

  // "07:05:09": local time, two-digit hours, minutes and seconds.
  static QString clockText(const QDateTime& local);
  // "14 DECEMBER 3148": local day, upper-case Latin month, local year plus 1122.
  static QString dateText(const QDateTime& local);

  QString clock() const { return clockText(now_); }
  QString date() const { return dateText(now_); }
  QString isoInstant() const { return now_.toString(Qt::ISODateWithMs); }

  void setOperator(bool authenticated, const QString& name, const QString& avatarUrl);
  bool authenticated() const { return authenticated_; }
  QString kicker() const { return authenticated_ ? QStringLiteral("OPERATOR") : QString(); }
  QString title() const;
  QString avatarUrl() const { return avatarUrl_; }
  // The avatar image is shown when there is an address that has not failed to load.
  bool showAvatar() const { return !avatarUrl_.isEmpty() && !avatarFailed_; }
  void markAvatarFailed();

 signals:
  void ticked();
  void operatorChanged();

 private:
  void tick();

  core::Clock& clock_;
  std::unique_ptr<core::Timer> timer_;
  QDateTime now_;
  bool authenticated_ = false;
  QString name_;
  QString avatarUrl_;
  bool avatarFailed_ = false;
};

}  // namespace pelorin::shell
