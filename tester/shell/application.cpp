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

    // A record file named on the command line opens with the home page, which comes later.
    return app.exec();
}
