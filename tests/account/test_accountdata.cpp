// Token reading, scheme URL parsing, normalisation of the service's shapes and the caches.
#include <QJsonArray>
#include <QtTest>

#include "account/accountclient.h"
#include "account/operatorsession.h"
#include "account/token.h"
#include "core/clock.h"
#include "store/sessionstore.h"
#include "tokens.h"

using namespace pelorin::account;

namespace {
// Text that does not parse, or whose root is no object, gives an empty object here, so a typo in a
// test's JSON shows up as missing fields and not as a parse error.
QJsonObject obj(const QByteArray& json) {
  return QJsonDocument::fromJson(json).object();
}
}  // namespace

// Mostly table-driven: Qt Test runs each slot ending in _data first and then its namesake once per
// row. The tests share no members, so rows can be added or reordered freely. Several tables use a
// marker value for "nothing found", explained at their columns.
class TestAccountData : public QObject {
  Q_OBJECT
 private slots:
  void decodeTokenPayload_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("subject");  // empty: no subject; "!": no payload at all
    // The subject comes back trimmed, so the spaces around op-1 are gone.
    QTest::newRow("plain") << makeToken({{"sub", " op-1 "}}) << "op-1";
    QTest::newRow("url-safe alphabet") << makeToken({{"sub", "op>?"}, {"n", "ÿÿÿ~~~"}}) << "op>?";
    // Here and in the numeric row the payload itself is readable; only the subject is refused,
    // which is why they expect an empty text and not the "!" marker.
    QTest::newRow("blank subject") << makeToken({{"sub", "   "}}) << "";
    QTest::newRow("numeric subject") << makeToken({{"sub", 7}}) << "";
    QTest::newRow("two parts") << "a.b"
                               << "!";
    QTest::newRow("four parts") << "a.b.c.d"
                                << "!";
    QTest::newRow("empty middle") << "a..c"
                                  << "!";
    QTest::newRow("not base64") << "a.%%%.c"
                                << "!";
    QTest::newRow("not json") << "a." + QString::fromLatin1(QByteArray("hello").toBase64()) + ".c"
                              << "!";
    // "[1]" encodes to WzFd, which is good base64 and good JSON, so this row can fail only because
    // the payload is not an object.
    QTest::newRow("json array") << "a." + QString::fromLatin1(QByteArray("[1]").toBase64()) + ".c"
                                << "!";
    QTest::newRow("bad utf-8") << "a." + QString::fromLatin1(QByteArray("{\"sub\":\"\xff\"}").toBase64()) + ".c"
                               << "!";
  }
  void decodeTokenPayload() {
    QFETCH(QString, token);
    QFETCH(QString, subject);
    // The full qualification is needed: inside the class the plain name means this test slot,
    // which hides the function under test.
    QCOMPARE(pelorin::account::decodeTokenPayload(token).has_value(), subject != "!");
    const auto sub = tokenSubject(token);
    // A missing subject and an empty one compare equal here, so the table needs no separate marker
    // for them.
    QCOMPARE(sub.value_or(QString()), subject == "!" ? QString() : subject);
    QVERIFY(!tokenSubject(std::nullopt));
  }

  void extractSchemeToken_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("token");  // "-": none
    QTest::newRow("callback") << "ostelmar-quellor://auth?token=a.b.c"
                              << "a.b.c";
    // %2E decodes to a dot, and neither the other parameter nor the fragment ends up in the token.
    QTest::newRow("encoded") << "ostelmar-quellor://auth?x=1&token=a%2Eb%2Ec#frag"
                             << "a.b.c";
    // The URL may sit behind other command-line arguments, and the trailing blanks are not part of
    // the token.
    QTest::newRow("after other arguments") << "--flag C:\\x ostelmar-quellor://auth?token=t1  "
                                           << "t1";
    QTest::newRow("no token parameter") << "ostelmar-quellor://auth?code=1"
                                        << "-";
    QTest::newRow("other scheme") << "https://x/?token=t"
                                  << "-";
    // The space in the host keeps the URL from parsing, yet the token is still wanted. %zz is no
    // valid escape, so the value stays as written and ends at the ampersand; in the next row %41
    // is valid and becomes A.
    QTest::newRow("unparseable, broken escape") << "ostelmar-quellor://au th?token=ab%zz&x=1"
                                                << "ab%zz";
    QTest::newRow("unparseable, good escape") << "ostelmar-quellor://au th?token=a%41"
                                              << "aA";
    QTest::newRow("unparseable, no token") << "ostelmar-quellor://au th?tok=1"
                                           << "-";
  }
  void extractSchemeToken() {
    QFETCH(QString, url);
    QFETCH(QString, token);
    const auto got = OperatorSession::extractSchemeToken(url);
    QCOMPARE(got.value_or("-"), token);
  }

  void userObjectSearch_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("id");  // "-": none found
    QTest::newRow("top level") << QByteArray(J("{'id':'u1'}")) << "u1";
    // data, result and user are three levels and the search still reaches the object inside. The
    // next row adds profile as a fourth level and must find nothing, which fixes the depth limit.
    QTest::newRow("three wrappers") << QByteArray(J("{'data':{'result':{'user':{'email':'e','id':'u3'}}}}")) << "u3";
    QTest::newRow("four wrappers") << QByteArray(J("{'data':{'result':{'user':{'profile':{'id':'u4'}}}}}")) << "-";
    // The user wrapper wins although result is written first, so precedence comes from the search
    // and not from the order in the body.
    QTest::newRow("wrapper order") << QByteArray(J("{'result':{'id':'r'},'user':{'id':'u'}}")) << "u";
    // A known key with a null value is enough to recognise a user. The object is found but has no
    // id, hence the empty text in place of "-".
    QTest::newRow("null id still counts") << QByteArray(J("{'user':{'picture':null}}")) << "";
    QTest::newRow("array") << QByteArray(J("[{'id':'x'}]")) << "-";
  }
  void userObjectSearch() {
    QFETCH(QByteArray, body);
    QFETCH(QString, id);
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // Arrays are passed on as they are, so the search itself has to turn them down.
    const auto user = normalise::findUserObject(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
    QCOMPARE(user.has_value(), id != "-");
    if (user) QCOMPARE(normalise::profile(*user).text("id").value_or(QString()), id);
  }

  void profileFields() {
    // Covers the aliases: supertokens_id fills id while userId fills user_id, the number 42 turns
    // into text, the display name is trimmed, and the empty email reads as absent.
    const auto p =
        normalise::profile(obj(J("{'supertokens_id':'st','userId':42,'displayName':' Ana ',"
                                 "'handle':'ana','photo_url':'http://x/a.png','email':'','extra':{'k':1}}")));
    QCOMPARE(*p.text("id"), QString("st"));
    QCOMPARE(*p.text("user_id"), QString("42"));
    QCOMPARE(*p.text("name"), QString("Ana"));
    QCOMPARE(*p.text("username"), QString("ana"));
    QCOMPARE(*p.text("avatar_url"), QString("http://x/a.png"));
    QVERIFY(!p.text("email"));
    QVERIFY(p.fields.value("extra").isObject());  // kept whole
  }

  void brontalRecords_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>(
        "expected");  // id|name|unitClass|availability|accessDetail|imageUrl|expiresAt, "-" dropped
    // Without a name the id stands in for it, so 42 appears twice.
    QTest::newRow("numeric id, defaults")
        << QByteArray(J("{'id':42}")) << "42|42|FIELD BRONTAL|online|CITY OPERATOR VERIFIED||";
    QTest::newRow("no id") << QByteArray(J("{'name':'x'}")) << "-";
    // Upper-casing follows Unicode and can lengthen a text: ß becomes SS. The id keeps its case,
    // as the b in this row shows.
    QTest::newRow("upper-cased texts")
        << QByteArray(J("{'brontalId':'b','displayName':'kestrel ß','unit_class':'scout','accessDetail':'rental'}"))
        << "b|KESTREL SS|SCOUT|online|RENTAL||";
    QTest::newRow("flag beats status") << QByteArray(J("{'id':'b','is_online':false,'status':'maintenance'}"))
                                       << "b|B|FIELD BRONTAL|offline||";
    // INACTIVE contains ACTIVE, and unavailable further down contains available, so a plain search
    // for the positive word would report both robots as online.
    QTest::newRow("inactive is offline") << QByteArray(J("{'id':'b','state':'INACTIVE'}"))
                                         << "b|B|FIELD BRONTAL|offline||";
    // The service wording outranks the word available in the same text.
    QTest::newRow("in service") << QByteArray(J("{'id':'b','status':'in service, available'}"))
                                << "b|B|FIELD BRONTAL|maintenance||";
    QTest::newRow("unavailable") << QByteArray(J("{'id':'b','connectionStatus':'unavailable'}"))
                                 << "b|B|FIELD BRONTAL|offline||";
    QTest::newRow("image from asset")
        << QByteArray(J("{'id':'b','asset':{'thumbnailUrl':'t.png'},'brontal':{'picture':'p.png'}}"))
        << "b|B|FIELD BRONTAL|online||t.png|";
    // An asset that is a string and not an object is passed over, and the picture inside brontal
    // is used.
    QTest::newRow("image from brontal") << QByteArray(J("{'id':'b','asset':'none','brontal':{'picture':'p.png'}}"))
                                        << "b|B|FIELD BRONTAL|online||p.png|";
    QTest::newRow("expiry as sent") << QByteArray(J("{'id':'b','rentalExpiresAt':'2030-01-01T00:00:00Z'}"))
                                    << "b|B|FIELD BRONTAL|online|||2030-01-01T00:00:00Z";
  }
  void brontalRecords() {
    QFETCH(QByteArray, entry);
    QFETCH(QString, expected);
    const auto record = normalise::brontal(QJsonDocument::fromJson(entry).object());
    if (expected == "-") {
      QVERIFY(!record);
      return;
    }
    QVERIFY(record);
    // Splitting keeps empty parts, so the positions stay fixed: the picture is always at 5 and the
    // expiry at 6, even when the fields before them are blank.
    const QStringList e = expected.split('|');
    QCOMPARE(record->id, e[0]);
    QCOMPARE(record->name, e[1]);
    QCOMPARE(record->unitClass, e[2]);
    QCOMPARE(record->availability, e[3]);
    // An empty column means the row does not check this field, not that the detail must be empty.
    if (!e[4].isEmpty()) QCOMPARE(record->accessDetail, e[4]);
    QCOMPARE(record->accessBasis, QString("operator"));
    QCOMPARE(record->imageUrl, e.value(5));
    QCOMPARE(record->expiresAt.value_or(QString()), e.value(6));
    // Normalising a record again gives the same record.
    QCOMPARE(normalise::brontal(normalise::toJson(*record)), record);
  }

  void cachesAreBoundToTheSubject() {
    pelorin::store::SessionStore store;
    pelorin::core::ManualClock clock(1'700'000'000'000);
    // Only the cache methods are called below, so the client needs no host services and the
    // addresses are just placeholders for its constructor.
    AccountClient client(store, clock, nullptr, {QUrl("http://127.0.0.1:9"), QUrl("http://127.0.0.1:9")});
    // The two tokens differ in iat but share subject A: a renewed token must still open the cache
    // written with the earlier one.
    const QString a = makeToken({{"sub", "A"}}), a2 = makeToken({{"sub", "A"}, {"iat", 5}});
    const QString b = makeToken({{"sub", "B"}}), none = makeToken({{"name", "x"}});
    client.writeProfileCache(normalise::profile(obj(J("{'id':'u','email':'e@x','name':'N','nick':'z'}"))), a);
    client.writeRosterCache({*normalise::brontal(obj(J("{'id':'r1'}")))}, a);
    QVERIFY(client.readProfileCache(a2));
    QCOMPARE(client.readProfileCache(a2)->fields.keys(), (QStringList{"id", "name"}));  // email and others not cached
    QCOMPARE(client.readRosterCache(a2).size(), 1);
    QVERIFY(!client.readProfileCache(b));
    QVERIFY(client.readRosterCache(b).isEmpty());
    QVERIFY(!client.readProfileCache(none));
    client.writeProfileCache(normalise::profile(obj(J("{'id':'v'}"))), none);  // no subject: not written
    // The write without a subject must also leave A's entry in place, not wipe or replace it.
    QVERIFY(client.readProfileCache(a));
    // A cachedAt that is text and not a number makes the whole roster entry unusable.
    store.set(kRosterCacheKey, J("{'subject':'A','cachedAt':'1','robots':[]}"));
    QVERIFY(client.readRosterCache(a).isEmpty());
    // With a numeric cachedAt the entry is read although 1 lies far behind the clock's
    // 1'700'000'000'000, so age alone does not reject it. Of the three robots, the one without an
    // id and the bare 5 are dropped one by one, which leaves a count of 1.
    store.set(kRosterCacheKey, J("{'subject':'A','cachedAt':1,'robots':[{'id':'x'},{'name':'no id'},5]}"));
    QCOMPARE(client.readRosterCache(a).size(), 1);
    client.clearProfileCache();
    client.clearRosterCache();
    QVERIFY(!store.get(kProfileCacheKey) && !store.get(kRosterCacheKey));
  }
};

// Runs on a core application without the GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestAccountData)
#include "test_accountdata.moc"
