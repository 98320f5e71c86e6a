/*
 * Checks CConfigure's parameter upload, a chain of steps in which each accepted CMD_PARAM answer
 * naming a step makes it send the frame for the following step. startUpload sends step 0 without
 * waiting for an answer, and an answer carrying 0xFF ends the upload with a NoticeUploadDone on
 * the fixture. The tests fix the frames byte for byte, the fixed and variable-length forms of the
 * name step, and what repeated, invalid and unknown answers do. They also check how the answer
 * timeout fails a stalled upload; the timeout is shortened through the static
 * setAnswerTimeoutForTest and set back to 3000 at the end.
 */
#include "cconfigure.h"
#include "cfixture.h"
#include "enginetestutil.h"
#include "notices.h"
#include "noticespy.h"

#include <QSignalSpy>
#include <QtTest>

namespace
{
// The instrument's acknowledgement: a CMD_PARAM frame whose first payload byte names the step it
// answers.
QByteArray answer(quint8 step)
{
    return deviceFrame(CMD_PARAM, QByteArray(1, char(step)));
}

// The variable-length name frame, built here independently: signed-byte checksum.
QByteArray variableNameFrame(const QByteArray &name)
{
    // The payload is the step byte 1 followed by the raw name bytes, with no padding to eleven
    // bytes.
    const QByteArray payload = QByteArray(1, '\x01') + name;
    QByteArray f = hexBytes("FE FF 06 80");
    // The length byte is the payload's own size, for example 12 for an eleven-byte name.
    f.append(char(payload.size()));
    f.append(payload);
    // The checksum adds the two command bytes, the length and each payload byte read as signed, so
    // a byte 0xC3 counts as -61, not 195. The checksum goes out low byte first.
    int sum = 0x06 + 0x80 + payload.size();
    for (char c : payload)
        sum += qint8(c);
    f.append(char(sum & 0xFF)).append(char((sum >> 8) & 0xFF));
    f.append(hexBytes("FC FF"));
    return f;
}
} // namespace

class CConfigureTest : public QObject
{
    Q_OBJECT
private slots:
    void upload_sendsEveryStepInOrder_byteForByte()
    {
        CFixture fixture;
        fixture.fixtureName = QStringLiteral("AB");
        fixture.params = TestParametersRow { 50.0, 40.0, 30, -50.0, -40.0, 20 }.toParameters();
        CConfigure upload(nullptr, &fixture);
        QSignalSpy sent(&upload, &CConfigure::send2device);
        NoticeSpy notices(&fixture, &CFixture::notice);

        upload.startUpload();
        QCOMPARE(sent.takeFirst()[0].toByteArray(),
            hexBytes("FE FF 06 80 0B 00 00 00 00 00 00 00 00 00 00 00 91 00 FC FF"));
        // Index n holds the frame expected after the answer to step n. The entries built with
        // hostFrame must match the codec's own packing, and the others are spelled out byte for
        // byte.
        const QList<QByteArray> expected = {
            hexBytes("FE FF 06 80 0B 01 41 42 00 00 00 00 00 00 00 00 15 01 FC FF"),
            hexBytes("FE FF 06 80 0B 02 00 00 48 42 00 00 00 00 00 00 1D 01 FC FF"),
            hexBytes("FE FF 06 80 0B 03 1E 00 00 00 00 00 00 00 00 00 B2 00 FC FF"),
            hostFrame(CMD_PARAM, hexBytes("04 00 00 20 42")),
            hexBytes("FE FF 06 80 0B 05 00 00 48 C2 00 00 00 00 00 00 A0 01 FC FF"),
            hostFrame(CMD_PARAM, hexBytes("06 14")),
            hostFrame(CMD_PARAM, hexBytes("07 00 00 20 C2")),
            hexBytes("FE FF 06 80 0B FF 00 00 00 00 00 00 00 00 00 00 90 01 FC FF"),
        };
        for (int step = 0; step < expected.size(); ++step) {
            // Each answer must produce exactly one frame, and takeFirst leaves the spy empty for
            // the next round.
            upload.on_device_postdata(answer(quint8(step)));
            QCOMPARE(sent.size(), 1);
            QCOMPARE(sent.takeFirst()[0].toByteArray().toHex(' '), expected[step].toHex(' '));
        }
        // No notice is sent until the instrument answers the last step.
        QCOMPARE(notices.size(), 0);
        upload.on_device_postdata(answer(0xFF));
        QCOMPARE(sent.size(), 0);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toInt(), int(NoticeUploadDone));
        QCOMPARE(notices[0][1].toString(), QStringLiteral("upload ok"));
    }

    void name_isSentInTheRightForm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty: the single byte 01") << QString() << hostFrame(CMD_PARAM, hexBytes("01"));
        QTest::newRow("ten letters: fixed frame") << "ABCDEFGHIJ"
                                                  << hostFrame(CMD_PARAM,
                                                         "\x01"
                                                         "ABCDEFGHIJ");
        // Eleven bytes no longer fit the fixed frame, so the name goes out in the variable-length
        // form.
        QTest::newRow("eleven letters: 21 bytes")
            << "ABCDEFGHIJK" << hexBytes("FE FF 06 80 0C 01 41 42 43 44 45 46 47 48 49 4A 4B 95 03 FC FF");
        // This name has eleven characters but thirteen UTF-8 bytes, so the byte count is what
        // picks the form.
        QTest::newRow("non-ASCII: signed checksum") << QString::fromUtf8(
            "Prüfteil-Ä1") << variableNameFrame(QString::fromUtf8("Prüfteil-Ä1").toUtf8());
        // 253 'A's plus a two-byte 'Ü' make 255 bytes. The name is cut to 253 bytes so that no
        // character is split.
        QTest::newRow("too long: cut before a character")
            << QString(253, 'A') + QString::fromUtf8("Ü") << variableNameFrame(QByteArray(253, 'A'));
        // 'Düse' is five UTF-8 bytes and still fits the fixed frame.
        QTest::newRow("short non-ASCII fits fixed") << QString::fromUtf8(
            "Düse") << hostFrame(CMD_PARAM, QByteArray("\x01") + QString::fromUtf8("Düse").toUtf8());
    }
    void name_isSentInTheRightForm()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, expected);
        CFixture fixture;
        fixture.fixtureName = name;
        CConfigure upload(nullptr, &fixture);
        QSignalSpy sent(&upload, &CConfigure::send2device);
        // An answer to step 0 is enough to send the name: the next frame depends on the answer,
        // not on a prior startUpload.
        upload.on_device_postdata(answer(0x00));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0][0].toByteArray().toHex(' '), expected.toHex(' '));
    }

    void answers_repeatedOrUnknownOrInvalid()
    {
        CConfigure::setAnswerTimeoutForTest(200);
        CFixture fixture;
        // Gives the step 4 frame a known value to compare against.
        fixture.params.pressureMin = 40.0;
        CConfigure upload(nullptr, &fixture);
        QSignalSpy sent(&upload, &CConfigure::send2device);
        NoticeSpy notices(&fixture, &CFixture::notice);
        upload.startUpload();
        // Drops the step 0 frame so that the counts below start at zero.
        sent.clear();

        // Whatever came before, step 03 is followed by the pressure minimum; twice if answered twice.
        upload.on_device_postdata(answer(0x03));
        upload.on_device_postdata(answer(0x03));
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0][0].toByteArray(), hostFrame(CMD_PARAM, hexBytes("04 00 00 20 42")));
        QCOMPARE(sent[1][0].toByteArray(), sent[0][0].toByteArray());

        // Bad checksum, wrong command and an unknown step send nothing.
        upload.on_device_postdata(deviceFrame(CMD_PARAM, QByteArray(1, '\x04'), 11, false));
        upload.on_device_postdata(deviceFrame(CMD_LINK, QByteArray(1, '\x04')));
        upload.on_device_postdata(answer(0x42));
        QCOMPARE(sent.size(), 2);

        // ...and with no accepted answer the upload fails after the answer time.
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 2000);
        QCOMPARE(notices[0][0].toInt(), int(NoticeUploadFailed));
        QCOMPARE(notices[0][1].toString(), QStringLiteral("upload failed"));
        upload.on_device_postdata(answer(0x04)); // too late: the upload is over
        QCOMPARE(sent.size(), 2);
        // The timeout is static, so it is put back for the tests that follow.
        CConfigure::setAnswerTimeoutForTest(3000);
    }

    void answeredSteps_keepTheUploadAlive()
    {
        // Each answer comes 100 ms after the one before, under the 150 ms limit, while the whole
        // upload lasts about 800 ms. It can only complete if each accepted answer starts the
        // answer time afresh.
        CConfigure::setAnswerTimeoutForTest(150);
        CFixture fixture;
        CConfigure upload(nullptr, &fixture);
        NoticeSpy notices(&fixture, &CFixture::notice);
        upload.startUpload();
        for (int step = 0; step <= 7; ++step) {
            QTest::qWait(100);
            upload.on_device_postdata(answer(quint8(step)));
        }
        upload.on_device_postdata(answer(0xFF));
        // Twice the answer time passes after the upload is done, and no failure notice follows.
        QTest::qWait(300);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toInt(), int(NoticeUploadDone));
        CConfigure::setAnswerTimeoutForTest(3000);
    }
};

QTEST_GUILESS_MAIN(CConfigureTest)
#include "cconfiguretest.moc"
