// Start-up with encoded credentials against a real server: for each encoded
// row of the connection's decision table, the data module reaches the server
// as the user the file encodes, and asks the operator for the key only when
// the file holds none.
#include "base/AppPaths.h"
#include "codificador/Codificador.h"
#include "data/MoxArquivos.h"
#include "data/fb/Database.h"
#include "data/fb/Statement.h"
#include "tests/support/TestServer.h"
#include "ui/Prompts.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Writes a config.ini with encoded credentials and an instalacao.ini into a temporary folder,
// points the application at it and constructs the data module, which connects during construction.
// These prompts stand in for the operator: they return a prepared key, count how often it was
// asked for and collect messages instead of showing them. The test then compares the count and the
// connection state with the row, and on success asks the server which user and database it sees.
// One prompts object serves the whole run and is reset after every row.
class AnsweringPrompts final : public Prompts {
public:
    QString answer;
    int keyQuestions = 0;
    QStringList errors;
    void errorBox(const QString& text) override { errors << text; }
    void messageBox(const QString& text) override { errors << text; }
    QString askKey() override
    {
        ++keyQuestions;
        return answer;
    }
};

// The helper returns a value, so it cannot use QVERIFY, which returns nothing; an unencodable
// constant ends the program instead of producing a misleading file.
QByteArray encoded(const QString& plain, const QString& key)
{
    const auto e = codificador::encode(plain, key);
    if (!e.ok())
        qFatal("test value not encodable");
    return e.bytes;
}

const QString kInstallationKey = QStringLiteral("pqrstuv");
const QString kKey = QStringLiteral("mnpQ7rs2Kx");
const QString kUser = QStringLiteral("CRIPTO_OPERADOR");
const QString kPassword = QStringLiteral("Senha de Teste 9");

} // namespace

class tst_cripto_startup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void encodedRows_data();
    void encodedRows();

private:
    TestServer* m_server = nullptr;
    QString m_db;
    AnsweringPrompts m_prompts;
};

void tst_cripto_startup::initTestCase()
{
    QVERIFY(codificador::encode(kKey, kInstallationKey).ok());
    m_server = &TestServer::instance();
    m_db = m_server->newDatabase(QStringLiteral("cripto"));
    m_server->createUser(kUser, kPassword);
    m_server->grantTables(m_db, kUser);
    setPrompts(&m_prompts);
    TMoxDados::setKeySource([] { return prompts().askKey(); });
}

void tst_cripto_startup::cleanup()
{
    paths::setExecutableFolder(QString());
    // Clears the answer, the counter and the messages; without it a question asked in one row
    // would be counted again in the next.
    m_prompts = AnsweringPrompts();
}

void tst_cripto_startup::encodedRows_data()
{
    QTest::addColumn<QString>("cripto");
    QTest::addColumn<bool>("chaveInFile");
    QTest::addColumn<QString>("typedKey");
    QTest::addColumn<int>("keyQuestions");
    QTest::addColumn<bool>("connects");

    QTest::newRow("S, key from chave") << "S" << true << QString() << 0 << true;
    QTest::newRow("S, key typed") << "S" << false << kKey << 1 << true;
    QTest::newRow("T, key from chave") << "T" << true << QString() << 0 << true;
    QTest::newRow("T, key typed") << "T" << false << kKey << 1 << true;
    // The typed key is the first nine of the ten characters of kKey, so a near miss must fail as
    // well.
    QTest::newRow("T, wrong key typed") << "T" << false << QStringLiteral("mnpQ7rs2K") << 1 << false;
    QTest::newRow("S, dialog left empty") << "S" << false << QString() << 1 << false;
}

void tst_cripto_startup::encodedRows()
{
    QFETCH(QString, cripto);
    QFETCH(bool, chaveInFile);
    QFETCH(QString, typedKey);
    QFETCH(int, keyQuestions);
    QFETCH(bool, connects);

    QTemporaryDir exe;
    QVERIFY(exe.isValid());
    // Under "S" the database name is taken as written, under "T" decoded.
    const QByteArray fatura = cripto == u"T" ? encoded(m_db, kKey) : m_db.toLatin1();
    QByteArray ini = "[sgbd]\r\nusuario=" + encoded(kUser, kKey) + "\r\nsenha=" + encoded(kPassword, kKey) +
                     "\r\ncripto=" + cripto.toLatin1() + "\r\nfatura=" + fatura + "\r\n";
    if (chaveInFile)
        ini += "chave=" + encoded(kKey, kInstallationKey) + "\r\n";
    QFile config(exe.filePath(QStringLiteral("config.ini")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(ini);
    config.close();
    QFile install(exe.filePath(QStringLiteral("instalacao.ini")));
    QVERIFY(install.open(QIODevice::WriteOnly));
    install.write("[instalacao]\r\nsenha_padrao=" + m_server->password().toLatin1() +
                  "\r\nchave_instalacao=" + kInstallationKey.toLatin1() + "\r\n");
    install.close();
    paths::setExecutableFolder(exe.path() + u'/');
    m_prompts.answer = typedKey;

    TMoxDados dados;
    QCOMPARE(m_prompts.keyQuestions, keyQuestions);
    QTRY_VERIFY(!dados.connecting());
    QVERIFY2(dados.Fatura->Connected() == connects, qPrintable(m_prompts.errors.join(u'\n')));
    if (!connects) {
        QCOMPARE(m_prompts.errors.size(), 1);
        return;
    }
    QVERIFY2(m_prompts.errors.isEmpty(), qPrintable(m_prompts.errors.join(u'\n')));
    Statement st(dados.Fatura, dados.IBTransaction->handle(),
                 QStringLiteral("SELECT CURRENT_USER, MON$DATABASE_NAME FROM MON$DATABASE"));
    st.openCursor(dados.IBTransaction->handle(), {});
    QVector<QVariant> row;
    QVERIFY(st.fetch(&row));
    st.closeCursor();
    QCOMPARE(row.value(0).toString().trimmed(), kUser);
    QVERIFY(m_db.endsWith(row.value(1).toString().trimmed()));
}

QTEST_GUILESS_MAIN(tst_cripto_startup)
#include "tst_cripto_startup.moc"
