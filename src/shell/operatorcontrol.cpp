/*
 * Shows who is signed in, as a checkable button with a picture or silhouette beside two text
 * lines. It keeps no sign-in state of its own: present() copies everything from the model into the
 * child widgets, and the query methods read it back from them. Whoever changes the model or the
 * avatar must therefore call present() again.
 */
#include "shell/operatorcontrol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "shell/icons.h"
#include "shell/mainmenumodel.h"
#include "shell/theme.h"

namespace pelorin::shell {

namespace {
constexpr int kAvatarPx = 44;
}

OperatorControl::OperatorControl(SoundManager& sound, QWidget* parent)
    : CueButton(QString(), sound, parent, PressCue::None) {
  setCheckable(true);
  setFlat(true);
  setCursor(theme::pointerCursor());
  setObjectName(QStringLiteral("OperatorControl"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 6, 16, 6);
  layout->setSpacing(12);
  picture_ = new QLabel(this);
  picture_->setFixedSize(kAvatarPx, kAvatarPx);
  picture_->setAccessibleName(QStringLiteral("Operator Avatar"));
  silhouette_ = new LineIcon(LineIcon::Kind::User, kAvatarPx, theme::kAccent, this);
  layout->addWidget(picture_);
  layout->addWidget(silhouette_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  kicker_ = theme::label(QStringLiteral("OPERATOR"), 10, theme::kMuted, this, true);
  title_ = theme::label(QString(), 17, theme::kText, this, false, 700);
  texts->addWidget(kicker_);
  texts->addWidget(title_);
  layout->addLayout(texts);
  setMinimumHeight(60);
}

// The labels sit in a layout and the button's own text is empty, so the layout supplies the size.
QSize OperatorControl::sizeHint() const {
  return layout()->sizeHint();
}
QSize OperatorControl::minimumSizeHint() const {
  return layout()->minimumSize();
}

void OperatorControl::present(const MainMenuModel& model, const QPixmap& avatar) {
  setChecked(model.authenticated());
  setProperty("class", model.authenticated() ? QStringLiteral("is-authenticated") : QString());
  // Qt does not apply style sheet rules again when a dynamic property changes, so the style is
  // removed and set anew for the "class" value to take effect.
  style()->unpolish(this);
  style()->polish(this);
  kicker_->setText(model.kicker());
  kicker_->setVisible(!model.kicker().isEmpty());
  title_->setText(model.title());
  setAccessibleName(model.title());
  const bool withPicture = model.showAvatar() && !avatar.isNull();
  if (withPicture) {
    // Cropped to fill the square.
    const QPixmap scaled =
        avatar.scaled(kAvatarPx, kAvatarPx, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Cuts the middle square out of the scaled picture. A 200 x 100 avatar becomes 88 x 44, and
    // the copy starts at x = (88 - 44) / 2 = 22.
    picture_->setPixmap(
        scaled.copy((scaled.width() - kAvatarPx) / 2, (scaled.height() - kAvatarPx) / 2, kAvatarPx, kAvatarPx));
  }
  // Exactly one of the two is shown, so the texts keep a picture of the same width beside them.
  picture_->setVisible(withPicture);
  silhouette_->setVisible(!withPicture);
}

QString OperatorControl::titleText() const {
  return title_->text();
}
QString OperatorControl::kickerText() const {
  // Asks about visibility relative to this control, so the answer is right even while the window
  // itself is not shown.
  return kicker_->isVisibleTo(this) ? kicker_->text() : QString();
}
bool OperatorControl::showsAvatar() const {
  return picture_->isVisibleTo(this);
}

}  // namespace pelorin::shell
