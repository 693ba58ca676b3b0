/*
 * Turns the raw bytes of a connection into a MensagemPainel and renders that as an output line or
 * as a sentence to speak. Both renderings rely on the chamada flag set by interpretarMensagem to
 * know whether the desk, ticket and queue fields are filled.
 */
#include "MensagemPainel.h"

#include "Cp1252.h"

#include <QStringList>

namespace {

// The caller must make sure the range lies inside b; interpretarMensagem tests the size first.
bool asciiDigits(const QByteArray& b, qsizetype from, qsizetype count)
{
    for (qsizetype i = from; i < from + count; ++i)
        if (b[i] < '0' || b[i] > '9')
            return false;
    return true;
}

} // namespace

MensagemPainel interpretarMensagem(const QByteArray& bytes)
{
    MensagemPainel m;
    m.bruto = bytes;
    m.texto = cp1252::decode(bytes);
    if (bytes.size() == 8 && asciiDigits(bytes, 0, 5)) {
        m.chamada = true;
        // Cuts texto at byte positions, so decode must give one character per byte. "05042PRE"
        // yields "05", "042" and "PRE".
        m.guiche = m.texto.left(2);
        m.senha = m.texto.mid(2, 3);
        m.tipo = m.texto.mid(5, 3);
    }
    return m;
}

QString escaparCampo(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // No escaped code exceeds 0xA0, so two hex digits are enough: a space becomes \x20 and a
        // line feed \x0A.
        if (u <= 0x20 || (u >= 0x7F && u <= 0xA0) || u == u'\\')
            out += QLatin1String("\\x") + QString::number(unsigned(u), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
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

QString textoFalado(const MensagemPainel& m)
{
    if (!m.chamada)
        return QString();
    QStringList digitos;
    // "042" becomes "0 4 2", while toInt drops the desk's leading zero, "05" giving 5.
    for (const QChar c : m.senha)
        digitos << QString(c);
    return QStringLiteral("Senha %1, guichê %2").arg(digitos.join(QLatin1Char(' ')), QString::number(m.guiche.toInt()));
}
