#include "cfixture.h"
#include "ctesterctrlwidget.h"
#include "homepage.h"
#include "homepaths.h"
#include "records/cprojectreader.h"
#include "testpagehost.h"
#include "writeguards.h"

#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using Props = QStringList; // "key=value" lines of a template document

namespace
{

// Label texts the editor should show for its four limit labels in kPa, in the same order as the
// labels array in unitSwitch (label_2, label_4, label_7, label_11).
const QString KpaLimits[] = { "Pressure target:\nlimit(0, 60)", "Pressure min.\nlimit(0, 60)",
    "Vacuum target:\nlimit(-60, 0)", "Vacuum min.\nlimit(-60, 0)" };
// The psi counterparts: the 60 kPa limit becomes 8.7 psi because 60 × 0.145038 ≈ 8.70, using the
// psi rate from StandardConfig.
const QString PsiLimits[] = { "Pressure target:\nlimit(0, 8.7)", "Pressure min.\nlimit(0, 8.7)",
    "Vacuum target:\nlimit(-8.7, 0)", "Vacuum min.\nlimit(-8.7, 0)" };

// Configuration written into every row's base folder: three units with kPa current, where Rate
// converts kPa to the unit (30 kPa × 0.145038 ≈ 4.35 psi, 30 × 0.01 = 0.3 bar). Rows that need
// another configuration overwrite or remove config.ini.
const char *const StandardConfig
    = "[DefaultUnits]\nunits=kPa, psi, bar\ncurrent-unit=kPa\n"
      "[kPa]\nRate=1\nXrange=0, 100\nXtickCount=11\nYrange=-90, 90\nYtickCount=19\n"
      "[psi]\nRate=0.145038\nXrange=0, 100\nXtickCount=11\nYrange=-10, 10\n"
      "YtickCount=11\n"
      "[bar]\nRate=0.01\nXrange=0, 100\nXtickCount=11\nYrange=-1, 1\nYtickCount=5\n";

// A template document holding the given properties; "Image" and "fixtureName"
// go under Information, everything else under Parameter.
QByteArray templateXml(const Props &props)
{
    // Members and items are gathered separately, so each property lands in its own section
    // whatever its position in props.
    QByteArray members, items;
    for (const QString &line : props) {
        // The key is everything before the first '=', and section('=', 1) keeps everything after
        // it, so a value may itself contain '='.
        const QString key = line.section('=', 0, 0);
        // Escaping keeps values holding '<', '&' or quotes from breaking the XML; the reader sees
        // the original text again.
        const QString value = line.section('=', 1).toHtmlEscaped();
        const bool member = key == "fixtureName" || key == "Image";
        (member ? members : items)
            += QString("<%1 property=\"%2\">%3</%1>\n").arg(member ? "Member" : "Item", key, value).toUtf8();
    }
    // Both sections are always written, even when empty; a props list without fixtureName yields
    // an empty Information element.
    return "<?xml version=\"1.0\"?>\n<Kelvane version=\"1.0\">\n<Information>\n" + members
        + "</Information>\n<Parameter>\n" + items + "</Parameter>\n</Kelvane>\n";
}

// A well-formed template: 30 and 27 kPa pressure target and minimum, -30 and -27 kPa vacuum, hold
// times 5 and 6, picture valve.png. Index 1 is the Image line and index 2 the airPressure line,
// which some tests replace by position.
Props valveProps(const QString &name)
{
    return { "fixtureName=" + name, "Image=valve.png", "airPressure=30", "pressureReference=27",
        "pressureHoldTime=5", "airVacuum=-30", "vacuumReference=-27", "vacuumHoldTime=6" };
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Missing parent folders are created first, so paths such as photos/p.jpg can be written
    // directly.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed open marks the running test failed and returns from this helper, but the caller
    // carries on.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

// A missing or unreadable file yields an empty array rather than an error; snapshot() and the
// content checks rely on that.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes a solid-colour image of the given size; QImage::save picks the format from the path's
// suffix.
void writeImage(const QString &path, QSize size, Qt::GlobalColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(image.save(path));
}

// Every file under `dir`, relative to it, with its contents: a refused or
// failed save must change none of them.
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> files;
    // Hidden files are included, so a temporary file left behind by a failed save would show up in
    // the comparison.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are relative to dir, so two snapshots of the same folder compare equal as maps when
        // nothing changed.
        files.insert(QDir(dir).relativeFilePath(path), fileBytes(path));
    }
    return files;
}

// Reads a saved template back through the application's own reader and returns the eight keys the
// tests check; a file that cannot be opened gives an empty map, whose lookups return invalid
// variants.
QVariantMap readTemplate(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    CProjectReader reader(&file);
    // The whole document is parsed once before any value is looked up by key.
    reader.parse();
    QVariantMap values;
    for (const char *key : { "fixtureName", "Image", "airPressure", "pressureReference", "pressureHoldTime",
             "airVacuum", "vacuumReference", "vacuumHoldTime" })
        values.insert(key, reader.value(key));
    return values;
}

// The window stand-in, a real test screen and the page, shown as an operator sees them.
struct Harness {
    TestPageHost host;
    // Members are built in declaration order, so the host exists before the screen and the page
    // are constructed on it.
    CTesterCtrlWidget screen { &host };
    HomePage page { &host };

    Harness()
    {
        // The page reaches the test screen through host.screen, so it is set before any click.
        host.screen = &screen;
        // Shown at a fixed size so the list is laid out and item rectangles used by select() are
        // real.
        page.resize(1152, 676);
        page.show();
    }

    // Finds a child of the page by object name; a missing name stops the whole run with qFatal,
    // since every later step would use a null pointer.
    template <typename T> T *find(const char *name) const
    {
        T *child = page.findChild<T *>(QString::fromLatin1(name));
        if (!child)
            qFatal("no child %s", name);
        return child;
    }
    QListWidget *list() const { return find<QListWidget>("listWidget"); }
    QDoubleSpinBox *spin(const char *name) const { return find<QDoubleSpinBox>(name); }
    // isVisible() is true only when the page itself is shown too, which the constructor ensures.
    bool editorShown() const { return find<QWidget>("templateWidget")->isVisible(); }

    // Entry texts in list order; the tests compare them with the expected order, blank last.
    QStringList listed() const
    {
        QStringList texts;
        for (int i = 0; i < list()->count(); ++i)
            texts << list()->item(i)->text();
        return texts;
    }

    // Clicks the first entry with this text, as the operator would.
    bool select(const QString &text)
    {
        // Exact match on the text; with duplicate stored names, such as two entries named B, the
        // first listed one is clicked.
        const QList<QListWidgetItem *> found = list()->findItems(text, Qt::MatchExactly);
        if (found.isEmpty())
            return false;
        // Scrolled into view first so the click point lies inside the viewport.
        list()->scrollToItem(found.first());
        // A real mouse press on the item's centre, unlike setCurrentRow, which
        // keyboard_arrowsAndEnterSelectAsAClickDoes shows opens nothing.
        QTest::mouseClick(
            list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(found.first()).center());
        // Returning the selection state lets QVERIFY(select(...)) fail when the entry is missing
        // or did not take the click.
        return found.first()->isSelected();
    }

    void click(const char *button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }

    void setUnit(const QString &unit)
    {
        auto *combo = find<QComboBox>("comboUnits");
        // findText gives -1 for an unknown unit, and setCurrentIndex(-1) then leaves the combo
        // with no current unit.
        combo->setCurrentIndex(combo->findText(unit));
    }

    // Sets the name field's text directly, without keystrokes.
    void typeName(const QString &name) { find<QLineEdit>("lineEdit_FixtureName")->setText(name); }

    // Types into a spin box and finishes with Enter, which ends the editing.
    void type(const char *spinBox, const QString &text)
    {
        // Looked up as the common base class so both QSpinBox and QDoubleSpinBox boxes can be
        // typed into.
        QAbstractSpinBox *box = find<QAbstractSpinBox>(spinBox);
        // Selecting all first makes the typed text replace the shown value instead of being added
        // to it.
        box->selectAll();
        QTest::keyClicks(box, text);
        // Enter ends the editing; editingRules shows the page's corrections appearing at that
        // point.
        QTest::keyClick(box, Qt::Key_Enter);
    }
};

} // namespace

// Registered so TestParameters and UnitSetting can be columns of data-driven rows and fetched with
// QFETCH.
Q_DECLARE_METATYPE(TestParameters)
Q_DECLARE_METATYPE(UnitSetting)

class HomeTest : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase runs once for the suite; init and cleanup run around every data row.
    void initTestCase();
    void init();
    void cleanup();

    void unitSwitch_data();
    void unitSwitch();
    void editingRules_data();
    void editingRules();

    void list_data();
    void list();
    void damagedTemplate_listedAndSafeToSelect_data();
    void damagedTemplate_listedAndSafeToSelect();
    void selectBlank_showsEmptyEditorInCurrentUnit();
    void selectFailure_data();
    void selectFailure();
    void selectCopiedTemplate_showsItsOwnFile();
    void keyboard_arrowsAndEnterSelectAsAClickDoes();
    void selectTemplate_correctsValues_data();
    void selectTemplate_correctsValues();

    void save_picture_data();
    void save_picture();
    void save_storesShownValuesInKpaWithRulesApplied();
    void save_untouchedValues_keptAsRead_data();
    void save_untouchedValues_keptAsRead();
    void save_name_data();
    void save_name();
    void save_unusableUnit_data();
    void save_unusableUnit();
    void save_failedWrite_data();
    void save_failedWrite();
    void importPicture_showsItWithinTemplateSize();
    void largePicture_notDecoded_templateKept_data();
    void largePicture_notDecoded_templateKept();

    void deleteTemplate_data();
    void deleteTemplate();

    void upload_nameLongerThanTheUploadTakes_isRefused();
    void uploadAndSetup_useTheShownValues_data();
    void uploadAndSetup_useTheShownValues();
    void uploadAndSetup_refuseWhatASaveRefuses_data();
    void uploadAndSetup_refuseWhatASaveRefuses();
    void setupProject_clearsTheRunShown();
    void selectingAnotherTemplate_clearsTheRunShown();
    void cancel_dropsUnsavedEdits();
    void setupProject_withoutSelection_warnsAndStays();
    void openProject_data();
    void openProject();
    void update_handsOverToTheWindow();

private:
    // Every template and its pictures live in the templates folder of the temporary base.
    QString templates() const { return base->filePath("templates"); }
    // The .tp file of a template by file name, which may differ from the fixtureName stored inside
    // it.
    QString tp(const QString &name) const { return templates() + "/" + name + ".tp"; }
    void addTemplate(const QString &fileName, const Props &props)
    {
        writeFile(tp(fileName), templateXml(props));
    }

    // Created anew for every row in init; resetting it in cleanup deletes every file the row
    // wrote.
    std::unique_ptr<QTemporaryDir> base;
};

void HomeTest::initTestCase()
{
    // Destructors and the page log their steps; expected noise here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    // The C locale formats numbers with a '.' decimal point, matching texts such as "7.50 → 7.25
    // psi" and typed values such as "3.5".
    QLocale::setDefault(QLocale::c());
}

void HomeTest::init()
{
    base = std::make_unique<QTemporaryDir>();
    QVERIFY(base->isValid());
    // Redirects the application's files to the temporary folder for this row.
    HomePaths::setBaseDir(base->path());
    writeFile(base->filePath("config.ini"), StandardConfig);
    // blank.png is the picture of the built-in blank entry, 180 × 250 like the copied picture
    // checked in save_picture.
    writeImage(templates() + "/blank.png", { 180, 250 }, Qt::white);
}

void HomeTest::cleanup()
{
    // The base path is cleared before the folder is deleted, so no path set here points at a
    // removed folder.
    HomePaths::setBaseDir(QString());
    base.reset();
}

void HomeTest::unitSwitch_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<double>("stored"); // pressure target in kPa; the other values follow from it
    QTest::addColumn<UnitSetting>("setting");
    QTest::addColumn<bool>("psiLabels");
    QTest::addColumn<double>("limit");
    QTest::addColumn<double>("shown");

    // bar is built by hand with rate 0.01; the editor has no limits for it, so its row expects the
    // kPa labels and 60 limit to stay.
    const UnitSetting bar { "bar", 0.01, { "0", "100" }, 11, { "-1", "1" }, 5 };
    // 30 kPa × 0.145038 = 4.351, shown as 4.35 psi, with the 8.7 psi limit.
    QTest::newRow("kPa to psi") << "kPa"
                                << "psi" << 30.0 << UnitSetting::psi() << true << 8.7 << 4.35;
    // Selected in psi and switched to kPa, the box shows the stored 30 again with the 60 kPa
    // limit.
    QTest::newRow("psi to kPa") << "psi"
                                << "kPa" << 30.0 << UnitSetting::kPa() << false << 60.0 << 30.0;
    // 60 kPa × 0.145038 = 8.702 lies above the 8.7 psi limit, so the box shows the clamped 8.7.
    QTest::newRow("kPa to psi, shown value clamped")
        << "kPa"
        << "psi" << 60.0 << UnitSetting::psi() << true << 8.7 << 8.7;
    // A unit the editor has no limits for keeps the labels and limits it had.
    QTest::newRow("kPa to an unknown unit") << "kPa"
                                            << "bar" << 30.0 << bar << false << 60.0 << 0.3;
}

void HomeTest::unitSwitch()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(double, stored);
    QFETCH(UnitSetting, setting);
    QFETCH(bool, psiLabels);
    QFETCH(double, limit);
    QFETCH(double, shown);

    // Minimums equal the targets so one stored value checks all four boxes; hold times 7 and 9
    // must survive the switch untouched.
    addTemplate("T",
        { "fixtureName=T", "airPressure=" + QString::number(stored),
            "pressureReference=" + QString::number(stored), "pressureHoldTime=7",
            "airVacuum=-" + QString::number(stored), "vacuumReference=-" + QString::number(stored),
            "vacuumHoldTime=9" });
    Harness h;
    h.setUnit(from);
    QVERIFY(h.select("T"));
    // Captured in the first unit to prove the later switch leaves the kPa values in the record
    // alone.
    const TestParameters asSelected = h.page.editingRecord().params;
    h.setUnit(to);

    const char *labels[] = { "label_2", "label_4", "label_7", "label_11" };
    // Each label carries its unit's limit text, in the order of KpaLimits and PsiLimits.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(h.find<QLabel>(labels[i])->text(), psiLabels ? PsiLimits[i] : KpaLimits[i]);
    for (const char *unitLabel : { "label_unit1", "label_unit2", "label_unit3", "label_unit4" })
        QCOMPARE(h.find<QLabel>(unitLabel)->text(), to);
    for (const char *box : { "doubleSpinBox_airPressure", "doubleSpinBox_pressureReference",
             "doubleSpinBox_airVacuum", "doubleSpinBox_vacuumReference" })
        QCOMPARE(h.spin(box)->maximum(), limit);
    // The vacuum boxes' lower bounds mirror the limit, e.g. -8.7 in psi.
    QCOMPARE(h.spin("doubleSpinBox_airVacuum")->minimum(), -limit);
    QCOMPARE(h.spin("doubleSpinBox_vacuumReference")->minimum(), -limit);

    // Shown values are the stored kPa value times the new unit's rate, clamped to its limit.
    QCOMPARE(h.spin("doubleSpinBox_airPressure")->value(), shown);
    QCOMPARE(h.spin("doubleSpinBox_pressureReference")->value(), shown);
    QCOMPARE(h.spin("doubleSpinBox_airVacuum")->value(), -shown);
    QCOMPARE(h.find<QSpinBox>("spinBox_PressureHoldTime")->value(), 7);
    QVERIFY(h.editorShown());

    // Only the unit changes in the record; the values stay in kPa as read.
    QCOMPARE(h.page.editingRecord().params, asSelected);
    // The record still holds the stored kPa number, e.g. 60 in the clamped row, not 8.7 converted
    // back.
    QCOMPARE(h.page.editingRecord().params.pressureTarget, stored);
    QCOMPARE(h.page.editingRecord().unitSetting, setting);
}

void HomeTest::editingRules_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("box"); // the spin box typed into
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("target"); // the target it is checked against
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("told"); // what the operator is told was changed; empty: nothing

    // A positive number typed into a vacuum box is negated: 5 becomes -5, which does not pass the
    // -10 target, so nothing is reported.
    QTest::newRow("vacuum min. made negative") << "kPa"
                                               << "vacuumReference"
                                               << "5" << -10.0 << -5.0 << "";
    // 5 becomes -5, beyond the -3 target, so the minimum is raised to -3 and the operator is told.
    QTest::newRow("vacuum min. beyond target raised")
        << "kPa"
        << "vacuumReference"
        << "5" << -3.0 << -3.0
        << "Vacuum min.: -5.00 \u2192 -3.00 kPa (a minimum cannot lie beyond its target)";
    // For a target box the target column is not applied; the typed 20 is only negated to -20.
    QTest::newRow("vacuum target made negative") << "kPa"
                                                 << "airVacuum"
                                                 << "20" << 0.0 << -20.0 << "";
    // 6 lies above the pressure target 5, so it is lowered to 5 with a message.
    QTest::newRow("pressure min. above target lowered")
        << "kPa"
        << "pressureReference"
        << "6" << 5.0 << 5.0 << "Pressure min.: 6.00 \u2192 5.00 kPa (a minimum cannot lie above its target)";
    QTest::newRow("pressure min. below target kept") << "kPa"
                                                     << "pressureReference"
                                                     << "15" << 20.0 << 15.0 << "";
    // 8.7 psi typed at the psi limit negates to -8.7, equal to its target, so no message.
    QTest::newRow("psi: vacuum min. at the limit") << "psi"
                                                   << "vacuumReference"
                                                   << "8.7" << -8.7 << -8.7 << "";
    QTest::newRow("psi: vacuum target at the limit") << "psi"
                                                     << "airVacuum"
                                                     << "8.7" << 0.0 << -8.7 << "";
    // The same lowering in psi; the message names the unit shown, not kPa.
    QTest::newRow("psi: pressure min. above target")
        << "psi"
        << "pressureReference"
        << "8" << 5.0 << 5.0 << "Pressure min.: 8.00 \u2192 5.00 psi (a minimum cannot lie above its target)";
}

void HomeTest::editingRules()
{
    QFETCH(QString, unit);
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(double, target);
    QFETCH(double, expected);
    QFETCH(QString, told);

    Harness h;
    h.setUnit(unit);
    QVERIFY(h.select("blank"));
    // "acuum" matches airVacuum and vacuumReference whatever the case of the V.
    const bool vacuum = box.contains("acuum");
    // Only a minimum is compared with a target, so only then is the target set before typing.
    if (box.endsWith("Reference"))
        h.spin(vacuum ? "doubleSpinBox_airVacuum" : "doubleSpinBox_airPressure")->setValue(target);
    const QByteArray name = ("doubleSpinBox_" + box).toLatin1();
    h.type(name.constData(), typed);
    QCOMPARE(h.spin(name.constData())->value(), expected);
    // No box when nothing was changed, exactly one information box otherwise.
    QCOMPARE(h.host.scripted.boxes.size(), told.isEmpty() ? 0 : 1);
    if (!told.isEmpty()) {
        QCOMPARE(h.host.scripted.boxes[0].kind, QString("information"));
        QCOMPARE(h.host.scripted.boxes[0].text, told);
    }
}

void HomeTest::list_data()
{
    QTest::addColumn<QStringList>("files"); // "file name=stored name"; no "=" stores the file's name
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty folder") << QStringList() << "" << QStringList { "blank" };
    // "ab" matches ab and Abc from the start of the name in any case, but not cab; blank is always
    // added at the end.
    QTest::newRow("filter matches the start, any case")
        << QStringList { "ab", "Abc", "cab" } << "ab" << QStringList { "ab", "Abc", "blank" };
    // Sorting ignores case, so C comes after b; blank stays last rather than being sorted in.
    QTest::newRow("sorted without case")
        << QStringList { "b", "C", "a" } << "" << QStringList { "a", "b", "C", "blank" };
    QTest::newRow("listed under the stored name")
        << QStringList { "file=Stored name" } << "" << QStringList { "Stored name", "blank" };
    // The filter looks at file names: zz.tp stores "abc" yet is dropped, abd.tp stores "zzz" and
    // is kept.
    QTest::newRow("filter looks at file names, not stored names")
        << QStringList { "zz=abc", "abd=zzz" } << "ab" << QStringList { "zzz", "blank" };
}

void HomeTest::list()
{
    QFETCH(QStringList, files);
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);

    for (const QString &file : files)
        addTemplate(file.section('=', 0, 0), valveProps(file.section('=', -1)));
    // A .tp.bak file beside the templates; no expected list contains its "backup" name, so it must
    // not be listed.
    writeFile(templates() + "/notes.tp.bak", templateXml(valveProps("backup")));
    Harness h;
    auto *edit = h.find<QLineEdit>("edt_filter");
    QTest::keyClicks(edit, filter);
    QTest::keyClick(edit, Qt::Key_Enter);
    QCOMPARE(h.listed(), expected);
    QVERIFY(!h.list()->item(h.list()->count() - 1)->icon().isNull()); // blank's picture found by base name
}

void HomeTest::damagedTemplate_listedAndSafeToSelect_data()
{
    QTest::addColumn<QByteArray>("bytes"); // the whole template file
    QTest::addColumn<QString>(
        "listedAs"); // the entry's text: the stored name, or the file's when none is read
    QTest::addColumn<bool>("opens"); // selecting it shows the editor; otherwise a critical box

    const QByteArray valve = templateXml(valveProps("Cut"));
    // Files that cannot be read are listed by their file name with suffix, "D.tp".
    QTest::newRow("empty") << QByteArray() << "D.tp" << false;
    QTest::newRow("not XML") << QByteArray("fixtureName=Cut\nairPressure=30\n") << "D.tp" << false;
    // The length is given explicitly because the bytes contain a NUL that would otherwise end the
    // array.
    QTest::newRow("binary") << QByteArray("\x00\x01\xff<\xfe>", 6) << "D.tp" << false;
    // Cut off after the name: listed under it, and opens with what could be read.
    QTest::newRow("truncated") << valve.left(valve.indexOf("<Member property=\"Image\"") + 10) << "Cut"
                               << true;
}

void HomeTest::damagedTemplate_listedAndSafeToSelect()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, listedAs);
    QFETCH(bool, opens);

    // Refused rows write D.tp (the listed text without its suffix); the truncated row writes
    // Cut.tp, listed under its stored name Cut.
    const QString file = opens ? listedAs : QFileInfo(listedAs).completeBaseName();
    writeFile(tp(file), bytes);
    addTemplate("Valve", valveProps("Valve"));
    // undefined.png is the picture used for a template without one; the damaged entry's icon comes
    // from it.
    writeImage(templates() + "/undefined.png", { 180, 250 }, Qt::gray);
    Harness h;
    // Both Cut and D.tp sort before Valve, so the damaged entry is always item 0.
    QCOMPARE(h.listed(), (QStringList { listedAs, "Valve", "blank" }));
    // It has the picture of a template saved without one, like its neighbours.
    QVERIFY(!h.list()->item(0)->icon().isNull());
    // The click is emitted as a signal on the entry, with no mouse involved.
    emit h.list()->itemClicked(h.list()->item(0));
    if (opens) {
        QVERIFY(h.host.scripted.boxes.isEmpty());
        QVERIFY(h.editorShown());
        QCOMPARE(h.page.editingRecord().fixtureName, listedAs);
        QCOMPARE(h.page.editingRecord().params, TestParameters()); // nothing past the cut was read
    } else {
        QCOMPARE(h.host.scripted.boxes.size(), 1);
        QCOMPARE(h.host.scripted.boxes[0].kind, QString("critical"));
        QCOMPARE(h.host.scripted.boxes[0].title, QString("Exception"));
        QVERIFY(!h.editorShown());
    }
    // The list still works: a sound template opens.
    QVERIFY(h.select("Valve"));
    QCOMPARE(h.page.editingRecord().params.pressureTarget, 30.0);

    // And the damaged entry can be deleted from it like any other: only its file goes.
    h.list()->clearSelection();
    h.list()->item(0)->setSelected(true);
    h.find<QAction>("actionDeleteTemplate")->trigger();
    // Only the damaged file goes; the sound template's file stays.
    QVERIFY(!QFile::exists(tp(file)));
    QVERIFY(QFile::exists(tp("Valve")));
    QCOMPARE(h.listed(), (QStringList { "Valve", "blank" }));
}

void HomeTest::selectBlank_showsEmptyEditorInCurrentUnit()
{
    addTemplate("Valve", valveProps("Valve"));
    Harness h;
    // psi is chosen and a real template opened first, so blank must clear what Valve filled in and
    // take the current unit.
    h.setUnit("psi");
    QVERIFY(h.select("Valve"));
    QVERIFY(h.select("blank"));

    QVERIFY(h.editorShown());
    QCOMPARE(h.page.editingRecord().params, TestParameters());
    QCOMPARE(h.page.editingRecord().fixtureName, QString());
    QCOMPARE(h.page.editingRecord().unitSetting, UnitSetting::psi());
    QCOMPARE(h.find<QLineEdit>("lineEdit_FixtureName")->text(), QString());
    QCOMPARE(h.find<QLineEdit>("lineEdit_image")->text(), QString());
    // The hold time starts at 1, the same floor the corrected rows in
    // selectTemplate_correctsValues end up with.
    QCOMPARE(h.find<QSpinBox>("spinBox_VacuumHoldTime")->value(), 1);
    QCOMPARE(h.spin("doubleSpinBox_airPressure")->value(), 0.0);
    // Blank shows its own picture, blank.png written in init.
    QVERIFY(!h.find<QLabel>("edtImg")->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(h.find<QLabel>("lab_describe")->text(), QString("blank"));
}

void HomeTest::selectFailure_data()
{
    QTest::addColumn<bool>("replaceByFolder"); // else the file is removed after the list was built
    QTest::addColumn<QString>("text");

    // Removed after the list was built: the entry still shows, but its file is gone.
    QTest::newRow("file gone since listed") << false << "Can not find out this feature template file.";
    // A folder in its place: there, but cannot be read, even by root.
    QTest::newRow("cannot be opened") << true << "Can not open this feature template file.";
}

void HomeTest::selectFailure()
{
    QFETCH(bool, replaceByFolder);
    QFETCH(QString, text);

    addTemplate("a", valveProps("A"));
    Harness h;
    // The file goes after Harness built the list, so the entry "A" still exists when clicked.
    QVERIFY(QFile::remove(tp("a")));
    // A folder named a.tp takes the file's place: it exists but cannot be opened as a file.
    if (replaceByFolder)
        QVERIFY(QDir(templates()).mkpath("a.tp"));
    // The click itself selects the entry; the error box follows from reading the file.
    QVERIFY(h.select("A"));

    QCOMPARE(h.host.scripted.boxes.size(), 1);
    QCOMPARE(h.host.scripted.boxes[0].kind, QString("critical"));
    QCOMPARE(h.host.scripted.boxes[0].title, QString("Exception"));
    QCOMPARE(h.host.scripted.boxes[0].text, text);
    QVERIFY(!h.editorShown());
    QCOMPARE(h.page.editingRecord().fixtureName, QString());
}

void HomeTest::selectCopiedTemplate_showsItsOwnFile()
{
    // A template copied in a file manager keeps the original's stored name.
    // The entry shows the copy's values, not those of the file its name points at.
    addTemplate("B", valveProps("B"));
    // copy[2] is the airPressure line of valveProps, raised to 40 so the two B entries can be told
    // apart.
    Props copy = valveProps("B");
    copy[2] = "airPressure=40";
    addTemplate("0copy", copy);
    // A stored name with a path; outside.tp next to the templates folder stores "outside", so
    // fixtureName shows which file was read.
    Props outside = valveProps("../outside");
    addTemplate("x", outside);
    writeFile(base->filePath("outside.tp"), templateXml(valveProps("outside")));
    Harness h;
    // The order follows the file names 0copy, B, x, not the stored names.
    QCOMPARE(h.listed(), QStringList({ "B", "B", "../outside", "blank" }));

    QVERIFY(h.select("B")); // the first: 0copy.tp
    QCOMPARE(h.page.editingRecord().params.pressureTarget, 40.0);
    QVERIFY(h.select("../outside")); // x.tp itself, never a file outside the folder
    QCOMPARE(h.page.editingRecord().fixtureName, QString("../outside"));
    QCOMPARE(h.page.editingRecord().params.pressureTarget, 30.0);
    QVERIFY(h.host.scripted.boxes.isEmpty());
}

// The arrow keys move through the templates and show each in the editor;
// Enter shows the current one, as a click does.
void HomeTest::keyboard_arrowsAndEnterSelectAsAClickDoes()
{
    addTemplate("a", valveProps("Alpha"));
    addTemplate("b", valveProps("Beta"));
    Harness h;
    QCOMPARE(h.listed(), QStringList({ "Alpha", "Beta", "blank" }));
    // The window must be active for the key clicks to reach the focused list.
    h.page.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h.page));
    h.list()->setCurrentRow(1); // not by the operator: nothing is opened
    QVERIFY(!h.editorShown());
    h.list()->setFocus();
    // Return opens the current row, Beta, as a click on it would.
    QTest::keyClick(h.list(), Qt::Key_Return);
    QVERIFY(h.editorShown());
    QCOMPARE(h.page.editingRecord().fixtureName, QString("Beta"));
    QTest::keyClick(h.list(), Qt::Key_Left); // the pictures stand side by side
    QCOMPARE(h.page.editingRecord().fixtureName, QString("Alpha"));
    QCOMPARE(h.find<QLineEdit>("lineEdit_FixtureName")->text(), QString("Alpha"));
    QTest::keyClick(h.list(), Qt::Key_Right);
    QCOMPARE(h.page.editingRecord().fixtureName, QString("Beta"));
    // End moves to the last entry, blank, which empties the name field.
    QTest::keyClick(h.list(), Qt::Key_End);
    QCOMPARE(h.find<QLineEdit>("lineEdit_FixtureName")->text(), QString()); // the blank entry
    QVERIFY(h.host.scripted.boxes.isEmpty());
}

void HomeTest::selectTemplate_correctsValues_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<Props>("props");
    QTest::addColumn<TestParameters>("expected");
    QTest::addColumn<QString>("image"); // file name in the template folder, or empty

    const Props ok = valveProps("T");
    // Values within their ranges are kept as read, with the picture found in the template folder.
    QTest::newRow("within limits") << "kPa" << ok << TestParameters { 30, 27, 5, -30, -27, 6 } << "valve.png";
    // Each value clamped to its range: 500 → 60, 400 → 60, hold 300 → 180, -500 → -60, vacuum min
    // 80 negated and clamped to -60, hold 0 → 1.
    QTest::newRow("beyond limits") << "kPa"
                                   << Props { "fixtureName=T", "airPressure=500", "pressureReference=400",
                                          "pressureHoldTime=300", "airVacuum=-500", "vacuumReference=80",
                                          "vacuumHoldTime=0" }
                                   << TestParameters { 60, 60, 180, -60, -60, 1 } << "";
    // In psi the limit is 8.7 psi, so 500 kPa becomes 8.7 / 0.145038 ≈ 59.98 kPa rather than 60;
    // the missing vacuum minimum reads 0.
    QTest::newRow("beyond the psi limit")
        << "psi" << Props { "fixtureName=T", "airPressure=500", "pressureReference=1", "airVacuum=-100" }
        << TestParameters { 8.7 / 0.145038, 1, 1, -8.7 / 0.145038, 0, 1 } << "";
    // Non-finite numbers fall back to 0, hold times to 1.
    QTest::newRow("not finite") << "kPa"
                                << Props { "fixtureName=T", "airPressure=nan", "pressureReference=inf",
                                       "pressureHoldTime=nan", "airVacuum=-inf", "vacuumReference=nan",
                                       "vacuumHoldTime=inf" }
                                << TestParameters { 0, 0, 1, 0, 0, 1 } << "";
    // Text that is not a number, and keys that are missing, fall back the same way as non-finite
    // values.
    QTest::newRow("not numbers, missing keys")
        << "kPa" << Props { "fixtureName=T", "airPressure=thirty", "vacuumHoldTime=12s" }
        << TestParameters { 0, 0, 1, 0, 0, 1 } << "";
    // 25 above target 20 is lowered to 20, -15 beyond -10 raised to -10, and hold times round to
    // whole seconds: 4.6 → 5, 4.4 → 4.
    QTest::newRow("minimums beyond targets")
        << "kPa"
        << Props { "fixtureName=T", "airPressure=20", "pressureReference=25", "airVacuum=-10",
               "vacuumReference=-15", "pressureHoldTime=4.6", "vacuumHoldTime=4.4" }
        << TestParameters { 20, 20, 5, -10, -10, 4 } << "";
    // Positive vacuums are negated: 20 → -20, 10 → -10.
    QTest::newRow("positive vacuum") << "kPa"
                                     << Props { "fixtureName=T", "airVacuum=20", "vacuumReference=10" }
                                     << TestParameters { 0, 0, 1, -20, -10, 1 } << "";
    // Only the last component of the image path is kept and looked up in the template folder.
    QTest::newRow("image names a relative path")
        << "kPa" << Props { "fixtureName=T", "Image=../../etc/passwd" } << TestParameters() << "passwd";
    QTest::newRow("image names an absolute path")
        << "kPa" << Props { "fixtureName=T", "Image=/abs.png" } << TestParameters() << "abs.png";
    // Backslashes count as separators too, leaving p.png.
    QTest::newRow("image names a Windows path")
        << "kPa" << Props { "fixtureName=T", "Image=C:\\pics\\p.png" } << TestParameters() << "p.png";
}

void HomeTest::selectTemplate_correctsValues()
{
    QFETCH(QString, unit);
    QFETCH(Props, props);
    QFETCH(TestParameters, expected);
    QFETCH(QString, image);

    addTemplate("T", props);
    Harness h;
    h.setUnit(unit);
    QVERIFY(h.select("T"));

    const TestParameters &p = h.page.editingRecord().params;
    QCOMPARE(p.pressureTarget, expected.pressureTarget);
    QCOMPARE(p.pressureMin, expected.pressureMin);
    QCOMPARE(p.pressureHoldTime, expected.pressureHoldTime);
    QCOMPARE(p.vacuumTarget, expected.vacuumTarget);
    QCOMPARE(p.vacuumMin, expected.vacuumMin);
    QCOMPARE(p.vacuumHoldTime, expected.vacuumHoldTime);
    // An empty image column means the line edit stays empty; otherwise it holds that file's
    // absolute path inside the template folder.
    const QString picturePath = image.isEmpty() ? QString() : QDir(templates()).absoluteFilePath(image);
    QCOMPARE(h.find<QLineEdit>("lineEdit_image")->text(), picturePath);
    QVERIFY(h.host.scripted.boxes.isEmpty());
}

void HomeTest::save_picture_data()
{
    QTest::addColumn<QString>("picture"); // file chosen with "import photo", or empty
    QTest::addColumn<QString>("content"); // "image", "garbage" or "" (none)
    QTest::addColumn<bool>("alreadyThere"); // a picture of that name is in the template folder
    QTest::addColumn<QString>("image"); // the template's image value
    QTest::addColumn<QStringList>("added"); // files the save adds to the template folder

    // A new picture is copied into the template folder and the template names it.
    QTest::newRow("new picture copied") << "p.jpg"
                                        << "image" << false << "p.jpg" << QStringList { "A.tp", "p.jpg" };
    // A picture of the same name already there is not overwritten; the snapshot check proves its
    // bytes stay.
    QTest::newRow("existing picture of that name kept")
        << "p.jpg"
        << "image" << true << "p.jpg" << QStringList { "A.tp" };
    // A file that does not decode as an image is not copied, though the template still names it.
    QTest::newRow("unreadable picture not copied")
        << "bad.png"
        << "garbage" << false << "bad.png" << QStringList { "A.tp" };
    // Without an imported picture the template names undefined.png and only A.tp is added.
    QTest::newRow("no picture") << ""
                                << "" << false << "undefined.png" << QStringList { "A.tp" };
}

void HomeTest::save_picture()
{
    QFETCH(QString, picture);
    QFETCH(QString, content);
    QFETCH(bool, alreadyThere);
    QFETCH(QString, image);
    QFETCH(QStringList, added);

    // The picture lives outside the template folder, under photos.
    const QString source = base->filePath("photos/" + picture);
    if (content == "image")
        writeImage(source, { 400, 300 }, Qt::red);
    else if (content == "garbage")
        writeFile(source, "not a picture");
    if (alreadyThere)
        writeImage(templates() + "/" + picture, { 30, 40 }, Qt::blue);
    // Taken before the page exists, to prove the save only adds files and changes none.
    const QMap<QString, QByteArray> before = snapshot(templates());

    Harness h;
    QVERIFY(h.select("blank"));
    if (!picture.isEmpty()) {
        // Answer for the file dialog that the import button opens.
        h.host.scripted.openAnswers << source;
        h.click("btn_importImg");
        QCOMPARE(h.find<QLineEdit>("lineEdit_image")->text(), source);
    }
    h.typeName("A");
    h.click("btn_tpSave");

    QVERIFY(h.host.scripted.boxes.isEmpty());
    QMap<QString, QByteArray> after = snapshot(templates());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(after.take(it.key()), it.value()); // nothing there before changed
    // QMap keys come sorted, so "A.tp" precedes "p.jpg".
    QCOMPARE(after.keys(), added);
    QCOMPARE(readTemplate(tp("A")).value("Image").toString(), image);
    if (added.contains(picture)) {
        const QImage copy(templates() + "/" + picture);
        // The copy is scaled to 180 × 250 from the 400 × 300 original, and its centre is still
        // red.
        QCOMPARE(copy.size(), QSize(180, 250));
        QVERIFY(qRed(copy.pixel(90, 125)) > 200 && qBlue(copy.pixel(90, 125)) < 60);
    }
    // A successful save closes the editor and lists the new template.
    QVERIFY(!h.editorShown());
    QVERIFY(h.listed().contains("A"));
}

void HomeTest::save_storesShownValuesInKpaWithRulesApplied()
{
    Harness h;
    h.setUnit("psi");
    QVERIFY(h.select("blank"));
    h.typeName("R");
    // Targets lowered after their minimums: no editing of the minimums follows.
    h.spin("doubleSpinBox_airPressure")->setValue(8);
    h.spin("doubleSpinBox_pressureReference")->setValue(7.25);
    h.spin("doubleSpinBox_vacuumReference")->setValue(-4);
    // A positive vacuum target of 3 is set after the minimum -4.
    h.spin("doubleSpinBox_airVacuum")->setValue(3);
    h.spin("doubleSpinBox_pressureReference")->setValue(7.5);
    // The pressure target drops to 7.25, below the 7.5 minimum set just before.
    h.spin("doubleSpinBox_airPressure")->setValue(7.25);
    h.find<QSpinBox>("spinBox_PressureHoldTime")->setValue(12);
    h.click("btn_tpSave");

    // Saved, and the operator is told what the rules changed.
    QCOMPARE(h.host.scripted.boxes.size(), 1);
    QCOMPARE(h.host.scripted.boxes[0].kind, QString("information"));
    // All three corrections from the save appear in one box, one line each, in the unit shown.
    QCOMPARE(h.host.scripted.boxes[0].text,
        QString("The template \"R\" was saved with these values changed:\n"
                "Pressure min.: 7.50 \u2192 7.25 psi (a minimum cannot lie above its target)\n"
                "Vacuum target: 3.00 \u2192 -3.00 psi (a vacuum is never positive)\n"
                "Vacuum min.: -4.00 \u2192 -3.00 psi (a minimum cannot lie beyond its target)"));
    const double rate = 0.145038;
    // Stored in kPa: psi values divided by 0.145038, e.g. 7.25 psi ≈ 49.99 kPa; the vacuum hold
    // time keeps blank's 1.
    const TestParameters expected { 7.25 / rate, 7.25 / rate, 12, -3 / rate, -3 / rate, 1 };
    QCOMPARE(h.page.editingRecord().params, expected);
    QCOMPARE(h.page.editingRecord().fixtureName, QString("R"));
    const QVariantMap stored = readTemplate(tp("R"));
    QCOMPARE(stored.value("airPressure").toDouble(), expected.pressureTarget);
    QCOMPARE(stored.value("pressureReference").toDouble(), expected.pressureMin);
    QCOMPARE(stored.value("pressureHoldTime").toInt(), 12);
    QCOMPARE(stored.value("airVacuum").toDouble(), expected.vacuumTarget);
    QCOMPARE(stored.value("vacuumReference").toDouble(), expected.vacuumMin);
    // The save also writes the current unit back to config.ini while keeping the units list as it
    // was.
    QSettings config(base->filePath("config.ini"), QSettings::IniFormat);
    QCOMPARE(config.value("DefaultUnits/current-unit").toString(), QString("psi"));
    QCOMPARE(config.value("DefaultUnits/units").toStringList(), QStringList({ "kPa", "psi", "bar" }));
}

void HomeTest::save_untouchedValues_keptAsRead_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("edited"); // a spin box the operator changes, or empty
    QTest::addColumn<TestParameters>("expected");

    const double rate = 0.145038;
    // Untouched values come back exactly as read: 30, not 4.35 psi converted back to 29.99 kPa.
    QTest::newRow("psi, unchanged") << "psi" << "" << TestParameters { 30, 27, 5, -30, -27, 6 };
    QTest::newRow("bar, unchanged") << "bar" << "" << TestParameters { 30, 27, 5, -30, -27, 6 };
    // Only the edited box is converted: 3.5 psi / 0.145038 ≈ 24.13 kPa; the rest stay as read.
    QTest::newRow("psi, one value edited")
        << "psi" << "doubleSpinBox_pressureReference" << TestParameters { 30, 3.5 / rate, 5, -30, -27, 6 };
}

void HomeTest::save_untouchedValues_keptAsRead()
{
    QFETCH(QString, unit);
    QFETCH(QString, edited);
    QFETCH(TestParameters, expected);

    addTemplate("Valve V20", valveProps("Valve V20"));
    Harness h;
    h.setUnit(unit);
    QVERIFY(h.select("Valve V20"));
    if (!edited.isEmpty())
        h.type(qPrintable(edited), "3.5");
    h.click("btn_tpSave");

    QVERIFY(h.host.scripted.boxes.isEmpty());
    const QVariantMap stored = readTemplate(tp("Valve V20"));
    QCOMPARE(stored.value("airPressure").toDouble(), expected.pressureTarget);
    QCOMPARE(stored.value("pressureReference").toDouble(), expected.pressureMin);
    QCOMPARE(stored.value("airVacuum").toDouble(), expected.vacuumTarget);
    QCOMPARE(stored.value("vacuumReference").toDouble(), expected.vacuumMin);
}

void HomeTest::save_name_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("empty") << "" << false;
    QTest::newRow("only blanks") << "   " << false;
    QTest::newRow("parent folder") << "../x" << false;
    // @BASE@ is replaced by the temporary folder in save_name, giving an absolute path outside the
    // templates.
    QTest::newRow("absolute path") << "@BASE@/outside/x" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("hidden") << ".x" << false;
    QTest::newRow("dot dot") << ".." << false;
    // The name blank is reserved in any case.
    QTest::newRow("blank in another case") << "BLANK" << false;
    QTest::newRow("tab") << "a\tb" << false;
    QTest::newRow("control character") << QString("a") + QChar(1) << false;
    QTest::newRow("line break") << "a\nb" << false;
    QTest::newRow("unpaired surrogate") << QString("a") + QChar(0xD800) << false;
    QTest::newRow("surrogates reversed") << QString("a") + QChar(0xDC00) + QChar(0xD800) << false;
    // The noncharacters U+FFFF and U+FFFE are refused like control characters.
    QTest::newRow("U+FFFF") << QString("a") + QChar(0xFFFF) << false;
    QTest::newRow("U+FFFE") << QString("a") + QChar(0xFFFE) << false;
    QTest::newRow("letters of any script") << QString::fromUtf8("Ventil Größe 7 試験 Δ") << true;
    QTest::newRow("blanks around, digits") << " 12 ab " << true;
    QTest::newRow("paired surrogates") << QString::fromUtf8("Fixture \xF0\x9F\x94\xA7") << true;
    // blank is refused only as the whole name, not inside a longer one.
    QTest::newRow("blank inside a longer name") << "blanket" << true;
    QTest::newRow("26 characters") << "Valve V20 left side, rev B" << true;
    // U+00D8 takes two bytes in UTF-8: 126 × 2 = 252 bytes, the longest accepted; one more ASCII
    // byte makes 253.
    QTest::newRow("252 bytes") << QString(126, QChar(0x00d8)) << true;
    QTest::newRow("253 bytes") << QString(126, QChar(0x00d8)) + "x" << false;
    QTest::newRow("300 characters") << QString(300, 'v') << false;
}

void HomeTest::save_name()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    name.replace("@BASE@", base->path());

    addTemplate("Valve", valveProps("Valve"));
    // The whole base folder is captured, since a name with a path could otherwise land outside
    // templates.
    const QMap<QString, QByteArray> before = snapshot(base->path());
    Harness h;
    QVERIFY(h.select("Valve"));
    h.typeName(name);
    h.click("btn_tpSave");

    if (!accepted) {
        QCOMPARE(h.host.scripted.boxes.size(), 1);
        QCOMPARE(h.host.scripted.boxes[0].title, QString("Info"));
        QVERIFY(!h.host.scripted.boxes[0].text.isEmpty());
        // Names beyond 252 UTF-8 bytes must say what the limit is.
        if (name.toUtf8().size() > 252)
            QVERIFY2(h.host.scripted.boxes[0].text.contains("at most 252"),
                qPrintable(h.host.scripted.boxes[0].text));
        QCOMPARE(snapshot(base->path()), before);
        QVERIFY(!QFileInfo::exists(base->filePath("outside/x.tp")));
        QVERIFY(h.editorShown());
        // A refusal keeps the editor open with the record's old name.
        QCOMPARE(h.page.editingRecord().fixtureName, QString("Valve"));
        return;
    }
    QVERIFY(h.host.scripted.boxes.isEmpty());
    QCOMPARE(readTemplate(tp(name)).value("fixtureName").toString(), name);
    QVERIFY(h.listed().contains(name));
    // The new name must also work for selecting the saved template.
    QVERIFY(h.select(name)); // and it opens again under that name
    QCOMPARE(h.page.editingRecord().params.pressureTarget, 30.0);
}

void HomeTest::save_unusableUnit_data()
{
    QTest::addColumn<QByteArray>("config"); // "-" for no file at all
    QTest::addColumn<QStringList>("units");
    QTest::addColumn<QString>("mentioned"); // in the refusal, or empty when the save goes through

    // Without a configuration no units are offered, and the save is refused with a message
    // mentioning a unit.
    QTest::newRow("no configuration") << QByteArray("-") << QStringList() << "unit";
    QTest::newRow("empty configuration") << QByteArray("") << QStringList() << "unit";
    // mbar is listed but has no section, hence no rate; the message quotes it.
    QTest::newRow("unit without a rate")
        << QByteArray("[DefaultUnits]\nunits=kPa, mbar\ncurrent-unit=mbar\n[kPa]\nRate=1\n")
        << QStringList { "kPa", "mbar" } << "\"mbar\"";
    QTest::newRow("rate not a number")
        << QByteArray("[DefaultUnits]\nunits=kPa\n[kPa]\nRate=one\n") << QStringList { "kPa" } << "\"kPa\"";
    QTest::newRow("rate negative") << QByteArray("[DefaultUnits]\nunits=kPa\n[kPa]\nRate=-1\n")
                                   << QStringList { "kPa" } << "\"kPa\"";
    // Only a missing or unusable rate refuses the save; bad ranges and tick counts still let it
    // through.
    QTest::newRow("ranges not numbers, rate fine")
        << QByteArray("[DefaultUnits]\nunits=kPa\n[kPa]\nRate=1\nXrange=a, b\nXtickCount=x\nYrange=\n")
        << QStringList { "kPa" } << "";
}

void HomeTest::save_unusableUnit()
{
    QFETCH(QByteArray, config);
    QFETCH(QStringList, units);
    QFETCH(QString, mentioned);

    // Removed first so the "-" row runs with no configuration file at all.
    QFile::remove(base->filePath("config.ini"));
    if (config != "-")
        writeFile(base->filePath("config.ini"), config);
    Harness h;
    auto *combo = h.find<QComboBox>("comboUnits");
    QStringList offered;
    for (int i = 0; i < combo->count(); ++i)
        offered << combo->itemText(i);
    QCOMPARE(offered, units);

    QVERIFY(h.select("blank"));
    h.typeName("R");
    h.spin("doubleSpinBox_airPressure")->setValue(10);
    h.click("btn_tpSave");

    if (mentioned.isEmpty()) {
        QVERIFY(h.host.scripted.boxes.isEmpty());
        QCOMPARE(readTemplate(tp("R")).value("airPressure").toDouble(), 10.0);
        return;
    }
    QCOMPARE(h.host.scripted.boxes.size(), 1);
    QCOMPARE(h.host.scripted.boxes[0].title, QString("Info"));
    QVERIFY2(h.host.scripted.boxes[0].text.contains(mentioned), qPrintable(h.host.scripted.boxes[0].text));
    // The refused save writes no file and leaves the record empty as blank had it.
    QVERIFY(!QFileInfo::exists(tp("R")));
    QCOMPARE(h.page.editingRecord().params, TestParameters());
    QCOMPARE(h.page.editingRecord().fixtureName, QString());
    QVERIFY(h.editorShown());
}

void HomeTest::save_failedWrite_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("text"); // the message, or its start when a reason follows

    // A missing folder gives this exact text, with the name appended.
    QTest::newRow("template folder missing") << "missing"
                                             << "There is no this file namedA";
    QTest::newRow("write fails part-way") << "full"
                                          << "The template \"A\" could not be saved: ";
    QTest::newRow("read-only folder") << "read-only"
                                      << "The template \"A\" could not be saved: ";
}

void HomeTest::save_failedWrite()
{
    QFETCH(QString, fault);
    QFETCH(QString, text);

    // An existing A.tp that a failed save must leave byte for byte.
    const QByteArray old = templateXml(valveProps("A"));
    writeFile(tp("A"), old);
    // For "missing" the whole folder, A.tp included, is removed before the snapshot.
    if (fault == "missing")
        QVERIFY(QDir(templates()).removeRecursively());
    const QMap<QString, QByteArray> before = snapshot(base->path());
    Harness h;
    QVERIFY(h.select("blank"));
    h.typeName("A");
    h.spin("doubleSpinBox_airPressure")->setValue(11);
    {
        // Writes beyond a few bytes fail as on a full disk; or no file may be made.
        std::unique_ptr<FileSizeLimit> limit;
        std::unique_ptr<ReadOnlyFolder> readOnly;
        if (fault == "full") {
            // 64 bytes is less than any template document, so the write fails part-way; the guard
            // lives only until the closing brace.
            limit = std::make_unique<FileSizeLimit>(64);
            QVERIFY(limit->effective());
        } else if (fault == "read-only") {
            readOnly = std::make_unique<ReadOnlyFolder>(templates());
            // Where the folder stays writable despite the guard, the row cannot show the fault and
            // is skipped.
            if (!readOnly->effective())
                QSKIP("This platform lets the folder be written.");
        }
        h.click("btn_tpSave");
    }

    QCOMPARE(h.host.scripted.boxes.size(), 1);
    QCOMPARE(h.host.scripted.boxes[0].kind, QString("information"));
    QCOMPARE(h.host.scripted.boxes[0].title, QString("Info"));
    const QString shown = h.host.scripted.boxes[0].text;
    // A text ending in ": " is a prefix; at least two more characters of the system's reason must
    // follow it.
    if (text.endsWith(": ")) {
        // The system's reason follows, whatever words it has.
        QVERIFY2(shown.startsWith(text) && shown.size() > text.size() + 1, qPrintable(shown));
    } else {
        QCOMPARE(shown, text);
    }
    QCOMPARE(snapshot(base->path()), before); // old template whole, no temporary file left
    QVERIFY(h.editorShown());
}

void HomeTest::importPicture_showsItWithinTemplateSize()
{
    const QString photo = base->filePath("photos/large.png");
    writeImage(photo, { 2000, 1500 }, Qt::green);
    Harness h;
    // A remembered folder the import must leave unchanged.
    h.host.settings.setValue("lastPicFilePath", "/somewhere/");
    QVERIFY(h.select("blank"));
    h.host.scripted.openAnswers << photo;
    h.click("btn_importImg");

    QCOMPARE(h.host.scripted.dialogCaptions, QStringList { "Open Image" });
    QCOMPARE(h.find<QLineEdit>("lineEdit_image")->text(), photo);
    const QPixmap shown = h.find<QLabel>("edtImg")->pixmap(Qt::ReturnByValue);
    QVERIFY(!shown.isNull());
    // The 2000 × 1500 picture is shown scaled within the 180 × 250 template picture size.
    QVERIFY(shown.width() <= 180 && shown.height() <= 250);
    QCOMPARE(h.host.settings.value("lastPicFilePath").toString(), QString("/somewhere/"));
}

void HomeTest::largePicture_notDecoded_templateKept_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("fits");
    // Larger than 4096 in either dimension is not decoded; 4096 itself still is.
    QTest::newRow("wide") << QSize(5000, 8) << false;
    QTest::newRow("tall") << QSize(8, 4097) << false;
    QTest::newRow("at the limit") << QSize(4096, 8) << true;
}

void HomeTest::largePicture_notDecoded_templateKept()
{
    QFETCH(QSize, size);
    QFETCH(bool, fits);
    const QString picture = templates() + "/big.png";
    writeImage(picture, size, Qt::red);
    Props props = valveProps("Big");
    // The template names big.png in its own folder instead of valve.png.
    props.replaceInStrings("Image=valve.png", "Image=big.png");
    addTemplate("Big", props);
    const QString photo = base->filePath("photos/big.png");
    // A second copy outside the template folder, offered later to the import dialog.
    writeImage(photo, size, Qt::red);

    Harness h;
    const QListWidgetItem *entry = h.list()->findItems("Big", Qt::MatchExactly).value(0);
    QVERIFY(entry);
    // A picture too large to decode leaves the list entry without an icon.
    QCOMPARE(entry->icon().isNull(), !fits);
    if (!fits) {
        // Each refused decode logs one warning naming the size; the icon and the preview each log
        // one.
        const QRegularExpression line(QString("picture .*big.png is %1 x %2 pixels, more than 4096 x 4096")
                                          .arg(size.width())
                                          .arg(size.height()));
        QTest::ignoreMessage(QtWarningMsg, line); // the list entry's icon
        QTest::ignoreMessage(QtWarningMsg, line); // the editor's preview
    }
    QVERIFY(h.select("Big"));
    // The template itself is there to edit and run, with its picture named.
    QVERIFY(h.editorShown());
    QCOMPARE(h.spin("doubleSpinBox_airPressure")->value(), 30.0);
    QCOMPARE(h.find<QLineEdit>("lineEdit_image")->text(), picture);
    // The preview stays empty for the oversized picture but the template opens.
    QCOMPARE(h.find<QLabel>("edtImg")->pixmap(Qt::ReturnByValue).isNull(), !fits);

    // Import refuses it and keeps the template's picture.
    h.host.scripted.openAnswers << photo;
    if (!fits)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("picture .*big.png is .*: not imported"));
    h.click("btn_importImg");
    if (fits) {
        QVERIFY(h.host.scripted.boxes.isEmpty());
        QCOMPARE(h.find<QLineEdit>("lineEdit_image")->text(), photo);
        return;
    }
    QCOMPARE(h.host.scripted.boxes.size(), 1);
    QCOMPARE(h.host.scripted.boxes[0].kind, QString("information"));
    QVERIFY2(h.host.scripted.boxes[0].text.contains(QString("%1 x %2").arg(size.width()).arg(size.height())),
        qPrintable(h.host.scripted.boxes[0].text));
    QCOMPARE(h.find<QLineEdit>("lineEdit_image")->text(), picture);
}

void HomeTest::deleteTemplate_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("remaining"); // files in the template folder afterwards

    // entryList by name sorts case-sensitively, so 0copy.tp, A.tp and B.tp come before a.png.
    const QStringList all { "0copy.tp", "A.tp", "B.tp", "a.png", "blank.png", "x.tp" };
    QTest::newRow("a template: only its file goes")
        << "A" << QStringList { "0copy.tp", "B.tp", "a.png", "blank.png", "x.tp" };
    // Selecting blank and deleting removes nothing.
    QTest::newRow("blank is never deleted") << "blank" << all;
    // 0copy.tp stores "B": its entry (listed first) removes 0copy.tp, never B.tp.
    QTest::newRow("copy stored under another template's name")
        << "B" << QStringList { "A.tp", "B.tp", "a.png", "blank.png", "x.tp" };
    // x.tp stores a name that points outside the folder; only x.tp goes.
    QTest::newRow("stored name with a path")
        << "../victim" << QStringList { "0copy.tp", "A.tp", "B.tp", "a.png", "blank.png" };
}

void HomeTest::deleteTemplate()
{
    QFETCH(QString, selected);
    QFETCH(QStringList, remaining);

    Props a = valveProps("A");
    // a[1] is the Image line; A's picture a.png stays after A.tp is deleted.
    a[1] = "Image=a.png";
    addTemplate("A", a);
    addTemplate("B", valveProps("B"));
    addTemplate("0copy", valveProps("B"));
    addTemplate("x", valveProps("../victim"));
    writeImage(templates() + "/a.png", { 180, 250 }, Qt::red);
    // victim.tp sits in the base folder, where x.tp's stored name points; its bytes must stay.
    const QString victim = base->filePath("victim.tp");
    writeFile(victim, "keep me");
    Harness h;
    QVERIFY(h.select(selected));
    h.find<QAction>("actionDeleteTemplate")->trigger();

    QCOMPARE(QDir(templates()).entryList(QDir::Files, QDir::Name), remaining);
    QCOMPARE(fileBytes(victim), QByteArray("keep me"));
    // One entry per remaining .tp file, plus blank.
    QCOMPARE(h.listed().size(), remaining.filter(".tp").size() + 1);
    QCOMPARE(h.listed().last(), QString("blank"));
    // Description and picture are cleared once the entry is gone.
    QCOMPARE(h.find<QLabel>("lab_describe")->text(), QString());
    QVERIFY(h.find<QLabel>("lab_picture")->pixmap(Qt::ReturnByValue).isNull());
}

void HomeTest::uploadAndSetup_useTheShownValues_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("upload") << "btn_tpConfigure";
    QTest::newRow("setup project") << "btn_newproject";
}
void HomeTest::uploadAndSetup_useTheShownValues()
{
    QFETCH(QString, button);
    addTemplate("Valve", valveProps("Valve"));
    const QString file = templates() + "/Valve.tp";
    const QByteArray before = fileBytes(file);
    Harness h;
    QVERIFY(h.select("Valve"));
    // The unit is switched after selecting, so untouched values keep their stored kPa numbers.
    h.setUnit("psi");
    // The edits and the name as the editor shows them travel, unsaved; a
    // value left as shown keeps its exact stored value (not 4.35 psi back in kPa).
    h.type("doubleSpinBox_airPressure", "6");
    h.type("spinBox_VacuumHoldTime", "9");
    h.typeName("Renamed");
    h.click(qPrintable(button));

    // 6 psi → 6 / 0.145038 ≈ 41.37 kPa; the other values as read except vacuum hold 9.
    const TestParameters expected { 6 / 0.145038, 27, 5, -30, -27, 9 };
    const CFixture &f = h.host.fixture;
    QCOMPARE(f.params, expected);
    QCOMPARE(f.fixtureName, QString("Renamed"));
    QCOMPARE(f.unitSetting, UnitSetting::psi());
    QCOMPARE(h.host.starter.setupParams(), expected); // what the next run starts with
    QCOMPARE(h.host.starter.setupName(), QString("Renamed"));
    const bool upload = button == "btn_tpConfigure";
    QCOMPARE(h.host.starter.isUploading(), upload);
    // Only an upload starts the work thread; setup project steps the page once instead.
    QCOMPARE(f.workThread != nullptr, upload);
    QCOMPARE(h.host.pageSteps, upload ? QList<int>() : QList<int> { 1 });
    QVERIFY(h.host.scripted.boxes.isEmpty());
    QCOMPARE(fileBytes(file), before); // only "Save" writes the template
    // Ends the upload started by the upload row before the harness is destroyed.
    h.host.starter.cancel();
}

void HomeTest::upload_nameLongerThanTheUploadTakes_isRefused()
{
    addTemplate("Valve", valveProps("Valve"));
    Harness h;
    QVERIFY(h.select("Valve"));
    // 255 one-byte characters; the refusal must state the 255-byte figure.
    h.typeName(QString(255, 'n'));
    h.click("btn_tpConfigure");

    QCOMPARE(h.host.scripted.boxes.size(), 1);
    QVERIFY2(h.host.scripted.boxes[0].text.contains("255 bytes"), qPrintable(h.host.scripted.boxes[0].text));
    QVERIFY(!h.host.fixture.workThread);
    QCOMPARE(h.host.fixture.fixtureName, QString());
}

void HomeTest::uploadAndSetup_refuseWhatASaveRefuses_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("reason");
    QTest::newRow("upload, empty name") << "btn_tpConfigure"
                                        << ""
                                        << "kPa"
                                        << "Please type a fixture name first.";
    QTest::newRow("setup, path in name") << "btn_newproject"
                                         << "a/b"
                                         << "kPa"
                                         << "cannot contain";
    // bar0 is added to the units list but has no section, so no conversion rate.
    QTest::newRow("upload, unit without rate") << "btn_tpConfigure"
                                               << "Valve"
                                               << "bar0"
                                               << "no conversion rate";
}
void HomeTest::uploadAndSetup_refuseWhatASaveRefuses()
{
    QFETCH(QString, button);
    QFETCH(QString, name);
    QFETCH(QString, unit);
    QFETCH(QString, reason);
    writeFile(base->filePath("config.ini"),
        QByteArray(StandardConfig).replace("units=kPa, psi, bar", "units=kPa, psi, bar, bar0"));
    addTemplate("Valve", valveProps("Valve"));
    Harness h;
    QVERIFY(h.select("Valve"));
    h.setUnit(unit);
    h.typeName(name);
    h.click(qPrintable(button));

    QCOMPARE(h.host.scripted.boxes.size(), 1);
    QCOMPARE(h.host.scripted.boxes[0].title, QString("Info"));
    QVERIFY2(h.host.scripted.boxes[0].text.contains(reason), qPrintable(h.host.scripted.boxes[0].text));
    // A refused upload or setup hands nothing on: no setup, no work thread, no page step.
    QVERIFY(!h.host.starter.hasSetup());
    QVERIFY(!h.host.fixture.workThread);
    QVERIFY(h.host.pageSteps.isEmpty());
}

void HomeTest::setupProject_clearsTheRunShown()
{
    addTemplate("Valve", valveProps("Valve"));
    addTemplate("Pump", valveProps("Pump"));
    Harness h;
    // The last run of "Valve" is on the screen and may be saved.
    QVERIFY(h.select("Valve"));
    // Sets up Valve, then a finished run is shown on the screen with its save button enabled.
    h.click("btn_newproject");
    h.host.fixture.setSamples({ 30.0f, 29.5f });
    h.host.fixture.judgeResult = "Test pass";
    h.screen.replay(h.host.fixture.samples());
    h.screen.showJudgment("Test pass");
    h.screen.setIdleState();
    auto *save = h.screen.findChild<QPushButton *>("saveButton");
    QVERIFY(save->isEnabled());

    // Set up for "Pump" with that run still on the screen: nothing of it is left to save.
    QVERIFY(h.select("Valve"));
    // Renamed to Pump before setup, with Valve's run still shown.
    h.typeName("Pump");
    h.click("btn_newproject");
    QVERIFY(h.host.fixture.samples().isEmpty());
    QCOMPARE(h.host.fixture.judgeResult, QString());
    QCOMPARE(h.screen.seriesObject()->count(), 0);
    QCOMPARE(h.screen.findChild<QLabel *>("judgmentLabel")->text(), QString());
    QVERIFY(!save->isEnabled());
}

void HomeTest::selectingAnotherTemplate_clearsTheRunShown()
{
    addTemplate("Valve", valveProps("Valve"));
    addTemplate("Pump", valveProps("Pump"));
    Harness h;
    QVERIFY(h.select("Valve"));
    h.click("btn_newproject");
    h.host.fixture.setSamples({ 30.0f });
    h.screen.replay(h.host.fixture.samples());
    h.screen.setIdleState();
    // A notice on the page that belongs to the shown run.
    h.page.showRunNotice("Link lost \u2014 not judged");

    QVERIFY(h.select("Valve")); // the run's own template: the run stays
    QCOMPARE(h.host.fixture.samples().size(), 1);
    QVERIFY(h.find<QLabel>("runNoticeLabel")->isVisible());
    QVERIFY(h.select("Pump"));
    QVERIFY(h.host.fixture.samples().isEmpty());
    QCOMPARE(h.screen.seriesObject()->count(), 0);
    // Selecting another template clears the run, hides its notice and disables saving it.
    QVERIFY(!h.find<QLabel>("runNoticeLabel")->isVisible());
    QVERIFY(!h.screen.findChild<QPushButton *>("saveButton")->isEnabled());
}

void HomeTest::cancel_dropsUnsavedEdits()
{
    addTemplate("Valve", valveProps("Valve"));
    Harness h;
    QVERIFY(h.select("Valve"));
    h.type("doubleSpinBox_airPressure", "45");
    // Cancel drops the typed 45, so setup then sends the stored 30.
    h.click("btn_Cancel");
    h.click("btn_newproject");
    QCOMPARE(h.host.fixture.params.pressureTarget, 30.0);
}

void HomeTest::setupProject_withoutSelection_warnsAndStays()
{
    addTemplate("Valve", valveProps("Valve"));
    Harness h;
    // No entry has been selected yet.
    h.click("btn_newproject");

    QCOMPARE(h.host.scripted.boxes.size(), 1);
    QCOMPARE(h.host.scripted.boxes[0].kind, QString("information"));
    QCOMPARE(h.host.scripted.boxes[0].title, QString("warning"));
    QCOMPARE(h.host.scripted.boxes[0].text,
        QString("Please select a fixture before your setup project.\n"
                "if there is no selection, append a fixture at first.      "));
    QVERIFY(h.host.pageSteps.isEmpty());
    QCOMPARE(h.host.fixture.fixtureName, QString());
}

void HomeTest::openProject_data()
{
    // A record in the test data; "=" and bytes: a file holding them; empty: none.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("chosen"); // file name the operator picks; empty cancels
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("serial"); // the part the record names; for a refusal, its reason

    // The suffix is compared without case.
    QTest::newRow("json record, upper-case suffix") << "fixed.kvr"
                                                    << "run 1.KVR" << true << "";
    QTest::newRow("json record of a part") << "part.kvr"
                                           << "LOT_26_17.kvr" << true << "LOT/26/17";
    QTest::newRow("binary record") << "leak-b04.kpa"
                                   << "run.2.kpa" << true << "";
    QTest::newRow("other suffix") << "fixed.kvr"
                                  << "run.txt" << false << "only .kvr and .kpa test records can be opened";
    QTest::newRow("missing file") << ""
                                  << "gone.kvr" << false << "No such file or directory";
    // Bytes after '=' are written as the whole file.
    QTest::newRow("not JSON") << "=PK\x03\x04"
                              << "report.kvr" << false << "not a test record";
    QTest::newRow("empty record") << "="
                                  << "empty.kvr" << false << "the file is empty";
    // A record file holding only these few bytes.
    QTest::newRow("binary record cut short") << "=KVR"
                                             << "short.kpa" << false << "shorter than a result file's header";
    QTest::newRow("cancelled") << ""
                               << "" << false << "";
}

void HomeTest::openProject()
{
    QFETCH(QString, source);
    QFETCH(QString, chosen);
    QFETCH(bool, opens);
    QFETCH(QString, serial);

    // An empty chosen name gives an empty path, the dialog's cancel answer.
    const QString path = chosen.isEmpty() ? QString() : base->filePath(chosen);
    if (source.startsWith('='))
        writeFile(path, source.mid(1).toLatin1());
    else if (!source.isEmpty())
        QVERIFY(QFile::copy(KVR_TEST_DATA "/records/" + source, path));
    Harness h;
    // A serial from an earlier run that an opened record must replace.
    h.screen.setSerialNumber(QStringLiteral("SN-of-the-last-run"));
    h.host.settings.setValue("lastOpenFilePath", "/before");
    h.host.scripted.openAnswers << path;
    h.click("btn_openproject");

    QCOMPARE(h.host.scripted.dialogCaptions, QStringList { "Open Project" });
    // The folder is remembered only when a file was chosen.
    QCOMPARE(h.host.settings.value("lastOpenFilePath").toString(), chosen.isEmpty() ? "/before" : path);
    if (!opens) {
        QCOMPARE(h.host.pageSteps, QList<int>());
        if (!chosen.isEmpty()) {
            QCOMPARE(h.host.scripted.boxes.size(), 1);
            QCOMPARE(h.host.scripted.boxes[0].kind, QString("critical"));
            QCOMPARE(h.host.scripted.boxes[0].title, QString("Open File Error"));
            // The known text, then the file and the reason on a line of their own.
            const QStringList lines = h.host.scripted.boxes[0].text.split('\n');
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines[0], QString("Catch an error: a wrong file path or unsupport file."));
            // The second line names the chosen file, then the reason.
            QVERIFY2(lines[1].startsWith(path + ": "), qPrintable(lines[1]));
            QVERIFY2(lines[1].contains(serial), qPrintable(lines[1]));
        } else {
            QVERIFY(h.host.scripted.boxes.isEmpty());
        }
        QVERIFY(h.host.fixture.samples().isEmpty());
        return;
    }
    QVERIFY(h.host.scripted.boxes.isEmpty());
    QCOMPARE(h.host.pageSteps, QList<int> { 1 });
    const CFixture &f = h.host.fixture;
    QVERIFY(!f.fixtureName.isEmpty());
    QVERIFY(!f.samples().isEmpty());
    // Title: the fixture's name over the file's name without folder and suffixes.
    const QString title = h.screen.chartObject()->title();
    QVERIFY2(title.contains(f.fixtureName.toHtmlEscaped()), qPrintable(title));
    QVERIFY2(title.contains(QFileInfo(path).baseName()), qPrintable(title));
    // chosen.section('.', 1) is everything after the first dot, e.g. "2.kpa" for run.2.kpa;
    // baseName gives "run", so the title must not show the rest.
    QVERIFY(!title.contains(chosen.section('.', 1)));
    QVERIFY(h.screen.seriesObject()->count() > 0);
    // The part and the run's start (local time) as the record keeps them.
    QCOMPARE(h.screen.serialNumber(), serial);
    QCOMPARE(title.contains("Serial No. " + serial), !serial.isEmpty());
    // Only the part record carries a start time, and only then is a serial shown.
    QCOMPARE(f.startTime.isValid(), !serial.isEmpty());
    if (f.startTime.isValid()) {
        // The record keeps its start in UTC; the title shows it converted to local time.
        QCOMPARE(f.startTime, QDateTime(QDate(2026, 12, 14), QTime(22, 59, 47), Qt::UTC));
        const QString local = f.startTime.toLocalTime().toString("yyyy-MM-dd hh:mm:ss");
        QVERIFY2(title.contains(local), qPrintable(title));
    }
}

void HomeTest::update_handsOverToTheWindow()
{
    Harness h;
    h.click("btn_updateprogram");
    // The page only asks the host to update: one request, no box, no page step.
    QCOMPARE(h.host.updates, 1);
    QVERIFY(h.host.scripted.boxes.isEmpty());
    QVERIFY(h.host.pageSteps.isEmpty());
}

// QTEST_MAIN rather than the GUI-less variant, because the page and screen are real widgets.
QTEST_MAIN(HomeTest)
#include "hometest.moc"
