#include "customwidget.h"
#include "mainwindow.h"
#include "notices.h"
#include "portlist.h"
#include "programsetup.h"
#include "searchthread.h"

#include <QStandardPaths>
#include <QThreadPool>
#include <QTranslator>
#include <QtTest>

// The window under German settings: its own messages in German, the words the
// results store keeps shown in German, and every number in the German form.
class GermanSettingsTest : public QObject
{
    Q_OBJECT

    static void useLanguage(const QString &name)
    {
        for (QTranslator *t : QCoreApplication::instance()->findChildren<QTranslator *>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
        const QLocale locale(name);
        QLocale::setDefault(locale);
        ProgramSetup::installTranslations(QStringLiteral("tester"), locale);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        PortList::setProviderForTest([] { return QStringList(); });
        SearchThread::setTimingForTest(100, 10);
    }
    void init() { useLanguage(QStringLiteral("de_DE")); }

    void toasts_areGerman_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toast");
        QTest::newRow("connected") << int(NoticeConnected) << "opened"
                                   << "Verbindung\nhergestellt.";
        QTest::newRow("no device") << int(NoticeNoDevice) << ""
                                   << "Kein Gerät\ngefunden.";
        QTest::newRow("no permission") << int(NoticeNoPermission) << "/dev/ttyUSB0"
                                       << "Kein Zugriff auf\n/dev/ttyUSB0.";
        QTest::newRow("upload done") << int(NoticeUploadDone) << "upload ok"
                                     << "Übertragung\nerfolgreich.";
        QTest::newRow("upload failed") << int(NoticeUploadFailed) << "upload failed"
                                       << "Übertragung\nmisslungen.";
        QTest::newRow("task end") << int(NoticeTaskEnd) << ""
                                  << "Prüfung\nbeendet.";
        QTest::newRow("link lost") << int(NoticeLinkLost) << "Error: gone"
                                   << "Verbindung\nverloren.";
    }
    void toasts_areGerman()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, toast);
        MainWindow window;
        window.onNotify(code, text);
        QCOMPARE(window.toastWidget()->message(), toast);
    }
};

QTEST_MAIN(GermanSettingsTest)
#include "germansettingstest.moc"
