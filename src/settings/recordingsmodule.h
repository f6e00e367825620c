#pragma once

#include "settings/moduleframe.h"

class QLineEdit;
class QPushButton;
class QSpinBox;

namespace pelorin::store {
class KeyValueStore;
}
namespace pelorin::host {
class HostServices;
}

namespace pelorin::settings {

// "RECORDINGS": where clips and stills go (one folder, or empty for the XDG Videos and Pictures
// folders with a PELORIN subfolder), the free disk space a recording keeps, the largest file it
// writes, and OPEN FOLDER (the host's recordings-folder opener). Each edit is stored at once; the
// next recording reads them.
class RecordingsModule final : public ModuleFrame {
  Q_OBJECT
 public:
  RecordingsModule(store::KeyValueStore& store, host::HostServices* host, QWidget* parent = nullptr);

  QLineEdit* folder() const { return folder_; }
  QSpinBox* minFree() const { return minFree_; }
  QSpinBox* maxFile() const { return maxFile_; }
  QPushButton* openButton() const { return open_; }

 private:
  store::KeyValueStore& store_;
  QLineEdit* folder_ = nullptr;
  QSpinBox* minFree_ = nullptr;
  QSpinBox* maxFile_ = nullptr;
  QPushButton* open_ = nullptr;
};

}  // namespace pelorin::settings
