#pragma once

// A listener on loopback standing for the call panel: each connection it
// accepts is one message, complete when the station closes its side (the
// socket then ends, and the panel's side with it, as the display does).

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

class PanelListener : public QObject {
public:
    QTcpServer server;
    QList<QByteArray> messages;  // one per connection the station has closed
    std::function<void()> heard; // as each message is complete

    PanelListener()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                auto bytes = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, s, [s, bytes] { *bytes += s->readAll(); });
                connect(s, &QTcpSocket::disconnected, this, [this, s, bytes] {
                    *bytes += s->readAll();
                    messages << *bytes;
                    s->deleteLater();
                    if (heard)
                        heard();
                });
            }
        });
    }
    bool listen(quint16 port = 0) { return server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return server.serverPort(); }
};
