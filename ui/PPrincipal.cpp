#include "PPrincipal.h"

#include "AppPaths.h"
#include "CheckDBGrid.h"
#include "Imagens.h"
#include "RowPainting.h"
#include "CallMessage.h"
#include "ClientSocket.h"
#include "Controls.h"
#include "Conversions.h"
#include "DataSetModel.h"
#include "ErrorReport.h"
#include "FormatSettings.h"
#include "MoxArquivos.h"
#include "Prompts.h"
#include "QueueLists.h"
#include "WallClock.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QTabBar>
#include <QTabWidget>
#include <QPainter>
#include <QTime>
#include <QTimer>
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
    guarded([this] { FormCreate(); });
}

TMOXPrincipal::~TMOXPrincipal() = default;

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
    DBLookupComboBox1->installEventFilter(this);
    left->addWidget(Panel5);

    // Tabs with the two lists.
    PageControl1 = new QTabWidget(Panel4);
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

    // Event wiring.
    auto on = [this](auto handler) { return [this, handler] { guarded([this, handler] { (this->*handler)(); }); }; };
    connect(Timer1, &QTimer::timeout, this, on(&TMOXPrincipal::Timer1Timer));
    connect(CheckBox1, &QCheckBox::clicked, this, on(&TMOXPrincipal::CheckBox1Click));
    connect(PageControl1, &QTabWidget::currentChanged, this, on(&TMOXPrincipal::PageControl1Change));
    connect(LimparStatusdaChamada1, &QAction::triggered, this, on(&TMOXPrincipal::LimparStatusdaChamada1Click));
    connect(NoCompareceu1, &QAction::triggered, this, on(&TMOXPrincipal::NoCompareceu1Click));
    connect(ColocaremRetorno1, &QAction::triggered, this, on(&TMOXPrincipal::ColocaremRetorno1Click));
    connect(Chamada, &QAbstractButton::clicked, this, on(&TMOXPrincipal::ChamadaClick));
    connect(ClientSocket1, &ClientSocket::Connected, this, [this] { ClientSocket1Connect(); });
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

    resize(786, 363);
    move(117, 159);
    Timer1->start();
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
    connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& pos) {
        PopupMenu1->popup(grid->viewport()->mapToGlobal(pos));
    });
    grid->setConfirmDelete([](TCheckDBGrid*) { return prompts().confirmBox(QStringLiteral("Excluir registro?")); });
    connect(grid, &TCheckDBGrid::deleteFailed, this, [ds] {
        guarded([ds] { throw AppError(QStringLiteral("%1: a lista não permite excluir registros").arg(ds->Name)); });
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
            [ds, backToList](const QModelIndex& cur, const QModelIndex&) {
                if (!cur.isValid() || !ds->Active() || ds->RecNo() == cur.row() + 1)
                    return;
                if (ds->state() == DataSet::State::Edit) { // the grid's post of the row left failed
                    backToList();
                    return;
                }
                guarded([&] { ds->MoveTo(cur.row() + 1); });
                if (ds->RecNo() != cur.row() + 1)
                    backToList();
            });
}

void TMOXPrincipal::bindData(TMoxDados* dados)
{
    m_lists->bind(dados);
}

DataSet* TMOXPrincipal::activeList() const
{
    return m_lists->activeList(PageControl1->currentIndex());
}

void TMOXPrincipal::FormCreate()
{
    ConfigMox = std::make_unique<IniFile>(paths::executableFolder(), QStringLiteral("config.ini"));
    formatSettings().DecimalSeparator = u',';
    w_Data->setText(QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));

    const QString banner = paths::resolveRelative(QStringLiteral("figuras\\BarraPrincipal.bmp"));
    QImageReader reader(banner);
    const QImage image = reader.read();
    if (image.isNull())
        throw AppError(QStringLiteral("Não foi possível abrir a figura \"%1\": %2").arg(banner, reader.errorString()));
    Image1->setPixmap(QPixmap::fromImage(image));

    const QString chamador = QStringLiteral("chamador");
    ClientSocket1->Port = StrToInt(ConfigMox->ReadString(chamador, QStringLiteral("porta"), QStringLiteral("2411")));
    ClientSocket1->Address =
        ConfigMox->ReadString(chamador, QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    xguicheselecao = ConfigMox->ReadString(chamador, QStringLiteral("guicheselecao"), QStringLiteral("0"));
}

void TMOXPrincipal::FormShow()
{
    QueueLists::refresh(GUICHE);
    m_lists->openQueueTypes();
}

void TMOXPrincipal::FormActivate()
{
    m_lists->rebuildDayConditions(*ConfigMox, xguicheselecao, QDate::currentDate());
}

void TMOXPrincipal::FormResize()
{
    QueueLists::refresh(GUICHE);
}

void TMOXPrincipal::Label1Click()
{
    QueueLists::refresh(GUICHE);
}

void TMOXPrincipal::Timer1Timer()
{
    w_Hora->setText(formatSettings().formatLongTime(QTime::currentTime()));
}

void TMOXPrincipal::CheckBox1Click()
{
    DBLookupComboBox1->setEnabled(!CheckBox1->isChecked());
    m_lists->applyTodos(activeList(), CheckBox1->isChecked(), *ConfigMox);
}

void TMOXPrincipal::DBLookupComboBox1Exit()
{
    m_lists->applyQueueType(activeList());
}

void TMOXPrincipal::PageControl1Change()
{
    QueueLists::refresh(activeList());
}

void TMOXPrincipal::LimparStatusdaChamada1Click()
{
    QueueLists::setStatus(activeList(), QVariant());
}

void TMOXPrincipal::NoCompareceu1Click()
{
    QueueLists::setStatus(activeList(), QStringLiteral("2"));
}

void TMOXPrincipal::ColocaremRetorno1Click()
{
    QueueLists::setStatus(activeList(), QStringLiteral("3"));
}

QString TMOXPrincipal::busyMessage()
{
    return QStringLiteral("Painel de Chamada Ocupado. tentar") + QChar(13) + QStringLiteral("Novamente.");
}

void TMOXPrincipal::ChamadaClick()
{
    // The panel never announces a ticket that does not exist.
    DataSet* list = activeList();
    if (!list->Active() || list->IsEmpty())
        return;
    AbrePainel();
}

void TMOXPrincipal::AbrePainel()
{
    // A press while an attempt is under way adds nothing: one press, at
    // most one announcement.
    ClientSocket1->Open();
}

void TMOXPrincipal::ClientSocket1Connect()
{
    // The connection is closed on every path; a failure is reported after
    // that, so the operator knows when an announced ticket was not recorded.
    try {
        const bool waiting = PageControl1->currentIndex() == 0;
        DataSet* list = waiting ? GUICHE : JACHAMADOS;
        if (!list->Active() || list->IsEmpty()) {
            ClientSocket1->Close();
            return;
        }
        const QString guiche = ConfigMox->ReadString(QStringLiteral("chamador"), QStringLiteral("guiche"),
                                                     xguicheselecao.isEmpty() ? QStringLiteral("1") : xguicheselecao);
        const QByteArray message = montarMensagem(guiche, list->FieldByName(QStringLiteral("SENHA"))->Value(),
                                                  list->FieldByName(QStringLiteral("APELIDO"))->Value());
        if (!ClientSocket1->Send(message)) {
            ClientSocket1->Close();
            prompts().messageBox(busyMessage());
            return;
        }
        if (waiting)
            recordCall(true);
        ClientSocket1->Close();
    } catch (const std::exception& e) {
        ClientSocket1->Close();
        // The call was not recorded: the row goes back to what the database
        // holds, so a later move does not record it unseen.
        discardCall();
        reportError(e);
    }
}

void TMOXPrincipal::discardCall()
{
    if (GUICHE->state() == DataSet::State::Edit)
        GUICHE->Cancel();
}

void TMOXPrincipal::recordCall(bool withStation)
{
    GUICHE->Edit();
    GUICHE->FieldByName(QStringLiteral("STATUS"))->setValue(1);
    GUICHE->FieldByName(QStringLiteral("DATAUSER2"))->setValue(wallClockNow());
    if (withStation)
        GUICHE->FieldByName(QStringLiteral("NR_GUICHE_CHAMOU"))
            ->setValue(xguicheselecao.isEmpty() ? QVariant() : QVariant(xguicheselecao));
    // The refresh after the post leaves the list where the called ticket
    // stood, now holding the ticket that followed it: the next to call.
    GUICHE->Post();
    GUICHE->TransactionRef->CommitRetaining();
}

void TMOXPrincipal::ClientSocket1Error(int, const QString& message)
{
    prompts().messageBox(busyMessage());
    throw AppError(message);
}

void TMOXPrincipal::GridDblClick()
{
    // The desk number is converted before the row is touched, so a bad
    // "guiche" leaves the ticket as it was. The double-click records the
    // call; it announces nothing.
    converterGuiche(ConfigMox->ReadString(QStringLiteral("chamador"), QStringLiteral("guiche"), QStringLiteral("1")));
    try {
        recordCall(false);
    } catch (...) {
        discardCall();
        throw;
    }
}

void TMOXPrincipal::GridDrawColumnCell(QPainter* painter, const QRect& rect, int, TCheckColumn* column, int state,
                                       const QModelIndex& index)
{
    drawTicketCell(Grid, GUICHE, painter, rect, column, state, index);
}

void TMOXPrincipal::GRID1DrawColumnCell(QPainter* painter, const QRect& rect, int, TCheckColumn* column, int state,
                                        const QModelIndex& index)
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
    const CellPaint paint = CellPaint::decide(index.row() + 1, state == 0, isStatus,
                                              isStatus ? text(status) : QString(), isPriority,
                                              isPriority ? text(priority) : QString());
    const QBrush savedFill = painter->brush();
    if (paint.band != CellPaint::Band::None) {
        const bool band = paint.band == CellPaint::Band::Band;
        const QPalette& pal = grid->palette();
        grid->DefaultDrawColumnCell(painter, rect, column, index, band ? CellPaint::BandColor : pal.color(QPalette::Highlight),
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

bool TMOXPrincipal::eventFilter(QObject* o, QEvent* e)
{
    if (o == Label1 && e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
        guarded([this] { Label1Click(); });
    if (o == DBLookupComboBox1 && e->type() == QEvent::FocusOut) {
        // Leaving the control, not opening its list or switching programs.
        const auto reason = static_cast<QFocusEvent*>(e)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            guarded([this] { DBLookupComboBox1Exit(); });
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
    return QWidget::event(e);
}

void TMOXPrincipal::firstActivation()
{
    if (m_activated)
        return;
    m_activated = true;
    guarded([this] { FormActivate(); });
}

void TMOXPrincipal::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!m_shown && !e->spontaneous()) {
        m_shown = true;
        guarded([this] { FormShow(); });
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
    if (m_shown)
        guarded([this] { FormResize(); });
}
