#pragma once

#include <QString>
#include <QVariant>

#include <memory>

#include "deck/terminal/inputpattern.h"
#include "deck/terminal/vostrelmenu.h"

namespace pelorin::terminal {

// The text the operator types for one "input" item, with the item's rules. The pattern is
// compiled once, when the entry is made for the item, not per key.
class InputEntry {
 public:
  static constexpr int kDefaultMaxLength = 18;
  // Lengths a device may ask for are clamped into 1..kLengthCap before they become integers.
  static constexpr int kLengthCap = 65536;

  enum class KeyResult { Appended, Refused, Ignored };

  explicit InputEntry(const VostrelInput& input);

  const VostrelInput& input() const { return input_; }
  bool isNumberMode() const { return input_.mode == VostrelInput::Mode::Number; }
  const QString& text() const { return text_; }
  int maxLength() const { return maxLength_; }
  int minLength() const { return minLength_; }

  // One typed character (the key's text). Number mode: an ASCII digit, "." or "-" is appended
  // when the result stays within the maximum length and reads as an optional minus, digits and
  // at most one point, in this order (Appended); otherwise such a key is Refused; anything else
  // is Ignored. Text mode: printable text is appended while it fits; controls are Ignored.
  KeyResult type(const QString& key);
  // Removes the last character (a whole surrogate pair); false when empty.
  bool backspace();
  void clear() { text_.clear(); }

  bool isValid() const;
  // What goes out with the exec: the number in number mode, else the text.
  QVariant value() const;

 private:
  VostrelInput input_;
  int maxLength_ = kDefaultMaxLength;
  int minLength_ = 1;
  std::shared_ptr<const InputPattern> pattern_;  // only when the item has one
  QString text_;
};

// Whether `text` is an optional minus sign, ASCII digits and at most one point, in this order.
bool isNumberShape(const QString& text);
// The number in a number-shaped text, if finite.
std::optional<double> numberValue(const QString& text);

}  // namespace pelorin::terminal
