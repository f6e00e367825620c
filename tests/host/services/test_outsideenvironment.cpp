// The environment the console gives the programs it starts when it runs from the AppImage.
#include <QtTest>

#include "host/services/outsideenvironment.h"

using pelorin::host::outsideEnvironment;

class TestOutsideEnvironment : public QObject {
  Q_OBJECT

 private slots:
  void callersValuesComeBack() {
    QProcessEnvironment inside;
    inside.insert("PELORIN_BUNDLE_ENV", "GST_PLUGIN_SYSTEM_PATH GIO_MODULE_DIR OPENSSL_CONF");
    inside.insert("GST_PLUGIN_SYSTEM_PATH", "/tmp/.mount_pelorin.x/usr/lib/gstreamer-1.0");
    inside.insert("PELORIN_OUTSIDE_GST_PLUGIN_SYSTEM_PATH", "/opt/gst");           // the caller had one
    inside.insert("GIO_MODULE_DIR", "/tmp/.mount_pelorin.x/usr/lib/gio/modules");  // the caller had none
    inside.insert("OPENSSL_CONF", "/tmp/.mount_pelorin.x/etc/ssl/openssl.cnf");
    inside.insert("PELORIN_OUTSIDE_OPENSSL_CONF", "");  // set, but empty
    inside.insert("APPDIR", "/tmp/.mount_pelorin.x");
    inside.insert("ARGV0", "./pelorin.AppImage");
    inside.insert("OWD", "/home/op");
    inside.insert("APPIMAGE", "/home/op/pelorin.AppImage");
    inside.insert("PATH", "/usr/bin:/bin");
    inside.insert("PELORIN_DATA_DIR", "/home/op/data");

    const QProcessEnvironment outside = outsideEnvironment(inside);
    QCOMPARE(outside.value("GST_PLUGIN_SYSTEM_PATH"), QString("/opt/gst"));
    QVERIFY(!outside.contains("GIO_MODULE_DIR"));
    QVERIFY(outside.contains("OPENSSL_CONF"));
    QCOMPARE(outside.value("OPENSSL_CONF"), QString());
    for (const char* gone : {"PELORIN_BUNDLE_ENV", "PELORIN_OUTSIDE_GST_PLUGIN_SYSTEM_PATH",
                             "PELORIN_OUTSIDE_OPENSSL_CONF", "APPDIR", "ARGV0", "OWD"}) {
      QVERIFY2(!outside.contains(gone), gone);
    }
    // The rest is the caller's and stays, the AppImage's own path included (a restart runs it).
    QCOMPARE(outside.value("PATH"), QString("/usr/bin:/bin"));
    QCOMPARE(outside.value("PELORIN_DATA_DIR"), QString("/home/op/data"));
    QCOMPARE(outside.value("APPIMAGE"), QString("/home/op/pelorin.AppImage"));
  }

  void otherEnvironmentsStayAsTheyAre() {
    QProcessEnvironment plain;
    plain.insert("APPDIR", "/opt/something");
    plain.insert("GIO_MODULE_DIR", "/opt/gio");
    QCOMPARE(outsideEnvironment(plain), plain);
  }
};

QTEST_GUILESS_MAIN(TestOutsideEnvironment)
#include "test_outsideenvironment.moc"
