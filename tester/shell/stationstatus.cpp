/*
 * Keeps the station parts of the status bar up to date: instrument link, held template, result
 * store, line interfaces and operator. The window passes in link notices through takeNotice, the
 * updater state through setUpdating, and the operator and line texts. The session's signals update
 * the store flags and counters and the upload time. Each show function rebuilds one label from
 * that stored state and then has the strip lay its parts out again. refresh redraws the three
 * parts that depend on state.
 */
#include "stationstatus.h"

#include "benchsession.h"
#include "notices.h"
#include "runstarter.h"
#include "statusstrip.h"
#include "telvo.h"

#include <QLabel>
#include <QLocale>
#include <QStatusBar>

namespace
{
// The label belongs to the strip. It gets an object name so it can be found by name, and plain
// text so that port or template names are never read as rich text.
QLabel *addPart(StatusStrip *strip, const char *name)
{
    auto *label = new QLabel(strip);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    strip->addPart(label);
    return label;
}

// A warning paints the text dark red; otherwise the style sheet is cleared back to the default
// colour.
void colour(QLabel *label, bool warn)
{
    label->setStyleSheet(warn ? QStringLiteral("color: #c00000;") : QString());
}
} // namespace

StationStatus::StationStatus(BenchSession *benchSession, QStatusBar *bar, QObject *parent)
    : QObject(parent)
    , session(benchSession)
{
    // Every part whole: where the window is narrow the strip takes a second line.
    strip = new StatusStrip(bar);
    strip->setObjectName(QStringLiteral("stationStatus"));
    // Stretch 1 gives the strip the bar's spare width.
    bar->addWidget(strip, 1);
    instrumentLabel = addPart(strip, "instrumentStatusLabel");
    heldLabel = addPart(strip, "heldTemplateLabel");
    storeLabel = addPart(strip, "storeStatusLabel");
    lineLabel = addPart(strip, "lineStatusLabel");
    // Stays hidden until setLineStatus gets a non-empty text.
    lineLabel->hide();
    operatorLabel = addPart(strip, "operatorStatusLabel");

    connect(session->runStarter(), &RunStarter::uploadFinished, this, [this](bool ok) {
        // Only a successful upload moves the time; a failed one keeps the earlier time but still
        // redraws, since what is held may have changed.
        if (ok)
            uploadTime = QTime::currentTime();
        showHeld();
    });
    connect(session, &BenchSession::linkChanged, this, &StationStatus::showHeld);
    connect(session, &BenchSession::resultRecorded, this, [this](const QUuid &, bool remote) {
        lastNotStored = false;
        // A result recorded locally while the store is remote counts as waiting. For example, two
        // such results give "PostgreSQL away: 2 kept locally".
        if (!remote && session->storeSettings().isRemote())
            ++pending;
        showStore();
    });
    connect(session, &BenchSession::resultFailed, this, [this] {
        lastNotStored = true;
        showStore();
    });
    connect(session, &BenchSession::unstoredChanged, this, [this](int count) {
        // Kept in the journal and stored since: nothing is lost any more.
        if (count == 0)
            lastNotStored = false;
        showStore();
    });
    connect(session, &BenchSession::resultsForwarded, this, [this](int, int left) {
        // The count left after forwarding replaces the local tally, so pending goes back to zero
        // once everything has been sent.
        pending = left;
        showStore();
    });
    connect(session, &BenchSession::serverReachable, this, [this](bool reachable) {
        serverAway = !reachable;
        showStore();
    });
    // Draws every part once, before any signal has arrived.
    refresh();
}

QString StationStatus::linkText(Link link)
{
    switch (link) {
    case Connected:
        return tr("connected");
    case Lost:
        return tr("lost");
    case Updating:
        return tr("updating");
    case NoPermission:
        return tr("no permission");
    case Busy:
        return tr("busy");
    case Searching:
        break;
    }
    // Searching, and any value outside the enum, read as "searching".
    return tr("searching");
}

void StationStatus::takeNotice(int code, const QString &text)
{
    switch (code) {
    case NoticeConnected:
        linkState = Connected;
        // Clearing the port makes showInstrument fall back to the serial worker's own port name;
        // the permission and busy cases keep the port named in the notice text.
        reportedPort.clear();
        break;
    case NoticeLinkLost:
        linkState = Lost;
        reportedPort.clear();
        break;
    case NoticeDeviceFound:
        linkState = Searching;
        reportedPort.clear();
        break;
    case NoticeNoDevice:
        // A lost instrument stays lost until it answers again.
        if (linkState != Lost)
            linkState = Searching;
        break;
    case NoticeNoPermission:
        linkState = NoPermission;
        reportedPort = text;
        break;
    case NoticePortBusy:
        linkState = Busy;
        reportedPort = text;
        break;
    default:
        // Notices not about the link leave the state alone and cause no redraw.
        return;
    }
    refresh();
}

void StationStatus::setUpdating(bool running)
{
    // A repeated call with the same state changes nothing and skips the redraw.
    if (running == updating)
        return;
    updating = running;
    // Back from the updater the instrument answers again before it counts as connected.
    if (!running)
        linkState = Searching;
    refresh();
}

void StationStatus::setOperator(const QString &name)
{
    operatorLabel->setText(tr("Operator: %1").arg(name));
    // A new text can change the part's width, so the strip lays its parts out again.
    strip->partsChanged();
}

void StationStatus::setLineStatus(const QString &text)
{
    lineLabel->setText(text);
    lineLabel->setVisible(!text.isEmpty());
    strip->partsChanged();
}

void StationStatus::refresh()
{
    showInstrument();
    showHeld();
    showStore();
}

void StationStatus::showParts()
{
    strip->partsChanged();
}

void StationStatus::showInstrument()
{
    const Link shown = link();
    QString port = reportedPort;
    // Falls back to the worker's port when no notice named one; with neither, the port is left out
    // of the text.
    if (port.isEmpty() && session->serialWorker())
        port = session->serialWorker()->portName();
    instrumentLabel->setText(port.isEmpty() ? tr("Instrument: %1").arg(linkText(shown))
                                            : tr("Instrument %1: %2").arg(port, linkText(shown)));
    // Lost, no permission and busy show as warnings; connected, searching and updating do not.
    colour(instrumentLabel, shown == Lost || shown == NoPermission || shown == Busy);
    showParts();
}

void StationStatus::showHeld()
{
    const HeldParameters &held = session->runStarter()->held();
    // What the instrument holds is known only after an upload on the port as it is open now.
    if (held.isKnown() && !updating)
        heldLabel->setText(tr("Template: %1, uploaded %2")
                               .arg(held.fixtureName(), uploadTime.toString(QStringLiteral("hh:mm"))));
    else
        heldLabel->setText(tr("Template: not uploaded"));
    showParts();
}

void StationStatus::showStore()
{
    QString text;
    bool warn = true;
    // Priority order: a result that was not stored outweighs every other store state. A remote
    // store warns while the server is away or anything is still pending, so pending 3 warns even
    // when the server is reachable. A local store never warns.
    if (lastNotStored) {
        text = tr("last result not stored");
    } else if (session->storeSettings().isRemote()) {
        if (serverAway || pending > 0)
            text = tr("PostgreSQL away: %1 kept locally").arg(QLocale().toString(pending));
        else {
            text = tr("PostgreSQL");
            warn = false;
        }
    } else {
        text = tr("local");
        warn = false;
    }
    storeLabel->setText(tr("Results: %1").arg(text));
    colour(storeLabel, warn);
    showParts();
}
