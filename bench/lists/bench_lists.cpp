// Opening the waiting list of a busy day: what the station pays for the
// first screen, against reading the whole day's list (the baseline), both
// measured in the same run on a private server.
#include "Database.h"
#include "IniFile.h"
#include "QueueLists.h"
#include "TestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int tickets = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int rounds = 7;

    QTemporaryDir dir;
    auto server = TestServer::startPrivate(dir.path());
    const QString conn = server->newDatabase(QStringLiteral("bench"));
    server->exec(conn, "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (1, 'CONSULTA', 'CON', 1)");
    server->insertTodaysTickets(conn, tickets);

    Database db;
    Transaction tr(&db);
    db.DatabaseName = conn;
    db.setParam(1, QStringLiteral("password=") + server->password());
    db.DefaultTransaction = &tr;
    QueueLists lists;
    lists.bind(&db, &tr);
    const IniFile config(dir.path(), QStringLiteral("config.ini")); // none: every key its default
    lists.rebuildDayConditions(config, QStringLiteral("0"), QDate::currentDate());

    std::vector<double> firstScreen, wholeDay;
    int heldFirst = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        QueueLists::refresh(lists.GUICHE);
        lists.GUICHE->fetchMore(32); // what a grid of a screenful asks for
        firstScreen.push_back(double(t.nsecsElapsed()) / 1e6);
        heldFirst = lists.GUICHE->fetchedCount();

        t.restart();
        QueueLists::refresh(lists.GUICHE);
        while (!lists.GUICHE->allFetched())
            lists.GUICHE->fetchMore(1000);
        wholeDay.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const double lazy = median(firstScreen), all = median(wholeDay);
    std::printf("tickets=%d rounds=%d\n", tickets, rounds);
    std::printf("first_screen_ms=%.2f whole_list_ms=%.2f ratio=%.4f rows_held_first_screen=%d rows_held_whole=%d\n",
                lazy, all, lazy / all, heldFirst, lists.GUICHE->fetchedCount());
    return 0;
}
