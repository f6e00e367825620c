/*
 * Compiles a pattern with RE2 and searches text with it, both as UTF-8; a pattern that is too long
 * or does not compile leaves re_ empty.
 */
#include "deck/terminal/inputpattern.h"

#include <re2/re2.h>

namespace pelorin::terminal {

InputPattern::InputPattern(const QString& pattern) {
  const QByteArray utf8 = pattern.toUtf8();
  if (utf8.size() > kMaxPatternBytes) return;
  RE2::Options options;
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_max_mem(kMaxProgramMemory);
  auto re = std::make_unique<RE2>(re2::StringPiece(utf8.constData(), size_t(utf8.size())), options);
  if (re->ok()) re_ = std::move(re);
}

// Defined here because destroying re_ needs the complete RE2 type, which the header only declares.
InputPattern::~InputPattern() = default;

bool InputPattern::matches(const QString& text) const {
  if (!re_) return false;
  const QByteArray utf8 = text.toUtf8();
  return RE2::PartialMatch(re2::StringPiece(utf8.constData(), size_t(utf8.size())), *re_);
}

}  // namespace pelorin::terminal
