/*
 * Shows the sound list as an overlay across its parent, with the open state held by the deck
 * model. The constructor builds the widgets once; presses on them, or on the backdrop, only call
 * the model. The model's changed() then leads to refresh(), which places the box, updates the
 * buttons and texts, and shows or hides the overlay. Focus moves in on opening, circles among the
 * usable buttons while open, and goes back to returnFocus_ on closing.
 */
#include "deck/speakerdialog.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "deck/deckmodel.h"
#include "deck/speakersoundlibrary.h"
#include "shell/accessibleroles.h"
#include "shell/focushandoff.h"
#include "shell/theme.h"

namespace pelorin::deck {

namespace {

QLabel* text(const QString& s, QWidget* parent, int px, const QColor& colour, bool mono = true) {
  auto* l = shell::theme::label(s, px, colour, parent, mono);
  // QLabel otherwise guesses the format and would render a microphone name that looks like markup
  // as rich text.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}

}  // namespace

SpeakerDialog::SpeakerDialog(DeckModel& model, QWidget* returnFocus, QWidget* parent)
    : QWidget(parent), model_(model), returnFocus_(returnFocus) {
  using namespace shell::theme;
  setObjectName(QStringLiteral("speakerDialog"));
  shell::exposeModalDialog(this, QStringLiteral("Speaker sounds"));
  box_ = new QFrame(this);
  box_->setProperty("role", "panel");
  box_->setAccessibleName(QStringLiteral("Speaker sounds"));
  box_->setFixedWidth(460);
  auto* v = new QVBoxLayout(box_);
  v->setContentsMargins(20, 16, 20, 18);
  v->setSpacing(8);

  auto* head = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->addWidget(text(QStringLiteral("BRONTAL / AUDIO OUTPUT"), box_, 10, kMuted));
  titles->addWidget(text(QStringLiteral("SPEAKER SOUNDS"), box_, 20, kText, false));
  titles->addWidget(text(QStringLiteral("Select a sound to play through the robot speaker."), box_, 12, kMuted, false));
  head->addLayout(titles, 1);
  close_ = new QPushButton(QStringLiteral("✕"), box_);
  close_->setAccessibleName(QStringLiteral("Close speaker sounds"));
  connect(close_, &QPushButton::clicked, this, [this] { model_.closeSoundDialog(); });
  head->addWidget(close_, 0, Qt::AlignTop);
  v->addLayout(head);

  auto* library = new QHBoxLayout;
  library->addWidget(text(QStringLiteral("SOUND FILES"), box_, 10, kAccent));
  count_ = text(QString::number(speakerSoundLibrary().size()).rightJustified(2, QLatin1Char('0')), box_, 10, kMuted);
  count_->setAlignment(Qt::AlignRight);
  library->addWidget(count_);
  v->addLayout(library);
  zeroNote_ = text(QStringLiteral("Speaker volume is 0%. Raise it to hear sounds."), box_, 11, kWarm, false);
  v->addWidget(zeroNote_);
  const auto& sounds = speakerSoundLibrary();
  if (sounds.isEmpty())
    v->addWidget(text(QStringLiteral("No WAV or MP3 files in the sound folder."), box_, 12, kMuted));
  auto* grid = new QGridLayout;
  grid->setSpacing(6);
  // The button's index is also what playSound() gets, so the buttons must keep the library's
  // order. Rows hold three: index 7 lands in row 7 / 3 = 2, column 7 % 3 = 1. The buttons are made
  // only here, so a later change of the library does not reach an existing dialog.
  for (int i = 0; i < sounds.size(); ++i) {
    auto* b = new QPushButton(sounds.at(i).label.toUpper(), box_);
    b->setAccessibleName(QStringLiteral("Play ") + sounds.at(i).label);
    connect(b, &QPushButton::clicked, this, [this, i] { model_.playSound(i); });
    grid->addWidget(b, i / 3, i % 3);
    sounds_.append(b);
  }
  v->addLayout(grid);
  stop_ = new QPushButton(QStringLiteral("■ STOP SOUND"), box_);
  stop_->setAccessibleName(QStringLiteral("Stop sound"));
  connect(stop_, &QPushButton::clicked, this, [this] { model_.stopSound(); });
  v->addWidget(stop_);

  v->addSpacing(8);
  v->addWidget(text(QStringLiteral("YOUR MICROPHONE"), box_, 10, kAccent));
  microphone_ = text({}, box_, 12, kText);
  v->addWidget(microphone_);
  v->addWidget(text(QStringLiteral("Desktop microphone selected in Settings. This is your input, separate from the "
                                   "robot microphone."),
                    box_, 11, kMuted, false));
  auto* talkRow = new QHBoxLayout;
  auto* talk = new QPushButton(QStringLiteral("SPACE  HOLD TO TALK"), box_);
  talk->setAccessibleName(QStringLiteral("Desktop push-to-talk coming later"));
  // Disabled for good, which also keeps it out of focusable() and so out of the Tab circle.
  talk->setEnabled(false);
  talkRow->addWidget(talk);
  talkRow->addWidget(text(QStringLiteral("COMING LATER"), box_, 10, kMuted));
  v->addLayout(talkRow);

  connect(&model_, &DeckModel::changed, this, &SpeakerDialog::refresh);
  // The overlay copies its parent's rectangle by hand, so it has to hear of the parent's resizes
  // to go on covering it.
  if (parent) parent->installEventFilter(this);
  hide();
}

bool SpeakerDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) refresh();
  return QWidget::eventFilter(watched, event);
}

void SpeakerDialog::refresh() {
  const bool open = model_.soundDialogOpen();
  if (parentWidget()) setGeometry(parentWidget()->rect());
  box_->adjustSize();
  QRect r = box_->rect();
  r.moveCenter(rect().center());
  box_->move(r.topLeft());
  zeroNote_->setVisible(model_.zeroVolumeNote());
  // A focused sound or STOP about to be disabled hands the focus on inside the dialog.
  QList<std::pair<QWidget*, bool>> group;
  for (QPushButton* b : std::as_const(sounds_)) group.append({b, model_.soundButtonsEnabled()});
  group.append({stop_, model_.stopSoundEnabled()});
  shell::keepFocusInGroup(group, box_);
  // Disabled only after the hand-over above: Qt moves the focus away by itself as soon as a
  // focused widget is disabled.
  for (QPushButton* b : std::as_const(sounds_)) b->setEnabled(model_.soundButtonsEnabled());
  stop_->setEnabled(model_.stopSoundEnabled());
  microphone_->setText(model_.microphoneLabelText());
  // The rest runs only when the dialog opens or closes; otherwise each changed() of the model
  // would pull the focus back to the first button.
  if (open == isVisible()) return;
  setVisible(open);
  if (open) {
    raise();
    // The focus moves in once the dialog is on screen.
    QTimer::singleShot(0, this, [this] {
      // The model may have closed the dialog again before this queued call runs.
      if (!isVisible()) return;
      const auto buttons = focusable();
      (buttons.isEmpty() ? static_cast<QWidget*>(close_) : buttons.first())->setFocus(Qt::PopupFocusReason);
    });
  } else if (returnFocus_) {
    returnFocus_->setFocus(Qt::OtherFocusReason);
  }
}

QList<QPushButton*> SpeakerDialog::focusable() const {
  QList<QPushButton*> list;
  // Children of a hidden widget do not count as visible, so the list is empty until the dialog is
  // shown.
  for (QPushButton* b : box_->findChildren<QPushButton*>())
    if (b->isEnabled() && b->isVisible()) list.append(b);
  return list;
}

bool SpeakerDialog::focusNextPrevChild(bool next) {
  // Tab and Shift+Tab wrap among the dialog's enabled buttons.
  const auto buttons = focusable();
  // Returning true tells Qt that the key is dealt with; with nothing to focus, Tab is swallowed
  // instead of reaching the deck behind.
  if (buttons.isEmpty()) return true;
  const int at = buttons.indexOf(qobject_cast<QPushButton*>(focusWidget()));
  const int n = static_cast<int>(buttons.size());
  // Going back adds n - 1 to keep the remainder from turning negative: with 5 buttons, Shift+Tab
  // at 0 gives (0 + 4) % 5 = 4 and Tab at 4 gives 0. Focus outside the list starts at the first
  // button in both directions.
  const int to = at < 0 ? 0 : (at + (next ? 1 : n - 1)) % n;
  buttons.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void SpeakerDialog::mousePressEvent(QMouseEvent* event) {
  // A press on the backdrop (outside the box) closes the dialog.
  if (!box_->geometry().contains(event->position().toPoint())) model_.closeSoundDialog();
  // Accepted inside the box as well, so that no press travels on to the parent widget.
  event->accept();
}

void SpeakerDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // An alpha of 170 out of 255 dims the deck but leaves about a third of it showing through.
  p.fillRect(rect(), QColor(0, 0, 0, 170));
}

}  // namespace pelorin::deck
