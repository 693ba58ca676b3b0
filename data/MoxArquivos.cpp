#include "data/MoxArquivos.h"

#include "base/AppPaths.h"
#include "base/ErrorReport.h"
#include "base/InstallSettings.h"
#include "base/xCripto.h"
#include "data/fb/FbClient.h"
#include "data/fb/Task.h"

#include <QDir>

TMoxDados* MoxDados = nullptr;

namespace {

TMoxDados::KeySource g_keySource = nullptr;

QString askKey()
{
    return g_keySource ? g_keySource() : QString();
}

} // namespace

void TMoxDados::setKeySource(KeySource source)
{
    g_keySource = source;
}

TMoxDados::TMoxDados(QObject* owner)
    : QObject(owner), m_install(InstallSettings::load()), m_fatura(std::make_unique<Database>()),
      m_transaction(std::make_unique<Transaction>(m_fatura.get()))
{
    Fatura = m_fatura.get();
    IBTransaction = m_transaction.get();
    Fatura->DefaultTransaction = IBTransaction;
    // The default password is an installation setting, never part of the program.
    Fatura->setParam(1, QStringLiteral("password=") + m_install.defaultPassword);
    fbclient::master(); // selecting the client library: a failure here ends the program
    // The console's window never waits on the server itself.
    dbwork::start();
    guarded([this] { DataModuleCreate(); });
}

TMoxDados::~TMoxDados()
{
    try {
        // Work still queued for the connection (the attach asked at
        // creation, say) ends before it goes; the watchdog bounds it.
        dbwork::run([] {});
        Fatura->Close(); // commits the open transaction
    } catch (const std::exception& e) {
        reportError(e);
    }
}

void TMoxDados::DataModuleCreate()
{
    const QString folder = paths::executableFolder();
    if (paths::fileExists(folder, QStringLiteral("CONFIG.INI"))) {
        Config = std::make_unique<IniFile>(folder, QStringLiteral("config.ini"));
        // A file the operator may not read, or a damaged one, is said as such
        // (once), not as a database name missing from it.
        if (const QString problem = Config->problem(); !problem.isEmpty()) {
            Fatura->setUnusable(problem);
            connectAtStart();
            return;
        }
        const QString sgbd = QStringLiteral("sgbd");
        auto read = [&](const char* key) {
            return Config->ReadString(sgbd, QString::fromLatin1(key), QString());
        };

        QString chave;
        const QString usuario = read("usuario");
        if (!usuario.isEmpty()) {
            const QString cripto = read("cripto");
            if (cripto != u"S" && cripto != u"T") {
                Fatura->setParam(0, QStringLiteral("user_name=") + usuario);
                Fatura->setParam(1, QStringLiteral("password=") + read("senha"));
            } else {
                const QString chaveArquivo = read("chave");
                chave =
                    !chaveArquivo.isEmpty() ? Decripta(chaveArquivo, m_install.installationKey) : askKey();
                Fatura->setParam(0, QStringLiteral("user_name=") + Decripta(usuario, chave));
                Fatura->setParam(1, QStringLiteral("password=") + Decripta(read("senha"), chave));
            }
        }

        const QString fatura = read("fatura");
        if (fatura.isEmpty()) {
            // Without a database name there is nothing sound to connect to:
            // every use of the connection says where the name is missing.
            Fatura->setUnusable(
                QStringLiteral(
                    "O arquivo de configuração \"%1\" não informa o banco de dados: a chave \"fatura\" "
                    "da seção \"sgbd\" está vazia ou ausente")
                    .arg(Config->fileName()));
        } else {
            Fatura->DatabaseName = read("cripto") == u"T" ? Decripta(fatura, chave) : fatura;
        }
        connectAtStart();
        return;
    }
    // Without the file the design database is tried all the same; its
    // failure alone ("host C") would not tell the operator what is missing,
    // at start-up or at any later attempt.
    Fatura->setAttachContext(
        QStringLiteral("O arquivo de configuração \"%1\" não foi encontrado; o banco de dados "
                       "padrão \"%2\" foi tentado:")
            .arg(QDir(folder).filePath(QStringLiteral("config.ini")), Fatura->DatabaseName));
    connectAtStart();
}

void TMoxDados::connectAtStart()
{
    m_connecting = true;
    dbwork::detach([](TMoxDados* self) -> dbwork::Task<> {
        std::exception_ptr failure;
        try {
            auto attaching = dbwork::async(self, [db = self->Fatura] { db->Open(); });
            co_await attaching;
        } catch (const dbwork::Superseded&) {
            throw; // the module is gone
        } catch (...) {
            failure = std::current_exception();
        }
        // The report comes before anything the window does next.
        if (failure)
            dbwork::unhandled(failure);
        self->m_connecting = false;
        emit self->connectFinished();
    }(this));
}
