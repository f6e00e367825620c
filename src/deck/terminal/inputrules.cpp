/*
 * Holds the text typed for one item and decides which keys may join it and whether the result is
 * acceptable. Typing checks only the length and, for numbers, the shape, so unfinished entries
 * such as "-" can exist; isValid judges the rest. Both isValid and value convert through
 * numberValue, so the number checked is the number returned.
 */
#include "deck/terminal/inputrules.h"

#include <cmath>

namespace pelorin::terminal {
namespace {

// The limit is applied to the double, since casting one that is out of range to int is undefined.
// Rounding narrows the rule: a maximum of 5.7 becomes 5, a minimum of 2.3 becomes 3.
int clampLength(std::optional<double> value, int fallback, bool roundUp) {
  if (!value) return fallback;
  const double bounded = qBound(1.0, *value, double(InputEntry::kLengthCap));
  return int(roundUp ? std::ceil(bounded) : std::floor(bounded));
}

bool isPrintable(const QString& key) {
  if (key.isEmpty()) return false;
  for (const QChar c : key) {
    const auto category = c.category();
    if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line ||
        category == QChar::Separator_Paragraph)
      return false;
  }
  return true;
}

}  // namespace

bool isNumberShape(const QString& text) {
  qsizetype i = 0;
  if (i < text.size() && text.at(i) == u'-') ++i;
  bool point = false;
  for (; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == u'.') {
      if (point) return false;
      point = true;
    } else if (c < u'0' || c > u'9') {
      return false;
    }
  }
  return true;
}

std::optional<double> numberValue(const QString& text) {
  if (!isNumberShape(text)) return std::nullopt;
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

InputEntry::InputEntry(const VostrelInput& input)
    : input_(input),
      maxLength_(clampLength(input.maxLength, kDefaultMaxLength, false)),
      minLength_(clampLength(input.minLength, 1, true)) {
  if (input_.mode == VostrelInput::Mode::Text && input_.allowedPattern)
    pattern_ = std::make_shared<const InputPattern>(*input_.allowedPattern);
}

InputEntry::KeyResult InputEntry::type(const QString& key) {
  if (isNumberMode()) {
    if (key.size() != 1) return KeyResult::Ignored;
    const QChar c = key.at(0);
    const bool numberKey = (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
    if (!numberKey) return KeyResult::Ignored;
    const QString next = text_ + c;
    if (next.size() > maxLength_ || !isNumberShape(next)) return KeyResult::Refused;
    text_ = next;
    return KeyResult::Appended;
  }
  if (!isPrintable(key)) return KeyResult::Ignored;
  // The key's text is added whole or not at all, so a surrogate pair is never split at the limit.
  if (text_.size() + key.size() > maxLength_) return KeyResult::Ignored;
  text_ += key;
  return KeyResult::Appended;
}

bool InputEntry::backspace() {
  if (text_.isEmpty()) return false;
  text_.chop(text_.size() >= 2 && text_.back().isLowSurrogate() && text_.at(text_.size() - 2).isHighSurrogate() ? 2
                                                                                                                : 1);
  return true;
}

bool InputEntry::isValid() const {
  if (isNumberMode()) {
    if (text_.isEmpty()) return false;
    const auto value = numberValue(text_);
    if (!value) return false;
    if (input_.minValue && *value < *input_.minValue) return false;
    if (input_.maxValue && *value > *input_.maxValue) return false;
    if (input_.step && *input_.step > 0) {
      // Steps count from the minimum, or from zero without one: with minimum 1 and step 0.5, 2.5
      // is 3 steps and passes, while 2.7 is 3.4 and fails. The tolerance absorbs binary rounding,
      // as in 0.3 / 0.1, which falls just below 3.
      const double steps = (*value - input_.minValue.value_or(0.0)) / *input_.step;
      if (!std::isfinite(steps) || std::abs(steps - std::round(steps)) > 1e-8) return false;
    }
    return true;
  }
  // The minimum counts trimmed text, so spaces alone never pass; the maximum and the pattern see
  // the text as typed.
  if (text_.trimmed().size() < minLength_ || text_.size() > maxLength_) return false;
  if (input_.allowedPattern) return pattern_ && pattern_->matches(text_);
  return true;
}

QVariant InputEntry::value() const {
  if (isNumberMode()) {
    const auto number = numberValue(text_);
    return number ? QVariant(*number) : QVariant();
  }
  return text_;
}

}  // namespace pelorin::terminal
