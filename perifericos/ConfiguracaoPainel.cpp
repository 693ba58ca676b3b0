#include "perifericos/ConfiguracaoPainel.h"

#include "base/IniFile.h"

#include <QFile>

QString NomesTipos::codigo(const QString& apelido)
{
    return apelido.left(3).trimmed().toCaseFolded();
}

void NomesTipos::definir(const QString& apelido, const QString& nome)
{
    m_nomes.insert(codigo(apelido), nome);
}

QString NomesTipos::nome(const QString& tipo) const
{
    return m_nomes.value(codigo(tipo));
}

bool valorLogico(const QString& v, bool* ok)
{
    const QString t = v.trimmed().toCaseFolded();
    *ok = true;
    for (const char* s : {"sim", "s", "yes", "true", "1"})
        if (t == QLatin1String(s))
            return true;
    for (const char* s : {"não", "nao", "n", "no", "false", "0"})
        if (t == QString::fromUtf8(s))
            return false;
    *ok = false;
    return false;
}

bool lerConfiguracao(const QString& arquivo, const QStringList& opcoesValidas, ConfiguracaoPainel& c,
                     QString& erro)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        erro = QStringLiteral("%1: %2").arg(arquivo, f.errorString());
        return false;
    }
    c.arquivo = arquivo;
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Refused as config.ini refuses it, by line and key.
    if (const QString nulo = IniFile::nulRefusal(bytes, arquivo); !nulo.isEmpty()) {
        erro = nulo;
        return false;
    }
    const QStringList linhas = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    // Lines before any section header are the display's own settings.
    QString secao = QStringLiteral("painel");
    for (qsizetype i = 0; i < linhas.size(); ++i) {
        const QString l = linhas[i].trimmed();
        const auto falha = [&](const QString& texto) {
            erro = QStringLiteral("%1, linha %2: %3").arg(arquivo).arg(i + 1).arg(texto);
            return false;
        };
        if (l.isEmpty() || l.startsWith(QLatin1Char('#')) || l.startsWith(QLatin1Char(';')))
            continue;
        if (l.startsWith(QLatin1Char('['))) {
            if (!l.endsWith(QLatin1Char(']')))
                return falha(QStringLiteral("seção sem o ']' do fim: %1").arg(l));
            secao = l.mid(1, l.size() - 2).trimmed().toCaseFolded();
            if (secao != u"painel" && secao != u"tipos")
                return falha(QStringLiteral("seção desconhecida [%1]; há [painel] e [tipos]").arg(secao));
            continue;
        }
        const qsizetype igual = l.indexOf(QLatin1Char('='));
        if (igual <= 0)
            return falha(QStringLiteral("esperava nome=valor, não \"%1\"").arg(l));
        const QString chave = l.left(igual).trimmed();
        const QString valor = l.mid(igual + 1).trimmed();
        if (secao == u"painel") {
            const QString opcao = chave.toCaseFolded();
            if (!opcoesValidas.contains(opcao))
                return falha(QStringLiteral("opção desconhecida: %1 (veja painel --help)").arg(chave));
            c.opcoes.insert(opcao, valor);
            c.linhas.insert(opcao, int(i + 1));
            continue;
        }
        // An empty name leaves the type to be said by its letters again.
        c.nomes.definir(chave, valor);
    }
    return true;
}
