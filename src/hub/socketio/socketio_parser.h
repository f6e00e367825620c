#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// Socket.IO protocol 5 packet codec. A packet is one text frame
//   <type>[<attachments>-][<namespace>,][<ack id>][<JSON payload>]
// followed, for BINARY_EVENT and BINARY_ACK, by that many binary frames that replace the
// placeholders {"_placeholder":true,"num":<n>} in the payload.
//
// Arguments travel as QVariantList: JSON values as QVariantMap / QVariantList / QString / double /
// bool / null (QJsonValue, QJsonObject and QJsonArray are accepted too), and binary data as
// QByteArray anywhere in the tree.
namespace pelorin::sio {

enum class PacketType : quint8 {
  Connect = 0,
  Disconnect = 1,
  Event = 2,
  Ack = 3,
  ConnectError = 4,
  BinaryEvent = 5,
  BinaryAck = 6,
};

struct Packet {
  PacketType type = PacketType::Event;
  QString nsp = QStringLiteral("/");
  qint64 id = -1;                          // ack id, -1 when absent
  QJsonValue data{QJsonValue::Undefined};  // CONNECT / CONNECT_ERROR payload
  QString event;                           // EVENT: the event name
  QVariantList args;                       // EVENT: the arguments after the name; ACK: all arguments
};

// Turns the arguments of one received event (after the name) into what its handler gets, in place
// of the plain JSON to QVariant conversion; nothing keeps that conversion. Lets a caller cut a
// large message down before it costs memory, or hand over a type of its own. Called on whichever
// thread decodes the packet (see PacketPipeline): it must be safe to call from any thread. For a
// BINARY_EVENT it sees the placeholders, not the attachments.
using EventShaper = std::function<std::optional<QVariantList>(const QString& event, const QJsonArray& args)>;

struct EncodedPacket {
  QByteArray text;                // the text frame
  QList<QByteArray> attachments;  // binary frames sent right after it
};

// Turns arguments into JSON, moving every QByteArray into `buffers` behind a placeholder.
QJsonValue deconstruct(const QVariant& value, QList<QByteArray>& buffers);
QJsonArray deconstructArgs(const QVariantList& args, QList<QByteArray>& buffers);

EncodedPacket encodeConnect(const QString& nsp, const QJsonObject& auth);
EncodedPacket encodeDisconnect(const QString& nsp);
EncodedPacket encodeEvent(const QString& nsp, const QString& event, const QVariantList& args, qint64 id = -1);
EncodedPacket encodeAck(const QString& nsp, qint64 id, const QVariantList& args);

// Incremental decoder: feed every Engine.IO message in order. A BINARY_* packet completes after
// its attachments have arrived.
class Decoder {
 public:
  enum class Status { Complete, Incomplete, Error };

  static constexpr int kMaxAttachments = 10000;

  Status addText(const QByteArray& utf8);
  Status addBinary(const QByteArray& bytes);

  // The packet completed by the last call that returned Complete.
  Packet takePacket() { return std::move(packet_); }
  QString errorString() const { return error_; }
  void setShaper(EventShaper shaper) { shaper_ = std::move(shaper); }

  // True while a binary packet waits for attachments.
  bool isReconstructing() const { return expected_ > 0; }
  void reset();

 private:
  Status fail(const QString& why);
  Status finish();

  Packet packet_;
  QJsonValue raw_;
  QList<QByteArray> buffers_;
  int expected_ = 0;
  QString error_;
  EventShaper shaper_;
};

}  // namespace pelorin::sio
