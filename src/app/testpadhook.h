#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace pelorin::deck::gamepad {
class VirtualGamepad;
}

namespace pelorin::app {

// Development and test builds only (PELORIN_TEST_GAMEPAD_HOOK): a virtual SDL game controller in
// the console's own process, played over a local socket that only this user can open, so that
// end-to-end tests can plug, move and unplug a pad. Started only when PELORIN_TEST_GAMEPAD_SOCKET
// names the socket's path. One command per line, answered "ok" or "error":
//   plug | unplug | axis <leftx|lefty|...> <-32768..32767> | button <a|b|...> <0|1>
class TestPadHook final : public QObject {
  Q_OBJECT
 public:
  // Null unless the environment asks for it.
  static std::unique_ptr<TestPadHook> fromEnvironment();
  ~TestPadHook() override;

  // One command; whether it was carried out.
  bool run(const QString& line);

 private:
  explicit TestPadHook(const QString& path);
  QLocalServer* server_;
  std::unique_ptr<deck::gamepad::VirtualGamepad> pad_;
};

}  // namespace pelorin::app
