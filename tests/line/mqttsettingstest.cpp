/*
 * Checks how MqttSettings reads the [mqtt] group of a config file for one bench, and how it reads
 * the password from a separate file. Each data row is written to a config.ini in a fresh temporary
 * folder, so relative paths resolve against that folder. The row then checks the enabled flag,
 * port, topic prefix and the three topics built on it, the client id and the CA file path. The
 * password test writes a secret file beside the config and follows password() through a good file,
 * a missing file and no file at all.
 */
#include "mqttsettings.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

class MqttSettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void fromConfig_data();
    void fromConfig();
    void password_firstLineOfItsFile();
};

void MqttSettingsTest::fromConfig_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("bench");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("prefix");
    // An empty value here means the test expects "kvr-" followed by this machine's host name, not
    // an empty id.
    QTest::addColumn<QString>("clientId"); // empty: kvr-<machine>
    QTest::addColumn<QString>("caFile"); // relative to the config folder

    // Without an [mqtt] group the settings are off, yet the port and prefix still come out as the
    // defaults, 1883 and "kvr/" plus the bench name.
    QTest::newRow("no group: off") << QByteArray("[results]\nfile=r.sqlite\n") << "bench-7" << false << 1883
                                   << "kvr/bench-7"
                                   << ""
                                   << "";
    QTest::newRow("host only: defaults")
        << QByteArray("[mqtt]\nhost=broker.plant\n") << "bench-7" << true << 1883 << "kvr/bench-7"
        << ""
        << "";
    // The prefix is given with a trailing slash, "plant/hall2/leak/", and is expected back as
    // "plant/hall2/leak", so topics never hold an empty level.
    QTest::newRow("all named") << QByteArray(
        "[mqtt]\nhost=10.0.0.5\nport=8883\ntopicPrefix=plant/hall2/leak/\n"
        "clientId=leak-7\ncaFile=certs/ca.pem\n")
                               << "bench-7" << true << 8883 << "plant/hall2/leak"
                               << "leak-7"
                               << "certs/ca.pem";
    // 70000 does not fit a TCP port, and the row expects 1883 rather than a failure.
    QTest::newRow("bad port keeps the default")
        << QByteArray("[mqtt]\nhost=b\nport=70000\n") << "bench-7" << true << 1883 << "kvr/bench-7"
        << ""
        << "";
    // A bench name must stay one topic level, and never a wildcard.
    QTest::newRow("bench name with topic characters")
        << QByteArray("[mqtt]\nhost=b\n") << "line/3+#" << true << 1883 << "kvr/line_3__"
        << ""
        << "";
}

void MqttSettingsTest::fromConfig()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, bench);
    QFETCH(bool, enabled);
    QFETCH(int, port);
    QFETCH(QString, prefix);
    QFETCH(QString, clientId);
    QFETCH(QString, caFile);
    // A new temporary folder for each row keeps rows from seeing each other's files.
    QTemporaryDir dir;
    QFile config(dir.filePath("config.ini"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(ini);
    config.close();

    const MqttSettings s = MqttSettings::fromConfig(config.fileName(), bench);
    QCOMPARE(s.enabled(), enabled);
    QCOMPARE(s.port, port);
    QCOMPARE(s.topicPrefix, prefix);
    // The state, result and pressure topics are each the prefix plus one more level.
    QCOMPARE(s.stateTopic(), prefix + "/state");
    QCOMPARE(s.resultTopic(), prefix + "/result");
    QCOMPARE(s.pressureTopic(), prefix + "/pressure");
    QCOMPARE(s.clientId, clientId.isEmpty() ? "kvr-" + QSysInfo::machineHostName() : clientId);
    // A relative caFile is expected to come back absolute inside the config's folder, and an empty
    // one as a null string.
    QCOMPARE(s.caFile, caFile.isEmpty() ? QString() : dir.filePath(caFile));
}

void MqttSettingsTest::password_firstLineOfItsFile()
{
    QTemporaryDir dir;
    QFile secret(dir.filePath("mqtt.secret"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    // Worked example: "p4ss word\r\nnot this\n" must give "p4ss word". Only the first line counts,
    // its CR is dropped and the inner space is kept.
    secret.write("p4ss word\r\nnot this\n");
    secret.close();
    QFile config(dir.filePath("config.ini"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[mqtt]\nhost=b\nusername=bench\npasswordFile=mqtt.secret\n");
    config.close();

    MqttSettings s = MqttSettings::fromConfig(config.fileName(), "b");
    QCOMPARE(s.username, QStringLiteral("bench"));
    QString error;
    QCOMPARE(s.password(&error), QStringLiteral("p4ss word"));
    QVERIFY(error.isEmpty());

    // An unreadable file gives a null password and fills the error text.
    s.passwordFile = dir.filePath("missing");
    QVERIFY(s.password(&error).isNull());
    QVERIFY(!error.isEmpty());
    s.passwordFile.clear();
    // With no password file set the result is null, and the error pointer can be left out.
    QVERIFY(s.password().isNull());
}

QTEST_GUILESS_MAIN(MqttSettingsTest)
#include "mqttsettingstest.moc"
