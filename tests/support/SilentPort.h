#pragma once

// A loopback port whose listener never accepts and whose accept queue is
// full: the kernel drops every further connection request without a word,
// as a station sees a server whose cable or Wi-Fi is gone.

#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

class SilentPort {
public:
    SilentPort()
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            listen(m_listener, 0) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        // Connections the listener never takes, until one no longer completes.
        for (int i = 0; i < 8; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            m_clients.push_back(fd);
            connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        }
    }
    ~SilentPort()
    {
        for (int fd : m_clients)
            close(fd);
        if (m_listener >= 0)
            close(m_listener);
    }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::vector<int> m_clients;
};
