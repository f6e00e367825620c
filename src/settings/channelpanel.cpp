/*
 * Builds the controls of one audio channel once, as two halves inside row_, and afterwards only
 * restyles them. setChannel() derives the texts, colours and slider position from the state it is
 * given, and paintEvent() draws the backdrop from the enabled_ it stored. The panel connects no
 * signals itself: the switch and slider are handed out through accessors.
 */
#include "settings/channelpanel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

#include "settings/levelslider.h"
#include "settings/settingsstyle.h"
#include "settings/toggleswitch.h"

namespace pelorin::settings {

ChannelPanel::ChannelPanel(const Texts& texts, const QColor& accent, QWidget* parent)
    : QWidget(parent), accent_(accent) {
  // The fill in paintEvent() is partly transparent, so what lies behind the panel has to show
  // through.
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibleName(texts.title);
  row_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  row_->setContentsMargins(16, 14, 16, 14);
  row_->setSpacing(24);

  auto* info = new QVBoxLayout;
  info->setSpacing(4);
  code_ = style::label(texts.code, style::mono(11, QFont::Bold, 1.5), accent_, this);
  title_ = style::label(texts.title, style::ui(18, QFont::Bold, 2.0), style::kIvory, this);
  description_ = style::label(texts.description, style::ui(12), style::kMuted, this);
  description_->setWordWrap(true);
  info->addWidget(code_);
  info->addWidget(title_);
  info->addWidget(description_);
  auto* switchRow = new QHBoxLayout;
  switchRow->setSpacing(10);
  state_ = style::label(QStringLiteral("ACTIVE"), style::mono(11, QFont::Bold, 2.0), accent_, this);
  toggle_ = new ToggleSwitch(texts.switchName, accent_, this);
  switchRow->addWidget(toggle_);
  switchRow->addWidget(state_);
  switchRow->addStretch(1);
  info->addSpacing(6);
  info->addLayout(switchRow);
  // Both halves have stretch 1 and so share the space evenly, as far as their minimum sizes allow.
  row_->addLayout(info, 1);

  auto* level = new QVBoxLayout;
  level->setSpacing(6);
  auto* levelHead = new QHBoxLayout;
  levelHead->addWidget(
      style::label(QStringLiteral("OUTPUT LEVEL"), style::mono(11, QFont::Bold, 1.5), style::kMuted, this), 0,
      Qt::AlignBottom);
  levelHead->addStretch(1);
  value_ = style::label(QString(), style::ui(30, QFont::Bold, 0.5), style::kIvory, this);
  // Room for three digits, so the label keeps its width when the level goes from 9 to 10 or from
  // 99 to 100.
  value_->setMinimumWidth(value_->fontMetrics().horizontalAdvance(QStringLiteral("100")));
  value_->setAlignment(Qt::AlignRight | Qt::AlignBottom);
  levelHead->addWidget(value_, 0, Qt::AlignBottom);
  levelHead->addWidget(style::label(QStringLiteral("%"), style::mono(13, QFont::Bold), style::kMuted, this), 0,
                       Qt::AlignBottom);
  level->addLayout(levelHead);
  slider_ = new LevelSlider(texts.sliderName, accent_, this);
  level->addWidget(slider_);
  auto* scale = new QHBoxLayout;
  const QFont markFont = style::mono(10, QFont::Normal, 1.0);
  scale->addWidget(style::label(QStringLiteral("MIN"), markFont, style::kMuted, this), 1, Qt::AlignLeft);
  // Three cells of equal stretch, aligned left, centre and right, put this mark under the middle
  // of the slider.
  scale->addWidget(style::label(QStringLiteral("50"), markFont, style::kMuted, this), 1, Qt::AlignHCenter);
  scale->addWidget(style::label(QStringLiteral("MAX"), markFont, style::kMuted, this), 1, Qt::AlignRight);
  level->addLayout(scale);
  row_->addLayout(level, 1);
}

void ChannelPanel::setChannel(bool enabled, int level) {
  // Taken before enabled_ is overwritten. The panel's own painting depends on enabled_ but not on
  // the level, so a level change alone needs no repaint of it.
  const bool changed = enabled != enabled_;
  enabled_ = enabled;
  toggle_->setChecked(enabled);
  state_->setText(enabled ? QStringLiteral("ACTIVE") : QStringLiteral("MUTED"));
  const QColor tint = enabled ? accent_ : style::desaturated(accent_);
  style::setColour(state_, tint);
  style::setColour(code_, tint);
  style::setColour(title_, enabled ? style::kIvory : style::withAlpha(style::kIvory, 110));
  style::setColour(value_, enabled ? style::kIvory : style::withAlpha(style::kIvory, 110));
  slider_->setAccent(tint);
  if (slider_->value() != level) {
    const QSignalBlocker quiet(slider_);
    slider_->setValue(level);
  }
  value_->setText(QString::number(level));
  if (changed) update();
}

void ChannelPanel::setStacked(bool stacked) {
  row_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void ChannelPanel::setDescriptionsShown(bool shown) {
  // A hidden label takes no room in the layout, so the rows below move up.
  description_->setVisible(shown);
}

void ChannelPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // A one-pixel outline reaches one pixel beyond the rectangle's width and height. For a panel 200
  // wide, r is 199 wide and the right edge falls on the last column.
  const QRect r = rect().adjusted(0, 0, -1, -1);
  const QColor tint = enabled_ ? accent_ : style::desaturated(accent_);
  p.fillRect(r, QColor(5, 9, 11, 150));
  p.setPen(style::withAlpha(tint, 70));
  p.drawRect(r);
  // Drawn last to cover the left outline; the extra pixel of height makes up for the shortened r.
  p.fillRect(QRect(r.left(), r.top(), 3, r.height() + 1), tint);
}

}  // namespace pelorin::settings
