#include "shell/physicalkeys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

#if __has_include(<xcb/xcb.h>) && QT_CONFIG(xcb)
#define PELORIN_XCB 1
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace pelorin::shell {

PhysicalKeys::PhysicalKeys(KeyboardQuery query, QObject* parent)
    : QObject(parent), query_(query ? std::move(query) : KeyboardQuery(&x11KeysDown)) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
  // Without a GUI application (a headless tool) there are no windows and no focus to follow.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) resync();
    });
  }
  resync();
}

PhysicalKeys::~PhysicalKeys() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void PhysicalKeys::setListener(Listener* listener) {
  listener_ = listener;
}

QString PhysicalKeys::physicalOf(const QKeyEvent& event) {
  const quint32 code = event.nativeScanCode();
  return code != 0 ? QStringLiteral("SC:") + QString::number(code)
                   : QStringLiteral("KEY:") + QString::number(event.key(), 16);
}

PhysicalKeys::Kind PhysicalKeys::classify(const QString& physical, bool press, bool platformRepeat) {
  if (press) {
    // Already down: whatever the platform says, this is the key repeating.
    if (down_.contains(physical)) return Kind::Repeat;
    down_.insert(physical);
    // A repeat whose key we never saw go down (held since before the application saw it): the key
    // is down from now on, but the event starts nothing.
    return platformRepeat ? Kind::Repeat : Kind::Press;
  }
  if (platformRepeat) {
    // The release the X server sends before each repeat when it cannot leave it out: the key stays down.
    down_.insert(physical);
    return Kind::RepeatRelease;
  }
  down_.remove(physical);
  return Kind::Release;
}

void PhysicalKeys::resync() {
  if (!query_) return;
  if (const auto now = query_()) down_ = *now;
}

bool PhysicalKeys::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  // Each key event reaches the application's filters once at its window, then again for every
  // widget it is passed to: the window's delivery is the one to count.
  if (!watched->isWindowType()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const Kind kind = classify(physicalOf(*key), type == QEvent::KeyPress, key->isAutoRepeat());
  return listener_ && listener_->keyEvent(*key, kind);
}

std::optional<QSet<QString>> x11KeysDown() {
#ifdef PELORIN_XCB
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return std::nullopt;
  xcb_connection_t* c = x11->connection();
  xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
  if (!reply) return std::nullopt;
  QSet<QString> down;
  // One bit per key code, as Qt reports key codes for the native scan code.
  for (int byte = 0; byte < 32; ++byte)
    for (int bit = 0; bit < 8; ++bit)
      if (reply->keys[byte] & (1u << bit)) down.insert(QStringLiteral("SC:") + QString::number(byte * 8 + bit));
  std::free(reply);
  return down;
#else
  return std::nullopt;
#endif
}

}  // namespace pelorin::shell
