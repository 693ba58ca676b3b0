/*
 * Appends each message to a CSV file chosen by its day, and reads the last ones back from it.
 * registrar writes readable columns and, at the end, the exact bytes in hex; ultimas parses the
 * message again from those bytes and takes just the time and address from the other columns.
 * Column order and time format must therefore stay the same in both.
 */
#include "RegistroChamadas.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace {

// Quotes a value that has a comma, a quote or a space at either end, and doubles the quotes
// inside: A"B is written as "A""B".
QString campo(const QString& v)
{
    if (!v.contains(QLatin1Char(',')) && !v.contains(QLatin1Char('"')) && !v.startsWith(QLatin1Char(' ')) &&
        !v.endsWith(QLatin1Char(' ')))
        return v;
    return QLatin1Char('"') + QString(v).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

} // namespace

RegistroChamadas::RegistroChamadas(QString pasta, QObject* parent)
    : QObject(parent), m_pasta(std::move(pasta))
{
}

QString RegistroChamadas::arquivo(const QDate& dia) const
{
    return QDir(m_pasta).filePath(QStringLiteral("chamadas-%1.csv").arg(dia.toString(Qt::ISODate)));
}

void RegistroChamadas::registrar(const MensagemPainel& m, const QDateTime& quando)
{
    // Opened for each line: the day changes the file, and a file moved away
    // by the reception is started again.
    QFile f(arquivo(quando.date()));
    QString erro;
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(m_pasta)) {
        erro = QStringLiteral("a pasta não pôde ser criada");
    } else if (!f.open(QFileInfo(f).isFile() || !f.exists() ? QIODevice::Append : QIODevice::WriteOnly)) {
        // Appending seeks, which a device standing in for the file (a pipe
        // to a collector, say) cannot do.
        erro = f.errorString();
    } else {
        QByteArray linha;
        // An empty file is a new one and gets the mark and the header. A sequential device has no
        // size to tell by, so it gets the bare lines.
        if (!f.isSequential() && f.size() == 0)
            linha = "\xEF\xBB\xBF"
                    "data_hora,endereco,guiche,senha,tipo,mensagem,hex\r\n";
        const QStringList campos{quando.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                 m.par,
                                 m.guiche,
                                 m.senha,
                                 textoVisivel(m.tipo),
                                 textoVisivel(m.texto),
                                 QString::fromLatin1(m.bruto.toHex())};
        QStringList saida;
        for (const QString& c : campos)
            saida << campo(c);
        linha += saida.join(QLatin1Char(',')).toUtf8() + "\r\n";
        // QFile buffers what is written, so a full disk may show up no earlier than the flush.
        if (f.write(linha) != linha.size() || !f.flush())
            erro = f.errorString();
        f.close();
    }
    const QString aviso =
        erro.isEmpty()
            ? QString()
            : QStringLiteral("O registro das chamadas não pôde ser gravado em %1: %2").arg(m_pasta, erro);
    // Only a change between working and failing is told; a second failure with another reason
    // stays silent.
    if (aviso.isEmpty() == m_aviso.isEmpty())
        return;
    m_aviso = aviso;
    emit avisoMudou(aviso);
}

std::vector<RegistroChamadas::Entrada> RegistroChamadas::ultimas(const QDate& dia, int n,
                                                                 int digitosGuiche) const
{
    std::vector<Entrada> r;
    QFile f(arquivo(dia));
    if (n <= 0 || !QFileInfo(f).isFile() || !f.open(QIODevice::ReadOnly))
        return r;
    // The time, the address and the bytes are never quoted: the first two
    // fields and the last one are read as they stand, the rest is not needed.
    const QList<QByteArray> linhas = f.readAll().split('\n');
    // Read from the end, so parsing stops once n messages are found; the order is turned round
    // afterwards.
    for (qsizetype i = linhas.size() - 1; i >= 0 && qsizetype(r.size()) < n; --i) {
        // Trimming removes the carriage return left by the split, which would otherwise end up in
        // the hex field.
        const QByteArray l = linhas[i].trimmed();
        const qsizetype virgula = l.indexOf(',');
        const QDateTime quando = QDateTime::fromString(QString::fromLatin1(l.left(virgula)),
                                                       QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QByteArray hex = l.mid(l.lastIndexOf(',') + 1);
        // The header has no valid time and falls out here, as do the empty piece after the last
        // line break and messages without bytes.
        if (virgula < 0 || !quando.isValid() || hex.isEmpty())
            continue;
        Entrada e{quando, interpretarMensagem(QByteArray::fromHex(hex), digitosGuiche)};
        e.mensagem.par = QString::fromUtf8(l.mid(virgula + 1, l.indexOf(',', virgula + 1) - virgula - 1));
        r.push_back(std::move(e));
    }
    std::reverse(r.begin(), r.end());
    return r;
}
