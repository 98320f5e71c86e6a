/*
 * Tests the German translations of the two programs. The .ts sources are parsed with
 * QXmlStreamReader for unfinished entries and changed placeholders, and a copy is refreshed with
 * the project's update script to find texts the code shows but the files lack.
 * ProgramSetup::installTranslations is checked against several locales, and a CTesterCtrlWidget is
 * made to show verdicts in German. Translators installed during a test are removed and deleted in
 * cleanup, so each row starts from untranslated English.
 */
#include "ctesterctrlwidget.h"
#include "programsetup.h"
#include "testpagehost.h"

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

// The German translation: complete, faithful to its placeholders, loaded for a
// German system and not for another language; verdicts are translated where
// shown while their colour still follows the stored English text.
class TranslationTest : public QObject
{
    Q_OBJECT
private:
    // Collects numbered placeholders such as %1, plus %v and %m, and sorts them, so a translation
    // may reorder them but not drop, add or change one: "%2 of %1" and "%1 von %2" both give %1,
    // %2.
    static QStringList placeholders(const QString &text)
    {
        QStringList found;
        auto it = QRegularExpression(QStringLiteral("%(\\d+|[vm])")).globalMatch(text);
        while (it.hasNext())
            found.append(it.next().captured());
        found.sort();
        return found;
    }

    static void removeTranslators()
    {
        // Only translators parented to the application object are found here; each is uninstalled
        // before it is deleted.
        for (QTranslator *t : QCoreApplication::instance()->findChildren<QTranslator *>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }

private slots:
    void cleanup() { removeTranslators(); }

    void tsFile_isCompleteAndKeepsPlaceholders_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("tester") << QStringLiteral(KVR_TRANSLATIONS_DIR "/tester_de.ts");
        QTest::newRow("Telvo") << QStringLiteral(KVR_TRANSLATIONS_DIR "/telvo_de.ts");
    }
    void tsFile_isCompleteAndKeepsPlaceholders()
    {
        QFETCH(QString, file);
        QFile ts(file);
        QVERIFY(ts.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&ts);
        int messages = 0;
        QString source;
        QStringList faults;
        // source keeps the last <source> read, which in a .ts message comes before its
        // <translation>, so each fault names the English text.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("message")) {
                ++messages;
            } else if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (xml.name() == QLatin1String("translation")) {
                // A type attribute of any value, such as unfinished or vanished, counts as not
                // translated, and so does an empty text.
                const bool unfinished = xml.attributes().hasAttribute(QStringLiteral("type"));
                const QString translation = xml.readElementText();
                if (unfinished || translation.isEmpty())
                    faults.append(QStringLiteral("not translated: ") + source);
                else if (placeholders(source) != placeholders(translation))
                    faults.append(QStringLiteral("placeholders differ: ") + source);
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // Guards against a wrong or nearly empty file passing with no faults.
        QVERIFY(messages > 10);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The .ts files refreshed from the code in a copy: a text the code shows
    // that they lack comes back unfinished.
    void tsFiles_holdEveryTextOfTheCode()
    {
        QTemporaryDir copy;
        QVERIFY(copy.isValid());
        for (const QString &name : { QStringLiteral("tester_de.ts"), QStringLiteral("telvo_de.ts") })
            QVERIFY(QFile::copy(QStringLiteral(KVR_TRANSLATIONS_DIR "/") + name, copy.filePath(name)));
        QProcess refresh;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The update script gets the lupdate binary through LUPDATE and works on the copy's
        // folder, so the files in the source tree are never rewritten.
        env.insert(QStringLiteral("LUPDATE"), QStringLiteral(KVR_LUPDATE));
        refresh.setProcessEnvironment(env);
        refresh.start(QStringLiteral("bash"),
            { QStringLiteral(KVR_SOURCE_DIR "/scripts/update-translations.sh"), copy.path() });
        QVERIFY(refresh.waitForFinished(60000));
        // On failure, the script's stderr is shown.
        QVERIFY2(refresh.exitStatus() == QProcess::NormalExit && refresh.exitCode() == 0,
            refresh.readAllStandardError().constData());

        QStringList missing;
        for (const QString &name : { QStringLiteral("tester_de.ts"), QStringLiteral("telvo_de.ts") }) {
            QFile ts(copy.filePath(name));
            QVERIFY(ts.open(QIODevice::ReadOnly));
            QXmlStreamReader xml(&ts);
            QString source;
            while (!xml.atEnd()) {
                if (xml.readNext() != QXmlStreamReader::StartElement)
                    continue;
                // The file name is put in front of each missing text, so the message tells which
                // program lacks it.
                if (xml.name() == QLatin1String("source"))
                    source = xml.readElementText();
                else if (xml.name() == QLatin1String("translation")
                    && xml.attributes().hasAttribute(QStringLiteral("type")))
                    missing.append(name + QStringLiteral(": ") + source);
            }
            QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }

    // Three German regions must all load the German file; French and the C locale load nothing,
    // and translate then returns the source text unchanged.
    void translation_followsTheSystemLanguage_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("shown");
        QTest::newRow("tester, German")
            << QStringLiteral("tester") << QStringLiteral("de_DE") << true << QStringLiteral("HomePage")
            << QStringLiteral("Setup project") << QStringLiteral("Prüfung einrichten");
        QTest::newRow("tester, Swiss German")
            << QStringLiteral("tester") << QStringLiteral("de_CH") << true << QStringLiteral("HomePage")
            << QStringLiteral("Upload") << QStringLiteral("Übertragen");
        QTest::newRow("Telvo, German")
            << QStringLiteral("telvo") << QStringLiteral("de_AT") << true << QStringLiteral("UpdateForm")
            << QStringLiteral("Browse") << QStringLiteral("Durchsuchen");
        QTest::newRow("French: English")
            << QStringLiteral("tester") << QStringLiteral("fr_FR") << false << QStringLiteral("HomePage")
            << QStringLiteral("Setup project") << QStringLiteral("Setup project");
        QTest::newRow("C locale: English")
            << QStringLiteral("tester") << QStringLiteral("C") << false << QStringLiteral("HomePage")
            << QStringLiteral("Upload") << QStringLiteral("Upload");
    }
    void translation_followsTheSystemLanguage()
    {
        QFETCH(QString, program);
        QFETCH(QString, locale);
        QFETCH(bool, loaded);
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, shown);
        // installTranslations returns whether a translation was installed; translate then looks
        // the source up in the row's context.
        QCOMPARE(ProgramSetup::installTranslations(program, QLocale(locale)), loaded);
        QCOMPARE(QCoreApplication::translate(qPrintable(context), qPrintable(source)), shown);
    }

    void verdict_isTranslatedOnScreen_colourFromTheStoredText_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QColor>("colour");
        // Stored verdicts are English: pass shows blue, the failures red, and a countdown such as
        // 12s has no translation and is shown as it is, in red.
        QTest::newRow("pass") << QStringLiteral("Test pass") << QStringLiteral("Prüfung bestanden")
                              << QColor(Qt::blue);
        QTest::newRow("pressure fail") << QStringLiteral("Pressure fail")
                                       << QStringLiteral("Druckprüfung nicht bestanden") << QColor(Qt::red);
        QTest::newRow("timeout") << QStringLiteral("Test timeout") << QStringLiteral("Zeitüberschreitung")
                                 << QColor(Qt::red);
        QTest::newRow("countdown stays") << QStringLiteral("12s") << QStringLiteral("12s") << QColor(Qt::red);
    }
    void verdict_isTranslatedOnScreen_colourFromTheStoredText()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(QColor, colour);
        QVERIFY(
            ProgramSetup::installTranslations(QStringLiteral("tester"), QLocale(QStringLiteral("de_DE"))));
        // The screen is built inside the host, and host.screen is set to it before showJudgment is
        // called.
        TestPageHost host;
        CTesterCtrlWidget screen(&host);
        host.screen = &screen;
        screen.showJudgment(stored);
        auto *label = screen.findChild<QLabel *>(QStringLiteral("judgmentLabel"));
        QVERIFY(label);
        QCOMPARE(label->text(), shown);
        // The colour is read from the label's WindowText role and must follow the stored English
        // text, while the label itself shows German.
        QCOMPARE(label->palette().color(QPalette::WindowText), colour);
    }
};

// This test creates widgets, so it uses QTEST_MAIN with a full application object rather than the
// guiless main of the other tests.
QTEST_MAIN(TranslationTest)
#include "translationtest.moc"
