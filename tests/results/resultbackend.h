#pragma once

#include "resultstore.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

// Where a results test keeps its store. Under scripts/with-postgres.sh the
// KVR_PG_* variables name a throwaway server; otherwise SQLite files in a
// temporary folder.
struct ResultBackend {
    QTemporaryDir dir;

    static bool postgres() { return qEnvironmentVariableIsSet("KVR_PG_HOST") || unavailableReason().size(); }
    static QString unavailableReason() { return qEnvironmentVariable("KVR_PG_UNAVAILABLE"); }

    static StoreSettings server()
    {
        StoreSettings s;
        s.driver = QStringLiteral("QPSQL");
        s.host = qEnvironmentVariable("KVR_PG_HOST");
        s.port = qEnvironmentVariableIntValue("KVR_PG_PORT");
        s.database = qEnvironmentVariable("KVR_PG_DATABASE");
        s.user = qEnvironmentVariable("KVR_PG_USER");
        return s;
    }

    // Settings for a store that starts empty.
    StoreSettings fresh(bool remote)
    {
        StoreSettings s = remote ? server() : StoreSettings();
        s.sqlitePath = dir.filePath(QStringLiteral("results-%1.sqlite").arg(++m_files));
        if (remote)
            wipeServer();
        return s;
    }

    // Runs statements on a connection of its own (a store built by hand).
    static bool exec(const StoreSettings &s, const QStringList &statements)
    {
        const QString name = QUuid::createUuid().toString();
        bool ok = true;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(s.driver, name);
            db.setDatabaseName(s.isRemote() ? s.database : s.sqlitePath);
            db.setHostName(s.host);
            db.setPort(s.port);
            db.setUserName(s.user);
            ok = db.open();
            QSqlQuery q(db);
            for (int i = 0; ok && i < statements.size(); ++i) {
                ok = q.exec(statements.at(i));
                if (!ok)
                    qWarning() << statements.at(i) << q.lastError().text();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

    static void wipeServer()
    {
        QVERIFY(exec(server(),
            { QStringLiteral("SET client_min_messages TO WARNING"),
                QStringLiteral("DROP TABLE IF EXISTS results, pending, schema_version, bands CASCADE") }));
    }

private:
    int m_files = 0;
};
