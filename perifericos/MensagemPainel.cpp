#include "perifericos/MensagemPainel.h"

#include <QStringList>

QString escaparCampo(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || (u >= 0x7F && u <= 0xA0) || u == u'\\')
            out += QLatin1String("\\x") +
                   QString::number(unsigned(u), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString textoVisivel(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0))
            c = QChar(0xFFFD);
    return out;
}

QString linhaMensagem(const MensagemPainel& m)
{
    const QString hex = QString::fromLatin1(m.bruto.toHex());
    if (m.bruto.isEmpty())
        return QStringLiteral("VAZIA");
    if (m.chamada)
        return QStringLiteral("CHAMADA guiche=%1 senha=%2 tipo=%3 bruto=%4 hex=%5")
            .arg(m.guiche, m.senha, escaparCampo(m.tipo), escaparCampo(m.texto), hex);
    return QStringLiteral("MENSAGEM bruto=%1 hex=%2").arg(escaparCampo(m.texto), hex);
}

QString linhaPulada(const MensagemPainel& m)
{
    return QStringLiteral("PULADA guiche=%1 senha=%2 tipo=%3").arg(m.guiche, m.senha, escaparCampo(m.tipo));
}

namespace {

QString ate999(int n)
{
    static const char* const unidades[] = {"zero",   "um",        "dois",      "três",    "quatro",
                                           "cinco",  "seis",      "sete",      "oito",    "nove",
                                           "dez",    "onze",      "doze",      "treze",   "quatorze",
                                           "quinze", "dezesseis", "dezessete", "dezoito", "dezenove"};
    static const char* const dezenas[] = {"",          "",         "vinte",   "trinta",  "quarenta",
                                          "cinquenta", "sessenta", "setenta", "oitenta", "noventa"};
    static const char* const centenas[] = {
        "",           "cento",      "duzentos",   "trezentos",  "quatrocentos",
        "quinhentos", "seiscentos", "setecentos", "oitocentos", "novecentos"};
    if (n == 100)
        return QStringLiteral("cem");
    QStringList partes;
    if (n >= 100)
        partes << QString::fromUtf8(centenas[n / 100]);
    const int resto = n % 100;
    if (resto >= 20) {
        partes << QString::fromUtf8(dezenas[resto / 10]);
        if (resto % 10)
            partes << QString::fromUtf8(unidades[resto % 10]);
    } else if (resto > 0 || n == 0) {
        partes << QString::fromUtf8(unidades[resto]);
    }
    return partes.join(QStringLiteral(" e "));
}

} // namespace

QString numeroPorExtenso(qint64 n)
{
    if (n < 0)
        return QStringLiteral("menos ") + numeroPorExtenso(-n);
    if (n == 0)
        return QStringLiteral("zero");
    struct Escala {
        qint64 valor;
        const char* um;
        const char* varios;
    };
    if (n >= 1000000000000LL)
        return QString::number(n); // past what a panel counts
    static const Escala escalas[] = {{1000000000LL, "um bilhão", "bilhões"},
                                     {1000000LL, "um milhão", "milhões"},
                                     {1000LL, "mil", "mil"},
                                     {1LL, "", ""}};
    QStringList grupos;
    int ultimo = 0;
    for (const Escala& e : escalas) {
        const int g = int(n / e.valor % 1000);
        if (g == 0)
            continue;
        if (e.valor == 1)
            grupos << ate999(g);
        else if (g == 1)
            grupos << QString::fromUtf8(e.um);
        else
            grupos << ate999(g) + QLatin1Char(' ') + QString::fromUtf8(e.varios);
        ultimo = g;
    }
    // "mil e dois", "mil e duzentos", but "mil duzentos e trinta".
    QString r = grupos.takeLast();
    if (!grupos.isEmpty())
        r = grupos.join(QLatin1Char(' ')) +
            ((ultimo < 100 || ultimo % 100 == 0) ? QStringLiteral(" e ") : QStringLiteral(" ")) + r;
    return r;
}

QString letrasFaladas(const QString& apelido)
{
    static const char* const nomes[] = {"á",    "bê", "cê",  "dê",  "é",      "efe", "gê",      "agá", "i",
                                        "jota", "cá", "ele", "eme", "ene",    "ó",   "pê",      "quê", "erre",
                                        "esse", "tê", "u",   "vê",  "dáblio", "xis", "ípsilon", "zê"};
    QStringList partes;
    for (const QChar c : apelido) {
        if (c.isDigit() && c.digitValue() >= 0) {
            partes << numeroPorExtenso(c.digitValue());
            continue;
        }
        // The accent is heard in the name of the letter, not said apart;
        // the cedilla is.
        const QString base = QString(c).normalized(QString::NormalizationForm_D);
        const char16_t b = base.isEmpty() ? 0 : base.front().toUpper().unicode();
        if (b < u'A' || b > u'Z')
            continue;
        QString nome = QString::fromUtf8(nomes[b - u'A']);
        if (base.contains(QChar(0x0327)))
            nome += QStringLiteral(" cedilha");
        partes << nome;
    }
    return partes.join(QLatin1Char(' '));
}

QString textoFalado(const MensagemPainel& m)
{
    if (!m.chamada)
        return QString();
    const QString tipo = m.nome.trimmed().isEmpty() ? letrasFaladas(m.tipo) : textoVisivel(m.nome.trimmed());
    return QStringLiteral("Senha %1%2, guichê %3")
        .arg(tipo.isEmpty() ? QString() : tipo + QLatin1Char(' '), numeroPorExtenso(m.numeroSenha),
             numeroPorExtenso(m.numeroGuiche));
}

QString tipoMostrado(const MensagemPainel& m)
{
    return textoVisivel(m.nome.trimmed().isEmpty() ? m.tipo : m.nome.trimmed());
}
