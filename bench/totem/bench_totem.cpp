// The ticket kiosk on a private server, in one process:
//  - a touch answered on the screen (the button painted again) while the
//    database holds the ticket;
//  - a touch on the kiosk's screen until its receipt printer (a TCP listener
//    on loopback) receives the first byte of the ticket, against the
//    baseline of the same ticket issued by the issuer's code alone, with no
//    window, thread or printer; medians and spread of the rounds;
//  - five kiosks' issuing services issuing as fast as they can, the server
//    killed once in the middle and started again: every ticket the
//    database holds was handed to the kiosk to print or show, and nothing
//    else was, and no number was given twice.
//  - the issuing call (touch to ticket committed) on a database holding a
//    day of 50,000 tickets and a history of earlier ones, against a plain
//    prepared insert taking its numbers the same way in the same run, and
//    against the database before fila-admin atualizar.
// The kiosk's measures run on that database too, so their baseline carries
// the same history. Prints Markdown tables.
//
//   bench_totem [--rounds N] [--kiosks K] [--tickets T] [--history H] [--today D]
#include "data/TicketIssue.h"
#include "data/fb/Database.h"
#include "data/fb/Statement.h"
#include "data/fb/WallClock.h"
#include "tests/support/TestServer.h"
#include "totem/JanelaTotem.h"
#include "totem/ServicoEmissao.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace {

// Linear interpolation between the two sorted samples nearest to q, which must lie in 0..1. For
// {10, 20, 30, 40} and q = 0.5, pos is 1.5, so i = 1, f = 0.5 and the result is 25. The vector is
// taken by value because it is sorted here.
double quantil(std::vector<double> v, double q)
{
    // Without this, size() - 1 would wrap around on the unsigned type.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const double pos = q * double(v.size() - 1);
    const size_t i = size_t(pos);
    const double f = pos - double(i);
    // At q = 1 (or with a single sample) i is the last index and there is no right-hand neighbour
    // to read.
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

// The steady clock is shared by the whole process, so a stamp taken on the printer's thread can be
// subtracted from one taken on the GUI thread, and a change of the system time does not disturb
// it.
qint64 agoraNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The receipt printer, on a thread of its own as a real one answers on its
// own: the status requests at once, and the time the first byte of a job
// arrives is noted.
class Impressora : public QObject {
public:
    Impressora()
    {
        m_servidor = new QTcpServer(this);
        m_servidor->listen(QHostAddress::LocalHost, 0);
        connect(m_servidor, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_servidor->nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    QByteArray lido = s->readAll();
                    // The kiosk asks the status before a job and again after
                    // it: every request is answered, wherever it stands.
                    QByteArray resposta;
                    for (qsizetype i = lido.indexOf(QByteArray("\x10\x04", 2)); i >= 0 && i + 2 < lido.size();
                         i = lido.indexOf(QByteArray("\x10\x04", 2))) {
                        resposta += '\x12';
                        lido.remove(i, 3);
                    }
                    if (!resposta.isEmpty())
                        s->write(resposta);
                    qint64 nada = -1;
                    if (!lido.isEmpty())
                        primeiroByte.compare_exchange_strong(nada, agoraNs());
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        moveToThread(&m_thread);
        m_thread.start();
    }
    ~Impressora() override
    {
        QMetaObject::invokeMethod(
            this, [this] { delete m_servidor; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QString endereco() const { return QStringLiteral("127.0.0.1:%1").arg(m_servidor->serverPort()); }
    std::atomic<qint64> primeiroByte{-1};

private:
    QThread m_thread;
    QTcpServer* m_servidor;
};

// Notes when a widget is next painted.
class Pintura : public QObject {
public:
    // The widget must outlive this object, since the destructor removes the filter from it.
    explicit Pintura(QWidget* w) : m_w(w) { w->installEventFilter(this); }
    ~Pintura() override { m_w->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        // The first paint counts and later ones are ignored. The filter sees the event before the
        // widget handles it, so the stamp marks the start of the painting.
        if (e->type() == QEvent::Paint && quando < 0)
            quando = agoraNs();
        // False passes the event on; true would stop the widget from being painted.
        return false;
    }
    qint64 quando = -1;

private:
    QWidget* m_w;
};

// `historico` called tickets over the days before today, 5,000 a day and
// three queue types, and `hoje` of today, all but the last 50 called; made
// by the server 100,000 at a time, the notice trigger off meanwhile.
void encherHistorico(TestServer& server, const QString& db, int historico, int hoje)
{
    QElapsedTimer t;
    t.start();
    QString digito = QStringLiteral("(SELECT 0 x FROM RDB$DATABASE");
    for (int d = 1; d < 10; ++d)
        digito += QStringLiteral(" UNION ALL SELECT %1 FROM RDB$DATABASE").arg(d);
    digito += u')';
    // k: 0..99999, plus the block's start.
    const QString numeros =
        QStringLiteral("(SELECT a.x + b.x * 10 + c.x * 100 + d.x * 1000 + e.x * 10000 + %2 k "
                       "FROM %1 a, %1 b, %1 c, %1 d, %1 e)")
            .arg(digito);
    server.exec(db, "ALTER TRIGGER GUICHELISTA_AVISO INACTIVE");
    for (int de = 0; de < historico; de += 100000)
        server.exec(db,
                    QStringLiteral("INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, "
                                   "PRIORIDADE, DATAUSER1, DATAUSER2, NR_GUICHE_CHAMOU) "
                                   "SELECT k + 1, dia, 1 + MOD(n, 3), n, IIF(MOD(n, 10) = 0, '2', '1'), 'N', "
                                   "DATEADD(n SECOND TO dia), DATEADD(n + 60 SECOND TO dia), '1' FROM "
                                   "(SELECT k, MOD(k, 5000) + 1 n, DATEADD(-(1 + k / 5000) DAY TO "
                                   "CAST(CURRENT_DATE AS TIMESTAMP)) dia FROM %1) WHERE k < %2")
                        .arg(numeros.arg(de))
                        .arg(historico));
    for (int de = 0; de < hoje; de += 100000)
        server.exec(db, QStringLiteral("INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, "
                                       "PRIORIDADE, DATAUSER1) "
                                       "SELECT %2 + k + 1, CAST(CURRENT_DATE AS TIMESTAMP), 1 + MOD(k, 3), "
                                       "1 + k / 3, IIF(k >= %3 - 50, NULL, '1'), 'N', "
                                       "DATEADD(k * 100 MILLISECOND TO CAST(CURRENT_DATE AS TIMESTAMP)) "
                                       "FROM %1 WHERE k < %3")
                            .arg(numeros.arg(de))
                            .arg(historico)
                            .arg(hoje));
    server.exec(db, "ALTER TRIGGER GUICHELISTA_AVISO ACTIVE");
    std::fprintf(stderr, "history of %d and a day of %d tickets made in %.1f s\n", historico, hoje,
                 double(t.elapsed()) / 1000.0);
}

// The issuing call against the least a ticket costs on the same database:
// one prepared insert, prepared once, taking the day's number and the
// record number as the issuer does, in a transaction committed each time.
// The two alternate round by round, so both meet the same server state.
void emissaoComHistorico(TestServer& server, const QString& db, int rondas, int historico, int hoje)
{
    Database direto;
    direto.DatabaseName = db;
    direto.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + server.password()};
    direto.Open();
    Transaction preparo(&direto);
    Statement simples(
        &direto, preparo.handle(),
        QStringLiteral("INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, PRIORIDADE, DATAUSER1, IP) "
                       "VALUES (NULL, :DATA, :GUICHE, (SELECT COALESCE(MAX(SENHA), 0) + 1 FROM GUICHELISTA "
                       "WHERE DATA = :DATA AND GUICHE = :GUICHE), 'N', :DATAUSER1, 'BENCH')"));
    preparo.Commit();

    auto medir = [&](auto&& f) {
        QElapsedTimer t;
        t.start();
        f();
        return double(t.nsecsElapsed()) / 1e6;
    };
    auto inserir = [&] {
        Transaction tr(&direto);
        const QDateTime agora = wallClockNow();
        const QDateTime dia = wallClockDayStart(agora.date());
        simples.execute(tr.handle(), {dia, 2, dia, 2, agora});
        tr.Commit();
    };
    std::vector<double> emissao, base, razao;
    for (int r = 0; r < rondas + 3; ++r) {
        const double e = medir([&] { issueTicket(direto, {2, false, QStringLiteral("BENCH")}); });
        const double b = medir(inserir);
        if (r >= 3) {
            emissao.push_back(e);
            base.push_back(b);
            razao.push_back(e / std::max(0.001, b));
        }
    }
    // The same database before fila-admin atualizar: the issuer then reads
    // CODIGOPAC as before, from the whole table.
    server.exec(db, "ALTER TRIGGER GUICHELISTA_CODIGOPAC INACTIVE");
    std::vector<double> antigo;
    for (int r = 0; r < std::min(rondas, 15) + 1; ++r) {
        const double e = medir([&] { issueTicket(direto, {2, false, QStringLiteral("BENCH")}); });
        if (r >= 1)
            antigo.push_back(e);
    }
    server.exec(db, "ALTER TRIGGER GUICHELISTA_CODIGOPAC ACTIVE");
    server.scalar(db, "SELECT GEN_ID(GEN_CODIGOPAC, (SELECT MAX(CODIGOPAC) FROM GUICHELISTA) - "
                      "GEN_ID(GEN_CODIGOPAC, 0)) FROM RDB$DATABASE");
    direto.Close();

    std::printf("\n### Issuing a ticket, touch to committed, %d tickets today and %d earlier (%d rounds)\n\n",
                hoje, historico, rondas);
    std::printf("| path | median ms | p10 ms | p90 ms |\n|---|---:|---:|---:|\n");
    std::printf("| issuer's code (issueTicket), database up to date | %.2f | %.2f | %.2f |\n",
                quantil(emissao, 0.5), quantil(emissao, 0.1), quantil(emissao, 0.9));
    std::printf(
        "| baseline: one prepared insert, numbers taken the same way, committed | %.2f | %.2f | %.2f |\n",
        quantil(base, 0.5), quantil(base, 0.1), quantil(base, 0.9));
    std::printf("| issuer's code, database before fila-admin atualizar | %.2f | %.2f | %.2f |\n",
                quantil(antigo, 0.5), quantil(antigo, 0.1), quantil(antigo, 0.9));
    std::printf("\n| ratio | median | p10 | p90 |\n|---|---:|---:|---:|\n");
    std::printf("| issuer's code / baseline, round by round | %.2f | %.2f | %.2f |\n", quantil(razao, 0.5),
                quantil(razao, 0.1), quantil(razao, 0.9));
    std::printf("| before atualizar / baseline, of the medians | %.1f | | |\n",
                quantil(antigo, 0.5) / std::max(0.001, quantil(base, 0.5)));
}

void latencia(TestServer& server, const QString& db, int rondas)
{
    Impressora impressora;
    JanelaTotem::Ajustes a;
    a.config.arquivo = QStringLiteral("(bench)");
    a.config.banco = db;
    a.config.usuario = QStringLiteral("SYSDBA");
    a.config.senha = server.password();
    a.config.ip = QStringLiteral("BENCH");
    a.config.intervaloMs = 0;
    a.config.impressora = ConfigTotem::Impressora::EscPos;
    a.config.endereco = impressora.endereco();
    // Each round dismisses the ticket's page at once: the guard against a
    // double tap is not what is measured.
    a.bilheteSurdoMs = 0;
    JanelaTotem totem(a);
    totem.resize(1080, 1920);
    totem.show();
    QSignalSpy pronto(&totem, &JanelaTotem::disponibilidadeMudou);
    if (!pronto.wait(20000))
        throw std::runtime_error("the kiosk did not connect");
    QPushButton* botao = totem.botoesTipo().value(0);
    QWidget* paginaBilhete = totem.findChild<QWidget*>(QStringLiteral("bilhete"));

    Database direto;
    direto.DatabaseName = db;
    direto.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + server.password()};
    direto.Open();

    std::vector<double> toque, emissao;
    for (int r = 0; r < rondas + 3; ++r) {
        QSignalSpy mostrado(&totem, &JanelaTotem::bilheteMostrado);
        impressora.primeiroByte = -1;
        const qint64 inicio = agoraNs();
        QTest::mouseClick(botao, Qt::LeftButton);
        // The ticket is shown once the printer has it all; a signal wait wakes at once.
        if (!mostrado.wait(10000) || impressora.primeiroByte < 0)
            throw std::runtime_error("no ticket reached the printer");
        const double msToque = double(impressora.primeiroByte - inicio) / 1e6;
        QTest::mouseClick(paginaBilhete, Qt::LeftButton);

        QElapsedTimer t;
        t.start();
        issueTicket(direto, {1, false, QStringLiteral("BENCH")});
        const double msEmissao = double(t.nsecsElapsed()) / 1e6;
        if (r >= 3) { // the first rounds warm the caches and the printer's road
            toque.push_back(msToque);
            emissao.push_back(msEmissao);
        }
    }
    // The answer a person sees: from the touch to the button painted again,
    // while another kiosk's uncommitted ticket holds this one's insert.
    std::vector<double> resposta;
    for (int r = 0; r < rondas; ++r) {
        Transaction tr(&direto);
        Statement ins(
            &direto, tr.handle(),
            QStringLiteral("INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA) SELECT 1, "
                           "DATA, GUICHE, MAX(SENHA) + 1 FROM GUICHELISTA WHERE GUICHE = 1 AND DATA = "
                           ":D GROUP BY DATA, GUICHE"));
        ins.execute(tr.handle(), {wallClockDayStart(QDate::currentDate())});
        Pintura pintura(botao);
        QSignalSpy mostrado(&totem, &JanelaTotem::bilheteMostrado);
        const qint64 inicio = agoraNs();
        QTest::mouseClick(botao, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return pintura.quando >= 0; }, 5000))
            throw std::runtime_error("the button was not painted again");
        resposta.push_back(double(pintura.quando - inicio) / 1e6);
        tr.Commit();
        if (!mostrado.wait(10000))
            throw std::runtime_error("no ticket after the other kiosk's commit");
        QTest::mouseClick(paginaBilhete, Qt::LeftButton);
    }
    direto.Close();
    std::printf("\n### A touch answered on the screen while the database holds the ticket (%d rounds)\n\n",
                rondas);
    std::printf("| path | median ms | p10 ms | p90 ms |\n|---|---:|---:|---:|\n");
    std::printf(
        "| touch to the button painted as pressed, the insert waiting on another kiosk | %.1f | %.1f | "
        "%.1f |\n",
        quantil(resposta, 0.5), quantil(resposta, 0.1), quantil(resposta, 0.9));
    std::printf("\n### Touch to ticket committed and printing started (%d rounds)\n\n", rondas);
    std::printf("| path | median ms | p10 ms | p90 ms |\n|---|---:|---:|---:|\n");
    std::printf(
        "| kiosk: touch on the screen to the printer's first byte of the ticket | %.1f | %.1f | %.1f |\n",
        quantil(toque, 0.5), quantil(toque, 0.1), quantil(toque, 0.9));
    std::printf("| baseline: the same ticket issued and committed by the issuer's code alone | %.1f | %.1f | "
                "%.1f |\n",
                quantil(emissao, 0.5), quantil(emissao, 0.1), quantil(emissao, 0.9));
    std::printf("| ratio of the medians | %.2f | | |\n",
                quantil(toque, 0.5) / std::max(0.001, quantil(emissao, 0.5)));
}

// One simulated kiosk. The service runs on its own thread, while the counters and the list are
// touched only on the main thread, so they need no lock. "pedido" is the number of the last
// request, 0 before the first.
struct Quiosque {
    ServicoEmissao* servico = nullptr;
    QThread* thread = nullptr;
    QString ip;
    int pedido = 0;
    int emitidas = 0;
    int recusadas = 0;
    std::vector<IssuedTicket> entregues;
};

// Each kiosk keeps one request in flight: the result of one, issued or refused, triggers the next
// until its quota is reached. The wait loop below stops and restarts the server along the way, and
// the tallies are compared with the table only after all services have ended.
void matanca(TestServer& server, const QString& db, int kiosks, int porQuiosque)
{
    // Sized once and never grown: the handlers below keep references to its elements, which a
    // reallocation would leave dangling.
    std::vector<Quiosque> qs{size_t(kiosks)};
    // The outcomes are counted on this thread.
    QObject contexto;
    bool derrubado = false;
    bool voltou = false;
    int total = 0;
    QElapsedTimer relogio;
    relogio.start();
    for (int k = 0; k < kiosks; ++k) {
        Quiosque& q = qs[size_t(k)];
        q.ip = QStringLiteral("QUIOSQUE-%1").arg(k + 1);
        ServicoEmissao::Ajustes a;
        a.banco = db;
        a.usuario = QStringLiteral("SYSDBA");
        a.senha = server.password();
        a.ip = q.ip;
        a.reconexaoMs = 200;
        q.thread = new QThread;
        q.servico = new ServicoEmissao(a);
        q.servico->moveToThread(q.thread);
        QObject::connect(q.thread, &QThread::started, q.servico, &ServicoEmissao::iniciar);
        // Posts the next request to the service's thread. Types cycle through 1 to 3 and every
        // fifth request passes true: request 5 asks for type 3 with true, request 6 for type 1
        // with false.
        auto proximo = [&q] {
            const int pedido = ++q.pedido;
            QMetaObject::invokeMethod(q.servico, "emitir", Qt::QueuedConnection, Q_ARG(int, pedido),
                                      Q_ARG(int, 1 + pedido % 3), Q_ARG(bool, pedido % 5 == 0));
        };
        QObject::connect(
            q.servico, &ServicoEmissao::emitida, &contexto,
            [&, proximo](int, const IssuedTicket& t) {
                q.entregues.push_back(t);
                ++total;
                if (++q.emitidas < porQuiosque)
                    proximo();
            },
            Qt::QueuedConnection);
        QObject::connect(
            q.servico, &ServicoEmissao::recusada, &contexto,
            [&, proximo](int, const QString&) {
                ++q.recusadas;
                // A refused touch is tried again, as the person would, a little later.
                QTimer::singleShot(20, &contexto, proximo);
            },
            Qt::QueuedConnection);
        // Only the first announcement starts the chain. Were a later one to do so after a
        // reconnection, two requests would be in flight for the same kiosk.
        QObject::connect(
            q.servico, &ServicoEmissao::disponivel, &contexto,
            [&q, proximo] {
                if (q.pedido == 0)
                    proximo();
            },
            Qt::QueuedConnection);
        q.thread->start();
    }
    qint64 parada = 0;
    // The condition is polled between runs of the event loop, so the queued handlers advance the
    // totals while it waits, up to ten minutes.
    const bool terminou = QTest::qWaitFor(
        [&] {
            // Half of all tickets, 500 of 1000 with the defaults; the flag makes it happen once.
            if (!derrubado && total >= kiosks * porQuiosque / 2) {
                derrubado = true;
                parada = relogio.elapsed();
                server.stop();
            }
            // The outage lasts at least 1.5 seconds, counted from just before the stop.
            if (derrubado && !voltou && relogio.elapsed() - parada > 1500) {
                voltou = true;
                server.start();
            }
            int feitos = 0;
            for (const Quiosque& q : qs)
                feitos += q.emitidas >= porQuiosque ? 1 : 0;
            return feitos == kiosks;
        },
        600000);
    const double segundos = double(relogio.elapsed()) / 1000.0;
    // Past the end, a ticket still uncertain would come now.
    QTest::qWait(1000);
    for (Quiosque& q : qs) {
        // encerrar has to finish on the service's thread while its event loop still runs. The
        // service is deleted only after the thread has ended.
        QMetaObject::invokeMethod(q.servico, &ServicoEmissao::encerrar, Qt::BlockingQueuedConnection);
        q.thread->quit();
        q.thread->wait();
        delete q.servico;
        delete q.thread;
    }

    using Chave = std::tuple<QString, int, int>; // kiosk, type, number
    std::set<Chave> entregues, banco;
    // Numbers are compared per type across all kiosks, so type 2 number 40 handed to two kiosks
    // counts as one duplicate. The set of deliveries would not show it, as its key includes the
    // kiosk.
    std::set<std::pair<int, int>> numeros;
    int duplicadas = 0;
    int recusadas = 0;
    for (const Quiosque& q : qs) {
        recusadas += q.recusadas;
        for (const IssuedTicket& t : q.entregues) {
            entregues.insert({q.ip, t.type, t.number});
            if (!numeros.insert({t.type, t.number}).second)
                ++duplicadas;
        }
    }
    // The prefix leaves out the rows that latencia() put in the same table.
    for (const QVariantList& l :
         server.rows(db, "SELECT IP, GUICHE, SENHA FROM GUICHELISTA WHERE IP STARTING WITH 'QUIOSQUE-'"))
        banco.insert({l[0].toString(), l[1].toInt(), l[2].toInt()});
    int entregueSemBanco = 0, bancoSemEntrega = 0;
    for (const Chave& c : entregues)
        entregueSemBanco += banco.count(c) ? 0 : 1;
    for (const Chave& c : banco)
        bancoSemEntrega += entregues.count(c) ? 0 : 1;

    std::printf("\n### %d kiosks issuing %d tickets each as fast as they can, the server killed once\n\n",
                kiosks, porQuiosque);
    std::printf("| measure | value |\n|---|---:|\n");
    std::printf("| finished | %s |\n", terminou ? "yes" : "NO (timed out)");
    std::printf("| tickets handed to the kiosks to print or show | %zu |\n", entregues.size());
    std::printf("| tickets in the database | %zu |\n", banco.size());
    std::printf("| numbers given twice | %d |\n", duplicadas);
    std::printf("| handed to a kiosk, not in the database | %d |\n", entregueSemBanco);
    std::printf("| in the database, never handed to a kiosk | %d |\n", bancoSemEntrega);
    std::printf("| touches refused while the server was away | %d |\n", recusadas);
    std::printf("| wall time, s | %.1f |\n", segundos);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto opcao = [&](const char* nome, int padrao) {
        const qsizetype at = args.indexOf(QString::fromLatin1(nome));
        return at >= 0 && at + 1 < args.size() ? std::max(1, args[at + 1].toInt()) : padrao;
    };
    const int rondas = std::max(7, opcao("--rounds", 51));
    const int kiosks = opcao("--kiosks", 5);
    const int tickets = opcao("--tickets", 200);
    const int historico = opcao("--history", 1000000);
    const int hoje = opcao("--today", 50000);
    try {
        const QString binDir = QCoreApplication::applicationDirPath();
        auto server = TestServer::startPrivate(binDir + QStringLiteral("/../bench-totem-server"));
        const QString db = server->newDatabase(QStringLiteral("totem"));
        server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('CONSULTA', 'CON', 1)");
        server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('EXAMES', 'EXA', 2)");
        server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('RETORNO', 'RET', 3)");
        encherHistorico(*server, db, historico, hoje);
        std::printf("## Ticket kiosk\n");
        emissaoComHistorico(*server, db, rondas, historico, hoje);
        latencia(*server, db, rondas);
        matanca(*server, db, kiosks, tickets);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_totem: %s\n", e.what());
        return 1;
    }
    return 0;
}
