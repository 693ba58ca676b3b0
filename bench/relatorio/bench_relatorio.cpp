// fila-admin relatorio over a month of a busy clinic, on a private server:
// the month's report (CSV, and the page with its charts and the tickets over
// their limits) against the baseline of the same rows fetched by one
// statement in this process and thrown away, the least any report of them
// costs. The stations' record of the calls (REGISTRO_CHAMADA) holds a row
// for each call, a recall for one ticket in ten and each "não compareceu",
// spread over the desks and their operators; the report reads it too, and
// a second baseline fetches those rows as well. Medians of the rounds;
// prints a Markdown table.
//
//   bench_relatorio [--rounds N] [--tickets T] [--desks D]
#include "data/fb/Database.h"
#include "data/fb/Statement.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestServer.h"

#include <QCoreApplication>
#include <QDate>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

double agoraS()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `total` tickets spread over the 31 days of January 2027, made by the
// server in one statement, and a day either side that the month leaves out.
void encher(TestServer& server, const QString& db, int total)
{
    const int porDia = (total + 30) / 31;
    const QString digito = QStringLiteral(
        "(select 0 x from rdb$database union all select 1 from rdb$database union all select 2 from "
        "rdb$database "
        "union all select 3 from rdb$database union all select 4 from rdb$database union all select 5 from "
        "rdb$database union all select 6 from rdb$database union all select 7 from rdb$database union all "
        "select "
        "8 from rdb$database union all select 9 from rdb$database)");
    // Issued through the day from 07:00, a wait of up to 50 minutes, one in
    // nine never called, four queue types and five station selections.
    const QString insert =
        QStringLiteral("insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, "
                       "DATAUSER1, DATAUSER2, "
                       "NR_GUICHE_CHAMOU) "
                       "select n, cast(? as timestamp), mod(n, 4) + 1, n, iif(mod(n, 9) = 0, null, "
                       "iif(mod(n, 13) = 0, '2', '1')), "
                       "'N', dateadd(25200 + n * 5 second to cast(? as timestamp)), "
                       "iif(mod(n, 9) = 0, null, dateadd(25200 + n * 5 + mod(n * 7919, 3000) second to "
                       "cast(? as timestamp))), "
                       "iif(mod(n, 9) = 0, null, cast(mod(n, 5) as varchar(5))) "
                       "from (select a.x + b.x * 10 + c.x * 100 + d.x * 1000 + e.x * 10000 + 1 as n "
                       "from %1 a, %1 b, %1 c, %1 d, %1 e) where n <= ?")
            .arg(digito);
    for (QDate dia(2026, 12, 31); dia <= QDate(2027, 2, 1); dia = dia.addDays(1)) {
        const QVariant d = dia.startOfDay();
        server.exec(db, insert, {d, d, d, dia.month() == 1 ? porDia : 500});
    }
}

// What the stations would have recorded of those calls: one row for each,
// at its desk (one of `guiches`) and its operator (one of 2 x `guiches`,
// two shifts), a recall for one ticket in ten 30 s after its call, and the
// "não compareceu" 90 s after it.
void encherRegistro(TestServer& server, const QString& db, int guiches)
{
    const QString colunas = QStringLiteral(
        "insert into REGISTRO_CHAMADA (INDICE_SENHA, DATA, TIPO_FILA, SENHA, EMITIDA, ACAO, STATUS, GUICHE, "
        "SELECAO, USUARIO_SO, ESTACAO, USUARIO_BANCO, MOMENTO) ");
    const QString origem = QStringLiteral(
        "select INDICE, DATA, GUICHE, SENHA, DATAUSER1, '%1', '%2', mod(SENHA, %3) + 1, "
        "NR_GUICHE_CHAMOU, 'operador' || mod(SENHA * 7, %4), 'estacao' || mod(SENHA, %3), "
        "'FILA_OPERADOR', dateadd(%5 second to DATAUSER2) from GUICHELISTA where DATAUSER2 is not "
        "null and %6");
    server.exec(db, colunas + origem.arg("C", "1").arg(guiches).arg(2 * guiches).arg(0).arg("1 = 1"));
    server.exec(db, colunas +
                        origem.arg("R", "1").arg(guiches).arg(2 * guiches).arg(30).arg("mod(SENHA, 10) = 0"));
    server.exec(db, colunas + origem.arg("S", "2").arg(guiches).arg(2 * guiches).arg(90).arg("STATUS = '2'"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto opcao = [&](const char* nome, int padrao) {
        const qsizetype at = args.indexOf(QString::fromLatin1(nome));
        return at >= 0 && at + 1 < args.size() ? std::max(1, args[at + 1].toInt()) : padrao;
    };
    const int rondas = opcao("--rounds", 5);
    const int tickets = opcao("--tickets", 200000);
    const int guiches = opcao("--desks", 300);
    try {
        const QString binDir = QCoreApplication::applicationDirPath();
        auto server = TestServer::startPrivate(binDir + QStringLiteral("/../bench-relatorio-server"));
        const QString db = server->newDatabase(QStringLiteral("relatorio"));
        server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('CONSULTA', 'CON', 1)");
        server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('EXAMES', 'EXA', 2)");
        server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('RETORNO', 'RET', 3)");
        server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('IDOSOS', '+60', 4)");
        const double t0 = agoraS();
        encher(*server, db, tickets);
        const int doMes = server
                              ->scalar(db, "SELECT COUNT(*) FROM GUICHELISTA WHERE DATA >= ? AND DATA < ?",
                                       {QDate(2027, 1, 1).startOfDay(), QDate(2027, 2, 1).startOfDay()})
                              .toInt();
        std::fprintf(stderr, "bench_relatorio: %d tickets in January made in %.1f s\n", doMes, agoraS() - t0);
        const double t1 = agoraS();
        encherRegistro(*server, db, guiches);
        const QVariantList mes{QDate(2027, 1, 1).startOfDay(), QDate(2027, 2, 1).startOfDay()};
        const int acoesDoMes =
            server
                ->scalar(db, "SELECT COUNT(*) FROM REGISTRO_CHAMADA WHERE MOMENTO >= ? AND MOMENTO < ?", mes)
                .toInt();
        std::fprintf(stderr, "bench_relatorio: %d recorded calls in January made in %.1f s\n", acoesDoMes,
                     agoraS() - t1);

        Database direto;
        direto.DatabaseName = db;
        direto.Params = {QStringLiteral("user_name=SYSDBA"),
                         QStringLiteral("password=") + server->password()};
        direto.Open();
        const auto buscar = [&](bool comRegistro) {
            Transaction tr(&direto);
            Statement st(
                &direto, tr.handle(),
                QStringLiteral("SELECT DATA, GUICHE, STATUS, NR_GUICHE_CHAMOU, DATAUSER1, DATAUSER2, "
                               "DATEDIFF(SECOND FROM DATAUSER1 TO DATAUSER2), SENHA FROM GUICHELISTA "
                               "WHERE DATA >= :DE AND DATA < :FIM ORDER BY DATA"));
            st.openCursor(tr.handle(), {QDate(2027, 1, 1).startOfDay(), QDate(2027, 2, 1).startOfDay()});
            QVector<QVariant> linha;
            int n = 0;
            while (st.fetch(&linha))
                ++n;
            st.closeCursor();
            if (n != doMes)
                throw std::runtime_error("the baseline fetched another number of rows");
            if (comRegistro) {
                Statement acoes(
                    &direto, tr.handle(),
                    QStringLiteral("SELECT INDICE_SENHA, ACAO, STATUS, GUICHE, USUARIO_SO, "
                                   "USUARIO_BANCO, MOMENTO, DATEDIFF(SECOND FROM EMITIDA TO MOMENTO) "
                                   "FROM REGISTRO_CHAMADA WHERE MOMENTO >= :DE AND MOMENTO < :FIM "
                                   "ORDER BY MOMENTO"));
                acoes.openCursor(tr.handle(), {mes[0], mes[1]});
                n = 0;
                while (acoes.fetch(&linha))
                    ++n;
                acoes.closeCursor();
                if (n != acoesDoMes)
                    throw std::runtime_error("the baseline fetched another number of recorded calls");
            }
            tr.Commit();
        };
        QTemporaryDir saida;
        const QByteArray senha = server->password().toUtf8() + '\n';
        const auto relatorio = [&](bool csv) {
            QStringList a{
                "relatorio", "--mes",   "2027-01", "--limite",      "CONSULTA=20", "--limite",
                "30",        "--banco", db,        "--senha-stdin", "--saida",     saida.filePath("mes")};
            if (csv)
                a << "--csv";
            const ProgramRun r = runProgram(QStringLiteral(FILA_ADMIN_PATH), a, senha, 300000);
            if (r.exitCode != 0)
                throw std::runtime_error("fila-admin relatorio failed: " + r.err.toStdString());
        };
        std::vector<double> base, baseRegistro, csv, html;
        for (int r = 0; r < rondas + 1; ++r) {
            double t = agoraS();
            buscar(false);
            const double b = agoraS() - t;
            t = agoraS();
            buscar(true);
            const double br = agoraS() - t;
            t = agoraS();
            relatorio(true);
            const double c = agoraS() - t;
            t = agoraS();
            relatorio(false);
            const double h = agoraS() - t;
            if (r == 0)
                continue; // the server's cache warms
            base.push_back(b), baseRegistro.push_back(br), csv.push_back(c), html.push_back(h);
        }
        std::printf(
            "## fila-admin relatorio --mes, %d tickets and %d recorded calls at %d desks in the month\n\n",
            doMes, acoesDoMes, guiches);
        std::printf("| | median of %d rounds | against the baseline | against the tickets alone |\n"
                    "|---|---|---|---|\n",
                    rondas);
        std::printf("| the month's tickets fetched in this process | %.2f s | | 1.00 |\n", mediana(base));
        std::printf(
            "| baseline: the month's tickets and recorded calls fetched in this process | %.2f s | 1.00 | "
            "%.2f |\n",
            mediana(baseRegistro), mediana(baseRegistro) / mediana(base));
        std::printf("| relatorio --mes --csv --limite | %.2f s | %.2f | %.2f |\n", mediana(csv),
                    mediana(csv) / mediana(baseRegistro), mediana(csv) / mediana(base));
        std::printf("| relatorio --mes (HTML) --limite | %.2f s | %.2f | %.2f |\n", mediana(html),
                    mediana(html) / mediana(baseRegistro), mediana(html) / mediana(base));
        // The rows are held a day at a time: the month's report stays small.
        rusage uso{};
        getrusage(RUSAGE_CHILDREN, &uso);
        std::printf("\nLargest resident memory of a fila-admin run: %.0f MB\n",
                    double(uso.ru_maxrss) / 1024.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_relatorio: %s\n", e.what());
        return 1;
    }
    return 0;
}
