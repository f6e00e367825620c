/*
 * Builds a fixed message in a centred box with a single key, whose click is passed on as
 * returnRequested(). The notice hands its focus to that key and paints the panel behind the box
 * itself. setRobot() fills the title, which stays empty until then.
 */
#include "workshop/workshopnotice.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "shell/theme.h"
#include "workshop/glyphlabel.h"
#include "workshop/textkey.h"
#include "workshop/workshopstyle.h"

namespace pelorin::workshop {

WorkshopNotice::WorkshopNotice(shell::SoundManager& sound, QWidget* parent) : QWidget(parent) {
  using namespace shell::theme;
  setObjectName(QStringLiteral("WorkshopNotice"));
  setAccessibleName(QStringLiteral("WORKSHOP PROFILE UNAVAILABLE"));
  setFocusPolicy(Qt::StrongFocus);
  auto* outer = new QVBoxLayout(this);
  outer->addStretch(1);
  box_ = new QWidget(this);
  // The fixed width gives the wrapped labels a known line length, from which the layout works out
  // their height.
  box_->setFixedWidth(640);
  auto* layout = new QVBoxLayout(box_);
  layout->setContentsMargins(36, 32, 36, 32);
  layout->setSpacing(14);
  auto* kicker = new QHBoxLayout;
  kicker->setSpacing(12);
  kicker->addWidget(new GlyphLabel(Glyph::Warning, 28, kDanger, box_));
  auto* kickerText =
      style::label(QStringLiteral("WORKSHOP PROFILE UNAVAILABLE"), style::mono(13, QFont::Bold), kDanger, box_);
  kickerText->setObjectName(QStringLiteral("noticeKicker"));
  kicker->addWidget(kickerText);
  kicker->addStretch(1);
  layout->addLayout(kicker);
  title_ = style::label(QString(), style::ui(26, QFont::Bold, 2.5), kText, box_);
  title_->setObjectName(QStringLiteral("noticeTitle"));
  title_->setWordWrap(true);
  layout->addWidget(title_);
  auto* text = style::label(QStringLiteral("The atelier could not verify this Brontal configuration. No substitute "
                                           "chassis or component data has been loaded."),
                            style::ui(14, QFont::Normal, 0.3), kMuted, box_);
  text->setObjectName(QStringLiteral("noticeText"));
  text->setWordWrap(true);
  layout->addWidget(text);
  layout->addSpacing(10);
  return_ = new TextKey(QStringLiteral("RETURN TO MAIN MENU "), sound, box_);
  return_->setGlyph(Glyph::ArrowRight, true);
  // The visible text ends in a space, so the name for assistive technology is given separately
  // without it.
  return_->setAccessibleName(QStringLiteral("RETURN TO MAIN MENU"));
  // The alignment keeps the key at its own width instead of stretching it across the box.
  layout->addWidget(return_, 0, Qt::AlignLeft);
  connect(return_, &QAbstractButton::clicked, this, &WorkshopNotice::returnRequested);
  // Centred by stretches, not by alignment: an aligned item loses its height-for-width and the
  // wrapped text would be cut.
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(box_);
  row->addStretch(1);
  outer->addLayout(row);
  outer->addStretch(1);
  // Focus given to the notice goes on to the key, so whoever shows the notice can call setFocus()
  // on it without knowing the key.
  setFocusProxy(return_);
}

void WorkshopNotice::setRobot(const QString& id, const QString& name) {
  // Each part is cut to 120 characters, so with the four of the separator the title has at most
  // 244, however long the record's texts are.
  title_->setText(id.left(120) + QStringLiteral(" // ") + name.left(120));
}

void WorkshopNotice::keyPressEvent(QKeyEvent* event) {
  // No key but the return key's own works here; Escape goes no further.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void WorkshopNotice::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // box_ is a direct child, so its geometry is already in the coordinates painted here. Children
  // are painted after their parent, which puts the labels and the key on top of the panel.
  const QRect r = box_->geometry();
  style::drawPanel(p, r, style::withAlpha(shell::theme::kDanger, 120));
  p.fillRect(QRect(r.left(), r.top(), r.width(), 2), shell::theme::kDanger);
}

}  // namespace pelorin::workshop
