#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <utility>
#include <vector>

namespace {

struct Programa {
    const char* nome;
    const char* caminho;
};
const std::vector<Programa> kProgramas{FILA_PROGRAMAS};

// The commands of fila-admin, each with a help of its own.
const QStringList kComandos{
    QStringLiteral("criar-banco"), QStringLiteral("verificar"),    QStringLiteral("atualizar"),
    QStringLiteral("tipos"),       QStringLiteral("usuarios"),     QStringLiteral("testar-estacao"),
    QStringLiteral("relatorio"),   QStringLiteral("testar-totem"), QStringLiteral("acompanhar")};

struct Saida {
    int codigo = -1;
    QString out, err;
};

// As over SSH to the display's PC: no display and no toolkit platform.
Saida rodarSemTela(const QString& programa, const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(v));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(programa, args);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The text of a page as the terminal would show it, line by line, without
// the requests.
QStringList textoDaPagina(const QString& arquivo)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList linhas;
    for (QString l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (l.startsWith(QLatin1Char('.')))
            continue;
        l.replace(QStringLiteral("\\-"), QStringLiteral("-"));
        l.replace(QStringLiteral("\\&"), QString());
        l.replace(QStringLiteral("\\e"), QStringLiteral("\\"));
        linhas << l;
    }
    return linhas;
}

} // namespace

class TestAjuda : public QObject {
    Q_OBJECT
private slots:
    void semTela_data();
    void semTela();
    void paginaDoManual_data();
    void paginaDoManual();
};

void TestAjuda::semTela_data()
{
    QTest::addColumn<QString>("programa");
    QTest::addColumn<QString>("nome");
    for (const Programa& p : kProgramas)
        QTest::newRow(p.nome) << QString::fromUtf8(p.caminho) << QString::fromUtf8(p.nome);
}

// Help and version print and end with 0 anywhere, in Portuguese: the
// toolkit's own English help never shows.
void TestAjuda::semTela()
{
    QFETCH(QString, programa);
    QFETCH(QString, nome);
    for (const QString& opcao : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const Saida a = rodarSemTela(programa, {opcao});
        QCOMPARE(a.codigo, 0);
        QVERIFY2(a.err.isEmpty(), qPrintable(a.err));
        QVERIFY2(a.out.startsWith(QStringLiteral("uso: ") + nome), qPrintable(a.out));
        QVERIFY2(!a.out.contains(QLatin1String("Usage:")) && !a.out.contains(QLatin1String("Options:")),
                 qPrintable(a.out));
    }
    for (const QString& opcao : {QStringLiteral("--version"), QStringLiteral("-v")}) {
        const Saida v = rodarSemTela(programa, {opcao});
        QCOMPARE(v.codigo, 0);
        QCOMPARE(v.out, QStringLiteral("%1 %2\n").arg(nome, QStringLiteral(FILA_VERSAO)));
    }
}

void TestAjuda::paginaDoManual_data()
{
    QTest::addColumn<QString>("programa");
    QTest::addColumn<QString>("nome");
    for (const Programa& p : kProgramas)
        QTest::newRow(p.nome) << QString::fromUtf8(p.caminho) << QString::fromUtf8(p.nome);
}

// The page is the help, line for line (fila-admin's with each command's),
// so it lists every option and file the program does.
void TestAjuda::paginaDoManual()
{
    QFETCH(QString, programa);
    QFETCH(QString, nome);
    const QStringList pagina = textoDaPagina(QStringLiteral(FILA_MAN_DIR "/%1.1").arg(nome));
    QVERIFY(!pagina.isEmpty());
    QList<QStringList> ajudas{{QStringLiteral("--help")}};
    if (nome == u"fila-admin")
        for (const QString& c : kComandos)
            ajudas << QStringList{c, QStringLiteral("--ajuda")};
    for (const QStringList& args : std::as_const(ajudas)) {
        const Saida a = rodarSemTela(programa, args);
        QCOMPARE(a.codigo, 0);
        for (const QString& l : a.out.split(QLatin1Char('\n'))) {
            // Headings become the page's sections; every other line is there as it is.
            if (l.isEmpty() || QRegularExpression(QStringLiteral("^[A-Z]\\S*:$")).match(l).hasMatch())
                continue;
            QVERIFY2(
                pagina.contains(l),
                qPrintable(
                    QStringLiteral("%1 %2: not in the page: %3").arg(nome, args.join(QLatin1Char(' ')), l)));
        }
    }
}

QTEST_GUILESS_MAIN(TestAjuda)
#include "tst_ajuda.moc"
