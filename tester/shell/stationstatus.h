#pragma once

#include <QObject>
#include <QString>
#include <QTime>

class BenchSession;
class QLabel;
class QStatusBar;
class StatusStrip;

// The station's state at a glance, in the window's status bar: the instrument
// and its port, the template the instrument holds, where results go, the line
// interfaces and the operator. It only shows: the window hands it the link
// notices it consumes, and the bench session says what the instrument holds
// and what the store did.
class StationStatus : public QObject
{
    Q_OBJECT
public:
    enum Link { Searching, Connected, Lost, Updating, NoPermission, Busy };

    StationStatus(BenchSession *session, QStatusBar *bar, QObject *parent = nullptr);

    // A notice the window took (link, search and port notices; others are ignored).
    void takeNotice(int code, const QString &text);
    // The firmware updater has the port while it runs.
    void setUpdating(bool updating);
    void setOperator(const QString &name);
    // The line interfaces' state in one line; hidden while empty.
    void setLineStatus(const QString &text);
    // Reads again what the instrument holds and where results go.
    void refresh();

    Link link() const { return updating ? Updating : linkState; }
    static QString linkText(Link link);

private:
    void showInstrument();
    void showHeld();
    void showStore();
    void showParts();

    BenchSession *session = nullptr;
    StatusStrip *strip = nullptr;
    QLabel *instrumentLabel = nullptr;
    QLabel *heldLabel = nullptr;
    QLabel *storeLabel = nullptr;
    QLabel *lineLabel = nullptr;
    QLabel *operatorLabel = nullptr;

    Link linkState = Searching;
    bool updating = false;
    // The port a search reported as busy or not ours; else the link's own.
    QString reportedPort;
    QTime uploadTime;
    // Results the server did not take, kept in the local store until it answers.
    int pending = 0;
    bool serverAway = false;
    bool lastNotStored = false;
};
