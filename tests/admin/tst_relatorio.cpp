// fila-admin relatorio over a period, run as an administrator runs it: the
// figures of a month against SQL written from their definitions, the options
// that name a period, the limits of wait and the tickets over them, and the
// CSV a spreadsheet opens without running any of its fields.
#include "tests/support/TestServer.h"

#include "perifericos/MensagemPainel.h"
#include "perifericos/RegistroChamadas.h"
#include "tests/support/ProgramRun.h"

#include <QDate>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
    QString all() const { return out + err; }
};

Run admin(const QStringList& args, const QByteArray& stdinText)
{
    const ProgramRun r = runProgram(QStringLiteral(FILA_ADMIN_PATH), args, stdinText, 120000);
    return {r.exitCode, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
}

// The report's CSV read back as a spreadsheet would: header, then rows.
QList<QStringList> csvRows(const QString& text)
{
    QList<QStringList> rows;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
        rows << RegistroChamadas::camposCsv(line, QLatin1Char(';'));
    return rows;
}

// The limits the month is reported with, as SQL.
const char* const kLimitSql = "CASE GUICHE WHEN 1 THEN 20 WHEN 3 THEN 15 ELSE 30 END";

} // namespace

class tst_relatorio : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void monthMatchesSql();
    void periodOptions_data();
    void periodOptions();
    void guardedNicknameInDisplayLogStillMatches();
    void keptLimitsAreTheDefault_data();
    void keptLimitsAreTheDefault();
    void deskAndOperatorMatchSql();
    void withoutCallRecord_data();
    void withoutCallRecord();

private:
    QStringList conn() const { return {"--banco", m_db, "--senha-stdin"}; }

    TestServer* m_server = nullptr;
    QByteArray m_sysdba;
    QString m_db; // the month's tickets
};

void tst_relatorio::initTestCase()
{
    m_server = &TestServer::instance();
    m_sysdba = m_server->password().toUtf8() + '\n';
    m_db = m_server->newDatabase(QStringLiteral("relatorio-mes"));
    m_server->exec(m_db,
                   "INSERT INTO GUICHE (INDICE, GUICHE, NOME, APELIDO) VALUES (1, 1, 'CONSULTA', 'CON')");
    m_server->exec(m_db, "INSERT INTO GUICHE (INDICE, GUICHE, NOME, APELIDO) VALUES (2, 2, 'EXAMES', 'EXA')");
    m_server->exec(m_db, "INSERT INTO GUICHE (INDICE, GUICHE, NOME, APELIDO) VALUES (3, 3, 'IDOSOS', '+60')");
    // A name a spreadsheet would take for a formula.
    m_server->exec(m_db,
                   "INSERT INTO GUICHE (INDICE, GUICHE, NOME, APELIDO) VALUES (4, 4, '@ESPECIAL', 'ESP')");
    const QString insert =
        "INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, DATAUSER1, "
        "DATAUSER2, NR_GUICHE_CHAMOU) VALUES (?, ?, ?, ?, ?, 'N', ?, ?, ?)";
    // Some days of January 2027 with tickets, most days with none; the days
    // either side of the month count nowhere. Waits vary from seconds to
    // over an hour, some tickets are never called, one station's clock runs
    // behind and one selection is text that looks like a formula.
    const QList<QDate> days{QDate(2026, 12, 31), QDate(2027, 1, 1),  QDate(2027, 1, 4), QDate(2027, 1, 5),
                            QDate(2027, 1, 15),  QDate(2027, 1, 31), QDate(2027, 2, 1)};
    auto session = m_server->session(m_db);
    int key = 0;
    for (int d = 0; d < days.size(); ++d) {
        const QDate day = days[d];
        const int count = 12 + 7 * d;
        for (int i = 0; i < count; ++i) {
            const int type = i % 4 == 0 ? 2 : (i % 9 == 0 ? 3 : (i % 13 == 0 ? 5 : (i % 11 == 0 ? 4 : 1)));
            const QDateTime issued = day.startOfDay().addSecs(7 * 3600 + i * 617 + d * 60);
            const bool called = (i + d) % 7 != 3;
            const qint64 wait = ((i + 3) * (d + 5) * 97) % 4200 + (i % 4) * 30;
            const QDateTime at = called ? issued.addSecs(i == 5 && d == 3 ? -40 : wait) : QDateTime();
            const QVariant status =
                !called ? QVariant()
                        : (i % 8 == 0 ? QVariant("2") : (i % 10 == 1 ? QVariant("3") : QVariant("1")));
            const QVariant selection =
                !called ? QVariant() : (i % 17 == 16 ? QVariant("=1+1") : QVariant(QString::number(i % 3)));
            session->exec(insert, {++key, day.startOfDay(), type, i + 1, status, issued,
                                   at.isValid() ? QVariant(at) : QVariant(), selection});
        }
    }
    // At the limit is within it; a second more is over.
    const QDateTime issued = QDate(2027, 1, 15).startOfDay().addSecs(10 * 3600);
    for (const int wait : {20 * 60, 20 * 60 + 1})
        session->exec(insert, {++key, QDate(2027, 1, 15).startOfDay(), 1, 900 + wait % 2, "1", issued,
                               issued.addSecs(wait), "1"});
}

// Every figure of the month, and of each day, as SQL has it from the
// definitions: issued are the rows of the days (DATA), called those with a
// call time, the wait from issue to the last call for the calls not before
// the issue, median and 90th percentile by nearest rank; within a limit is
// a wait of at most its minutes.
void tst_relatorio::monthMatchesSql()
{
    const QStringList limits{"--limite", "CONSULTA=20", "--limite", "+60=15", "--limite", "30"};
    const Run r = admin(QStringList{"relatorio", "--mes", "2027-01", "--csv"} + limits + conn(), m_sysdba);
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    const QList<QStringList> rows = csvRows(r.out);
    QCOMPARE(rows.first().join(u';'),
             QStringLiteral("dia;grupo;chave;nome;emitidas;chamadas;nao_compareceram;em_retorno;"
                            "espera_mediana_s;espera_p90_s;espera_max_s;anuncios;limite_min;no_limite;"
                            "acima_do_limite;senha;selecao;emitida;chamada;rechamadas;"
                            "atendimento_mediano_s;atendimento_p90_s"));
    const QString month = QStringLiteral("2027-01-01/2027-01-31");
    QMap<QString, QStringList> byKey; // "dia/grupo/chave"
    QList<QStringList> over;
    for (const QStringList& f : rows.mid(1)) {
        QCOMPARE(f.size(), 22);
        if (f[1] == u"acima")
            over << f;
        else
            byKey.insert(f[0] + u'/' + f[1] + u'/' + f[2], f);
    }
    // A row for each of the 31 days, those without tickets too.
    QStringList dayTotals;
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        if (it.value()[1] == u"total" && it.value()[0] != month)
            dayTotals << it.value()[0];
    QCOMPARE(dayTotals.size(), 31);
    QCOMPARE(byKey.value("2027-01-02/total/total").value(4), QStringLiteral("0"));

    const QVariantList range{QDate(2027, 1, 1).startOfDay(), QDate(2027, 2, 1).startOfDay()};
    const QString inRange = "DATA >= ? AND DATA < ?";
    const QString waits =
        "WITH W AS (SELECT %1 K, DATEDIFF(SECOND FROM DATAUSER1 TO DATAUSER2) S FROM GUICHELISTA "
        "WHERE " +
        inRange + " AND DATAUSER2 >= DATAUSER1 AND %2) ";
    const QString rank =
        "SELECT A.K, MIN(A.S) FROM W A WHERE (SELECT COUNT(*) FROM W B WHERE B.K = A.K AND "
        "B.S <= A.S) >= CEILING(%1 * (SELECT COUNT(*) FROM W C WHERE C.K = A.K)) GROUP BY A.K";
    const auto ranks = [&](const QString& keyColumn, const QString& where, const char* fraction) {
        QMap<QString, QString> out;
        for (const QVariantList& e :
             m_server->rows(m_db, waits.arg(keyColumn, where) + rank.arg(fraction), range))
            out.insert(e[0].toString().trimmed(), e[1].toString());
        return out;
    };
    const QString diaKey = "SUBSTRING(CAST(DATA AS VARCHAR(24)) FROM 1 FOR 10)";
    // group in the CSV, its day column, the SQL key, the rows it covers; with
    // issued and limits or not.
    struct Group {
        const char* group;
        QString dayColumn;
        QString keyColumn;
        QString where;
        bool issued;
        bool limited;
        int expected;
    };
    const QList<Group> groups{
        {"tipo", "'" + month + "'", "GUICHE", "1 = 1", true, true, 5},
        {"total", "'" + month + "'", "'total'", "1 = 1", true, true, 1},
        {"selecao", "'" + month + "'", "NR_GUICHE_CHAMOU", "NR_GUICHE_CHAMOU IS NOT NULL", false, false, 4},
        {"total", diaKey, "'total'", "1 = 1", true, true, 5},
        {"tipo", diaKey, "GUICHE", "1 = 1", true, true, -1},
    };
    for (const Group& g : groups) {
        const QString key = g.dayColumn + " || '/' || " + g.keyColumn;
        const QString limit = kLimitSql;
        const QList<QVariantList> expected = m_server->rows(
            m_db,
            QStringLiteral(
                "SELECT %1, COUNT(*), COUNT(DATAUSER2), SUM(IIF(STATUS = '2', 1, 0)), "
                "SUM(IIF(STATUS = '3', 1, 0)), MAX(IIF(DATAUSER2 >= DATAUSER1, "
                "DATEDIFF(SECOND FROM DATAUSER1 TO DATAUSER2), NULL)), "
                "SUM(IIF(DATAUSER2 >= DATAUSER1 AND DATEDIFF(SECOND FROM DATAUSER1 TO DATAUSER2) <= "
                "60 * %4, 1, 0)), SUM(IIF(DATAUSER2 >= DATAUSER1 AND DATEDIFF(SECOND FROM DATAUSER1 TO "
                "DATAUSER2) > 60 * %4, 1, 0)), MIN(%4) FROM GUICHELISTA WHERE %2 AND %3 GROUP BY 1")
                .arg(key, inRange, g.where, limit),
            range);
        if (g.expected >= 0) {
            QCOMPARE(int(expected.size()), g.expected);
        } else {
            int listed = 0;
            for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
                listed += it.value()[1] == QLatin1String(g.group) && it.value()[0] != month;
            QCOMPARE(listed, int(expected.size()));
        }
        const QMap<QString, QString> medians = ranks(key, g.where, "0.5"), p90s = ranks(key, g.where, "0.9");
        for (const QVariantList& e : expected) {
            const QString k = e[0].toString().trimmed();
            const QString csvKey = k.section(u'/', 0, -2) + u'/' + g.group + u'/' + k.section(u'/', -1);
            const QStringList f = byKey.value(csvKey);
            QVERIFY2(!f.isEmpty(), qPrintable(csvKey));
            QCOMPARE(f[4], g.issued ? e[1].toString() : QString());
            QCOMPARE(f[5], e[2].toString());
            QCOMPARE(f[6], e[3].toString());
            QCOMPARE(f[7], e[4].toString());
            QCOMPARE(f[8], medians.value(k));
            QCOMPARE(f[9], p90s.value(k));
            QCOMPARE(f[10], e[5].toString());
            QCOMPARE(f[12], g.limited && QLatin1String(g.group) == u"tipo" ? e[8].toString() : QString());
            QCOMPARE(f[13], g.limited ? e[6].toString() : QString());
            QCOMPARE(f[14], g.limited ? e[7].toString() : QString());
        }
    }
    QCOMPARE(byKey.value(month + "/tipo/4").value(3), QStringLiteral("@ESPECIAL"));
    QCOMPARE(byKey.value(month + "/tipo/5").value(3), QStringLiteral("(tipo sem cadastro)"));

    // The hours: issued and called, and the waits by the hour of issue.
    const QString hourWhere = "CAST(DATAUSER1 AS DATE) = CAST(DATA AS DATE)";
    const QString hourKey = "LPAD(EXTRACT(HOUR FROM DATAUSER1), 2, '0')";
    const QMap<QString, QString> hourMedians = ranks(hourKey, hourWhere, "0.5");
    for (const QVariantList& e : m_server->rows(
             m_db,
             "SELECT LPAD(H, 2, '0'), SUM(E), SUM(C) FROM (SELECT EXTRACT(HOUR FROM DATAUSER1) H, 1 E, 0 C "
             "FROM "
             "GUICHELISTA WHERE " +
                 inRange + " UNION ALL SELECT EXTRACT(HOUR FROM DATAUSER2), 0, 1 FROM GUICHELISTA WHERE " +
                 inRange + " AND CAST(DATAUSER2 AS DATE) = CAST(DATA AS DATE)) GROUP BY 1",
             range + range)) {
        const QStringList f = byKey.value(month + "/hora/" + e[0].toString());
        QCOMPARE(f.value(4), e[1].toString());
        QCOMPARE(f.value(5), e[2].toString());
        QCOMPARE(f.value(8), hourMedians.value(e[0].toString()));
    }

    // Each ticket over its limit, with the selection of the station that
    // called it, its number and its wait.
    QStringList expectedOver, listedOver;
    for (const QVariantList& e : m_server->rows(
             m_db,
             QStringLiteral(
                 "SELECT %1, GUICHE, SENHA, NR_GUICHE_CHAMOU, DATEDIFF(SECOND FROM DATAUSER1 TO DATAUSER2), "
                 "%2 FROM GUICHELISTA WHERE %3 AND DATAUSER2 >= DATAUSER1 AND "
                 "DATEDIFF(SECOND FROM DATAUSER1 TO DATAUSER2) > 60 * %2")
                 .arg(diaKey, QLatin1String(kLimitSql), inRange),
             range))
        expectedOver << QStringList{e[0].toString(),           e[1].toString(), e[2].toString(),
                                    e[3].toString().trimmed(), e[4].toString(), e[5].toString()}
                            .join(u'|');
    for (const QStringList& f : over)
        listedOver << QStringList{f[0], f[2], f[15], f[16], f[10], f[12]}.join(u'|');
    expectedOver.sort();
    listedOver.sort();
    QVERIFY(expectedOver.size() > 5);
    QCOMPARE(listedOver, expectedOver);
    QVERIFY(listedOver.filter(QStringLiteral("|=1+1|")).size() > 0);

    // No field a spreadsheet reads as a formula: a field starting with one
    // of = + - @ is guarded with a leading apostrophe.
    QVERIFY(r.out.contains(QStringLiteral(";'@ESPECIAL;")));
    QVERIFY(r.out.contains(QStringLiteral(";'=1+1;")));
    for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts))
        for (const QString& field : line.split(u';'))
            QVERIFY2(field.isEmpty() || !QStringLiteral("=+-@").contains(field.front()), qPrintable(line));

    // The page of the month: its name, a row a day, its charts inline, the
    // tickets over their limits listed.
    QTemporaryDir out;
    const QString page = out.filePath(QStringLiteral("mes.html"));
    const Run h =
        admin(QStringList{"relatorio", "--mes", "2027-01", "--saida", page} + limits + conn(), m_sysdba);
    QVERIFY2(h.exitCode == 0, qPrintable(h.all()));
    QVERIFY2(h.err.contains(QStringLiteral("01/01/2027 a 31/01/2027")), qPrintable(h.err));
    QFile f(page);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    QVERIFY(html.contains(QStringLiteral("janeiro de 2027 em números")));
    QCOMPARE(html.count(QStringLiteral("<svg")), 4);
    QVERIFY(html.contains(QStringLiteral("aria-label=\"Espera por hora de emissão\"")));
    QVERIFY(html.contains(QStringLiteral("aria-label=\"Chamadas por seleção da estação\"")));
    QVERIFY(html.contains(QStringLiteral("Senhas acima do limite (%1)").arg(expectedOver.size())));
    QCOMPARE(html.count(QRegularExpression(QStringLiteral("<td class=\"texto\">(seg|ter|qua|qui|sex|sáb|dom) "
                                                          "\\d\\d/01</td>"))),
             31);
    QVERIFY(html.contains(QStringLiteral("<td class=\"texto\">=1+1</td>")));
    QVERIFY(!html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    QVERIFY(!html.contains(QRegularExpression(QStringLiteral("(src|href)\\s*=|url\\("))));
    if (!qEnvironmentVariableIsEmpty("FILA_RELATORIO_MES_EXEMPLO"))
        QFile::copy(page, qEnvironmentVariable("FILA_RELATORIO_MES_EXEMPLO"));
}

void tst_relatorio::periodOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("period"); // the dia column of the period's rows; empty: refused
    QTest::addColumn<QString>("error");  // what standard error says then

    QTest::newRow("dia") << QStringList{"--dia", "2027-01-04"} << "2027-01-04" << QString();
    QTest::newRow("semana a partir do dia")
        << QStringList{"--semana", "2027-01-05"} << "2027-01-05/2027-01-11" << QString();
    QTest::newRow("semana ISO") << QStringList{"--semana", "2027-W01"} << "2027-01-04/2027-01-10"
                                << QString();
    QTest::newRow("semana 53, entre dois anos")
        << QStringList{"--semana", "2026-W53"} << "2026-12-28/2027-01-03" << QString();
    QTest::newRow("mes bissexto") << QStringList{"--mes", "2028-02"} << "2028-02-01/2028-02-29" << QString();
    QTest::newRow("intervalo") << QStringList{"--de", "2026-12-31", "--ate", "2027-01-04"}
                               << "2026-12-31/2027-01-04" << QString();
    QTest::newRow("intervalo de um dia")
        << QStringList{"--de", "2027-01-04", "--ate", "2027-01-04"} << "2027-01-04" << QString();

    QTest::newRow("dois periodos") << QStringList{"--dia", "2027-01-04", "--mes", "2027-01"} << QString()
                                   << "escolha um só período";
    QTest::newRow("mes 13") << QStringList{"--mes", "2027-13"} << QString() << "--mes espera um mês AAAA-MM";
    QTest::newRow("mes sem zero") << QStringList{"--mes", "2027-1"} << QString()
                                  << "--mes espera um mês AAAA-MM";
    QTest::newRow("semana 53 que nao existe")
        << QStringList{"--semana", "2027-W53"} << QString() << "o ano 2027 não tem a semana 53";
    QTest::newRow("semana 0") << QStringList{"--semana", "2027-W00"} << QString() << "não tem a semana 0";
    QTest::newRow("semana mal escrita")
        << QStringList{"--semana", "04/01/2027"} << QString() << "--semana espera o primeiro dia";
    QTest::newRow("de sem ate") << QStringList{"--de", "2027-01-01"} << QString()
                                << "--de e --ate vão juntos";
    QTest::newRow("ate sem de") << QStringList{"--ate", "2027-01-01"} << QString()
                                << "--de e --ate vão juntos";
    QTest::newRow("de depois de ate") << QStringList{"--de", "2027-01-05", "--ate", "2027-01-04"} << QString()
                                      << "--de (05/01/2027) vem depois de --ate (04/01/2027)";
    QTest::newRow("ate invalido") << QStringList{"--de", "2027-01-05", "--ate", "2027-02-30"} << QString()
                                  << "--ate espera uma data AAAA-MM-DD";
    QTest::newRow("mais de 366 dias") << QStringList{"--de", "2026-01-01", "--ate", "2027-01-02"} << QString()
                                      << "tem 367 dias; o máximo é 366";
    QTest::newRow("limite sem minutos") << QStringList{"--dia", "2027-01-04", "--limite", "CONSULTA"}
                                        << QString() << "--limite espera TIPO=MINUTOS";
    QTest::newRow("limite zero") << QStringList{"--dia", "2027-01-04", "--limite", "CONSULTA=0"} << QString()
                                 << "os minutos vão de 1 a 1440";
    QTest::newRow("limite de tipo que nao ha")
        << QStringList{"--dia", "2027-01-04", "--limite", "RAIO-X=20"} << QString()
        << "nenhum tipo de fila se chama \"RAIO-X\" neste banco (tipos: @ESPECIAL, IDOSOS, EXAMES, CONSULTA)";
    QTest::newRow("limite repetido") << QStringList{"--dia",       "2027-01-04", "--limite",
                                                    "consulta=20", "--limite",   "1=25"}
                                     << QString() << "o tipo 1 tem mais de um limite";
}

void tst_relatorio::periodOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, period);
    QFETCH(QString, error);
    const Run r = admin(QStringList{"relatorio", "--csv"} + args + conn(), m_sysdba);
    if (period.isEmpty()) {
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(error), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        return;
    }
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    const QList<QStringList> rows = csvRows(r.out);
    QStringList totals;
    for (const QStringList& f : rows.mid(1))
        if (f[1] == u"total")
            totals << f[0];
    // The period's total last, after one for each day when it is longer than one.
    QCOMPARE(totals.last(), period);
    const QDate from = QDate::fromString(period.section(u'/', 0, 0), Qt::ISODate);
    const QDate to = QDate::fromString(period.section(u'/', -1), Qt::ISODate);
    const int days = int(from.daysTo(to)) + 1;
    QCOMPARE(totals.size(), days == 1 ? 1 : days + 1);
    if (days > 1)
        QCOMPARE(totals.first(), from.toString(Qt::ISODate));
}

// The display guards a nickname that starts as a formula ("+60", the
// elderly's queue) in its log; the report reads it back as the call
// carried it and matches it to its ticket.
void tst_relatorio::guardedNicknameInDisplayLogStillMatches()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDate day(2027, 1, 4);
    {
        RegistroChamadas log(dir.path());
        log.registrar(interpretarMensagem("07010+60"), day.startOfDay().addSecs(9 * 3600));
        log.registrar(interpretarMensagem("08002CON"), day.startOfDay().addSecs(9 * 3600 + 60));
    }
    QFile f(dir.filePath(QStringLiteral("chamadas-2027-01-04.csv")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains(",07,010,'+60,07010+60,"));

    const Run r =
        admin(QStringList{"relatorio", "--dia", "2027-01-04", "--csv", "--registro", dir.path()} + conn(),
              m_sysdba);
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    QMap<QString, QStringList> byKey;
    for (const QStringList& row : csvRows(r.out).mid(1))
        byKey.insert(row[1] + u'/' + row[2], row);
    QCOMPARE(byKey.value("registro/casadas").value(11), QStringLiteral("2"));
    QCOMPARE(byKey.value("registro/sem_senha").value(11), QStringLiteral("0"));
    QCOMPARE(byKey.value("guiche/7").value(11), QStringLiteral("1"));

    // Over a period, the days the display left no log of are counted, not refused.
    const Run week =
        admin(QStringList{"relatorio", "--semana", "2027-01-04", "--csv", "--registro", dir.path()} + conn(),
              m_sysdba);
    QVERIFY2(week.exitCode == 0, qPrintable(week.all()));
    QVERIFY2(
        week.out.contains(QStringLiteral("2027-01-04/2027-01-10;registro;dias_sem_registro;;;;;;;;;6;;;\n")),
        qPrintable(week.out));
    const Run none = admin(
        QStringList{"relatorio", "--semana", "2027-02-01", "--registro", dir.path()} + conn(), m_sysdba);
    QCOMPARE(none.exitCode, 1);
    QVERIFY2(
        none.err.contains(QStringLiteral("nenhum dia de 01/02/2027 a 07/02/2027 tem registro do painel")),
        qPrintable(none.err));
}

void tst_relatorio::keptLimitsAreTheDefault_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("withColumn");
    QTest::addColumn<QString>("limits"); // of types 1, 2, 3; empty: the report has no limits
    QTest::newRow("os guardados") << QStringList{} << true << "20,45,";
    QTest::newRow("o do tipo vale mais") << QStringList{"--limite", "consulta=10"} << true << "10,45,";
    QTest::newRow("um para todos põe os guardados de lado")
        << QStringList{"--limite", "30"} << true << "30,30,30";
    QTest::newRow("um para todos e um do tipo")
        << QStringList{"--limite", "30", "--limite", "EXAMES=5"} << true << "30,5,30";
    QTest::newRow("banco sem a coluna") << QStringList{} << false << "";
    QTest::newRow("banco sem a coluna, limite dado") << QStringList{"--limite", "2=5"} << false << ",5,";
}

// The limits kept with fila-admin tipos limite are the report's when the
// command line names none; what it names wins. A database made before the
// column is reported as before.
void tst_relatorio::keptLimitsAreTheDefault()
{
    QFETCH(QStringList, args);
    QFETCH(bool, withColumn);
    QFETCH(QString, limits);
    const QString db = m_server->newDatabase(QStringLiteral("relatorio-guardados"));
    m_server->exec(db,
                   "INSERT INTO GUICHE (INDICE, GUICHE, NOME, ESPERA_MAXIMA) VALUES (1, 1, 'CONSULTA', 20)");
    m_server->exec(db,
                   "INSERT INTO GUICHE (INDICE, GUICHE, NOME, ESPERA_MAXIMA) VALUES (2, 2, 'EXAMES', 45)");
    // A later registration of a number does not give it another limit.
    m_server->exec(db,
                   "INSERT INTO GUICHE (INDICE, GUICHE, NOME, ESPERA_MAXIMA) VALUES (9, 1, 'CONSULTA 2', 5)");
    m_server->exec(db, "INSERT INTO GUICHE (INDICE, GUICHE, NOME) VALUES (3, 3, 'IDOSOS')");
    const QDate day(2027, 1, 4);
    for (int type = 1; type <= 3; ++type)
        m_server->exec(
            db,
            "INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, DATAUSER1, DATAUSER2, "
            "NR_GUICHE_CHAMOU) VALUES (?, ?, ?, 1, '1', ?, ?, '0')",
            {type, day.startOfDay(), type, day.startOfDay().addSecs(8 * 3600),
             day.startOfDay().addSecs(8 * 3600 + 25 * 60)});
    if (!withColumn)
        m_server->exec(db, "ALTER TABLE GUICHE DROP ESPERA_MAXIMA");
    const Run r =
        admin(QStringList{"relatorio", "--dia", "2027-01-04", "--csv", "--banco", db, "--senha-stdin"} + args,
              m_sysdba);
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    const QList<QStringList> rows = csvRows(r.out);
    QCOMPARE(rows.first().contains(QStringLiteral("limite_min")), !limits.isEmpty());
    if (limits.isEmpty())
        return;
    const qsizetype column = rows.first().indexOf(QStringLiteral("limite_min"));
    QStringList got(3);
    for (const QStringList& f : rows.mid(1))
        if (f[1] == u"tipo" && f[2].toInt() >= 1 && f[2].toInt() <= 3)
            got[f[2].toInt() - 1] = f[column];
    QCOMPARE(got.join(u','), limits);
}

// The figures per desk and per operator from the stations' record of their
// calls, as SQL has them from the definitions: calls are calls and
// double-clicks, recalls the repeats from JÁ CHAMADOS, did not come and back
// in the queue the commands given; the wait is from issue to the ticket's
// first call, the service from a call to the same desk's next call that day,
// counted for the desk and the operator of the first.
void tst_relatorio::deskAndOperatorMatchSql()
{
    const QString db = m_server->newDatabase(QStringLiteral("relatorio-atuacoes"));
    m_server->exec(db, "INSERT INTO GUICHE (INDICE, GUICHE, NOME, APELIDO) VALUES (1, 1, 'CONSULTA', 'CON')");
    auto session = m_server->session(db);
    const QString insert =
        "INSERT INTO REGISTRO_CHAMADA (INDICE_SENHA, DATA, TIPO_FILA, SENHA, EMITIDA, ACAO, "
        "STATUS, GUICHE, SELECAO, USUARIO_SO, ESTACAO, USUARIO_BANCO, MOMENTO) "
        "VALUES (?, ?, 1, ?, ?, ?, ?, ?, '1', ?, 'recepcao', ?, ?)";
    const QStringList logins{"ana", "bruno", ""};
    const QStringList users{"OP_ANA", "OP_BRUNO", "OP_ANA"};
    int ticket = 0;
    // The days either side of the period count nowhere.
    for (const QDate& day : {QDate(2027, 1, 3), QDate(2027, 1, 4), QDate(2027, 1, 5), QDate(2027, 1, 6)}) {
        for (int desk = 1; desk <= 3; ++desk) {
            QDateTime at = day.startOfDay().addSecs(8 * 3600 + desk * 7);
            for (int i = 0; i < 9 + desk * 2; ++i) {
                const int key = ++ticket;
                const int op = (i + desk + day.day()) % 3;
                const QDateTime issued = at.addSecs(i == 4 && desk == 2 ? 30 : -(((key * 97) % 1800) + 20));
                const QString kind = i % 6 == 5 ? "D" : "C";
                const auto row = [&](const QString& acao, const QVariant& status, const QVariant& guiche,
                                     const QDateTime& when, int who) {
                    session->exec(insert, {key, day.startOfDay(), key, issued, acao, status, guiche,
                                           logins[who], users[who], when});
                };
                row(kind, "1", desk, at, op);
                if (i % 4 == 1)
                    row("R", "1", desk, at.addSecs(40), op);
                if (i % 5 == 2)
                    row("S", "2", desk, at.addSecs(70), (op + 1) % 3);
                if (i % 7 == 3) {
                    // Back in the queue, and called again later by the next desk.
                    row("S", "3", QVariant(), at.addSecs(50), op);
                    row("C", "1", desk % 3 + 1, at.addSecs(4000 + desk), (op + 2) % 3);
                }
                at = at.addSecs(200 + (key * 53) % 400);
            }
        }
    }
    const QStringList period{"--de", "2027-01-04", "--ate", "2027-01-05"};
    const Run r = admin(QStringList{"relatorio", "--csv", "--banco", db, "--senha-stdin"} + period, m_sysdba);
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    QMap<QString, QStringList> byKey; // "grupo/chave"
    for (const QStringList& f : csvRows(r.out).mid(1)) {
        QCOMPARE(f.size(), 15);
        byKey.insert(f[1] + u'/' + f[2], f);
    }

    const QVariantList range{QDate(2027, 1, 4).startOfDay(), QDate(2027, 1, 6).startOfDay()};
    const QString inRange = "MOMENTO >= ? AND MOMENTO < ?";
    QCOMPARE(
        byKey.value("registro_banco/acoes").value(5),
        m_server->scalar(db, "SELECT COUNT(*) FROM REGISTRO_CHAMADA WHERE " + inRange, range).toString());
    const QString firstCalls =
        "WITH F AS (SELECT %1 K, DATEDIFF(SECOND FROM R.EMITIDA TO R.MOMENTO) S FROM REGISTRO_CHAMADA R "
        "WHERE R.ACAO IN ('C', 'D') AND R.MOMENTO >= ? AND R.MOMENTO < ? AND NOT EXISTS (SELECT 1 FROM "
        "REGISTRO_CHAMADA P WHERE P.INDICE_SENHA = R.INDICE_SENHA AND P.ACAO IN ('C', 'D') AND P.MOMENTO >= "
        "? "
        "AND P.MOMENTO < R.MOMENTO)), W AS (SELECT K, S FROM F WHERE S >= 0) ";
    const QString services =
        "WITH C AS (SELECT %1 K, GUICHE G, MOMENTO M FROM REGISTRO_CHAMADA R WHERE ACAO IN ('C', 'D') AND "
        "MOMENTO >= ? AND MOMENTO < ?), N AS (SELECT A.K, DATEDIFF(SECOND FROM A.M TO (SELECT MIN(B.M) FROM "
        "C B "
        "WHERE B.G = A.G AND B.M > A.M AND CAST(B.M AS DATE) = CAST(A.M AS DATE))) S FROM C A), "
        "W AS (SELECT K, S FROM N WHERE S IS NOT NULL) ";
    const QString rank =
        "SELECT A.K, MIN(A.S) FROM W A WHERE (SELECT COUNT(*) FROM W B WHERE B.K = A.K AND "
        "B.S <= A.S) >= CEILING(%1 * (SELECT COUNT(*) FROM W C WHERE C.K = A.K)) GROUP BY A.K";
    const auto ranks = [&](const QString& with, const QString& keyColumn, const char* fraction,
                           const QVariantList& params) {
        QMap<QString, QString> out;
        for (const QVariantList& e : m_server->rows(db, with.arg(keyColumn) + rank.arg(fraction), params))
            out.insert(e[0].toString().trimmed(), e[1].toString());
        return out;
    };
    struct Group {
        const char* group;
        QString keyColumn;
        int expected;
    };
    const QVariantList firstParams = range + QVariantList{range[0]};
    for (const Group& g : {Group{"guiche_banco", "COALESCE(GUICHE, '')", 4},
                           Group{"operador", "USUARIO_SO || '/' || USUARIO_BANCO", 3}}) {
        const QList<QVariantList> expected = m_server->rows(
            db,
            QStringLiteral(
                "SELECT %1, SUM(IIF(ACAO IN ('C', 'D'), 1, 0)), SUM(IIF(ACAO = 'R', 1, 0)), "
                "SUM(IIF(ACAO = 'S' AND STATUS = '2', 1, 0)), SUM(IIF(ACAO = 'S' AND STATUS = '3', 1, "
                "0)) FROM REGISTRO_CHAMADA WHERE %2 GROUP BY 1")
                .arg(g.keyColumn, inRange),
            range);
        QCOMPARE(int(expected.size()), g.expected);
        const QString waitKey =
            QString(g.keyColumn).replace("GUICHE", "R.GUICHE").replace("USUARIO", "R.USUARIO");
        const QMap<QString, QString> waitMedians = ranks(firstCalls, waitKey, "0.5", firstParams),
                                     waitP90s = ranks(firstCalls, waitKey, "0.9", firstParams),
                                     serviceMedians = ranks(services, g.keyColumn, "0.5", range),
                                     serviceP90s = ranks(services, g.keyColumn, "0.9", range);
        QMap<QString, QString> waitMax;
        for (const QVariantList& e :
             m_server->rows(db, firstCalls.arg(waitKey) + "SELECT K, MAX(S) FROM W GROUP BY K", firstParams))
            waitMax.insert(e[0].toString().trimmed(), e[1].toString());
        QVERIFY(!serviceMedians.isEmpty());
        for (const QVariantList& e : expected) {
            const QString k = e[0].toString().trimmed();
            const QStringList f = byKey.value(QLatin1String(g.group) + u'/' + k);
            QVERIFY2(!f.isEmpty(), qPrintable(QLatin1String(g.group) + u'/' + k));
            QCOMPARE(f[5], e[1].toString());
            QCOMPARE(f[12], e[2].toString());
            QCOMPARE(f[6], e[3].toString());
            QCOMPARE(f[7], e[4].toString());
            QCOMPARE(f[8], waitMedians.value(k));
            QCOMPARE(f[9], waitP90s.value(k));
            QCOMPARE(f[10], waitMax.value(k));
            QCOMPARE(f[13], serviceMedians.value(k));
            QCOMPARE(f[14], serviceP90s.value(k));
        }
    }
    QCOMPARE(byKey.value("operador//OP_ANA").value(3), QStringLiteral("sem login (banco OP_ANA)"));
    QCOMPARE(byKey.value("guiche_banco/").value(3), QStringLiteral("(sem número de guichê)"));

    const Run h = admin(QStringList{"relatorio", "--banco", db, "--senha-stdin"} + period, m_sysdba);
    QVERIFY2(h.exitCode == 0, qPrintable(h.all()));
    QVERIFY(h.out.contains(QStringLiteral("<h2>Por guichê, pelo registro das estações</h2>")));
    QVERIFY(h.out.contains(QStringLiteral("<td class=\"texto\">bruno (banco OP_BRUNO)</td>")));
}

// A database made before the stations' record, or a period nothing was
// recorded in: the report says so and keeps everything else.
void tst_relatorio::withoutCallRecord_data()
{
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("csvRow");
    QTest::newRow("no table") << true << "Este banco não tem a tabela REGISTRO_CHAMADA"
                              << "2027-01-04;registro_banco;sem_tabela;;;;;;;;;;;;";
    QTest::newRow("nothing recorded") << false << "Nenhuma chamada registrada em REGISTRO_CHAMADA neste dia"
                                      << "2027-01-04;registro_banco;acoes;;;0;;;;;;;;;";
}
void tst_relatorio::withoutCallRecord()
{
    QFETCH(bool, dropped);
    QFETCH(QString, said);
    QFETCH(QString, csvRow);
    const QString db = m_server->newDatabase(QStringLiteral("relatorio-sem-registro"));
    const QDate day(2027, 1, 4);
    m_server->exec(
        db,
        "INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, DATAUSER1, "
        "DATAUSER2, NR_GUICHE_CHAMOU) VALUES (1, ?, 1, 7, '1', 'N', ?, ?, '2')",
        {day.startOfDay(), day.startOfDay().addSecs(8 * 3600), day.startOfDay().addSecs(8 * 3600 + 95)});
    if (dropped)
        m_server->exec(db, "DROP TABLE REGISTRO_CHAMADA");
    const QStringList args{"relatorio", "--dia", "2027-01-04", "--banco", db, "--senha-stdin"};
    const Run h = admin(args, m_sysdba);
    QVERIFY2(h.exitCode == 0, qPrintable(h.all()));
    QVERIFY2(h.out.contains(said), qPrintable(h.out));
    QVERIFY(h.out.contains(QStringLiteral("<h2>Por tipo de fila</h2>")));
    const Run c = admin(args + QStringList{"--csv"}, m_sysdba);
    QVERIFY2(c.exitCode == 0, qPrintable(c.all()));
    QVERIFY2(c.out.split(u'\n').contains(csvRow), qPrintable(c.out));
    QVERIFY(c.out.contains(QStringLiteral("2027-01-04;total;total;Todos;1;1;0;0;95;95;95;;;;\n")));
}
// The figures per desk and per operator from the stations' record of their
// calls, as SQL has them from the definitions: calls are calls and
// double-clicks, recalls the repeats from JÁ CHAMADOS, did not come and back
// in the queue the commands given; the wait is from issue to the ticket's
// first call, the service from a call to the same desk's next call that day,
// counted for the desk and the operator of the first.

QTEST_GUILESS_MAIN(tst_relatorio)
#include "tst_relatorio.moc"
