#pragma once

#include <QString>

namespace pelorin::host {

// Process restart: start a new copy of the program and end this one.
class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  // Returns an empty string when the restart is under way, else the reason it cannot happen.
  virtual QString restart() = 0;
};

// The product's form. The event loop is asked to end with status 0; the new copy is started
// once this process has torn down its application object, so that the single-instance guard
// is released and the new copy does not hand itself back to the ending one. An AppImage is
// restarted through the image file (APPIMAGE), not the mounted copy.
class SystemProcessControl final : public ProcessControl {
 public:
  QString restart() override;
  // The program file the new copy is started from.
  static QString programPath();
};

}  // namespace pelorin::host
