#include "admin/Esquema.h"

#include "base/ErrorReport.h"
#include "data/fb/SqlScript.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>

namespace esquema {

namespace {

QRegularExpression re(const char* padrao)
{
    return QRegularExpression(QString::fromLatin1(padrao),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption);
}

// The items of a parenthesised list, split at the commas outside inner
// parentheses.
QStringList itens(const QString& lista)
{
    QStringList out;
    QString atual;
    int nivel = 0;
    for (const QChar c : lista) {
        if (c == u'(')
            ++nivel;
        else if (c == u')')
            --nivel;
        // "A CHAR(1), B NUMERIC(10, 2)" gives two items, because the second comma is met at level
        // 1.
        if (c == u',' && nivel == 0) {
            out << atual.trimmed();
            atual.clear();
        } else {
            atual += c;
        }
    }
    if (!atual.trimmed().isEmpty())
        out << atual.trimmed();
    return out;
}

Tabela tabela(const QString& nome, const QString& corpo)
{
    // Takes the name, the type word and a length if one follows; the rest, such as NOT NULL, is
    // ignored. Without a length the third group is empty and becomes 0.
    static const QRegularExpression coluna = re("^(\\w+)\\s+(\\w+)(?:\\s*\\(\\s*(\\d+)\\s*\\))?");
    static const QRegularExpression restricao = re("^(CONSTRAINT|PRIMARY|UNIQUE|FOREIGN|CHECK)\\b");
    Tabela t{nome.toUpper(), {}};
    for (const QString& item : itens(corpo)) {
        // Must come before the column pattern, which would read PRIMARY KEY (...) as a column
        // PRIMARY of type KEY.
        if (restricao.match(item).hasMatch())
            continue;
        const auto m = coluna.match(item);
        if (!m.hasMatch())
            throw AppError(QStringLiteral("coluna não entendida em %1: %2").arg(nome, item));
        t.colunas << Coluna{m.captured(1).toUpper(), m.captured(2).toUpper(), m.captured(3).toInt()};
    }
    return t;
}

} // namespace

QString Coluna::descricao() const
{
    return tamanho > 0 ? QStringLiteral("%1(%2)").arg(tipo).arg(tamanho) : tipo;
}

QString Indice::descricao() const
{
    if (!expressao.isEmpty())
        return QStringLiteral("%1 sobre a expressão %2").arg(tabela, expressao);
    return QStringLiteral("%1 (%2)%3%4")
        .arg(tabela, colunas.join(QStringLiteral(", ")), unico ? QStringLiteral(", único") : QString(),
             descendente ? QStringLiteral(", descendente") : QString());
}

QString Acrescimo::descricao() const
{
    switch (tipo) {
    case Tipo::Tabela:
        return QStringLiteral("a tabela %1").arg(nome);
    case Tipo::Coluna:
        return QStringLiteral("a coluna %1.%2 (%3)").arg(tabela, nome, coluna.descricao());
    case Tipo::Indice:
        return QStringLiteral("o índice %1 em %2").arg(nome, tabela);
    case Tipo::Gatilho:
        return QStringLiteral("o gatilho %1 em %2").arg(nome, tabela);
    case Tipo::Sequencia:
        return QStringLiteral("a sequência %1").arg(nome);
    case Tipo::Concessao:
        return QStringLiteral("o direito de %1 sobre %2").arg(tabela, nome);
    }
    return nome;
}

// The reference points into this Esquema and lives no longer than it does.
const Gatilho& Esquema::aviso() const
{
    for (const Gatilho& g : gatilhos)
        if (!g.evento.isEmpty())
            return g;
    throw AppError(QStringLiteral("o esquema não tem o gatilho de aviso de mudança"));
}

namespace {

qsizetype inicioDosAcrescimos(const QString& texto)
{
    static const QRegularExpression marca(
        QStringLiteral("^%1[ \\t]*\\r?$").arg(QRegularExpression::escape(QLatin1String(kMarcaAcrescimos))),
        QRegularExpression::MultilineOption);
    const auto m = marca.match(texto);
    return m.hasMatch() ? m.capturedStart() : -1;
}

Acrescimo acrescimo(const QString& c)
{
    static const QRegularExpression tab = re("^CREATE\\s+TABLE\\s+(\\w+)\\s*\\(");
    static const QRegularExpression col =
        re("^ALTER\\s+TABLE\\s+(\\w+)\\s+ADD\\s+(\\w+)\\s+(\\w+)(?:\\s*\\(\\s*(\\d+)\\s*\\))?");
    static const QRegularExpression ind =
        re("^CREATE\\s+(?:UNIQUE\\s+)?(?:ASC\\w*\\s+|DESC\\w*\\s+)?INDEX\\s+(\\w+)\\s+ON\\s+(\\w+)\\b");
    static const QRegularExpression gat = re("^CREATE\\s+TRIGGER\\s+(\\w+)\\s+FOR\\s+(\\w+)\\b");
    static const QRegularExpression seq = re("^CREATE\\s+(?:SEQUENCE|GENERATOR)\\s+(\\w+)$");
    static const QRegularExpression dir =
        re("^GRANT\\s+[\\w\\s,]+?\\s+ON\\s+(?:TABLE\\s+|SEQUENCE\\s+|GENERATOR\\s+)?(\\w+)\\s+TO\\s+"
           "(?:TRIGGER\\s+|PROCEDURE\\s+|USER\\s+|ROLE\\s+)?(\\w+)$");
    using T = Acrescimo::Tipo;
    if (auto m = tab.match(c); m.hasMatch())
        return {T::Tabela, m.captured(1).toUpper(), {}, {}, c};
    if (auto m = col.match(c); m.hasMatch())
        return {T::Coluna,
                m.captured(2).toUpper(),
                m.captured(1).toUpper(),
                {m.captured(2).toUpper(), m.captured(3).toUpper(), m.captured(4).toInt()},
                c};
    if (auto m = ind.match(c); m.hasMatch())
        return {T::Indice, m.captured(1).toUpper(), m.captured(2).toUpper(), {}, c};
    if (auto m = gat.match(c); m.hasMatch())
        return {T::Gatilho, m.captured(1).toUpper(), m.captured(2).toUpper(), {}, c};
    if (auto m = seq.match(c); m.hasMatch())
        return {T::Sequencia, m.captured(1).toUpper(), {}, {}, c};
    if (auto m = dir.match(c); m.hasMatch())
        return {T::Concessao, m.captured(1).toUpper(), m.captured(2).toUpper(), {}, c};
    // Anything else could not be told present or missing in a database.
    throw AppError(QStringLiteral("acréscimo ao esquema não entendido: %1").arg(c));
}

} // namespace

QString semAcrescimos(const QString& texto)
{
    const qsizetype i = inicioDosAcrescimos(texto);
    return i < 0 ? texto : texto.left(i);
}

Esquema ler(const QString& texto)
{
    const qsizetype inicio = inicioDosAcrescimos(texto);
    if (inicio >= 0) {
        Esquema e = ler(texto.left(inicio));
        for (const QString& c : splitSqlScript(texto.mid(inicio))) {
            e.comandos << c;
            e.acrescimos << acrescimo(c);
        }
        return e;
    }

    static const QRegularExpression gerador = re("^CREATE\\s+GENERATOR\\s+(\\w+)$");
    static const QRegularExpression sequencia = re("^CREATE\\s+SEQUENCE\\s+(\\w+)$");
    static const QRegularExpression numera = re("\\bNEW\\.(\\w+)\\s*=\\s*NEXT\\s+VALUE\\s+FOR\\s+(\\w+)");
    static const QRegularExpression concessao =
        re("^GRANT\\s+USAGE\\s+ON\\s+(?:GENERATOR|SEQUENCE)\\s+(\\w+)\\s+TO\\s+TRIGGER\\s+(\\w+)$");
    static const QRegularExpression tab = re("^CREATE\\s+TABLE\\s+(\\w+)\\s*\\((.*)\\)$");
    static const QRegularExpression ind = re("^CREATE\\s+(UNIQUE\\s+)?(?:ASC\\w*\\s+|(DESC\\w*)\\s+)?"
                                             "INDEX\\s+(\\w+)\\s+ON\\s+(\\w+)\\s*\\(([^)]*)\\)$");
    static const QRegularExpression indExpr = re("^CREATE\\s+(UNIQUE\\s+)?(?:ASC\\w*\\s+)?INDEX\\s+(\\w+)\\s+"
                                                 "ON\\s+(\\w+)\\s+COMPUTED\\s+(?:BY\\s*)?\\((.*)\\)$");
    static const QRegularExpression gat = re("^CREATE\\s+TRIGGER\\s+(\\w+)\\s+FOR\\s+(\\w+)\\b");
    static const QRegularExpression evento = re("\\bPOST_EVENT\\s+'([^']+)'");
    Esquema e;
    e.comandos = splitSqlScript(texto);
    QMap<QString, QString> sequencias; // name, its statement
    for (const QString& c : e.comandos) {
        if (auto m = gerador.match(c); m.hasMatch()) {
            e.geradores << m.captured(1).toUpper();
        } else if (auto m = sequencia.match(c); m.hasMatch()) {
            sequencias.insert(m.captured(1).toUpper(), c);
        } else if (auto m = tab.match(c); m.hasMatch()) {
            e.tabelas << tabela(m.captured(1), m.captured(2));
        } else if (auto m = indExpr.match(c); m.hasMatch()) {
            e.indices << Indice{
                m.captured(2).toUpper(), m.captured(3).toUpper(), {}, m.hasCaptured(1), false, c,
                m.captured(4).trimmed()};
        } else if (auto m = ind.match(c); m.hasMatch()) {
            QStringList colunas;
            for (const QString& col : itens(m.captured(5)))
                colunas << col.toUpper();
            Indice i{
                m.captured(3).toUpper(), m.captured(4).toUpper(), colunas, m.hasCaptured(1), false, c, {}};
            i.descendente = m.hasCaptured(2);
            e.indices << i;
        } else if (auto m = gat.match(c); m.hasMatch()) {
            e.gatilhos << Gatilho{m.captured(1).toUpper(), m.captured(2).toUpper(),
                                  evento.match(c).captured(1), c};
            if (auto n = numera.match(c); n.hasMatch() && sequencias.contains(n.captured(2).toUpper()))
                e.numeradores << Numerador{n.captured(2).toUpper(),
                                           m.captured(2).toUpper(),
                                           n.captured(1).toUpper(),
                                           m.captured(1).toUpper(),
                                           sequencias.value(n.captured(2).toUpper()),
                                           c,
                                           {}};
        } else if (auto m = concessao.match(c); m.hasMatch()) {
            for (Numerador& n : e.numeradores)
                if (n.sequencia == m.captured(1).toUpper() && n.gatilho == m.captured(2).toUpper())
                    n.concessao = c;
        }
    }
    for (const Numerador& n : e.numeradores)
        if (n.concessao.isEmpty())
            throw AppError(QStringLiteral("o esquema não concede a sequência %1 ao gatilho %2")
                               .arg(n.sequencia, n.gatilho));
    return e;
}

const Esquema& fila()
{
    // Initialised on the first call; if that throws, the next call tries again.
    static const Esquema e = [] {
        QFile f(QStringLiteral(":/esquema/fila.sql"));
        if (!f.open(QIODevice::ReadOnly))
            throw AppError(QStringLiteral("o esquema embutido no programa não pôde ser lido"));
        return ler(QString::fromUtf8(f.readAll()));
    }();
    return e;
}

} // namespace esquema
