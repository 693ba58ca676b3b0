// The window's events from the operator's side: which list each one reads
// anew, under which queue-type condition and on which row it then stands; the
// Call button's key; what the icon cells and the controls say of themselves.
// Each case starts on a freshly opened window.
#include "base/AppPaths.h"
#include "data/MoxArquivos.h"
#include "data/fb/DataSet.h"
#include "data/fb/DataSetModel.h"
#include "tests/support/ListStation.h"
#include "tests/support/RecordingPrompts.h"
#include "tests/support/TestServer.h"
#include "ui/Controls.h"
#include "ui/PPrincipal.h"
#include "ui/Prompts.h"
#include "widgets/CheckDBGrid.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolTip>
#include <QWheelEvent>
#include <QtTest>

#include <set>

namespace {

// The queue types a list holds, "1,2"; "-" for a list that was not read
// again.
QString typesIn(DataSet* list)
{
    // fetchedCount covers only the rows read so far, so the rest is fetched first; otherwise a
    // type that occurs only further down would be missing from the result.
    while (!list->allFetched())
        list->fetchMore(100);
    // The set drops repeats and sorts: rows of types 1, 2, 1, 2, 1 give "1,2". A list without rows
    // gives an empty string, which differs from the "-" the callers use for a list not read again.
    std::set<int> types;
    const int column = list->FieldByName(QStringLiteral("GUICHE"))->resultColumn();
    for (int r = 0; r < list->fetchedCount(); ++r)
        types.insert(list->valueAt(r, column).toInt());
    QStringList out;
    for (int t : types)
        out << QString::number(t);
    return out.join(u',');
}

} // namespace

class TestWindowEvents : public QObject {
    Q_OBJECT

    TestServer& server = TestServer::instance();
    RecordingPrompts prompts;
    QString conn;
    QTemporaryDir exe, current;
    std::unique_ptr<TMOXPrincipal> window;
    std::unique_ptr<TMoxDados> dados;

    // What the window asked of the database has been answered.
    void settle() { QTRY_VERIFY(window->settled()); }

    void clickTab(int index)
    {
        QTabBar* bar = window->PageControl1->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        QCOMPARE(window->PageControl1->currentIndex(), index);
        settle();
    }

    void step(const QString& name)
    {
        QComboBox* combo = window->DBLookupComboBox1;
        if (name == u"waiting row 3") {
            window->GUICHE->MoveTo(3);
        } else if (name == u"called row 2") {
            window->JACHAMADOS->MoveTo(2);
        } else if (name == u"tab waiting") {
            clickTab(0);
        } else if (name == u"tab called") {
            clickTab(1);
        } else if (name == u"untick Todos") {
            QTest::mouseClick(window->CheckBox1, Qt::LeftButton);
            QVERIFY(!window->CheckBox1->isChecked());
        } else if (name == u"choose EXAMES") {
            combo->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY(combo->hasFocus());
            while (combo->currentText() != u"EXAMES" && combo->currentIndex() + 1 < combo->count())
                QTest::keyClick(combo, Qt::Key_Down);
            QCOMPARE(window->Lista->FieldByName(QStringLiteral("NOME"))->AsString(),
                     QStringLiteral("EXAMES"));
        } else if (name == u"resize") {
            window->resize(window->size() + QSize(40, 20));
            QTRY_COMPARE(window->size(), QSize(786 + 40, 363 + 20));
        } else if (name == u"click on the title") {
            QTest::mouseClick(window->Label1, Qt::LeftButton);
        } else if (name == u"click on the date") {
            QTest::mouseClick(window->w_Data, Qt::LeftButton);
        } else if (name == u"Tab key") {
            QTest::keyClick(combo, Qt::Key_Tab);
            QTRY_VERIFY(!combo->hasFocus());
        } else if (name == u"drop-down opened and closed") {
            combo->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY(combo->hasFocus());
            combo->showPopup();
            QTRY_VERIFY(combo->view()->isVisible());
            combo->hidePopup();
            QTRY_VERIFY(!combo->view()->isVisible());
        } else {
            QFAIL(qPrintable(QStringLiteral("no step ") + name));
        }
        settle();
    }

private slots:
    void initTestCase()
    {
        setPrompts(&prompts);
        conn = server.newDatabase(QStringLiteral("windowevents"));
        server.exec(conn,
                    "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (1, 'CONSULTA', 'CON', 1)");
        server.exec(conn,
                    "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (2, 'EXAMES', 'EXA', 2)");
        server.exec(conn,
                    "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (3, 'ATENDIMENTO', 'ATE', 3)");
        const QDateTime today = QDate::currentDate().startOfDay();
        // Waiting tickets 1-5 of types 1 and 2 (2 a priority, 4 back in the
        // queue); called tickets 11-13.
        const QList<QVariantList> tickets{
            {1, 1, QVariant(), "N"}, {2, 2, QVariant(), "S"}, {3, 1, QVariant(), "N"}, {4, 2, "3", "N"},
            {5, 1, QVariant(), "N"}, {11, 1, "1", "N"},       {12, 2, "1", "S"},       {13, 2, "2", "N"}};
        // Both lists hold types 1 and 2 but no ticket of type 3. An unfiltered list therefore
        // reads "1,2", one filtered on EXAMES reads "2", and one filtered on ATENDIMENTO is empty.
        for (const QVariantList& t : tickets)
            server.exec(
                conn,
                "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, DATAUSER1) "
                "values (?, ?, ?, ?, ?, ?, ?)",
                {t[0], today, t[1], t[0], t[2], t[3], today.addSecs(3600 + t[0].toInt())});
        // Calls go to a port where nothing listens: the press is what counts.
        QTcpServer closed;
        // Listening without naming a port lets the system pick a free one. After the close a
        // connection to that port finds no listener, so a call ends without any real station being
        // reached.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        QFile cfg(exe.filePath(QStringLiteral("config.ini")));
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        // The first arg call fills %1 and %2 in a single pass; the second then fills the lowest
        // marker left, %3, with the port. Splitting the first call in two would let a percent sign
        // in the password be taken for a marker.
        cfg.write(QStringLiteral(
                      "[sgbd]\nusuario=SYSDBA\nsenha=%1\nfatura=%2\n[chamador]\nip=127.0.0.1\nporta=%3\n")
                      .arg(server.password(), conn)
                      .arg(port)
                      .toLatin1());
        cfg.close();
        QVERIFY(QDir().mkpath(current.filePath(QStringLiteral("figuras"))));
        QImage banner(786, 60, QImage::Format_RGB32);
        banner.fill(QColor(10, 40, 120));
        QVERIFY(banner.save(current.filePath(QStringLiteral("figuras/BarraPrincipal.bmp")), "BMP"));
        paths::setExecutableFolder(exe.path());
        paths::setCurrentFolder(current.path());
    }

    void init()
    {
        prompts.errors.clear();
        window = std::make_unique<TMOXPrincipal>();
        dados = std::make_unique<TMoxDados>();
        window->bindData(dados.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTRY_VERIFY(window->activated());
        // The change notice's first delivery after arming reads the shown
        // list once (what was posted before it may have been missed); the
        // events under test come after it.
        QTest::qWait(300);
        settle();
        QCOMPARE(window->size(), QSize(786, 363));
    }

    void cleanup()
    {
        // The window holds a plain pointer to dados from bindData, so it has to go before the
        // object it points to.
        window.reset();
        dados.reset();
    }

    void cleanupTestCase() { setPrompts(nullptr); }

    void eventsReopenLists_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("event");
        // Queue types the list holds after the event, "-" when it was not
        // read again; then the row current in it.
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<int>("waitingRow");
        QTest::addColumn<QString>("called");
        // Rows are counted from 1, and 0 means that no record is current. That is the state of the
        // called list before its tab is first shown and of a list whose filter matches no ticket.
        QTest::addColumn<int>("calledRow");

        QTest::newRow("resize") << QStringList{"waiting row 3"} << "resize"
                                << "1,2" << 1 << "-" << 0;
        // The resize reads the waiting list anew even while the called tab is in front, and sends
        // it back to row 1. The called list is left alone and keeps its row 2.
        QTest::newRow("resize on the called tab")
            << QStringList{"waiting row 3", "tab called", "called row 2"} << "resize"
            << "1,2" << 1 << "-" << 2;
        QTest::newRow("click on the title") << QStringList{"waiting row 3"} << "click on the title"
                                            << "1,2" << 1 << "-" << 0;
        QTest::newRow("click elsewhere on the header") << QStringList{"waiting row 3"} << "click on the date"
                                                       << "-" << 3 << "-" << 0;
        QTest::newRow("tab change to the called list") << QStringList{"waiting row 3"} << "tab called"
                                                       << "-" << 3 << "1,2" << 1;
        QTest::newRow("tab change back to the waiting list")
            << QStringList{"tab called", "called row 2", "waiting row 3"} << "tab waiting"
            << "1,2" << 1 << "-" << 2;
        // The drop-down's choice applies to the list that was active when it
        // was made; the other list keeps its own filter.
        QTest::newRow("drop-down left by a click on the other tab")
            << QStringList{"untick Todos", "choose EXAMES"} << "tab called"
            << "2" << 1 << "1,2" << 1;
        QTest::newRow("drop-down left by a click on its own tab")
            << QStringList{"untick Todos", "choose EXAMES"} << "tab waiting"
            << "2" << 1 << "-" << 0;
        // Here the filter was chosen while the called list was active, so that list holds only
        // type 2 and starts again at row 1. Going back to the first tab then reads the waiting
        // list with its own condition, which still lets both types through.
        QTest::newRow("drop-down left on the called tab")
            << QStringList{"tab called", "called row 2", "untick Todos", "choose EXAMES"} << "tab waiting"
            << "1,2" << 1 << "2" << 1;
        QTest::newRow("drop-down left for another control")
            << QStringList{"untick Todos", "choose EXAMES"} << "Tab key"
            << "2" << 1 << "-" << 0;
        // Unticking filtered on the first type by name, which has no tickets.
        QTest::newRow("drop-down opened and closed")
            << QStringList{"untick Todos"} << "drop-down opened and closed"
            << "-" << 0 << "-" << 0;
    }

    void eventsReopenLists()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, event);
        QFETCH(QString, waiting);
        QFETCH(int, waitingRow);
        QFETCH(QString, called);
        QFETCH(int, calledRow);

        for (const QString& s : setup) {
            step(s);
            if (QTest::currentTestFailed())
                return;
        }
        QSignalSpy waitingOpened(window->GUICHE, &DataSet::opened);
        QSignalSpy waitingClosed(window->GUICHE, &DataSet::closed);
        QSignalSpy calledOpened(window->JACHAMADOS, &DataSet::opened);
        QSignalSpy calledClosed(window->JACHAMADOS, &DataSet::closed);
        step(event);
        QVERIFY2(prompts.errors.isEmpty(), qPrintable(prompts.errors.join(u'\n')));

        if (waiting == u"-") {
            QCOMPARE(waitingClosed.size() + waitingOpened.size(), 0);
        } else {
            QVERIFY(waitingOpened.size() > 0);
            QCOMPARE(typesIn(window->GUICHE), waiting);
        }
        QCOMPARE(window->GUICHE->RecNo(), waitingRow);
        if (called == u"-") {
            QCOMPARE(calledClosed.size() + calledOpened.size(), 0);
        } else {
            QVERIFY(calledOpened.size() > 0);
            QCOMPARE(typesIn(window->JACHAMADOS), called);
        }
        QCOMPARE(window->JACHAMADOS->RecNo(), calledRow);
    }

    void f9PressesCall_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("waiting list") << "waiting list";
        QTest::newRow("cell being typed into") << "cell editor";
        QTest::newRow("called list") << "called list";
        QTest::newRow("drop-down") << "drop-down";
        QTest::newRow("Todos") << "Todos";
        QTest::newRow("tabs") << "tabs";
    }

    void f9PressesCall()
    {
        QFETCH(QString, focus);
        QWidget* target = nullptr;
        if (focus == u"waiting list" || focus == u"cell editor") {
            target = window->Grid;
        } else if (focus == u"called list") {
            clickTab(1);
            target = window->GRID1;
        } else if (focus == u"drop-down") {
            // The drop-down is disabled while the check box is ticked and could not take the
            // focus, so the box is unticked first.
            step(QStringLiteral("untick Todos"));
            target = window->DBLookupComboBox1;
        } else if (focus == u"Todos") {
            target = window->CheckBox1;
        } else {
            target = window->PageControl1->tabBar();
        }
        target->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(target->hasFocus());
        if (focus == u"cell editor") {
            QTest::keyClick(window->Grid, Qt::Key_7);
            // isAncestorOf is false for the grid itself, so this waits until the focus has gone to
            // a child of the grid, the editor opened by the key.
            QTRY_VERIFY(window->Grid->isAncestorOf(QApplication::focusWidget()));
        }
        // Read only now, because for the cell editor the focus is no longer on target. F9 has to
        // go to the widget that really has the keyboard.
        QWidget* focused = QApplication::focusWidget();
        QSignalSpy pressed(window->Chamada, &QAbstractButton::clicked);
        QTest::keyClick(focused, Qt::Key_F9);
        QTRY_COMPARE(pressed.size(), 1);
        // The button never takes the focus; an open cell editor hands its
        // text to the row first and closes.
        QCOMPARE(QApplication::focusWidget(), focus == u"cell editor" ? window->Grid : focused);
    }

    void iconCellsSayWhatTheyMean_data()
    {
        QTest::addColumn<bool>("called");
        QTest::addColumn<int>("senha");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("hint"); // empty: none

        QTest::newRow("waiting") << false << 1 << "STATUS"
                                 << "";
        QTest::newRow("back in the queue") << false << 4 << "STATUS"
                                           << "Retorno";
        QTest::newRow("priority") << false << 2 << "PRIORIDADE"
                                  << "Prioridade";
        QTest::newRow("ordinary") << false << 1 << "PRIORIDADE"
                                  << "";
        QTest::newRow("ticket number") << false << 2 << "SENHA"
                                       << "";
        QTest::newRow("called") << true << 11 << "STATUS"
                                << "Chamado";
        QTest::newRow("did not come") << true << 13 << "STATUS"
                                      << "Não compareceu";
        QTest::newRow("called priority") << true << 12 << "PRIORIDADE"
                                         << "Prioridade";
    }

    void iconCellsSayWhatTheyMean()
    {
        QFETCH(bool, called);
        QFETCH(int, senha);
        QFETCH(QString, field);
        QFETCH(QString, hint);
        if (called)
            clickTab(1);
        // The grid and its data set are chosen together, since the row found by ticket number in
        // the one is used as a model row in the other.
        TCheckDBGrid* grid = called ? window->GRID1 : window->Grid;
        DataSet* list = called ? window->JACHAMADOS : window->GUICHE;
        const int row = int(senhas(list).indexOf(senha));
        QVERIFY(row >= 0);
        QCoreApplication::processEvents();
        // The tooltip is shared by the whole application and hides with a short delay. A hint left
        // from the previous data row has to be gone, or a cell without a hint would seem to show
        // one.
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());

        const QRect cell =
            grid->visualRect(grid->model()->index(row, grid->columnByField(field)->modelColumn()));
        // Sent straight to the viewport with the cell's centre in local and global coordinates,
        // which spares the hover delay and does not depend on where the real pointer is.
        QHelpEvent help(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
        QCoreApplication::sendEvent(grid->viewport(), &help);
        if (hint.isEmpty()) {
            QVERIFY(!QToolTip::isVisible());
        } else {
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), hint);
        }
    }

    void statusTakesOneCharacter()
    {
        // What the operator types past the column's one character would
        // make every post of the row fail.
        TCheckDBGrid* grid = window->Grid;
        grid->setFocus();
        QTRY_VERIFY(grid->hasFocus());
        grid->setCurrentIndex(
            grid->model()->index(0, grid->columnByField(QStringLiteral("STATUS"))->modelColumn()));
        QCOMPARE(window->GUICHE->FieldByName(QStringLiteral("SENHA"))->AsInteger(), 1);
        QTest::keyClick(grid, '3');
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QTest::keyClick(editor, '2');
        QCOMPARE(editor->text(), QStringLiteral("3"));
        QTest::keyClick(editor, Qt::Key_Down);
        QTRY_COMPARE(server.scalar(conn, "select STATUS from GUICHELISTA where SENHA = 1").toString(),
                     QStringLiteral("3"));
        settle();
        QCOMPARE(window->GUICHE->state(), DataSet::State::Browse);
        QVERIFY2(prompts.errors.isEmpty(), qPrintable(prompts.errors.join(u'\n')));
        server.exec(conn, "update GUICHELISTA set STATUS = null where SENHA = 1");
    }

    // One call per press of F9: the repeats of a key held down call nothing.
    void heldF9CallsOnce()
    {
        window->Grid->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(window->Grid->hasFocus());
        QSignalSpy pressed(window->Chamada, &QAbstractButton::clicked);
        // The sixth argument marks a key event as an automatic repeat. One genuine press is
        // followed by eight repeats 20 ms apart and one release, and of these nine key-downs only
        // the first may click the button.
        QTest::simulateEvent(window->Grid, true, Qt::Key_F9, {}, QString(), false);
        for (int i = 0; i < 8; ++i)
            QTest::simulateEvent(window->Grid, true, Qt::Key_F9, {}, QString(), true, 20);
        QTest::simulateEvent(window->Grid, false, Qt::Key_F9, {}, QString(), false);
        QTest::qWait(200);
        QCOMPARE(pressed.size(), 1);
        // The call is allowed to finish while its window still exists. Nothing listens on the
        // port, so errors it may have recorded say nothing about the key and are dropped.
        QTRY_VERIFY(!window->callUnderWay());
        prompts.errors.clear();
    }

    // A status editor opened and left without a change writes nothing; one
    // emptied writes no value (null: waiting), never a blank, which would be
    // neither waiting nor called and take the ticket out of both lists.
    void statusEditorLeft_data()
    {
        QTest::addColumn<int>("senha");
        QTest::addColumn<QString>("open");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("leave");
        QTest::addColumn<QVariant>("stored");
        const QVariant none;
        QTest::newRow("F2, Tab") << 1 << "F2" << false << "Tab" << none;
        QTest::newRow("F2, Down") << 1 << "F2" << false << "Down" << none;
        QTest::newRow("F2, Enter") << 1 << "F2" << false << "Enter" << none;
        QTest::newRow("second click, Tab") << 1 << "click" << false << "Tab" << none;
        QTest::newRow("F2, Escape") << 1 << "F2" << false << "Escape" << none;
        QTest::newRow("back in the queue, F2, Tab")
            << 4 << "F2" << false << "Tab" << QVariant(QStringLiteral("3"));
        QTest::newRow("emptied, Tab") << 4 << "F2" << true << "Tab" << none;
    }
    void statusEditorLeft()
    {
        QFETCH(int, senha);
        QFETCH(QString, open);
        QFETCH(bool, empty);
        QFETCH(QString, leave);
        QFETCH(QVariant, stored);
        TCheckDBGrid* grid = window->Grid;
        const int row = int(senhas(window->GUICHE).indexOf(senha));
        QVERIFY(row >= 0);
        grid->setFocus();
        QTRY_VERIFY(grid->hasFocus());
        const QModelIndex cell =
            grid->model()->index(row, grid->columnByField(QStringLiteral("STATUS"))->modelColumn());
        grid->setCurrentIndex(cell);
        if (open == u"F2") {
            QTest::keyClick(grid, Qt::Key_F2);
        } else {
            QTest::qWait(QApplication::doubleClickInterval() + 50);
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        }
        QTRY_VERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (empty) {
            QTest::keyClick(editor, Qt::Key_End);
            QTest::keyClick(editor, Qt::Key_Backspace);
            QCOMPARE(editor->text(), QString());
        }
        QTest::keyClick(editor, leave == u"Tab"     ? Qt::Key_Tab
                                : leave == u"Down"  ? Qt::Key_Down
                                : leave == u"Enter" ? Qt::Key_Return
                                                    : Qt::Key_Escape);
        QTRY_VERIFY(QApplication::focusWidget() != editor);
        // Tab opens the next cell's editor: it is left too, untouched.
        grid->closeOpenEditor();
        window->DataSource->submit();
        // A post the editor asked for would be on its way still.
        settle();
        const QVariant now = server.scalar(conn, "select STATUS from GUICHELISTA where SENHA = ?", {senha});
        QCOMPARE(now.isNull(), stored.isNull());
        QCOMPARE(now.toString(), stored.toString());
        QVERIFY(senhas(window->GUICHE).contains(senha));
        QVERIFY2(prompts.errors.isEmpty(), qPrintable(prompts.errors.join(u'\n')));
        server.exec(conn, "update GUICHELISTA set STATUS = '3' where SENHA = 4");
    }

    // A status cell takes only the codes the lists know: any other would
    // take the ticket out of both lists at every station. It is refused,
    // saying which codes there are, and nothing is written.
    void statusCodeRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("letter") << "x";
        QTest::newRow("unknown digit") << "9";
        QTest::newRow("zero") << "0";
    }
    void statusCodeRefused()
    {
        QFETCH(QString, typed);
        TCheckDBGrid* grid = window->Grid;
        const QList<int> before = senhas(window->GUICHE);
        grid->setFocus();
        QTRY_VERIFY(grid->hasFocus());
        const QModelIndex cell =
            grid->model()->index(0, grid->columnByField(QStringLiteral("STATUS"))->modelColumn());
        grid->setCurrentIndex(cell);
        QTest::keyClick(grid, Qt::Key_F2);
        QTRY_VERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(prompts.errors.size(), 1);
        QVERIFY2(prompts.errors[0].contains(QStringLiteral("use 1 (chamada), 2 (não compareceu), 3 (retorno) "
                                                           "ou deixe vazio (na fila)")),
                 qPrintable(prompts.errors[0]));
        prompts.errors.clear();
        window->DataSource->submit();
        settle();
        QCOMPARE(window->GUICHE->state(), DataSet::State::Browse);
        QCOMPARE(server.scalar(conn, "select STATUS from GUICHELISTA where SENHA = ?", {before[0]}),
                 QVariant());
        QCOMPARE(senhas(window->GUICHE), before);
        QVERIFY2(prompts.errors.isEmpty(), qPrintable(prompts.errors.join(u'\n')));
    }

    // The wheel moves the current record, which stays in sight: a call
    // after turning it calls the ticket the operator sees marked.
    void wheelMovesTheCurrentRecord()
    {
        TCheckDBGrid* grid = window->Grid;
        grid->setFocus();
        QTRY_VERIFY(grid->hasFocus());
        grid->setCurrentIndex(
            grid->model()->index(0, grid->columnByField(QStringLiteral("SENHA"))->modelColumn()));
        auto turn = [grid](int notches) {
            const QPointF at(5, 5);
            QWheelEvent wheel(at, grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(grid->viewport(), &wheel);
        };
        turn(-2);
        QCOMPARE(grid->currentIndex().row(), 2);
        QTRY_COMPARE(window->GUICHE->RecNo(), 3);
        turn(1);
        QCOMPARE(grid->currentIndex().row(), 1);
        QTRY_COMPARE(window->GUICHE->RecNo(), 2);
        turn(-100);
        const int last = grid->model()->rowCount() - 1;
        QCOMPARE(grid->currentIndex().row(), last);
        QVERIFY(grid->viewport()->rect().intersects(grid->visualRect(grid->currentIndex())));
        settle();
        QVERIFY2(prompts.errors.isEmpty(), qPrintable(prompts.errors.join(u'\n')));
    }

    // The ticket number's cell edits in a line editor that takes digits
    // only; Up, Down, Page Up, Page Down and the wheel move between records
    // as in every other cell, and the number stays as it was.
    void numberEditorMovesBetweenRecords_data()
    {
        QTest::addColumn<QString>("move");
        QTest::addColumn<int>("row"); // the current row afterwards, from row 1
        QTest::newRow("Down") << "Down" << 2;
        QTest::newRow("Up") << "Up" << 0;
        QTest::newRow("Page Down") << "PageDown" << 4;
        QTest::newRow("wheel") << "wheel" << 2;
    }
    void numberEditorMovesBetweenRecords()
    {
        QFETCH(QString, move);
        QFETCH(int, row);
        TCheckDBGrid* grid = window->Grid;
        const QList<int> before = senhas(window->GUICHE);
        grid->setFocus();
        QTRY_VERIFY(grid->hasFocus());
        const int column = grid->columnByField(QStringLiteral("SENHA"))->modelColumn();
        grid->setCurrentIndex(grid->model()->index(1, column));
        QCOMPARE(grid->currentIndex().row(), 1);
        QTest::keyClick(grid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY2(editor,
                 QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "");
        const QString shown = editor->text();
        QTest::keyClicks(editor, QStringLiteral("x-"));
        QCOMPARE(editor->text(), shown);
        if (move == u"wheel") {
            QWheelEvent wheel(QPointF(5, 5), editor->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(editor, &wheel);
            QCOMPARE(editor->text(), shown);
            // The editor lets it pass; the display server's event goes on to
            // the grid (Qt passes on only spontaneous ones).
            QVERIFY(!wheel.isAccepted());
            QWheelEvent passed(QPointF(5, 5), grid->viewport()->mapToGlobal(QPointF(5, 5)), QPoint(),
                               QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(grid->viewport(), &passed);
        } else {
            QTest::keyClick(editor, move == u"Down" ? Qt::Key_Down
                                    : move == u"Up" ? Qt::Key_Up
                                                    : Qt::Key_PageDown);
            QTRY_VERIFY(QApplication::focusWidget() == grid);
        }
        QCOMPARE(grid->currentIndex().row(), row);
        QCOMPARE(window->GUICHE->state(), DataSet::State::Browse);
        grid->closeOpenEditor();
        QCOMPARE(senhas(window->GUICHE), before);
        QVERIFY2(prompts.errors.isEmpty(), qPrintable(prompts.errors.join(u'\n')));
    }

    void everyControlIsNamed()
    {
        // The layout's controls, and whatever else of the window can take
        // the focus.
        QList<QWidget*> controls{window.get(),         window->Panel1,    window->Image1,
                                 window->Label1,       window->w_Data,    window->w_Hora,
                                 window->Bevel1,       window->Panel2,    window->Panel3,
                                 window->Chamada,      window->Panel4,    window->Panel5,
                                 window->Label2,       window->CheckBox1, window->DBLookupComboBox1,
                                 window->PageControl1, window->TabSheet1, window->TabSheet2,
                                 window->Grid,         window->GRID1,     window->PopupMenu1};
        // Adds visible children that the Tab key can reach and that the list above lacks. Widgets
        // on the tab page not in front are not visible to the window and are passed over here,
        // which is why both grids and both pages are listed by hand.
        for (QWidget* w : window->findChildren<QWidget*>())
            if (w->isVisibleTo(window.get()) && (w->focusPolicy() & Qt::TabFocus) && !controls.contains(w))
                controls << w;
        for (QWidget* w : controls)
            QVERIFY2(!w->accessibleName().isEmpty(), w->metaObject()->className());
    }
};

QTEST_MAIN(TestWindowEvents)
#include "tst_windowevents.moc"
