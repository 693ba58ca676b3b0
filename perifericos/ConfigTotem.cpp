#include "perifericos/ConfigTotem.h"

#include "base/Cp1252.h"
#include "base/ErrorReport.h"
#include "base/IniFile.h"
#include "base/InstallSettings.h"
#include "base/xCripto.h"

#include <QDir>
#include <QFileInfo>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringDecoder>

namespace {

constexpr int kIteracoesPin = 50000;

// The station's files are Windows-1252; a file written on this system is
// most likely UTF-8. A value that is valid UTF-8 is read as such: no
// Windows-1252 text with accented letters is.
QString texto(const IniFile& ini, const QString& secao, const QString& chave, const QString& padrao = {})
{
    const QString lido = ini.ReadString(secao, chave, padrao);
    const QByteArray bytes = cp1252::encode(lido);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString comoUtf8 = utf8.decode(bytes);
    return utf8.hasError() ? lido : comoUtf8;
}

bool sim(const QString& v)
{
    const QString s = v.trimmed().toUpper();
    return s == u"S" || s == u"SIM" || s == u"1" || s == u"T";
}

QByteArray derivar(const QString& pin, const QByteArray& sal, int iteracoes)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, pin.toUtf8(), sal, iteracoes, 32);
}

} // namespace

QString ConfigTotem::arquivoPadrao()
{
    return QStringLiteral("/etc/controle-fila/totem.conf");
}

ConfigTotem ConfigTotem::ler(const QString& arquivo)
{
    ConfigTotem c;
    const QFileInfo info(arquivo);
    c.arquivo = info.absoluteFilePath();
    if (!info.isFile()) {
        c.erros << QStringLiteral("o arquivo de configuração %1 não existe").arg(c.arquivo);
        return c;
    }
    const IniFile ini(info.absolutePath(), info.fileName());
    // Unreadable to this user (with the group to join) or holding a NUL.
    if (const QString problema = ini.problem(); !problema.isEmpty()) {
        c.erros << problema;
        return c;
    }
    const QString sgbd = QStringLiteral("sgbd");
    auto bruto = [&](const char* chave) {
        return ini.ReadString(sgbd, QString::fromLatin1(chave), QString());
    };

    c.usuario = QStringLiteral("SYSDBA");
    const QString usuario = bruto("usuario");
    const QString cripto = bruto("cripto");
    QString chave;
    if (!usuario.isEmpty()) {
        if (cripto != u"S" && cripto != u"T") {
            c.usuario = usuario;
            c.senha = bruto("senha");
        } else {
            const QString chaveArquivo = bruto("chave");
            // The installation's key: beside this file, or beside the program
            // as the console keeps it.
            QString instalacao;
            try {
                instalacao = IniFile(info.absolutePath(), QString::fromLatin1(InstallSettings::FileName))
                                 .ReadString(QString::fromLatin1(InstallSettings::Section),
                                             QStringLiteral("chave_instalacao"), QString());
            } catch (const AppError& e) {
                c.erros << e.text();
            }
            if (instalacao.isEmpty())
                instalacao = InstallSettings::load().installationKey;
            if (chaveArquivo.isEmpty())
                c.erros << QStringLiteral(
                               "[sgbd] está codificado (cripto=%1) mas não traz \"chave\": o totem não "
                               "tem teclado para pedi-la")
                               .arg(cripto);
            else if (instalacao.isEmpty())
                c.erros << QStringLiteral(
                               "[sgbd] está codificado com \"chave\", mas nem %1/instalacao.ini nem o "
                               "instalacao.ini do programa trazem chave_instalacao")
                               .arg(info.absolutePath());
            chave = Decripta(chaveArquivo, instalacao);
            c.usuario = Decripta(usuario, chave);
            c.senha = Decripta(bruto("senha"), chave);
        }
    }
    const QString fatura = bruto("fatura");
    c.banco = cripto == u"T" ? Decripta(fatura, chave) : fatura;
    if (fatura.isEmpty())
        c.erros << QStringLiteral("[sgbd] não traz \"fatura\", o banco de dados");

    const QString totem = QStringLiteral("totem");
    c.ip = texto(ini, totem, QStringLiteral("ip")).trimmed();
    if (c.ip.size() > 40) {
        c.avisos << QStringLiteral("ip tem mais de 40 caracteres, o que a coluna IP guarda; foi cortado");
        c.ip.truncate(40);
    }
    const QString tipos = texto(ini, totem, QStringLiteral("tipos"));
    for (const QString& parte : tipos.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int t = parte.trimmed().toInt(&ok);
        if (!ok || t <= 0)
            c.erros << QStringLiteral("tipos: \"%1\" não é o número de um tipo de fila").arg(parte.trimmed());
        else if (!c.tipos.contains(t))
            c.tipos << t;
    }
    c.prioridade = sim(texto(ini, totem, QStringLiteral("prioridade"), QStringLiteral("N")));
    c.ordemPrioridade = sim(texto(ini, totem, QStringLiteral("ordem_prioridade"), QStringLiteral("N")));
    const QString intervalo = texto(ini, totem, QStringLiteral("intervalo"), QStringLiteral("2")).trimmed();
    bool ok = false;
    const double s = intervalo.toDouble(&ok);
    if (!ok || s < 0 || s > 60)
        c.erros << QStringLiteral("intervalo: \"%1\" não é de 0 a 60 segundos").arg(intervalo);
    else
        c.intervaloMs = int(s * 1000);
    c.pin = texto(ini, totem, QStringLiteral("pin")).trimmed();
    if (!c.pin.isEmpty() && !pinValido(c.pin)) {
        c.avisos << QStringLiteral(
            "pin não está na forma que controle-fila-totem --gerar-pin escreve (um PIN nunca fica em "
            "texto no arquivo); a saída pelo canto da tela fica desligada");
        c.pin.clear();
    }
    c.cabecalho = texto(ini, totem, QStringLiteral("cabecalho")).trimmed();
    // The screen shows a control character as a box, and the printer would
    // print it as a blank: the header is refused, so the file gets fixed.
    for (qsizetype i = 0; i < c.cabecalho.size(); ++i) {
        const QChar ch = c.cabecalho.at(i);
        if (ch.category() == QChar::Other_Control) {
            c.erros << QStringLiteral("cabecalho: traz um caractere de controle (código %1) na posição %2; "
                                      "escreva o nome só com letras, algarismos e pontuação")
                           .arg(ch.unicode())
                           .arg(i + 1);
            c.cabecalho.clear();
            break;
        }
    }
    c.logo = texto(ini, totem, QStringLiteral("logo")).trimmed();
    if (!c.logo.isEmpty() && QFileInfo(c.logo).isRelative())
        c.logo = info.absoluteDir().filePath(c.logo);

    const QString impressora = QStringLiteral("impressora");
    const QString tipo =
        texto(ini, impressora, QStringLiteral("tipo"), QStringLiteral("nenhuma")).trimmed().toLower();
    c.endereco = texto(ini, impressora, QStringLiteral("endereco")).trimmed();
    if (tipo == u"cups")
        c.impressora = Impressora::Cups;
    else if (tipo == u"escpos")
        c.impressora = Impressora::EscPos;
    else if (tipo != u"nenhuma" && !tipo.isEmpty())
        c.erros << QStringLiteral("[impressora] tipo=\"%1\": use nenhuma, cups ou escpos").arg(tipo);
    if (c.impressora == Impressora::EscPos && c.endereco.isEmpty())
        c.erros << QStringLiteral("[impressora] tipo=escpos sem endereco (host:9100 ou /dev/usb/lp0)");
    return c;
}

QString codificarPin(const QString& pin)
{
    QByteArray sal(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(sal.data()), sal.size() / 4);
    return QStringLiteral("pbkdf2-sha256:%1:%2:%3")
        .arg(kIteracoesPin)
        .arg(QString::fromLatin1(sal.toHex()), QString::fromLatin1(derivar(pin, sal, kIteracoesPin).toHex()));
}

bool pinValido(const QString& codificado)
{
    const QStringList partes = codificado.split(u':');
    bool ok = false;
    return partes.size() == 4 && partes[0] == u"pbkdf2-sha256" && partes[1].toInt(&ok) > 0 && ok &&
           partes[2].size() >= 16 && partes[3].size() == 64;
}

bool conferePin(const QString& codificado, const QString& pin)
{
    if (!pinValido(codificado) || pin.isEmpty())
        return false;
    const QStringList partes = codificado.split(u':');
    const QByteArray esperado = QByteArray::fromHex(partes[3].toLatin1());
    const QByteArray obtido = derivar(pin, QByteArray::fromHex(partes[2].toLatin1()), partes[1].toInt());
    // Compared in full, so the time taken tells nothing of how much matched.
    unsigned diferenca = esperado.size() == obtido.size() ? 0 : 1;
    for (qsizetype i = 0; i < qMin(esperado.size(), obtido.size()); ++i)
        diferenca |= unsigned(uchar(esperado[i]) ^ uchar(obtido[i]));
    return diferenca == 0;
}
