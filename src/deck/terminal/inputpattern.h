#pragma once

#include <QString>

#include <memory>

namespace re2 {
class RE2;
}

namespace pelorin::terminal {

// A device's `allowedPattern`, compiled once with RE2: matching takes time linear in the text,
// whatever the pattern, so a hostile pattern cannot stall the UI thread. Compile errors are
// kept quiet (RE2 would print them to stderr) and make the pattern refuse everything.
class InputPattern {
 public:
  // Longest pattern compiled, in UTF-8 bytes; a longer one is refused.
  static constexpr int kMaxPatternBytes = 4096;
  // Memory budget of one compiled pattern; a pattern that needs more is refused.
  static constexpr qint64 kMaxProgramMemory = 1 << 20;

  explicit InputPattern(const QString& pattern);
  ~InputPattern();
  InputPattern(const InputPattern&) = delete;
  InputPattern& operator=(const InputPattern&) = delete;

  bool isValid() const { return re_ != nullptr; }
  // Partial-match semantics: the pattern matches somewhere in `text` (anchors in the pattern
  // still anchor). Always false for a refused pattern.
  bool matches(const QString& text) const;

 private:
  std::unique_ptr<re2::RE2> re_;
};

}  // namespace pelorin::terminal
