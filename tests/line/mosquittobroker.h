#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <chrono>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

// A mosquitto broker of the test's own: a free loopback port, a config file
// and a persistence folder in dir. Persistence is saved every second, so a
// broker killed outright still knows the sessions made before.
class MosquittoBroker
{
public:
    explicit MosquittoBroker(const QString &dir)
        : m_dir(dir)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        QDir().mkpath(m_dir + QStringLiteral("/persist"));
        writeConf(QStringLiteral("allow_anonymous true\n"));
    }
    // Takes only this user, with this password (before start()).
    bool requirePassword(const QString &user, const QString &password)
    {
        const QString file = m_dir + QStringLiteral("/passwords");
        if (QProcess::execute(QStringLiteral("mosquitto_passwd"),
                { QStringLiteral("-c"), QStringLiteral("-b"), file, user, password })
            != 0)
            return false;
        return writeConf(QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(file));
    }
    bool writeConf(const QString &access)
    {
        // Started as root, mosquitto would otherwise switch to its own user,
        // which cannot write the test's folder.
        const passwd *self = getpwuid(geteuid());
        QFile conf(confPath());
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write(QStringLiteral("user %3\n"
                                  "listener %1 127.0.0.1\n"
                                  "persistence true\n"
                                  "persistence_location %2/persist/\n"
                                  "autosave_interval 1\n"
                                  "log_dest file %2/mosquitto.log\n")
                       .arg(m_port)
                       .arg(m_dir)
                       .arg(QString::fromLocal8Bit(self ? self->pw_name : "root"))
                       .toUtf8());
        conf.write(access.toUtf8());
        return true;
    }
    ~MosquittoBroker()
    {
        resume();
        stop();
    }

    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("mosquitto")).isEmpty(); }
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QString confPath() const { return m_dir + QStringLiteral("/mosquitto.conf"); }

    // Starts it and waits until it takes connections.
    bool start()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("mosquitto"), { QStringLiteral("-c"), confPath() });
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            if (socket.waitForConnected(200))
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    // SIGTERM: the broker saves its sessions and ends.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    // SIGKILL: gone without a word; connections drop.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // SIGSTOP / SIGCONT: a broker that stalls with its connections open.
    void pause()
    {
        ::kill(pid_t(m_process.processId()), SIGSTOP);
        m_paused = true;
    }
    void resume()
    {
        if (m_paused)
            ::kill(pid_t(m_process.processId()), SIGCONT);
        m_paused = false;
    }

private:
    QString m_dir;
    int m_port = 0;
    QProcess m_process;
    bool m_paused = false;
};

// A subscriber with a persistent session (clean session off, QoS 1):
// mosquitto_sub, which connects again by itself after a broker restart.
class Subscriber
{
public:
    struct Message {
        QString topic;
        QJsonObject payload;
        qint64 receivedNs = 0; // steady clock, when its line was read
    };

    Subscriber(int port, const QString &topic, const QString &clientId)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
        m_process.start(QStringLiteral("mosquitto_sub"),
            { QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                QStringLiteral("-i"), clientId, QStringLiteral("-c"), QStringLiteral("-q"),
                QStringLiteral("1"), QStringLiteral("-v"), QStringLiteral("-t"), topic });
    }
    ~Subscriber()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
    bool started() { return m_process.waitForStarted(5000); }

    // Waits until the subscription is in place: a probe published on
    // probeTopic (one the subscription covers) comes back.
    bool subscribed(int port, const QString &probeTopic)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000) {
            QProcess::execute(QStringLiteral("mosquitto_pub"),
                { QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                    QString::number(port), QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-t"),
                    probeTopic, QStringLiteral("-m"), QStringLiteral("{}") });
            QTest::qWait(100);
            if (!messages(probeTopic).isEmpty())
                return true;
        }
        return false;
    }

    QList<Message> messages(const QString &topicEnd) const
    {
        QList<Message> found;
        for (const Message &m : m_messages)
            if (m.topic.endsWith(topicEnd))
                found << m;
        return found;
    }
    // The result ids received, in order, each as often as it came.
    QList<QUuid> resultIds() const
    {
        QList<QUuid> ids;
        for (const Message &m : messages(QStringLiteral("/result")))
            ids << QUuid(m.payload.value(QStringLiteral("resultId")).toString());
        return ids;
    }

private:
    void read()
    {
        m_buffer += m_process.readAllStandardOutput();
        int end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            const int space = line.indexOf(' ');
            if (space < 0)
                continue;
            m_messages.append(
                { QString::fromUtf8(line.left(space)), QJsonDocument::fromJson(line.mid(space + 1)).object(),
                    qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                               .count()) });
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    QList<Message> m_messages;
};
