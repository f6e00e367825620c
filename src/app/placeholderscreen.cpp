/*
 * Lays out a back button, a title and a caption in one column, with the button leading to the
 * root's back().
 */
#include "app/placeholderscreen.h"

#include <QLabel>
#include <QVBoxLayout>

#include "shell/approot.h"
#include "shell/cuebutton.h"

namespace pelorin::app {

PlaceholderScreen::PlaceholderScreen(shell::AppRoot& root, const QString& title, const QString& caption,
                                     QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("PlaceholderScreen"));
  // A plain QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground, true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(64, 48, 64, 48);
  auto* back = new shell::CueButton(QStringLiteral("< BACK"), root.sound(), this);
  back->setProperty("role", "back");
  back->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  // The root is captured by reference and must outlive the screen; the connection ends with the
  // screen.
  connect(back, &QPushButton::clicked, this, [&root] { root.back(); });
  layout->addWidget(back);
  layout->addSpacing(24);
  auto* titleLabel = new QLabel(title, this);
  // Plain text keeps any markup in the title from being rendered.
  titleLabel->setTextFormat(Qt::PlainText);
  titleLabel->setProperty("role", "title");
  layout->addWidget(titleLabel);
  auto* captionLabel = new QLabel(caption, this);
  captionLabel->setTextFormat(Qt::PlainText);
  captionLabel->setProperty("role", "caption");
  captionLabel->setObjectName(QStringLiteral("caption"));
  layout->addWidget(captionLabel);
  // Takes up the spare height, keeping the column at the top.
  layout->addStretch(1);
}

}  // namespace pelorin::app
