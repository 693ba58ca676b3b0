#include "perifericos/RegistroChamadas.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <utility>

QString RegistroChamadas::campoCsv(const QString& valor, QChar separador)
{
    QString v = valor;
    static const QString formula = QStringLiteral("=+-@\t\r'");
    if (!v.isEmpty() && formula.contains(v.front()))
        v.prepend(QLatin1Char('\''));
    const bool aspas = v.contains(separador) || v.contains(QLatin1Char('"')) ||
                       v.contains(QLatin1Char('\n')) || v.contains(QLatin1Char('\r')) ||
                       v.startsWith(QLatin1Char(' ')) || v.endsWith(QLatin1Char(' '));
    if (!aspas)
        return v;
    return QLatin1Char('"') + v.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QStringList RegistroChamadas::camposCsv(const QString& linha, QChar separador)
{
    QStringList r;
    QString campo;
    bool aspas = false;
    const auto fechar = [&] {
        if (campo.startsWith(QLatin1Char('\'')))
            campo.remove(0, 1);
        r << campo;
        campo.clear();
    };
    for (qsizetype i = 0; i < linha.size(); ++i) {
        const QChar c = linha[i];
        if (aspas) {
            if (c == u'"' && i + 1 < linha.size() && linha[i + 1] == u'"')
                campo += c, ++i;
            else if (c == u'"')
                aspas = false;
            else
                campo += c;
        } else if (c == u'"') {
            aspas = true;
        } else if (c == separador) {
            fechar();
        } else {
            campo += c;
        }
    }
    fechar();
    return r;
}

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
    if (!QDir().mkpath(m_pasta)) {
        erro = QStringLiteral("a pasta não pôde ser criada");
    } else if (!f.open(QFileInfo(f).isFile() || !f.exists() ? QIODevice::Append : QIODevice::WriteOnly)) {
        // Appending seeks, which a device standing in for the file (a pipe
        // to a collector, say) cannot do.
        erro = f.errorString();
    } else {
        QByteArray linha;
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
            saida << campoCsv(c);
        linha += saida.join(QLatin1Char(',')).toUtf8() + "\r\n";
        if (f.write(linha) != linha.size() || !f.flush())
            erro = f.errorString();
        f.close();
    }
    const QString aviso =
        erro.isEmpty()
            ? QString()
            : QStringLiteral("O registro das chamadas não pôde ser gravado em %1: %2").arg(m_pasta, erro);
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
    const QList<QByteArray> linhas = f.readAll().split('\n');
    for (qsizetype i = linhas.size() - 1; i >= 0 && qsizetype(r.size()) < n; --i) {
        const QStringList c = camposCsv(QString::fromUtf8(linhas[i].trimmed()));
        const QDateTime quando = QDateTime::fromString(c.first(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (c.size() < 3 || !quando.isValid() || c.last().isEmpty())
            continue;
        Entrada e{quando, interpretarMensagem(QByteArray::fromHex(c.last().toLatin1()), digitosGuiche)};
        e.mensagem.par = c[1];
        r.push_back(std::move(e));
    }
    std::reverse(r.begin(), r.end());
    return r;
}
