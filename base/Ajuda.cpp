#include "base/Ajuda.h"

#include <QStringList>

#include <cstdio>

namespace ajuda {

QString versao()
{
    return QStringLiteral(FILA_VERSAO);
}

QString textoVersao(const QString& programa)
{
    return QStringLiteral("%1 %2\n").arg(programa, versao());
}

QCommandLineOption opcaoAjuda()
{
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                              QStringLiteral("Mostra esta ajuda e termina."));
}

QCommandLineOption opcaoVersao()
{
    return QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")},
                              QStringLiteral("Mostra a versão e termina."));
}

QString texto(const QString& uso, const QString& descricao, const QList<QCommandLineOption>& opcoes,
              const QString& fim)
{
    constexpr int kColuna = 25;
    QString t = uso + QStringLiteral("\n\n") + descricao + QStringLiteral("\nOpções:\n");
    for (const QCommandLineOption& o : opcoes) {
        QStringList nomes;
        for (const QString& n : o.names())
            nomes << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        QString linha = QStringLiteral("  ") + nomes.join(QStringLiteral(", "));
        if (!o.valueName().isEmpty())
            linha += QStringLiteral(" <%1>").arg(o.valueName());
        QString descricaoOpcao = o.description();
        if (!o.defaultValues().isEmpty())
            descricaoOpcao += QStringLiteral(" Padrão: %1.").arg(o.defaultValues().first());
        // The description starts in its column, on the next line when the
        // names take it, and wraps under itself.
        if (linha.size() >= kColuna) {
            t += linha + QLatin1Char('\n');
            linha.clear();
        }
        linha = linha.leftJustified(kColuna - 1);
        for (const QString& palavra : descricaoOpcao.split(QLatin1Char(' '))) {
            if (linha.size() + 1 + palavra.size() > 80 && linha.trimmed().size() > 0) {
                t += linha + QLatin1Char('\n');
                linha = QString(kColuna - 1, QLatin1Char(' '));
            }
            linha += QLatin1Char(' ') + palavra;
        }
        t += linha + QLatin1Char('\n');
    }
    if (!fim.isEmpty())
        t += QLatin1Char('\n') + fim;
    return t;
}

void imprimir(const QString& texto)
{
    const QByteArray b = texto.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fflush(stdout);
}

} // namespace ajuda
