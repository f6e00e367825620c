/*
 * Turns a toolkit key code and its modifiers into the record the deck's key rules work on,
 * comparing keys by name and by physical key. One function names the code; the other builds the
 * record around that name.
 */
#include "deck/deckkey.h"

#include <Qt>

namespace pelorin::deck {

QString deckKeyName(int qtKey) {
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return QString(QChar(u'A' + (qtKey - Qt::Key_A)));
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return QString(QChar(u'0' + (qtKey - Qt::Key_0)));
  switch (qtKey) {
    case Qt::Key_Up:
      return QStringLiteral("ARROWUP");
    case Qt::Key_Down:
      return QStringLiteral("ARROWDOWN");
    case Qt::Key_Left:
      return QStringLiteral("ARROWLEFT");
    case Qt::Key_Right:
      return QStringLiteral("ARROWRIGHT");
    case Qt::Key_Space:
      return QStringLiteral("SPACE");
    case Qt::Key_Escape:
      return QStringLiteral("ESCAPE");
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return QStringLiteral("ENTER");
    case Qt::Key_Tab:
      return QStringLiteral("TAB");
    case Qt::Key_Backtab:
      return QStringLiteral("BACKTAB");
    case Qt::Key_F1:
      return QStringLiteral("F1");
    case Qt::Key_F2:
      return QStringLiteral("F2");
    case Qt::Key_Question:
      return QStringLiteral("?");
    default:
      // The code is written in hexadecimal without padding: Qt::Key_F3 (0x01000032) becomes
      // "KEY:1000032".
      return QStringLiteral("KEY:") + QString::number(qtKey, 16);
  }
}

DeckKey makeDeckKey(int qtKey, quint32 nativeScanCode, bool autoRepeat, bool ctrl, bool alt, bool meta, bool shift) {
  DeckKey key;
  key.name = deckKeyName(qtKey);
  // The "SC:" prefix keeps scan code 7 apart from the key named "7". Without a scan code, a
  // release matches only if the name stayed the same.
  key.physical = nativeScanCode != 0 ? QStringLiteral("SC:") + QString::number(nativeScanCode) : key.name;
  key.ctrl = ctrl;
  key.alt = alt;
  key.meta = meta;
  key.shift = shift;
  key.autoRepeat = autoRepeat;
  return key;
}

}  // namespace pelorin::deck
