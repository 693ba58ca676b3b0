// The operator window as it opens on today's tickets: where its controls
// stand before and after a resize, what the grids paint, and the popup menu
// acting on the row under the mouse.
#include "base/AppPaths.h"
#include "data/MoxArquivos.h"
#include "data/QueueLists.h"
#include "data/fb/DataSet.h"
#include "data/fb/Statement.h"
#include "tests/support/ListStation.h"
#include "tests/support/RecordingPrompts.h"
#include "tests/support/TestServer.h"
#include "ui/Controls.h"
#include "ui/PPrincipal.h"
#include "ui/Prompts.h"
#include "ui/RowPainting.h"
#include "widgets/CheckDBGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Maps the widget's corner through its whole chain of parents, so a control nested in several
// panels is compared in window coordinates and not in those of its own panel. The ancestor has to
// be a real parent of the widget, as mapTo requires.
QRect geometryIn(QWidget* w, QWidget* ancestor)
{
    return QRect(w->mapTo(ancestor, QPoint(0, 0)), w->size());
}

} // namespace

class TestWindow : public QObject {
    Q_OBJECT

    TestServer& server = TestServer::instance();
    // Installed by address through setPrompts, so it must be uninstalled before this object goes;
    // cleanupTestCase passes null for that. The cases read the error texts it collects.
    RecordingPrompts prompts;
    // config.ini goes into the first folder and the figuras folder into the second. Keeping them
    // apart means a file looked for in the wrong place is not found.
    QTemporaryDir exe, current;
    QString conn;
    std::unique_ptr<TMOXPrincipal> window;
    std::unique_ptr<TMoxDados> dados;

    // Looks a control up by the name used in geometry_data. A name missing from the table gives
    // null, which geometry checks before it measures. The table is built on each call, so it holds
    // the pointers of the window as it is then.
    QWidget* control(const char* name)
    {
        const QHash<QString, QWidget*> all{{"Panel1", window->Panel1},
                                           {"Image1", window->Image1},
                                           {"Label1", window->Label1},
                                           {"w_Data", window->w_Data},
                                           {"w_Hora", window->w_Hora},
                                           {"Bevel1", window->Bevel1},
                                           {"Panel2", window->Panel2},
                                           {"Panel3", window->Panel3},
                                           {"Chamada", window->Chamada},
                                           {"Panel4", window->Panel4},
                                           {"Panel5", window->Panel5},
                                           {"Label2", window->Label2},
                                           {"CheckBox1", window->CheckBox1},
                                           {"DBLookupComboBox1", window->DBLookupComboBox1},
                                           {"PageControl1", window->PageControl1}};
        return all.value(QString::fromLatin1(name));
    }

    // What the window asked of the database has been answered.
    void settle() { QTRY_VERIFY(window->settled()); }

private slots:
    void initTestCase()
    {
        setPrompts(&prompts);
        conn = server.newDatabase(QStringLiteral("window"));
        server.exec(conn,
                    "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (1, 'CONSULTA', 'CON', 1)");
        server.exec(conn,
                    "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (2, 'EXAMES', 'EXA', 2)");
        server.exec(conn,
                    "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (3, 'ATENDIMENTO', 'ATE', 3)");
        const QDateTime today = QDate::currentDate().startOfDay();
        // 1 waiting, 2 back in the queue, 3 priority, 4 waiting; 9 called.
        const QList<QVariantList> tickets{
            {1, QVariant(), "N"}, {2, "3", "N"}, {3, QVariant(), "S"}, {4, QVariant(), "N"}, {9, "1", "N"}};
        for (const QVariantList& t : tickets)
            server.exec(
                conn,
                "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, DATAUSER1) "
                "values (?, ?, 1, ?, ?, ?, ?)",
                {t[0], today, t[0], t[1], t[2], today.addSecs(3600 + t[0].toInt())});

        QFile cfg(exe.filePath(QStringLiteral("config.ini")));
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        cfg.write(QStringLiteral("[sgbd]\nusuario=SYSDBA\nsenha=%1\nfatura=%2\n[chamador]\nip=127.0.0.1\n")
                      .arg(server.password(), conn)
                      .toLatin1());
        cfg.close();
        QVERIFY(QDir().mkpath(current.filePath(QStringLiteral("figuras"))));
        QImage banner(786, 60, QImage::Format_RGB32);
        banner.fill(QColor(10, 40, 120));
        QVERIFY(banner.save(current.filePath(QStringLiteral("figuras/BarraPrincipal.bmp")), "BMP"));
        paths::setExecutableFolder(exe.path());
        paths::setCurrentFolder(current.path());

        window = std::make_unique<TMOXPrincipal>();
        dados = std::make_unique<TMoxDados>();
        window->bindData(dados.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        QTRY_VERIFY(window->activated());
        settle();
        QVERIFY2(prompts.errors.isEmpty(), qPrintable(prompts.errors.join(u'\n')));
        QCOMPARE(window->size(), QSize(786, 363));
    }

    // Each size reads the waiting list anew; a case acts on the list as read,
    // in the window the operator works in (a popup of the case before may
    // have kept the activation).
    void init()
    {
        settle();
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
    }

    void cleanupTestCase()
    {
        // The window goes first because it was handed a plain pointer to dados. Left to the
        // destructor, members would go in reverse order of declaration, dados before the window.
        // The prompts are uninstalled last, so they still serve while both are torn down.
        window.reset();
        dados.reset();
        setPrompts(nullptr);
    }

    void geometry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<QRect>("expected"); // in window coordinates
        // The expected numbers follow from a header 60 high, a call column 150 wide and a queue
        // bar 41 high. At 1000 x 500 the column starts at 1000 - 150 = 850 and is 500 - 60 = 440
        // high, and the tabs get 850 x (440 - 41) = 850 x 399. At 700 wide the frame still ends at
        // 642 + 113 = 755, beyond the window's edge.
        const QSize initial(786, 363), wide(1000, 500), narrow(700, 363);
        QTest::newRow("header") << "Panel1" << initial << QRect(0, 0, 786, 60);
        QTest::newRow("banner fills header") << "Image1" << initial << QRect(0, 0, 786, 60);
        QTest::newRow("date") << "w_Data" << initial << QRect(650, 14, 90, 22);
        QTest::newRow("clock") << "w_Hora" << initial << QRect(650, 30, 90, 22);
        QTest::newRow("frame") << "Bevel1" << initial << QRect(642, 10, 113, 44);
        QTest::newRow("body") << "Panel2" << initial << QRect(0, 60, 786, 303);
        QTest::newRow("call column") << "Panel3" << initial << QRect(636, 60, 150, 303);
        QTest::newRow("call button") << "Chamada" << initial << QRect(638, 62, 146, 299);
        QTest::newRow("lists") << "Panel4" << initial << QRect(0, 60, 636, 303);
        QTest::newRow("queue bar") << "Panel5" << initial << QRect(0, 60, 636, 41);
        QTest::newRow("Todos") << "CheckBox1" << initial << QRect(520, 72, 97, 17);
        QTest::newRow("drop-down") << "DBLookupComboBox1" << initial << QRect(121, 67, 393, 28);
        QTest::newRow("tabs") << "PageControl1" << initial << QRect(0, 101, 636, 262);
        QTest::newRow("wide header") << "Panel1" << wide << QRect(0, 0, 1000, 60);
        QTest::newRow("wide banner") << "Image1" << wide << QRect(0, 0, 1000, 60);
        QTest::newRow("wide date stays") << "w_Data" << wide << QRect(650, 14, 90, 22);
        QTest::newRow("wide call column keeps 150") << "Panel3" << wide << QRect(850, 60, 150, 440);
        QTest::newRow("wide tabs") << "PageControl1" << wide << QRect(0, 101, 850, 399);
        QTest::newRow("narrow frame cut, not moved") << "Bevel1" << narrow << QRect(642, 10, 113, 44);
        QTest::newRow("narrow call column") << "Panel3" << narrow << QRect(550, 60, 150, 303);
    }
    void geometry()
    {
        QFETCH(QString, name);
        QFETCH(QSize, windowSize);
        QFETCH(QRect, expected);
        window->resize(windowSize);
        // The window system may apply a resize later, so the size is polled; the events still
        // pending are then run to let the panels settle before anything is measured.
        QTRY_COMPARE(window->size(), windowSize);
        QCoreApplication::processEvents();
        QWidget* w = control(name.toLatin1().constData());
        QVERIFY(w);
        QCOMPARE(geometryIn(w, window.get()), expected);
        window->resize(786, 363);
        QTRY_COMPARE(window->size(), QSize(786, 363));
    }

    void startState()
    {
        QCOMPARE(window->windowTitle(), QStringLiteral("Controle de Fila - Ordanix"));
        QCOMPARE(window->PageControl1->currentIndex(), 0);
        QCOMPARE(window->PageControl1->tabText(0), QStringLiteral("NA FILA"));
        QCOMPARE(window->PageControl1->tabText(1), QStringLiteral("JÁ CHAMADOS"));
        QVERIFY(window->CheckBox1->isChecked());
        QVERIFY(!window->DBLookupComboBox1->isEnabled());
        QCOMPARE(window->DBLookupComboBox1->currentIndex(), -1);
        // Every queue type of the database, by name.
        QCOMPARE(window->DBLookupComboBox1->count(), 3);
        QCOMPARE(window->DBLookupComboBox1->itemText(0), QStringLiteral("ATENDIMENTO"));
        QCOMPARE(window->DBLookupComboBox1->itemText(2), QStringLiteral("EXAMES"));
        QCOMPARE(window->Chamada->toolTip(), QStringLiteral("Chamar Paciente"));
        QCOMPARE(window->Label1->text(), QStringLiteral("Chamar Paciente"));
        QStringList titles;
        for (TCheckColumn* c : window->Grid->columns())
            titles << c->title();
        // Comparing whole lists checks the number of columns, their order and each title letter
        // for letter, so a changed caption has to be changed here as well.
        QCOMPARE(titles, (QStringList{"Senha", "STATUS", "Númeo do Guiche", "Gerado às", "Prior."}));
        titles.clear();
        for (TCheckColumn* c : window->GRID1->columns())
            titles << c->title();
        QCOMPARE(titles,
                 (QStringList{"Nº guiche chamou", "Senha", "ST", "Número do Guiche", "Gerado às", "Prior"}));
    }

    void paintedCells()
    {
        TCheckDBGrid* grid = window->Grid;
        grid->clearFocus();
        window->GUICHE->MoveTo(4); // the current cell out of the way of the checks
        QCoreApplication::processEvents();
        const QImage shot = grid->grab().toImage();
        // visualRect answers in viewport coordinates, while the picture was taken of the whole
        // grid with its header and frame. Without the shift by the viewport's offset the samples
        // would fall in the wrong row.
        auto cell = [&](int row, const char* field) {
            const TCheckColumn* c = grid->columnByField(QString::fromLatin1(field));
            return grid->visualRect(grid->model()->index(row, c->modelColumn()))
                .translated(grid->viewport()->mapTo(grid, QPoint(0, 0)));
        };
        // Samples close to the top right corner, away from the middle line of the cell where text
        // is drawn.
        auto colourAt = [&](const QRect& r) { return shot.pixelColor(r.right() - 3, r.top() + 2); };
        // Record 1 banded, record 2 plain.
        QCOMPARE(colourAt(cell(0, "NOMEGUICHE")), CellPaint::BandColor);
        QCOMPARE(colourAt(cell(1, "NOMEGUICHE")), grid->palette().color(QPalette::Base));
        // Icon cells are on white, never banded: ordinary priority is blank.
        const QRect prio = cell(0, "PRIORIDADE");
        for (int x = prio.left() + 1; x < prio.right(); x += 3)
            QCOMPARE(shot.pixelColor(x, prio.center().y()), QColor(Qt::white));
        // Status 3 (record 2) and priority S (record 3) show a picture: some
        // pixel is neither white nor the grid's colours.
        auto hasPicture = [&](const QRect& r) {
            // The outermost pixels are left out so that grid lines do not count. The saturation
            // limit passes over greys and pale edge pixels, so only a clearly coloured one counts
            // as a picture.
            for (int y = r.top() + 1; y < r.bottom(); ++y)
                for (int x = r.left() + 1; x < r.right(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    if (c != QColor(Qt::white) && c != CellPaint::BandColor && c.saturation() > 80)
                        return true;
                }
            return false;
        };
        QVERIFY(hasPicture(cell(1, "STATUS")));
        QVERIFY(hasPicture(cell(2, "PRIORIDADE")));
        QVERIFY(!hasPicture(cell(0, "STATUS"))); // no status: no picture
    }

    void popupActsOnTheRowUnderTheMouse()
    {
        TCheckDBGrid* grid = window->Grid;
        window->GUICHE->MoveTo(1);
        const TCheckColumn* c = grid->columnByField(QStringLiteral("NOMEGUICHE"));
        const QRect third = grid->visualRect(grid->model()->index(2, c->modelColumn()));
        // What the system delivers for a right-click: the press, then the
        // context-menu request.
        QTest::mousePress(grid->viewport(), Qt::RightButton, {}, third.center());
        QContextMenuEvent menu(QContextMenuEvent::Mouse, third.center(),
                               grid->viewport()->mapToGlobal(third.center()));
        QCoreApplication::sendEvent(grid->viewport(), &menu);
        QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, third.center());
        QTRY_VERIFY(window->PopupMenu1->isVisible());
        QCOMPARE(window->GUICHE->RecNo(), 3);
        QCOMPARE(window->PopupMenu1->actions().size(), 3);
        window->NoCompareceu1->trigger();
        window->PopupMenu1->close();
        settle();
        // The list was run anew; the current cell stays in the column clicked.
        QCOMPARE(grid->currentIndex().column(), c->modelColumn());
        QCOMPARE(server.scalar(conn, "select STATUS from GUICHELISTA where SENHA = 3").toString(),
                 QStringLiteral("2"));
        QCOMPARE(window->GUICHE->FieldByName(QStringLiteral("SENHA"))->AsInteger(), 4);
    }

    void typedStatusIsPostedWhenTheRowIsLeft()
    {
        TCheckDBGrid* grid = window->Grid;
        const int statusColumn = grid->columnByField(QStringLiteral("STATUS"))->modelColumn();
        dbwork::sync(QueueLists::refresh(window->GUICHE));
        settle(); // the rows the grid shows are read after the first
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, statusColumn));
        QTest::keyClicks(grid, QStringLiteral("3"));
        QTest::keyClick(grid->focusWidget(), Qt::Key_Down);
        QTRY_COMPARE(server.scalar(conn, "select STATUS from GUICHELISTA where SENHA = 1").toString(),
                     QStringLiteral("3"));
        settle();
        QCOMPARE(window->GUICHE->state(), DataSet::State::Browse);

        // Another station holds ticket 4: the post is refused at once, the
        // row stays in editing and current, and the next move tries again.
        Database other;
        Transaction otherTr(&other);
        other.DatabaseName = conn;
        other.setParam(1, QStringLiteral("password=") + server.password());
        other.DefaultTransaction = &otherTr;
        Statement hold(&other, otherTr.handle(),
                       QStringLiteral("update GUICHELISTA set CODIGOPAC = 0 where SENHA = 4"));
        hold.execute(otherTr.handle(), {});
        const int row4 = int(senhas(window->GUICHE).indexOf(4));
        QVERIFY(row4 >= 0);
        prompts.errors.clear();
        grid->setCurrentIndex(grid->model()->index(row4, statusColumn));
        QTest::keyClicks(grid, QStringLiteral("2"));
        QTest::keyClick(grid->focusWidget(), Qt::Key_Up);
        QTRY_VERIFY(!prompts.errors.isEmpty());
        QTest::qWait(200);
        QVERIFY2(prompts.errors.size() == 1, qPrintable(prompts.errors.join(QStringLiteral("\n---\n"))));
        QCOMPARE(window->GUICHE->state(), DataSet::State::Edit);
        QTRY_COMPARE(grid->currentIndex().row(), row4);
        QVERIFY(server.scalar(conn, "select STATUS from GUICHELISTA where SENHA = 4").isNull());

        otherTr.Rollback();
        QTest::keyClick(grid, Qt::Key_Up);
        QTRY_COMPARE(server.scalar(conn, "select STATUS from GUICHELISTA where SENHA = 4").toString(),
                     QStringLiteral("2"));
        QCOMPARE(prompts.errors.size(), 1);
    }

    void clockStartsEmptyThenTicks()
    {
        // The first tick came long ago in this test; the label follows the clock.
        QTRY_VERIFY(!window->w_Hora->text().isEmpty());
        const QString before = window->w_Hora->text();
        QTRY_VERIFY_WITH_TIMEOUT(window->w_Hora->text() != before, 3000);
        // This window is neither bound to data nor shown, and no events run between its
        // construction and the check, so no tick can have filled the label.
        TMOXPrincipal fresh;
        QVERIFY(fresh.w_Hora->text().isEmpty());
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
