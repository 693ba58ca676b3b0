// tipos: the queue types of table GUICHE, so nobody writes SQL for them.

#include "admin/Comandos.h"
#include "admin/Comum.h"

#include "admin/EsperaMaxima.h"
#include "base/Cp1252.h"

#include <QMap>

#include <algorithm>
#include <optional>

namespace {

const char* const kAjuda =
    "uso: fila-admin tipos listar    --banco NOME [--usuario U] [--senha-stdin]\n"
    "     fila-admin tipos adicionar --numero N --nome NOME [--apelido APELIDO] ...\n"
    "     fila-admin tipos renomear  --numero N --nome NOME ...\n"
    "     fila-admin tipos apelido   --numero N --apelido APELIDO ...\n"
    "     fila-admin tipos limite    --numero N (--minutos M | --sem-limite) ...\n"
    "     fila-admin tipos exportar-painel ...\n"
    "\n"
    "Os tipos de fila da tabela GUICHE. O número (coluna GUICHE) é o que as senhas\n"
    "do tipo levam; a console filtra as senhas pelo INDICE do tipo escolhido, por\n"
    "isso um tipo novo recebe INDICE igual ao número.\n"
    "  --numero N          o número do tipo (inteiro positivo)\n"
    "  --nome NOME         até 40 caracteres, mostrado nas listas e na escolha de tipo\n"
    "  --apelido APELIDO   até 20 caracteres; os três primeiros vão ao painel de chamada\n"
    "Nome e apelido: texto imprimível do Windows-1252 (sem caracteres de controle).\n"
    "  --minutos M         a espera máxima das senhas do tipo, da emissão à chamada,\n"
    "                      de 1 a 1440 minutos, como pede a lei da fila do município;\n"
    "                      o relatorio mede as chamadas por ela (um --limite dado lá\n"
    "                      vale mais) e o acompanhar destaca as senhas que passaram\n"
    "  --sem-limite        tira o limite de espera do tipo\n"
    "\n"
    "exportar-painel escreve na saída padrão a seção [tipos] do painel.conf do painel\n"
    "de chamada: uma linha apelido=nome por tipo, para o painel falar e mostrar o nome\n"
    "do tipo ao lado da senha. Por exemplo:\n"
    "  fila-admin tipos exportar-painel --banco ... >>/etc/controle-fila/painel.conf\n"
    "\n";

// Both limits count characters after trimming. Text that passes texto() is Windows-1252, one byte
// per character, so they are byte limits too.
constexpr int kNome = 40;
constexpr int kApelido = 20;

// Gives the number for the actions that write. toInt clears ok for text, for an empty value and
// for a number too large for int, so "abc" and "2147483648" are refused like 0 and -3, while " 7 "
// gives 7. The message quotes the value as typed.
int numero(const QCommandLineParser& p)
{
    if (!p.isSet(QStringLiteral("numero")))
        throw Falha(QStringLiteral("falta --numero"));
    bool ok = false;
    const int n = p.value(QStringLiteral("numero")).trimmed().toInt(&ok);
    if (!ok || n <= 0)
        throw Falha(QStringLiteral("--numero espera um inteiro positivo, não \"%1\"")
                        .arg(p.value(QStringLiteral("numero"))));
    return n;
}

// Returns the trimmed option, ready to store. With obrigatorio false, a missing option and a blank
// one both come back empty, and the caller must decide what empty means; with it true, both throw.
QString texto(const QCommandLineParser& p, const char* opcao, int maximo, bool obrigatorio)
{
    const QString nomeOpcao = QString::fromLatin1(opcao);
    if (!p.isSet(nomeOpcao)) {
        if (obrigatorio)
            throw Falha(QStringLiteral("falta --%1").arg(nomeOpcao));
        return QString();
    }
    // Trimming comes before the checks, so a tab or line break at either end is dropped, while one
    // in the middle is refused below.
    const QString v = p.value(nomeOpcao).trimmed();
    if (obrigatorio && v.isEmpty())
        throw Falha(QStringLiteral("--%1 vazio").arg(nomeOpcao));
    if (v.size() > maximo)
        throw Falha(
            QStringLiteral("--%1 tem %2 caracteres; o máximo é %3").arg(nomeOpcao).arg(v.size()).arg(maximo));
    // A control character in a nickname reaches the display inside the call,
    // which then is no call it can say; in a name it breaks lists and files.
    if (std::any_of(v.begin(), v.end(), [](QChar ch) {
            const char16_t u = ch.unicode();
            // Covers the two control ranges and DEL: a tab (0x09) is refused, while é (0xE9)
            // passes.
            return u < 0x20 || (u >= 0x7F && u <= 0x9F);
        }))
        throw Falha(QStringLiteral("--%1 tem caracteres de controle; só texto imprimível do Windows-1252")
                        .arg(nomeOpcao));
    // The database keeps the bytes the stations show, in Windows-1252.
    if (cp1252::decode(cp1252::encode(v)) != v)
        throw Falha(QStringLiteral("--%1 tem caracteres fora do Windows-1252").arg(nomeOpcao));
    return v;
}

// The limit asked for: minutes, or none at all (nullopt).
std::optional<int> minutosDoLimite(const QCommandLineParser& p)
{
    const bool sem = p.isSet(QStringLiteral("sem-limite"));
    if (sem == p.isSet(QStringLiteral("minutos")))
        throw Falha(QStringLiteral("diga --minutos M ou --sem-limite"));
    if (sem)
        return std::nullopt;
    bool ok = false;
    const QString dado = p.value(QStringLiteral("minutos")).trimmed();
    const int m = dado.toInt(&ok);
    if (!ok || m < espera::MinimoMinutos || m > espera::MaximoMinutos)
        throw Falha(QStringLiteral("--minutos vai de %1 a %2, não \"%3\"")
                        .arg(espera::MinimoMinutos)
                        .arg(espera::MaximoMinutos)
                        .arg(p.value(QStringLiteral("minutos"))));
    return m;
}

// Tells a null column from an empty text in the list: null shows as (vazio), an empty text shows
// as nothing.
QString mostrar(const QVariant& v)
{
    return v.isNull() ? QStringLiteral("(vazio)") : v.toString();
}

// A text from the database on one line of the display's file, whatever an
// older row holds.
QString umaLinha(const QString& s)
{
    // Each control character becomes a space before simplified() trims and collapses them, so
    // "Caixa", CR, LF, "Rápido" comes out as "Caixa Rápido". Without this a line break in a name
    // would start a new line in the file.
    QString r = s;
    for (QChar& ch : r)
        if (ch.unicode() < 0x20 || (ch.unicode() >= 0x7F && ch.unicode() <= 0x9F))
            ch = QLatin1Char(' ');
    return r.simplified();
}

// The [tipos] lines of painel.conf. The display keys a name by the first three
// characters of the nickname, as the call carries them, compared without case:
// two types that share them cannot be told apart, and the second is left out,
// said why.
void exportarPainel(const QList<Linha>& linhas, const QString& banco)
{
    // The output is meant to be appended to painel.conf, so whatever is not the section header or
    // an entry must start with #.
    dizer(QStringLiteral("# Nomes dos tipos de fila de %1, para o painel.conf do painel de chamada.")
              .arg(banco));
    dizer(QStringLiteral("# O painel recebe os três primeiros caracteres do apelido de cada tipo."));
    dizer(QStringLiteral("[tipos]"));
    QMap<QString, int> donos; // code, case folded -> the type that has it
    QList<int> vistos;
    for (const Linha& l : linhas) {
        if (l[0].isNull())
            continue;
        const int n = l[0].toInt();
        // A number may have several rows. Only the first is used, which by the caller's ORDER BY
        // is the one with the lowest INDICE among those that have one.
        if (vistos.contains(n))
            continue;
        vistos << n;
        const QString nomeTipo = umaLinha(l[1].toString());
        // The cut to three comes before the cleaning, because the call carries the first three
        // characters as stored: "Caixa" gives "Cai".
        const QString codigo = umaLinha(l[2].toString().left(3));
        const QString quem = QStringLiteral("tipo %1 (%2)").arg(n).arg(nomeTipo);
        if (codigo.isEmpty()) {
            dizer(QStringLiteral("# %1 sem apelido: o painel o anuncia sem o tipo").arg(quem));
        } else if (nomeTipo.isEmpty()) {
            dizer(QStringLiteral("# %1 sem nome: o painel diz as letras do apelido").arg(quem));
        } else if (codigo.contains(QLatin1Char('=')) || codigo.startsWith(QLatin1Char('#')) ||
                   codigo.startsWith(QLatin1Char(';')) || codigo.startsWith(QLatin1Char('['))) {
            dizer(
                QStringLiteral("# %1: o apelido %2 não cabe numa linha do arquivo; mude-o com tipos apelido")
                    .arg(quem, codigo));
        } else if (donos.contains(codigo.toCaseFolded())) {
            dizer(QStringLiteral(
                      "# %1: o código %2 já é do tipo %3; o painel não distingue os dois: mude um dos "
                      "apelidos com tipos apelido")
                      .arg(quem, codigo)
                      .arg(donos.value(codigo.toCaseFolded())));
        } else {
            // Only a type that gets a line claims its code. One left out above, for lack of a name
            // for example, does not block a later type with the same code.
            donos.insert(codigo.toCaseFolded(), n);
            dizer(QStringLiteral("%1=%2").arg(codigo, nomeTipo));
        }
    }
}

} // namespace

int tipos(const QStringList& args)
{
    QCommandLineParser p;
    p.addOption({QStringLiteral("numero"), QString(), QStringLiteral("N")});
    p.addOption({QStringLiteral("nome"), QString(), QStringLiteral("nome")});
    p.addOption({QStringLiteral("apelido"), QString(), QStringLiteral("apelido")});
    p.addOption({QStringLiteral("minutos"), QString(), QStringLiteral("M")});
    p.addOption({QStringLiteral("sem-limite"), QString()});
    analisar(p, args, QString::fromUtf8(kAjuda), true);
    const QStringList pos = p.positionalArguments();
    const QStringList acoes{QStringLiteral("listar"),   QStringLiteral("adicionar"),
                            QStringLiteral("renomear"), QStringLiteral("apelido"),
                            QStringLiteral("limite"),   QStringLiteral("exportar-painel")};
    if (pos.size() != 1 || !acoes.contains(pos.first()))
        throw Falha(QStringLiteral(
            "diga uma ação: listar, adicionar, renomear, apelido, limite ou exportar-painel (veja --ajuda)"));
    const QString acao = pos.first();

    const bool soLe = acao == u"listar" || acao == u"exportar-painel";
    int n = 0;
    QString nomeTipo, apelido;
    if (!soLe)
        n = numero(p);
    if (acao == u"adicionar" || acao == u"renomear")
        nomeTipo = texto(p, "nome", kNome, true);
    if (acao == u"adicionar" || acao == u"apelido")
        apelido = texto(p, "apelido", kApelido, acao == u"apelido");
    const QStringList naoUsadas = [&] {
        QStringList out;
        if (soLe && (p.isSet(QStringLiteral("numero")) || p.isSet(QStringLiteral("nome")) ||
                     p.isSet(QStringLiteral("apelido"))))
            out << QStringLiteral("%1 não usa --numero, --nome nem --apelido").arg(acao);
        if (acao == u"renomear" && p.isSet(QStringLiteral("apelido")))
            out << QStringLiteral("renomear não usa --apelido (use tipos apelido)");
        if (acao == u"apelido" && p.isSet(QStringLiteral("nome")))
            out << QStringLiteral("apelido não usa --nome (use tipos renomear)");
        const bool daLimite = p.isSet(QStringLiteral("minutos")) || p.isSet(QStringLiteral("sem-limite"));
        if (acao != u"limite" && daLimite)
            out << QStringLiteral("%1 não usa --minutos nem --sem-limite (use tipos limite)").arg(acao);
        if (acao == u"limite" && (p.isSet(QStringLiteral("nome")) || p.isSet(QStringLiteral("apelido"))))
            out << QStringLiteral("limite não usa --nome nem --apelido");
        return out;
    }();
    if (!naoUsadas.isEmpty())
        throw Falha(naoUsadas.first());
    std::optional<int> minutos;
    if (acao == u"limite")
        minutos = minutosDoLimite(p);

    const Conexao c = opcoesConexao(p);
    const QString senha = Segredos(c.senhaStdin).ler(QStringLiteral("senha de %1").arg(c.usuario));
    std::unique_ptr<Database> db = conectar(c, senha);

    if (acao == u"exportar-painel") {
        QList<Linha> linhas;
        inTransaction(*db, [&](Transaction& tr) {
            linhas = consultar(
                *db, tr, QStringLiteral("SELECT GUICHE, NOME, APELIDO FROM GUICHE ORDER BY GUICHE, INDICE"));
        });
        exportarPainel(linhas, c.banco);
        return 0;
    }

    if (acao == u"listar") {
        QList<Linha> linhas;
        bool comLimite = false;
        inTransaction(*db, [&](Transaction& tr) {
            comLimite = espera::temColuna(*db, tr);
            linhas =
                consultar(*db, tr,
                          comLimite ? QStringLiteral("SELECT GUICHE, INDICE, NOME, APELIDO, ESPERA_MAXIMA "
                                                     "FROM GUICHE ORDER BY GUICHE, INDICE")
                                    : QStringLiteral("SELECT GUICHE, INDICE, NOME, APELIDO FROM GUICHE "
                                                     "ORDER BY GUICHE, INDICE"));
        });
        if (linhas.isEmpty()) {
            dizer(QStringLiteral("Nenhum tipo de fila cadastrado em %1.").arg(c.banco));
            return 0;
        }
        // A database before the limits lists what it always did.
        dizer(comLimite ? QStringLiteral("número\tindice\tnome\tapelido\tlimite")
                        : QStringLiteral("número\tindice\tnome\tapelido"));
        QList<int> vistos;
        for (const Linha& l : linhas) {
            QString nota;
            if (l[0].isNull() || l[0].toInt() != l[1].toInt())
                nota =
                    QStringLiteral("\t<- INDICE difere do número: a console não acha as senhas deste tipo ao "
                                   "filtrar por ele");
            else if (vistos.contains(l[0].toInt()))
                nota =
                    QStringLiteral("\t<- número repetido: as listas mostram cada senha uma vez por cadastro");
            vistos << l[0].toInt();
            const QString limite =
                !comLimite
                    ? QString()
                    : QStringLiteral("\t") + (l[4].isNull() ? QStringLiteral("(sem limite)")
                                                            : QStringLiteral("%1 min").arg(l[4].toInt()));
            dizer(QStringLiteral("%1\t%2\t%3\t%4%5%6")
                      .arg(mostrar(l[0]), mostrar(l[1]), mostrar(l[2]), mostrar(l[3]), limite, nota));
        }
        return 0;
    }

    if (acao == u"adicionar") {
        dizer(QStringLiteral("Adicionando o tipo %1 \"%2\"%3 em %4.")
                  .arg(n)
                  .arg(nomeTipo,
                       apelido.isEmpty() ? QString() : QStringLiteral(" (apelido \"%1\")").arg(apelido),
                       c.banco));
        inTransaction(*db, [&](Transaction& tr) {
            if (valor(*db, tr, QStringLiteral("SELECT COUNT(*) FROM GUICHE WHERE GUICHE = :N OR INDICE = :I"),
                      {n, n})
                    .toInt() > 0)
                throw Falha(
                    QStringLiteral("já há um tipo com número ou INDICE %1; nada foi alterado").arg(n));
            executar(
                *db, tr,
                QStringLiteral(
                    "INSERT INTO GUICHE (INDICE, GUICHE, NOME, APELIDO) VALUES (:I, :N, :NOME, :APELIDO)"),
                {n, n, nomeTipo, apelido.isEmpty() ? QVariant() : QVariant(apelido)});
        });
        dizer(QStringLiteral("Feito."));
        return 0;
    }

    if (acao == u"limite") {
        dizer(minutos ? QStringLiteral("Dando ao tipo %1 o limite de espera de %2 minutos em %3.")
                            .arg(n)
                            .arg(*minutos)
                            .arg(c.banco)
                      : QStringLiteral("Tirando o limite de espera do tipo %1 em %2.").arg(n).arg(c.banco));
        inTransaction(*db, [&](Transaction& tr) {
            if (!espera::temColuna(*db, tr))
                throw Falha(espera::semColuna() + QStringLiteral("; nada foi alterado"));
            if (valor(*db, tr, QStringLiteral("SELECT COUNT(*) FROM GUICHE WHERE GUICHE = :N"), {n})
                    .toInt() == 0)
                throw Falha(QStringLiteral("não há tipo de fila com número %1 (veja fila-admin tipos listar)")
                                .arg(n));
            // Every registration of the number: the limit is the queue's, whichever row names it.
            executar(*db, tr, QStringLiteral("UPDATE GUICHE SET ESPERA_MAXIMA = :V WHERE GUICHE = :N"),
                     {minutos ? QVariant(*minutos) : QVariant(), n});
        });
        dizer(QStringLiteral("Feito."));
        return 0;
    }

    const bool renomeia = acao == u"renomear";
    dizer(renomeia ? QStringLiteral("Renomeando o tipo %1 para \"%2\" em %3.").arg(n).arg(nomeTipo, c.banco)
                   : QStringLiteral("Dando ao tipo %1 o apelido \"%2\" em %3.").arg(n).arg(apelido, c.banco));
    inTransaction(*db, [&](Transaction& tr) {
        const int linhas =
            valor(*db, tr, QStringLiteral("SELECT COUNT(*) FROM GUICHE WHERE GUICHE = :N"), {n}).toInt();
        if (linhas == 0)
            throw Falha(
                QStringLiteral("não há tipo de fila com número %1 (veja fila-admin tipos listar)").arg(n));
        executar(*db, tr,
                 renomeia ? QStringLiteral("UPDATE GUICHE SET NOME = :V WHERE GUICHE = :N")
                          : QStringLiteral("UPDATE GUICHE SET APELIDO = :V WHERE GUICHE = :N"),
                 {renomeia ? nomeTipo : apelido, n});
    });
    dizer(QStringLiteral("Feito."));
    return 0;
}
