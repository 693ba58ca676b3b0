#include "ClientSocket.h"

#include "ErrorReport.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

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

} // namespace

ClientSocket::ClientSocket(QObject* parent)
    : QObject(parent), m_socket(new QTcpSocket(this)), m_limit(new QTimer(this))
{
    m_limit->setSingleShot(true);
    m_limit->setInterval(ConnectTimeoutMs);
    connect(m_limit, &QTimer::timeout, this, [this] {
        if (m_busy)
            fail(errorCode(int(QAbstractSocket::SocketTimeoutError)));
    });
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_limit->stop();
        m_busy = false;
        emit Connected();
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // Errors of a connection already handed over (closed by the peer
        // after our close, say) are not an attempt's outcome.
        if (!m_busy)
            return;
        fail(errorCode(int(e)));
    });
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
    if (m_busy || m_socket->state() != QAbstractSocket::UnconnectedState)
        return false;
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
            QStringLiteral("Windows socket error: A porta %1 não é válida (10049), on API 'connect'").arg(Port));
    m_busy = true;
    m_limit->start();
    m_socket->connectToHost(address, quint16(Port));
    return true;
}

bool ClientSocket::Send(const QByteArray& bytes)
{
    if (!connected())
        return false;
    if (m_socket->write(bytes) != bytes.size())
        return false;
    m_socket->flush();
    return true;
}

void ClientSocket::Close()
{
    m_limit->stop();
    m_busy = false;
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        return;
    // Lets the bytes already written go out before the connection ends.
    m_socket->disconnectFromHost();
}
