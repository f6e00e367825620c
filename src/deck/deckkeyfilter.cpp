#include "deck/deckkeyfilter.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>

#include "deck/deckmodel.h"
#include "deck/terminal/vostrelterminalmodel.h"
#include "deck/terminal/vostrelterminalwidget.h"

namespace pelorin::deck {

DeckKeyFilter::DeckKeyFilter(DeckModel& model, QWidget& deck, shell::PhysicalKeys* keys, QObject* parent)
    : QObject(parent),
      ownKeys_(keys ? nullptr : std::make_unique<shell::PhysicalKeys>()),
      keys_(keys ? keys : ownKeys_.get()),
      model_(model),
      deck_(&deck) {
  keys_->setListener(this);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { updateWindowActive(); });
  connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { updateWindowActive(); });
  // A deck made while its window is in the background knows it from the start.
  updateWindowActive();
}

DeckKeyFilter::~DeckKeyFilter() {
  if (keys_->listener() == this) keys_->setListener(nullptr);
}

FocusKind DeckKeyFilter::focusKind(const QWidget* focus) {
  if (!focus) return FocusKind::Deck;
  if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
      qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus))
    return FocusKind::TextField;
  if (const auto* combo = qobject_cast<const QComboBox*>(focus))
    return combo->isEditable() ? FocusKind::TextField : FocusKind::List;
  if (qobject_cast<const QAbstractItemView*>(focus)) return FocusKind::List;
  if (qobject_cast<const QAbstractSlider*>(focus)) return FocusKind::RangeSlider;
  // The viewport of a list or text area carries the focus for its view.
  if (focus->parentWidget() && qobject_cast<const QAbstractItemView*>(focus->parentWidget())) return FocusKind::List;
  return FocusKind::Deck;
}

DeckKey DeckKeyFilter::deckKey(const QKeyEvent& event, bool repeat) {
  const Qt::KeyboardModifiers m = event.modifiers();
  return makeDeckKey(event.key(), event.nativeScanCode(), repeat, m.testFlag(Qt::ControlModifier),
                     m.testFlag(Qt::AltModifier), m.testFlag(Qt::MetaModifier), m.testFlag(Qt::ShiftModifier));
}

bool DeckKeyFilter::keyEvent(QKeyEvent& event, shell::PhysicalKeys::Kind physical) {
  using Kind = shell::PhysicalKeys::Kind;
  QKeyEvent* key = &event;
  const bool repeat = physical == Kind::Repeat || physical == Kind::RepeatRelease;
  const DeckKey k = deckKey(*key, repeat);
  QWidget* focus = QApplication::focusWidget();
  if (event.type() == QEvent::KeyRelease) {
    model_.keyRelease(k);
    if (terminal_ && !repeat) terminal_->keyRelease(terminalKey(*key));
    // The press never reached a focused button (see below), so neither does its release.
    return k.name == QLatin1String("SPACE") && qobject_cast<QAbstractButton*>(focus);
  }
  // Keys typed into another window (a dialog of the deck counts: the model knows its overlays).
  const FocusKind kind = focusKind(focus);
  if (model_.keyPress(k, kind)) return true;
  if (terminal_ && terminal_->isVisible() && !model_.anyOverlayOpen()) {
    terminal::TerminalKeyPress press;
    press.key = terminalKey(*key);
    press.text = key->text();
    press.autoRepeat = repeat;
    press.modified = k.ctrl || k.alt || k.meta;
    press.textFieldFocused = kind == FocusKind::TextField;
    if (terminal_->keyPress(press)) return true;
  }
  // Space is the brake, never a click, whatever the controls allow right now; Enter and Return
  // are the keyboard's way to press a focused button (a dialog's, SETUP, the picker trigger, a
  // light switch or cap, which Tab reaches), as a click. The drive pad and BRAKE never take the
  // focus; one that was given it anyway is not pressed: Enter neither drives nor works the brake.
  auto* button = qobject_cast<QAbstractButton*>(focus);
  if (button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
    if (!repeat && button->isEnabled() && button->focusPolicy() != Qt::NoFocus) button->click();
    return true;
  }
  return k.name == QLatin1String("SPACE") && button;
}

terminal::TerminalKey DeckKeyFilter::terminalKey(const QKeyEvent& event) {
  return terminal::VostrelTerminalWidget::keyOf(event.key());
}

void DeckKeyFilter::updateWindowActive() {
  const QWidget* window = deck_ ? deck_->window() : nullptr;
  const bool active = window && qApp->applicationState() == Qt::ApplicationActive &&
                      QGuiApplication::focusWindow() != nullptr &&
                      (QGuiApplication::focusWindow() == window->windowHandle() ||
                       QGuiApplication::focusWindow()->transientParent() == window->windowHandle());
  model_.setWindowActive(active);
}

}  // namespace pelorin::deck
