// testar-totem: a kiosk's totem.conf tried as the kiosk would try it, one
// line per check, each failure with its fix. The database sees reads and an
// insert of no row, rolled back; the printer gets a page only when asked.

#include "admin/Comandos.h"
#include "admin/Comum.h"

#include "data/fb/Database.h"
#include "data/fb/DbError.h"
#include "data/fb/ServerAddress.h"
#include "data/fb/WallClock.h"
#include "perifericos/ConfigTotem.h"
#include "perifericos/EscPos.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Checks a kiosk's configuration from file to database to printer and prints a line for each
// finding. testarTotem() reads the file once and hands the same ConfigTotem and Relato to
// testarBanco() and testarImpressora(), which report into the Relato instead of returning a
// result. A failed check does not stop the unrelated ones, so one run shows the problems of both
// database and printer. The exit code comes from the failures Relato has counted.
const char* const kAjuda =
    "uso: fila-admin testar-totem [ARQUIVO] [--pagina-teste]\n"
    "\n"
    "Testa a configuração de um totem de senhas (padrão /etc/controle-fila/totem.conf)\n"
    "lendo-a como o totem lê: credenciais em texto ou codificadas. Conecta ao banco,\n"
    "confere os tipos de fila oferecidos e o direito de emitir senhas (sem emitir\n"
    "nenhuma), e se a impressora responde. Só com --pagina-teste a impressora\n"
    "imprime uma senha de teste. Uma linha por teste, com a correção do que falhou.\n"
    "Saída: 0 quando tudo funciona, 2 quando algum teste falha, 1 quando não foi\n"
    "possível testar.\n";

// Picks the fix from the Firebird codes the error carries. An error may carry several, so the
// order of the tests decides: a refused login wins over a missing right. For an AppError that is
// no DbError the cast gives null, and the general advice at the end applies.
QString correcaoDoBanco(const AppError& e)
{
    const auto* d = dynamic_cast<const DbError*>(&e);
    if (d && d->has(335544472L)) // isc_login
        return QStringLiteral(
            "confira usuario e senha em [sgbd]; um usuário só para emitir: fila-admin usuarios "
            "--emissor NOME");
    if (d && d->has(335544352L)) // isc_no_priv
        return QStringLiteral("dê ao usuário os direitos de emissor: fila-admin usuarios --emissor NOME");
    if (d && (d->has(335544344L) || d->has(335544734L))) // isc_io_error, isc_io_open_err
        return QStringLiteral("confira o caminho do banco em \"fatura\": é o caminho do arquivo no servidor");
    if (d && d->has(335544580L)) // isc_dsql_relation_err
        return QStringLiteral("o banco não tem as tabelas da fila: fila-admin verificar mostra o que falta");
    return QStringLiteral("veja a mensagem do servidor acima");
}

void testarBanco(Relato& r, const ConfigTotem& c)
{
    QString erro;
    const ServerAddress::Reach alcance = ServerAddress::parse(c.banco).probe(3000, &erro);
    if (alcance != ServerAddress::Reach::Answered && alcance != ServerAddress::Reach::NotTcp) {
        r.falha(QStringLiteral("banco"), erro,
                QStringLiteral(
                    "confira o servidor e a porta em \"fatura\", se o Firebird está no ar e se o firewall "
                    "libera a porta"));
        return;
    }
    Database db;
    db.DatabaseName = c.banco;
    db.Params = {QStringLiteral("user_name=") + c.usuario, QStringLiteral("password=") + c.senha};
    try {
        db.Open();
    } catch (const AppError& e) {
        r.falha(QStringLiteral("banco"),
                QStringLiteral("%1 não conecta: %2")
                    .arg(c.banco, explicar(e, c.banco, c.usuario, OndeSeDiz::configuracao)),
                correcaoDoBanco(e));
        return;
    }
    r.ok(QStringLiteral("banco"), QStringLiteral("conectado a %1 como %2").arg(c.banco, c.usuario));

    Transaction tr(&db);
    try {
        const QList<Linha> tipos =
            consultar(db, tr, QStringLiteral("SELECT GUICHE, NOME FROM GUICHE ORDER BY NOME"));
        QList<int> existentes;
        for (const Linha& l : tipos)
            existentes << l.value(0).toInt();
        if (c.tipos.isEmpty()) {
            if (tipos.isEmpty())
                r.falha(QStringLiteral("tipos"), QStringLiteral("a tabela GUICHE não tem tipos de fila"),
                        QStringLiteral("fila-admin tipos adicionar --numero N --nome NOME --apelido APE"));
            else
                r.ok(QStringLiteral("tipos"),
                     QStringLiteral("sem lista em \"tipos\": o totem oferece os %1 tipo(s) de fila")
                         .arg(tipos.size()));
        }
        for (int t : c.tipos) {
            if (existentes.contains(t))
                r.ok(QStringLiteral("tipos"), QStringLiteral("o tipo de fila %1 está cadastrado").arg(t));
            else
                r.falha(QStringLiteral("tipos"),
                        QStringLiteral(
                            "o tipo de fila %1 de \"tipos\" não está na tabela GUICHE; o totem não mostra "
                            "o botão")
                            .arg(t),
                        QStringLiteral(
                            "fila-admin tipos adicionar --numero %1 --nome NOME, ou tire-o de \"tipos\"")
                            .arg(t));
        }
        // Issuing reads the day's last number and the waiting tickets, and
        // inserts; an insert of no row checks the right and leaves nothing.
        valor(db, tr, QStringLiteral("SELECT COUNT(*) FROM GUICHELISTA WHERE DATA = :DATA"),
              {wallClockDayStart(QDate::currentDate())});
        executar(db, tr,
                 QStringLiteral(
                     "INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, PRIORIDADE, DATAUSER1, IP) "
                     "SELECT 0, CURRENT_TIMESTAMP, 0, 0, 'N', CURRENT_TIMESTAMP, NULL FROM RDB$DATABASE "
                     "WHERE 1 = 0"));
        tr.Rollback();
        r.ok(QStringLiteral("emitir"),
             QStringLiteral("%1 pode emitir senhas (ler e inserir em GUICHELISTA)").arg(c.usuario));
    } catch (const AppError& e) {
        try {
            tr.Rollback();
        } catch (...) {
        }
        r.falha(QStringLiteral("emitir"),
                QStringLiteral("%1 não pode emitir senhas: %2")
                    .arg(c.usuario, explicar(e, c.banco, c.usuario, OndeSeDiz::configuracao)),
                correcaoDoBanco(e));
    }
    try {
        db.Close();
    } catch (const AppError&) {
    }
}

// Builds the ticket in memory with number 0 and the kiosk's own heading. Nothing is read from or
// written to the database, so no real number is used up.
Bilhete paginaTeste(const ConfigTotem& c)
{
    Bilhete b;
    b.cabecalho = c.cabecalho;
    b.tipo = QStringLiteral("PÁGINA DE TESTE");
    b.senha = 0;
    b.emitidaEm = wallClockNow();
    return b;
}

void testarImpressora(Relato& r, const ConfigTotem& c, bool imprimir)
{
    const QString teste = QStringLiteral("impressora");
    switch (c.impressora) {
    case ConfigTotem::Impressora::Nenhuma:
        r.aviso(teste,
                QStringLiteral("sem impressora ([impressora] tipo=nenhuma): cada senha é mostrada na tela "
                               "para ser anotada"));
        return;
    case ConfigTotem::Impressora::EscPos: {
        QImage logo;
        if (!c.logo.isEmpty())
            logo.load(c.logo);
        const escpos::Resultado res = imprimir
                                          ? escpos::enviar(c.endereco, escpos::trabalho(paginaTeste(c), logo))
                                          : escpos::testar(c.endereco);
        if (!res.impresso)
            r.falha(teste, res.aviso,
                    QStringLiteral(
                        "ligue a impressora e confira o endereço em [impressora] endereco (host:9100 ou "
                        "/dev/usb/lp0)"));
        else if (!res.aviso.isEmpty())
            r.aviso(teste, QStringLiteral("%1 responde: %2").arg(c.endereco, res.aviso));
        else
            r.ok(teste, imprimir ? QStringLiteral("página de teste enviada a %1").arg(c.endereco)
                                 : QStringLiteral("%1 responde (nada impresso)").arg(c.endereco));
        return;
    }
    case ConfigTotem::Impressora::Cups: {
        // CUPS's own client says whether the queue is there and enabled; it
        // is asked in its C locale, whose words are read here, and what it
        // said is shown below the Portuguese.
        const QString lpstat = QStandardPaths::findExecutable(QStringLiteral("lpstat"));
        if (lpstat.isEmpty()) {
            r.aviso(teste,
                    QStringLiteral("lpstat não está instalado (cups-client): a fila CUPS não foi conferida"));
            return;
        }
        const auto perguntar = [&](const QStringList& args, int* codigo) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
            p.setProcessEnvironment(env);
            p.start(lpstat, args);
            p.waitForFinished(10000);
            *codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
            return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
        };
        const auto original = [](const QString& saida) {
            return saida.isEmpty() ? QString() : QStringLiteral(" (o CUPS disse: %1)").arg(saida);
        };
        const auto semServico = [&](const QString& saida) {
            if (!saida.contains(QStringLiteral("Scheduler is not running"), Qt::CaseInsensitive) &&
                !saida.contains(QStringLiteral("Bad file descriptor"), Qt::CaseInsensitive) &&
                !saida.contains(QStringLiteral("Connection refused"), Qt::CaseInsensitive))
                return false;
            r.falha(
                teste,
                QStringLiteral("o serviço de impressão CUPS não responde neste PC%1").arg(original(saida)),
                QStringLiteral("inicie-o: sudo systemctl start cups"));
            return true;
        };
        int codigo = 0;
        QString fila = c.endereco;
        if (fila.isEmpty()) {
            const QString padrao = perguntar({QStringLiteral("-d")}, &codigo);
            if (semServico(padrao))
                return;
            static const QRegularExpression destino(QStringLiteral("destination:\\s*(\\S+)"));
            fila = destino.match(padrao).captured(1);
            if (fila.isEmpty()) {
                r.falha(teste, QStringLiteral("não há fila CUPS padrão neste PC%1").arg(original(padrao)),
                        QStringLiteral("escreva a fila em [impressora] endereco, ou defina a padrão: sudo "
                                       "lpadmin -d FILA"));
                return;
            }
        }
        const QString estado = perguntar({QStringLiteral("-p"), fila}, &codigo);
        if (semServico(estado))
            return;
        if (codigo != 0 || !estado.startsWith(QStringLiteral("printer "))) {
            r.falha(teste,
                    QStringLiteral("a fila CUPS \"%1\" não existe neste PC%2").arg(fila, original(estado)),
                    QStringLiteral("corrija [impressora] endereco (lpstat -p lista as filas) ou crie a fila "
                                   "(lpadmin)"));
            return;
        }
        if (estado.contains(QStringLiteral(" disabled"))) {
            r.falha(teste, QStringLiteral("a fila CUPS \"%1\" está desativada%2").arg(fila, original(estado)),
                    QStringLiteral("ative-a: sudo cupsenable %1").arg(fila));
            return;
        }
        const QString aceita = perguntar({QStringLiteral("-a"), fila}, &codigo);
        if (aceita.contains(QStringLiteral("not accepting"))) {
            r.falha(teste,
                    QStringLiteral("a fila CUPS \"%1\" não aceita trabalhos%2").arg(fila, original(aceita)),
                    QStringLiteral("libere-a: sudo cupsaccept %1").arg(fila));
            return;
        }
        const QString agora = estado.contains(QStringLiteral("now printing"))
                                  ? QStringLiteral("imprimindo agora")
                                  : QStringLiteral("ociosa");
        const QString saida =
            QStringLiteral("a fila CUPS \"%1\" está ativa e aceita trabalhos (%2)").arg(fila, agora);
        if (imprimir) {
            QProcess lp;
            lp.start(QStringLiteral("lp"), QStringList{QStringLiteral("-d"), fila});
            lp.write(QStringLiteral("%1\nTotem de senhas: pagina de teste\n").arg(c.cabecalho).toUtf8());
            lp.closeWriteChannel();
            lp.waitForFinished(10000);
            if (lp.exitCode() != 0) {
                r.falha(teste,
                        QStringLiteral("a fila CUPS \"%1\" não aceitou a página de teste%2")
                            .arg(fila, original(QString::fromLocal8Bit(lp.readAllStandardError()).trimmed())),
                        QStringLiteral("veja a fila no CUPS (http://localhost:631)"));
                return;
            }
        }
        r.ok(teste, imprimir ? saida + QStringLiteral("; página de teste enviada") : saida);
        return;
    }
    }
}

} // namespace

int testarTotem(const QStringList& args)
{
    QCommandLineParser p;
    p.addOption({QStringLiteral("pagina-teste"), QString()});
    analisar(p, args, QString::fromUtf8(kAjuda), false);
    if (p.positionalArguments().size() > 1)
        throw Falha(QStringLiteral("diga um arquivo só (veja --ajuda)"));
    const QString arquivo = p.positionalArguments().value(0, ConfigTotem::arquivoPadrao());
    dizer(QStringLiteral("Testando o totem configurado em %1.").arg(arquivo));
    const ConfigTotem c = ConfigTotem::ler(arquivo);
    Relato r;
    if (!QFileInfo(arquivo).isFile())
        throw Falha(QStringLiteral("o arquivo %1 não existe").arg(arquivo));
    for (const QString& e : c.erros)
        r.falha(QStringLiteral("configuração"), e, QStringLiteral("corrija o arquivo (veja man totem)"));
    for (const QString& a : c.avisos)
        r.aviso(QStringLiteral("configuração"), a);
    if (QFileInfo(arquivo).permissions() & QFileDevice::ReadOther)
        r.aviso(QStringLiteral("configuração"),
                QStringLiteral(
                    "qualquer usuário do PC pode ler %1, que traz a senha do banco; deixe-o 0640 ao grupo "
                    "do totem")
                    .arg(arquivo));
    if (c.pin.isEmpty())
        r.aviso(QStringLiteral("pin"),
                QStringLiteral("sem pin: só Ctrl+Q fecha o totem (para ter um PIN: controle-fila-totem "
                               "--gerar-pin, e a linha pin= que ele escreve na seção [totem])"));
    if (!c.logo.isEmpty() && QImage(c.logo).isNull())
        r.falha(QStringLiteral("logo"), QStringLiteral("%1 não é uma figura que se possa ler").arg(c.logo),
                QStringLiteral("use um PNG, de preferência preto e branco"));
    if (!c.banco.isEmpty())
        testarBanco(r, c);
    testarImpressora(r, c, p.isSet(QStringLiteral("pagina-teste")));
    dizer(r.falhas() == 0 ? QStringLiteral("O totem está pronto.")
                          : QStringLiteral("%1 teste(s) falharam.").arg(r.falhas()));
    return r.falhas() == 0 ? 0 : 2;
}
