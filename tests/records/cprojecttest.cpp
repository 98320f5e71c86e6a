/*
 * Tests the template writer and reader. written runs a CProjectWriter into a memory buffer, and
 * readBack parses bytes with CProjectReader and keeps each known property it finds; results are
 * compared with expected bytes, a golden file or expected maps. Writing covers key case and order,
 * unknown keys, escaping, a device that refuses every byte, and text that XML cannot encode.
 * Reading covers names in any case, unknown and deeply nested elements, truncated and binary
 * input, entity expansion, external entities and a size limit, each read timed so a hostile
 * document cannot stall the run.
 */
#include "records/cprojectreader.h"
#include "records/cprojectwriter.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

namespace
{

using Values = QList<QPair<QString, QVariant>>;

// The golden template: the full write must reproduce its bytes, and readBack must return its
// values.
const QString Golden = QStringLiteral(KVR_TEST_DATA "/records/valve7.tp");
// readBack looks up only these eight names, so a property outside this list can never appear in
// its map.
const QStringList PropertyNames { "fixtureName", "Image", "airPressure", "pressureHoldTime",
    "pressureReference", "airVacuum", "vacuumHoldTime", "vacuumReference" };

// Sets every pair in order, then writes once; the result of write is ignored here, so write
// failures are tested separately.
QByteArray written(const Values &values)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CProjectWriter writer(&buffer);
    for (const auto &v : values)
        writer.setValue(v.first, v.second);
    writer.write();
    return buffer.data();
}

// Every property the reader found, by the name the document spells it with.
QVariantMap readBack(const QByteArray &document)
{
    QBuffer buffer;
    buffer.setData(document);
    buffer.open(QIODevice::ReadOnly);
    CProjectReader reader(&buffer);
    reader.parse();
    QVariantMap found;
    // A missing name gives an invalid QVariant and is left out, so comparing maps shows exactly
    // which values the reader found.
    for (const QString &name : PropertyNames) {
        const QVariant v = reader.value(name);
        if (v.isValid())
            found.insert(name, v);
    }
    return found;
}

// Refuses every byte, like a full disk under the stream.
class RefusingDevice : public QIODevice
{
protected:
    // Both return -1, the QIODevice error result, so any read or write through this device fails.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64) override { return -1; }
};

} // namespace

class CProjectTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void write_fullTemplate_matchesGolden();
    void write_data();
    void write();
    void write_toRefusingDevice_doesNotCrash();
    void write_textXmlCannotHold_reportsFailure_data();
    void write_textXmlCannotHold_reportsFailure();
    void golden_readsBack();
    void read_data();
    void read();
    void value_missing_logsAndIsInvalid();
    void read_sizeLimit_data();
    void read_sizeLimit();
};

void CProjectTest::initTestCase()
{
    // Destructors log their class name; that is expected noise here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void CProjectTest::write_fullTemplate_matchesGolden()
{
    // Set out of order, in other cases and with a key the document has no place for.
    const QByteArray doc = written({ { "VACUUMREFERENCE", -0.5 }, { "airVacuum", -50.0 }, { "colour", "red" },
        { "image", "valve7.png" }, { "pressureReference", 28.5 }, { "airPressure", 30.0 },
        { "vacuumHoldTime", 5 }, { "pressureHoldTime", 10 }, { "fixtureName", "Valve-7 <left> & right" } });
    // Equal bytes show that the writer puts keys in its own order and spelling, drops the colour
    // key it has no place for, and escapes < and & in the fixture name.
    QFile golden(Golden);
    QVERIFY(golden.open(QIODevice::ReadOnly));
    QCOMPARE(doc, golden.readAll());
}

void CProjectTest::write_data()
{
    QTest::addColumn<Values>("values");
    QTest::addColumn<QByteArray>("expected");
    // Every expected document begins with this declaration and root; nested elements are indented
    // by four spaces per level.
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kelvane version=\"1.0\">\n";

    // With nothing set, both sections are still written, as empty elements.
    QTest::newRow("nothing set") << Values {} << head + "    <Information/>\n    <Parameter/>\n</Kelvane>\n";
    QTest::newRow("only the fixture name") << Values { { "fixtureName", "F1" } }
                                           << head
            + "    <Information>\n        <Member property=\"fixtureName\">F1</Member>\n    </Information>\n"
              "    <Parameter/>\n</Kelvane>\n";
    // Keys match regardless of case: the later 12.5 replaces 1.0, and the element is spelled
    // airPressure, like neither given key.
    QTest::newRow("later key in another case replaces the earlier")
        << Values { { "airpressure", 1.0 }, { "AirPressure", 12.5 } }
        << head
            + "    <Information/>\n    <Parameter>\n        <Item property=\"airPressure\">12.5</Item>\n"
              "    </Parameter>\n</Kelvane>\n";
}

void CProjectTest::write()
{
    QFETCH(Values, values);
    QFETCH(QByteArray, expected);
    QCOMPARE(written(values), expected);
}

void CProjectTest::write_toRefusingDevice_doesNotCrash()
{
    RefusingDevice device;
    device.open(QIODevice::WriteOnly);
    CProjectWriter writer(&device);
    writer.setValue(QStringLiteral("fixtureName"), QStringLiteral("F"));
    // write must report failure, not crash, when the device refuses every byte.
    QVERIFY(!writer.write());
}

void CProjectTest::write_textXmlCannotHold_reportsFailure_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    // Markup characters, a non-ASCII letter and a character outside the basic plane are all
    // encodable; an unpaired surrogate half is not, so write must return false for the other two
    // rows.
    QTest::newRow("plain") << QStringLiteral("Valve \u00d8 <7> & \U0001F600") << true;
    QTest::newRow("unpaired high surrogate") << QString(QChar(0xD800)) + "x" << false;
    QTest::newRow("unpaired low surrogate at the end") << "x" + QString(QChar(0xDC00)) << false;
}

// One bad character used to turn every later element name into an empty one, unreported.
void CProjectTest::write_textXmlCannotHold_reportsFailure()
{
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CProjectWriter writer(&buffer);
    writer.setValue(QStringLiteral("fixtureName"), name);
    writer.setValue(QStringLiteral("airPressure"), 30);
    QCOMPARE(writer.write(), ok);
    if (ok)
        QCOMPARE(readBack(buffer.data()), (QVariantMap { { "fixtureName", name }, { "airPressure", "30" } }));
}

void CProjectTest::golden_readsBack()
{
    QFile golden(Golden);
    QVERIFY(golden.open(QIODevice::ReadOnly));
    // Every value comes back as a string in the writer's number format; 30.0 and -50.0 from the
    // full write appear as "30" and "-50".
    const QVariantMap expected { { "fixtureName", "Valve-7 <left> & right" }, { "Image", "valve7.png" },
        { "airPressure", "30" }, { "pressureHoldTime", "10" }, { "pressureReference", "28.5" },
        { "airVacuum", "-50" }, { "vacuumHoldTime", "5" }, { "vacuumReference", "-0.5" } };
    QCOMPARE(readBack(golden.readAll()), expected);
}

void CProjectTest::read_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QVariantMap>("expected");

    // Element and property names match without regard to case, and values come back under the
    // spelling in PropertyNames.
    QTest::newRow("names in other cases")
        << QByteArray("<kelvane><INFORMATION><member property='FIXTURENAME'>A</member></INFORMATION>"
                      "<parameter><ITEM property='airvacuum'>-3</ITEM></parameter></kelvane>")
        << QVariantMap { { "fixtureName", "A" }, { "airVacuum", "-3" } };
    // Neither the root name nor its version attribute is checked.
    QTest::newRow("other root and version")
        << QByteArray("<?xml version='1.0'?><Project version='7'><Information>"
                      "<Member property='Image'>p.png</Member></Information></Project>")
        << QVariantMap { { "Image", "p.png" } };
    QTest::newRow("later element wins") << QByteArray(
        "<K><Parameter><Item property='airPressure'>1</Item><Item property='airPressure'>2</Item>"
        "</Parameter></K>") << QVariantMap { { "airPressure", "2" } };
    // Only the property attribute names a value; an item without one, or with name instead, is
    // skipped.
    QTest::newRow("item without property is passed over")
        << QByteArray("<K><Parameter><Item>9</Item><Item name='airPressure'>8</Item>"
                      "<Item property='airVacuum'>-1</Item></Parameter></K>")
        << QVariantMap { { "airVacuum", "-1" } };
    // An unknown element is skipped with everything inside it, even an Information section nested
    // within it.
    QTest::newRow("unknown elements are passed over whole")
        << QByteArray("<K><Notes><Information><Member property='Image'>no.png</Member></Information></Notes>"
                      "<Information><Extra/><Member property='Image'>yes.png</Member></Information></K>")
        << QVariantMap { { "Image", "yes.png" } };
    // A child element inside an item's value stops the whole parse; values read before it stay,
    // and later ones are lost.
    QTest::newRow("element inside an item ends the reading") << QByteArray(
        "<K><Information><Member property='fixtureName'>A</Member></Information><Parameter>"
        "<Item property='airPressure'>1<b>2</b></Item><Item property='airVacuum'>3</Item>"
        "</Parameter></K>") << QVariantMap { { "fixtureName", "A" } };
    // Input ends inside an open item: the finished item is kept, and the open one is dropped.
    QTest::newRow("truncated keeps what was read")
        << QByteArray("<K><Parameter><Item property='airPressure'>1</Item><Item property='airVacuum'>2")
        << QVariantMap { { "airPressure", "1" } };
    QTest::newRow("empty") << QByteArray() << QVariantMap {};
    // Six bytes, including a NUL, that are not well-formed XML, so nothing is read.
    QTest::newRow("binary") << QByteArray("\x00\x01\xff<\xfe>", 6) << QVariantMap {};
    // Root, "Parameter", then n levels of an unknown element: 2 + n levels in all.
    const auto nested = [](int n) {
        return QByteArray("<K><Information><Member property='Image'>p.png</Member></Information><Parameter>")
            .append(QByteArray("<x>").repeated(n))
            .append(QByteArray("</x>").repeated(n))
            .append("<Item property='airPressure'>4</Item></Parameter></K>");
    };
    // nested(14) gives 2 + 14 = 16 levels, the deepest still read. nested(15) gives 17, which ends
    // the reading before the airPressure item, while the Image read earlier stays.
    QTest::newRow("16 levels are read")
        << nested(14) << QVariantMap { { "Image", "p.png" }, { "airPressure", "4" } };
    QTest::newRow("17 levels end the reading") << nested(15) << QVariantMap { { "Image", "p.png" } };
    // 100000 levels must end the reading in the same way, within the time bound checked in read.
    QTest::newRow("deeply nested unknown element") << nested(100000) << QVariantMap { { "Image", "p.png" } };
    // Twenty levels inside an item without property also end the reading, so the later airPressure
    // item is never read.
    QTest::newRow("deep inside an item without property")
        << QByteArray("<K><Parameter><Item>")
               .append(QByteArray("<x>").repeated(20))
               .append(QByteArray("</x>").repeated(20))
               .append("</Item><Item property='airPressure'>4</Item></Parameter></K>")
        << QVariantMap {};

    // Each entity repeats the one before it ten times: a is 10 characters, b is 100, and h would
    // be 10^8. The reader must stop rather than expand it, keeping only the Image read before.
    const QByteArray laughs = "<?xml version='1.0'?><!DOCTYPE K [<!ENTITY a 'aaaaaaaaaa'>"
                              "<!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
                              "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>"
                              "<!ENTITY d '&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;'>"
                              "<!ENTITY e '&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;'>"
                              "<!ENTITY f '&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;'>"
                              "<!ENTITY g '&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;'>"
                              "<!ENTITY h '&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;'>]>"
                              "<K><Information><Member property='Image'>x</Member></Information>"
                              "<Parameter><Item property='airPressure'>&h;</Item></Parameter></K>";
    QTest::newRow("entity expansion bomb") << laughs << QVariantMap { { "Image", "x" } };
    // The SYSTEM entity is not resolved, so airPressure is found with an empty value rather than
    // the file's content.
    QTest::newRow("external entity is not fetched")
        << QByteArray("<?xml version='1.0'?><!DOCTYPE K [<!ENTITY e SYSTEM 'file:///etc/hostname'>]>"
                      "<K><Information><Member property='Image'>x</Member></Information>"
                      "<Parameter><Item property='airPressure'>&e;</Item></Parameter></K>")
        << QVariantMap { { "Image", "x" }, { "airPressure", "" } };
}

void CProjectTest::read()
{
    QFETCH(QByteArray, document);
    QFETCH(QVariantMap, expected);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(readBack(document), expected);
    // The 5-second bound turns a hang or a runaway expansion into a failure.
    QVERIFY2(clock.elapsed() < 5000, "reading a hostile document must not hang");
}

void CProjectTest::value_missing_logsAndIsInvalid()
{
    // Debug output is switched back on so the reader's lookup message can be expected;
    // initTestCase had switched it off.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=true"));
    QBuffer buffer;
    buffer.setData("<K><Information><Member property='Image'>p.png</Member></Information></K>");
    buffer.open(QIODevice::ReadOnly);
    CProjectReader reader(&buffer);
    reader.parse();
    // Lookup ignores case: image finds the value stored under Image.
    QCOMPARE(reader.value(QStringLiteral("image")), QVariant(QStringLiteral("p.png")));
    // ignoreMessage must be registered before the call that logs; an expected message that never
    // arrives fails the test.
    QTest::ignoreMessage(QtDebugMsg, "can't not find value with airPressure");
    QVERIFY(!reader.value(QStringLiteral("airPressure")).isValid());
    // The reader's destructor logs as it leaves scope at the end of this function, so that message
    // is expected too.
    QTest::ignoreMessage(QtDebugMsg, "~CProjectReader");
}

void CProjectTest::read_sizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("read");
    // Exactly MaxDocumentBytes is still read, while one byte more makes the reader refuse the
    // whole document.
    QTest::newRow("exactly 1 MB") << CProjectReader::MaxDocumentBytes << true;
    QTest::newRow("one byte more") << CProjectReader::MaxDocumentBytes + 1 << false;
}

// A valid template padded with blanks to the given size: read whole, or not at all.
void CProjectTest::read_sizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, read);
    QByteArray document = written({ { "fixtureName", "Big" }, { "airPressure", 30 } });
    // Blanks go between the XML declaration and the root, where they are allowed, so the document
    // stays valid; if written gives N bytes, size - N spaces are inserted.
    document.insert(document.indexOf("<Kelvane"), QByteArray(int(size - document.size()), ' '));
    QCOMPARE(document.size(), size);

    QBuffer buffer(&document);
    buffer.open(QIODevice::ReadOnly);
    CProjectReader reader(&buffer);
    reader.parse();
    QCOMPARE(reader.tooLarge(), !read);
    QCOMPARE(reader.value(QStringLiteral("airPressure")), read ? QVariant(QStringLiteral("30")) : QVariant());
    // The buffer position shows that the reader stops at most one byte past the limit instead of
    // consuming the rest.
    QVERIFY(buffer.pos() <= CProjectReader::MaxDocumentBytes + 1); // the rest is never read

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.tp"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(document) == size);
    out.close();
    // The same padded bytes, saved to a file, must get the same verdict from isTooLarge.
    QCOMPARE(CProjectReader::isTooLarge(file), !read);
}

QTEST_GUILESS_MAIN(CProjectTest)
#include "cprojecttest.moc"
