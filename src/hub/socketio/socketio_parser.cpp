/*
 * Converts between Socket.IO packets and their wire form, one text frame plus any binary
 * attachments. For sending, deconstruct() moves byte arrays into a list and leaves numbered
 * placeholders, and finishEncoding() picks the text or binary packet type by whether that list is
 * empty. For receiving, Decoder::addText() parses and checks the text frame, then either finishes
 * at once or waits while addBinary() collects the announced attachments; finish() builds the
 * arguments. Frames must be fed in order, and a completed packet taken before the next addText(),
 * which clears the state.
 */
#include "hub/socketio/socketio_parser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace pelorin::sio {

namespace {

const QString kPlaceholder = QStringLiteral("_placeholder");
const QString kNum = QStringLiteral("num");

// Exactly two members are required, so a user's object that merely contains these keys among
// others stays plain data. The flag must be a real true; 1 or "true" does not count.
bool isPlaceholder(const QJsonObject& o) {
  return o.size() == 2 && o.value(kPlaceholder).toBool(false) && o.contains(kNum);
}

// Socket.IO libraries raise these names themselves for connection and listener changes. addText()
// refuses them from the wire, so a peer's event cannot pass for a local one.
bool isReservedEvent(const QString& name) {
  return name == QLatin1String("connect") || name == QLatin1String("connect_error") ||
         name == QLatin1String("disconnect") || name == QLatin1String("disconnecting") ||
         name == QLatin1String("newListener") || name == QLatin1String("removeListener");
}

// Writes everything before the JSON. A BinaryEvent with 2 attachments, namespace /chat and id 7
// gives 52-/chat,7 while a Connect to the default namespace is just 0.
QByteArray header(PacketType type, int attachments, const QString& nsp, qint64 id) {
  QByteArray out;
  out.append(char('0' + static_cast<int>(type)));
  if (type == PacketType::BinaryEvent || type == PacketType::BinaryAck) {
    out.append(QByteArray::number(attachments));
    out.append('-');
  }
  // The default namespace is left out. Any other ends with a comma, which is how the decoder finds
  // where it stops.
  if (!nsp.isEmpty() && nsp != QLatin1String("/")) {
    out.append(nsp.toUtf8());
    out.append(',');
  }
  // 0 is a valid ack id; only negative values mean that there is none.
  if (id >= 0) out.append(QByteArray::number(id));
  return out;
}

QJsonValue placeholder(qsizetype num) {
  QJsonObject o;
  o.insert(kPlaceholder, true);
  o.insert(kNum, static_cast<qint64>(num));
  return o;
}

// Rebuilds a JSON value with its attachments; false on an invalid placeholder.
bool rebuild(const QJsonValue& v, const QList<QByteArray>& buffers, QVariant& out) {
  // Works depth first and assigns out only once a whole subtree has succeeded; the first bad
  // placeholder ends the recursion.
  if (v.isArray()) {
    const QJsonArray a = v.toArray();
    QVariantList list;
    list.reserve(a.size());
    for (const auto& e : a) {
      QVariant item;
      if (!rebuild(e, buffers, item)) return false;
      list.append(std::move(item));
    }
    out = std::move(list);
    return true;
  }
  if (v.isObject()) {
    const QJsonObject o = v.toObject();
    if (isPlaceholder(o)) {
      const QJsonValue num = o.value(kNum);
      const double d = num.toDouble(-1);
      // The index must be a whole number inside the list. With two attachments 0 and 1 pass, while
      // 2, -1, 0.5 and "1" fail. The range is tested before the cast, so the cast cannot overflow.
      if (!num.isDouble() || d < 0 || d >= static_cast<double>(buffers.size()) ||
          d != static_cast<double>(static_cast<qint64>(d)))
        return false;
      // Two placeholders may name the same attachment; each then gets the same bytes.
      out = buffers.at(static_cast<qsizetype>(d));
      return true;
    }
    QVariantMap map;
    for (auto it = o.begin(); it != o.end(); ++it) {
      QVariant item;
      if (!rebuild(it.value(), buffers, item)) return false;
      map.insert(it.key(), std::move(item));
    }
    out = std::move(map);
    return true;
  }
  out = v.toVariant();
  return true;
}

std::optional<QJsonValue> parseJson(const QByteArray& text) {
  QJsonParseError err;
  const char first = text.isEmpty() ? 0 : text.at(0);
  // Objects and arrays, the usual payloads, are parsed directly without the copy that wrapping
  // needs.
  if (first == '{' || first == '[') {
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError) return std::nullopt;
    if (doc.isObject()) return QJsonValue(doc.object());
    return QJsonValue(doc.array());
  }
  // A top-level scalar: parse it as the single element of an array.
  QByteArray wrapped;
  wrapped.reserve(text.size() + 2);
  wrapped.append('[').append(text).append(']');
  const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &err);
  // Requiring exactly one element rejects text that only became valid through the added brackets:
  // 1,2 would give two elements, and empty text none.
  if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) return std::nullopt;
  return doc.array().at(0);
}

}  // namespace

// Walks the tree depth first, so attachments are numbered in the order their placeholders are
// created. The caller passes the same list for all arguments of a packet, which keeps the numbers
// unique across them.
QJsonValue deconstruct(const QVariant& value, QList<QByteArray>& buffers) {
  switch (value.typeId()) {
    case QMetaType::QByteArray:
      buffers.append(value.toByteArray());
      // The index is that of the entry just appended: the first byte array gets num 0, the next
      // num 1.
      return placeholder(buffers.size() - 1);
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
      QJsonArray a;
      for (const auto& e : value.toList()) a.append(deconstruct(e, buffers));
      return a;
    }
    case QMetaType::QVariantMap: {
      const QVariantMap m = value.toMap();
      QJsonObject o;
      for (auto it = m.begin(); it != m.end(); ++it) o.insert(it.key(), deconstruct(it.value(), buffers));
      return o;
    }
    case QMetaType::QVariantHash: {
      const QVariantHash m = value.toHash();
      QJsonObject o;
      for (auto it = m.begin(); it != m.end(); ++it) o.insert(it.key(), deconstruct(it.value(), buffers));
      return o;
    }
    // JSON types cannot hold a byte array, so they are passed on without a walk.
    case QMetaType::QJsonValue:
      return value.toJsonValue();
    case QMetaType::QJsonObject:
      return value.toJsonObject();
    case QMetaType::QJsonArray:
      return value.toJsonArray();
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
      return QJsonValue(QJsonValue::Null);
    default:
      return QJsonValue::fromVariant(value);
  }
}

// Serves acks, whose payload is arguments only. encodeEvent() runs the same loop itself because
// the event name has to come first.
QJsonArray deconstructArgs(const QVariantList& args, QList<QByteArray>& buffers) {
  QJsonArray a;
  for (const auto& v : args) a.append(deconstruct(v, buffers));
  return a;
}

// An event "img" with one byte array and id 3 in the default namespace becomes
// 51-3["img",{"_placeholder":true,"num":0}] plus one attachment. The count goes into the header
// before the list is moved out.
static EncodedPacket finishEncoding(PacketType textType, PacketType binaryType, const QString& nsp, qint64 id,
                                    const QJsonArray& payload, QList<QByteArray>&& buffers) {
  EncodedPacket out;
  const bool binary = !buffers.isEmpty();
  out.text = header(binary ? binaryType : textType, int(buffers.size()), nsp, id);
  out.text.append(QJsonDocument(payload).toJson(QJsonDocument::Compact));
  out.attachments = std::move(buffers);
  return out;
}

EncodedPacket encodeConnect(const QString& nsp, const QJsonObject& auth) {
  EncodedPacket out;
  out.text = header(PacketType::Connect, 0, nsp, -1);
  // Without auth data the frame ends after the header, for example 0/chat, for the namespace
  // /chat.
  if (!auth.isEmpty()) out.text.append(QJsonDocument(auth).toJson(QJsonDocument::Compact));
  return out;
}

EncodedPacket encodeDisconnect(const QString& nsp) {
  return {header(PacketType::Disconnect, 0, nsp, -1), {}};
}

EncodedPacket encodeEvent(const QString& nsp, const QString& event, const QVariantList& args, qint64 id) {
  QList<QByteArray> buffers;
  QJsonArray payload;
  payload.append(event);
  for (const auto& v : args) payload.append(deconstruct(v, buffers));
  return finishEncoding(PacketType::Event, PacketType::BinaryEvent, nsp, id, payload, std::move(buffers));
}

// The id is the one received with the event being answered; the other side uses it to match the
// answer to its request.
EncodedPacket encodeAck(const QString& nsp, qint64 id, const QVariantList& args) {
  QList<QByteArray> buffers;
  const QJsonArray payload = deconstructArgs(args, buffers);
  return finishEncoding(PacketType::Ack, PacketType::BinaryAck, nsp, id, payload, std::move(buffers));
}

// Drops a half-received packet as well as a completed one that was not taken. The error text and
// the shaper are kept.
void Decoder::reset() {
  packet_ = Packet{};
  raw_ = QJsonValue();
  buffers_.clear();
  expected_ = 0;
}

// Resets before reporting, so after an error no attachments are expected and the next text frame
// starts cleanly.
Decoder::Status Decoder::fail(const QString& why) {
  reset();
  error_ = why;
  return Status::Error;
}

Decoder::Status Decoder::addText(const QByteArray& s) {
  reset();
  error_.clear();
  const qsizetype n = s.size();
  if (n == 0) return fail(QStringLiteral("empty packet"));
  const char t = s.at(0);
  // The accepted digits are exactly the values of PacketType, which makes the cast below valid.
  if (t < '0' || t > '6') return fail(QStringLiteral("unknown packet type"));
  Packet p;
  p.type = static_cast<PacketType>(t - '0');
  const bool binary = p.type == PacketType::BinaryEvent || p.type == PacketType::BinaryAck;
  qsizetype pos = 1;
  qint64 attachments = 0;
  if (binary) {
    const qsizetype dash = s.indexOf('-', pos);
    // At least one and at most six digits are allowed, so the sum below stays under a million
    // before it is compared with kMaxAttachments. In 52-["a"] the dash is at index 2, the count is
    // 2 and parsing goes on at index 3.
    if (dash < 0 || dash == pos || dash - pos > 6) return fail(QStringLiteral("illegal attachment count"));
    for (qsizetype i = pos; i < dash; ++i) {
      const char c = s.at(i);
      if (c < '0' || c > '9') return fail(QStringLiteral("illegal attachment count"));
      attachments = attachments * 10 + (c - '0');
    }
    if (attachments > kMaxAttachments) return fail(QStringLiteral("too many attachments"));
    pos = dash + 1;
  }
  if (pos < n && s.at(pos) == '/') {
    qsizetype comma = s.indexOf(',', pos);
    // A missing comma means the namespace runs to the end of the frame, as in 0/chat. A frame
    // without a leading slash here keeps the default "/" of Packet.
    if (comma < 0) comma = n;
    p.nsp = QString::fromUtf8(s.sliced(pos, comma - pos));
    pos = comma < n ? comma + 1 : n;
  }
  if (pos < n && s.at(pos) >= '0' && s.at(pos) <= '9') {
    qint64 id = 0;
    int digits = 0;
    while (pos < n && s.at(pos) >= '0' && s.at(pos) <= '9') {
      // Fifteen digits fit easily in a qint64, so the sum cannot overflow.
      if (++digits > 15) return fail(QStringLiteral("illegal ack id"));
      id = id * 10 + (s.at(pos) - '0');
      ++pos;
    }
    p.id = id;
  }
  // Undefined stands for an absent payload, which differs from a JSON null: a Connect without
  // payload is accepted, but 0null is refused.
  QJsonValue payload(QJsonValue::Undefined);
  if (pos < n) {
    auto parsed = parseJson(s.sliced(pos));
    if (!parsed) return fail(QStringLiteral("invalid JSON payload"));
    payload = std::move(*parsed);
  }

  bool valid = false;
  switch (p.type) {
    case PacketType::Connect:
      valid = payload.isUndefined() || payload.isObject();
      break;
    case PacketType::Disconnect:
      valid = payload.isUndefined();
      break;
    case PacketType::ConnectError:
      valid = payload.isObject() || payload.isString();
      break;
    case PacketType::Event:
    case PacketType::BinaryEvent: {
      if (payload.isArray()) {
        // first() of an empty array is undefined, so an event without a name fails the check
        // below. The name may be a string that is not reserved, or a number.
        const QJsonValue first = payload.toArray().first();
        valid = (first.isString() && !isReservedEvent(first.toString())) || first.isDouble();
      }
      break;
    }
    case PacketType::Ack:
    case PacketType::BinaryAck:
      valid = payload.isArray();
      break;
  }
  if (!valid) return fail(QStringLiteral("invalid payload for packet type %1").arg(int(p.type)));

  packet_ = std::move(p);
  raw_ = std::move(payload);
  // A binary type announcing 0 attachments completes at once, like a text packet.
  expected_ = binary ? int(attachments) : 0;
  if (expected_ > 0) return Status::Incomplete;
  return finish();
}

Decoder::Status Decoder::addBinary(const QByteArray& bytes) {
  error_.clear();
  if (expected_ <= 0) return fail(QStringLiteral("unexpected binary frame"));
  // Arrival order is the numbering: the frame appended first is the one that num 0 refers to.
  buffers_.append(bytes);
  if (buffers_.size() < expected_) return Status::Incomplete;
  // Cleared before finishing, so isReconstructing() is false once the packet is complete and a
  // surplus binary frame is refused.
  expected_ = 0;
  return finish();
}

// Relies on the checks in addText(): the payload of an event or ack is an array, and that of an
// event has a first element.
Decoder::Status Decoder::finish() {
  switch (packet_.type) {
    case PacketType::Event:
    case PacketType::BinaryEvent:
    case PacketType::Ack:
    case PacketType::BinaryAck: {
      const QJsonArray arr = raw_.toArray();
      const bool isEvent = packet_.type == PacketType::Event || packet_.type == PacketType::BinaryEvent;
      const bool withBuffers = packet_.type == PacketType::BinaryEvent || packet_.type == PacketType::BinaryAck;
      if (isEvent) {
        const QJsonValue first = arr.first();
        // A numeric name is turned into text, so 42 is delivered as "42".
        packet_.event = first.isString() ? first.toString() : QString::number(first.toDouble());
        if (shaper_) {
          QJsonArray rest = arr;
          rest.removeFirst();
          // The shaper gets the arguments without the name. A returned list replaces the normal
          // conversion, and any attachments are dropped with the raw payload; nullopt falls
          // through to the loop below.
          if (auto shaped = shaper_(packet_.event, rest)) {
            packet_.args = std::move(*shaped);
            raw_ = QJsonValue();
            buffers_.clear();
            return Status::Complete;
          }
        }
      }
      QVariantList args;
      args.reserve(arr.size());
      // Element 0 of an event is its name, already stored; an ack has no name, so its arguments
      // start at 0.
      for (qsizetype i = isEvent ? 1 : 0; i < arr.size(); ++i) {
        // Placeholders are resolved only in binary packets. In a plain one, an object that looks
        // like a placeholder is ordinary data and passes through unchanged.
        if (!withBuffers) {
          args.append(arr.at(i).toVariant());
          continue;
        }
        QVariant v;
        if (!rebuild(arr.at(i), buffers_, v)) return fail(QStringLiteral("illegal attachment placeholder"));
        args.append(std::move(v));
      }
      packet_.args = std::move(args);
      break;
    }
    default:
      // Connect, ConnectError and Disconnect carry no argument list; their payload is handed over
      // as it is, undefined when there was none.
      packet_.data = raw_;
      break;
  }
  raw_ = QJsonValue();
  buffers_.clear();
  return Status::Complete;
}

}  // namespace pelorin::sio
