/*
 * Turns path text with absolute M, L, H, V, C and Z commands into a QPainterPath. Reader splits
 * the text into command letters and numbers, and parsePathText adds a segment for each complete
 * set of numbers. An unknown letter, a missing number or a drawing command before the first M
 * rejects the whole text, while blank text gives an empty path.
 */
#include "city/pathtext.h"

namespace pelorin::city {

namespace {

class Reader {
 public:
  explicit Reader(QStringView text) : text_(text) {}

  void skipSeparators() {
    while (pos_ < text_.size() && (text_[pos_].isSpace() || text_[pos_] == QLatin1Char(','))) ++pos_;
  }
  bool atEnd() {
    skipSeparators();
    return pos_ >= text_.size();
  }
  bool atNumber() {
    if (atEnd()) return false;
    const QChar c = text_[pos_];
    return c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('.');
  }
  // Reads without a bounds check, so atEnd() must have returned false just before; that call also
  // skips the separators.
  QChar command() { return text_[pos_++]; }
  std::optional<double> number() {
    if (!atNumber()) return std::nullopt;
    qsizetype end = pos_ + 1;
    while (end < text_.size()) {
      const QChar c = text_[end];
      // A sign continues a number only straight after an exponent letter: "1e-3" is one number,
      // while "10-5" is read as 10 and then -5.
      const bool exponentSign = (c == QLatin1Char('-') || c == QLatin1Char('+')) &&
                                (text_[end - 1] == QLatin1Char('e') || text_[end - 1] == QLatin1Char('E'));
      if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('e') || c == QLatin1Char('E') || exponentSign))
        break;
      ++end;
    }
    bool ok = false;
    const double v = text_.mid(pos_, end - pos_).toDouble(&ok);
    if (!ok) return std::nullopt;
    pos_ = end;
    return v;
  }

 private:
  QStringView text_;
  qsizetype pos_ = 0;
};

}  // namespace

std::optional<QPainterPath> parsePathText(QStringView text) {
  Reader in(text);
  QPainterPath path;
  bool started = false;
  while (!in.atEnd()) {
    const QChar c = in.command();
    auto take = [&](int count, double* out) {
      for (int i = 0; i < count; ++i) {
        const auto v = in.number();
        if (!v) return false;
        out[i] = *v;
      }
      return true;
    };
    double v[6];
    switch (c.unicode()) {
      case 'M':
        if (!take(2, v)) return std::nullopt;
        path.moveTo(v[0], v[1]);
        started = true;
        while (in.atNumber()) {  // further pairs are lines
          if (!take(2, v)) return std::nullopt;
          path.lineTo(v[0], v[1]);
        }
        break;
      case 'L':
      case 'H':
      case 'V':
      case 'C': {
        if (!started) return std::nullopt;
        const int count = c == QLatin1Char('C') ? 6 : c == QLatin1Char('L') ? 2 : 1;
        // At least one full set is required, and further sets repeat the command. "M0 0 10 0V5Z"
        // moves to (0, 0), draws to (10, 0) and (10, 5), then closes.
        do {
          if (!take(count, v)) return std::nullopt;
          // Read again for each set, because H keeps the current y and V the current x.
          const QPointF at = path.currentPosition();
          if (c == QLatin1Char('C'))
            path.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
          else if (c == QLatin1Char('L'))
            path.lineTo(v[0], v[1]);
          else if (c == QLatin1Char('H'))
            path.lineTo(v[0], at.y());
          else
            path.lineTo(at.x(), v[0]);
        } while (in.atNumber());
        break;
      }
      case 'Z':
        if (!started) return std::nullopt;
        path.closeSubpath();
        break;
      default:
        return std::nullopt;
    }
  }
  return path;
}

}  // namespace pelorin::city
