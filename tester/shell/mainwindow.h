#pragma once

#include <QMainWindow>
#include <QSettings>
#include <QStackedWidget>
#include <QString>

class CFixture;
class CustomWidget;
class Telvo;

// Where each run's file dialogs start.
extern const QString DefaultDocumentsPath;

// The one main window: page stack, serial link worker, heartbeat, and the
// funnel through which every worker's notice reaches the pages.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void switchPage(int step);

    QSettings &settingsStore() { return settings; }
    CFixture *fixtureObject() const { return fixture; }
    Telvo *serialWorker() const { return serial; }
    CustomWidget *toastWidget() const { return toast; }
    QStackedWidget *pages() { return &pageStack; }
    int heartbeatTimerId() const { return heartbeatId; }

public slots:
    void searchDevice();
    void keepHeart2Device();
    void updateDevice();
    void finishedUpateDevice();
    void onNotify(int code, QString text);

protected:
    void timerEvent(QTimerEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showToast(const QString &text, int ms);
    void finishSearches();

    CFixture *fixture = nullptr;
    QSettings settings;
    QStackedWidget pageStack;
    CustomWidget *toast = nullptr;
    Telvo *serial = nullptr;
    int heartbeatId = -1;
};

// The process-wide main window; set once it has been shown.
extern MainWindow *theMainWindow;
