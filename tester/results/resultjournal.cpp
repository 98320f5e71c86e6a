/*
 * Keeps the results that no store has taken yet, both in a list in memory and in a file of one
 * compact JSON object per line. encode() and decode() turn a TestResult into such a line and back;
 * non-finite numbers are written as null and read back as NaN. append() adds to the list first and
 * then appends one line to the file. setPath() merges a file's lines into the list, and remove()
 * drops an id; both then write the whole file again through rewrite(). Every public member locks
 * m_mutex, and rewrite() runs only with it held.
 */
#include "resultjournal.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QtMath>

#include <algorithm>

namespace
{
// JSON has no NaN or infinity, so those become null; the reader below turns them back into NaN.
QJsonValue number(double v)
{
    return qIsFinite(v) ? QJsonValue(v) : QJsonValue(QJsonValue::Null);
}
// Anything that is not a number reads as NaN: null, a string, or a key that is missing.
double number(const QJsonValue &v)
{
    return v.isDouble() ? v.toDouble() : qQNaN();
}

QJsonObject hold(const HoldPhase &h)
{
    return { { QStringLiteral("first"), h.firstSample }, { QStringLiteral("last"), h.lastSample },
        { QStringLiteral("start"), number(h.startPressure) },
        { QStringLiteral("end"), number(h.endPressure) },
        { QStringLiteral("leakRate"), number(h.leakRate) } };
}
// A missing key gives -1 for a sample index and NaN for a pressure, so an absent or empty hold
// object reads as a hold that was not measured.
HoldPhase hold(const QJsonObject &o)
{
    HoldPhase h;
    h.firstSample = o.value(QStringLiteral("first")).toInt(-1);
    h.lastSample = o.value(QStringLiteral("last")).toInt(-1);
    h.startPressure = number(o.value(QStringLiteral("start")));
    h.endPressure = number(o.value(QStringLiteral("end")));
    h.leakRate = number(o.value(QStringLiteral("leakRate")));
    return h;
}

// Unbuffered devices only: a write the disk cuts short returns the part
// written, and only a write of the rest fails.
bool writeAll(QFileDevice &file, const QByteArray &bytes)
{
    // write() may take fewer bytes than it was given, so the loop goes on from where it stopped:
    // with 100 bytes, a first write of 60 is followed by a write of the other 40.
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 written = file.write(data, left);
        // A return of 0 or -1 ends the loop, so a disk that takes nothing cannot keep it turning.
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}
} // namespace

QString ResultJournal::pathFor(const QString &sqlitePath)
{
    // The journal sits beside the database: "results.sqlite" gives "results.sqlite.unstored".
    return sqlitePath + QStringLiteral(".unstored");
}

QByteArray ResultJournal::encode(const TestResult &r)
{
    QJsonArray samples;
    for (float s : r.samples)
        samples.append(double(s));
    const TestParameters &p = r.params;
    // The six parameters go in as an array by position, not by name; decode() takes the array only
    // when it holds exactly six values.
    QJsonObject o {
        { QStringLiteral("id"), r.id.toString(QUuid::WithoutBraces) },
        { QStringLiteral("timeUtc"),
            r.timeUtc.isValid() ? QJsonValue(double(r.timeUtc.toMSecsSinceEpoch())) : QJsonValue() },
        { QStringLiteral("host"), r.host },
        { QStringLiteral("port"), r.port },
        { QStringLiteral("fixture"), r.fixtureName },
        { QStringLiteral("unit"), r.unit },
        { QStringLiteral("rate"), number(r.rate) },
        { QStringLiteral("params"),
            QJsonArray { number(p.pressureTarget), number(p.pressureMin), p.pressureHoldTime,
                number(p.vacuumTarget), number(p.vacuumMin), p.vacuumHoldTime } },
        { QStringLiteral("mode"), r.mode },
        { QStringLiteral("verdict"), r.verdict },
        { QStringLiteral("serial"), r.serialNumber },
        { QStringLiteral("operator"), r.operatorName },
        { QStringLiteral("samples"), samples },
        { QStringLiteral("sampleCount"), r.sampleCount },
        { QStringLiteral("pressureHold"), hold(r.pressureHold) },
        { QStringLiteral("vacuumHold"), hold(r.vacuumHold) },
    };
    // Only when there is one: older programs replaying the journal skip it.
    if (!r.bandNote.isEmpty())
        o.insert(QStringLiteral("bandNote"), r.bandNote);
    // Compact output has no line breaks, and JSON escapes any newline inside a string, so each
    // result stays on one line of the file.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool ResultJournal::decode(const QByteArray &line, TestResult *r)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    *r = TestResult();
    r->id = QUuid(o.value(QStringLiteral("id")).toString());
    // A line without a readable id is refused, because remove() and the merge in setPath() match
    // results by id.
    if (r->id.isNull())
        return false;
    const QJsonValue time = o.value(QStringLiteral("timeUtc"));
    if (time.isDouble())
        r->timeUtc = QDateTime::fromMSecsSinceEpoch(qint64(time.toDouble()), Qt::UTC);
    r->host = o.value(QStringLiteral("host")).toString();
    r->port = o.value(QStringLiteral("port")).toString();
    r->fixtureName = o.value(QStringLiteral("fixture")).toString();
    r->unit = o.value(QStringLiteral("unit")).toString();
    r->rate = number(o.value(QStringLiteral("rate")));
    const QJsonArray p = o.value(QStringLiteral("params")).toArray();
    if (p.size() == 6)
        r->params = { number(p[0]), number(p[1]), p[2].toInt(), number(p[3]), number(p[4]), p[5].toInt() };
    r->mode = o.value(QStringLiteral("mode")).toString();
    r->verdict = o.value(QStringLiteral("verdict")).toString();
    r->serialNumber = o.value(QStringLiteral("serial")).toString();
    r->operatorName = o.value(QStringLiteral("operator")).toString();
    r->bandNote = o.value(QStringLiteral("bandNote")).toString();
    const QJsonArray samples = o.value(QStringLiteral("samples")).toArray();
    r->samples.reserve(samples.size());
    for (const QJsonValue &s : samples)
        r->samples.append(float(s.toDouble()));
    // A line without sampleCount counts the samples it carries.
    r->sampleCount = o.value(QStringLiteral("sampleCount")).toInt(r->samples.size());
    r->pressureHold = hold(o.value(QStringLiteral("pressureHold")).toObject());
    r->vacuumHold = hold(o.value(QStringLiteral("vacuumHold")).toObject());
    return true;
}

void ResultJournal::setPath(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString previous = m_path;
    m_path = path;
    // With an empty path, entries stay in memory only, and append() then returns false.
    if (path.isEmpty() || path == previous)
        return;
    // Entries already held count as a change: they must be written into the file at the new path.
    bool changed = !m_entries.isEmpty();
    // A file that does not exist or cannot be opened is not read; the entries held are still
    // written out below.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (line.isEmpty())
                continue;
            TestResult r;
            // A line cut short by a crash is dropped; the file is written whole again below.
            if (!decode(line, &r)) {
                qWarning() << "results journal: unreadable line dropped from" << path;
                changed = true;
                continue;
            }
            // A result whose id is held already is not added twice; the copy in memory is kept.
            const bool known = std::any_of(
                m_entries.cbegin(), m_entries.cend(), [&](const TestResult &e) { return e.id == r.id; });
            if (!known)
                m_entries.append(r);
        }
        file.close();
        if (!m_entries.isEmpty())
            qInfo() << "results journal:" << m_entries.size() << "result(s) not stored yet in" << path;
    }
    if (changed && !rewrite())
        qWarning() << "results journal: could not write" << path;
    if (!previous.isEmpty() && changed)
        QFile::remove(previous);
}

QString ResultJournal::path() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

bool ResultJournal::append(const TestResult &result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The result goes into memory before any file is touched, so it is kept even when the path is
    // empty or the write fails.
    m_entries.append(result);
    if (m_path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QFile file(m_path);
    const QByteArray line = encode(result) + '\n';
    // Written through, not synced: the entry must outlive a program that is
    // killed while a store keeps it waiting, and a sync could hold the window up.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        qWarning() << "results journal: not written:" << m_path << file.errorString();
        return false;
    }
    // The file's size before the append, so that a partial line can be cut off again.
    const qint64 before = file.size();
    if (writeAll(file, line))
        return true;
    qWarning() << "results journal: not written:" << m_path << file.errorString();
    // A line cut short by a full disk would spoil the next one appended.
    file.resize(before);
    return false;
}

void ResultJournal::remove(const QUuid &id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The file is written again only when an entry was taken out; an unknown id leaves the file
    // untouched.
    const int before = m_entries.size();
    m_entries.erase(
        std::remove_if(m_entries.begin(), m_entries.end(), [&](const TestResult &e) { return e.id == id; }),
        m_entries.end());
    // Should this fail, the stored result is stored again at the next start;
    // the store keeps the first copy of an id.
    if (m_entries.size() != before && !rewrite())
        qWarning() << "results journal: could not write" << m_path;
}

QList<TestResult> ResultJournal::entries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A list of its own: a shared copy would let the other thread's append
    // grow the block this one still reads.
    QList<TestResult> copy;
    copy.reserve(m_entries.size());
    for (const TestResult &r : m_entries)
        copy.append(r);
    return copy;
}

int ResultJournal::count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

// An empty list deletes the file rather than leaving it empty, and a file that is already gone
// counts as success. Otherwise QSaveFile writes to a temporary file and puts it in place only on
// commit(), so a write that fails leaves the old journal as it was.
bool ResultJournal::rewrite()
{
    if (m_path.isEmpty())
        return false;
    if (m_entries.isEmpty())
        return !QFileInfo::exists(m_path) || QFile::remove(m_path);
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    QByteArray lines;
    for (const TestResult &r : qAsConst(m_entries))
        lines += encode(r) + '\n';
    if (!writeAll(file, lines)) {
        // Discards the temporary file; the journal on disk keeps its earlier content.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
