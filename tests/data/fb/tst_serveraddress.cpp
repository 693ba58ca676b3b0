// Database names read as the Firebird 3 client reads them, and the probe of
// the server they name against real loopback ports: one that listens, one
// that refuses, one that never answers.
#include "data/fb/ServerAddress.h"
#include "tests/support/SilentPort.h"

#include <QTcpServer>
#include <QTest>

Q_DECLARE_METATYPE(ServerAddress::Family)
Q_DECLARE_METATYPE(ServerAddress::Reach)

class tst_serveraddress : public QObject {
    Q_OBJECT

private slots:
    void everyFormTheClientTakes_data();
    void everyFormTheClientTakes();
    void probeTellsSilenceFromRefusal_data();
    void probeTellsSilenceFromRefusal();
};

void tst_serveraddress::everyFormTheClientTakes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<ServerAddress::Family>("family");
    using F = ServerAddress::Family;

    // The legacy form.
    QTest::newRow("host:path") << "srv:/dados/fila.fdb" << true << "srv" << 3050 << "/dados/fila.fdb"
                               << F::Any;
    QTest::newRow("host:windows path")
        << "srv:C:\\SGBD\\FATURA.FDB" << true << "srv" << 3050 << "C:\\SGBD\\FATURA.FDB" << F::Any;
    QTest::newRow("host:alias") << "192.168.0.11:fila" << true << "192.168.0.11" << 3050 << "fila" << F::Any;
    QTest::newRow("localhost:/path") << "localhost:/x.fdb" << true << "localhost" << 3050 << "/x.fdb"
                                     << F::Any;
    QTest::newRow("host/port:path") << "srv/3051:/x.fdb" << true << "srv" << 3051 << "/x.fdb" << F::Any;
    QTest::newRow("host/gds_db:path") << "srv/gds_db:/x.fdb" << true << "srv" << 3050 << "/x.fdb" << F::Any;
    QTest::newRow("host/GDS_DB:path") << "srv/GDS_DB:/x.fdb" << true << "srv" << 3050 << "/x.fdb" << F::Any;
    QTest::newRow("host/other service:path")
        << "srv/fb_db:/x.fdb" << true << "srv" << 0 << "/x.fdb" << F::Any;
    QTest::newRow("[v6]:path") << "[2014:1234::5]:test" << true << "2014:1234::5" << 3050 << "test" << F::Any;
    QTest::newRow("[v6]/port:path") << "[::1]/3049:/srv/t.fdb" << true << "::1" << 3049 << "/srv/t.fdb"
                                    << F::Any;
    QTest::newRow("[v4]/port:path") << "[10.0.0.1]/3051:/t.fdb" << true << "10.0.0.1" << 3051 << "/t.fdb"
                                    << F::Any;

    // The URL-like form of Firebird 3.
    QTest::newRow("inet://host:port/relative")
        << "inet://127.0.0.1:3051/x.fdb" << true << "127.0.0.1" << 3051 << "x.fdb" << F::Any;
    QTest::newRow("inet://host:port//absolute")
        << "inet://srv:3051//db/x.fdb" << true << "srv" << 3051 << "/db/x.fdb" << F::Any;
    QTest::newRow("inet://host/path")
        << "inet://srv/C:\\db\\x.fdb" << true << "srv" << 3050 << "C:\\db\\x.fdb" << F::Any;
    QTest::newRow("inet://host:service/path")
        << "inet://srv:gds_db/fila" << true << "srv" << 3050 << "fila" << F::Any;
    QTest::newRow("INET upper case") << "INET://srv:3051/fila" << true << "srv" << 3051 << "fila" << F::Any;
    QTest::newRow("inet4://") << "inet4://srv/fila" << true << "srv" << 3050 << "fila" << F::V4;
    QTest::newRow("inet6://[v6]:port/")
        << "inet6://[::1]:3051//db/x.fdb" << true << "::1" << 3051 << "/db/x.fdb" << F::V6;
    // No node: a loopback connection to this machine's server.
    QTest::newRow("inet:///absolute")
        << "inet:///db/x.fdb" << true << "localhost" << 3050 << "/db/x.fdb" << F::Any;
    QTest::newRow("inet://alias") << "inet://fila" << true << "localhost" << 3050 << "fila" << F::Any;
    QTest::newRow("inet://C:\\path") << "inet://C:\\db\\x.fdb" << true << "localhost" << 3050
                                     << "C:\\db\\x.fdb" << F::Any;
    QTest::newRow("inet://C:/path") << "inet://C:/db/x.fdb" << true << "localhost" << 3050 << "C:/db/x.fdb"
                                    << F::Any;

    // Not over TCP.
    QTest::newRow("xnet://") << "xnet://C:\\db\\x.fdb" << false << "" << 3050 << "C:\\db\\x.fdb" << F::Any;
    QTest::newRow("wnet://") << "wnet://srv/fila" << false << "" << 3050 << "srv/fila" << F::Any;
    QTest::newRow("unknown protocol")
        << "ftp://srv/x.fdb" << false << "" << 3050 << "ftp://srv/x.fdb" << F::Any;
    QTest::newRow("named pipe") << "\\\\srv\\C:\\db\\x.fdb" << false << "" << 3050 << "\\\\srv\\C:\\db\\x.fdb"
                                << F::Any;
    QTest::newRow("local path") << "/abs/x.fdb" << false << "" << 3050 << "/abs/x.fdb" << F::Any;
    QTest::newRow("local path with a colon")
        << "/abs/a:b.fdb" << false << "" << 3050 << "/abs/a:b.fdb" << F::Any;
    QTest::newRow("drive, backslash")
        << "C:\\SGBD\\FATURA.FDB" << false << "" << 3050 << "C:\\SGBD\\FATURA.FDB" << F::Any;
    QTest::newRow("drive, slash") << "c:/SGBD/FATURA.FDB" << false << "" << 3050 << "c:/SGBD/FATURA.FDB"
                                  << F::Any;
    QTest::newRow("relative path") << "dados\\a:b.fdb" << false << "" << 3050 << "dados\\a:b.fdb" << F::Any;
    QTest::newRow("alias") << "fila" << false << "" << 3050 << "fila" << F::Any;
    QTest::newRow("host with no path") << "srv:" << false << "" << 3050 << "srv:" << F::Any;
    QTest::newRow("unclosed bracket") << "[::1:/x.fdb" << false << "" << 3050 << "[::1:/x.fdb" << F::Any;
}

void tst_serveraddress::everyFormTheClientTakes()
{
    QFETCH(QString, name);
    QFETCH(bool, tcp);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, path);
    QFETCH(ServerAddress::Family, family);
    const ServerAddress a = ServerAddress::parse(name);
    QCOMPARE(a.tcp, tcp);
    QCOMPARE(a.path, path);
    if (!tcp)
        return;
    QCOMPARE(a.host, host);
    QCOMPARE(int(a.port), port);
    QCOMPARE(a.family, family);
}

void tst_serveraddress::probeTellsSilenceFromRefusal_data()
{
    QTest::addColumn<QString>("name"); // %L: a listening port, %C: a closed one, %S: a silent one
    QTest::addColumn<ServerAddress::Reach>("reach");
    QTest::addColumn<QString>("said");
    using R = ServerAddress::Reach;

    QTest::newRow("legacy form, listening") << "127.0.0.1/%L:/x.fdb" << R::Answered << "";
    // The kiosk once took "inet" for the host here and the server for gone.
    QTest::newRow("inet://, listening") << "inet://127.0.0.1:%L/x.fdb" << R::Answered << "";
    QTest::newRow("inet4://, listening") << "inet4://localhost:%L//x.fdb" << R::Answered << "";
    QTest::newRow("closed port") << "127.0.0.1/%C:/x.fdb" << R::Refused << "não aceitou a conexão na porta";
    QTest::newRow("silent port") << "inet://127.0.0.1:%S/x.fdb" << R::Silent << "não respondeu na porta";
    QTest::newRow("unknown host") << "nao-existe.invalid:/x.fdb" << R::Unknown << "não foi encontrado";
    QTest::newRow("unknown service") << "127.0.0.1/servico_que_nao_existe:/x.fdb" << R::Unknown
                                     << "não é conhecida";
    QTest::newRow("local file") << "/x.fdb" << R::NotTcp << "";
}

void tst_serveraddress::probeTellsSilenceFromRefusal()
{
    QFETCH(QString, name);
    QFETCH(ServerAddress::Reach, reach);
    QFETCH(QString, said);
    QTcpServer listening;
    QVERIFY(listening.listen(QHostAddress::Any, 0));
    quint16 closed;
    {
        QTcpServer s;
        QVERIFY(s.listen(QHostAddress::LocalHost, 0));
        closed = s.serverPort();
    }
    SilentPort silent;
    QVERIFY(silent.port());
    name.replace(QLatin1String("%L"), QString::number(listening.serverPort()))
        .replace(QLatin1String("%C"), QString::number(closed))
        .replace(QLatin1String("%S"), QString::number(silent.port()));
    QString text;
    QCOMPARE(ServerAddress::parse(name).probe(500, &text), reach);
    QVERIFY2(text.contains(said), qPrintable(text));
}

QTEST_GUILESS_MAIN(tst_serveraddress)
#include "tst_serveraddress.moc"
