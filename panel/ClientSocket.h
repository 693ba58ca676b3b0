#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTcpSocket;
class QTimer;

// The station's connection to the call panel: non-blocking, one message per
// connection. The outcome of an attempt arrives later as one of two signals
// on the event loop.
class ClientSocket : public QObject {
    Q_OBJECT
public:
    explicit ClientSocket(QObject* parent = nullptr);
    ~ClientSocket() override;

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
    // How long the panel may take to close its side once the message is in.
    static constexpr int ConfirmTimeoutMs = 2000;

    // Sends `bytes` as the connection's one message, closes the sending side
    // and waits, at most ConfirmTimeoutMs, for the panel to close its own.
    // The panel never answers in words, so its close is the only sign that
    // it read the message: an orderly close is Delivered(), and so is a
    // panel still holding the connection at the bound; a reset, a close
    // before the message was taken, or a failed write is Error().
    void Deliver(const QByteArray& bytes);
    // Ends the connection without a message.
    void Close();

    bool busy() const { return m_busy || m_fd >= 0; }
    bool connected() const;

    // Windows Sockets codes, which the installations' reports show.
    static int errorCode(int qtSocketError);

signals:
    void Connected();
    void Delivered();
    // `code` is the system's socket error code; `message` the report's text.
    void Error(int code, const QString& message);

private:
    void watch(QTcpSocket* socket);
    void renewSocket();
    void fail(int code);
    void writeOut();
    void readToEnd();
    void checkTaken();
    void endDelivery(int code);

    QTcpSocket* m_socket;
    QTimer* m_limit;
    bool m_busy = false;

    // The connection once the message is on its way, held directly: the
    // system's own words on it (an orderly end or a reset) tell the outcome.
    int m_fd = -1;
    QByteArray m_out;
    bool m_peerClosed = false;
    QSocketNotifier* m_readable = nullptr;
    QSocketNotifier* m_writable = nullptr;
    QTimer* m_confirm;
    QTimer* m_settle;
};
