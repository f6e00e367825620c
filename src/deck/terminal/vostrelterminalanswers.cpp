// The comms terminal's answers from the hub: each one checked against the one pending request
// (the views, keys, requests and timers are in vostrelterminalmodel.cpp).
#include "deck/terminal/vostrelterminalmodel.h"

#include "core/clock.h"
#include "core/decklog.h"
#include "core/logging.h"
#include "deck/terminal/terminallink.h"
#include "deck/terminal/terminaltext.h"
#include "deck/terminal/terminalwire.h"
#include "hub/wirevalue.h"

namespace pelorin::terminal {

namespace wire = hub::wire;
using namespace terminalwire;

// ---- hub events ----

void VostrelTerminalModel::onBleRoster(const QVariantList& list) {
  if (standby_) return;
  // Stopped as soon as a roster arrives, or the window's callback would later report a closed scan
  // that had in fact been answered.
  scanWindow_->stop();
  QList<BleDevice> devices;
  for (const QVariant& entry : list) {
    // Malformed entries are skipped one by one, so a bad entry costs only itself. A missing name
    // becomes an empty string, for which deviceName() falls back to the id.
    if (!wire::isObject(entry)) continue;
    const QVariantMap map = entry.toMap();
    const auto id = wire::text(map.value(QStringLiteral("id")));
    if (!id || id->isEmpty()) continue;
    devices.append(BleDevice{*id, wire::text(map.value(QStringLiteral("name"))).value_or(QString()),
                             wire::finiteNumber(map.value(QStringLiteral("rssi")))});
  }
  devices_ = std::move(devices);
  scanning_ = false;
  resultsShown_ = true;
  const bool stillListed =
      std::any_of(devices_.cbegin(), devices_.cend(), [this](const BleDevice& d) { return d.id == selectedId_; });
  // Losing the selected device ends whatever was asked of it, but a chat answer in transit belongs
  // to the chat and not to the selection, so it is kept. With a chat waiting, only the view to
  // return to changes.
  if (!selectedId_.isEmpty() && !stillListed) {
    if (!pending_ || pending_->event != kRespond) cancelPending();
    selectedId_.clear();
    clearMenuState();
    if (incoming_)
      chatReturn_ = TerminalView::Roster;
    else
      setView(TerminalView::Roster);
  }
  // Keeps the cursor inside a shorter list: cursor 4 with 2 devices left becomes 1. The empty list
  // is handled apart because its upper bound would be -1, below the lower one.
  rosterCursor_ = devices_.isEmpty() ? 0 : qBound(0, rosterCursor_, int(devices_.size()) - 1);
  const qsizetype n = devices_.size();
  log_.add(QStringLiteral("%1 DEVICE%2 DETECTED").arg(n).arg(n == 1 ? QString() : QStringLiteral("S")));
  settle();
}

void VostrelTerminalModel::onMenu(const QVariantMap& message) {
  onMenuMessage(message, false);
}

void VostrelTerminalModel::onMenuUpdated(const QVariantMap& message) {
  onMenuMessage(message, true);
}

// `update` matters only when the menu is invalid. A valid update that arrives while a menu request
// is pending answers it just as well; an invalid one leaves that request waiting for its own
// reply.
void VostrelTerminalModel::onMenuMessage(const QVariantMap& message, bool update) {
  const QString target = field(message, "target_id");
  if (target.isEmpty() || target != selectedId_) return;
  const bool answersPending = pending_ && pending_->event == kMenuGet && pending_->targetId == target;
  auto menu = parseVostrelMenu(message.value(QStringLiteral("menu")), target);
  if (!menu) {
    if (answersPending && !update) {
      cancelPending();
      showFeedback({QStringLiteral("[ERR] INVALID CLOUD MENU")});
    } else {
      // Nothing asked for it: an invalid update changes nothing.
      qCWarning(lcDeck) << "invalid cloud menu ignored for" << shown(target);
      log_.add(QStringLiteral("VOSTREL // INVALID CLOUD MENU IGNORED"));
    }
    settle();
    return;
  }
  // The old path indexes the old menu, so it cannot be kept. Without a bound item the operator
  // lands at the top level; with one, rebindAfterUpdate() works out the place again.
  menu_ = std::move(menu);
  path_.clear();
  menuCursor_ = 0;
  if (answersPending) {
    cancelPending();
    bound_.reset();
    entry_.reset();
    setView(TerminalView::Menu);
  } else {
    rebindAfterUpdate();
  }
  settle();
}

// Finds the bound item again by id, since a new menu may have moved it. If it is gone, or no
// longer has the kind that the open input or toggle view works on, the view falls back to the
// menu. toggle_ is not touched, so an unsent choice survives the update.
void VostrelTerminalModel::rebindAfterUpdate() {
  if (!bound_) return;
  const auto where = findMenuItem(*menu_, bound_->id);
  if (!where) {
    bound_.reset();
    entry_.reset();
    if (view_ == TerminalView::Input || view_ == TerminalView::Toggle) setView(TerminalView::Menu);
    return;
  }
  // A location of {2, 0, 3} becomes path_ {2, 0} and cursor 3: the last index is the row inside
  // the innermost submenu.
  path_ = where->path;
  menuCursor_ = path_.takeLast();
  const VostrelMenuItem item = currentItems().value(menuCursor_);
  if (view_ == TerminalView::Input && (item.kind != QLatin1String("input") || !item.input)) {
    bound_.reset();
    entry_.reset();
    setView(TerminalView::Menu);
    return;
  }
  if (view_ == TerminalView::Toggle && item.kind != QLatin1String("toggle")) {
    bound_.reset();
    setView(TerminalView::Menu);
    return;
  }
  bound_ = item;
  if (entry_ && item.input) {
    // The device's new rules apply to what was typed so far.
    const QString typed = entry_->text();
    // `typed` had to be copied first, as emplace destroys the old entry. A surrogate pair is typed
    // as one string of two units, because half of it is not a character.
    entry_.emplace(*item.input);
    for (qsizetype i = 0; i < typed.size(); ++i) {
      const bool pair = typed.at(i).isHighSurrogate() && i + 1 < typed.size();
      entry_->type(typed.mid(i, pair ? 2 : 1));
      if (pair) ++i;
    }
  }
}

void VostrelTerminalModel::onResult(const QVariantMap& message) {
  if (!pending_ || pending_->event != kExec) return;
  // Both ids must match, so a late result of an earlier command cannot end the current one. The
  // comparison comes before cancelPending(), which discards pending_.
  if (field(message, "target_id") != pending_->targetId || field(message, "item_id") != pending_->itemId) return;
  cancelPending();
  const bool success = isTrue(message.value(QStringLiteral("success")));
  QStringList lines;
  const QVariant list = message.value(QStringLiteral("lines"));
  if (wire::isArray(list)) {
    for (const QVariant& line : list.toList()) {
      if (lines.size() >= kMaxBodyLines) break;
      // One text can yield several lines, so it gets only the room left: the cap minus the lines
      // already kept. The check above keeps that number positive.
      if (const auto t = wire::text(line)) lines << bodyLines(*t, int(kMaxBodyLines - lines.size()));
    }
  }
  if (lines.isEmpty()) lines << (success ? QStringLiteral("[OK] EXECUTED") : QStringLiteral("[ERR] EXECUTION FAILED"));
  showFeedback(lines);
  // The refresh is no exchange of its own: no transit, no timer.
  if (success && !selectedId_.isEmpty()) link_.sendMenuGet(selectedId_);
  settle();
}

void VostrelTerminalModel::onPaymentReady(const QVariantMap& message) {
  if (!pending_ || pending_->event != kPaymentInit) return;
  if (field(message, "target_id") != pending_->targetId || field(message, "item_id") != pending_->itemId) return;
  cancelPending();
  auto intent = parsePaymentIntent(message.value(QStringLiteral("payment_intent")));
  if (!intent) {
    showFeedback({QStringLiteral("[ERR] INVALID PAYMENT INTENT")});
  } else {
    intent_ = std::move(intent);
    setView(TerminalView::Payment);
  }
  settle();
}

void VostrelTerminalModel::onPaymentClaimed(const QVariantMap& message) {
  if (!pending_ || pending_->event != kPaymentClaim || !intent_) return;
  if (field(message, "payment_intent_id") != intent_->id) return;
  cancelPending();
  // Payment counts as confirmed only with success and the state "claimed" together. The type check
  // keeps a value of another type from passing through string conversion.
  const bool confirmed = isTrue(message.value(QStringLiteral("success"))) &&
                         message.value(QStringLiteral("state")).typeId() == QMetaType::QString &&
                         message.value(QStringLiteral("state")).toString() == QLatin1String("claimed");
  if (confirmed) {
    intent_.reset();
    showFeedback({QStringLiteral("[OK] PAYMENT CONFIRMED"), QStringLiteral("MENU // REFRESHING")});
    const QString target = targetId();
    if (!target.isEmpty()) link_.sendMenuGet(target);
  } else if (!isTrue(message.value(QStringLiteral("success"))) &&
             message.value(QStringLiteral("state")).typeId() == QMetaType::QString &&
             message.value(QStringLiteral("state")).toString() == QLatin1String("pending") &&
             intent_->isOpenAt(clock_.nowMs())) {
    // Not paid yet, and still payable: a state to wait in, not a failure.
    showFeedback({QStringLiteral("PAYMENT PENDING"), QStringLiteral("NOT CONFIRMED YET // ENTER TO CHECK AGAIN")});
    // Must follow showFeedback(), which clears the flag. Enter then reopens the payment for as
    // long as the intent is open.
    feedbackToPayment_ = true;
  } else {
    showFeedback({QStringLiteral("[ERR] PAYMENT NOT CONFIRMED")});
    feedbackToPayment_ = true;
  }
  settle();
}

void VostrelTerminalModel::onChatIncoming(const QVariantMap& message) {
  const QString id = field(message, "request_id");
  const QString sender = field(message, "sender_device_id");
  if (id.isEmpty() || sender.isEmpty() || field(message, "kind") != QLatin1String("chat")) return;
  // Picks the view to restore after the chat. Transit cannot be resumed, as its request is
  // cancelled below, so the view it would have returned to is read before that. A second chat
  // request replaces the first and leads back to the roster.
  if (view_ == TerminalView::Request)
    chatReturn_ = TerminalView::Roster;
  else if (view_ == TerminalView::Transit)
    chatReturn_ = pending_ ? pending_->returnView : TerminalView::Roster;
  else
    chatReturn_ = view_;
  cancelPending();
  incoming_ = IncomingChat{id, sender, sender};
  // The choice starts on decline, so Enter without Up first turns the request down.
  accept_ = false;
  setView(TerminalView::Request);
  ++activity_;
  log_.add(QStringLiteral("VOSTREL // CHAT REQUEST FROM ") + shown(sender));
  restartIdle();
  settle();
}

void VostrelTerminalModel::onChatSent(const QVariantMap& message) {
  if (!pending_ || pending_->event != kRequest) return;
  const QString id = field(message, "request_id");
  if (field(message, "target_device_id") != pending_->targetId || id.isEmpty()) return;
  // Kept after the pending request is gone: onChatResolved() matches the later decision by this
  // id, with no timeout running.
  outgoingId_ = id;
  cancelPending();
  showFeedback({QStringLiteral("REQUEST // SENT"), QStringLiteral("AWAITING RESPONSE")});
  settle();
}

void VostrelTerminalModel::onChatResolved(const QVariantMap& message) {
  if (outgoingId_.isEmpty() || field(message, "request_id") != outgoingId_) return;
  // Cleared at once, so a repeated message for the same request is ignored.
  outgoingId_.clear();
  // The answer takes the screen: an exchange still in transit is given up (its late answer is
  // ignored), as when a chat request comes in. A chat request waiting keeps the screen.
  if (!incoming_) cancelPending();
  const bool accepted = isTrue(message.value(QStringLiteral("accepted")));
  showFeedback({accepted ? QStringLiteral("REQUEST // ACCEPTED") : QStringLiteral("REQUEST // DECLINED")});
  settle();
}

void VostrelTerminalModel::onChatAck(const QVariantMap& message) {
  if (!pending_ || pending_->event != kRespond || !incoming_) return;
  if (field(message, "request_id") != incoming_->id) return;
  cancelPending();
  const QString sender = incoming_->senderId;
  // Must be empty before settle(), which would otherwise bring the Request view back, and before
  // restartIdle(), which keeps the timer stopped while a chat waits.
  incoming_.reset();
  setView(restorable(chatReturn_));
  const bool accepted = field(message, "status") == QLatin1String("accepted");
  log_.add(
      QStringLiteral("VOSTREL // CHAT %1 // ").arg(accepted ? QStringLiteral("ACCEPTED") : QStringLiteral("DECLINED")) +
      shown(sender));
  restartIdle();
  settle();
}

void VostrelTerminalModel::onError(const QVariantMap& message) {
  if (!pending_) return;
  const QString target = field(message, "target_id");
  // An error is ignored only when both sides name a target and they differ. Chat answers are sent
  // with an empty target, so for them the target is not compared.
  if (!target.isEmpty() && !pending_->targetId.isEmpty() && target != pending_->targetId) return;
  const bool respond = pending_->event == kRespond;
  const bool claim = pending_->event == kPaymentClaim;
  cancelPending();
  const QString code = shown(field(message, "code"));
  if (respond) {
    log_.add(QStringLiteral("VOSTREL // REQUEST RESPONSE FAILED // ") +
             (code.isEmpty() ? QStringLiteral("UNKNOWN") : code));
    setView(incoming_ ? TerminalView::Request : restorable(chatReturn_));
  } else {
    showFeedback({QStringLiteral("[ERR] ") + (code.isEmpty() ? QStringLiteral("REQUEST FAILED") : code)});
    feedbackToPayment_ = claim;
  }
  settle();
}

}  // namespace pelorin::terminal
