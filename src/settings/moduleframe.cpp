/*
 * Lays out a titled panel with an empty body, and hands out the heading row and the body for
 * callers to fill. The frame paints only its background; the labels and added widgets draw
 * themselves on top.
 */
#include "settings/moduleframe.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "settings/settingsstyle.h"

namespace pelorin::settings {

ModuleFrame::ModuleFrame(const QString& kicker, const QString& title, QWidget* parent) : QFrame(parent) {
  setAccessibleName(title);
  setAttribute(Qt::WA_TranslucentBackground);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 16, 20, 18);
  outer->setSpacing(12);
  heading_ = new QHBoxLayout;
  heading_->setSpacing(12);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(style::label(kicker, style::mono(11, QFont::Bold, 2.0), style::kAmber, this));
  title_ = style::label(title, style::ui(17, QFont::Bold, 2.5), style::kIvory, this);
  titles->addWidget(title_);
  heading_->addLayout(titles);
  // The stretch takes up the spare width, so a widget appended to the heading later ends up at the
  // right edge.
  heading_->addStretch(1);
  outer->addLayout(heading_);
  body_ = new QVBoxLayout;
  body_->setSpacing(10);
  outer->addLayout(body_);
}

void ModuleFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  style::drawPanel(p, rect());
}

}  // namespace pelorin::settings
