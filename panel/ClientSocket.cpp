#include "panel/ClientSocket.h"

#include "base/ErrorReport.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Strict dotted decimal: four numbers of at most three digits, each ≤ 255.
bool parseIPv4(const QString& text, QHostAddress* out)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    quint32 ip = 0;
    for (int i = 1; i <= 4; ++i) {
        const int part = m.captured(i).toInt();
        if (part > 255)
            return false;
        ip = (ip << 8) | quint32(part);
    }
    *out = QHostAddress(ip);
    return true;
}

// The Windows Sockets code of a system error met on a connection.
int codeOfErrno(int e)
{
    switch (e) {
    case ECONNREFUSED:
        return 10061; // WSAECONNREFUSED
    case ECONNRESET:
    case EPIPE:
        return 10054; // WSAECONNRESET
    case ECONNABORTED:
        return 10053; // WSAECONNABORTED
    case ETIMEDOUT:
        return 10060; // WSAETIMEDOUT
    case EHOSTUNREACH:
        return 10065; // WSAEHOSTUNREACH
    case ENETUNREACH:
        return 10051; // WSAENETUNREACH
    default:
        return 10050; // WSAENETDOWN
    }
}

} // namespace

ClientSocket::ClientSocket(QObject* parent)
    : QObject(parent), m_socket(new QTcpSocket(this)), m_limit(new QTimer(this)), m_confirm(new QTimer(this)),
      m_settle(new QTimer(this))
{
    m_confirm->setSingleShot(true);
    m_confirm->setInterval(ConfirmTimeoutMs);
    connect(m_confirm, &QTimer::timeout, this, [this] {
        // A panel that closed but never acknowledged the message did not
        // take it; one that keeps the connection open is taken to have it.
        endDelivery(m_peerClosed ? 10054 : 0);
    });
    m_settle->setInterval(10);
    connect(m_settle, &QTimer::timeout, this, [this] { checkTaken(); });
    m_limit->setSingleShot(true);
    m_limit->setInterval(ConnectTimeoutMs);
    connect(m_limit, &QTimer::timeout, this, [this] {
        if (m_busy)
            fail(errorCode(int(QAbstractSocket::SocketTimeoutError)));
    });
    watch(m_socket);
}

void ClientSocket::watch(QTcpSocket* socket)
{
    connect(socket, &QTcpSocket::connected, this, [this] {
        m_limit->stop();
        m_busy = false;
        emit Connected();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // Errors of a connection already handed over (closed by the peer
        // after our close, say) are not an attempt's outcome.
        if (!m_busy)
            return;
        fail(errorCode(int(e)));
    });
}

void ClientSocket::renewSocket()
{
    // Each attempt on a socket of its own: nothing the last connection left
    // (a late error, a state not yet unwound) reaches the next one.
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = new QTcpSocket(this);
    watch(m_socket);
}

void ClientSocket::fail(int code)
{
    m_limit->stop();
    m_busy = false;
    // One attempt: abandoning it here also ends the system's own retries.
    m_socket->abort();
    emit Error(code, QStringLiteral("Asynchronous socket error %1").arg(code));
}

int ClientSocket::errorCode(int qtSocketError)
{
    switch (QAbstractSocket::SocketError(qtSocketError)) {
    case QAbstractSocket::ConnectionRefusedError:
        return 10061; // WSAECONNREFUSED
    case QAbstractSocket::RemoteHostClosedError:
        return 10054; // WSAECONNRESET
    case QAbstractSocket::HostNotFoundError:
        return 11001; // WSAHOST_NOT_FOUND
    case QAbstractSocket::SocketTimeoutError:
        return 10060; // WSAETIMEDOUT
    case QAbstractSocket::NetworkError:
        return 10065; // WSAEHOSTUNREACH
    case QAbstractSocket::SocketAccessError:
        return 10013; // WSAEACCES
    case QAbstractSocket::SocketResourceError:
        return 10055; // WSAENOBUFS
    case QAbstractSocket::AddressInUseError:
        return 10048; // WSAEADDRINUSE
    default:
        return 10050; // WSAENETDOWN
    }
}

bool ClientSocket::connected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

bool ClientSocket::Open()
{
    if (busy())
        return false;
    renewSocket();
    if (Address.isEmpty()) {
        m_busy = true;
        QTimer::singleShot(0, this, [this] {
            m_busy = false;
            emit Error(-1, QStringLiteral("No address specified"));
        });
        return true;
    }
    QHostAddress address;
    if (!parseIPv4(Address, &address))
        throw AppError(QStringLiteral("Windows socket error: O endereço \"%1\" não é um endereço IPv4 válido "
                                      "(10049), on API 'connect'")
                           .arg(Address));
    if (Port < 1 || Port > 65535)
        throw AppError(
            QStringLiteral("Windows socket error: A porta %1 não é válida (10049), on API 'connect'")
                .arg(Port));
    m_busy = true;
    m_limit->start();
    m_socket->connectToHost(address, quint16(Port));
    return true;
}

ClientSocket::~ClientSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ClientSocket::Deliver(const QByteArray& bytes)
{
    m_limit->stop();
    m_busy = false;
    m_peerClosed = false;
    if (!connected() || m_fd >= 0) {
        // The panel ended the connection before the station came to send.
        m_socket->abort();
        QTimer::singleShot(0, this,
                           [this] { emit Error(10054, QStringLiteral("Asynchronous socket error 10054")); });
        return;
    }
    // The connection is taken over from the socket object, which cannot
    // close only its sending side nor tell an orderly end from a reset.
    m_fd = ::fcntl(int(m_socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    m_socket->abort();
    if (m_fd < 0) {
        const int code = codeOfErrno(errno);
        QTimer::singleShot(0, this, [this, code] {
            emit Error(code, QStringLiteral("Asynchronous socket error %1").arg(code));
        });
        return;
    }
    m_out = bytes;
    m_readable = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_readable->setEnabled(false);
    connect(m_readable, &QSocketNotifier::activated, this, [this] { readToEnd(); });
    m_writable = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, [this] { writeOut(); });
    m_confirm->start();
    writeOut();
}

void ClientSocket::writeOut()
{
    while (!m_out.isEmpty()) {
        const ssize_t n = ::send(m_fd, m_out.constData(), size_t(m_out.size()), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                m_writable->setEnabled(true);
                return;
            }
            endDelivery(codeOfErrno(errno));
            return;
        }
        m_out.remove(0, n);
    }
    m_writable->setEnabled(false);
    // The end of the message, which the panel waits for before it shows it.
    if (::shutdown(m_fd, SHUT_WR) != 0) {
        endDelivery(codeOfErrno(errno));
        return;
    }
    m_readable->setEnabled(true);
    readToEnd();
}

void ClientSocket::readToEnd()
{
    char buffer[256];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            continue; // the protocol has no reply; anything sent is let go
        if (n == 0) {
            m_peerClosed = true;
            m_readable->setEnabled(false);
            checkTaken();
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            endDelivery(codeOfErrno(errno));
        return;
    }
}

// The panel closed its side. That confirms the message only once the panel's
// system has acknowledged every byte of it: a panel that closed before the
// message came in answers it with a reset, which may still be on its way.
void ClientSocket::checkTaken()
{
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error != 0) {
        endDelivery(codeOfErrno(error));
        return;
    }
    int unacknowledged = 0;
    if (::ioctl(m_fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) {
        endDelivery(0);
        return;
    }
    m_settle->start();
}

void ClientSocket::endDelivery(int code)
{
    m_confirm->stop();
    m_settle->stop();
    delete m_readable;
    m_readable = nullptr;
    delete m_writable;
    m_writable = nullptr;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_out.clear();
    if (code == 0)
        emit Delivered();
    else
        emit Error(code, QStringLiteral("Asynchronous socket error %1").arg(code));
}

void ClientSocket::Close()
{
    m_limit->stop();
    m_busy = false;
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        return;
    m_socket->disconnectFromHost();
}
