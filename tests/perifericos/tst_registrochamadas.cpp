// The display's log as a spreadsheet opens it: no field runs as a formula,
// and the display reads back what it wrote.
#include "perifericos/MensagemPainel.h"
#include "perifericos/RegistroChamadas.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_registrochamadas : public QObject {
    Q_OBJECT

private slots:
    void fieldGuardedAndReadBack_data();
    void fieldGuardedAndReadBack();
    void logOfFormulasReadBack();
};

void tst_registrochamadas::fieldGuardedAndReadBack_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("written");

    QTest::newRow("texto comum") << "CONSULTA"
                                 << ","
                                 << "CONSULTA";
    QTest::newRow("vazio") << ""
                           << ","
                           << "";
    QTest::newRow("igual") << "=SOMA(1;2)"
                           << ","
                           << "'=SOMA(1;2)";
    QTest::newRow("igual, com o separador") << "=SOMA(1;2)"
                                            << ";"
                                            << "\"'=SOMA(1;2)\"";
    QTest::newRow("mais") << "+60"
                          << ","
                          << "'+60";
    QTest::newRow("menos") << "-5"
                           << ","
                           << "'-5";
    QTest::newRow("arroba") << "@SUM(A1)"
                            << ","
                            << "'@SUM(A1)";
    QTest::newRow("tabulacao") << "\t=1"
                               << ","
                               << "'\t=1";
    QTest::newRow("retorno de carro") << "\r=1"
                                      << ","
                                      << "\"'\r=1\"";
    QTest::newRow("apostrofo") << "'dito"
                               << ","
                               << "''dito";
    QTest::newRow("igual no meio") << "a=b"
                                   << ","
                                   << "a=b";
    QTest::newRow("hiperlink com aspas") << "=HYPERLINK(\"http://x\",\"y\")"
                                         << ","
                                         << "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"";
    QTest::newRow("virgula") << "a, b"
                             << ","
                             << "\"a, b\"";
    QTest::newRow("ponto e virgula com virgula") << "a;b"
                                                 << ","
                                                 << "a;b";
    QTest::newRow("ponto e virgula com ponto e virgula") << "a;b"
                                                         << ";"
                                                         << "\"a;b\"";
    QTest::newRow("brancos nas pontas") << " 42 "
                                        << ","
                                        << "\" 42 \"";
    QTest::newRow("quebra de linha") << "a\nb"
                                     << ";"
                                     << "\"a\nb\"";
}

void tst_registrochamadas::fieldGuardedAndReadBack()
{
    QFETCH(QString, value);
    QFETCH(QString, separator);
    QFETCH(QString, written);
    const QChar sep = separator.front();
    QCOMPARE(RegistroChamadas::campoCsv(value, sep), written);
    // In a line, between others, it comes back as it was.
    const QStringList back =
        RegistroChamadas::camposCsv(QStringList{RegistroChamadas::campoCsv(QStringLiteral("x"), sep), written,
                                                RegistroChamadas::campoCsv(QStringLiteral("-"), sep), written}
                                        .join(sep),
                                    sep);
    QCOMPARE(back, (QStringList{QStringLiteral("x"), value, QStringLiteral("-"), value}));
}

// Messages whose text and nickname start as formulas are written guarded,
// and the display's history after a restart reads them as they came.
void tst_registrochamadas::logOfFormulasReadBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDate day(2027, 1, 4);
    const QList<QByteArray> sent{"07010+60", "=1+1", "-3", "@x,\"y\"", "05042PRE"};
    {
        RegistroChamadas log(dir.path());
        int i = 0;
        for (const QByteArray& b : sent) {
            MensagemPainel m = interpretarMensagem(b);
            m.par = QStringLiteral("192.168.0.%1").arg(10 + i);
            log.registrar(m, day.startOfDay().addSecs(8 * 3600 + 60 * i++));
        }
    }
    QFile f(RegistroChamadas(dir.path()).arquivo(day));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), sent.size() + 2);
    QCOMPARE(lines[1].mid(20).trimmed(), QByteArray("192.168.0.10,07,010,'+60,07010+60,30373031302b3630"));
    QCOMPARE(lines[2].mid(20).trimmed(), QByteArray("192.168.0.11,,,,'=1+1,3d312b31"));
    QCOMPARE(lines[3].mid(20).trimmed(), QByteArray("192.168.0.12,,,,'-3,2d33"));
    QCOMPARE(lines[4].mid(20).trimmed(), QByteArray("192.168.0.13,,,,\"'@x,\"\"y\"\"\",40782c227922"));

    const std::vector<RegistroChamadas::Entrada> back = RegistroChamadas(dir.path()).ultimas(day, 10, 2);
    QCOMPARE(int(back.size()), int(sent.size()));
    for (int i = 0; i < sent.size(); ++i) {
        const MensagemPainel expected = interpretarMensagem(sent[i]);
        QCOMPARE(back[size_t(i)].quando, day.startOfDay().addSecs(8 * 3600 + 60 * i));
        QCOMPARE(back[size_t(i)].mensagem.par, QStringLiteral("192.168.0.%1").arg(10 + i));
        QCOMPARE(back[size_t(i)].mensagem.texto, expected.texto);
        QCOMPARE(back[size_t(i)].mensagem.tipo, expected.tipo);
        QCOMPARE(back[size_t(i)].mensagem.chamada, expected.chamada);
    }
}

QTEST_GUILESS_MAIN(tst_registrochamadas)
#include "tst_registrochamadas.moc"
