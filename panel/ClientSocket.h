#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;

// The station's connection to the call panel: non-blocking, one message per
// connection. The outcome of an attempt arrives later as one of two signals
// on the event loop.
class ClientSocket : public QObject {
    Q_OBJECT
public:
    explicit ClientSocket(QObject* parent = nullptr);

    int Port = 2411;
    QString Address; // numeric IPv4 address; never looked up as a host name

    // How long an attempt may take before it fails as timed out (10060). The
    // system's own limit, with its retries, is minutes; an operator waiting
    // on a panel that never answers is told within this.
    static constexpr int ConnectTimeoutMs = 10000;

    // Starts one attempt and returns at once. An address the system cannot
    // use fails here, with AppError; an empty one fails through the error
    // signal, as an unreachable panel does. While an attempt is under way a
    // further call does nothing and returns false.
    bool Open();
    // Sends only while connected; returns whether the bytes were accepted.
    bool Send(const QByteArray& bytes);
    // Closes once what was sent has gone out.
    void Close();

    bool busy() const { return m_busy; }
    bool connected() const;

    // Windows Sockets codes, which the installations' reports show.
    static int errorCode(int qtSocketError);

signals:
    void Connected();
    // `code` is the system's socket error code; `message` the report's text.
    void Error(int code, const QString& message);

private:
    void fail(int code);

    QTcpSocket* m_socket;
    QTimer* m_limit;
    bool m_busy = false;
};
