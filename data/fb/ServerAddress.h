#pragma once

#include <QString>

// Where a Firebird database name sends the client: the server's host and
// port and the path it opens there, or no TCP server at all. Every program
// that asks a server whether it is there before the client does (the
// console, the kiosk, fila-admin) reads the name here, so that they all
// agree with the client on which server that is.
struct ServerAddress {
    enum class Family { Any, V4, V6 };
    enum class Reach {
        NotTcp,   // a local file, an alias, XNET or named pipes: nothing to ask
        Answered, // the server's port took the connection
        Unknown,  // the host or the service name does not resolve
        Refused,  // refused, or the network says the host cannot be reached
        Silent,   // no answer within the bound
    };

    // False for a name the client opens without TCP.
    bool tcp = false;
    QString host; // without the brackets of an IPv6 address
    // 3050 unless told; 0 for a service named other than gds_db, which only
    // the system's services database resolves.
    quint16 port = 3050;
    QString service = QStringLiteral("3050"); // the port as written, or its service name
    QString path;                             // the file or alias, as the server reads it
    Family family = Family::Any;

    // Reads every form the Firebird 3 client takes: "host:path",
    // "host/port:path", "host/service:path", "[v6]/port:path",
    // "inet[4|6]://host:port/path" (and without host, a loopback connection),
    // "xnet://", "wnet://", "\\host\path", "/path" and "C:\path".
    static ServerAddress parse(const QString& databaseName);

    // A non-blocking connect to the server's port, given up after `boundMs`;
    // `text` says what went wrong, in the user's words, for anything but
    // Answered and NotTcp. A host that answers nothing (its network gone,
    // its packets dropped) holds the client's own connect for the kernel's
    // retries, about two minutes: this tells it at once.
    Reach probe(int boundMs, QString* text = nullptr) const;
};
