// pelorin-sioprobe: connects to a Socket.IO server, emits events and prints what arrives.
// Also measures event round trips against a server that echoes the "echo" event (bench/).

#include "hub/socketio/client.h"

#include <sys/resource.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using pelorin::sio::Client;
using pelorin::sio::ClientOptions;
using pelorin::sio::TransportKind;

namespace {

// Recurses through lists and maps so that a byte array at any depth can be told from an ordinary
// string in the output. The bytes of "abc" become {"$binary":"YWJj"}. Other types, JSON values
// among them, take the plain conversion at the end.
QJsonValue printable(const QVariant& v) {
  if (v.typeId() == QMetaType::QByteArray) {
    QJsonObject o;
    o.insert(QStringLiteral("$binary"), QString::fromLatin1(v.toByteArray().toBase64()));
    return o;
  }
  if (v.typeId() == QMetaType::QVariantList) {
    QJsonArray a;
    for (const auto& e : v.toList()) a.append(printable(e));
    return a;
  }
  if (v.typeId() == QMetaType::QVariantMap) {
    QJsonObject o;
    const auto m = v.toMap();
    for (auto it = m.begin(); it != m.end(); ++it) o.insert(it.key(), printable(it.value()));
    return o;
  }
  return QJsonValue::fromVariant(v);
}

// Compact JSON escapes line breaks inside strings, so the arguments stay on one output line. No
// arguments print as [].
QString printable(const QVariantList& args) {
  QJsonArray a;
  for (const auto& v : args) a.append(printable(v));
  return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// Flushes after each line because stdout is block-buffered when it goes to a pipe or file; a
// reader there would otherwise see events late.
void out(const QString& line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// CPU time (user + system) of this process, in microseconds.
double cpuMicros() {
  // RUSAGE_SELF sums over all threads of the process, so work done off the main thread counts too.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Seconds and microseconds are summed separately and then joined. User 1 s 700000 us plus system
  // 0 s 600000 us gives 1e6 + 1.3e6 = 2.3e6, with no carry needed.
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

QJsonObject benchPayload(int seq, int bytes) {
  QJsonObject o;
  o.insert(QStringLiteral("seq"), seq);
  o.insert(QStringLiteral("kind"), QStringLiteral("bench"));
  // Measures the object before the filler is added. {"kind":"bench","seq":0} is 24 bytes, plus 10
  // for the empty data member makes 34, so a request for 1024 bytes gets 990 filler characters.
  // Requests below 34 give an empty filler. The event name and packet framing are not counted.
  const int overhead = int(QJsonDocument(o).toJson(QJsonDocument::Compact).size()) + 10;  // ,"data":""
  o.insert(QStringLiteral("data"), QString(qMax(0, bytes - overhead), QLatin1Char('x')));
  return o;
}

// Sequential round trips, then a pipelined throughput run; prints one JSON line.
class Bench : public QObject {
 public:
  Bench(Client* c, int rttCount, int tputCount, int window, int bytes)
      : client_(c), rttCount_(rttCount), tputCount_(tputCount), window_(window), bytes_(bytes) {
    payload_ = benchPayload(0, bytes_);
    // This one handler drives the whole run: each matching echo decides what is sent next, so no
    // timer or loop is involved.
    client_->on(QStringLiteral("echo"), [this](const QVariantList& args, const Client::Ack&) { onEcho(args); });
  }

  // Sends a single event and returns. From here on onEcho moves things forward, so nothing more
  // happens until the first echo arrives.
  void start() {
    phase_ = Warmup;
    sent_ = 0;
    sendOne();
  }

 private:
  // Phases run in this order. Warmup and Rtt keep one event in flight, Tput keeps up to window_ in
  // flight, and Done ignores late echoes.
  enum Phase { Warmup, Rtt, Tput, Done };

  void sendOne() {
    QJsonObject p = payload_;
    // The insert replaces the seq of a copy, so payload_ itself stays unchanged. Longer numbers
    // add their extra digits to the size: seq 100 is two bytes longer than seq 0.
    p.insert(QStringLiteral("seq"), sent_++);
    // Restarted on each send, so its reading is a round trip only while a single event is in
    // flight. The throughput phase therefore uses tputClock_.
    clock_.start();
    client_->emitEvent(QStringLiteral("echo"), {QVariant(p)});
  }

  void onEcho(const QVariantList& args) {
    // Other "echo" events on the same connection must not advance the counters, so only payloads
    // marked as bench count.
    if (args.isEmpty() || args.first().toMap().value(QStringLiteral("kind")).toString() != QLatin1String("bench"))
      return;
    switch (phase_) {
      case Warmup:
        // start() has already sent one event, so sending goes on until sent_ is 200, and the 200th
        // echo switches to Rtt. None of these round trips is sampled, which keeps first-use costs
        // out of the percentiles.
        if (sent_ < 200) {
          sendOne();
          return;
        }
        phase_ = Rtt;
        sent_ = 0;
        // Reserved before the first timed send so that growing the list does not disturb the
        // samples.
        samples_.reserve(rttCount_);
        sendOne();
        return;
      case Rtt:
        // Read before anything else in this phase, so the bookkeeping below is not part of the
        // sample. Nanoseconds divided by 1000 give microseconds.
        samples_.append(clock_.nsecsElapsed() / 1000.0);
        if (sent_ < rttCount_) {
          sendOne();
          return;
        }
        phase_ = Tput;
        sent_ = 0;
        received_ = 0;
        // Both the wall clock and the CPU reading are taken before the first batch, so the cost of
        // filling the window is included.
        tputClock_.start();
        cpuStart_ = cpuMicros();
        // Fills the window; afterwards each echo releases one more send. With 20000 events and a
        // window of 100, sending stops after echo 19900 and the last 100 echoes only drain the
        // window.
        for (int i = 0; i < window_ && sent_ < tputCount_; ++i) sendOne();
        return;
      case Tput:
        // The run ends on echoes received, not on events sent, because up to window_ events are
        // still on their way when the last one is sent.
        if (++received_ >= tputCount_) {
          report(tputClock_.nsecsElapsed() / 1e9);
          return;
        }
        if (sent_ < tputCount_) sendOne();
        return;
      case Done:
        return;
    }
  }

  void report(double seconds) {
    // Set first so that an echo arriving during the shutdown below is ignored.
    phase_ = Done;
    std::sort(samples_.begin(), samples_.end());
    // Takes the sample at the truncated index q * size of the sorted list: with 1000 samples p50
    // is index 500 and p99 index 990. An empty list gives 0.
    auto pct = [&](double q) {
      return samples_.isEmpty() ? 0.0 : samples_.at(qMin(samples_.size() - 1, qsizetype(q * samples_.size())));
    };
    QJsonObject r;
    r.insert(QStringLiteral("client"), QStringLiteral("pelorin"));
    r.insert(QStringLiteral("transport"), client_->transportName());
    r.insert(QStringLiteral("payload_bytes"), bytes_);
    r.insert(QStringLiteral("rtt_count"), rttCount_);
    r.insert(QStringLiteral("rtt_p50_us"), pct(0.50));
    r.insert(QStringLiteral("rtt_p99_us"), pct(0.99));
    r.insert(QStringLiteral("tput_count"), tputCount_);
    r.insert(QStringLiteral("tput_window"), window_);
    r.insert(QStringLiteral("tput_events_per_s"), tputCount_ / seconds);
    // This process both sends the event and handles its echo, so the figure covers the two
    // directions together.
    r.insert(QStringLiteral("tput_cpu_us_per_event"), (cpuMicros() - cpuStart_) / tputCount_);
    out(QString::fromUtf8(QJsonDocument(r).toJson(QJsonDocument::Compact)));
    client_->disconnectFromServer();
    QCoreApplication::quit();
  }

  // Not owned. main declares the client before the Bench, so the client is destroyed after it.
  Client* client_;
  int rttCount_, tputCount_, window_, bytes_;
  QJsonObject payload_;
  Phase phase_ = Warmup;
  int sent_ = 0;
  int received_ = 0;
  QElapsedTimer clock_, tputClock_;
  double cpuStart_ = 0;
  // Microseconds, in order of arrival until report() sorts them in place.
  QList<double> samples_;
};

}  // namespace

// Turns the options into a client, connects its signals and enters the event loop. Emitting and
// benchmarking start only from the connected signal. Bad usage or an unknown transport ends with
// exit code 2.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("pelorin-sioprobe"));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Connects to a Socket.IO server, emits events and prints the events it receives."));
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("Server origin, e.g. http://127.0.0.1:3000"));
  QCommandLineOption transport(QStringLiteral("transport"),
                               QStringLiteral("auto (WebSocket, then polling), or a comma-separated list in order of "
                                              "preference, e.g. polling,websocket to start on polling and upgrade."),
                               QStringLiteral("name"), QStringLiteral("auto"));
  QCommandLineOption noUpgrade(QStringLiteral("no-upgrade"), QStringLiteral("Stay on polling."));
  QCommandLineOption token(QStringLiteral("token"), QStringLiteral("accessToken of the auth object (never printed)."),
                           QStringLiteral("token"));
  QCommandLineOption path(QStringLiteral("path"), QStringLiteral("Engine.IO path."), QStringLiteral("path"),
                          QStringLiteral("/socket.io/"));
  QCommandLineOption emitOpt(
      QStringLiteral("emit"),
      QStringLiteral("Emit after connecting: EVENT or EVENT=JSON (a JSON array gives several arguments). Repeatable."),
      QStringLiteral("event[=json]"));
  QCommandLineOption ack(QStringLiteral("ack"),
                         QStringLiteral("Ask for an acknowledgement of each emit and print it."));
  QCommandLineOption wait(
      QStringLiteral("wait"),
      QStringLiteral("Disconnect and quit this many ms after the emits (0: run until interrupted)."),
      QStringLiteral("ms"), QStringLiteral("0"));
  QCommandLineOption benchRtt(QStringLiteral("bench-rtt"),
                              QStringLiteral("Benchmark: sequential round trips of the \"echo\" event."),
                              QStringLiteral("count"));
  QCommandLineOption benchTput(QStringLiteral("bench-throughput"),
                               QStringLiteral("Benchmark: pipelined \"echo\" events for throughput."),
                               QStringLiteral("count"), QStringLiteral("20000"));
  QCommandLineOption benchWindow(QStringLiteral("bench-window"),
                                 QStringLiteral("Events in flight during the throughput run."), QStringLiteral("n"),
                                 QStringLiteral("100"));
  QCommandLineOption benchBytes(QStringLiteral("bench-bytes"), QStringLiteral("Size of each benchmark event's JSON."),
                                QStringLiteral("bytes"), QStringLiteral("1024"));
  QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Print only events and results."));
  parser.addOptions(
      {transport, noUpgrade, token, path, emitOpt, ack, wait, benchRtt, benchTput, benchWindow, benchBytes, quiet});
  parser.process(app);
  // showHelp() ends the process, so the code below can rely on exactly one positional argument.
  if (parser.positionalArguments().size() != 1) parser.showHelp(2);

  ClientOptions o;
  o.url = QUrl(parser.positionalArguments().first());
  o.path = parser.value(path);
  const QString t = parser.value(transport);
  // "auto" keeps the list ClientOptions starts with; any other value replaces it, in the order
  // given. Empty entries are kept by split(), so "polling," is refused as an unknown transport.
  if (t != QLatin1String("auto")) {
    o.transports.clear();
    for (const QString& name : t.split(QLatin1Char(','))) {
      if (name == QLatin1String("websocket"))
        o.transports.append(TransportKind::WebSocket);
      else if (name == QLatin1String("polling"))
        o.transports.append(TransportKind::Polling);
      else {
        std::fprintf(stderr, "unknown transport: %s\n", qPrintable(name));
        return 2;
      }
    }
  }
  o.upgrade = !parser.isSet(noUpgrade);
  if (parser.isSet(token)) o.auth.insert(QStringLiteral("accessToken"), parser.value(token));

  Client client(o);
  const bool isQuiet = parser.isSet(quiet);
  // The "# " prefix separates status lines from events, acks and results, which go through out()
  // directly and so still appear with --quiet.
  auto status = [&](const QString& s) {
    if (!isQuiet) out(QStringLiteral("# ") + s);
  };
  QObject::connect(&client, &Client::transportChanged,
                   [&](const QString& n) { status(QStringLiteral("transport ") + n); });
  QObject::connect(&client, &Client::connectError, [&](const QString& m, const QJsonValue& d) {
    // A QJsonDocument holds only an array or an object, while the error data may be a bare string,
    // so it is wrapped and printed as a one-element array.
    status(QStringLiteral("connect_error %1 %2")
               .arg(m, QString::fromUtf8(QJsonDocument(QJsonArray{d}).toJson(QJsonDocument::Compact))));
  });
  QObject::connect(&client, &Client::disconnected,
                   [&](const QString& r) { status(QStringLiteral("disconnect ") + r); });
  QObject::connect(&client, &Client::reconnectAttempt,
                   [&](int n) { status(QStringLiteral("reconnect_attempt %1").arg(n)); });
  QObject::connect(&client, &Client::reconnectFailed, [&] {
    status(QStringLiteral("reconnect_failed"));
    // This becomes the return value of exec(), and so the exit code of the process.
    QCoreApplication::exit(1);
  });

  std::unique_ptr<Bench> bench;
  // --bench-rtt alone selects benchmark mode; the other bench options only tune it. Received
  // events are not printed then, which keeps console output out of the timings.
  if (parser.isSet(benchRtt)) {
    // toInt() gives 0 for text that is not a number. The window is raised to at least 1, because
    // with 0 the throughput phase would send nothing and no echo would ever continue it.
    bench = std::make_unique<Bench>(&client, parser.value(benchRtt).toInt(), parser.value(benchTput).toInt(),
                                    qMax(1, parser.value(benchWindow).toInt()), parser.value(benchBytes).toInt());
  } else {
    QObject::connect(&client, &Client::eventReceived, [&](const QString& e, const QVariantList& args) {
      out(QStringLiteral("event %1 %2").arg(e, printable(args)));
    });
  }

  // The connected signal comes again after a reconnect. This flag keeps the --emit events, and the
  // --wait timer behind them, to the first connection.
  bool emitted = false;
  QObject::connect(&client, &Client::connected, [&] {
    status(QStringLiteral("connect %1 (%2)").arg(client.id(), client.transportName()));
    if (bench) {
      bench->start();
      return;
    }
    if (emitted) return;
    emitted = true;
    for (const QString& item : parser.values(emitOpt)) {
      // Splits at the first '=' only, so the JSON may contain more of them. Without one, the whole
      // item is the event name and there are no arguments.
      const qsizetype eq = item.indexOf(QLatin1Char('='));
      const QString name = eq < 0 ? item : item.left(eq);
      QVariantList args;
      if (eq >= 0) {
        const QByteArray json = item.mid(eq + 1).toUtf8();
        QJsonParseError err;
        // The added brackets let a bare scalar parse as a document: 5 becomes [5] and yields one
        // argument. [1,2] becomes [[1,2]], whose first element is an array and is spread into two
        // arguments, so passing one array takes [[1,2]].
        const QJsonDocument doc = QJsonDocument::fromJson("[" + json + "]", &err);
        if (err.error != QJsonParseError::NoError) {
          std::fprintf(stderr, "invalid JSON for %s: %s\n", qPrintable(name), qPrintable(err.errorString()));
          continue;
        }
        const QJsonValue v = doc.array().at(0);
        args = v.isArray() ? v.toArray().toVariantList() : QVariantList{v.toVariant()};
      }
      Client::Ack cb;
      if (parser.isSet(ack))
        cb = [name](const QVariantList& a) { out(QStringLiteral("ack %1 %2").arg(name, printable(a))); };
      client.emitEvent(name, args, cb);
    }
    const int ms = parser.value(wait).toInt();
    // Zero, and text that is not a number, start no timer, so the probe runs until it is
    // interrupted.
    if (ms > 0)
      QTimer::singleShot(ms, &client, [&] {
        client.disconnectFromServer();
        QCoreApplication::quit();
      });
  });

  status(QStringLiteral("connecting to %1").arg(o.url.toString()));
  // Called after every signal is connected, so that no early status or event is missed.
  client.connectToServer();
  return QCoreApplication::exec();
}
