#pragma once

#include <QByteArray>
#include <QString>

// The connection parameters the client receives, built in one place for the
// console, the programs around it and the tests alike: names and passwords
// as UTF-8, as the flag among them says.
struct ConnectionParams {
    // A null text is not sent at all; an empty one is sent empty.
    QString user;
    QString password;
    QString role;
    QString charset;          // lc_ctype; empty: none, text as the bytes stored
    int dialect = 3;          // 0: not sent
    int pageSize = 0;         // for a new database; 0: the server's
    bool forcedWrites = true; // false: commits need not wait for the disk (throwaway files)

    QByteArray dpb() const;
};

// A new database file with these parameters, detached at once.
void createDatabaseFile(const QString& name, const ConnectionParams& params);
// Removes a database file, attached with these parameters.
void dropDatabaseFile(const QString& name, const ConnectionParams& params);
