#include "application.h"

#include "mainwindow.h"
#include "singleinstance.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QStyleFactory>
#include <QTimer>

int refuseSecondCopy()
{
    QMessageBox box;
    box.setText(QCoreApplication::translate("main", "The KVR Vacuu\uFF4D Tester has been power on."));
    qInfo().noquote() << box.text();
    box.exec();
    return 0;
}

int runTester(int argc, char **argv)
{
    QApplication app(argc, argv);

    SingleInstance guard(QStringLiteral("KVR"));
    if (!guard.acquire())
        return refuseSecondCopy();

    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    MainWindow window;
    window.show();
    theMainWindow = &window;

    QTimer::singleShot(1000, &window, SLOT(searchDevice()));

    // A record named on the command line opens once the window is up, so any
    // message about it has a window to stand on.
    if (argc > 1) {
        const QString fileName = QString::fromLocal8Bit(argv[1]);
        QTimer::singleShot(0, &window, [&window, fileName] { window.openFromCommandLine(fileName); });
    }
    return app.exec();
}
