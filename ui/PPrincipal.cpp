#include "ui/PPrincipal.h"

#include "base/AppPaths.h"
#include "base/Conversions.h"
#include "base/ErrorReport.h"
#include "base/FormatSettings.h"
#include "data/CallRecord.h"
#include "data/MoxArquivos.h"
#include "data/QueueFollower.h"
#include "data/QueueLists.h"
#include "data/TicketStatus.h"
#include "data/fb/DataSetModel.h"
#include "data/fb/DbError.h"
#include "data/fb/EventListener.h"
#include "data/fb/Task.h"
#include "data/fb/WallClock.h"
#include "panel/CallMessage.h"
#include "panel/CallWorkflow.h"
#include "panel/ClientSocket.h"
#include "resources/Imagens.h"
#include "ui/CallKey.h"
#include "ui/Controls.h"
#include "ui/Prompts.h"
#include "ui/RowPainting.h"
#include "widgets/CheckDBGrid.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTime>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

TMOXPrincipal* MOXPrincipal = nullptr;

namespace {

QFont pixelFont(const char* family, int px, bool bold = false, bool italic = false)
{
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(px);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// The header: the banner fills it, the other controls stand over it at
// fixed places.
class HeaderPanel : public QWidget {
public:
    explicit HeaderPanel(QWidget* parent) : QWidget(parent) {}
    QWidget* fill = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (fill)
            fill->setGeometry(rect());
    }
};

} // namespace

TMOXPrincipal::TMOXPrincipal(QWidget* parent) : QWidget(parent), m_lists(new QueueLists(this))
{
    GUICHE = m_lists->GUICHE;
    JACHAMADOS = m_lists->JACHAMADOS;
    Lista = m_lists->Lista;
    DataSource = new DataSetModel(GUICHE, this);
    DataSource1 = new DataSetModel(JACHAMADOS, this);
    DataSource2 = new DataSetModel(Lista, this);
    buildControls();
    m_follower = new QueueFollower(this);
    m_follower->Ready = [this] { return m_activationDone; };
    m_follower->Blocked = [this] { return followBlocked(); };
    // A minimised window shows nothing: it reads at its next showing.
    m_follower->Hidden = [this] { return isMinimized(); };
    m_follower->Refresh = [this] { return followRefresh(); };
    connect(m_follower, &QueueFollower::awayChanged, this, [this] { showStatusLine(); });
    connect(dbwork::monitor(), &dbwork::Monitor::slowChanged, this, [this](bool slow) {
        m_slow = slow;
        showStatusLine();
        updateControls();
        if (slow)
            releaseHeld();
    });
    // What a sequence of the window's raised, and nobody awaited, is reported
    // as any handler's error is.
    dbwork::setUnhandled([](std::exception_ptr e) { guarded([&] { std::rethrow_exception(e); }); });
    // A post that found its row changed by another station has dropped the
    // edit; the list shows what that station wrote.
    for (DataSet* ds : {GUICHE, JACHAMADOS})
        connect(ds, &DataSet::rowChangedElsewhere, this, [this] { followDatabase(true); });
    // What is typed into a grid is posted like any other action's change.
    for (DataSetModel* model : {DataSource, DataSource1})
        model->PostRow = [this](DataSet* ds) { return withReconnect([ds] { return ds->post(); }); };
    for (DataSet* ds : {GUICHE, JACHAMADOS})
        connect(ds, &DataSet::readingChanged, this, [this](bool reading) {
            updateControls();
            if (!reading)
                releaseHeld();
        });
    // Models and delegates report their own errors; what a drawing handler
    // raised is reported once the paint is over.
    TCheckDBGrid::PaintErrorReport = [](std::exception_ptr e) {
        guarded([&] { std::rethrow_exception(e); });
    };
    guarded([this] { FormCreate(); });
}

TMOXPrincipal::~TMOXPrincipal()
{
    // No tick may come to a window half gone.
    Timer1->stop();
    // Focus moves while the controls go; no handler may run on them then.
    disconnect(qApp, nullptr, this, nullptr);
    m_follower->forgetDatabase();
    m_commands.clear();
}

void TMOXPrincipal::buildControls()
{
    setWindowTitle(QStringLiteral("Controle de Fila - Ordanix"));
    setFont(pixelFont("MS Sans Serif", 11));
    setAutoFillBackground(true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header.
    auto* header = new HeaderPanel(this);
    Panel1 = header;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(60);
    Panel1->setAutoFillBackground(true);
    QPalette white = Panel1->palette();
    white.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(white);
    Image1 = new QLabel(Panel1);
    Image1->setScaledContents(true);
    header->fill = Image1;
    Label1 = new QLabel(QStringLiteral("Chamar Paciente"), Panel1);
    Label1->setFont(pixelFont("Arial", 48, true, true));
    QPalette yellow = Label1->palette();
    yellow.setColor(QPalette::WindowText, QColor(255, 255, 0));
    Label1->setPalette(yellow);
    Label1->move(0, 0);
    Label1->adjustSize();
    Label1->installEventFilter(this);
    auto makeClockLabel = [this](int top) {
        auto* l = new QLabel(Panel1);
        l->setGeometry(650, top, 90, 22);
        l->setFont(pixelFont("Arial", 16, true));
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QPalette black = l->palette();
        black.setColor(QPalette::WindowText, Qt::black);
        l->setPalette(black);
        return l;
    };
    w_Data = makeClockLabel(14);
    w_Hora = makeClockLabel(30);
    // Over the banner's lower edge, left of the clock: what the station is
    // waiting for, while it waits.
    m_statusLine = new QLabel(Panel1);
    m_statusLine->setGeometry(8, 40, 520, 18);
    m_statusLine->setFont(pixelFont("Arial", 13, true));
    m_statusLine->setAutoFillBackground(true);
    QPalette notice = m_statusLine->palette();
    notice.setColor(QPalette::Window, QColor(255, 255, 225));
    notice.setColor(QPalette::WindowText, Qt::black);
    m_statusLine->setPalette(notice);
    m_statusLine->hide();
    Bevel1 = new BevelPanel(BevelPanel::Bevel::Lowered, BevelPanel::Bevel::None, Panel1);
    Bevel1->setGeometry(642, 10, 113, 44);
    Bevel1->setAttribute(Qt::WA_TransparentForMouseEvents);
    root->addWidget(Panel1);

    // Body: the Call column at the right, the lists at the left.
    Panel2 = new QWidget(this);
    auto* body = new QHBoxLayout(Panel2);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    root->addWidget(Panel2, 1);

    Panel4 = new QWidget(Panel2);
    auto* left = new QVBoxLayout(Panel4);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    body->addWidget(Panel4, 1);

    Panel3 = new BevelPanel(BevelPanel::Bevel::Lowered, BevelPanel::Bevel::Raised, Panel2);
    Panel3->setFixedWidth(150);
    auto* callColumn = new QVBoxLayout(Panel3);
    callColumn->setContentsMargins(0, 0, 0, 0); // the bevels' margins are the panel's own
    callColumn->setSpacing(0);
    Chamada = new FlatButton(Panel3);
    Chamada->setText(QStringLiteral("Chamar"));
    Chamada->setToolTip(QStringLiteral("Chamar Paciente"));
    // Free everywhere in the window: no control of it takes F9 for itself.
    // One call per press of the key: a key held down repeats, and each
    // repeat would call the next ticket.
    auto* callKey = new CallKey(this, Qt::Key_F9);
    connect(callKey, &CallKey::pressed, Chamada, [this] {
        if (Chamada->isEnabled())
            Chamada->click();
        else
            QApplication::beep(); // disabled while the server is slow: the press is refused aloud
    });
    Chamada->setPicture(figuraChamada());
    Chamada->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    callColumn->addWidget(Chamada);
    body->addWidget(Panel3);

    // Queue-type bar.
    Panel5 = new BevelPanel(BevelPanel::Bevel::Raised, BevelPanel::Bevel::None, Panel4);
    Panel5->setFixedHeight(41);
    Panel5->setAutoFillBackground(true);
    Panel5->setPalette(white);
    Label2 = new QLabel(QStringLiteral("Tipo de Ghiche"), Panel5);
    Label2->setFont(pixelFont("MS Sans Serif", 16));
    Label2->move(8, 10);
    Label2->adjustSize();
    CheckBox1 = new QCheckBox(QStringLiteral("Todos"), Panel5);
    CheckBox1->setFont(pixelFont("MS Sans Serif", 19));
    CheckBox1->setGeometry(520, 12, 97, 17);
    CheckBox1->setChecked(true);
    DBLookupComboBox1 = new QComboBox(Panel5);
    DBLookupComboBox1->setFont(pixelFont("MS Sans Serif", 16));
    DBLookupComboBox1->setGeometry(121, 7, 393, 28);
    DBLookupComboBox1->setModel(DataSource2);
    DBLookupComboBox1->setModelColumn(DataSource2->columnOf(QStringLiteral("NOME")));
    DBLookupComboBox1->setCurrentIndex(-1);
    DBLookupComboBox1->setEnabled(false);
    // Leaving the control for another one of this window, not opening its
    // list, a box of the program or another program taking the focus.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (old == DBLookupComboBox1 && now && now->window() == this)
            guarded([this] { DBLookupComboBox1Exit(); });
    });
    left->addWidget(Panel5);

    // Tabs with the two lists.
    PageControl1 = new QTabWidget(Panel4);
    // A click on a tab takes the focus before the tab changes, so a control
    // that is left (the queue-type drop-down) still acts on the list that was
    // active.
    PageControl1->tabBar()->setFocusPolicy(Qt::StrongFocus);
    PageControl1->tabBar()->setFont(pixelFont("Arial", 13, true));
    PageControl1->setStyleSheet(QStringLiteral("QTabBar::tab { height: 40px; }"));
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    for (QWidget* page : {TabSheet1, TabSheet2}) {
        auto* l = new QVBoxLayout(page);
        l->setContentsMargins(0, 0, 0, 0);
    }
    Grid = new TCheckDBGrid(TabSheet1);
    GRID1 = new TCheckDBGrid(TabSheet2);
    TabSheet1->layout()->addWidget(Grid);
    TabSheet2->layout()->addWidget(GRID1);
    PageControl1->addTab(TabSheet1, QStringLiteral("NA FILA"));
    PageControl1->addTab(TabSheet2, QStringLiteral("JÁ CHAMADOS"));
    left->addWidget(PageControl1, 1);

    PopupMenu1 = new QMenu(this);
    LimparStatusdaChamada1 = PopupMenu1->addAction(QStringLiteral("Limpar Status da Chamada"));
    NoCompareceu1 = PopupMenu1->addAction(QStringLiteral("Não Compareceu"));
    ColocaremRetorno1 = PopupMenu1->addAction(QStringLiteral("Colocar em Retorno"));

    setupGrid(Grid, DataSource, QColor(0, 64, 128));
    setupGrid(GRID1, DataSource1, QColor(255, 0, 0));
    struct Col {
        const char* field;
        const char* title;
        int width;
        bool readOnly;
        bool bold;
    };
    auto addColumns = [](TCheckDBGrid* grid, std::initializer_list<Col> cols) {
        for (const Col& c : cols) {
            TCheckColumn* col = grid->addColumn(QString::fromLatin1(c.field));
            if (c.title)
                col->setTitle(QString::fromUtf8(c.title));
            col->setWidth(c.width);
            col->setReadOnly(c.readOnly);
            if (c.bold)
                col->setFont(pixelFont("Arial", 13, true));
        }
    };
    // The waiting list's titles are its fields' labels; only the called
    // list's first column has a title of its own.
    addColumns(Grid, {{"SENHA", nullptr, 71, false, true},
                      {"STATUS", "STATUS", 30, false, false},
                      {"NOMEGUICHE", nullptr, 194, false, false},
                      {"DATAUSER1", nullptr, 94, true, false},
                      {"PRIORIDADE", nullptr, 35, true, false}});
    addColumns(GRID1, {{"NR_GUICHE_CHAMOU", "Nº guiche chamou", 150, false, false},
                       {"SENHA", nullptr, 57, false, true},
                       {"STATUS", nullptr, 28, false, false},
                       {"NOMEGUICHE", nullptr, 194, false, false},
                       {"DATAUSER1", nullptr, 82, true, false},
                       {"PRIORIDADE", nullptr, 34, true, false}});
    Imagens = imagensPadrao();

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    ClientSocket1 = new ClientSocket(this);
    m_workflow = new CallWorkflow(ClientSocket1, this);
    m_workflow->DatabaseStep = [this](std::function<dbwork::Task<>()> f) {
        return withReconnect(std::move(f));
    };
    m_workflow->OpenPanel = [this] { return AbrePainel(); };
    connect(m_workflow, &CallWorkflow::refused, this, [this](const QString& text) { refusedCall(text); });
    connect(m_workflow, &CallWorkflow::announcedAndRecorded, this, [this] { run(afterCall(QString())); });
    connect(m_workflow, &CallWorkflow::announcedNotRecorded, this,
            [this](const QString& text) { run(afterCall(text)); });
    connect(m_workflow, &CallWorkflow::announcedOutcomeUnknown, this,
            [this](const QString& text, const QString& senha, const CallClaim::Trace& trace) {
                run(afterCall(text));
                run(confirmCall(senha, trace));
            });
    // The connection's own report follows the busy message.
    connect(m_workflow, &CallWorkflow::panelBusy, this, [](const QString& error) {
        prompts().messageBox(busyMessage());
        if (!error.isEmpty())
            reportError(AppError(error));
    });

    // Event wiring.
    auto on = [this](auto handler) {
        return [this, handler] { guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(Timer1, &QTimer::timeout, this, on(&TMOXPrincipal::Timer1Timer));
    connect(CheckBox1, &QCheckBox::clicked, this, on(&TMOXPrincipal::CheckBox1Click));
    connect(PageControl1, &QTabWidget::currentChanged, this, on(&TMOXPrincipal::PageControl1Change));
    connect(LimparStatusdaChamada1, &QAction::triggered, this,
            on(&TMOXPrincipal::LimparStatusdaChamada1Click));
    connect(NoCompareceu1, &QAction::triggered, this, on(&TMOXPrincipal::NoCompareceu1Click));
    connect(ColocaremRetorno1, &QAction::triggered, this, on(&TMOXPrincipal::ColocaremRetorno1Click));
    connect(Chamada, &QAbstractButton::clicked, this, on(&TMOXPrincipal::ChamadaClick));
    connect(ClientSocket1, &ClientSocket::Connected, this, [this] { ClientSocket1Connect(); });
    connect(ClientSocket1, &ClientSocket::Delivered, this, on(&TMOXPrincipal::ClientSocket1Delivered));
    connect(ClientSocket1, &ClientSocket::Error, this, [this](int code, const QString& message) {
        guarded([&] { ClientSocket1Error(code, message); });
    });
    connect(Grid, &QAbstractItemView::doubleClicked, this, on(&TMOXPrincipal::GridDblClick));
    connect(Grid, &TCheckDBGrid::drawColumnCell, this,
            [this](QPainter* p, const QRect& r, int dataCol, TCheckColumn* c, TCheckDBGrid::DrawState st,
                   const QModelIndex& i) { GridDrawColumnCell(p, r, dataCol, c, int(st), i); });
    connect(GRID1, &TCheckDBGrid::drawColumnCell, this,
            [this](QPainter* p, const QRect& r, int dataCol, TCheckColumn* c, TCheckDBGrid::DrawState st,
                   const QModelIndex& i) { GRID1DrawColumnCell(p, r, dataCol, c, int(st), i); });
    connect(DBLookupComboBox1, &QComboBox::activated, this, [this](int row) {
        m_comboChosen = true;
        // The queue types are read whole: the move needs no request.
        if (Lista->movesInPlace(row + 1))
            guarded([this, row] { Lista->MoveTo(row + 1); });
    });
    // The drop-down shows no entry until the operator chooses one, although
    // the queue-type list has its first row current.
    auto noEntry = [this] {
        if (!m_comboChosen)
            DBLookupComboBox1->setCurrentIndex(-1);
    };
    connect(DataSource2, &QAbstractItemModel::modelReset, this, noEntry);
    connect(DataSource2, &QAbstractItemModel::rowsInserted, this, noEntry);

    for (TCheckDBGrid* grid : {Grid, GRID1}) {
        grid->viewport()->installEventFilter(this);
        grid->installEventFilter(this);
    }
    // Over a list whose rows are awaited, once the wait is slow.
    for (int i = 0; i < 2; ++i) {
        TCheckDBGrid* grid = i == 0 ? Grid : GRID1;
        auto* wait = new QLabel(QStringLiteral("Aguardando o banco de dados…"), grid->viewport());
        wait->setFont(pixelFont("Arial", 16, true));
        wait->setAlignment(Qt::AlignCenter);
        wait->setAutoFillBackground(true);
        QPalette pal = wait->palette();
        pal.setColor(QPalette::Window, QColor(255, 255, 225));
        pal.setColor(QPalette::WindowText, Qt::black);
        wait->setPalette(pal);
        wait->setGeometry(0, 0, 360, 40);
        wait->setAttribute(Qt::WA_TransparentForMouseEvents);
        wait->hide();
        m_waitLabels[i] = wait;
    }
    nameControls();

    resize(786, 363);
    move(117, 159);
    Timer1->start();
}

void TMOXPrincipal::nameControls()
{
    // What a screen reader says for each control; pictures and frames are
    // named for what they hold.
    const std::pair<QWidget*, const char*> names[] = {
        {this, "Controle de Fila"},
        {Panel1, "Cabeçalho"},
        {Image1, "Faixa do cabeçalho"},
        {Label1, "Chamar Paciente"},
        {w_Data, "Data"},
        {w_Hora, "Hora"},
        {Bevel1, "Data e hora"},
        {Panel2, "Corpo"},
        {Panel3, "Coluna de chamada"},
        {Chamada, "Chamar"},
        {Panel4, "Listas"},
        {Panel5, "Tipo de Ghiche"},
        {Label2, "Tipo de Ghiche"},
        {CheckBox1, "Todos os tipos"},
        {DBLookupComboBox1, "Tipo de Ghiche"},
        {PageControl1, "Listas de senhas"},
        {PageControl1->tabBar(), "Abas das listas"},
        {TabSheet1, "NA FILA"},
        {TabSheet2, "JÁ CHAMADOS"},
        {Grid, "Senhas na fila"},
        {GRID1, "Senhas já chamadas"},
        {PopupMenu1, "Status da chamada"},
    };
    for (const auto& [w, name] : names)
        w->setAccessibleName(QString::fromUtf8(name));
}

QString TMOXPrincipal::cellHint(TCheckDBGrid* grid, const QModelIndex& index) const
{
    // What the icon of a status or priority cell stands for.
    const TCheckColumn* column = index.isValid() ? grid->columnForModelColumn(index.column()) : nullptr;
    if (!column)
        return QString();
    DataSet* ds = grid == Grid ? GUICHE : JACHAMADOS;
    Field* f = ds->findField(column->fieldName());
    if (!f || f->resultColumn() < 0)
        return QString();
    const QString text = ds->valueAt(index.row(), f->resultColumn()).toString();
    if (f->FieldName == u"STATUS") {
        if (text == TicketStatus::Called)
            return QStringLiteral("Chamado");
        if (text == TicketStatus::DidNotCome)
            return QStringLiteral("Não compareceu");
        if (text == TicketStatus::BackInQueue)
            return QStringLiteral("Retorno");
    } else if (f->FieldName == u"PRIORIDADE" && text == TicketPriority::Priority) {
        return QStringLiteral("Prioridade");
    }
    return QString();
}

void TMOXPrincipal::setupGrid(TCheckDBGrid* grid, DataSetModel* model, const QColor& fixedColor)
{
    grid->setModel(model);
    grid->setFont(pixelFont("Arial", 16));
    grid->setFixedColor(fixedColor);
    grid->setTitleFont(pixelFont("Arial", 16, true));
    grid->setTitleColor(Qt::white);
    grid->setAllowAppend(false);
    // A double-click calls the ticket; editing starts by typing, F2 or a
    // click on the current cell.
    grid->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    DataSet* ds = model->dataSet();
    // The grid has made the row under the mouse current before this runs.
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this, grid](const QPoint& pos) { PopupMenu1->popup(grid->viewport()->mapToGlobal(pos)); });
    grid->setConfirmDelete(
        [](TCheckDBGrid*) { return prompts().confirmBox(QStringLiteral("Excluir registro?")); });
    connect(grid, &TCheckDBGrid::deleteFailed, this, [ds] {
        guarded([ds] {
            throw AppError(QStringLiteral("%1: a lista não permite excluir registros").arg(ds->Name));
        });
    });
    followCurrentRow(grid, ds);
}

void TMOXPrincipal::followCurrentRow(TCheckDBGrid* grid, DataSet* ds)
{
    // The grid's current cell and the list's current row move together; the
    // cell stays in its column, or starts in the grid's first one.
    auto showRow = [grid](int row) {
        // A refresh of the list clears the view's current cell; the grid still
        // knows the column the operator was in.
        const QModelIndex cur = grid->currentIndex();
        const TCheckColumn* last = grid->currentColumn();
        int col = cur.isValid() ? cur.column() : last ? last->modelColumn() : -1;
        if (col < 0 && !grid->columns().isEmpty())
            col = grid->columns().first()->modelColumn();
        const QModelIndex want = grid->model()->index(row, std::max(col, 0));
        if (want != cur)
            grid->setCurrentIndex(want);
    };
    connect(ds, &DataSet::currentChanged, grid, showRow);
    connect(grid->model(), &QAbstractItemModel::modelReset, grid, [ds, showRow] {
        if (ds->RecNo() > 0)
            showRow(ds->RecNo() - 1);
    });
    // A row whose post failed stays current and in editing, as the list is.
    auto backToList = [grid, ds, showRow] {
        QTimer::singleShot(0, grid, [grid, ds, showRow] {
            auto* model = static_cast<DataSetModel*>(grid->model());
            model->setPostingSuspended(true);
            if (ds->RecNo() > 0)
                showRow(ds->RecNo() - 1);
            model->setPostingSuspended(false);
        });
    };
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, grid, ds, backToList](const QModelIndex& cur, const QModelIndex&) {
                if (!cur.isValid() || !ds->Active() || ds->RecNo() == cur.row() + 1)
                    return;
                if (ds->state() == DataSet::State::Edit) {
                    // The row left is being posted (the grid asked as the
                    // operator left it); the move follows its answer.
                    if (ds->posting()) {
                        run(moveAfterPost(grid, ds, cur.row() + 1));
                        return;
                    }
                    backToList(); // the grid's post of the row left failed
                    return;
                }
                if (ds->movesInPlace(cur.row() + 1))
                    guarded([&] { ds->MoveTo(cur.row() + 1); });
                else
                    run(moveAfterPost(grid, ds, cur.row() + 1));
                if (ds->RecNo() != cur.row() + 1 && !ds->reading())
                    backToList();
            });
}

dbwork::Task<> TMOXPrincipal::moveAfterPost(TCheckDBGrid* grid, DataSet* ds, int recNo)
{
    QPointer<TCheckDBGrid> alive(grid);
    QPointer<DataSet> list(ds);
    std::exception_ptr error;
    bool quiet = false;
    try {
        co_await ds->moveTo(recNo);
    } catch (const dbwork::Superseded&) {
        if (!alive || !list)
            throw;    // the window is gone
        quiet = true; // the post it waited on failed, and said so
    } catch (...) {
        error = std::current_exception();
    }
    // A row whose post failed stays current and in editing, as the list is.
    if ((error || quiet) && ds->state() == DataSet::State::Edit && ds->RecNo() > 0) {
        auto* model = static_cast<DataSetModel*>(grid->model());
        model->setPostingSuspended(true);
        grid->setCurrentIndex(model->index(ds->RecNo() - 1, std::max(grid->currentIndex().column(), 0)));
        model->setPostingSuspended(false);
    }
    if (error)
        std::rethrow_exception(error);
}

void TMOXPrincipal::bindData(TMoxDados* dados)
{
    m_dados = dados;
    m_lists->bind(dados);
    if (!dados)
        return;
    connect(dados, &QObject::destroyed, m_follower, &QueueFollower::forgetDatabase);
    connect(dados, &QObject::destroyed, this, [this] { m_dados = nullptr; });
    m_follower->start(dados->Fatura);
}

EventListener* TMOXPrincipal::listener() const
{
    return m_follower->listener();
}

int TMOXPrincipal::pollingSeconds() const
{
    return m_follower->pollingSeconds();
}

void TMOXPrincipal::followDatabase(bool soon)
{
    m_follower->follow(soon);
}

DataSet* TMOXPrincipal::activeList() const
{
    return m_lists->activeList(PageControl1->currentIndex());
}

void TMOXPrincipal::FormCreate()
{
    ConfigMox = std::make_unique<IniFile>(paths::executableFolder(), QStringLiteral("config.ini"));
    formatSettings().DecimalSeparator = u',';
    w_Data->setText(QLocale::system().toString(QueueLists::today(), QLocale::ShortFormat));

    const QString chamador = QStringLiteral("chamador");
    // A port that is no number leaves the panel without an address for the
    // run (the address and the selection are not read); the rest of the
    // window is built all the same.
    const QString porta = ConfigMox->ReadString(chamador, QStringLiteral("porta"), QStringLiteral("2411"));
    bool portOk = true;
    try {
        ClientSocket1->Port = StrToInt(porta);
    } catch (const AppError&) {
        portOk = false;
        reportError(
            AppError(QStringLiteral("O valor \"%1\" da chave \"porta\" da seção [chamador] do config.ini "
                                    "não é um número de porta; nesta execução o painel de chamada "
                                    "fica sem endereço.")
                         .arg(porta)));
    }
    if (portOk) {
        ClientSocket1->Address =
            ConfigMox->ReadString(chamador, QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
        xguicheselecao =
            ConfigMox->ReadString(chamador, QStringLiteral("guicheselecao"), QStringLiteral("0"));
        // A desk the panel cannot announce is told now, not at the first call.
        const auto [desk, key] = callButtonDesk();
        if (isDeskNumber(desk))
            guarded([&] { deskNumber(desk, key, false); });
    }
    // Where the database posts no change notice, the lists are read anew at
    // this interval instead. The setting alone decides: the notice is always
    // listened for (harmless where nothing posts it), and a trigger found in
    // the database may still be inactive or post under another name.
    // An hour at most: the timer counts milliseconds in an int. A value that
    // is no number is reported by its name, and the lists then follow the
    // change notice alone.
    const QString polling =
        ConfigMox->ReadString(chamador, QStringLiteral("atualizacao"), QStringLiteral("0")).trimmed();
    bool pollingOk = false;
    const qlonglong pollingSeconds = polling.toLongLong(&pollingOk);
    m_follower->setPollingSeconds(pollingOk ? int(std::clamp<qlonglong>(pollingSeconds, 0, MaxPollingSeconds))
                                            : 0);
    if (!pollingOk)
        reportError(
            AppError(QStringLiteral("O valor \"%1\" da chave \"atualizacao\" da seção [chamador] do "
                                    "config.ini não é um número de segundos; a lista é lida de novo só "
                                    "com os avisos do banco de dados.")
                         .arg(polling)));

    // Last: a missing picture is reported, and the station still calls with
    // the settings above.
    const QString banner = paths::resolveRelative(QStringLiteral("figuras\\BarraPrincipal.bmp"));
    QImageReader reader(banner);
    const QImage image = reader.read();
    if (image.isNull())
        throw AppError(QStringLiteral("Não foi possível abrir a figura \"%1\": %2")
                           .arg(banner, QFileInfo::exists(banner)
                                            ? QStringLiteral("o arquivo não é uma figura legível")
                                            : QStringLiteral("o arquivo não existe")));
    Image1->setPixmap(QPixmap::fromImage(image));
}

dbwork::Task<> TMOXPrincipal::FormShow()
{
    co_await m_lists->shapeFirstLists();
    co_await QueueLists::refresh(GUICHE);
    co_await m_lists->openQueueTypes();
}

dbwork::Task<> TMOXPrincipal::FormActivate()
{
    auto rebuild = [this] {
        return m_lists->rebuildDayConditions(*ConfigMox, xguicheselecao, QueueLists::today());
    };
    co_await withReconnect(rebuild);
}

void TMOXPrincipal::FormResize()
{
    run(refreshList(GUICHE, &QueueLists::refresh));
}

void TMOXPrincipal::Label1Click()
{
    run(refreshList(GUICHE, &QueueLists::refresh));
}

void TMOXPrincipal::Timer1Timer()
{
    w_Hora->setText(formatSettings().formatLongTime(QTime::currentTime()));
    if (m_activated && QueueLists::today() != m_lists->dayConditionsDate())
        followDatabase(true);
}

void TMOXPrincipal::CheckBox1Click()
{
    DBLookupComboBox1->setEnabled(!CheckBox1->isChecked());
    const bool checked = CheckBox1->isChecked();
    DataSet* list = activeList();
    run(withReconnect([this, list, checked] { return m_lists->applyTodos(list, checked, *ConfigMox); }));
}

void TMOXPrincipal::DBLookupComboBox1Exit()
{
    DataSet* list = activeList();
    run(withReconnect([this, list] { return m_lists->applyQueueType(list); }));
}

void TMOXPrincipal::PageControl1Change()
{
    run(refreshList(activeList(), &QueueLists::refresh));
}

void TMOXPrincipal::LimparStatusdaChamada1Click()
{
    setActiveStatus(TicketStatus::waiting());
}

void TMOXPrincipal::NoCompareceu1Click()
{
    setActiveStatus(QString(TicketStatus::DidNotCome));
}

void TMOXPrincipal::ColocaremRetorno1Click()
{
    setActiveStatus(QString(TicketStatus::BackInQueue));
}

QString TMOXPrincipal::busyMessage()
{
    return QStringLiteral("Painel de Chamada Ocupado. tentar") + QChar(13) + QStringLiteral("Novamente.");
}

// An action that meets a broken attachment before it has changed or sent
// anything runs once more: the failed access has dropped the attachment, and
// the next one connects again. Only a second failure is the action's; the
// console then watches for the server's return by itself. A list still open
// on the old attachment cannot read on; the one shown is read anew on the
// same ticket.
dbwork::Task<> TMOXPrincipal::withReconnect(Step f)
{
    try {
        co_await f();
        co_return;
    } catch (const DbError& e) {
        if (!e.connectionLost())
            throw;
        // A server that gave no answer at all is not asked again at once.
        if (e.timedOut())
            throw serverGone(e);
    }
    try {
        co_await f();
        co_await reopenStale();
    } catch (const DbError& e) {
        if (e.connectionLost())
            throw serverGone(e);
        throw;
    }
}

// A list still open on the old attachment cannot read on; the one shown is
// read anew on the same ticket.
dbwork::Task<> TMOXPrincipal::reopenStale()
{
    for (DataSet* list : {activeList(), GUICHE})
        if (list->staleCursor())
            co_await QueueLists::reopenFollowing(list);
}

dbwork::Task<> TMOXPrincipal::rowsShown(DataSet* list)
{
    while (list->reading())
        co_await dbwork::signal(this, list, &DataSet::readingChanged);
}

void TMOXPrincipal::run(dbwork::Task<>&& seq)
{
    dbwork::detach(std::move(seq));
}

void TMOXPrincipal::command(Step seq)
{
    m_commands.push_back(std::move(seq));
    if (!m_commandRunning)
        run(runCommands());
}

dbwork::Task<> TMOXPrincipal::runCommands()
{
    m_commandRunning = true;
    updateControls();
    QPointer<TMOXPrincipal> self(this);
    while (!m_commands.empty()) {
        Step seq = std::move(m_commands.front());
        m_commands.pop_front();
        try {
            co_await seq();
        } catch (const dbwork::Superseded&) {
            if (!self)
                throw; // the window is gone
            // Overtaken (its list read anew meanwhile): the next one runs.
        } catch (...) {
            dbwork::unhandled(std::current_exception());
        }
    }
    m_commandRunning = false;
    updateControls();
}

bool TMOXPrincipal::settled() const
{
    return !m_commandRunning && !callUnderWay() && !GUICHE->reading() && !JACHAMADOS->reading() &&
           !Lista->reading() && (!m_dados || !m_dados->connecting()) && (m_showDone || !m_shown) &&
           !m_follower->following() && dbwork::pendingRequests() == 0;
}

void TMOXPrincipal::updateControls()
{
    // Nothing changes for a fast answer; past a moment, what would act on
    // lists about to change, or on a ticket the station's own work holds,
    // is visibly disabled (a press on it is refused, never kept unseen).
    const bool held =
        m_slow && (m_commandRunning || callUnderWay() || activeList()->posting() || activeList()->reading());
    Chamada->setEnabled(!held);
    for (QAction* a : {LimparStatusdaChamada1, NoCompareceu1, ColocaremRetorno1})
        a->setEnabled(!held);
    for (int i = 0; i < 2; ++i) {
        TCheckDBGrid* grid = i == 0 ? Grid : GRID1;
        DataSet* list = i == 0 ? GUICHE : JACHAMADOS;
        const bool waiting = m_slow && list->reading();
        grid->setEditTriggers(held || waiting
                                  ? QAbstractItemView::NoEditTriggers
                                  : QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                                        QAbstractItemView::AnyKeyPressed);
        QLabel* label = m_waitLabels[i];
        if (waiting) {
            label->move((grid->viewport()->width() - label->width()) / 2,
                        std::max(0, (grid->viewport()->height() - label->height()) / 2));
            label->raise();
        }
        label->setVisible(waiting);
    }
}

// The report of an action that found the server away; the console's own
// report of the absence then says nothing more.
DbError TMOXPrincipal::serverGone(const DbError& e)
{
    m_goneToldBefore = m_follower->awayTold();
    m_follower->serverAway(!m_follower->following());
    return DbError(QueueFollower::awayReport(e), e.codes());
}

QString TMOXPrincipal::statusText() const
{
    return m_statusLine->isVisible() ? m_statusLine->text().trimmed() : QString();
}

void TMOXPrincipal::showStatusLine()
{
    const bool away = m_follower->awayTold();
    if (m_slow)
        m_statusLine->setText(QStringLiteral(" Aguardando o banco de dados…"));
    else if (away)
        m_statusLine->setText(QStringLiteral(" Sem conexão com o banco de dados; tentando de novo…"));
    m_statusLine->setVisible(m_slow || away);
}

void TMOXPrincipal::ChamadaClick()
{
    // One call at a time: a press while one is under way is not kept for
    // later, and says nothing.
    if (callUnderWay() || ClientSocket1->busy())
        return;
    // The panel never announces a ticket that does not exist. A list still
    // being read is waited for: the press acts on the rows that come.
    DataSet* list = activeList();
    if (!list->reading() && (!list->Active() || list->IsEmpty()))
        return;
    const auto [guiche, key] = callButtonDesk();
    // Nothing is held or sent for a desk the panel cannot announce.
    if (isDeskNumber(guiche))
        deskNumber(guiche, key);
    command([this, list, guiche] { return startCall(list, guiche, true); });
}

std::pair<QString, QString> TMOXPrincipal::callButtonDesk() const
{
    static const QString absent = QStringLiteral("\u0001");
    const QString chamador = QStringLiteral("chamador");
    const QString guiche = ConfigMox->ReadString(chamador, QStringLiteral("guiche"), absent);
    if (guiche != absent)
        return {guiche, QStringLiteral("guiche")};
    if (xguicheselecao.isEmpty())
        return {QStringLiteral("1"), QStringLiteral("guiche")};
    return {xguicheselecao, QStringLiteral("guicheselecao")};
}

bool TMOXPrincipal::isDeskNumber(const QString& text)
{
    try {
        converterGuiche(text);
        return true;
    } catch (const AppError&) {
        return false;
    }
}

qint32 TMOXPrincipal::deskNumber(const QString& text, const QString& key, bool atPress)
{
    // The display announces a desk of up to nine digits (its desk-digits),
    // never a sign: a negative desk reached it as a message, not a call.
    const qint32 desk = converterGuiche(text);
    if (desk < 0 || desk > MaxDesk)
        throw AppError(
            QStringLiteral("O guichê %1 da chave \"%2\" da seção [chamador] do config.ini não pode ser "
                           "anunciado pelo painel de chamada: use um número de 0 a 99 (acima de 99, "
                           "com o desk-digits do painel).%3")
                .arg(desk)
                .arg(key, atPress ? QStringLiteral(" Nada foi enviado.") : QString()));
    return desk;
}

dbwork::Task<> TMOXPrincipal::startCall(DataSet* list, QString guiche, bool withStation)
{
    // Pressed while another command ran, or while the list was being read:
    // it acts on the list as it is now.
    co_await rowsShown(list);
    if (callUnderWay() || ClientSocket1->busy())
        co_return;
    // What the operator typed into the row is kept, as any move would keep
    // it, the text of a cell editor still open among it. When that takes the
    // ticket out of the list, the one now in its place is not called unseen.
    (list == GUICHE ? Grid : GRID1)->closeOpenEditor();
    if (list->state() == DataSet::State::Edit) {
        const QVariant typedOn = list->FieldByName(QStringLiteral("INDICE"))->OldValue();
        const QString senha = QueueLists::senhaTexto(list->FieldByName(QStringLiteral("SENHA"))->OldValue());
        auto posting = [list] { return list->post(); };
        co_await withReconnect(posting);
        if (list->FieldByName(QStringLiteral("INDICE"))->Value() != typedOn) {
            prompts().messageBox(QStringLiteral("A senha %1 foi gravada como digitada e saiu da lista; "
                                                "nenhuma senha foi chamada.")
                                     .arg(senha));
            co_return;
        }
    }
    if (!list->Active() || list->IsEmpty())
        co_return;
    // A desk number that does not convert stops the call before anything is
    // held or sent.
    const QByteArray message = montarMensagem(guiche, list->FieldByName(QStringLiteral("SENHA"))->Value(),
                                              list->FieldByName(QStringLiteral("APELIDO"))->Value());
    std::optional<QVariant> station;
    if (withStation)
        station = xguicheselecao.isEmpty() ? QVariant() : QVariant(xguicheselecao);
    const CallEntry::Kind kind = list != GUICHE ? CallEntry::Kind::Recall
                                 : withStation  ? CallEntry::Kind::Call
                                                : CallEntry::Kind::DoubleClick;
    CallWorkflow::Recording record{
        list->DatabaseRef, CallEntry::fromRow(list, kind,
                                              kind == CallEntry::Kind::Recall
                                                  ? list->FieldByName(QStringLiteral("STATUS"))->OldValue()
                                                  : QVariant(QString(TicketStatus::Called)),
                                              QVariant(converterGuiche(guiche)), selectionValue())};
    // Only a waiting ticket is claimed: of several desks calling one ticket,
    // only the one whose claim holds announces it.
    co_await m_workflow->start(message, list == GUICHE ? GUICHE : nullptr, station, std::move(record));
    updateControls();
}

QVariant TMOXPrincipal::selectionValue() const
{
    return xguicheselecao.isEmpty() ? QVariant() : QVariant(xguicheselecao);
}

bool TMOXPrincipal::AbrePainel()
{
    return ClientSocket1->Open();
}

bool TMOXPrincipal::callUnderWay() const
{
    return m_workflow->underWay() || m_afterCall;
}

void TMOXPrincipal::refusedCall(const QString& text)
{
    // The operator learns at once that the ticket went to another desk; the
    // list that no longer holds it is read after the box.
    m_afterCall = true;
    prompts().messageBox(text);
    run(afterCall(QString()));
}

dbwork::Task<> TMOXPrincipal::afterCall(QString error)
{
    // The call is over once the waiting list no longer shows the ticket.
    m_afterCall = true;
    QPointer<TMOXPrincipal> self(this);
    auto over = qScopeGuard([self] {
        if (self) {
            self->m_afterCall = false;
            self->updateControls();
            self->m_follower->retryPending();
        }
    });
    if (!error.isEmpty())
        reportError(AppError(error));
    co_await refreshList(GUICHE, &QueueLists::reopenAfterCall);
}

dbwork::Task<> TMOXPrincipal::confirmCall(QString senha, CallClaim::Trace trace)
{
    // Asked again until the server answers and the claim's attachment is
    // gone from it (its commit then ran, or never will); a station that
    // cannot tell within the bound says so.
    QTimer pause;
    pause.setSingleShot(true);
    for (int waited = 0; waited < ConfirmBoundMs; waited += ConfirmRetryMs) {
        pause.start(ConfirmRetryMs);
        co_await dbwork::signal(this, &pause, &QTimer::timeout);
        if (!m_dados)
            co_return;
        CallClaim::Record record = CallClaim::Record::Undecided;
        try {
            auto looking = CallClaim::lookUp(this, m_dados->Fatura, trace);
            record = co_await looking;
        } catch (const DbError& e) {
            if (!e.connectionLost() && !e.timedOut())
                throw;
            continue; // not yet
        }
        QString text;
        switch (record) {
        case CallClaim::Record::Undecided:
            continue;
        case CallClaim::Record::Recorded:
            text = QStringLiteral("A senha %1 foi registrada como chamada: o banco de dados confirmou a "
                                  "chamada anunciada.");
            break;
        case CallClaim::Record::Waiting:
            text = QStringLiteral("A senha %1 não foi registrada como chamada e continua na fila: chame-a de "
                                  "novo para registrar a chamada.");
            break;
        case CallClaim::Record::Elsewhere:
            text =
                QStringLiteral("A senha %1 não foi registrada por esta estação: outra estação já a alterou.");
            break;
        }
        prompts().messageBox(text.arg(senha));
        followDatabase(true);
        co_return;
    }
    prompts().messageBox(QStringLiteral("Não foi possível conferir se a chamada da senha %1 foi registrada: "
                                        "veja se ela está na lista JÁ CHAMADOS.")
                             .arg(senha));
}

void TMOXPrincipal::ClientSocket1Connect()
{
    // The panel shows a call when the station's side of the connection
    // closes: it is closed right after the send, before any database work.
    // The call is recorded once the panel has closed its side in turn.
    m_workflow->connected();
}

void TMOXPrincipal::ClientSocket1Delivered()
{
    run(m_workflow->delivered());
    m_follower->retryPending();
}

void TMOXPrincipal::ClientSocket1Error(int errorCode, const QString& message)
{
    m_follower->retryPending();
    m_workflow->failed(errorCode, message);
    updateControls();
}

void TMOXPrincipal::GridDblClick()
{
    if (callUnderWay() || ClientSocket1->busy())
        return;
    // The desk number is converted before the row is touched, so a bad
    // "guiche" leaves the ticket as it was. The call is announced like that
    // of the Call button; it leaves NR_GUICHE_CHAMOU as the row holds it.
    const QString guiche =
        ConfigMox->ReadString(QStringLiteral("chamador"), QStringLiteral("guiche"), QStringLiteral("1"));
    deskNumber(guiche, QStringLiteral("guiche"));
    if (!GUICHE->Active() || GUICHE->IsEmpty())
        return;
    command([this, guiche] { return startCall(GUICHE, guiche, false); });
}

void TMOXPrincipal::setActiveStatus(const QVariant& status)
{
    // While a call is under way the station's own claim holds the ticket;
    // a command then is not kept for later, and says nothing, as the Call
    // button does.
    if (callUnderWay() || ClientSocket1->busy())
        return;
    command([this, status] { return writeStatus(status); });
}

dbwork::Task<> TMOXPrincipal::writeStatus(QVariant status)
{
    co_await rowsShown(activeList());
    if (callUnderWay() || ClientSocket1->busy())
        co_return;
    DataSet* list = activeList();
    const QString caption = PageControl1->tabText(PageControl1->currentIndex());
    if (!list->Active())
        throw AppError(
            QStringLiteral("A lista %1 não está aberta (a última leitura falhou): nenhum status foi "
                           "gravado.")
                .arg(caption));
    if (list->IsEmpty())
        throw AppError(
            QStringLiteral("A lista %1 está vazia: não há senha para mudar o status.").arg(caption));
    const bool typedBefore = list->state() == DataSet::State::Edit;
    const QString senha = QueueLists::senhaTexto(list->FieldByName(QStringLiteral("SENHA"))->OldValue());
    // Who marked the ticket, from which desk, goes in with the status itself.
    const QString desk = callButtonDesk().first;
    const CallEntry entry = CallEntry::fromRow(
        list, CallEntry::Kind::Status, status,
        isDeskNumber(desk) ? QVariant(converterGuiche(desk)) : QVariant(), selectionValue());
    const DataSet::Alongside record = [entry](Database* db, Firebird::ITransaction* tr) {
        callrecord::write(db, tr, entry);
    };
    bool conflict = false;
    try {
        auto writing = [list, status, record] { return QueueLists::setStatus(list, status, record); };
        co_await withReconnect(writing);
    } catch (const DbError& e) {
        if (!e.lockConflict())
            throw;
        conflict = true;
    }
    if (conflict) {
        // The command's change is given up, so the row shows what the
        // database holds and the list goes on following it; what the
        // operator typed before the command stays for them to post.
        if (!typedBefore)
            list->Cancel();
        throw AppError(
            QStringLiteral("A senha %1 está sendo alterada por outra estação; o status não foi gravado.")
                .arg(senha));
    }
}

dbwork::Task<> TMOXPrincipal::refreshList(DataSet* list, dbwork::Task<> (*reopen)(DataSet*))
{
    auto reading = [this, list, reopen]() -> dbwork::Task<> {
        co_await ensureToday();
        co_await reopen(list);
        // Queue types the start-up could not read (the server away) are
        // read with the first list the server gives again; the drop-down
        // stayed empty otherwise.
        if (!Lista->Active() && !Lista->reading())
            co_await m_lists->openQueueTypes();
    };
    bool quiet = false;
    const bool toldBefore = m_follower->awayTold();
    try {
        co_await withReconnect(reading);
    } catch (const DbError& e) {
        // A list the operator only looked at, on a server whose absence was
        // told while it waited (the watchdog's question met the silence
        // first): the strip over the banner says it, and the server's return
        // reads the list anew. One absence, one box; a later access reports
        // again.
        if (!e.connectionLost() || toldBefore || !m_goneToldBefore)
            throw;
        quiet = true;
    }
    if (quiet) {
        m_follower->follow(true);
        co_return;
    }
    // The list now holds every change committed so far, the station's own
    // call among them: a notice of that call, arriving next, waits its turn
    // like any other instead of reading the list a second time at once.
    if (list == activeList())
        m_follower->refreshed();
}

dbwork::Task<> TMOXPrincipal::followRefresh()
{
    DataSet* list = activeList();
    // A list whose reading failed stays closed until an event of the
    // operator's opens it, or the server's return: another station's change
    // does not try it again (and report it again) on its own.
    if (!list->Active() && !list->reading() && !m_follower->followingReturn())
        co_return;
    QAbstractItemView* grid = list == GUICHE ? static_cast<QAbstractItemView*>(Grid) : GRID1;
    const int scroll = grid->verticalScrollBar()->value();
    QPointer<QAbstractItemView> view(grid);
    auto keep = qScopeGuard([view, scroll] {
        if (view)
            view->verticalScrollBar()->setValue(scroll);
    });
    co_await refreshList(list, &QueueLists::reopenFollowing);
}

dbwork::Task<> TMOXPrincipal::ensureToday()
{
    // A console left running overnight: the first refresh of the new day
    // builds the day conditions for it. So does the first refresh after an
    // activation or a midnight the server did not answer: until the lists
    // have been read on today's conditions, the day is not built.
    const QDate today = QueueLists::today();
    if (!m_activated || (m_lists->dayConditionsDate() == today && !m_lists->indexesUnknown()))
        co_return;
    w_Data->setText(QLocale::system().toString(today, QLocale::ShortFormat));
    co_await m_lists->rebuildDayConditions(*ConfigMox, xguicheselecao, today);
}

bool TMOXPrincipal::followBlocked() const
{
    const DataSet* list = activeList();
    const QAbstractItemView* grid = list == GUICHE ? static_cast<QAbstractItemView*>(Grid) : GRID1;
    if (callUnderWay() || ClientSocket1->busy() || list->state() == DataSet::State::Edit ||
        m_commandRunning || list->reading() || QApplication::activeModalWidget() ||
        QApplication::activePopupWidget())
        return true;
    // A cell editor open over the grid holds what is being typed before the
    // list knows of it.
    const auto editors = grid->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return std::any_of(editors.begin(), editors.end(), [](const QWidget* w) { return w->isVisible(); });
}

void TMOXPrincipal::GridDrawColumnCell(QPainter* painter, const QRect& rect, int, TCheckColumn* column,
                                       int state, const QModelIndex& index)
{
    drawTicketCell(Grid, GUICHE, painter, rect, column, state, index);
}

void TMOXPrincipal::GRID1DrawColumnCell(QPainter* painter, const QRect& rect, int, TCheckColumn* column,
                                        int state, const QModelIndex& index)
{
    drawTicketCell(GRID1, JACHAMADOS, painter, rect, column, state, index);
}

void TMOXPrincipal::drawTicketCell(TCheckDBGrid* grid, DataSet* ds, QPainter* painter, const QRect& rect,
                                   TCheckColumn* column, int state, const QModelIndex& index)
{
    // Columns are told apart by the field they show, so the icons follow a
    // column the operator moved.
    Field* status = ds->FieldByName(QStringLiteral("STATUS"));
    Field* priority = ds->FieldByName(QStringLiteral("PRIORIDADE"));
    const QString field = column->fieldName().toUpper();
    auto text = [&](Field* f) { return ds->valueAt(index.row(), f->resultColumn()).toString(); };
    const bool isStatus = field == status->FieldName;
    const bool isPriority = field == priority->FieldName;
    const CellPaint paint =
        CellPaint::decide(index.row() + 1, state == 0, isStatus, isStatus ? text(status) : QString(),
                          isPriority, isPriority ? text(priority) : QString());
    const QBrush savedFill = painter->brush();
    if (paint.band != CellPaint::Band::None) {
        const bool band = paint.band == CellPaint::Band::Band;
        const QPalette& pal = grid->palette();
        grid->DefaultDrawColumnCell(painter, rect, column, index,
                                    band ? CellPaint::BandColor : pal.color(QPalette::Highlight),
                                    band ? QColor(Qt::black) : pal.color(QPalette::HighlightedText));
        painter->setBrush(savedFill);
    }
    if (paint.icon >= 0 && paint.icon < Imagens.size()) {
        QPixmap square(16, 16);
        square.fill(Qt::white);
        {
            QPainter sp(&square);
            sp.drawPixmap(0, 0, Imagens[paint.icon]);
        }
        painter->drawPixmap(rect, square);
    }
}

bool TMOXPrincipal::holdInput(QObject* o, QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu: // after the press that chose the row, in turn
        break;
    default:
        return false;
    }
    for (int i = 0; i < 2; ++i) {
        TCheckDBGrid* grid = i == 0 ? Grid : GRID1;
        if (o != grid && o != grid->viewport())
            continue;
        // Held while the rows are on their way and the wait is short, and
        // behind anything held before, so that the order stays.
        const bool reading = (i == 0 ? GUICHE : JACHAMADOS)->reading();
        if (m_held.empty() && (!reading || m_slow))
            return false;
        m_held.emplace_back(o, std::unique_ptr<QEvent>(e->clone()));
        if (!reading || m_slow)
            releaseHeld();
        return true;
    }
    return false;
}

void TMOXPrincipal::releaseHeld()
{
    if (m_held.empty() || m_releasing)
        return;
    // From the event loop, never from inside the reply that ended the wait.
    m_releasing = true;
    QTimer::singleShot(0, this, [this] {
        m_releasing = false;
        auto held = std::move(m_held);
        m_held.clear();
        for (auto& [receiver, event] : held) {
            if (!receiver)
                continue;
            // Delivered past the filter: what is held now comes after.
            receiver->removeEventFilter(this);
            QCoreApplication::sendEvent(receiver, event.get());
            if (receiver)
                receiver->installEventFilter(this);
        }
    });
}

bool TMOXPrincipal::eventFilter(QObject* o, QEvent* e)
{
    if (holdInput(o, e))
        return true;
    if (o == Label1 && e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
        guarded([this] { Label1Click(); });
    if (e->type() == QEvent::ToolTip)
        for (TCheckDBGrid* grid : {Grid, GRID1})
            if (o == grid->viewport()) {
                const auto* help = static_cast<QHelpEvent*>(e);
                const QModelIndex index = grid->indexAt(help->pos());
                const QString hint = cellHint(grid, index);
                if (hint.isEmpty())
                    QToolTip::hideText();
                else
                    QToolTip::showText(help->globalPos(), hint, grid->viewport(), grid->visualRect(index));
                return true;
            }
    return QWidget::eventFilter(o, e);
}

bool TMOXPrincipal::event(QEvent* e)
{
    // One activation per run: the first time the shown window takes the focus.
    // Focus coming back from a modal box or another program is not one.
    if (e->type() == QEvent::WindowActivate && m_shown && !m_activated) {
        const bool r = QWidget::event(e);
        firstActivation();
        return r;
    }
    if (e->type() == QEvent::WindowStateChange && !isMinimized())
        m_follower->retryPending();
    return QWidget::event(e);
}

void TMOXPrincipal::firstActivation()
{
    if (m_activated || m_activationAsked)
        return;
    m_activationAsked = true;
    // The window came up while the lists were still being read: the
    // activation follows the first display's sequence.
    if (m_showDone)
        run(activate());
}

dbwork::Task<> TMOXPrincipal::activate()
{
    m_activated = true;
    QPointer<TMOXPrincipal> self(this);
    auto done = qScopeGuard([self] {
        if (self)
            self->m_activationDone = true;
    });
    const bool armed = m_follower->listener() && m_dados && m_dados->Fatura->Connected();
    co_await FormActivate();
    // The activation's lists were read after the change notice was first
    // armed (at the connection, before them in the database thread's turn).
    if (armed && m_lists->dayConditionsDate() == QueueLists::today())
        m_follower->firstArmingCovered();
}

dbwork::Task<> TMOXPrincipal::startUp()
{
    // Attach, then the first lists, then the activation's: each step starts
    // with the answer to the one before.
    QPointer<TMOXPrincipal> self(this);
    if (m_dados && m_dados->connecting())
        co_await dbwork::signal(this, m_dados, &TMoxDados::connectFinished);
    try {
        co_await FormShow();
    } catch (const dbwork::Superseded&) {
        if (!self)
            throw;
        // A list read anew meanwhile (a resize) took the place of the first
        // display's: the activation follows all the same.
    } catch (...) {
        dbwork::unhandled(std::current_exception());
    }
    m_showDone = true;
    if (m_activationAsked)
        co_await activate();
}

void TMOXPrincipal::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!m_shown && !e->spontaneous()) {
        m_shown = true;
        run(startUp());
        // Where no window manager hands the new window the focus, or another
        // program keeps it, the window still becomes the program's active one
        // once it is up and no modal box of the program is open.
        auto* fallback = new QTimer(this);
        fallback->setInterval(500);
        connect(fallback, &QTimer::timeout, this, [this, fallback] {
            if (m_activated || (isVisible() && !QApplication::activeModalWidget())) {
                fallback->deleteLater();
                firstActivation();
            }
        });
        fallback->start();
    }
}

void TMOXPrincipal::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Notifications while the window is still being built come before the
    // lists have a connection; they are left out.
    if (!m_shown)
        return;
    // Each size reads the list anew; a read overtaken by the next size is
    // dropped, so a drag costs what its last size does.
    guarded([this] { FormResize(); });
    updateControls();
}
