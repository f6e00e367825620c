#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QKeyEvent;

namespace pelorin::shell {

// The keys the operator physically holds down, kept for the whole application from its start and
// apart from what any screen or link does with them. A key that is already down when something
// begins (a deck, a new connection, a robot coming online, an overlay closing) must start nothing
// until it is released and pressed again; clearing what a deck holds must never turn the next
// auto-repeat of a held key into a press. Only the first press of a key that was up is a Press.
//
// It is the application's one filter for key events: it sees each event once, at its window, before
// any widget does, classifies it and hands it to the listener (the open deck), which may consume it.
// Keys are told apart by the physical key (the scan code; the key code when the platform gives none).
//
// A release that never arrives (the key let go while another application had the focus) would leave
// a key down here, and its next press would count as a repeat: safe, but one press lost. When the
// application becomes active again the window system's own keyboard state, where it can be read
// (X11), replaces what is kept here, which also takes in keys held down while the focus was elsewhere.
class PhysicalKeys final : public QObject {
  Q_OBJECT
 public:
  enum class Kind {
    Press,          // the key went down: the only event that may start anything
    Repeat,         // the key was already down: an auto-repeat, whether or not the platform says so
    Release,        // the key came up
    RepeatRelease,  // a release the platform marks as auto-repeat (the key stays down)
  };

  class Listener {
   public:
    virtual ~Listener() = default;
    // A key event at a window (press or release) with its kind. Returns whether it is consumed.
    virtual bool keyEvent(QKeyEvent& event, Kind kind) = 0;
  };

  // The physical keys the window system reports down right now, or nothing where it cannot tell.
  using KeyboardQuery = std::function<std::optional<QSet<QString>>()>;

  // Installs itself on the application, if there is one. Without `query` the X11 keyboard state is
  // read where the application runs on X11.
  explicit PhysicalKeys(KeyboardQuery query = {}, QObject* parent = nullptr);
  ~PhysicalKeys() override;

  // One listener at a time (the open deck); null removes it. The listener outlives its registration.
  void setListener(Listener* listener);
  Listener* listener() const { return listener_; }

  // The name under which a key event's physical key is kept.
  static QString physicalOf(const QKeyEvent& event);
  bool isDown(const QString& physical) const { return down_.contains(physical); }
  QSet<QString> down() const { return down_; }

  // What an event means, updating what is down.
  Kind classify(const QString& physical, bool press, bool platformRepeat);
  // Takes the window system's keyboard state (when it can be read) in place of what is kept.
  void resync();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  KeyboardQuery query_;
  Listener* listener_ = nullptr;
  QSet<QString> down_;
};

// The physical keys the X server reports down (by their key codes, named as physicalOf() names
// them), or nothing when the application does not run on X11.
std::optional<QSet<QString>> x11KeysDown();

}  // namespace pelorin::shell
