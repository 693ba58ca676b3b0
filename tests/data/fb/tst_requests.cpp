// The rules of the data set's requests, on the database thread against a
// real server and without a window: replies come in the order asked, and a
// reply a newer request has made worthless reaches neither the list nor the
// view over it.
#include "data/fb/DataSet.h"
#include "data/fb/DataSetModel.h"
#include "data/fb/Database.h"
#include "data/fb/DbWorker.h"
#include "tests/support/TestConnection.h"
#include "tests/support/TestServer.h"

#include <QAbstractItemModelTester>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <vector>

namespace {

// The numbers PRIMEIRO to ULTIMO, so that each opening's rows tell which
// opening they came from.
void series(DataSet& ds, Connection& c)
{
    ds.DatabaseRef = &c.db;
    ds.TransactionRef = &c.tr;
    ds.SelectSQL = {
        QStringLiteral("with recursive SERIE (N) as (select cast(:PRIMEIRO as integer) from rdb$database"),
        QStringLiteral("union all select N + 1 from SERIE where N < :ULTIMO)"),
        QStringLiteral("select N from SERIE order by N")};
}

void range(DataSet& ds, int first, int last)
{
    ds.setParam(QStringLiteral("PRIMEIRO"), first);
    ds.setParam(QStringLiteral("ULTIMO"), last);
}

QList<int> numbers(int first, int last)
{
    QList<int> out;
    for (int n = first; n <= last; ++n)
        out << n;
    return out;
}

// Every row of the list, fetching what is not read yet.
QList<int> values(DataSet& ds)
{
    while (!ds.allFetched())
        ds.fetchMore(100);
    QList<int> out;
    for (int r = 0; r < ds.fetchedCount(); ++r)
        out << ds.valueAt(r, 0).toInt();
    return out;
}

template <class T> dbwork::Task<> noted(dbwork::Task<T> step, QList<int>* order, int n)
{
    co_await step;
    *order << n;
}

dbwork::Task<> piece(QObject* context, std::function<void()> work)
{
    auto reply = dbwork::async(context, std::move(work));
    co_await reply;
}

template <class T> dbwork::Task<> discarding(dbwork::Task<T> step)
{
    co_await step;
}

// The database thread has run everything asked so far; its replies wait in
// this thread's event queue, which is not run meanwhile.
bool workerRanAll()
{
    const QDeadlineTimer deadline(10000);
    while (dbwork::busy() && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    return !dbwork::busy();
}

} // namespace

class tst_requests : public QObject {
    Q_OBJECT

    TestServer& server = TestServer::instance();
    QString m_conn;

private slots:
    void initTestCase()
    {
        m_conn = server.newEmptyDatabase(QStringLiteral("requests"));
        dbwork::start();
    }
    void cleanupTestCase() { dbwork::stop(); }

    // The first answer is the slowest to come, so the later ones are all
    // waiting when it does.
    void repliesComeInTheOrderAsked()
    {
        Connection c(m_conn, server.password());
        DataSet a(QStringLiteral("A")), b(QStringLiteral("B"));
        series(a, c);
        series(b, c);
        range(a, 1, 300);
        range(b, 1001, 1010);
        a.Open();
        QObject context;
        QList<int> order;
        std::vector<dbwork::Task<>> steps;
        steps.push_back(noted(piece(&context, [] { QThread::msleep(100); }), &order, 0));
        steps.push_back(noted(a.fetch(100), &order, 1));
        steps.push_back(noted(b.open(), &order, 2));
        steps.push_back(noted(piece(&context, [] {}), &order, 3));
        steps.push_back(noted(a.fetch(100), &order, 4));
        QVERIFY(order.isEmpty());
        for (dbwork::Task<>& step : steps)
            dbwork::sync(std::move(step));
        QCOMPARE(order, QList<int>({0, 1, 2, 3, 4}));
        // The two fetches' rows follow one another as read.
        QCOMPARE(a.fetchedCount(), 201);
        for (int r = 0; r < a.fetchedCount(); ++r)
            QCOMPARE(a.valueAt(r, 0).toInt(), r + 1);
        QCOMPARE(values(b), numbers(1001, 1010));
    }

    // A request overtaken by a newer opening of its list, whether the
    // database thread had not reached it yet or had read it already.
    void overtakenRepliesAreDropped_data()
    {
        QTest::addColumn<bool>("fetching"); // the overtaken request: a fetch, else an open
        QTest::addColumn<bool>("readFirst");
        QTest::addColumn<bool>("closeFirst"); // the list is closed before it is opened again
        QTest::newRow("open, opened again before its turn") << false << false << false;
        QTest::newRow("open, opened again once read") << false << true << false;
        QTest::newRow("open, closed and opened again once read") << false << true << true;
        QTest::newRow("fetch, list reopened before its turn") << true << false << true;
        QTest::newRow("fetch, list reopened once read") << true << true << true;
    }
    void overtakenRepliesAreDropped()
    {
        QFETCH(bool, fetching);
        QFETCH(bool, readFirst);
        QFETCH(bool, closeFirst);
        Connection c(m_conn, server.password());
        DataSet list(QStringLiteral("LISTA"));
        series(list, c);
        range(list, 1, 300);
        if (fetching)
            list.Open();
        QSignalSpy opened(&list, &DataSet::opened);
        dbwork::Task<> overtaken = fetching ? discarding(list.fetch(100)) : list.open();
        QVERIFY(!overtaken.done());
        if (readFirst)
            QVERIFY(workerRanAll());
        if (closeFirst)
            list.Close();
        range(list, 1001, 1300);
        dbwork::Task<> reopening = list.open();
        QVERIFY_THROWS_EXCEPTION(dbwork::Superseded, dbwork::sync(std::move(overtaken)));
        dbwork::sync(std::move(reopening));
        // Only the reopening's own first row, and its signal alone.
        QCOMPARE(opened.count(), 1);
        QCOMPARE(list.fetchedCount(), 1);
        QCOMPARE(list.valueAt(0, 0).toInt(), 1001);
        QVERIFY(!list.reading());
        QCOMPARE(values(list), numbers(1001, 1300));
    }

    // What a view is told matches what it reads as rows come by its
    // fetches and the list is opened again with one of them on its way.
    void modelFollowsFetchesAndReopenings()
    {
        Connection c(m_conn, server.password());
        DataSet list(QStringLiteral("LISTA"));
        series(list, c);
        range(list, 1, 300);
        DataSetModel model(&list);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        const QModelIndex top;
        list.Open();
        QCOMPARE(model.rowCount(), 1);
        model.fetchMore(top);
        QTRY_COMPARE(model.rowCount(), 1 + DataSetModel::FetchBatch);
        model.fetchMore(top);
        QVERIFY(list.reading());
        list.Close();
        QCOMPARE(model.rowCount(), 0);
        range(list, 1001, 1300);
        list.Open();
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0, 0), Qt::EditRole).toInt(), 1001);
        while (model.canFetchMore(top)) {
            const int before = model.rowCount();
            model.fetchMore(top);
            QTRY_VERIFY(model.rowCount() > before || !model.canFetchMore(top));
        }
        QCOMPARE(model.rowCount(), 300);
        QCOMPARE(model.data(model.index(299, 0), Qt::EditRole).toInt(), 1300);
    }
};

QTEST_GUILESS_MAIN(tst_requests)
#include "tst_requests.moc"
