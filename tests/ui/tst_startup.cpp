// Start-up as the program runs it: the window, then the data module, then the
// lists bound and the window shown. Every failure on the way must be reported
// once and leave a window the operator can work with.
#include "base/AppPaths.h"
#include "base/ErrorReport.h"
#include "data/MoxArquivos.h"
#include "data/QueueLists.h"
#include "data/fb/DataSet.h"
#include "data/fb/Database.h"
#include "panel/ClientSocket.h"
#include "tests/support/ListRows.h"
#include "tests/support/RecordingPrompts.h"
#include "tests/support/SilentPort.h"
#include "tests/support/TestServer.h"
#include "ui/Controls.h"
#include "ui/PPrincipal.h"
#include "ui/Prompts.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>

namespace {

RecordingPrompts g_prompts;

// Counts the focus arrivals the toolkit delivers, so a test can show that the
// window really was activated again.
class ActivationCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::WindowActivate)
            ++count;
        return false;
    }
};

enum class Banner { None, Picture, PictureOtherCase, NotAPicture };

void writeFile(const QString& path, const QByteArray& bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// One station: the executable's folder with its files, the current folder
// with the banner, and the two objects of the program.
struct Station {
    QTemporaryDir exe;
    QTemporaryDir current;
    std::unique_ptr<TMOXPrincipal> window;
    std::unique_ptr<TMoxDados> dados;
    QStringList reportsOfWindow, reportsOfData, reportsOfShow;

    explicit Station(Banner banner = Banner::Picture)
    {
        QImage picture(40, 6, QImage::Format_RGB32);
        picture.fill(Qt::darkBlue);
        switch (banner) {
        case Banner::None:
            break;
        case Banner::Picture:
            QVERIFY(QDir().mkpath(current.filePath(QStringLiteral("figuras"))));
            QVERIFY(picture.save(current.filePath(QStringLiteral("figuras/BarraPrincipal.bmp")), "BMP"));
            break;
        case Banner::PictureOtherCase:
            QVERIFY(QDir().mkpath(current.filePath(QStringLiteral("Figuras"))));
            QVERIFY(picture.save(current.filePath(QStringLiteral("Figuras/barraprincipal.BMP")), "BMP"));
            break;
        case Banner::NotAPicture:
            writeFile(current.filePath(QStringLiteral("figuras/BarraPrincipal.bmp")),
                      "BM not really a bitmap");
            break;
        }
    }

    ~Station()
    {
        // The program's own end: the window goes first, then the data module.
        window.reset();
        dados.reset();
        paths::setExecutableFolder(QString());
        paths::setCurrentFolder(QString());
    }

    void writeConfig(const QByteArray& text, const QString& name = QStringLiteral("config.ini"))
    {
        writeFile(exe.filePath(name), text);
    }

    void startUp()
    {
        paths::setExecutableFolder(exe.path());
        paths::setCurrentFolder(current.path());
        g_prompts.errors.clear();
        window = std::make_unique<TMOXPrincipal>();
        reportsOfWindow = std::exchange(g_prompts.errors, {});
        dados = std::make_unique<TMoxDados>();
        // The connection answers while the window is already up; its report
        // comes before anything the window does with the answer.
        QObject::connect(dados.get(), &TMoxDados::connectFinished, dados.get(),
                         [this] { reportsOfData = std::exchange(g_prompts.errors, {}); });
        window->bindData(dados.get());
        window->show();
        window->raise();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // A server that answers nothing is given up on after a few seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!dados->connecting(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(window->activated(), 20000);
        settle();
        reportsOfShow = std::exchange(g_prompts.errors, {});
    }

    // What the window asked of the database has been answered.
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(window->settled(), 20000); }

    // A later access of the operator's: a click on the title reads the
    // waiting list anew. Its failure goes to the reports.
    void access()
    {
        guarded([this] { window->Label1Click(); });
        settle();
    }
};

QByteArray sgbd(const QString& db, const QString& user, const QString& password)
{
    return QStringLiteral("[sgbd]\nusuario=%1\nsenha=%2\nfatura=%3\n").arg(user, password, db).toLatin1();
}

QStringList attachedUsers(const QString& db)
{
    QStringList users;
    for (const QVariantList& row : TestServer::instance().rows(
             db, "SELECT TRIM(MON$USER) FROM MON$ATTACHMENTS "
                 "WHERE MON$SYSTEM_FLAG = 0 AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION"))
        users << row[0].toString();
    return users;
}

} // namespace

class tst_startup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void noConfigFile();
    void windowCreation_data();
    void windowCreation();
    void pollingInterval_data();
    void pollingInterval();
    void serverDownAtStartUp();
    void frozenServerDisablesWhatConflicts();
    void serverSilentAtStartUp();
    void credentials_data();
    void credentials();
    void configWithoutDatabaseName_data();
    void configWithoutDatabaseName();
    void activationHappensOnce();

private:
    QString m_db;
    QString m_sysdba;
};

void tst_startup::initTestCase()
{
    setPrompts(&g_prompts);
    TestServer& server = TestServer::instance();
    m_db = server.newDatabase(QStringLiteral("startup"));
    m_sysdba = server.password();
    server.createUser(QStringLiteral("OPERADOR_T5"), QStringLiteral("s3nha"));
    server.grantTables(m_db, QStringLiteral("OPERADOR_T5"));
}

void tst_startup::cleanupTestCase()
{
    setPrompts(nullptr);
}

void tst_startup::noConfigFile()
{
    Station s;
    writeFile(s.exe.filePath(QStringLiteral("instalacao.ini")), "[instalacao]\nsenha_padrao=padrao123\n");
    s.startUp();

    QVERIFY(s.reportsOfWindow.isEmpty());
    QCOMPARE(s.window->ClientSocket1->Port, 2411);
    QCOMPARE(s.window->ClientSocket1->Address, QStringLiteral("127.0.0.1"));
    QCOMPARE(s.window->xguicheselecao, QStringLiteral("0"));

    // The design settings, untouched: nothing of section "sgbd" is consulted.
    QVERIFY(!s.dados->Config);
    QCOMPARE(s.dados->Fatura->DatabaseName, QStringLiteral("C:\\SGBD\\FATURA.FDB"));
    QCOMPARE(s.dados->Fatura->Params,
             (QStringList{QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=padrao123")}));
    QCOMPARE(s.reportsOfData.size(), 1);
    QVERIFY(!s.dados->Fatura->Connected());
    // The report says what is missing and what was tried instead.
    for (const QString& part :
         {s.exe.filePath(QStringLiteral("config.ini")), QStringLiteral("C:\\SGBD\\FATURA.FDB")})
        QVERIFY2(s.reportsOfData[0].contains(part), qPrintable(s.reportsOfData[0]));
    // So do the lists' reports that follow, at showing and at any later access.
    s.access();
    QVERIFY(!g_prompts.errors.isEmpty());
    const QStringList later = s.reportsOfShow + g_prompts.errors;
    QVERIFY(later.size() >= 2);
    for (const QString& report : later)
        QVERIFY2(report.contains(s.exe.filePath(QStringLiteral("config.ini"))), qPrintable(report));

    QVERIFY(s.window->isVisible());
}

void tst_startup::windowCreation_data()
{
    QTest::addColumn<QByteArray>("chamador");
    QTest::addColumn<Banner>("banner");
    QTest::addColumn<QString>("reportNames"); // empty: no report
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("selecao");
    QTest::addColumn<bool>("stationFilter");

    // With filtroguiche=S only a station selection other than "0" limits
    // the lists to the station's queue type, and an empty one is not "0".
    const QByteArray later = "ip=10.1.2.3\nguicheselecao=3\nfiltroguiche=S\natualizacao=7\n";
    QTest::newRow("values read")
        << QByteArray("[chamador]\nporta = 5000\nip='10.1.2.3'\nguicheselecao=3\nfiltroguiche=S\n")
        << Banner::Picture << "" << 5000 << "10.1.2.3"
        << "3" << true;
    QTest::newRow("keys absent") << QByteArray("[chamador]\nfiltroguiche=S\n") << Banner::Picture << ""
                                 << 2411 << "127.0.0.1"
                                 << "0" << false;
    QTest::newRow("station selection empty, not 0")
        << QByteArray("[chamador]\nguicheselecao=\nfiltroguiche=S\n") << Banner::Picture << "" << 2411
        << "127.0.0.1"
        << "" << true;
    QTest::newRow("port with letters") << "[chamador]\nporta=24x1\n" + later << Banner::Picture
                                       << "chave \"porta\" da seção [chamador]" << 2411 << ""
                                       << "" << true;
    // The picture's failure is reported; the station's settings are read all the same.
    QTest::newRow("banner missing") << "[chamador]\nporta=5000\n" + later << Banner::None << "BarraPrincipal"
                                    << 5000 << "10.1.2.3"
                                    << "3" << true;
    QTest::newRow("banner not a picture")
        << "[chamador]\nporta=5000\n" + later << Banner::NotAPicture << "BarraPrincipal" << 5000 << "10.1.2.3"
        << "3" << true;
    QTest::newRow("banner in another letter case")
        << "[chamador]\nporta=5000\n" + later << Banner::PictureOtherCase << "" << 5000 << "10.1.2.3"
        << "3" << true;
}

void tst_startup::windowCreation()
{
    QFETCH(QByteArray, chamador);
    QFETCH(Banner, banner);
    QFETCH(QString, reportNames);
    QFETCH(int, port);
    QFETCH(QString, address);
    QFETCH(QString, selecao);
    QFETCH(bool, stationFilter);

    Station s(banner);
    s.writeConfig(sgbd(m_db, QStringLiteral("SYSDBA"), m_sysdba) + chamador);
    s.startUp();

    if (reportNames.isEmpty()) {
        QCOMPARE(s.reportsOfWindow, QStringList());
    } else {
        QCOMPARE(s.reportsOfWindow.size(), 1);
        QVERIFY2(s.reportsOfWindow[0].contains(reportNames), qPrintable(s.reportsOfWindow[0]));
    }
    QCOMPARE(s.window->ClientSocket1->Port, port);
    QCOMPARE(s.window->ClientSocket1->Address, address);
    QCOMPARE(s.window->xguicheselecao, selecao);
    // The steps after a failed one are taken all the same.
    if (chamador.contains("atualizacao=7"))
        QCOMPARE(s.window->pollingSeconds(), 7);
    QCOMPARE(s.window->Image1->pixmap().isNull(), banner == Banner::None || banner == Banner::NotAPicture);

    // Start-up goes on as usual after a failed creation step.
    QCOMPARE(s.reportsOfData, QStringList());
    QVERIFY(s.window->isVisible());
    QVERIFY(s.window->activated());
    QVERIFY(s.window->Lista->Active());
    const QString dayCondition = s.window->GUICHE->SelectSQL.value(QueueLists::DayConditionLine);
    QVERIFY2(dayCondition.contains(QStringLiteral("G.GUICHE = :ESTACAO")) == stationFilter,
             qPrintable(dayCondition));
    // An empty selection is no number to compare the queue type with: the
    // activation's open of the waiting list fails, once.
    const bool openFails = stationFilter && selecao.isEmpty();
    QCOMPARE(s.reportsOfShow.size(), openFails ? 1 : 0);
    QCOMPARE(s.window->GUICHE->Active(), !openFails);
}

// A server whose host answers nothing at all (its network gone): start-up
// says so within a few seconds, not after the kernel's two minutes of
// retries, and the window's loop keeps running while the station keeps
// trying by itself, without another word.
// The interval is bounded: a value past an hour once overflowed the timer's
// milliseconds and polled about every second.
void tst_startup::pollingInterval_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("reported");
    QTest::newRow("seconds") << QByteArray("5") << 5 << false;
    QTest::newRow("off") << QByteArray("0") << 0 << false;
    QTest::newRow("past an hour") << QByteArray("4294968") << TMOXPrincipal::MaxPollingSeconds << false;
    QTest::newRow("negative") << QByteArray("-3") << 0 << false;
    QTest::newRow("empty") << QByteArray("") << 0 << true;
    QTest::newRow("not a number") << QByteArray("5s") << 0 << true;
}

void tst_startup::pollingInterval()
{
    QFETCH(QByteArray, value);
    QFETCH(int, seconds);
    QFETCH(bool, reported);
    Station s;
    s.writeConfig(sgbd(m_db, QStringLiteral("SYSDBA"), m_sysdba) +
                  "[chamador]\nporta=5000\natualizacao=" + value + "\n");
    s.startUp();
    QCOMPARE(s.window->pollingSeconds(), seconds);
    QCOMPARE(s.window->ClientSocket1->Port, 5000);
    QCOMPARE(s.reportsOfWindow.size(), reported ? 1 : 0);
    if (reported)
        for (const QString& part : {QStringLiteral("atualizacao"), QStringLiteral("[chamador]")})
            QVERIFY2(s.reportsOfWindow[0].contains(part), qPrintable(s.reportsOfWindow[0]));
}

void tst_startup::serverSilentAtStartUp()
{
    SilentPort silent;
    QVERIFY(silent.port() != 0);
    Station s;
    s.writeConfig(sgbd(QStringLiteral("127.0.0.1/%1:/srv/fila/fila.fdb").arg(silent.port()),
                       QStringLiteral("SYSDBA"), QStringLiteral("x")));
    s.startUp();
    QCOMPARE(s.reportsOfData.size(), 1);
    QVERIFY2(s.reportsOfData[0].contains(QStringLiteral("não respondeu")), qPrintable(s.reportsOfData[0]));
    QVERIFY(!s.dados->Fatura->Connected());
    QVERIFY(s.window->isVisible());

    g_prompts.errors.clear();
    int beats = 0;
    QTimer beat;
    beat.setInterval(50);
    QObject::connect(&beat, &QTimer::timeout, [&] { ++beats; });
    beat.start();
    QTest::qWait(4000);
    // About 80 in the time: a loop held in a connect would have run none.
    QVERIFY2(beats > 40, qPrintable(QString::number(beats)));
    QCOMPARE(g_prompts.errors, QStringList());
    QVERIFY(!s.dados->Fatura->Connected());
}

void tst_startup::serverDownAtStartUp()
{
    // A server of its own, so stopping it leaves the shared one alone.
    auto server =
        TestServer::startPrivate(TestServer::instance().dir() + QStringLiteral("/private/t5-startup"));
    const QString db = server->newDatabase(QStringLiteral("down"));
    // Yesterday left a waiting ticket of queue type 1 (which the list before
    // the first activation shows) and a called one; today began with an
    // exam, before the first consultation.
    server->exec(db, "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (1, 'CONSULTA', 'CON', 1)");
    server->exec(db, "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (2, 'EXAMES', 'EXA', 2)");
    const QDateTime today = QDate::currentDate().startOfDay();
    const QDateTime yesterday = today.addDays(-1);
    auto ticket = [&](const QDateTime& day, int tipo, int senha, int minute, const QVariant& status) {
        server->exec(
            db,
            "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, DATAUSER1) "
            "values (?, ?, ?, ?, ?, 'N', ?)",
            {senha, day, tipo, senha, status, day.addSecs(6 * 3600 + minute * 60)});
    };
    ticket(yesterday, 1, 99, 600, QVariant());
    ticket(yesterday, 1, 98, 500, QStringLiteral("1"));
    ticket(today, 2, 1, 30, QVariant());
    ticket(today, 1, 2, 60, QVariant());
    ticket(today, 2, 3, 40, QStringLiteral("1"));
    server->stop();

    Station s;
    s.writeConfig(sgbd(db, QStringLiteral("SYSDBA"), server->password()));
    s.startUp();

    QCOMPARE(s.reportsOfWindow, QStringList());
    QCOMPARE(s.reportsOfData.size(), 1);
    QVERIFY(!s.dados->Fatura->Connected());
    QVERIFY(s.window->isVisible());
    // Showing and activating try the lists again; each failure is its own report.
    QVERIFY(!s.window->GUICHE->Active());
    QVERIFY(!s.window->Lista->Active());
    QCOMPARE(s.reportsOfShow.size(), 2);

    // A later access tries once more and reports once more.
    s.access();
    QCOMPARE(g_prompts.errors.size(), 1);
    QVERIFY(!s.dados->Fatura->Connected());

    // Back up: the next access connects with the same settings.
    g_prompts.errors.clear();
    server->start();
    s.access();
    QCOMPARE(g_prompts.errors, QStringList());
    QVERIFY(s.dados->Fatura->Connected());
    QVERIFY(s.window->GUICHE->Active());
    // The queue types, which the start-up could not read, are read with it.
    QVERIFY(s.window->Lista->Active());
    // The lists are today's, of every queue type, though the activation met
    // no server: the first ticket offered is today's first, not yesterday's
    // leftover of type 1.
    QCOMPARE(s.window->lists()->dayConditionsDate(), QDate::currentDate());
    QCOMPARE(senhas(s.window->GUICHE), (QList<int>{1, 2}));
    QCOMPARE(s.window->GUICHE->RecNo(), 1);
    s.window->PageControl1->setCurrentIndex(1);
    s.settle();
    QCOMPARE(senhas(s.window->JACHAMADOS), QList<int>{3});
    s.window.reset();
    s.dados.reset(); // detach before the server goes
}

// A server that stops answering while the operator works: past the first
// moments, what would act on the list being read is greyed out and the
// strip says why, the window goes on taking the tabs, and everything comes
// back with the answer.
void tst_startup::frozenServerDisablesWhatConflicts()
{
    auto server =
        TestServer::startPrivate(TestServer::instance().dir() + QStringLiteral("/private/t5-frozen"));
    const QString db = server->newDatabase(QStringLiteral("frozen"));
    server->exec(db, "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (1, 'CONSULTA', 'CON', 1)");
    const QDateTime today = QDate::currentDate().startOfDay();
    for (int senha = 1; senha <= 3; ++senha)
        server->exec(db,
                     "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, PRIORIDADE, DATAUSER1) "
                     "values (?, ?, 1, ?, 'N', ?)",
                     {senha, today, senha, today.addSecs(3600 + senha)});
    Station s;
    s.writeConfig(sgbd(db, QStringLiteral("SYSDBA"), server->password()));
    s.startUp();
    QCOMPARE(s.reportsOfShow, QStringList());
    QVERIFY(s.window->Chamada->isEnabled());

    const pid_t pid = pid_t(server->pid());
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
    s.window->PageControl1->setCurrentIndex(1);
    s.window->PageControl1->setCurrentIndex(0);
    QTRY_VERIFY(!s.window->Chamada->isEnabled());
    QCOMPARE(s.window->statusText(), QStringLiteral("Aguardando o banco de dados…"));
    QVERIFY(!s.window->NoCompareceu1->isEnabled());
    // Navigation still answers, the latest winning.
    s.window->PageControl1->setCurrentIndex(1);
    QCOMPARE(s.window->PageControl1->currentIndex(), 1);
    s.window->PageControl1->setCurrentIndex(0);

    resume.dismiss();
    QCOMPARE(::kill(pid, SIGCONT), 0);
    // The server answers the read that waited: the list and the commands
    // come back, with no box.
    QTRY_VERIFY_WITH_TIMEOUT(s.window->Chamada->isEnabled(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(senhas(s.window->GUICHE), (QList<int>{1, 2, 3}), 20000);
    s.settle();
    QCOMPARE(g_prompts.errors, QStringList());
    QCOMPARE(s.window->statusText(), QString());
    s.window.reset();
    s.dados.reset(); // detach before the server goes
}

void tst_startup::credentials_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QString>("attachedAs"); // empty: the server refuses

    QTest::newRow("user and password as written")
        << QByteArray("[sgbd]\nusuario=OPERADOR_T5\nsenha=s3nha\nfatura=%DB%\n")
        << QStringList{"user_name=OPERADOR_T5", "password=s3nha"} << "OPERADOR_T5";
    QTest::newRow("lower-case s means nothing is encoded")
        << QByteArray("[SGBD]\nUsuario = OPERADOR_T5\ncripto=s\nsenha = \"s3nha\"\nfatura=%DB%\n")
        << QStringList{"user_name=OPERADOR_T5", "password=s3nha"} << "OPERADOR_T5";
    // The design password would be accepted: only an empty one shows that
    // it was replaced.
    QTest::newRow("password absent") << QByteArray("[sgbd]\nusuario=SYSDBA\nfatura=%DB%\n")
                                     << QStringList{"user_name=SYSDBA", "password="} << "";
    QTest::newRow("user empty keeps the design credentials")
        << QByteArray("[sgbd]\nusuario=\nsenha=outra\nfatura=%DB%\n")
        << QStringList{"user_name=SYSDBA", "password=%PW%"} << "SYSDBA";
}

void tst_startup::credentials()
{
    QFETCH(QByteArray, section);
    QFETCH(QStringList, params);
    QFETCH(QString, attachedAs);

    Station s;
    writeFile(s.exe.filePath(QStringLiteral("instalacao.ini")),
              "[instalacao]\nsenha_padrao=" + m_sysdba.toLatin1() + "\n");
    s.writeConfig(section.replace("%DB%", m_db.toLatin1()));
    s.startUp();

    params.replaceInStrings(QStringLiteral("%PW%"), m_sysdba);
    QCOMPARE(s.dados->Fatura->Params, params);
    QCOMPARE(s.dados->Fatura->DatabaseName, m_db);
    if (attachedAs.isEmpty()) {
        QCOMPARE(s.reportsOfData.size(), 1);
        QVERIFY(!s.dados->Fatura->Connected());
        QCOMPARE(attachedUsers(m_db), QStringList());
    } else {
        QCOMPARE(s.reportsOfData, QStringList());
        QCOMPARE(s.reportsOfShow, QStringList());
        QCOMPARE(attachedUsers(m_db), QStringList{attachedAs});
    }
}

void tst_startup::configWithoutDatabaseName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("no section sgbd") << "config.ini" << QByteArray("[chamador]\nguiche=1\n");
    QTest::newRow("fatura with nothing after equals") << "config.ini" << QByteArray("[sgbd]\nfatura=\n");
    QTest::newRow("credentials but no fatura, upper-case file name")
        << "CONFIG.INI" << QByteArray("[sgbd]\nusuario=SYSDBA\nsenha=x\n");
}

void tst_startup::configWithoutDatabaseName()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);

    Station s;
    s.writeConfig(content, fileName);
    s.startUp();

    QCOMPARE(s.reportsOfData.size(), 1);
    const QString report = s.reportsOfData[0];
    for (const QString& part :
         {s.exe.filePath(fileName), QStringLiteral("\"sgbd\""), QStringLiteral("\"fatura\"")})
        QVERIFY2(report.contains(part), qPrintable(report));
    QVERIFY(!s.dados->Fatura->Connected());
    QVERIFY(s.window->isVisible());

    // Every later access says the same, rather than trying some other database.
    g_prompts.errors.clear();
    s.access();
    QCOMPARE(g_prompts.errors, QStringList{report});
    QVERIFY(!guarded([&] { s.dados->Fatura->Open(); }));
    QCOMPARE(g_prompts.errors, (QStringList{report, report}));
    QVERIFY(!s.dados->Fatura->Connected());
}

void tst_startup::activationHappensOnce()
{
    Station s;
    s.writeConfig(sgbd(m_db, QStringLiteral("SYSDBA"), m_sysdba) + "[chamador]\n");
    paths::setExecutableFolder(s.exe.path());
    paths::setCurrentFolder(s.current.path());
    g_prompts.errors.clear();
    s.window = std::make_unique<TMOXPrincipal>();
    s.dados = std::make_unique<TMoxDados>();
    s.window->bindData(s.dados.get());
    QVERIFY(!s.window->activated());

    DataSet* guiche = s.window->GUICHE;
    QSignalSpy opened(guiche, &DataSet::opened);
    ActivationCounter activations;
    s.window->installEventFilter(&activations);
    s.window->show();
    s.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    QTRY_VERIFY(s.window->activated());
    s.settle();
    QVERIFY2(g_prompts.errors.isEmpty(), qPrintable(g_prompts.errors.join(u'|')));
    // Once by the first display, once by the activation.
    QCOMPARE(opened.size(), 2);
    const QString dayCondition = guiche->SelectSQL.value(QueueLists::DayConditionLine);
    QVERIFY2(dayCondition.contains(QStringLiteral(":HOJE")), qPrintable(dayCondition));

    // A rebuild from now on would take up this filter.
    s.writeConfig(sgbd(m_db, QStringLiteral("SYSDBA"), m_sysdba) + "[chamador]\nip_filtro=10.9.9.9\n");

    // A modal box of the program takes the focus, closes, and gives it back.
    QMessageBox box(QMessageBox::Information, QStringLiteral("Controle de Fila"), QStringLiteral("aviso"),
                    QMessageBox::Ok, s.window.get());
    QTimer::singleShot(0, &box, [&box] {
        if (QTest::qWaitFor([&box] { return QApplication::activeWindow() == &box; }))
            box.close();
    });
    box.exec();
    // The offscreen platform leaves no window focused where a desktop gives
    // the focus back to the owner; do what the desktop does.
    s.window->activateWindow();
    QVERIFY(QTest::qWaitFor([&s] { return QApplication::activeWindow() == s.window.get(); }));
    QCOMPARE(activations.count, 2);

    // Another window takes the focus and gives it back.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitFor([&other] { return QApplication::activeWindow() == &other; }));
    s.window->activateWindow();
    QVERIFY(QTest::qWaitFor([&s] { return QApplication::activeWindow() == s.window.get(); }));

    QCOMPARE(activations.count, 3);
    QCOMPARE(opened.size(), 2);
    QCOMPARE(guiche->SelectSQL.value(QueueLists::DayConditionLine), dayCondition);
    QVERIFY(guiche->Active());
    QCOMPARE(g_prompts.errors, QStringList());
}

QTEST_MAIN(tst_startup)
#include "tst_startup.moc"
