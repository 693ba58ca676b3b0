// fila-admin acompanhar, the manager's live view, run as an administrator
// runs it and read as a browser reads it: its figures against a small day,
// the page following tickets issued and called, the access key when it
// listens beyond this machine, and the database gone and back.
#include "tests/support/TestServer.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include <signal.h>

namespace {

struct Resposta {
    int codigo = 0;
    QMap<QByteArray, QByteArray> cabecalhos; // names in lower case
    QByteArray corpo;
    QJsonObject json() const { return QJsonDocument::fromJson(corpo).object(); }
};

// One request on a connection of its own, read to the server's close.
Resposta pedir(quint16 porta, const QByteArray& pedido)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, porta);
    Resposta r;
    if (!s.waitForConnected(5000))
        return r;
    s.write(pedido);
    QByteArray tudo;
    for (int i = 0; i < 100 && s.state() == QAbstractSocket::ConnectedState; ++i)
        if (s.waitForReadyRead(100))
            tudo += s.readAll();
    tudo += s.readAll();
    const qsizetype fim = tudo.indexOf("\r\n\r\n");
    if (fim < 0)
        return r;
    const QList<QByteArray> linhas = tudo.left(fim).split('\n');
    r.codigo = linhas.front().split(' ').value(1).toInt();
    for (qsizetype i = 1; i < linhas.size(); ++i) {
        const qsizetype dois = linhas[i].indexOf(':');
        r.cabecalhos.insert(linhas[i].left(dois).trimmed().toLower(), linhas[i].mid(dois + 1).trimmed());
    }
    r.corpo = tudo.mid(fim + 4);
    return r;
}

Resposta get(quint16 porta, const QByteArray& caminho, const QByteArray& extras = {})
{
    return pedir(porta, "GET " + caminho + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extras + "\r\n");
}

// The page's event stream, read as the page reads it.
class Fluxo {
public:
    explicit Fluxo(quint16 porta)
    {
        m_s.connectToHost(QHostAddress::LocalHost, porta);
        if (m_s.waitForConnected(5000))
            m_s.write("GET /eventos HTTP/1.1\r\nHost: localhost\r\nAccept: text/event-stream\r\n\r\n");
    }
    // The first state that satisfies `quer`, waiting up to `ms` for it.
    QJsonObject esperar(const std::function<bool(const QJsonObject&)>& quer, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            for (qsizetype fim; (fim = m_buf.indexOf("\n\n")) >= 0;) {
                const QByteArray evento = m_buf.left(fim);
                m_buf.remove(0, fim + 2);
                if (!evento.startsWith("event: estado\ndata: "))
                    continue;
                m_ultimo = QJsonDocument::fromJson(evento.mid(20)).object();
                if (quer(m_ultimo))
                    return m_ultimo;
            }
            if (m_s.state() != QAbstractSocket::ConnectedState)
                break;
            m_s.waitForReadyRead(100);
            m_buf += m_s.readAll();
        }
        return {};
    }
    QJsonObject ultimo() const { return m_ultimo; }

private:
    QTcpSocket m_s;
    QByteArray m_buf;
    QJsonObject m_ultimo;
};

// fila-admin acompanhar as a process of its own, on a port the system picks.
class Acompanhamento {
public:
    Acompanhamento(const QStringList& args, const QByteArray& senha)
    {
        m_p.start(QStringLiteral(FILA_ADMIN_PATH), QStringList{"acompanhar", "--porta", "0"} + args);
        m_p.write(senha);
        m_p.closeWriteChannel();
        static const QRegularExpression linha(QStringLiteral("Fila ao vivo em http://[^:]+:(\\d+)/"));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000 && m_p.state() != QProcess::NotRunning && porta == 0) {
            m_p.waitForReadyRead(100);
            m_saida += m_p.readAllStandardOutput();
            if (const auto m = linha.match(QString::fromUtf8(m_saida)); m.hasMatch())
                porta = quint16(m.captured(1).toUInt());
        }
    }
    ~Acompanhamento()
    {
        if (m_p.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_p.processId()), SIGTERM);
            if (!m_p.waitForFinished(10000))
                m_p.kill();
        }
    }
    // Everything the program wrote so far.
    QString erros()
    {
        m_p.waitForFinished(100);
        m_saida += m_p.readAllStandardOutput() + m_p.readAllStandardError();
        return QString::fromUtf8(m_saida);
    }
    QProcess& processo() { return m_p; }
    quint16 porta = 0;

private:
    QProcess m_p;
    QByteArray m_saida;
};

QJsonObject tipo(const QJsonObject& estado, int numero)
{
    for (const QJsonValue& v : estado.value(QStringLiteral("tipos")).toArray())
        if (v.toObject().value(QStringLiteral("numero")).toInt() == numero)
            return v.toObject();
    return {};
}

// "onde senha tipo" of each last call, newest first.
QStringList chamadas(const QJsonObject& estado)
{
    QStringList r;
    for (const QJsonValue& v : estado.value(QStringLiteral("chamadas")).toArray()) {
        const QJsonObject c = v.toObject();
        r << QStringLiteral("%1 %2 %3")
                 .arg(c.value(QStringLiteral("onde")).toString(), c.value(QStringLiteral("senha")).toString(),
                      c.value(QStringLiteral("tipo")).toString());
    }
    return r;
}

void writeKey(const QString& path, const QByteArray& key, QFile::Permissions perms)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(key + '\n');
    f.close();
    QVERIFY(f.setPermissions(perms));
}

constexpr const char* kChave = "chave-da-recepcao-2027";

// The page as headless Chromium draws it at 1600x900, into `arquivo` (no
// picture when empty).
void capturar(quint16 porta, const QString& arquivo)
{
    if (arquivo.isEmpty())
        return;
    QTemporaryDir perfil;
    QProcess chromium;
    chromium.start(QStringLiteral("chromium"),
                   {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--hide-scrollbars",
                    "--user-data-dir=" + perfil.path(), "--window-size=1600,900", "--timeout=4000",
                    "--screenshot=" + arquivo, QStringLiteral("http://127.0.0.1:%1/").arg(porta)});
    QVERIFY(chromium.waitForFinished(60000));
    QVERIFY(QFile::exists(arquivo));
}

} // namespace

class tst_acompanhar : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void figuresOfTheDay_data();
    void figuresOfTheDay();
    void followsTicketsIssuedAndCalled();
    void waitsGrowWithoutANotice();
    void startRefusals_data();
    void startRefusals();
    void accessKeyBeyondLoopback_data();
    void accessKeyBeyondLoopback();
    void wrongKeysLockTheAddressOut();
    void databaseGoneAndBack();
    void readRefusedIsShown();
    void callTableTheUserMayNotRead();

private:
    QStringList conn(const QString& db) const { return {"--banco", db, "--senha-stdin"}; }
    // The small day every figure is checked against, its times counted back from now.
    QString day(const QString& name, TestServer& server);

    TestServer* m_server = nullptr;
    QByteArray m_sysdba;
    QTemporaryDir m_dir;
};

void tst_acompanhar::initTestCase()
{
    m_server = &TestServer::instance();
    m_sysdba = m_server->password().toUtf8() + '\n';
    QVERIFY(m_dir.isValid());
}

// Three queue types, two with a limit; tickets waiting (one back in the
// queue), called, not come, and one of yesterday still waiting, which is not
// among today's figures.
QString tst_acompanhar::day(const QString& name, TestServer& server)
{
    const QString db = server.newDatabase(name);
    server.exec(db, "INSERT INTO GUICHE (INDICE, GUICHE, NOME, ESPERA_MAXIMA) VALUES (1, 1, 'CONSULTA', 20)");
    server.exec(db, "INSERT INTO GUICHE (INDICE, GUICHE, NOME) VALUES (2, 2, 'EXAMES')");
    server.exec(db, "INSERT INTO GUICHE (INDICE, GUICHE, NOME, ESPERA_MAXIMA) VALUES (3, 3, 'IDOSOS', 15)");
    const QDateTime agora = QDateTime::currentDateTime();
    const QDate hoje = agora.date();
    const auto ticket = [&](int indice, const QDate& dia, int guiche, int senha, const QVariant& status,
                            int emitidaMin, const QVariant& chamadaMin, const QVariant& selecao,
                            const char* prioridade = "N") {
        server.exec(db,
                    "INSERT INTO GUICHELISTA (INDICE, CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, "
                    "DATAUSER1, DATAUSER2, NR_GUICHE_CHAMOU) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {indice, indice, dia.startOfDay(), guiche, senha, status, prioridade,
                     agora.addSecs(-60 * emitidaMin),
                     chamadaMin.isNull() ? QVariant() : QVariant(agora.addSecs(-60 * chamadaMin.toInt())),
                     selecao});
    };
    ticket(1, hoje, 1, 1, {}, 25, {}, {});
    ticket(2, hoje, 1, 2, {}, 5, {}, {});
    ticket(3, hoje, 2, 1, {}, 40, {}, {});
    ticket(4, hoje, 3, 4, "3", 16, 12, "3", "S");
    ticket(5, hoje, 3, 5, {}, 3, {}, {});
    ticket(6, hoje, 1, 3, "1", 30, 10, "1");
    ticket(7, hoje, 2, 2, "1", 20, 2, "1");
    ticket(8, hoje, 3, 6, "2", 9, 4, "3");
    ticket(9, hoje.addDays(-1), 1, 9, {}, 24 * 60 + 50, {}, {});
    return db;
}

void tst_acompanhar::figuresOfTheDay_data()
{
    QTest::addColumn<QString>("callTable"); // "sem": dropped; "vazia": no call of today; "cheia"
    QTest::addColumn<bool>("byDesk");
    QTest::addColumn<QStringList>("calls");
    // The station's queue selection is all GUICHELISTA knows of who called.
    const QStringList bySelection{"1 002 EXAMES", "3 006 IDOSOS"};
    QTest::newRow("banco sem a tabela de chamadas") << "sem" << false << bySelection;
    // Stations that do not record their calls yet still show who called.
    QTest::newRow("tabela de chamadas sem chamadas de hoje") << "vazia" << false << bySelection;
    // The display's desk, from the call table; a recall and a double-click
    // are calls, a status command is not.
    QTest::newRow("tabela de chamadas")
        << "cheia" << true << QStringList{"7 002 EXAMES", "4 006 IDOSOS", "9 004 IDOSOS"};
}

void tst_acompanhar::figuresOfTheDay()
{
    QFETCH(QString, callTable);
    QFETCH(bool, byDesk);
    QFETCH(QStringList, calls);
    const QString db = day(QStringLiteral("figuras"), *m_server);
    const QDateTime agora = QDateTime::currentDateTime();
    const auto call = [&](int indice, int tipo, int senha, const char* acao, int guiche,
                          const QDateTime& quando) {
        m_server->exec(db,
                       "INSERT INTO REGISTRO_CHAMADA (INDICE_SENHA, TIPO_FILA, SENHA, ACAO, GUICHE, MOMENTO) "
                       "VALUES (?, ?, ?, ?, ?, ?)",
                       {indice, tipo, senha, acao, guiche, quando});
    };
    if (callTable == u"sem")
        m_server->exec(db, "DROP TABLE REGISTRO_CHAMADA");
    // A call of yesterday's is no desk's last call of today.
    if (callTable != u"sem")
        call(9, 1, 9, "C", 2, agora.addDays(-1));
    if (callTable == u"cheia") {
        call(6, 1, 3, "C", 7, agora.addSecs(-600));
        call(7, 2, 2, "R", 7, agora.addSecs(-120));
        call(8, 3, 6, "D", 4, agora.addSecs(-240));
        call(4, 3, 4, "C", 9, agora.addSecs(-720));
        call(5, 3, 5, "S", 9, agora.addSecs(-60));
    }
    Acompanhamento a(conn(db), m_sysdba);
    QVERIFY2(a.porta != 0, qPrintable(a.erros()));
    Fluxo f(a.porta);
    const QJsonObject e =
        f.esperar([](const QJsonObject& o) { return o.value(QStringLiteral("pronto")).toBool(); });
    QVERIFY2(!e.isEmpty(), qPrintable(a.erros()));

    QCOMPARE(e.value(QStringLiteral("porGuiche")).toBool(), byDesk);
    QCOMPARE(e.value(QStringLiteral("tipos")).toArray().size(), 3);
    // Waiting is never called or back in the queue; the longest is measured
    // from issuing to now, a few seconds after the day was made.
    const struct {
        int numero;
        int esperando;
        int maiorMin;
        int limite; // 0: none
        int acima;
    } esperados[] = {{1, 2, 25, 20, 1}, {2, 1, 40, 0, 0}, {3, 2, 16, 15, 1}};
    for (const auto& x : esperados) {
        const QJsonObject t = tipo(e, x.numero);
        QCOMPARE(t.value(QStringLiteral("esperando")).toInt(), x.esperando);
        const int maior = t.value(QStringLiteral("maiorEspera")).toInt();
        QVERIFY2(maior >= x.maiorMin * 60 && maior < x.maiorMin * 60 + 120,
                 qPrintable(QString::number(maior)));
        QCOMPARE(t.contains(QStringLiteral("limite")), x.limite != 0);
        QCOMPARE(t.value(QStringLiteral("limite")).toInt(), x.limite);
        QCOMPARE(t.value(QStringLiteral("acima")).toInt(), x.acima);
    }
    // Past the limit: the longest first; a wait past a type without a
    // limit is none.
    const QJsonArray acima = e.value(QStringLiteral("acima")).toArray();
    QCOMPARE(acima.size(), 2);
    QCOMPARE(acima[0].toObject().value(QStringLiteral("senha")).toString(), QStringLiteral("001"));
    QCOMPARE(acima[0].toObject().value(QStringLiteral("tipo")).toString(), QStringLiteral("CONSULTA"));
    QCOMPARE(acima[0].toObject().value(QStringLiteral("limite")).toInt(), 20);
    QCOMPARE(acima[1].toObject().value(QStringLiteral("senha")).toString(), QStringLiteral("004"));
    QVERIFY(acima[1].toObject().value(QStringLiteral("prioridade")).toBool());

    QCOMPARE(chamadas(e), calls);
    // The same state for a program asking once.
    const Resposta r = get(a.porta, "/estado");
    QCOMPARE(r.codigo, 200);
    QCOMPARE(chamadas(r.json()), calls);

    // A picture of the page for the guides, on request.
    if (byDesk)
        capturar(a.porta, qEnvironmentVariable("FILA_ACOMPANHAR_CAPTURA"));
}

// The page is told of each ticket issued and called through the change
// notice, with no reading on a clock (the interval is an hour).
void tst_acompanhar::followsTicketsIssuedAndCalled()
{
    const QString db = day(QStringLiteral("segue"), *m_server);
    Acompanhamento a(conn(db) + QStringList{"--a-cada", "3600"}, m_sysdba);
    QVERIFY2(a.porta != 0, qPrintable(a.erros()));
    Fluxo f(a.porta);
    QVERIFY(!f.esperar([](const QJsonObject& o) {
                  return o.value(QStringLiteral("pronto")).toBool();
              }).isEmpty());

    auto other = m_server->session(db);
    other->exec("INSERT INTO GUICHELISTA (INDICE, CODIGOPAC, DATA, GUICHE, SENHA, PRIORIDADE, DATAUSER1) "
                "VALUES (100, 100, ?, 1, 7, 'N', ?)",
                {QDate::currentDate().startOfDay(), QDateTime::currentDateTime()});
    QJsonObject e = f.esperar(
        [](const QJsonObject& o) { return tipo(o, 1).value(QStringLiteral("esperando")).toInt() == 3; });
    QVERIFY2(!e.isEmpty(), qPrintable(QJsonDocument(f.ultimo()).toJson()));

    other->exec("UPDATE GUICHELISTA SET STATUS = '1', DATAUSER2 = ?, NR_GUICHE_CHAMOU = '5' "
                "WHERE GUICHE = 1 AND SENHA = 1 AND DATA = ?",
                {QDateTime::currentDateTime(), QDate::currentDate().startOfDay()});
    e = f.esperar([](const QJsonObject& o) { return chamadas(o).value(0) == u"5 001 CONSULTA"; });
    QVERIFY2(!e.isEmpty(), qPrintable(QJsonDocument(f.ultimo()).toJson()));
    // The ticket past the limit was the one called: nothing is past it now.
    QCOMPARE(tipo(e, 1).value(QStringLiteral("esperando")).toInt(), 2);
    QCOMPARE(tipo(e, 1).value(QStringLiteral("acima")).toInt(), 0);
    QCOMPARE(e.value(QStringLiteral("acima")).toArray().size(), 1);

    // Without a key, a request that names another host is refused: a site
    // whose name points here cannot read the page through a browser.
    const Resposta alheio = pedir(a.porta, "GET /estado HTTP/1.1\r\nHost: exemplo.com.br\r\n\r\n");
    QCOMPARE(alheio.codigo, 421);
    QVERIFY(!alheio.corpo.contains("CONSULTA"));
    QCOMPARE(get(a.porta, "/").codigo, 200);
}

void tst_acompanhar::waitsGrowWithoutANotice()
{
    const QString db = day(QStringLiteral("cresce"), *m_server);
    Acompanhamento a(conn(db) + QStringList{"--a-cada", "1"}, m_sysdba);
    QVERIFY2(a.porta != 0, qPrintable(a.erros()));
    Fluxo f(a.porta);
    const QJsonObject primeiro =
        f.esperar([](const QJsonObject& o) { return o.value(QStringLiteral("pronto")).toBool(); });
    const int antes = tipo(primeiro, 2).value(QStringLiteral("maiorEspera")).toInt();
    QVERIFY(antes > 0);
    QVERIFY(!f.esperar([antes](const QJsonObject& o) {
                  return tipo(o, 2).value(QStringLiteral("maiorEspera")).toInt() > antes;
              }).isEmpty());
}

void tst_acompanhar::startRefusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("keyPerms"); // of the key file, "" for none
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("message");
    QTest::newRow("todas as redes sem chave")
        << QStringList{"--endereco", "0.0.0.0"} << QString() << QByteArray()
        << "a página mostra as esperas das pessoas: para ouvir em 0.0.0.0";
    QTest::newRow("chave que outros leem")
        << QStringList{"--endereco", "0.0.0.0"} << "644" << QByteArray(kChave) << "outros usuários podem ler";
    QTest::newRow("chave que o grupo lê")
        << QStringList{"--endereco", "0.0.0.0"} << "640" << QByteArray(kChave) << "outros usuários podem ler";
    QTest::newRow("chave curta") << QStringList{"--endereco", "0.0.0.0"} << "600" << QByteArray("curta")
                                 << "tem menos de 12 caracteres";
    QTest::newRow("arquivo que não há") << QStringList{"--chave-arquivo", "/nao/ha/chave"} << QString()
                                        << QByteArray() << "não existe ou não pode ser lido";
    QTest::newRow("endereço que não é IP") << QStringList{"--endereco", "recepcao"} << QString()
                                           << QByteArray() << "--endereco espera um endereço IP";
    QTest::newRow("intervalo zero") << QStringList{"--a-cada", "0"} << QString() << QByteArray()
                                    << "--a-cada vai de 1 a 3600";
}

// Refused before the database is asked for anything, the password included.
void tst_acompanhar::startRefusals()
{
    QFETCH(QStringList, args);
    QFETCH(QString, keyPerms);
    QFETCH(QByteArray, key);
    QFETCH(QString, message);
    if (!keyPerms.isEmpty()) {
        const QString path = m_dir.filePath(QStringLiteral("chave-%1").arg(QTest::currentDataTag()));
        const int m = keyPerms.toInt(nullptr, 8);
        QFile::Permissions p;
        const QFile::Permission bits[] = {QFile::ReadOwner, QFile::WriteOwner, QFile::ReadGroup,
                                          QFile::ReadOther};
        const int octal[] = {0400, 0200, 0040, 0004};
        for (int i = 0; i < 4; ++i)
            if (m & octal[i])
                p |= bits[i];
        writeKey(path, key, p);
        args << "--chave-arquivo" << path;
    }
    QProcess p;
    p.start(QStringLiteral(FILA_ADMIN_PATH),
            QStringList{"acompanhar", "--banco", "localhost/1:/nao/ha.fdb", "--senha-stdin"} + args);
    p.closeWriteChannel(); // no password: a refusal must come before it is read
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
}

void tst_acompanhar::accessKeyBeyondLoopback_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("bodyHas");
    const QByteArray chave(kChave);
    const QByteArray host = "Host: recepcao:8081\r\n";
    QTest::newRow("página sem chave: o formulário") << "GET / HTTP/1.1\r\n" + host + "\r\n"
                                                    << 200 << QByteArray("name=\"chave\"");
    QTest::newRow("estado sem chave") << "GET /estado HTTP/1.1\r\n" + host + "\r\n" << 401 << QByteArray();
    QTest::newRow("eventos sem chave") << "GET /eventos HTTP/1.1\r\n" + host + "\r\n" << 401 << QByteArray();
    QTest::newRow("basic com a chave") << "GET /estado HTTP/1.1\r\n" + host + "Authorization: Basic " +
                                              ("gerente:" + chave).toBase64() + "\r\n\r\n"
                                       << 200 << QByteArray("\"tipos\"");
    QTest::newRow("basic com outra chave") << "GET /estado HTTP/1.1\r\n" + host + "Authorization: Basic " +
                                                  ("gerente:" + chave + "x").toBase64() + "\r\n\r\n"
                                           << 401 << QByteArray();
    QTest::newRow("basic com o começo da chave")
        << "GET /estado HTTP/1.1\r\n" + host + "Authorization: Basic " +
               ("gerente:" + chave.left(chave.size() - 1)).toBase64() + "\r\n\r\n"
        << 401 << QByteArray();
    QTest::newRow("cookie inventado")
        << "GET /estado HTTP/1.1\r\n" + host + "Cookie: fila_aovivo=" + QByteArray(64, 'a') + "\r\n\r\n"
        << 401 << QByteArray();
    const QByteArray errada = "chave=nao-e-esta";
    QTest::newRow("formulário com outra chave")
        << "POST /entrar HTTP/1.1\r\n" + host +
               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               QByteArray::number(errada.size()) + "\r\n\r\n" + errada
        << 403 << QByteArray("Chave de acesso errada.");
    QTest::newRow("formulário grande demais")
        << "POST /entrar HTTP/1.1\r\n" + host + "Content-Length: 100000\r\n\r\n"
        << 413 << QByteArray();
}

// Listening on every network, the page asks for the key and each way of
// giving it is checked; the host a request names does not matter then.
void tst_acompanhar::accessKeyBeyondLoopback()
{
    QFETCH(QByteArray, request);
    QFETCH(int, code);
    QFETCH(QByteArray, bodyHas);
    static QString db;
    static std::unique_ptr<Acompanhamento> a;
    if (!a) {
        db = day(QStringLiteral("chave"), *m_server);
        const QString path = m_dir.filePath(QStringLiteral("chave"));
        writeKey(path, kChave, QFile::ReadOwner | QFile::WriteOwner);
        a = std::make_unique<Acompanhamento>(
            conn(db) + QStringList{"--endereco", "0.0.0.0", "--chave-arquivo", path}, m_sysdba);
        QVERIFY2(a->porta != 0, qPrintable(a->erros()));
    }
    const Resposta r = pedir(a->porta, request);
    QCOMPARE(r.codigo, code);
    if (code == 401) {
        QVERIFY(r.cabecalhos.value("www-authenticate").startsWith("Basic "));
        QVERIFY(!r.corpo.contains("CONSULTA"));
    }
    QVERIFY2(r.corpo.contains(bodyHas), r.corpo.constData());

    if (QByteArray(QTest::currentDataTag()) == "formulário grande demais") {
        // The form with the key hands out a cookie that opens the page, the
        // state and the stream.
        const QByteArray certa = "chave=" + QByteArray(kChave);
        const Resposta entrou = pedir(a->porta, "POST /entrar HTTP/1.1\r\nHost: recepcao\r\nContent-Type: "
                                                "application/x-www-form-urlencoded\r\nContent-Length: " +
                                                    QByteArray::number(certa.size()) + "\r\n\r\n" + certa);
        QCOMPARE(entrou.codigo, 303);
        const QByteArray cookie = entrou.cabecalhos.value("set-cookie");
        QVERIFY2(cookie.contains("HttpOnly") && cookie.contains("SameSite=Strict"), cookie.constData());
        const QByteArray par = cookie.left(cookie.indexOf(';'));
        const Resposta estado = get(a->porta, "/estado", "Cookie: outro=1; " + par + "\r\n");
        QCOMPARE(estado.codigo, 200);
        QVERIFY(estado.corpo.contains("CONSULTA"));
        const Resposta pagina = get(a->porta, "/", "Cookie: " + par + "\r\n");
        QCOMPARE(pagina.codigo, 200);
        QVERIFY(pagina.corpo.contains("Fila ao vivo") && pagina.corpo.contains("EventSource"));
        a.reset();
    }
}

// Five wrong keys from an address and even the right one waits a minute;
// the form and basic auth count alike.
void tst_acompanhar::wrongKeysLockTheAddressOut()
{
    const QString db = day(QStringLiteral("tentativas"), *m_server);
    const QString path = m_dir.filePath(QStringLiteral("chave-tentativas"));
    writeKey(path, kChave, QFile::ReadOwner);
    Acompanhamento a(conn(db) + QStringList{"--endereco", "0.0.0.0", "--chave-arquivo", path}, m_sysdba);
    QVERIFY2(a.porta != 0, qPrintable(a.erros()));
    const QByteArray certa = "Authorization: Basic " + ("x:" + QByteArray(kChave)).toBase64() + "\r\n";
    QCOMPARE(get(a.porta, "/estado", certa).codigo, 200);
    for (int i = 0; i < 5; ++i) {
        const QByteArray errada = "chave=tentativa" + QByteArray::number(i);
        const Resposta r =
            i % 2 == 0 ? pedir(a.porta, "POST /entrar HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                            QByteArray::number(errada.size()) + "\r\n\r\n" + errada)
                       : get(a.porta, "/estado", "Authorization: Basic " + errada.toBase64() + "\r\n");
        QVERIFY(r.codigo == 403 || r.codigo == 401);
    }
    const Resposta r = get(a.porta, "/estado", certa);
    QCOMPARE(r.codigo, 429);
    QVERIFY(!r.corpo.contains("CONSULTA"));
}

// The page stays up while the database is gone and says since when; the
// figures come back by themselves with it.
void tst_acompanhar::databaseGoneAndBack()
{
    std::unique_ptr<TestServer> priv = TestServer::startPrivate(m_dir.filePath(QStringLiteral("privado")));
    const QString db = day(QStringLiteral("fora"), *priv);
    Acompanhamento a(conn(db) + QStringList{"--a-cada", "3600"}, priv->password().toUtf8() + '\n');
    QVERIFY2(a.porta != 0, qPrintable(a.erros()));
    Fluxo f(a.porta);
    QVERIFY(!f.esperar([](const QJsonObject& o) {
                  return o.value(QStringLiteral("pronto")).toBool();
              }).isEmpty());

    priv->stop();
    const QJsonObject fora =
        f.esperar([](const QJsonObject& o) { return o.contains(QStringLiteral("semConexaoDesde")); });
    QVERIFY2(!fora.isEmpty(), qPrintable(a.erros()));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$"))
                .match(fora.value(QStringLiteral("semConexaoDesde")).toString())
                .hasMatch());
    // What was read last is still there to show, dimmed.
    QCOMPARE(tipo(fora, 1).value(QStringLiteral("esperando")).toInt(), 2);
    const Resposta pagina = get(a.porta, "/");
    QCOMPARE(pagina.codigo, 200);
    QVERIFY(pagina.corpo.contains("Sem conexão com o banco desde "));
    capturar(a.porta, qEnvironmentVariable("FILA_ACOMPANHAR_CAPTURA_FORA"));

    priv->start();
    // A ticket issued while it was away is read on its return.
    priv->exec(db,
               "INSERT INTO GUICHELISTA (INDICE, CODIGOPAC, DATA, GUICHE, SENHA, PRIORIDADE, DATAUSER1) "
               "VALUES (100, 100, ?, 1, 7, 'N', ?)",
               {QDate::currentDate().startOfDay(), QDateTime::currentDateTime()});
    const QJsonObject volta = f.esperar(
        [](const QJsonObject& o) {
            return !o.contains(QStringLiteral("semConexaoDesde")) &&
                   tipo(o, 1).value(QStringLiteral("esperando")).toInt() == 3;
        },
        30000);
    QVERIFY2(!volta.isEmpty(), qPrintable(QJsonDocument(f.ultimo()).toJson() + a.erros()));
    QVERIFY2(a.erros().contains(QStringLiteral("sem conexão com o banco desde")), qPrintable(a.erros()));
}

// A user the database lets in but not read: the page says so instead of
// figures, and the program stays up to say it (rights granted afterwards
// were not seen by its connection in this test's server: a restart takes them).
void tst_acompanhar::readRefusedIsShown()
{
    const QString db = day(QStringLiteral("sem-direito"), *m_server);
    const QString user = QStringLiteral("AOVIVO%1").arg(QCoreApplication::applicationPid() % 100000);
    m_server->createUser(user, QStringLiteral("senha-aovivo"));
    Acompanhamento a(QStringList{"--banco", db, "--usuario", user, "--senha-stdin", "--a-cada", "1"},
                     "senha-aovivo\n");
    QVERIFY2(a.porta != 0, qPrintable(a.erros()));
    Fluxo f(a.porta);
    const QJsonObject e = f.esperar([](const QJsonObject& o) { return o.contains(QStringLiteral("erro")); });
    QVERIFY2(!e.isEmpty(), qPrintable(a.erros()));
    QVERIFY(!e.value(QStringLiteral("pronto")).toBool());
    QVERIFY2(e.value(QStringLiteral("erro")).toString().contains(QStringLiteral("GUICHE")),
             qPrintable(e.value(QStringLiteral("erro")).toString()));
    QCOMPARE(a.processo().state(), QProcess::Running);
}

// The operators' role writes the call table and does not read it: a view
// run as such a user shows the stations' selections and says why.
void tst_acompanhar::callTableTheUserMayNotRead()
{
    const QString db = day(QStringLiteral("sem-leitura"), *m_server);
    m_server->exec(db,
                   "INSERT INTO REGISTRO_CHAMADA (INDICE_SENHA, TIPO_FILA, SENHA, ACAO, GUICHE, MOMENTO) "
                   "VALUES (7, 2, 2, 'C', 7, ?)",
                   {QDateTime::currentDateTime()});
    const QString user = QStringLiteral("AOVIVOL%1").arg(QCoreApplication::applicationPid() % 100000);
    m_server->createUser(user, QStringLiteral("senha-aovivo"));
    m_server->grantTables(db, user);
    m_server->exec(db, QStringLiteral("GRANT INSERT ON REGISTRO_CHAMADA TO %1").arg(user));
    Acompanhamento a(QStringList{"--banco", db, "--usuario", user, "--senha-stdin"}, "senha-aovivo\n");
    QVERIFY2(a.porta != 0, qPrintable(a.erros()));
    Fluxo f(a.porta);
    const QJsonObject e =
        f.esperar([](const QJsonObject& o) { return o.value(QStringLiteral("pronto")).toBool(); });
    QVERIFY2(!e.isEmpty() && !e.contains(QStringLiteral("erro")), qPrintable(a.erros()));
    QVERIFY(!e.value(QStringLiteral("porGuiche")).toBool());
    QCOMPARE(chamadas(e), (QStringList{"1 002 EXAMES", "3 006 IDOSOS"}));
    QVERIFY2(a.erros().contains(QStringLiteral("não pode ler REGISTRO_CHAMADA")), qPrintable(a.erros()));
}

QTEST_GUILESS_MAIN(tst_acompanhar)
#include "tst_acompanhar.moc"
