/*
 * Fills the modal layer's panel with a warning row, a title, a sentence and two keys. A click on a
 * key is only passed on as the matching signal: the dialog neither closes itself nor touches the
 * build, so whoever connects to it has to act.
 */
#include "workshop/leavedialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "shell/theme.h"
#include "workshop/glyphlabel.h"
#include "workshop/textkey.h"
#include "workshop/workshopstyle.h"

namespace pelorin::workshop {

LeaveDialog::LeaveDialog(shell::SoundManager& sound, QWidget* parent)
    : ModalLayer(QStringLiteral("DISCARD CURRENT BUILD?"), parent) {
  using namespace shell::theme;
  auto* layout = new QVBoxLayout(panel());
  layout->setContentsMargins(32, 28, 32, 28);
  layout->setSpacing(12);
  auto* kicker = new QHBoxLayout;
  kicker->setSpacing(10);
  kicker->addWidget(new GlyphLabel(Glyph::Warning, 22, kDanger, panel()));
  kicker->addWidget(style::label(QStringLiteral("UNSAVED WORK ORDER"), style::mono(12, QFont::Bold), kDanger, panel()));
  kicker->addStretch(1);
  layout->addLayout(kicker);
  auto* title = style::label(QStringLiteral("DISCARD CURRENT BUILD?"), style::ui(24, QFont::Bold, 2.5), kText, panel());
  title->setObjectName(QStringLiteral("dialogTitle"));
  layout->addWidget(title);
  auto* text = style::label(QStringLiteral("Your selected components have not been submitted to the workshop."),
                            style::ui(13, QFont::Normal, 0.3), kMuted, panel());
  text->setWordWrap(true);
  layout->addWidget(text);
  // Takes up the spare height, which pushes the keys to the bottom of the panel.
  layout->addStretch(1);
  auto* keys = new QHBoxLayout;
  keys->setSpacing(12);
  keys->addStretch(1);
  keep_ = new TextKey(QStringLiteral("KEEP BUILD"), sound, panel());
  keep_->setAccessibleName(QStringLiteral("KEEP BUILD"));
  // "&&": a single "&" on a button would be taken as a mnemonic marker and vanish.
  discard_ = new TextKey(QStringLiteral("DISCARD && EXIT"), sound, panel());
  // Set apart from the label so that the doubled ampersand doesn't end up in the accessible name.
  discard_->setAccessibleName(QStringLiteral("DISCARD & EXIT"));
  discard_->setLook(TextKey::Look::Danger);
  keys->addWidget(keep_);
  keys->addWidget(discard_);
  layout->addLayout(keys);
  connect(keep_, &QAbstractButton::clicked, this, &LeaveDialog::keepRequested);
  connect(discard_, &QAbstractButton::clicked, this, &LeaveDialog::discardRequested);
  // This can't be left to the base constructor, where panelSize() is still pure virtual; here the
  // override below is in force.
  relayout();
}

// Ignores the space on offer because panelRect() limits the result: in a 500 x 400 layer the panel
// becomes 452 x 270.
QSize LeaveDialog::panelSize(QSize) const {
  return {560, 270};
}

}  // namespace pelorin::workshop
