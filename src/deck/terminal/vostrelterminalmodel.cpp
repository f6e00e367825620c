/*
 * Runs the terminal's screens from keys and timers, around one current view, a menu path with its
 * cursor, and at most one pending request. keyPress() hands a key to handleViewKey(), goBack() or
 * dismiss(); requests that wait for an answer go through sendRequest(), which shows Transit until
 * an answer, an error or the timeout ends it. While incoming_ is set, a chat request holds the
 * screen and chatReturn_ remembers what comes after it. State changes are closed by settle(),
 * which restores a waiting chat, tracks visibility and emits the signals, so it has to run last.
 */
#include "deck/terminal/vostrelterminalmodel.h"

#include "core/clock.h"
#include "core/decklog.h"
#include "deck/terminal/terminallink.h"
#include "deck/terminal/terminaltext.h"
#include "deck/terminal/terminalwire.h"
#include "hub/wirevalue.h"

namespace pelorin::terminal {

namespace wire = hub::wire;
using namespace terminalwire;

// The timers have separate jobs: one ends a scan that got no roster, one a request that got no
// answer, and one closes the terminal when no key is pressed.
VostrelTerminalModel::VostrelTerminalModel(TerminalLink& link, core::Clock& clock, core::DeckLog& log, QObject* parent)
    : QObject(parent),
      link_(link),
      clock_(clock),
      log_(log),
      scanWindow_(clock.createTimer()),
      requestTimeout_(clock.createTimer()),
      idle_(clock.createTimer()) {}

VostrelTerminalModel::~VostrelTerminalModel() = default;

void VostrelTerminalModel::setControlsEnabled(bool enabled) {
  controlsEnabled_ = enabled;
  settle();
}

// Sets the flag without settle(), so no signal goes out. It takes effect where it is next read, as
// in onBleRoster(), which drops rosters during standby.
void VostrelTerminalModel::setStandby(bool standby) {
  standby_ = standby;
}

void VostrelTerminalModel::reset() {
  cancelPending();
  scanWindow_->stop();
  idle_->stop();
  scanning_ = false;
  resultsShown_ = false;
  devices_.clear();
  rosterCursor_ = 0;
  selectedId_.clear();
  clearMenuState();
  outgoingId_.clear();
  // A waiting chat request is dropped here without any answer to the hub; dismiss() is the path
  // that declines it.
  incoming_.reset();
  accept_ = false;
  chatReturn_ = TerminalView::Roster;
  feedback_.clear();
  softKey_ = SoftKey::None;
  // Assigned directly, because setView() would call restartIdle() when leaving Payment, after the
  // idle timer was stopped above.
  view_ = TerminalView::Roster;
  settle();
}

bool VostrelTerminalModel::scan() {
  // A refused scan returns before anything is touched, so the current view and any pending request
  // stay as they are.
  if (!canScan() || !link_.isConnected()) return false;
  play(TerminalCue::Click);
  cancelPending();
  resultsShown_ = false;
  rosterCursor_ = 0;
  devices_.clear();
  // With no selection, a late menu for the former device fails the target check in onMenuMessage()
  // and is dropped.
  selectedId_.clear();
  clearMenuState();
  feedback_.clear();
  setView(TerminalView::Roster);
  scanning_ = true;
  link_.sendBleScan();
  log_.add(QStringLiteral("VOSTREL // BLE SCAN STARTED"));
  // Runs out only when no roster came in time, and then shows the empty list as the result. A
  // roster that arrives later is still taken, since onBleRoster() does not check scanning_.
  scanWindow_->start(kScanWindowMs, false, [this] {
    scanning_ = false;
    resultsShown_ = true;
    log_.add(QStringLiteral("VOSTREL // SCAN WINDOW CLOSED"));
    settle();
  });
  settle();
  return true;
}

// ---- derived state ----

QList<VostrelMenuItem> VostrelTerminalModel::currentItems() const {
  if (!menu_) return {};
  // Follows path_ by pointer, so the levels on the way are not copied. For path_ {2, 0} the result
  // is the children of the first child of item 2. An index that is out of range or leads to no
  // submenu gives an empty list.
  const QList<VostrelMenuItem>* items = &menu_->items;
  for (const int index : path_) {
    if (index < 0 || index >= items->size() || !items->at(index).children) return {};
    items = &*items->at(index).children;
  }
  return *items;
}

VostrelMenuItem VostrelTerminalModel::currentItem() const {
  // These views work on the item as it was when opened, so they read bound_ and not the row under
  // the cursor. When neither yields an item, the default one is returned; its empty id tells
  // actOnItem() to do nothing.
  const bool boundView = view_ == TerminalView::Input || view_ == TerminalView::Toggle ||
                         view_ == TerminalView::Payment || view_ == TerminalView::Feedback ||
                         view_ == TerminalView::Transit;
  if (boundView && bound_) return *bound_;
  const QList<VostrelMenuItem> items = currentItems();
  if (menuCursor_ >= 0 && menuCursor_ < items.size()) return items.at(menuCursor_);
  return {};
}

QString VostrelTerminalModel::targetId() const {
  if (menu_) return menu_->deviceId;
  return selectedId_;
}

QString VostrelTerminalModel::deviceName() const {
  if (menu_ && !menu_->deviceName.isEmpty()) return shown(menu_->deviceName);
  for (const BleDevice& device : devices_) {
    if (device.id != selectedId_ || selectedId_.isEmpty()) continue;
    return shown(device.name.isEmpty() ? device.id : device.name);
  }
  if (!selectedId_.isEmpty()) return shown(selectedId_);
  return QStringLiteral("VOSTREL DEVICE");
}

QString VostrelTerminalModel::heading() const {
  const QString sep = QStringLiteral(" // ");
  const QString label = shown(currentItem().label);
  switch (view_) {
    case TerminalView::Roster:
      return QStringLiteral("VOSTREL NETWORK");
    case TerminalView::Request:
      return QStringLiteral("VOSTREL NETWORK // REQUEST");
    case TerminalView::Transit:
      return transitHeading_.isEmpty() ? QStringLiteral("VOSTREL NETWORK // LINK") : transitHeading_;
    case TerminalView::Menu: {
      QStringList parts{deviceName()};
      if (menu_) {
        const QList<VostrelMenuItem>* items = &menu_->items;
        for (const int index : path_) {
          // Stops at the first bad index but keeps the parts gathered so far, so the heading still
          // names the device. A valid path reads like "DEVICE // SUBMENU // SUBMENU".
          if (index < 0 || index >= items->size() || !items->at(index).children) break;
          parts << shown(items->at(index).label);
          items = &*items->at(index).children;
        }
      }
      return parts.join(sep);
    }
    case TerminalView::Input:
      return deviceName() + sep + label + QStringLiteral(" // INPUT");
    case TerminalView::Toggle:
      return deviceName() + sep + label + QStringLiteral(" // TOGGLE");
    case TerminalView::Payment:
      return deviceName() + sep + label + QStringLiteral(" // PAYMENT");
    case TerminalView::Feedback:
      return deviceName() + sep + label + QStringLiteral(" // RESULT");
  }
  return {};
}

QString VostrelTerminalModel::transitOperation() const {
  return transitOperation_.isEmpty() ? QStringLiteral("REQUEST // WAIT") : transitOperation_;
}

bool VostrelTerminalModel::idleCloseArmed() const {
  return idle_->isActive();
}

// ---- requests ----

bool VostrelTerminalModel::sendRequest(const QString& event, const QString& targetId, const QString& itemId,
                                       TerminalView returnView, const QString& heading, const QString& operation,
                                       const std::function<bool()>& send) {
  // Checked before the old request is cancelled, so an attempt made offline leaves pending_ alone
  // and only shows the error.
  if (!link_.isConnected()) {
    showFeedback({QStringLiteral("[ERR] LINK OFFLINE")});
    return false;
  }
  cancelPending();
  // Ties the timeout to this request. If request 7 is replaced by request 8, a callback still
  // carrying 7 no longer matches and cannot end the new one.
  const quint64 generation = ++generation_;
  // Everything is recorded before send() runs, which is why the sending is passed in as a
  // function: an answer that came during the call would already find its request.
  pending_ = PendingRequest{event, targetId, itemId, returnView, generation};
  transitHeading_ = heading;
  transitOperation_ = operation;
  softKey_ = SoftKey::None;
  setView(TerminalView::Transit);
  requestTimeout_->start(kRequestTimeoutMs, false, [this, generation] { onRequestTimeout(generation); });
  if (!send()) {
    // The link went down between the check and the send: nothing is kept for later.
    cancelPending();
    showFeedback({QStringLiteral("[ERR] LINK OFFLINE")});
    return false;
  }
  return true;
}

// Forgets the request without telling the hub. A late answer then fails the pending_ check in its
// handler. Callers must copy what they need from pending_ beforehand.
void VostrelTerminalModel::cancelPending() {
  pending_.reset();
  requestTimeout_->stop();
}

void VostrelTerminalModel::onRequestTimeout(quint64 generation) {
  if (!pending_ || pending_->generation != generation) return;
  // Both facts are read now because cancelPending() discards the event name.
  const bool respond = pending_->event == kRespond;
  const bool claim = pending_->event == kPaymentClaim;
  cancelPending();
  if (respond && incoming_) {
    // Without an answer the request is still open: the operator may answer again.
    log_.add(QStringLiteral("VOSTREL // REQUEST RESPONSE TIMEOUT"));
    setView(TerminalView::Request);
  } else {
    showFeedback({QStringLiteral("[ERR] LINK TIMEOUT")});
    // An unanswered check leaves the payment open: Enter goes back to its code for a new one.
    feedbackToPayment_ = claim;
  }
  settle();
}

// Clears feedbackToPayment_ each time, so a caller that wants Enter to lead back to the payment
// has to set the flag after this call.
void VostrelTerminalModel::showFeedback(const QStringList& lines) {
  feedback_ = lines;
  feedbackToPayment_ = false;
  // During a chat request the feedback waits behind it.
  if (incoming_)
    chatReturn_ = TerminalView::Feedback;
  else
    setView(TerminalView::Feedback);
}

void VostrelTerminalModel::setView(TerminalView view) {
  const bool qrBefore = view_ == TerminalView::Payment;
  view_ = view;
  // The Payment view has no idle close, so the timer changes only on entering or leaving it: Menu
  // to Payment stops it, Payment to Menu starts it afresh, and Menu to Input lets it run on.
  if (qrBefore != (view_ == TerminalView::Payment)) restartIdle();
}

// Checks that a remembered view still has the data it needs. While a chat held the screen, a menu
// update may have removed the bound item; Input or Toggle then gives way to the menu, or to the
// roster if there is no menu. Transit becomes the roster, as its request is gone.
TerminalView VostrelTerminalModel::restorable(TerminalView view) const {
  const TerminalView fallback = menu_ ? TerminalView::Menu : TerminalView::Roster;
  switch (view) {
    case TerminalView::Roster:
    case TerminalView::Request:
    case TerminalView::Transit:
      return TerminalView::Roster;
    case TerminalView::Menu:
      return fallback;
    case TerminalView::Input:
      return entry_ && bound_ ? view : fallback;
    case TerminalView::Toggle:
      return bound_ ? view : fallback;
    case TerminalView::Payment:
      return intent_ ? view : fallback;
    case TerminalView::Feedback:
      return feedback_.isEmpty() ? fallback : view;
  }
  return fallback;
}

// Leaves the selection, the device list and the feedback lines alone; callers that need those
// cleared do so themselves.
void VostrelTerminalModel::clearMenuState() {
  menu_.reset();
  path_.clear();
  menuCursor_ = 0;
  bound_.reset();
  entry_.reset();
  toggle_ = false;
  intent_.reset();
  feedbackToPayment_ = false;
}

// ---- keys ----

bool VostrelTerminalModel::keyPress(const TerminalKeyPress& press) {
  // The return value says whether the terminal used the key up. False leaves it to the rest of the
  // window.
  if (!isVisible()) return false;
  // Escape always gets the operator out of the terminal (never out of the deck from here).
  if (press.key == TerminalKey::Escape) {
    // A held Escape is swallowed but acts once. It is tested before the Transit case below, so it
    // can also abandon a request in flight.
    if (!press.autoRepeat) dismiss();
    return true;
  }
  // Swallowed without counting as activity, so it does not extend the idle time.
  if (press.key == TerminalKey::Backspace && view_ != TerminalView::Input) return true;
  ++activity_;
  restartIdle();
  // While a request is in transit the remaining keys only restart the idle timer; acting on them
  // could start a second request over the first.
  if (view_ == TerminalView::Transit) {
    settle();
    return true;
  }
  if (press.key == TerminalKey::Left) {
    softKey_ = SoftKey::Back;
    if (!press.autoRepeat) {
      play(TerminalCue::Back);
      goBack();
    }
    settle();
    return true;
  }
  if (press.key == TerminalKey::Enter) softKey_ = SoftKey::Enter;
  if (press.key == TerminalKey::Tab) {
    emit focusTerminal();
    settle();
    return true;
  }
  // False lets the focused text field receive the key. Left, Tab and Escape were handled above and
  // do not reach the field.
  if (press.textFieldFocused) {
    settle();
    return false;
  }
  // Repeats from a held key are consumed without effect, so holding Enter cannot send a request
  // twice.
  if (!press.autoRepeat) handleViewKey(press);
  settle();
  return true;
}

bool VostrelTerminalModel::handleViewKey(const TerminalKeyPress& press) {
  const TerminalKey key = press.key;
  switch (view_) {
    case TerminalView::Request:
      if (key == TerminalKey::Up || key == TerminalKey::Down) {
        accept_ = key == TerminalKey::Up;
        play(TerminalCue::Toggle);
      } else if (key == TerminalKey::Enter && incoming_) {
        play(TerminalCue::Select);
        const QString id = incoming_->id;
        const bool accepted = accept_;
        // Target and item stay empty because a chat answer is matched by the request id in
        // incoming_, not by device.
        sendRequest(kRespond, {}, {}, TerminalView::Request, QStringLiteral("VOSTREL NETWORK // REQUEST"),
                    QStringLiteral("RESPONSE // APPROVAL"),
                    [this, id, accepted] { return link_.sendChatResponse(id, accepted); });
      }
      return true;
    case TerminalView::Menu: {
      const int count = int(currentItems().size());
      if ((key == TerminalKey::Up || key == TerminalKey::Down) && count > 0) {
        // Wraps at both ends: with 5 rows, Up from 0 gives (0 + 4) % 5 = 4 and Down from 4 gives 5
        // % 5 = 0. The count check also prevents a modulo by zero.
        menuCursor_ = (menuCursor_ + (key == TerminalKey::Up ? count - 1 : 1)) % count;
        play(TerminalCue::Navigate);
      } else if (key == TerminalKey::Enter) {
        actOnItem();
      }
      return true;
    }
    case TerminalView::Input:
      if (!entry_) return true;
      if (key == TerminalKey::Backspace) {
        if (entry_->backspace()) play(TerminalCue::Navigate);
      } else if (key == TerminalKey::Other && !press.modified) {
        switch (entry_->type(press.text)) {
          case InputEntry::KeyResult::Appended:
            play(TerminalCue::Navigate);
            break;
          case InputEntry::KeyResult::Refused:
            play(TerminalCue::Error);
            break;
          case InputEntry::KeyResult::Ignored:
            break;
        }
      } else if (key == TerminalKey::Enter && entry_->isValid() && bound_) {
        play(TerminalCue::Select);
        const QString target = targetId();
        const QString item = bound_->id;
        const QVariant value = entry_->value();
        sendRequest(kExec, target, item, TerminalView::Input,
                    deviceName() + QStringLiteral(" // ") + shown(bound_->label), QStringLiteral("REQUEST // INPUT"),
                    [=, this] { return link_.sendExec(target, item, value); });
      }
      return true;
    case TerminalView::Toggle:
      if (key == TerminalKey::Up || key == TerminalKey::Down) {
        toggle_ = key == TerminalKey::Up;
        play(TerminalCue::Toggle);
      } else if (key == TerminalKey::Enter && bound_) {
        play(TerminalCue::Select);
        const QString target = targetId();
        const QString item = bound_->id;
        const bool value = toggle_;
        sendRequest(kExec, target, item, TerminalView::Toggle,
                    deviceName() + QStringLiteral(" // ") + shown(bound_->label), QStringLiteral("REQUEST // TOGGLE"),
                    [=, this] { return link_.sendExec(target, item, value); });
      }
      return true;
    case TerminalView::Payment:
      if (key == TerminalKey::Enter && intent_) {
        play(TerminalCue::Select);
        const QString target = targetId();
        const QString intentId = intent_->id;
        // bound_ can be empty here, since a menu update may drop the item while the payment stays
        // open. The claim is matched by the intent id, so an empty item id does no harm.
        sendRequest(kPaymentClaim, target, bound_ ? bound_->id : QString(), TerminalView::Payment,
                    deviceName() + QStringLiteral(" // PAYMENT"), QStringLiteral("CHECK // PAYMENT"),
                    [=, this] { return link_.sendPaymentClaim(intentId, target); });
      }
      return true;
    case TerminalView::Feedback:
      if (key == TerminalKey::Enter) {
        play(TerminalCue::Select);
        // Worked out before the flag is cleared below. An intent that has expired by now leads to
        // the menu, even if it was open when the feedback appeared.
        const bool toPayment = feedbackToPayment_ && intent_ && intent_->isOpenAt(clock_.nowMs());
        feedback_.clear();
        feedbackToPayment_ = false;
        if (toPayment) {
          setView(TerminalView::Payment);
        } else {
          bound_.reset();
          setView(menu_ ? TerminalView::Menu : TerminalView::Roster);
        }
      }
      return true;
    case TerminalView::Roster: {
      const int count = int(devices_.size());
      if ((key == TerminalKey::Up || key == TerminalKey::Down) && count > 0) {
        rosterCursor_ = (rosterCursor_ + (key == TerminalKey::Up ? count - 1 : 1)) % count;
        play(TerminalCue::Navigate);
      } else if (key == TerminalKey::Enter && rosterCursor_ >= 0 && rosterCursor_ < count) {
        play(TerminalCue::Select);
        const QString id = devices_.at(rosterCursor_).id;
        selectedId_ = id;
        // Cleared even when the same device is chosen again, so Enter on the roster fetches the
        // menu anew and the old one cannot show if the request fails.
        clearMenuState();
        feedback_.clear();
        sendRequest(kMenuGet, id, {}, TerminalView::Roster, shown(id) + QStringLiteral(" // CLOUD"),
                    QStringLiteral("REQUEST // CLOUD MENU"), [=, this] { return link_.sendMenuGet(id); });
      }
      return true;
    }
    case TerminalView::Transit:
      return true;
  }
  return true;
}

void VostrelTerminalModel::keyRelease(TerminalKey key) {
  // Releasing either key clears the highlight, whichever of the two set it, and changed() is
  // emitted only if there was one.
  if ((key == TerminalKey::Left || key == TerminalKey::Enter) && softKey_ != SoftKey::None) {
    softKey_ = SoftKey::None;
    emit changed();
  }
}

void VostrelTerminalModel::clearSoftKey() {
  if (softKey_ == SoftKey::None) return;
  softKey_ = SoftKey::None;
  emit changed();
}

void VostrelTerminalModel::goBack() {
  switch (view_) {
    case TerminalView::Request:
      // Back declines whatever accept_ says. The view stays with the request until the hub
      // acknowledges, so a failed answer can be given again.
      if (incoming_) {
        const QString id = incoming_->id;
        sendRequest(kRespond, {}, {}, TerminalView::Request, QStringLiteral("VOSTREL NETWORK // REQUEST"),
                    QStringLiteral("RESPONSE // DECLINE"), [=, this] { return link_.sendChatResponse(id, false); });
      }
      return;
    case TerminalView::Roster:
      closeTerminal();
      emit focusScanButton();
      return;
    case TerminalView::Menu:
      if (!path_.isEmpty()) {
        path_.removeLast();
        menuCursor_ = 0;
      } else {
        // The menu and the selection stay, so updates for this device are still accepted while the
        // roster shows.
        setView(TerminalView::Roster);
      }
      return;
    case TerminalView::Input:
    case TerminalView::Toggle:
    case TerminalView::Payment:
    case TerminalView::Feedback:
      feedback_.clear();
      feedbackToPayment_ = false;
      bound_.reset();
      entry_.reset();
      setView(TerminalView::Menu);
      return;
    case TerminalView::Transit:
      return;
  }
}

// Changes state only. The settle() at the end of the key press notices the lost visibility and
// emits the signals.
void VostrelTerminalModel::closeTerminal() {
  resultsShown_ = false;
  selectedId_.clear();
  clearMenuState();
}

void VostrelTerminalModel::actOnItem() {
  const VostrelMenuItem item = currentItem();
  const QString target = targetId();
  if (item.id.isEmpty() || target.isEmpty()) return;
  play(TerminalCue::Select);
  const QString sep = QStringLiteral(" // ");
  const QString itemId = item.id;
  // Tested first, so an item with children opens as a submenu whatever its label or kind. With
  // path_ {1} and cursor 2 the new path is {1, 2}, and the cursor starts at 0.
  if (item.children) {
    path_.append(menuCursor_);
    menuCursor_ = 0;
    return;
  }
  // Bound before any request goes out, because the Transit and Feedback views take their item from
  // here and an answer may refer to it after the cursor has moved.
  bound_ = item;
  if (item.rowLabel == QLatin1String("PAYMENT")) {
    // An earlier intent must not survive into the new exchange, where feedback could lead back to
    // the wrong payment.
    intent_.reset();
    sendRequest(kPaymentInit, target, itemId, TerminalView::Menu, deviceName() + QStringLiteral(" // PAYMENT"),
                QStringLiteral("REQUEST // PAY INTENT"), [=, this] { return link_.sendPaymentInit(target, itemId); });
  } else if (item.kind == QLatin1String("input") && item.input) {
    entry_.emplace(*item.input);
    setView(TerminalView::Input);
  } else if (item.kind == QLatin1String("toggle")) {
    toggle_ = item.currentValue;
    setView(TerminalView::Toggle);
  } else if (item.kind == QLatin1String("request")) {
    const QString kind = item.requestKind;
    sendRequest(kRequest, target, itemId, TerminalView::Menu, deviceName() + QStringLiteral(" // REQUEST"),
                QStringLiteral("REQUEST // HAIL"), [=, this] { return link_.sendChatRequest(target, kind); });
  } else if (item.rowLabel == QLatin1String("INFO") && item.details) {
    // Details that came with the menu are shown at once, without a request. An "info" item that
    // lacks them falls to the next branch and asks the device.
    showFeedback(bodyLines(*item.details));
  } else if (item.kind == QLatin1String("action") || item.kind == QLatin1String("info")) {
    sendRequest(kExec, target, itemId, TerminalView::Menu, deviceName() + sep + shown(item.label),
                QStringLiteral("REQUEST // EXECUTION"),
                [=, this] { return link_.sendExec(target, itemId, QVariant()); });
  } else {
    showFeedback({QStringLiteral("[ERR] UNSUPPORTED ITEM")});
  }
}

// ---- timers ----

void VostrelTerminalModel::restartIdle() {
  // A waiting chat and an open payment both need time from the operator, so neither may be closed
  // for lack of keys.
  if (isVisible() && !incoming_ && view_ != TerminalView::Payment)
    idle_->start(kIdleCloseMs, false, [this] { idleClose(); });
  else
    idle_->stop();
}

// Relies on incoming_ being empty, as settle() would otherwise reopen the Request view: the timer
// is not armed during a chat, and dismiss() clears it first. outgoingId_ is kept, so the answer to
// a sent chat request is still recognised.
void VostrelTerminalModel::idleClose() {
  cancelPending();
  resultsShown_ = false;
  selectedId_.clear();
  clearMenuState();
  rosterCursor_ = 0;
  feedback_.clear();
  view_ = TerminalView::Roster;
  settle();
  // Emitted after settle(), so listeners that move the focus already see the closed state.
  emit focusScanButton();
}

// Escape: a waiting chat request is declined (dropped when the link is down or an answer is
// already on its way) and the terminal closes as it does when idle.
void VostrelTerminalModel::dismiss() {
  if (incoming_) {
    const QString sender = incoming_->senderId;
    // An accept or decline already in transit must not be followed by a second, contrary answer.
    const bool answered = pending_ && pending_->event == kRespond;
    // Sent directly and not through sendRequest(), so no Transit view appears and the hub's
    // acknowledgement finds nothing pending and is ignored.
    const bool declined = !answered && link_.isConnected() && link_.sendChatResponse(incoming_->id, false);
    incoming_.reset();
    log_.add(
        (declined ? QStringLiteral("VOSTREL // CHAT DECLINED // ") : QStringLiteral("VOSTREL // CHAT DISMISSED // ")) +
        shown(sender));
  }
  play(TerminalCue::Back);
  idleClose();
}

void VostrelTerminalModel::settle() {
  // A waiting chat request keeps the screen until it is answered: whatever moved the view away
  // (a roster without the selected device, an outgoing request resolved) shows after it.
  if (incoming_ && view_ != TerminalView::Request && !(pending_ && pending_->event == kRespond)) {
    // Transit is not remembered, since it makes no sense without its request; the earlier
    // chatReturn_ stands.
    if (view_ != TerminalView::Transit) chatReturn_ = view_;
    view_ = TerminalView::Request;
  }
  const bool visible = isVisible();
  if (visible != wasVisible_) {
    wasVisible_ = visible;
    if (visible) {
      // Becoming visible starts the idle countdown even if no key was pressed, as when a roster
      // arrives on its own.
      restartIdle();
    } else {
      softKey_ = SoftKey::None;
      idle_->stop();
    }
    emit visibleChanged(visible);
  } else if (!visible || incoming_) {
    // Catches timers started earlier in the same step, before the terminal was hidden or the chat
    // took the screen.
    idle_->stop();
  }
  emit changed();
}

}  // namespace pelorin::terminal
