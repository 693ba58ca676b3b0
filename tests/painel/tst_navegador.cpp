// The display's web page in a real headless Chromium, driven over Chromium's
// debugging pipe (JSON messages ended by a NUL on file descriptors 3 and 4).
#include "tests/painel/PainelProcesso.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

class Navegador {
public:
    Navegador()
    {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (exe.isEmpty() || !m_perfil.isValid() || ::pipe2(m_entrada, O_CLOEXEC) != 0 ||
            ::pipe2(m_saida, O_CLOEXEC) != 0)
            return;
        const int le = m_entrada[0], escreve = m_saida[1];
        m_proc.setChildProcessModifier([le, escreve]() {
            // Moved out of the way first, so that 3 and 4 are free to take.
            const int a = ::fcntl(le, F_DUPFD, 10), b = ::fcntl(escreve, F_DUPFD, 10);
            ::dup2(a, 3);
            ::dup2(b, 4);
        });
        m_proc.setProgram(exe);
        m_proc.setArguments(
            {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
             QStringLiteral("--no-first-run"), QStringLiteral("--remote-debugging-pipe"),
             QStringLiteral("--user-data-dir=") + m_perfil.path(), QStringLiteral("about:blank")});
        m_proc.setStandardOutputFile(QProcess::nullDevice());
        m_proc.setStandardErrorFile(QProcess::nullDevice());
        m_proc.start();
        ::close(m_entrada[0]);
        ::close(m_saida[1]);
        m_entrada[0] = m_saida[1] = -1;
    }
    ~Navegador()
    {
        for (int fd : {m_entrada[0], m_entrada[1], m_saida[0], m_saida[1]})
            if (fd >= 0)
                ::close(fd);
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    bool iniciado() { return m_proc.waitForStarted(10000); }

    // A command and its answer; events in between are passed over.
    QJsonObject comando(const QString& metodo, const QJsonObject& params = {})
    {
        const int id = ++m_id;
        QJsonObject msg{{QStringLiteral("id"), id},
                        {QStringLiteral("method"), metodo},
                        {QStringLiteral("params"), params}};
        if (!m_sessao.isEmpty())
            msg[QStringLiteral("sessionId")] = m_sessao;
        const QByteArray b = QJsonDocument(msg).toJson(QJsonDocument::Compact) + '\0';
        if (::write(m_entrada[1], b.constData(), size_t(b.size())) != b.size())
            return {};
        QDeadlineTimer prazo(20000);
        while (!prazo.hasExpired()) {
            qsizetype fim;
            while ((fim = m_lido.indexOf('\0')) >= 0) {
                const QJsonObject r = QJsonDocument::fromJson(m_lido.left(fim)).object();
                m_lido.remove(0, fim + 1);
                if (r.value(QStringLiteral("id")).toInt() == id)
                    return r;
            }
            pollfd p{m_saida[0], POLLIN, 0};
            if (::poll(&p, 1, 200) > 0) {
                char buf[65536];
                const ssize_t n = ::read(m_saida[0], buf, sizeof buf);
                if (n <= 0)
                    return {};
                m_lido.append(buf, n);
            }
        }
        return {};
    }

    // A new tab on `url`; `antes` runs in the page before its own script.
    bool abrir(const QString& url, const QString& antes)
    {
        const QString alvo = comando(QStringLiteral("Target.createTarget"),
                                     {{QStringLiteral("url"), QStringLiteral("about:blank")}})
                                 .value(QStringLiteral("result"))
                                 .toObject()
                                 .value(QStringLiteral("targetId"))
                                 .toString();
        m_sessao = comando(QStringLiteral("Target.attachToTarget"),
                           {{QStringLiteral("targetId"), alvo}, {QStringLiteral("flatten"), true}})
                       .value(QStringLiteral("result"))
                       .toObject()
                       .value(QStringLiteral("sessionId"))
                       .toString();
        return !m_sessao.isEmpty() &&
               comando(QStringLiteral("Page.enable")).contains(QStringLiteral("result")) &&
               comando(QStringLiteral("Page.addScriptToEvaluateOnNewDocument"),
                       {{QStringLiteral("source"), antes}})
                   .contains(QStringLiteral("result")) &&
               comando(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}})
                   .contains(QStringLiteral("result"));
    }

    // A JavaScript expression evaluated in the page, as text.
    QString avaliar(const QString& expressao)
    {
        const QJsonObject r =
            comando(QStringLiteral("Runtime.evaluate"),
                    {{QStringLiteral("expression"), expressao}, {QStringLiteral("returnByValue"), true}});
        return r.value(QStringLiteral("result"))
            .toObject()
            .value(QStringLiteral("result"))
            .toObject()
            .value(QStringLiteral("value"))
            .toVariant()
            .toString();
    }

    // What the screen shows: the call, then the history rows, one per line.
    QString tela()
    {
        return avaliar(QStringLiteral(
            "[document.getElementById('senha').textContent + ' ' + "
            "document.getElementById('guiche').textContent + ' ' + "
            "document.getElementById('tipo').textContent]"
            ".concat([...document.querySelectorAll('#historico tr')].map(tr => [...tr.children].slice(0, 3)"
            ".map(td => td.textContent).join(' '))).join('\\n')"));
    }

private:
    QTemporaryDir m_perfil;
    QProcess m_proc;
    int m_entrada[2] = {-1, -1};
    int m_saida[2] = {-1, -1};
    int m_id = 0;
    QString m_sessao;
    QByteArray m_lido;
};

quint16 portaLivre()
{
    QTcpServer s;
    return s.listen(QHostAddress::LocalHost, 0) ? s.serverPort() : 0;
}

} // namespace

class TestNavegador : public QObject {
    Q_OBJECT
private slots:
    void paginaAcompanhaOPainel();
};

// The page shows what came before it was opened, each call sent over TCP as
// it comes, and after the display restarts it reconnects by itself, keeps
// what it showed and adds what it missed.
void TestNavegador::paginaAcompanhaOPainel()
{
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        QSKIP("Chromium is not installed");
    const quint16 http = portaLivre();
    QVERIFY(http);
    // One queue type has a name in the display's file; the others are said by their letters.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile conf(dir.filePath(QStringLiteral("painel.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("[tipos]\nCON=Consulta\n");
    conf.close();
    const QStringList args{QStringLiteral("--http"), QString::number(http),      QStringLiteral("--history"),
                           QStringLiteral("3"),      QStringLiteral("--config"), conf.fileName()};
    auto painel = std::make_unique<PainelProcesso>(args);
    QCOMPARE(painel->portaHttp(), http);
    QVERIFY(!painel->enviar("05042PRE").isEmpty());

    Navegador n;
    QVERIFY(n.iniciado());
    // The browser's speech engine stands in: it notes what it is asked to say
    // and takes a moment to say it.
    QVERIFY(n.abrir(QStringLiteral("http://127.0.0.1:%1/").arg(http),
                    QStringLiteral("window.ditos = [];"
                                   "Object.defineProperty(window, 'speechSynthesis', {value: {"
                                   "  speak(u) { ditos.push(u.text); setTimeout(() => u.onend(), 100); },"
                                   "  cancel() {}}});")));
    QTRY_COMPARE_WITH_TIMEOUT(n.tela(), QStringLiteral("042 05 PRE"), 15000);

    for (const char* m : {"01011A", "02022B", "03033C", "121002CON"})
        QVERIFY(!painel->enviar(m).isEmpty());
    QVERIFY(!painel->enviar(QByteArray("aviso \xe0 recep\xe7\xe3o")).isEmpty());
    // Said one after the other as they came; what was there before the page
    // opened, and what is not a call, is not said.
    QTRY_COMPARE(
        n.avaliar(QStringLiteral("ditos.join('|')")),
        QStringLiteral(
            "Senha á onze, guichê um|Senha bê vinte e dois, guichê dois|Senha cê trinta e três, guichê "
            "três|Senha Consulta mil e dois, guichê doze"));
    QTRY_COMPARE_WITH_TIMEOUT(
        n.tela(), QStringLiteral("1002 12 Consulta\naviso à recepção  mensagem\n033 03 C\n022 02 B"), 10000);
    QTRY_COMPARE(n.avaliar(QStringLiteral(
                     "document.getElementById('atual').classList.contains('aceso') ? 'sim' : 'não'")),
                 QStringLiteral("sim"));

    QCOMPARE(::kill(pid_t(painel->processo().processId()), SIGTERM), 0);
    QVERIFY(painel->processo().waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(n.avaliar(QStringLiteral("document.getElementById('estado').textContent"))
                                 .startsWith(QStringLiteral("Sem conexão")),
                             10000);

    painel = std::make_unique<PainelProcesso>(args);
    QCOMPARE(painel->portaHttp(), http);
    QVERIFY(!painel->enviar("07777X").isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(
        n.tela(), QStringLiteral("777 07 X\naviso à recepção  mensagem\n1002 12 Consulta\n033 03 C"), 15000);
    QCOMPARE(n.avaliar(QStringLiteral("document.getElementById('estado').textContent")), QString());
    QVERIFY(!painel->enviar("08888Y").isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(n.tela().section(QLatin1Char('\n'), 0, 1), QStringLiteral("888 08 Y\n777 07 X"),
                              10000);
}

QTEST_GUILESS_MAIN(TestNavegador)
#include "tst_navegador.moc"
