#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "deck/terminal/inputrules.h"
#include "deck/terminal/paymentintent.h"
#include "deck/terminal/vostrelmenu.h"

namespace pelorin::core {
class Clock;
class DeckLog;
class Timer;
}  // namespace pelorin::core

namespace pelorin::terminal {

class TerminalLink;

enum class TerminalView { Roster, Menu, Input, Toggle, Payment, Feedback, Request, Transit };
enum class SoftKey { None, Back, Enter };
enum class TerminalCue { Click, Navigate, Select, Back, Toggle, Error };
enum class TerminalKey { Up, Down, Left, Right, Enter, Backspace, Escape, Tab, Other };

// One key press as the terminal sees it.
struct TerminalKeyPress {
  TerminalKey key = TerminalKey::Other;
  QString text;  // the typed text, for Other
  bool autoRepeat = false;
  bool modified = false;          // Ctrl, Meta or Alt held
  bool textFieldFocused = false;  // the crew chat's composer has the focus
};

struct BleDevice {
  QString id;    // not empty
  QString name;  // may be empty
  std::optional<double> rssi;
};

// The one exchange with the hub the terminal waits for.
struct PendingRequest {
  QString event;
  QString targetId;
  QString itemId;
  TerminalView returnView = TerminalView::Roster;
  quint64 generation = 0;
};

struct IncomingChat {
  QString id;
  QString senderId;
  QString senderName;
};

// The rules of the deck's proximity scanner and its comms terminal: scan, device list, cloud
// menus, inputs, toggles, payments, chat requests, with one pending request at a time, its
// 10000 ms timeout, the 8000 ms scan window and the 30000 ms idle close on the injected clock.
//
// Everything received is treated as hostile: records are checked exactly (parseVostrelMenu,
// parsePaymentIntent), an answer that does not match the pending request is dropped, and peer
// text reaches the log only through DeckLog (plain, one line, capped).
//
// Beyond the plain view machine:
// - input, toggle and the INFO/result views are bound to the item's id: a menu update moves the
//   cursor to that item, or returns to the menu when it vanished, so Enter never runs another
//   item;
// - an invalid menu that answers nothing pending is logged and ignored;
// - a respond that times out or fails returns to the request view; reset() ends an incoming chat;
//   Escape closes the terminal (declining a waiting chat request) and never reaches the deck;
// - a payment the hub has not confirmed stays reachable (Enter on the feedback) while its intent
//   is open; the idle close waits while the QR code shows; a confirmed claim fetches the menu.
class VostrelTerminalModel final : public QObject {
  Q_OBJECT
 public:
  static constexpr int kScanWindowMs = 8000;
  static constexpr int kRequestTimeoutMs = 10000;
  static constexpr int kIdleCloseMs = 30000;

  // `link`, `clock` and `log` outlive the model.
  VostrelTerminalModel(TerminalLink& link, core::Clock& clock, core::DeckLog& log, QObject* parent = nullptr);
  ~VostrelTerminalModel() override;

  // Deck inputs.
  void setControlsEnabled(bool enabled);
  void setStandby(bool standby);
  // The link was built, lost or failed, the robot went offline, or standby began: everything is
  // cleared (an incoming chat too) and the terminal hides.
  void reset();

  // SCAN DEVICES: whether the button is enabled, and pressing it (refused unless enabled and the
  // hub is connected).
  // Not while a chat request waits: it is answered (or dismissed with Escape) first.
  bool canScan() const { return controlsEnabled_ && !scanning_ && !incoming_; }
  bool scan();

  // Keys while the terminal is visible; returns whether the terminal took the key (Escape always,
  // typing into a focused text field never).
  bool keyPress(const TerminalKeyPress& press);
  void keyRelease(TerminalKey key);
  // The window lost the focus.
  void clearSoftKey();

  // Hub events.
  void onBleRoster(const QVariantList& devices);
  void onMenu(const QVariantMap& message);
  void onMenuUpdated(const QVariantMap& message);
  void onResult(const QVariantMap& message);
  void onPaymentReady(const QVariantMap& message);
  void onPaymentClaimed(const QVariantMap& message);
  void onChatIncoming(const QVariantMap& message);
  void onChatSent(const QVariantMap& message);
  void onChatResolved(const QVariantMap& message);
  void onChatAck(const QVariantMap& message);
  void onError(const QVariantMap& message);

  // State.
  bool isVisible() const { return incoming_.has_value() || (resultsShown_ && !scanning_); }
  bool isScanning() const { return scanning_; }
  bool resultsShown() const { return resultsShown_; }
  const QList<BleDevice>& devices() const { return devices_; }
  int rosterCursor() const { return rosterCursor_; }
  const QString& selectedDeviceId() const { return selectedId_; }
  TerminalView view() const { return view_; }
  const std::optional<VostrelMenu>& menu() const { return menu_; }
  const QList<int>& path() const { return path_; }
  int menuCursor() const { return menuCursor_; }
  // The children of the last entered submenu, else the menu's items, else none.
  QList<VostrelMenuItem> currentItems() const;
  // The item the view is about: the bound one in input, toggle, payment, feedback and transit,
  // else the one under the menu cursor; an empty item when there is none.
  VostrelMenuItem currentItem() const;
  const InputEntry* inputEntry() const { return entry_ ? &*entry_ : nullptr; }
  bool toggleValue() const { return toggle_; }
  const std::optional<PaymentIntent>& paymentIntent() const { return intent_; }
  const QStringList& feedback() const { return feedback_; }
  SoftKey softKey() const { return softKey_; }
  const std::optional<IncomingChat>& incomingChat() const { return incoming_; }
  bool chatAccept() const { return accept_; }
  const QString& outgoingRequestId() const { return outgoingId_; }
  const std::optional<PendingRequest>& pending() const { return pending_; }
  quint64 activity() const { return activity_; }
  bool idleCloseArmed() const;

  // Derived texts (peer parts made plain and one-line).
  QString targetId() const;
  QString deviceName() const;
  QString heading() const;
  QString transitOperation() const;

 signals:
  void changed();
  void visibleChanged(bool visible);
  void cue(pelorin::terminal::TerminalCue cue);
  // Move the keyboard focus to the SCAN DEVICES button (the terminal closed by the operator).
  void focusScanButton();
  // Move the keyboard focus back to the terminal (Tab).
  void focusTerminal();

 private:
  void onMenuMessage(const QVariantMap& message, bool update);
  bool sendRequest(const QString& event, const QString& targetId, const QString& itemId, TerminalView returnView,
                   const QString& heading, const QString& operation, const std::function<bool()>& send);
  void cancelPending();
  void onRequestTimeout(quint64 generation);
  void showFeedback(const QStringList& lines);
  void setView(TerminalView view);
  TerminalView restorable(TerminalView view) const;
  void goBack();
  void actOnItem();
  void closeTerminal();
  void idleClose();
  void dismiss();
  void restartIdle();
  void clearMenuState();
  void rebindAfterUpdate();
  void settle();
  void play(TerminalCue c) { emit cue(c); }
  bool handleViewKey(const TerminalKeyPress& press);

  TerminalLink& link_;
  core::Clock& clock_;
  core::DeckLog& log_;
  std::unique_ptr<core::Timer> scanWindow_;
  std::unique_ptr<core::Timer> requestTimeout_;
  std::unique_ptr<core::Timer> idle_;

  bool controlsEnabled_ = false;
  bool standby_ = false;
  bool scanning_ = false;
  bool resultsShown_ = false;
  QList<BleDevice> devices_;
  int rosterCursor_ = 0;
  QString selectedId_;

  TerminalView view_ = TerminalView::Roster;
  std::optional<VostrelMenu> menu_;
  QList<int> path_;
  int menuCursor_ = 0;
  std::optional<VostrelMenuItem> bound_;
  std::optional<InputEntry> entry_;
  bool toggle_ = false;
  std::optional<PaymentIntent> intent_;
  bool feedbackToPayment_ = false;
  QStringList feedback_;
  QString transitHeading_;
  QString transitOperation_;
  SoftKey softKey_ = SoftKey::None;

  std::optional<IncomingChat> incoming_;
  bool accept_ = false;
  TerminalView chatReturn_ = TerminalView::Roster;
  QString outgoingId_;

  std::optional<PendingRequest> pending_;
  quint64 generation_ = 0;
  quint64 activity_ = 0;
  bool wasVisible_ = false;
};

}  // namespace pelorin::terminal
