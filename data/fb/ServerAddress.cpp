#include "data/fb/ServerAddress.h"

#include <QDeadlineTimer>
#include <QLocale>

#include <cerrno>
#include <memory>
#include <vector>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// "host", "host/port" or "[v6]/port" of the legacy form, "host:port" or
// "[v6]:port" of the URL-like one; false when there is no host.
bool readNode(const QString& node, QChar portMark, ServerAddress& a)
{
    QString port;
    if (node.startsWith(u'[')) {
        const qsizetype close = node.indexOf(u']');
        if (close < 0)
            return false;
        a.host = node.mid(1, close - 1);
        const QString after = node.mid(close + 1);
        if (!after.isEmpty()) {
            if (after.front() != portMark)
                return false;
            port = after.mid(1);
        }
    } else {
        const qsizetype mark = node.indexOf(portMark);
        a.host = mark < 0 ? node : node.left(mark);
        port = mark < 0 ? QString() : node.mid(mark + 1);
    }
    if (a.host.isEmpty())
        return false;
    if (port.isEmpty())
        return true;
    a.service = port;
    bool numeric = false;
    const uint n = port.toUInt(&numeric);
    // gds_db is 3050 wherever the services database does not say otherwise,
    // which is how the client itself falls back.
    if (port.compare(QLatin1String("gds_db"), Qt::CaseInsensitive) == 0)
        a.port = 3050;
    else
        a.port = numeric && n > 0 && n <= 65535 ? quint16(n) : 0;
    return true;
}

ServerAddress local(const QString& name)
{
    ServerAddress a;
    a.path = name;
    return a;
}

bool isDrive(const QString& prefix)
{
    return prefix.size() == 1 && prefix.front().isLetter();
}

} // namespace

ServerAddress ServerAddress::parse(const QString& name)
{
    const qsizetype scheme = name.indexOf(QLatin1String("://"));
    if (scheme > 0) {
        const QString protocol = name.left(scheme).toLower();
        const QString rest = name.mid(scheme + 3);
        ServerAddress a = local(rest);
        if (protocol == u"xnet" || protocol == u"wnet")
            return a;
        if (protocol != u"inet" && protocol != u"inet4" && protocol != u"inet6")
            return local(name); // the client will say it does not know it
        a.tcp = true;
        a.family = protocol == u"inet4" ? Family::V4 : protocol == u"inet6" ? Family::V6 : Family::Any;
        // As the client reads it, the node ends at the first slash; with
        // none, or one at the start ("inet:///db/x.fdb", "inet://C:\x.fdb"),
        // it is a loopback connection to this machine's server.
        const qsizetype slash = rest.indexOf(u'/');
        const QString node = slash > 0 ? rest.left(slash) : QString();
        // "inet://C:/x.fdb" is a drive, not a host named C.
        if (node.isEmpty() || (node.size() == 2 && isDrive(node.left(1)) && node[1] == u':')) {
            a.host = QStringLiteral("localhost");
            return a;
        }
        if (!readNode(node, u':', a))
            return local(name);
        a.path = rest.mid(slash + 1);
        return a;
    }
    // Named pipes: "\\host\path".
    if (name.startsWith(QLatin1String("\\\\")))
        return local(name);
    qsizetype colon;
    if (name.startsWith(u'[')) {
        const qsizetype close = name.indexOf(u']');
        colon = close < 0 ? -1 : name.indexOf(u':', close);
    } else {
        colon = name.indexOf(u':');
    }
    if (colon <= 0 || colon == name.size() - 1)
        return local(name);
    const QString node = name.left(colon);
    // A drive letter, and ':' inside a path of this machine.
    if (isDrive(node) || node.startsWith(u'/') || node.contains(u'\\'))
        return local(name);
    ServerAddress a;
    if (!readNode(node, u'/', a))
        return local(name);
    a.tcp = true;
    a.path = name.mid(colon + 1);
    return a;
}

ServerAddress::Reach ServerAddress::probe(int boundMs, QString* text) const
{
    auto say = [&](Reach r, const QString& t) {
        if (text)
            *text = t;
        return r;
    };
    if (!tcp)
        return Reach::NotTcp;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = family == Family::V4 ? AF_INET : family == Family::V6 ? AF_INET6 : AF_UNSPEC;
    const QString port = this->port ? QString::number(this->port) : service;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(host.toUtf8().constData(), port.toUtf8().constData(), &hints, &found);
    if (resolved != 0) {
        if (resolved == EAI_SERVICE)
            return say(Reach::Unknown,
                       QStringLiteral("A porta \"%1\" do servidor \"%2\" não é conhecida neste "
                                      "computador.")
                           .arg(service, host));
        return say(Reach::Unknown, QStringLiteral("O nome do servidor \"%1\" não foi encontrado.").arg(host));
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(found, freeaddrinfo);

    // Every address at once, as the client tries them all: a name whose
    // first address is unreachable is not silent while another answers.
    std::vector<pollfd> pending;
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            close(fd);
            for (const pollfd& p : pending)
                close(p.fd);
            return Reach::Answered;
        }
        if (errno == EINPROGRESS)
            pending.push_back({fd, POLLOUT, 0});
        else
            close(fd);
    }
    bool answered = false;
    const QDeadlineTimer deadline(boundMs);
    while (!answered && !pending.empty()) {
        const int r = poll(pending.data(), nfds_t(pending.size()), int(deadline.remainingTime()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        for (auto it = pending.begin(); it != pending.end();) {
            if (!it->revents) {
                ++it;
                continue;
            }
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(it->fd, SOL_SOCKET, SO_ERROR, &error, &length);
            answered = answered || error == 0;
            close(it->fd);
            it = pending.erase(it);
        }
    }
    const bool silent = !pending.empty();
    for (const pollfd& p : pending)
        close(p.fd);
    if (answered)
        return Reach::Answered;
    if (silent)
        return say(Reach::Silent,
                   QStringLiteral("O servidor \"%1\" não respondeu na porta %2 em %3 segundos.")
                       .arg(host, port, QLocale::system().toString(boundMs / 1000.0)));
    return say(Reach::Refused,
               QStringLiteral("O servidor \"%1\" não aceitou a conexão na porta %2.").arg(host, port));
}
