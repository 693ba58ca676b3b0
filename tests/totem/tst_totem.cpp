// The ticket kiosk against the real server: numbers, the retry, the server
// away, the touch guard and the screen offscreen; its printers against a TCP
// listener standing for a receipt printer, a file standing for the device,
// and Qt's PDF output standing for a CUPS queue.
#include "base/IniFile.h"
#include "codificador/Codificador.h"
#include "data/TicketIssue.h"
#include "data/fb/Database.h"
#include "data/fb/ServerAddress.h"
#include "data/fb/Statement.h"
#include "data/fb/WallClock.h"
#include "perifericos/ConfigTotem.h"
#include "perifericos/EscPos.h"
#include "tests/support/ListStation.h"
#include "tests/support/TestServer.h"
#include "totem/ImpressoraCups.h"
#include "totem/JanelaTotem.h"
#include "totem/ServicoEmissao.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <memory>
#include <set>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A receipt printer on loopback: it answers each status request (DLE EOT n,
// wherever it comes in what it reads) with the byte it is given and keeps
// everything else it receives. On each connection it may stop answering
// after `respostas` requests, answer those after the first two from
// `depois`, or reset the connection (RST) once it has read `reiniciaApos`
// bytes of a job, as a printer that reboots mid-ticket.
class ImpressoraFalsa : public QObject {
public:
    explicit ImpressoraFalsa(QByteArray estado = QByteArray("\x12\x12", 2), int respostas = -1,
                             QByteArray depois = {}, int reiniciaApos = -1)
        : m_estado(std::move(estado)), m_depois(std::move(depois)), m_respostas(respostas),
          m_reiniciaApos(reiniciaApos)
    {
        m_servidor.listen(QHostAddress::LocalHost, 0);
        connect(&m_servidor, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_servidor.nextPendingConnection()) {
                auto conversa = std::make_shared<Conversa>();
                connect(s, &QTcpSocket::readyRead, this, [this, s, conversa] { ler(s, *conversa); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString endereco() const { return QStringLiteral("127.0.0.1:%1").arg(m_servidor.serverPort()); }
    QByteArray recebido;

private:
    struct Conversa {
        QByteArray pendente;
        int pedidos = 0;
        int lidos = 0;
    };
    void ler(QTcpSocket* s, Conversa& c)
    {
        c.pendente += s->readAll();
        while (!c.pendente.isEmpty()) {
            if (c.pendente[0] == '\x10') {
                if (c.pendente.size() < 3)
                    return;
                if (c.pendente[1] == '\x04') {
                    const QByteArray& fonte = c.pedidos >= 2 && !m_depois.isEmpty() ? m_depois : m_estado;
                    const int n = c.pendente[2] == 1 ? 0 : 1;
                    if ((m_respostas < 0 || c.pedidos < m_respostas) && n < fonte.size())
                        s->write(fonte.mid(n, 1));
                    ++c.pedidos;
                    c.pendente.remove(0, 3);
                    continue;
                }
            }
            if (m_reiniciaApos >= 0 && c.lidos == m_reiniciaApos) {
                // Closed with data unread and no lingering: the peer gets RST.
                const linger l{1, 0};
                ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
                s->abort();
                return;
            }
            recebido += c.pendente[0];
            ++c.lidos;
            c.pendente.remove(0, 1);
        }
    }

    QTcpServer m_servidor;
    QByteArray m_estado;
    QByteArray m_depois;
    int m_respostas;
    int m_reiniciaApos;
};

// A printer that takes the TCP connection and then reads nothing: the kernel
// completes the handshake and buffers what comes, nobody ever takes it.
class ImpressoraSurda {
public:
    ImpressoraSurda()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), n) == 0 && ::listen(m_fd, 8) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            m_porta = ntohs(a.sin_port);
    }
    ~ImpressoraSurda()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ImpressoraSurda(const ImpressoraSurda&) = delete;
    ImpressoraSurda& operator=(const ImpressoraSurda&) = delete;
    QString endereco() const { return QStringLiteral("127.0.0.1:%1").arg(m_porta); }

private:
    int m_fd = -1;
    quint16 m_porta = 0;
};

// The printers the tests below put in front of the kiosk, by name.
struct Bancada {
    std::unique_ptr<ImpressoraFalsa> falsa;
    std::unique_ptr<ImpressoraSurda> surda;
    QString endereco;
    QByteArray recebido() const { return falsa ? falsa->recebido : QByteArray(); }
};

Bancada bancada(const QString& nome)
{
    Bancada b;
    const QByteArray pronta("\x12\x12", 2);
    if (nome == u"surda") {
        b.surda = std::make_unique<ImpressoraSurda>();
        b.endereco = b.surda->endereco();
        return b;
    }
    if (nome == u"desligada") {
        QTcpServer livre;
        livre.listen(QHostAddress::LocalHost, 0);
        b.endereco = QStringLiteral("127.0.0.1:%1").arg(livre.serverPort());
        return b;
    }
    if (nome == u"pronta")
        b.falsa = std::make_unique<ImpressoraFalsa>(pronta);
    else if (nome == u"sem papel")
        b.falsa = std::make_unique<ImpressoraFalsa>(QByteArray("\x12\x72", 2));
    else if (nome == u"papel acabando")
        b.falsa = std::make_unique<ImpressoraFalsa>(QByteArray("\x12\x1E", 2));
    else if (nome == u"tampa aberta")
        b.falsa = std::make_unique<ImpressoraFalsa>(QByteArray("\x1A\x12", 2));
    else if (nome == u"não responde ao estado")
        b.falsa = std::make_unique<ImpressoraFalsa>(QByteArray());
    else if (nome == u"para de responder depois do estado")
        b.falsa = std::make_unique<ImpressoraFalsa>(pronta, 2);
    else if (nome == u"sem papel no meio")
        b.falsa = std::make_unique<ImpressoraFalsa>(pronta, -1, QByteArray("\x12\x72", 2));
    else if (nome == u"reinicia no meio")
        b.falsa = std::make_unique<ImpressoraFalsa>(pronta, -1, QByteArray(), 32);
    b.endereco = b.falsa->endereco();
    return b;
}

// A blocking send run off the test's thread, so the listener is served meanwhile.
escpos::Resultado enviarServindo(const QString& endereco, const QByteArray& dados)
{
    // Written by the thread and read here after join(), so it needs no lock of its own. The atomic
    // flag only ends the waiting loop.
    escpos::Resultado r;
    std::atomic<bool> fim{false};
    // The fake printer's slots run in the test's thread. A blocking send from that thread would
    // wait for a status answer that could not be given until the send returned.
    std::thread t([&] {
        r = escpos::enviar(endereco, dados, 3000);
        fim = true;
    });
    // qWait() runs the event loop, which is what lets the fake printer accept, read and answer.
    while (!fim)
        QTest::qWait(5);
    t.join();
    QTest::qWait(50); // the listener reads what is still on its way
    return r;
}

escpos::Resultado escposTestar(const QString& endereco)
{
    escpos::Resultado r;
    std::atomic<bool> fim{false};
    std::thread t([&] {
        r = escpos::testar(endereco, 3000);
        fim = true;
    });
    while (!fim)
        QTest::qWait(5);
    t.join();
    return r;
}

// Takes ints because 0x80 or 0xFF in a list of char would be a narrowing error, and keeps zero
// bytes, at which a plain string literal would be cut: b({0x1D, 'V', 66, 0}) has four bytes.
QByteArray b(std::initializer_list<int> v)
{
    QByteArray out;
    for (int c : v)
        out += char(c);
    return out;
}

// Builds a ticket without the database. Its time of issue is fixed, so the printed line can be
// compared as the constant "09/03/2026 08:05"; the 30 seconds are not expected on paper.
Bilhete bilhete(const QString& tipo, int senha, int aFrente, bool prioridade = false,
                const QString& cabecalho = QStringLiteral("Clínica São José"))
{
    Bilhete x;
    x.cabecalho = cabecalho;
    x.tipo = tipo;
    x.senha = senha;
    x.aFrente = aFrente;
    x.prioridade = prioridade;
    x.emitidaEm = wallClock(QDate(2026, 3, 9), QTime(8, 5, 30));
    return x;
}

// A working configuration made in memory, with no file behind it. It sets neither printer nor list
// of types, so a test that needs these adds them. The ip given here is what the tickets carry in
// their IP column.
ConfigTotem configDe(const QString& banco, const QString& senha)
{
    ConfigTotem c;
    c.arquivo = QStringLiteral("(teste)");
    c.banco = banco;
    c.usuario = QStringLiteral("SYSDBA");
    c.senha = senha;
    c.ip = QStringLiteral("ENTRADA-1");
    c.cabecalho = QStringLiteral("Clínica Teste");
    // Short, so that the guard against repeated touches does not slow the tests; touchGuard() sets
    // a longer one.
    c.intervaloMs = 400;
    return c;
}

// Everything but the configuration keeps its default; tests that wait for a reconnection or a long
// press shorten those times afterwards.
JanelaTotem::Ajustes ajustesDe(const ConfigTotem& c)
{
    JanelaTotem::Ajustes a;
    a.config = c;
    return a;
}

// Searches by the visible text, which comes from the database, so it is of use only after the
// window has reported itself available. Null when no button has that name.
QPushButton* botao(const JanelaTotem& j, const QString& nome)
{
    for (QPushButton* p : j.botoesTipo())
        if (p->text() == nome)
            return p;
    return nullptr;
}

} // namespace

class tst_totem : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void numbersFollowTypeAndDay();
    void peopleAheadByPriority_data();
    void peopleAheadByPriority();
    void concurrentInsertIsRetried();
    void kiosksAtOnceNeverShareANumber();
    void serverKilledUnderIssuingKiosks();
    void consolesSeeEachEntrance();

    void configuration();
    void headerRefusesControlCharacters_data();
    void headerRefusesControlCharacters();
    void encodedConfiguration();

    void escposBytes_data();
    void escposBytes();
    void escposPrinterStatus_data();
    void escposPrinterStatus();
    void escposDeviceFile();
    void cupsToPdf();

    void buttonsFromTheDatabase();
    void touchShowsTheTicketWithoutAPrinter();
    void eightyOrMoreIsAChoiceOfItsOwn();
    void touchGuard();
    void doubleTapKeepsTheTicket();
    void feedbackWhileTheDatabaseWaits();
    void printedThroughEscpos();
    void printerOutOfPaperShowsTheTicket();
    void ticketNotTakenWholeIsToBeNotedDown_data();
    void ticketNotTakenWholeIsToBeNotedDown();
    void databaseAwayAndBack();
    void everyFormOfTheDatabaseName_data();
    void everyFormOfTheDatabaseName();
    void frozenServerReleasesTheKiosk();
    void pinEndsTheKiosk();

private:
    // Shorthand for one value from the shared database; tests with a private server ask that
    // server instead.
    QVariant scalar(const QString& sql, const QVariantList& p = {}) { return m_server->scalar(m_db, sql, p); }

    // Not owned: it points to the server that TestServer::instance() keeps.
    TestServer* m_server = nullptr;
    // The connection string of the shared database, not its file path.
    QString m_db;
};

void tst_totem::initTestCase()
{
    m_server = &TestServer::instance();
    // The three types stay for the whole run, because init() empties only the tickets. Tests refer
    // to them by number as well as by name: 1 CONSULTA, 2 EXAMES, 3 RETORNO.
    m_db = m_server->newDatabase(QStringLiteral("totem"));
    m_server->exec(m_db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('CONSULTA', 'CON', 1)");
    m_server->exec(m_db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('EXAMES', 'EXA', 2)");
    m_server->exec(m_db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('RETORNO', 'RET', 3)");
}

void tst_totem::init()
{
    // Qt Test calls init() before each test function and before each row of a data-driven one.
    m_server->exec(m_db, "DELETE FROM GUICHELISTA");
}

void tst_totem::numbersFollowTypeAndDay()
{
    // DATA holds the start of the day, not the time of issue, so tickets of one day share the same
    // value and can be selected by equality.
    const QDateTime hoje = wallClockDayStart(QDate::currentDate());
    // Yesterday's numbers and another type's do not count; today's waiting
    // tickets of the type are the ones ahead, those called are not.
    m_server->exec(m_db, "INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA) VALUES (1, ?, 1, 40)",
                   {hoje.addDays(-1)});
    m_server->exec(m_db, "INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA) VALUES (1, ?, 2, 9)",
                   {hoje});
    m_server->exec(
        m_db, "INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS) VALUES (1, ?, 1, 1, '1')",
        {hoje});
    // Type 1 now has numbers 1 and 2 today with different STATUS values. Both count for the next
    // number, which must be 3, but only one of them counts as waiting, so one is expected ahead.
    m_server->exec(
        m_db, "INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS) VALUES (1, ?, 1, 2, '3')",
        {hoje});
    Database db;
    db.DatabaseName = m_db;
    db.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + m_server->password()};
    // The Database is handed over unopened, so issuing has to work without a connection made
    // beforehand.
    const IssuedTicket a = issueTicket(db, {1, false, QStringLiteral("ENTRADA-2")});
    // The priority ticket gets 4 from the same sequence and finds two ahead: the one that was
    // waiting and the ticket just issued. Priority changes neither the number nor the count.
    const IssuedTicket p = issueTicket(db, {1, true, QString()});
    const IssuedTicket e = issueTicket(db, {2, false, QString()});
    QCOMPARE(a.number, 3);
    QCOMPARE(a.waitingAhead, 1);
    QCOMPARE(p.number, 4);
    QCOMPARE(p.waitingAhead, 2);
    // Type 2 goes on from its own 9, untouched by what type 1 issued.
    QCOMPARE(e.number, 10);
    QCOMPARE(a.day, hoje);
    const auto linha =
        m_server->rows(m_db, "SELECT DATA, PRIORIDADE, IP, DATAUSER1 FROM GUICHELISTA WHERE GUICHE = 1 "
                             "AND SENHA = 3");
    QCOMPARE(linha.size(), 1);
    QCOMPARE(linha[0][0].toDateTime(), hoje);
    QCOMPARE(linha[0][1].toString(), QStringLiteral("N"));
    QCOMPARE(linha[0][2].toString(), QStringLiteral("ENTRADA-2"));
    // The time handed to the kiosk must equal the stored one exactly, so it may not be finer than
    // what the column keeps; ticketStored() below depends on the same equality.
    QCOMPARE(linha[0][3].toDateTime(), a.issuedAt);
    QCOMPARE(scalar("SELECT PRIORIDADE FROM GUICHELISTA WHERE GUICHE = 1 AND SENHA = 4").toString(),
             QStringLiteral("S"));
    // isNull() would also hold for a missing row; the comparison before this one has shown that
    // the row exists.
    QVERIFY(scalar("SELECT IP FROM GUICHELISTA WHERE GUICHE = 1 AND SENHA = 4").isNull());
    QVERIFY(ticketStored(db, a));
    IssuedTicket outro = a;
    // One millisecond is enough to make it a different ticket. A number and day alone could match
    // a ticket that another kiosk stored.
    outro.issuedAt = a.issuedAt.addMSecs(1);
    QVERIFY(!ticketStored(db, outro));
}

void tst_totem::concurrentInsertIsRetried()
{
    // Another kiosk has taken number 1 and not yet committed: the insert is
    // refused by the unique index until it does, then number 2 is taken.
    Database outro;
    outro.DatabaseName = m_db;
    outro.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + m_server->password()};
    // Left open across the next steps: number 1 is taken but not visible to others until the
    // Commit() below.
    Transaction tr(&outro);
    const QDateTime hoje = wallClockDayStart(QDate::currentDate());
    Statement ins(
        &outro, tr.handle(),
        QStringLiteral("INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA) VALUES (1, :D, 1, 1)"));
    ins.execute(tr.handle(), {hoje});

    Database db;
    db.DatabaseName = m_db;
    db.Params = outro.Params;
    // Connected before the thread starts, so the short wait below is spent on issuing and not on
    // connecting.
    db.Open();
    IssuedTicket t;
    // In a thread of its own because the call does not return while the other transaction is open,
    // and it is this thread that must commit. Until join(), db and t belong to the emitting
    // thread.
    std::thread emissor([&] { t = issueTicket(db, {1, false, QString()}); });
    // Time for the insert to meet the open transaction. On a very slow machine it may come later;
    // it then finds number 1 committed and still takes 2, so the test does not fail by chance.
    QTest::qWait(150);
    tr.Commit();
    emissor.join();
    QCOMPARE(t.number, 2);
    // The other kiosk's ticket and this one: the refused attempts left no rows behind.
    QCOMPARE(scalar("SELECT COUNT(*) FROM GUICHELISTA WHERE GUICHE = 1").toInt(), 2);
}

void tst_totem::kiosksAtOnceNeverShareANumber()
{
    constexpr int kKiosks = 5;
    constexpr int kCada = 30;
    std::vector<std::thread> ts;
    // Sized before the threads start, and each thread appends only to its own inner vector, so no
    // lock is needed.
    std::vector<std::vector<int>> numeros(kKiosks);
    std::atomic<int> falhas{0};
    for (int k = 0; k < kKiosks; ++k)
        ts.emplace_back([&, k] {
            // One connection per thread, as each kiosk has its own.
            Database db;
            db.DatabaseName = m_db;
            db.Params = {QStringLiteral("user_name=SYSDBA"),
                         QStringLiteral("password=") + m_server->password()};
            for (int i = 0; i < kCada; ++i) {
                // Caught inside the thread, because an exception leaving a std::thread ends the
                // whole program. Failures are counted here and compared after the join.
                try {
                    numeros[size_t(k)].push_back(issueTicket(db, {3, false, QString()}).number);
                } catch (const AppError&) {
                    ++falhas;
                }
            }
        });
    for (auto& t : ts)
        t.join();
    QCOMPARE(falhas.load(), 0);
    // 5 kiosks with 30 tickets each make 150. A set of 150 means no number was given twice, and a
    // highest number of 150 means that none was skipped.
    std::set<int> todos;
    for (const auto& n : numeros)
        todos.insert(n.begin(), n.end());
    QCOMPARE(int(todos.size()), kKiosks * kCada);
    QCOMPARE(*todos.rbegin(), kKiosks * kCada);
    QCOMPARE(scalar("SELECT COUNT(DISTINCT SENHA) FROM GUICHELISTA WHERE GUICHE = 3").toInt(),
             kKiosks * kCada);
}

// Kiosks issuing as fast as they can while the server is killed and comes
// back: what each kiosk was handed to print or show is exactly what the
// database holds of it, however the commits that met the kill ended.
void tst_totem::serverKilledUnderIssuingKiosks()
{
    // Declared before the server so that it is destroyed after it: the server stops while its
    // folder still exists.
    QTemporaryDir dir;
    std::unique_ptr<TestServer> server = TestServer::startPrivate(dir.path());
    const QString db = server->newDatabase(QStringLiteral("morte"));
    server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('CONSULTA', 'CON', 1)");
    constexpr int kKiosks = 3;
    constexpr int kCada = 60;
    // What one kiosk asked for and got. The service works in its own thread, but these fields are
    // changed in the test's thread alone, so they need no lock. pedido is the number of the latest
    // request.
    struct Quiosque {
        std::unique_ptr<QThread> thread;
        ServicoEmissao* servico = nullptr;
        int pedido = 0;
        QList<int> entregues;
        QSet<int> respondidos;
    };
    // Given its full size at once: the lambdas below keep references to the elements, which
    // growing the vector would break.
    std::vector<Quiosque> qs(kKiosks);
    // Context object of the connections. It lives in the test's thread, so signals sent from the
    // service threads are queued to it and the lambdas run here one after another.
    QObject aqui;
    int total = 0;
    for (int k = 0; k < kKiosks; ++k) {
        Quiosque& q = qs[size_t(k)];
        ServicoEmissao::Ajustes a;
        a.banco = db;
        a.usuario = QStringLiteral("SYSDBA");
        a.senha = server->password();
        a.ip = QStringLiteral("K%1").arg(k);
        // Short, so that reconnecting after the restart does not use up the time allowed below.
        a.reconexaoMs = 100;
        q.thread = std::make_unique<QThread>();
        q.servico = new ServicoEmissao(a);
        q.servico->moveToThread(q.thread.get());
        // The service has been moved to the thread by now, so iniciar() runs there and not in the
        // test's thread.
        connect(q.thread.get(), &QThread::started, q.servico, &ServicoEmissao::iniciar);
        // Sends the kiosk's next request, queued into the service's thread. It is called only at
        // the start or after an answer, so each kiosk has one request open at a time.
        auto proximo = [&q] {
            const int pedido = ++q.pedido;
            QMetaObject::invokeMethod(q.servico, "emitir", Qt::QueuedConnection, Q_ARG(int, pedido),
                                      Q_ARG(int, 1), Q_ARG(bool, false));
        };
        connect(q.servico, &ServicoEmissao::emitida, &aqui, [&, proximo](int pedido, const IssuedTicket& t) {
            QVERIFY(!q.respondidos.contains(pedido)); // one answer per touch
            q.respondidos << pedido;
            q.entregues << t.number;
            ++total;
            // The chain ends at 60 tickets, which is why the total can be awaited as an exact
            // number below.
            if (q.entregues.size() < kCada)
                proximo();
        });
        // A refusal answers the request but delivers no number, so a new request follows under a
        // new id and pedido may end above 60. The 10 ms keep a kiosk from spinning while the
        // server is away.
        connect(q.servico, &ServicoEmissao::recusada, &aqui, [&, proximo](int pedido, const QString&) {
            QVERIFY(!q.respondidos.contains(pedido));
            q.respondidos << pedido;
            QTimer::singleShot(10, &aqui, proximo);
        });
        // The signal can come again after a reconnection. Only the first one may start the chain,
        // or two chains would run side by side in the same kiosk.
        connect(q.servico, &ServicoEmissao::disponivel, &aqui, [&q, proximo] {
            if (q.pedido == 0)
                proximo();
        });
        q.thread->start();
    }
    // Half of the 180 tickets, so that the kiosks are still issuing at full speed when the server
    // goes.
    QTRY_VERIFY_WITH_TIMEOUT(total >= kKiosks * kCada / 2, 30000);
    server->stop();
    // Long enough for several reconnection attempts, 100 ms apart, to fail.
    QTest::qWait(500);
    server->start();
    QTRY_COMPARE_WITH_TIMEOUT(total, kKiosks * kCada, 60000);
    for (Quiosque& q : qs) {
        QTRY_COMPARE(q.respondidos.size(), q.pedido); // nothing left uncertain
        // Blocks until encerrar() has run in the service's own thread, whose event loop must still
        // be working for that; quit() therefore comes after it.
        QMetaObject::invokeMethod(q.servico, &ServicoEmissao::encerrar, Qt::BlockingQueuedConnection);
        q.thread->quit();
        q.thread->wait();
        // Deleted only after wait(): the thread has ended, so nothing else can be using the
        // service.
        delete q.servico;
    }
    QSet<int> todos;
    for (int k = 0; k < kKiosks; ++k) {
        QList<int> noBanco;
        // The IP column tells the kiosks apart. A ticket stored but reported as refused would be
        // extra in this list, and one delivered but lost with the server would be missing from it.
        for (const QVariantList& l :
             server->rows(db, "SELECT SENHA FROM GUICHELISTA WHERE IP = ? ORDER BY SENHA",
                          {QStringLiteral("K%1").arg(k)}))
            noBanco << l[0].toInt();
        QList<int> entregues = qs[size_t(k)].entregues;
        std::sort(entregues.begin(), entregues.end());
        QCOMPARE(entregues, noBanco);
        for (int n : entregues)
            todos << n;
    }
    // The lists were compared kiosk by kiosk; this adds that no number went to two kiosks.
    QCOMPARE(todos.size(), kKiosks * kCada);
}

// Two entrances' kiosks on one database: a console whose ip_filtro names one
// entrance lists that entrance's tickets, as it reads the tickets of any issuer.
void tst_totem::consolesSeeEachEntrance()
{
    Database db;
    db.DatabaseName = m_db;
    db.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + m_server->password()};
    for (const char* ip : {"NORTE", "SUL", "NORTE", "SUL", "NORTE"})
        issueTicket(db, {1, false, QString::fromLatin1(ip)});
    QTemporaryDir dir;
    QFile ini(dir.filePath(QStringLiteral("config.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[chamador]\r\nip_filtro=NORTE\r\n");
    ini.close();
    Station console(m_db, m_server->password());
    dbwork::sync(console.lists.openQueueTypes());
    dbwork::sync(console.lists.rebuildDayConditions(IniFile(dir.path(), QStringLiteral("config.ini")),
                                                    QStringLiteral("0"), QDate::currentDate()));
    QCOMPARE(senhas(console.lists.GUICHE), (QList<int>{1, 3, 5}));
}

void tst_totem::configuration()
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("totem.conf")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Written on this system: UTF-8, LF line ends.
    f.write("[sgbd]\nfatura=localhost/3050:/dados/fila.fdb\nusuario=TOTEM1\nsenha=segredo\n"
            "[totem]\nip=ENTRADA-2\ntipos=3, 1,3\nprioridade=S\nordem_prioridade=sim\nintervalo=1.5\n"
            "cabecalho=Clínica São José\nlogo=logo.png\npin=1234\n"
            "[impressora]\ntipo=escpos\nendereco=192.168.0.50:9100\n");
    f.close();
    ConfigTotem c = ConfigTotem::ler(f.fileName());
    QCOMPARE(c.erros, QStringList());
    QCOMPARE(c.banco, QStringLiteral("localhost/3050:/dados/fila.fdb"));
    QCOMPARE(c.usuario, QStringLiteral("TOTEM1"));
    QCOMPARE(c.senha, QStringLiteral("segredo"));
    QCOMPARE(c.ip, QStringLiteral("ENTRADA-2"));
    QCOMPARE(c.tipos, (QList<int>{3, 1}));
    QVERIFY(c.prioridade);
    QVERIFY(c.ordemPrioridade);
    QCOMPARE(c.intervaloMs, 1500);
    QCOMPARE(c.cabecalho, QStringLiteral("Clínica São José"));
    QCOMPARE(c.logo, dir.filePath(QStringLiteral("logo.png")));
    QCOMPARE(c.impressora, ConfigTotem::Impressora::EscPos);
    QCOMPARE(c.endereco, QStringLiteral("192.168.0.50:9100"));
    // A PIN in clear is refused, never used.
    QVERIFY(c.pin.isEmpty());
    QCOMPARE(c.avisos.size(), 1);

    // Windows-1252, as the stations write their files.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[sgbd]\r\nfatura=/d.fdb\r\n[totem]\r\ncabecalho=Cl\xEDnica\r\ntipos=1,x\r\nintervalo=99\r\n"
            "[impressora]\r\ntipo=laser\r\n");
    f.close();
    c = ConfigTotem::ler(f.fileName());
    QCOMPARE(c.cabecalho, QStringLiteral("Clínica"));
    QVERIFY(!c.ordemPrioridade); // issue order unless told
    QCOMPARE(c.erros.size(), 3); // the type "x", the interval, the printer kind
    QCOMPARE(ConfigTotem::ler(dir.filePath(QStringLiteral("nenhum.conf"))).erros.size(), 1);

    const QString pin = codificarPin(QStringLiteral("4321"));
    QVERIFY(pinValido(pin));
    QVERIFY(!pin.contains(QStringLiteral("4321")));
    QVERIFY(conferePin(pin, QStringLiteral("4321")));
    QVERIFY(!conferePin(pin, QStringLiteral("4322")));
    QVERIFY(!conferePin(pin, QString()));
    QVERIFY(codificarPin(QStringLiteral("4321")) != pin); // salted
}

// The screen would show a control character as a box: the header is
// refused, the key named, as the other settings' errors do.
void tst_totem::headerRefusesControlCharacters_data()
{
    QTest::addColumn<QByteArray>("cabecalho");
    QTest::addColumn<QString>("erro");
    QTest::newRow("ESC") << QByteArray("Cl\x1Bnica")
                         << "cabecalho: traz um caractere de controle (código 27) "
                            "na posição 3";
    QTest::newRow("tabulação no meio") << QByteArray("Clínica\tSão José")
                                       << "cabecalho: traz um caractere de controle (código 9) na posição 8";
    QTest::newRow("DEL") << QByteArray("Clinica\x7F")
                         << "cabecalho: traz um caractere de controle (código 127)";
    QTest::newRow("C1 em UTF-8") << QByteArray("Cl\xC2\x85nica")
                                 << "cabecalho: traz um caractere de controle (código 133)";
    QTest::newRow("texto comum") << QByteArray("Clínica São José — Unidade 2") << QString();
}

void tst_totem::headerRefusesControlCharacters()
{
    QFETCH(QByteArray, cabecalho);
    QFETCH(QString, erro);
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("totem.conf")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[sgbd]\nfatura=/d.fdb\n[totem]\ncabecalho=" + cabecalho + "\n");
    f.close();
    const ConfigTotem c = ConfigTotem::ler(f.fileName());
    if (erro.isEmpty()) {
        QCOMPARE(c.erros, QStringList());
        QCOMPARE(c.cabecalho, QString::fromUtf8(cabecalho));
        return;
    }
    QCOMPARE(c.erros.size(), 1);
    QVERIFY2(c.erros[0].startsWith(erro), qPrintable(c.erros[0]));
    QVERIFY(c.cabecalho.isEmpty());
}

void tst_totem::encodedConfiguration()
{
    // The station's encoded form (cripto=T): user, password and database
    // decoded with "chave", itself decoded by the installation key.
    QTemporaryDir dir;
    const QString instalacao = QStringLiteral("chaveinstalacao");
    const QString usuario = QStringLiteral("TOTEM1");
    const QString senha = QStringLiteral("s3gredo");
    const QString banco = QStringLiteral("servidor/3050:/dados/fila.fdb");
    // The key is made for these three texts, which are then encoded with it below.
    const QString chave = codificador::generateKey(instalacao, {usuario, senha, banco});
    // Written to the same folder as totem.conf; ler() is given only the path of totem.conf and has
    // to find the installation key from there.
    QFile i(dir.filePath(QStringLiteral("instalacao.ini")));
    QVERIFY(i.open(QIODevice::WriteOnly));
    i.write("[instalacao]\r\nchave_instalacao=" + instalacao.toLatin1() + "\r\n");
    i.close();
    QFile f(dir.filePath(QStringLiteral("totem.conf")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The encoded values are written as raw bytes. Reading goes the other way round: the
    // installation key decodes "chave", and that key decodes user, password and database.
    f.write("[sgbd]\r\nusuario=" + codificador::encode(usuario, chave).bytes +
            "\r\nsenha=" + codificador::encode(senha, chave).bytes +
            "\r\nfatura=" + codificador::encode(banco, chave).bytes +
            "\r\ncripto=T\r\nchave=" + codificador::encode(chave, instalacao).bytes + "\r\n");
    f.close();
    ConfigTotem c = ConfigTotem::ler(f.fileName());
    QCOMPARE(c.erros, QStringList());
    QCOMPARE(c.usuario, usuario);
    QCOMPARE(c.senha, senha);
    QCOMPARE(c.banco, banco);

    // Without "chave" the key would have to be typed: a kiosk cannot.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[sgbd]\r\nusuario=x\r\nsenha=y\r\nfatura=z\r\ncripto=S\r\n");
    f.close();
    // Reported as one error, where asking for the key would leave an unattended screen waiting.
    QCOMPARE(ConfigTotem::ler(f.fileName()).erros.size(), 1);
}

void tst_totem::escposBytes_data()
{
    QTest::addColumn<Bilhete>("bilhete");
    QTest::addColumn<QImage>("logo");
    QTest::addColumn<QByteArray>("esperado");
    const QByteArray inicio = b({0x1B, '@', 0x1B, 't', 16, 0x1B, 'a', 1});
    const QByteArray fim = b({0x1B, 'd', 4, 0x1D, 'V', 66, 0});
    const QByteArray grande = b({0x1D, '!', 0x11});
    const QByteArray enorme = b({0x1D, '!', 0x77});
    const QByteArray normal = b({0x1D, '!', 0x00});
    const QByteArray negrito = b({0x1B, 'E', 1});
    const QByteArray semNegrito = b({0x1B, 'E', 0});
    QTest::newRow("com cabeçalho, acentos em Windows-1252")
        << bilhete(QStringLiteral("CONSULTA"), 7, 2) << QImage()
        << inicio + negrito + "Cl\xEDnica S\xE3o Jos\xE9\n" + semNegrito + "\n" + grande + "CONSULTA\n" +
               enorme + "007\n" + normal + "\n09/03/2026 08:05\n2 pessoas na sua frente\n" + fim;
    QTest::newRow("prioritária, ninguém à frente, número de 4 algarismos")
        << bilhete(QStringLiteral("EXAMES"), 1234, 0, true, QString()) << QImage()
        << inicio + "\n" + grande + "EXAMES\nPRIORIT\xC1RIO\n" + enorme + "1234\n" + normal +
               "\n09/03/2026 08:05\nNingu\xE9m na sua frente\n" + fim;
    // A control byte in a name from the database or the configuration is
    // printed as a blank, never sent as a command.
    QTest::newRow("bytes de controle viram brancos")
        << bilhete(QStringLiteral("RAIO\x1B@X"), 12, 1, false,
                   QStringLiteral("A\x1D"
                                  "V"))
        << QImage()
        << inicio + negrito + "A V\n" + semNegrito + "\n" + grande + "RAIO @X\n" + enorme + "012\n" + normal +
               "\n09/03/2026 08:05\n1 pessoa na sua frente\n" + fim;
    // The logo as a raster of dark dots, the leftmost dot in the highest bit,
    // rows padded to whole bytes; transparent is not printed.
    QImage logo(10, 2, QImage::Format_ARGB32);
    logo.fill(Qt::white);
    logo.setPixel(0, 0, qRgb(0, 0, 0));
    logo.setPixel(9, 0, qRgb(40, 40, 40));
    logo.setPixel(1, 1, qRgb(0, 0, 0));
    logo.setPixel(2, 1, qRgba(0, 0, 0, 0));
    QTest::newRow("logotipo") << bilhete(QStringLiteral("CONSULTA"), 3, 0, false, QString()) << logo
                              << inicio + b({0x1D, 'v', '0', 0, 2, 0, 2, 0, 0x80, 0x40, 0x40, 0x00}) + "\n" +
                                     "\n" + grande + "CONSULTA\n" + enorme + "003\n" + normal +
                                     "\n09/03/2026 08:05\nNingu\xE9m na sua frente\n" + fim;
    // Dots that would spell a status request (DLE EOT) lose one: the printer
    // would answer it in the middle of the job.
    QImage dle(16, 1, QImage::Format_ARGB32);
    dle.fill(Qt::white);
    dle.setPixel(3, 0, qRgb(0, 0, 0));
    dle.setPixel(13, 0, qRgb(0, 0, 0));
    QTest::newRow("logotipo sem pedido de estado nos pontos")
        << bilhete(QStringLiteral("CONSULTA"), 3, 0, false, QString()) << dle
        << inicio + b({0x1D, 'v', '0', 0, 2, 0, 1, 0, 0x00, 0x04}) + "\n" + "\n" + grande + "CONSULTA\n" +
               enorme + "003\n" + normal + "\n09/03/2026 08:05\nNingu\xE9m na sua frente\n" + fim;
}

void tst_totem::escposBytes()
{
    QFETCH(Bilhete, bilhete);
    QFETCH(QImage, logo);
    QFETCH(QByteArray, esperado);
    const QByteArray job = escpos::trabalho(bilhete, logo);
    // Compared as hexadecimal so that a failure shows readable bytes instead of control
    // characters.
    QCOMPARE(job.toHex(' '), esperado.toHex(' '));
    // What reaches the printer is the job, byte for byte, after the status requests.
    ImpressoraFalsa impressora;
    // The default fake printer reports ready, so the job is sent whole and no warning comes back.
    const escpos::Resultado r = enviarServindo(impressora.endereco(), job);
    QVERIFY(r.impresso);
    QCOMPARE(r.aviso, QString());
    QCOMPARE(impressora.recebido.toHex(' '), esperado.toHex(' '));
}

// Printed only when the printer took the whole ticket and said so; every
// other end is told to the reception as what to do, never as the socket's
// words.
void tst_totem::escposPrinterStatus_data()
{
    QTest::addColumn<QString>("impressora");
    QTest::addColumn<bool>("impresso");
    QTest::addColumn<QString>("aviso");    // for the log: its start
    QTest::addColumn<QString>("recepcao"); // for the screen: its start
    QTest::addColumn<int>("recebidos");    // bytes of the job the printer read; -1: all of it
    QTest::newRow("pronta") << "pronta" << true << QString() << QString() << -1;
    QTest::newRow("sem papel") << "sem papel" << false << "impressora sem papel"
                               << "a impressora está sem papel: coloque uma bobina nova" << 0;
    QTest::newRow("papel acabando") << "papel acabando" << true << "o papel da impressora está acabando"
                                    << "o papel da impressora está acabando: tenha uma bobina" << -1;
    QTest::newRow("tampa aberta") << "tampa aberta" << false << "impressora fora de linha (tampa aberta?)"
                                  << "a impressora está com a tampa aberta ou fora de linha" << 0;
    // What does not answer now would print the ticket later, in front of
    // the next person: it is not sent.
    QTest::newRow("não responde ao estado")
        << "não responde ao estado" << false << "a impressora em 127.0.0.1:"
        << "a impressora não responde: verifique se está ligada e com papel" << 0;
    QTest::newRow("aceita a conexão e não lê nada")
        << "surda" << false << "a impressora em 127.0.0.1:"
        << "a impressora não responde: verifique se está ligada e com papel" << 0;
    QTest::newRow("recebe a senha e não confirma")
        << "para de responder depois do estado" << false << "a impressora em 127.0.0.1:"
        << "a impressora não responde: verifique se está ligada e com papel" << -1;
    QTest::newRow("reinicia no meio da senha")
        << "reinicia no meio" << false << "a impressora em 127.0.0.1:"
        << "a impressora parou no meio da senha: verifique o papel" << 32;
    QTest::newRow("fica sem papel no meio da senha")
        << "sem papel no meio" << false << "impressora sem papel"
        << "a impressora está sem papel: coloque uma bobina nova" << -1;
    QTest::newRow("desligada") << "desligada" << false << "a impressora não responde em 127.0.0.1:"
                               << "a impressora não atende na rede: verifique se está ligada" << 0;
}

void tst_totem::escposPrinterStatus()
{
    QFETCH(QString, impressora);
    QFETCH(bool, impresso);
    QFETCH(QString, aviso);
    QFETCH(QString, recepcao);
    QFETCH(int, recebidos);
    const Bancada p = bancada(impressora);
    const QByteArray job = escpos::trabalho(bilhete(QStringLiteral("CONSULTA"), 1, 0));
    QVERIFY(job.size() > 32);
    const escpos::Resultado r = enviarServindo(p.endereco, job);
    QCOMPARE(r.impresso, impresso);
    QVERIFY2(aviso.isEmpty() ? r.aviso.isEmpty() : r.aviso.startsWith(aviso), qPrintable(r.aviso));
    QVERIFY2(recepcao.isEmpty() ? r.recepcao.isEmpty() : r.recepcao.startsWith(recepcao),
             qPrintable(r.recepcao));
    QCOMPARE(p.recebido(), recebidos < 0 ? job : job.left(recebidos));
    // Asked without a job, the printer says the same of itself.
    const bool parada = impressora == u"sem papel" || impressora == u"tampa aberta" ||
                        impressora == u"não responde ao estado" || impressora == u"surda" ||
                        impressora == u"desligada";
    QCOMPARE(escposTestar(p.endereco).impresso, !parada);
}

void tst_totem::escposDeviceFile()
{
    QTemporaryDir dir;
    const QString lp = dir.filePath(QStringLiteral("lp0"));
    // The file has to exist beforehand, as a device would; the temporary QFile closes it again at
    // once.
    QFile(lp).open(QIODevice::WriteOnly);
    const QByteArray job = escpos::trabalho(bilhete(QStringLiteral("CONSULTA"), 5, 0));
    QVERIFY(escpos::enviar(lp, job).impresso);
    QFile f(lp);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Exactly the job: a device path gets no status requests, which would otherwise stand in front
    // of it.
    QCOMPARE(f.readAll(), job);
    // A missing device must fail. Creating a plain file under that name would report a print that
    // never happened.
    const escpos::Resultado faltando = escpos::enviar(dir.filePath(QStringLiteral("lp9")), job);
    QVERIFY(!faltando.impresso);
    QVERIFY2(faltando.aviso.contains(QStringLiteral("não encontrada")), qPrintable(faltando.aviso));
    // No printer listening: a clear failure, soon.
    QTcpServer livre;
    // Listening for a moment yields a port that was free; once closed, nobody answers on it.
    livre.listen(QHostAddress::LocalHost, 0);
    const QString endereco = QStringLiteral("127.0.0.1:%1").arg(livre.serverPort());
    livre.close();
    const escpos::Resultado semImpressora = escpos::enviar(endereco, job, 2000);
    QVERIFY(!semImpressora.impresso);
    QVERIFY2(semImpressora.aviso.contains(QStringLiteral("não responde")), qPrintable(semImpressora.aviso));
}

void tst_totem::cupsToPdf()
{
#ifndef FILA_PDFTOTEXT
    QSKIP("pdftotext (poppler-utils) is not installed");
#else
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("senha.pdf"));
    QImage logo(80, 40, QImage::Format_RGB32);
    logo.fill(Qt::black);
    // With a PDF path given, the ticket goes to that file and the empty queue name is not looked
    // up.
    const ResultadoImpressao r =
        cups::imprimir(bilhete(QStringLiteral("CONSULTA"), 7, 2, true), logo, QString(), pdf);
    QVERIFY(r.impresso);
    QProcess p;
    p.start(QStringLiteral(FILA_PDFTOTEXT), {pdf, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(10000));
    const QString texto = QString::fromUtf8(p.readAllStandardOutput());
    // Checks the words that reach the page, accents included, and not their place or size.
    for (const QString& parte :
         {QStringLiteral("Clínica São José"), QStringLiteral("CONSULTA"), QStringLiteral("PRIORITÁRIO"),
          QStringLiteral("007"), QStringLiteral("09/03/2026 08:05"),
          QStringLiteral("2 pessoas na sua frente")})
        QVERIFY2(texto.contains(parte), qPrintable(parte + QStringLiteral(" not in: ") + texto));
    // Without a PDF path the queue must exist. The name is made up, so the test needs no printer
    // on the machine.
    const ResultadoImpressao semFila = cups::imprimir(bilhete(QStringLiteral("CONSULTA"), 7, 2), QImage(),
                                                      QStringLiteral("fila-que-nao-existe"));
    QVERIFY(!semFila.impresso);
    QVERIFY(semFila.aviso.contains(QStringLiteral("não existe")));
#endif
}

void tst_totem::buttonsFromTheDatabase()
{
    ConfigTotem c = configDe(m_db, m_server->password());
    // Expected as RETORNO, then CONSULTA: the list sets the order, and the unknown type is left
    // out without disturbing the others.
    c.tipos = {3, 9, 1}; // 9 is not in GUICHE
    JanelaTotem j(ajustesDe(c));
    j.resize(1080, 1920);
    j.show();
    QSignalSpy pronto(&j, &JanelaTotem::disponibilidadeMudou);
    // The buttons come from the database, so they can be looked up only after the first
    // availability signal.
    QVERIFY(pronto.wait(10000));
    QCOMPARE(j.botoesTipo().size(), 2);
    QCOMPARE(j.botoesTipo()[0]->text(), QStringLiteral("RETORNO"));
    QCOMPARE(j.botoesTipo()[1]->text(), QStringLiteral("CONSULTA"));
    QVERIFY(!j.botaoPrioridade()->isVisible()); // priority is off in this configuration
    for (const QSize& tela : {QSize(1080, 1920), QSize(1920, 1080), QSize(768, 1024)}) {
        j.resize(tela);
        // Lets the resize reach the layout, so that the fonts measured below belong to the new
        // size.
        QCoreApplication::processEvents();
        for (QPushButton* p : j.botoesTipo()) {
            QVERIFY(p->isEnabled());
            QVERIFY(p->accessibleName().startsWith(QStringLiteral("Senha para ")));
            // QFontInfo tells the font really in use, which can differ from the one requested.
            // Below 48 pixels the names would be too small for the kiosk.
            QVERIFY2(QFontInfo(p->font()).pixelSize() >= 48,
                     qPrintable(QString::number(QFontInfo(p->font()).pixelSize())));
        }
    }
    // Without a list, every type by name.
    c.tipos.clear();
    c.prioridade = true;
    JanelaTotem todos(ajustesDe(c));
    todos.show();
    QSignalSpy prontoTodos(&todos, &JanelaTotem::disponibilidadeMudou);
    QVERIFY(prontoTodos.wait(10000));
    QStringList nomes;
    for (QPushButton* p : todos.botoesTipo())
        nomes << p->text();
    QCOMPARE(nomes,
             (QStringList{QStringLiteral("CONSULTA"), QStringLiteral("EXAMES"), QStringLiteral("RETORNO")}));
    QVERIFY(todos.botaoPrioridade()->isVisible());
    QCOMPARE(todos.botaoPrioridade()->accessibleName(), QStringLiteral("Atendimento prioritário"));
}

// Waiting today at type 1: an ordinary ticket, a priority one and one aged
// 80 or more; not counted: a priority ticket already called and one of
// another type. Where the reception serves by priority, a priority ticket
// is behind only those of its rank or above; elsewhere, behind everyone.
void tst_totem::peopleAheadByPriority_data()
{
    QTest::addColumn<bool>("levelColumn");
    QTest::addColumn<bool>("priorityOrder");
    QTest::addColumn<int>("level"); // 0: an ordinary ticket
    QTest::addColumn<int>("ahead");
    QTest::newRow("issue order: ordinary") << true << false << 0 << 3;
    QTest::newRow("issue order: priority") << true << false << 1 << 3;
    QTest::newRow("issue order: 80+") << true << false << 2 << 3;
    QTest::newRow("priority order: ordinary") << true << true << 0 << 3;
    QTest::newRow("priority order: priority") << true << true << 1 << 2;
    QTest::newRow("priority order: 80+") << true << true << 2 << 1;
    QTest::newRow("no level column: 80+ is priority") << false << true << 2 << 2;
    QTest::newRow("no level column: ordinary") << false << true << 0 << 3;
}

void tst_totem::peopleAheadByPriority()
{
    QFETCH(bool, levelColumn);
    QFETCH(bool, priorityOrder);
    QFETCH(int, level);
    QFETCH(int, ahead);
    const QString db = m_server->newDatabase(QStringLiteral("nivel"));
    m_server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('CONSULTA', 'CON', 1)");
    m_server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('EXAMES', 'EXA', 2)");
    const QDateTime hoje = wallClockDayStart(QDate::currentDate());
    const QString insert = QStringLiteral(
        "INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, NIVEL_PRIORIDADE) "
        "VALUES (1, ?, ?, ?, ?, ?, ?)");
    const QList<QVariantList> earlier{{hoje, 1, 1, QVariant(), QStringLiteral("N"), QVariant()},
                                      {hoje, 1, 2, QStringLiteral("3"), QStringLiteral("S"), 1},
                                      {hoje, 1, 3, QVariant(), QStringLiteral("S"), 2},
                                      {hoje, 1, 4, QStringLiteral("1"), QStringLiteral("S"), 2},
                                      {hoje, 2, 1, QVariant(), QStringLiteral("S"), 2}};
    for (const QVariantList& row : earlier)
        m_server->exec(db, insert, row);
    if (!levelColumn) {
        m_server->exec(db, "DROP INDEX GUICHELISTA_LISTA_PRIOR");
        m_server->exec(db, "DROP INDEX GUICHELISTA_LISTA_TIPO_PRIOR");
        m_server->exec(db, "ALTER TABLE GUICHELISTA DROP NIVEL_PRIORIDADE");
    }
    Database conexao;
    conexao.DatabaseName = db;
    conexao.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + m_server->password()};
    TicketRequest pedido{1, level > 0, QString()};
    pedido.level = level;
    pedido.priorityOrder = priorityOrder;
    const IssuedTicket t = issueTicket(conexao, pedido);
    QCOMPARE(t.number, 5);
    QCOMPARE(t.waitingAhead, ahead);
    QCOMPARE(t.priority, level > 0);
    // PRIORIDADE 'S' for every priority ticket, so that a station that does
    // not know the level still sees one; the level beside it.
    QCOMPARE(
        m_server->scalar(db, "SELECT PRIORIDADE FROM GUICHELISTA WHERE GUICHE = 1 AND SENHA = 5").toString(),
        level > 0 ? QStringLiteral("S") : QStringLiteral("N"));
    if (levelColumn) {
        const QVariant nivel =
            m_server->scalar(db, "SELECT NIVEL_PRIORIDADE FROM GUICHELISTA WHERE GUICHE = 1 AND SENHA = 5");
        QCOMPARE(nivel.isNull(), level == 0);
        QCOMPARE(nivel.toInt(), level);
    }
}

// "80 anos ou mais" beside "Atendimento prioritário", one or the other,
// under the groups the law names; the ticket is stored at its level and
// counts the people ahead as the stations will call them.
void tst_totem::eightyOrMoreIsAChoiceOfItsOwn()
{
    const QDateTime hoje = wallClockDayStart(QDate::currentDate());
    const QString insert =
        QStringLiteral("INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, PRIORIDADE, "
                       "NIVEL_PRIORIDADE) VALUES (1, ?, 2, ?, ?, ?)");
    m_server->exec(m_db, insert, {hoje, 1, QStringLiteral("N"), QVariant()});
    m_server->exec(m_db, insert, {hoje, 2, QStringLiteral("S"), 1});
    m_server->exec(m_db, insert, {hoje, 3, QStringLiteral("S"), 2});
    ConfigTotem c = configDe(m_db, m_server->password());
    c.prioridade = true;
    c.ordemPrioridade = true;
    JanelaTotem::Ajustes a = ajustesDe(c);
    a.bilheteSurdoMs = 0;
    JanelaTotem j(a);
    j.resize(1080, 1920);
    j.show();
    QSignalSpy pronto(&j, &JanelaTotem::disponibilidadeMudou);
    QVERIFY(pronto.wait(10000));
    QVERIFY(j.botaoOitenta()->isVisible());
    bool grupos = false;
    for (QLabel* l : j.findChildren<QLabel*>())
        grupos = grupos ||
                 (l->isVisible() && l->text().contains(QStringLiteral("transtorno do espectro autista")) &&
                  l->text().contains(QStringLiteral("doadores de sangue")) &&
                  l->text().contains(QStringLiteral("lactantes")));
    QVERIFY(grupos);

    QTest::mouseClick(j.botaoPrioridade(), Qt::LeftButton);
    QTest::mouseClick(j.botaoOitenta(), Qt::LeftButton);
    QVERIFY(j.botaoOitenta()->isChecked());
    QVERIFY(!j.botaoPrioridade()->isChecked());
    QSignalSpy mostrado(&j, &JanelaTotem::bilheteMostrado);
    QTest::mouseClick(botao(j, QStringLiteral("EXAMES")), Qt::LeftButton);
    QVERIFY(mostrado.wait(10000));
    const QString texto = j.textoBilhete();
    QVERIFY2(texto.contains(QStringLiteral("EXAMES — Prioritário")), qPrintable(texto));
    QVERIFY2(texto.contains(QStringLiteral("1 pessoa na sua frente")), qPrintable(texto));
    QVERIFY(!j.botaoOitenta()->isChecked());
    const auto linha = m_server->rows(
        m_db, "SELECT PRIORIDADE, NIVEL_PRIORIDADE FROM GUICHELISTA WHERE GUICHE = 2 AND SENHA = 4");
    QCOMPARE(linha.size(), 1);
    QCOMPARE(linha[0][0].toString(), QStringLiteral("S"));
    QCOMPARE(linha[0][1].toInt(), 2);
}

void tst_totem::touchShowsTheTicketWithoutAPrinter()
{
    ConfigTotem c = configDe(m_db, m_server->password());
    c.prioridade = true;
    JanelaTotem::Ajustes a = ajustesDe(c);
    a.bilheteSurdoMs = 0;
    JanelaTotem j(a);
    j.resize(1080, 1920);
    j.show();
    QSignalSpy pronto(&j, &JanelaTotem::disponibilidadeMudou);
    QVERIFY(pronto.wait(10000));
    QSignalSpy mostrado(&j, &JanelaTotem::bilheteMostrado);
    QTest::mouseClick(j.botaoPrioridade(), Qt::LeftButton);
    QTest::mouseClick(botao(j, QStringLiteral("EXAMES")), Qt::LeftButton);
    QVERIFY(mostrado.wait(10000));
    QCOMPARE(mostrado.at(0).at(2).toBool(), false);
    QVERIFY(j.mostrandoBilhete());
    const QString texto = j.textoBilhete();
    QVERIFY2(texto.contains(QStringLiteral("EXAMES — Prioritário")), qPrintable(texto));
    QVERIFY(texto.contains(QStringLiteral("\n001\n")));
    QVERIFY(texto.contains(QStringLiteral("Anote o número")));
    QVERIFY(!j.botaoPrioridade()->isChecked());
    // Held in the database before it was shown, as the console reads it.
    const auto linha = m_server->rows(m_db, "SELECT SENHA, PRIORIDADE, IP FROM GUICHELISTA WHERE GUICHE = 2");
    QCOMPARE(linha.size(), 1);
    QCOMPARE(linha[0][1].toString(), QStringLiteral("S"));
    QCOMPARE(linha[0][2].toString(), QStringLiteral("ENTRADA-1"));
    // A touch on the ticket goes back to the buttons.
    QTest::mouseClick(j.findChild<QWidget*>(QStringLiteral("bilhete")), Qt::LeftButton);
    QVERIFY(!j.mostrandoBilhete());
}

void tst_totem::touchGuard()
{
    ConfigTotem c = configDe(m_db, m_server->password());
    // Much longer than the five touches below, which take about 300 ms, so they all fall within
    // one interval.
    c.intervaloMs = 1500;
    JanelaTotem j(ajustesDe(c));
    j.resize(1920, 1080);
    j.show();
    QSignalSpy pronto(&j, &JanelaTotem::disponibilidadeMudou);
    QVERIFY(pronto.wait(10000));
    QSignalSpy mostrado(&j, &JanelaTotem::bilheteMostrado);
    QPushButton* consulta = botao(j, QStringLiteral("CONSULTA"));
    QPushButton* exames = botao(j, QStringLiteral("EXAMES"));
    // A child's hand: five touches of one button in a row, then another button.
    for (int i = 0; i < 5; ++i) {
        QTest::mouseClick(consulta, Qt::LeftButton);
        QTest::qWait(60);
    }
    QTest::mouseClick(exames, Qt::LeftButton);
    // One ticket for CONSULTA and one for EXAMES: the guard holds back the repeated button, while
    // another button is served at once.
    QTRY_COMPARE_WITH_TIMEOUT(mostrado.size(), 2, 10000);
    // Gives a surplus ticket time to appear before the count is taken again.
    QTest::qWait(300);
    QCOMPARE(mostrado.size(), 2);
    QCOMPARE(scalar("SELECT COUNT(*) FROM GUICHELISTA WHERE GUICHE = 1").toInt(), 1);
    // Past the interval the same button issues again.
    QTest::qWait(1500);
    QTest::mouseClick(consulta, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(mostrado.size(), 3, 10000);
    QCOMPARE(scalar("SELECT MAX(SENHA) FROM GUICHELISTA WHERE GUICHE = 1").toInt(), 2);
}

// A double tap: the first touch issues the ticket, the second lands on the
// ticket's page the moment it appears and must not take it away unread; a
// touch once the person has had time to read it goes back.
void tst_totem::doubleTapKeepsTheTicket()
{
    JanelaTotem j(ajustesDe(configDe(m_db, m_server->password())));
    j.resize(1080, 1920);
    j.show();
    QSignalSpy pronto(&j, &JanelaTotem::disponibilidadeMudou);
    QVERIFY(pronto.wait(10000));
    QSignalSpy mostrado(&j, &JanelaTotem::bilheteMostrado);
    QTest::mouseClick(botao(j, QStringLiteral("CONSULTA")), Qt::LeftButton);
    QVERIFY(mostrado.wait(10000));
    QWidget* pagina = j.findChild<QWidget*>(QStringLiteral("bilhete"));
    QTest::mouseClick(pagina, Qt::LeftButton);
    QVERIFY(j.mostrandoBilhete());
    QCOMPARE(scalar("SELECT COUNT(*) FROM GUICHELISTA").toInt(), 1);
    QTest::qWait(JanelaTotem::Ajustes().bilheteSurdoMs + 100);
    QVERIFY(j.mostrandoBilhete());
    QTest::mouseClick(pagina, Qt::LeftButton);
    QVERIFY(!j.mostrandoBilhete());
}

void tst_totem::feedbackWhileTheDatabaseWaits()
{
    JanelaTotem j(ajustesDe(configDe(m_db, m_server->password())));
    j.resize(1080, 1920);
    j.show();
    QSignalSpy pronto(&j, &JanelaTotem::disponibilidadeMudou);
    QVERIFY(pronto.wait(10000));
    // Another kiosk's uncommitted ticket holds this one's insert.
    Database outro;
    outro.DatabaseName = m_db;
    outro.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + m_server->password()};
    Transaction tr(&outro);
    Statement ins(
        &outro, tr.handle(),
        QStringLiteral("INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA) VALUES (1, :D, 1, 1)"));
    // As in concurrentInsertIsRetried(): number 1 is held by an open transaction, so the kiosk's
    // request cannot finish before the Commit() below.
    ins.execute(tr.handle(), {wallClockDayStart(QDate::currentDate())});
    QSignalSpy mostrado(&j, &JanelaTotem::bilheteMostrado);
    QPushButton* consulta = botao(j, QStringLiteral("CONSULTA"));
    QTest::mouseClick(consulta, Qt::LeftButton);
    // Before the event loop runs again: the person already sees the answer.
    QCOMPARE(j.textoEstado(), QStringLiteral("Emitindo sua senha de CONSULTA…"));
    // A property on the button itself, so that the one touched can look different while its ticket
    // is on the way.
    QVERIFY(consulta->property("emitindo").toBool());
    QTest::qWait(200);
    // The request is still held after 200 ms, and the window has not shown a ticket that the
    // database has not accepted.
    QCOMPARE(mostrado.size(), 0);
    tr.Commit();
    QVERIFY(mostrado.wait(10000));
    // Number 1 was committed by the other kiosk, so the waiting request ends with 2.
    QCOMPARE(mostrado.at(0).at(1).value<Bilhete>().senha, 2);
    QVERIFY(!consulta->property("emitindo").toBool());
}

void tst_totem::printedThroughEscpos()
{
    ImpressoraFalsa impressora;
    ConfigTotem c = configDe(m_db, m_server->password());
    c.impressora = ConfigTotem::Impressora::EscPos;
    c.endereco = impressora.endereco();
    JanelaTotem j(ajustesDe(c));
    j.resize(1080, 1920);
    j.show();
    QSignalSpy pronto(&j, &JanelaTotem::disponibilidadeMudou);
    QVERIFY(pronto.wait(10000));
    QSignalSpy mostrado(&j, &JanelaTotem::bilheteMostrado);
    QTest::mouseClick(botao(j, QStringLiteral("RETORNO")), Qt::LeftButton);
    QVERIFY(mostrado.wait(10000));
    QVERIFY(mostrado.at(0).at(2).toBool());
    // The ticket is taken from the signal because its time of issue is not known beforehand; the
    // expected job is then built from it.
    const Bilhete b = mostrado.at(0).at(1).value<Bilhete>();
    QCOMPARE(b.cabecalho, QStringLiteral("Clínica Teste"));
    QCOMPARE(b.tipo, QStringLiteral("RETORNO"));
    QCOMPARE(b.apelido, QStringLiteral("RET"));
    // Retried, because the fake printer reads in this same event loop and may get the last bytes
    // after the ticket is already on the screen.
    QTRY_COMPARE(impressora.recebido, escpos::trabalho(b));
    QVERIFY(j.textoBilhete().contains(QStringLiteral("Retire a senha impressa")));
    QCOMPARE(j.textoAviso(), QString());
}

void tst_totem::printerOutOfPaperShowsTheTicket()
{
    ImpressoraFalsa impressora(QByteArray("\x12\x72", 2));
    ConfigTotem c = configDe(m_db, m_server->password());
    c.impressora = ConfigTotem::Impressora::EscPos;
    c.endereco = impressora.endereco();
    JanelaTotem j(ajustesDe(c));
    j.resize(1080, 1920);
    j.show();
    QSignalSpy pronto(&j, &JanelaTotem::disponibilidadeMudou);
    QVERIFY(pronto.wait(10000));
    QSignalSpy mostrado(&j, &JanelaTotem::bilheteMostrado);
    // Told before anyone touches the screen.
    const QString semPapel =
        QStringLiteral("As senhas não estão sendo impressas. A impressora está sem papel: coloque uma bobina "
                       "nova.");
    QTRY_COMPARE(j.textoAviso(), semPapel);
    QTest::mouseClick(botao(j, QStringLiteral("CONSULTA")), Qt::LeftButton);
    QVERIFY(mostrado.wait(10000));
    QVERIFY(!mostrado.at(0).at(2).toBool());
    QVERIFY(j.textoBilhete().contains(QStringLiteral("Anote o número")));
    QCOMPARE(j.textoAviso(), semPapel);
    QCOMPARE(impressora.recebido, QByteArray());
    // Issuing goes on: the next person gets the next number on the screen.
    QTest::mouseClick(j.findChild<QWidget*>(QStringLiteral("bilhete")), Qt::LeftButton);
    QTest::mouseClick(botao(j, QStringLiteral("EXAMES")), Qt::LeftButton);
    QVERIFY(mostrado.wait(10000));
}

// A printer that took the connection but not the ticket, or not all of it:
// the person is told to note the number down, the reception what to do, and
// the next ticket fares the same while the printer stays so.
void tst_totem::ticketNotTakenWholeIsToBeNotedDown_data()
{
    QTest::addColumn<QString>("impressora");
    QTest::addColumn<QString>("aviso"); // the reception's line, once a ticket has failed
    const QString naoResponde = QStringLiteral("As senhas não estão sendo impressas. A impressora não "
                                               "responde: verifique se está ligada e com papel.");
    QTest::newRow("aceita a conexão e não lê nada") << "surda" << naoResponde;
    QTest::newRow("recebe a senha e não confirma") << "para de responder depois do estado" << naoResponde;
    QTest::newRow("reinicia no meio da senha")
        << "reinicia no meio"
        << QStringLiteral(
               "As senhas não estão sendo impressas. A impressora parou no meio da senha: verifique "
               "o papel e, se não voltar, desligue e ligue a impressora.");
    QTest::newRow("desligada") << "desligada"
                               << QStringLiteral(
                                      "As senhas não estão sendo impressas. A impressora não atende "
                                      "na rede: verifique se está ligada e com o cabo de rede "
                                      "conectado.");
}

void tst_totem::ticketNotTakenWholeIsToBeNotedDown()
{
    QFETCH(QString, impressora);
    QFETCH(QString, aviso);
    const Bancada p = bancada(impressora);
    ConfigTotem c = configDe(m_db, m_server->password());
    c.impressora = ConfigTotem::Impressora::EscPos;
    c.endereco = p.endereco;
    JanelaTotem::Ajustes a = ajustesDe(c);
    a.bilheteSurdoMs = 0;
    JanelaTotem j(a);
    j.resize(1080, 1920);
    j.show();
    QSignalSpy pronto(&j, &JanelaTotem::disponibilidadeMudou);
    QVERIFY(pronto.wait(10000));
    QSignalSpy mostrado(&j, &JanelaTotem::bilheteMostrado);
    for (const char* tipo : {"CONSULTA", "EXAMES"}) {
        QTest::mouseClick(botao(j, QString::fromLatin1(tipo)), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!mostrado.isEmpty(), 20000);
        QVERIFY(!mostrado.takeFirst().at(2).toBool());
        const QString texto = j.textoBilhete();
        QVERIFY2(!texto.contains(QStringLiteral("impressa")), qPrintable(texto));
        QVERIFY2(texto.contains(QStringLiteral("Anote o número da sua senha")), qPrintable(texto));
        QCOMPARE(j.textoAviso(), aviso);
        QTest::mouseClick(j.findChild<QWidget*>(QStringLiteral("bilhete")), Qt::LeftButton);
        QVERIFY(!j.mostrandoBilhete());
    }
    QCOMPARE(scalar("SELECT COUNT(*) FROM GUICHELISTA").toInt(), 2);
}

void tst_totem::databaseAwayAndBack()
{
    QTemporaryDir dir;
    std::unique_ptr<TestServer> server = TestServer::startPrivate(dir.path());
    const QString db = server->newDatabase(QStringLiteral("ausente"));
    server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('CONSULTA', 'CON', 1)");
    JanelaTotem::Ajustes a = ajustesDe(configDe(db, server->password()));
    // Short, so that the window finds the restarted server well within the time allowed below.
    a.reconexaoMs = 300;
    JanelaTotem j(a);
    j.resize(1080, 1920);
    j.show();
    QSignalSpy mudou(&j, &JanelaTotem::disponibilidadeMudou);
    QVERIFY(mudou.wait(10000));
    // The signal's argument is the new state, here available.
    QVERIFY(mudou.last().at(0).toBool());
    QSignalSpy recusado(&j, &JanelaTotem::pedidoRecusado);
    // The window does not learn of this at once: no event has been handled since, so the button is
    // still enabled for the touch below.
    server->stop();
    // A touch finds the server gone: nothing is issued and the kiosk says so.
    QTest::mouseClick(botao(j, QStringLiteral("CONSULTA")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(recusado.size(), 1, 15000);
    // Disabled after the failed request, so that further people are not led to try.
    QTRY_VERIFY_WITH_TIMEOUT(!botao(j, QStringLiteral("CONSULTA"))->isEnabled(), 15000);
    QCOMPARE(j.textoEstado(), QStringLiteral("Emissão de senhas indisponível. Procure a recepção."));
    QVERIFY(!j.mostrandoBilhete());
    server->start();
    // The window comes back by itself: the test does nothing but start the server.
    QTRY_VERIFY_WITH_TIMEOUT(botao(j, QStringLiteral("CONSULTA"))->isEnabled(), 15000);
    QCOMPARE(j.textoEstado(), QString());
    QSignalSpy mostrado(&j, &JanelaTotem::bilheteMostrado);
    QTest::mouseClick(botao(j, QStringLiteral("CONSULTA")), Qt::LeftButton);
    QVERIFY(mostrado.wait(10000));
    // The refused touch left neither a ticket nor a gap, so the first one issued is number 1.
    QCOMPARE(mostrado.at(0).at(1).value<Bilhete>().senha, 1);
    QCOMPARE(server->scalar(db, "SELECT COUNT(*) FROM GUICHELISTA").toInt(), 1);
}

// The kiosk reads the database name as the client does: a URL-like name of
// Firebird 3 once had it take "inet" for the server and stay unavailable
// while the console, given the same name, connected.
void tst_totem::everyFormOfTheDatabaseName_data()
{
    QTest::addColumn<QString>("forma"); // %P: the server's port, %F: the file's absolute path
    QTest::newRow("host/port:path") << "127.0.0.1/%P:%F";
    QTest::newRow("[host]/port:path") << "[127.0.0.1]/%P:%F";
    QTest::newRow("inet://host:port//path") << "inet://127.0.0.1:%P/%F";
    QTest::newRow("inet4://localhost:port//path") << "inet4://localhost:%P/%F";
}

void tst_totem::everyFormOfTheDatabaseName()
{
    QFETCH(QString, forma);
    const QString arquivo = ServerAddress::parse(m_db).path;
    QVERIFY(arquivo.startsWith(u'/'));
    const QString banco = forma.replace(QLatin1String("%P"), QString::number(m_server->port()))
                              .replace(QLatin1String("%F"), arquivo);
    JanelaTotem j(ajustesDe(configDe(banco, m_server->password())));
    j.resize(1080, 1920);
    j.show();
    QSignalSpy mudou(&j, &JanelaTotem::disponibilidadeMudou);
    QVERIFY(mudou.wait(10000));
    QVERIFY(mudou.last().at(0).toBool());
    QSignalSpy mostrado(&j, &JanelaTotem::bilheteMostrado);
    QTest::mouseClick(botao(j, QStringLiteral("EXAMES")), Qt::LeftButton);
    QVERIFY(mostrado.wait(10000));
    QCOMPARE(mostrado.at(0).at(1).value<Bilhete>().senha,
             scalar("SELECT MAX(SENHA) FROM GUICHELISTA WHERE GUICHE = 2").toInt());
}

// A server process frozen (it still takes TCP connections, the kernel
// answering for it, but answers nothing) under a touch: the kiosk's thread
// is freed at the limit, the touch refused and the kiosk unavailable while
// the server is still frozen; a kiosk ending then is not held either; and
// when the server runs again the same kiosk issues by itself.
void tst_totem::frozenServerReleasesTheKiosk()
{
    QTemporaryDir dir;
    std::unique_ptr<TestServer> server = TestServer::startPrivate(dir.path());
    const QString db = server->newDatabase(QStringLiteral("congelado"));
    server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('CONSULTA', 'CON', 1)");
    JanelaTotem::Ajustes a = ajustesDe(configDe(db, server->password()));
    a.reconexaoMs = 300;
    JanelaTotem j(a);
    j.show();
    QSignalSpy mudou(&j, &JanelaTotem::disponibilidadeMudou);
    // Another kiosk, to be ended while the server is frozen.
    ServicoEmissao::Ajustes b;
    b.banco = db;
    b.usuario = QStringLiteral("SYSDBA");
    b.senha = server->password();
    QThread fio;
    std::atomic<bool> encerrada{false};
    auto* outra = new ServicoEmissao(b);
    outra->moveToThread(&fio);
    connect(&fio, &QThread::started, outra, &ServicoEmissao::iniciar);
    QSignalSpy outraPronta(outra, &ServicoEmissao::disponivel);
    fio.start();
    auto fimDoFio = qScopeGuard([&] {
        fio.quit();
        fio.wait();
        delete outra;
    });
    QVERIFY(mudou.wait(10000));
    QVERIFY(mudou.last().at(0).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(outraPronta.size(), 1, 10000);

    const qint64 pid = server->pid();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
    auto degela = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
    QSignalSpy recusado(&j, &JanelaTotem::pedidoRecusado);
    QTest::mouseClick(botao(j, QStringLiteral("CONSULTA")), Qt::LeftButton);
    // A kiosk's end detaches, which a frozen server never answers.
    QMetaObject::invokeMethod(
        outra,
        [&] {
            outra->encerrar();
            encerrada = true;
        },
        Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(encerrada, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(recusado.size(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!botao(j, QStringLiteral("CONSULTA"))->isEnabled(), 20000);
    QCOMPARE(j.textoEstado(), ServicoEmissao::textoIndisponivel());
    QVERIFY(!j.mostrandoBilhete());
    // Still frozen for longer than the limit: it keeps trying and says the same.
    QTest::qWait(6000);
    QCOMPARE(recusado.size(), 1);
    QVERIFY(!botao(j, QStringLiteral("CONSULTA"))->isEnabled());
    QCOMPARE(j.textoEstado(), ServicoEmissao::textoIndisponivel());

    QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
    degela.dismiss();
    QTRY_VERIFY_WITH_TIMEOUT(botao(j, QStringLiteral("CONSULTA"))->isEnabled(), 20000);
    QCOMPARE(j.textoEstado(), QString());
    QSignalSpy mostrado(&j, &JanelaTotem::bilheteMostrado);
    QTest::mouseClick(botao(j, QStringLiteral("CONSULTA")), Qt::LeftButton);
    QVERIFY(mostrado.wait(10000));
    // The refused touch left nothing in the database.
    QCOMPARE(mostrado.at(0).at(1).value<Bilhete>().senha, 1);
    QCOMPARE(server->scalar(db, "SELECT COUNT(*) FROM GUICHELISTA").toInt(), 1);
}

void tst_totem::pinEndsTheKiosk()
{
    ConfigTotem c = configDe(m_db, m_server->password());
    // Stored in encoded form, as the configuration would hold it.
    c.pin = codificarPin(QStringLiteral("2468"));
    JanelaTotem::Ajustes a = ajustesDe(c);
    a.pressaoLongaMs = 300;
    JanelaTotem j(a);
    j.resize(1080, 1920);
    j.show();
    QSignalSpy fim(&j, &JanelaTotem::encerrar);
    // A short press does nothing; a long one asks for the PIN.
    QTest::mousePress(j.canto(), Qt::LeftButton);
    QTest::qWait(100);
    QTest::mouseRelease(j.canto(), Qt::LeftButton);
    // With the 100 ms before the release this goes past the 300 ms of a long press, so releasing
    // must have cancelled the pending one.
    QTest::qWait(400);
    QVERIFY(!j.mostrandoPin());
    QTest::mousePress(j.canto(), Qt::LeftButton);
    // The PIN page appears while the corner is still held; the release comes afterwards and must
    // not close it.
    QTRY_VERIFY(j.mostrandoPin());
    QTest::mouseRelease(j.canto(), Qt::LeftButton);
    j.digitarPin(QStringLiteral("1357"));
    // The keys of the PIN page share one object name, so the right one is picked by its text.
    for (QPushButton* p : j.findChildren<QPushButton*>(QStringLiteral("tecla")))
        if (p->text() == u"Sair")
            p->click();
    QCOMPARE(fim.size(), 0);
    // A wrong PIN keeps the page open for another try.
    QVERIFY(j.mostrandoPin());
    // Accepted only if the digits refused before do not remain in front of the new ones.
    j.digitarPin(QStringLiteral("2468"));
    for (QPushButton* p : j.findChildren<QPushButton*>(QStringLiteral("tecla")))
        if (p->text() == u"Sair")
            p->click();
    QCOMPARE(fim.size(), 1);
    // Ctrl+Q ends it too.
    QTest::keyClick(&j, Qt::Key_Q, Qt::ControlModifier);
    // The signal only asks for the end; the window is still alive after the first one, so the
    // shortcut, which needs no PIN, adds a second.
    QCOMPARE(fim.size(), 2);
}

// Creates the application object that the widgets need. The include after it brings in the
// generated code for the Q_OBJECT class, which is declared in a source file and not in a header.
QTEST_MAIN(tst_totem)
#include "tst_totem.moc"
