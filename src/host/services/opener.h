#pragma once

#include <QString>
#include <QUrl>

namespace pelorin::host {

// Hands an address to the system's default handler (the default browser for web addresses).
class Opener {
 public:
  virtual ~Opener() = default;
  // Returns false when the system could not open it.
  virtual bool open(const QUrl& url) = 0;
};

// The product's opener: QDesktopServices; from the AppImage, xdg-open with the caller's
// environment (outsideEnvironment).
class DesktopOpener final : public Opener {
 public:
  bool open(const QUrl& url) override;
};

// The external-open rule: "mailto:" or "tel:" followed by a word character, or "http://" or
// "https://" followed by a word character, and at least one more character.
bool externalOpenAllowed(const QString& target);

// The text with which a target that breaks the rule is refused.
inline constexpr char kOpenRefusedText[] = "the target does not match the external open rule: ";

}  // namespace pelorin::host
