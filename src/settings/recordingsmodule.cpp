/*
 * Builds the panel that edits how recordings are kept, holding no settings of its own: the fields
 * are filled once from the key-value store, and after that each edit is written straight back to
 * it. Values read from the store pass through a fallback and a range, so a damaged entry still
 * gives a usable number. The fields are filled before their signals are connected, so building the
 * panel writes nothing. The last button goes to the host instead of the store, and works only when
 * there is one.
 */
#include "settings/recordingsmodule.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "host/services/hostservices.h"
#include "host/services/permissions.h"
#include "settings/settingsstyle.h"
#include "store/capturekeys.h"
#include "store/keyvaluestore.h"

namespace pelorin::settings {

namespace {

// The fallback covers a missing key (read as an empty text, which toInt rejects), a text that is
// not a number, and zero or less: "2000" gives 2000, while "0", "-5" and "abc" give the fallback.
int storedMb(const store::KeyValueStore& store, const char* key, int fallback) {
  bool ok = false;
  const int mb = store.get(QLatin1String(key)).value_or(QString()).toInt(&ok);
  return ok && mb > 0 ? mb : fallback;
}

// The range must be set before the value: a new QSpinBox ends at 99 and would cut a larger value
// down to that. A stored 50 passes storedMb but shows as 100 here.
QSpinBox* megabytes(const QString& name, int value, QWidget* parent) {
  auto* box = new QSpinBox(parent);
  box->setAccessibleName(name);
  box->setRange(100, 1'000'000);
  box->setSingleStep(500);
  box->setSuffix(QStringLiteral(" MB"));
  box->setValue(value);
  return box;
}

}  // namespace

RecordingsModule::RecordingsModule(store::KeyValueStore& store, host::HostServices* host, QWidget* parent)
    : ModuleFrame(QStringLiteral("MODULE 05"), QStringLiteral("RECORDINGS"), parent), store_(store) {
  setStyleSheet(
      QStringLiteral("QSpinBox { background: #05090bcc; color: #e9e4d7; border: 1px solid #d6a45155; padding: 4px 8px;"
                     "  font-family: 'JetBrains Mono'; font-size: 13px; }"
                     "QSpinBox:focus { border-color: #f0c575; }"));
  namespace keys = store::capture;
  auto* caption = [this](const QString& text) {
    return style::label(text, style::mono(11, QFont::Bold, 1.5), style::kAmber, this);
  }(QStringLiteral("FOLDER"));
  body()->addWidget(caption);
  folder_ = new QLineEdit(store_.get(QLatin1String(keys::kFolderKey)).value_or(QString()), this);
  folder_->setAccessibleName(QStringLiteral("Recordings folder"));
  folder_->setPlaceholderText(QStringLiteral("Videos/PELORIN and Pictures/PELORIN"));
  // editingFinished comes on Return or when the field loses focus, so a half-typed path is not
  // stored. Clearing the field stores an empty text.
  connect(folder_, &QLineEdit::editingFinished, this,
          [this] { store_.set(QLatin1String(store::capture::kFolderKey), folder_->text().trimmed()); });
  body()->addWidget(folder_);

  auto* limits = new QFormLayout;
  minFree_ = megabytes(QStringLiteral("Free disk space kept"),
                       storedMb(store_, keys::kMinFreeKey, keys::kDefaultMinFreeMb), this);
  maxFile_ = megabytes(QStringLiteral("Largest recording file"),
                       storedMb(store_, keys::kMaxFileKey, keys::kDefaultMaxFileMb), this);
  // A value that the range has corrected stays as it was in the store until the operator changes
  // the box, because the connection is made after the box is filled.
  connect(minFree_, &QSpinBox::valueChanged, this,
          [this](int mb) { store_.set(QLatin1String(store::capture::kMinFreeKey), QString::number(mb)); });
  connect(maxFile_, &QSpinBox::valueChanged, this,
          [this](int mb) { store_.set(QLatin1String(store::capture::kMaxFileKey), QString::number(mb)); });
  limits->addRow(style::label(QStringLiteral("KEEP FREE"), style::mono(11), style::kMuted, this), minFree_);
  limits->addRow(style::label(QStringLiteral("PER FILE"), style::mono(11), style::kMuted, this), maxFile_);
  body()->addLayout(limits);
  auto* hint = style::label(QStringLiteral("Recording stops with a notice at either limit."), style::ui(12),
                            style::kMuted, this);
  body()->addWidget(hint);

  open_ = new QPushButton(QStringLiteral("OPEN FOLDER"), this);
  open_->setAccessibleName(QStringLiteral("Open the recordings folder"));
  open_->setProperty("role", "settingsAction");
  // The click handler uses host without a check, so disabling the button is what keeps a null host
  // from being called.
  open_->setEnabled(host != nullptr);
  connect(open_, &QPushButton::clicked, this, [host] {
    host->invoke(QLatin1String(host::area::kOpener), QStringLiteral("open_recordings"), {},
                 [](const host::HostReply&) {});
  });
  body()->addWidget(open_, 0, Qt::AlignLeft);
}

}  // namespace pelorin::settings
