#pragma once

#include "base/IniFile.h"
#include "data/CallClaim.h"
#include "data/QueueFollower.h"
#include "data/fb/Task.h"

#include <QEvent>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;
class BevelPanel;
class CallWorkflow;
class ClientSocket;
class TCheckDBGrid;
class TCheckColumn;
class DataSet;
class DataSetModel;
class EventListener;
class FlatButton;
class QueueLists;
class TMoxDados;

// The operator window: today's waiting and called tickets, the queue-type
// selector, the Call button and the status commands.
class TMOXPrincipal : public QWidget {
    Q_OBJECT
public:
    // Runs FormCreate at the end of construction, inside the error guard.
    explicit TMOXPrincipal(QWidget* parent = nullptr);
    ~TMOXPrincipal() override;

    // The data module exists: the lists take its connection and transaction.
    void bindData(TMoxDados* dados);

    std::unique_ptr<IniFile> ConfigMox;
    QString xguicheselecao;

    // Controls, named as in the layout.
    QWidget* Panel1;
    QLabel* Image1;
    QLabel* Label1;
    QLabel* w_Data;
    QLabel* w_Hora;
    BevelPanel* Bevel1;
    QWidget* Panel2;
    BevelPanel* Panel3;
    FlatButton* Chamada;
    QWidget* Panel4;
    BevelPanel* Panel5;
    QLabel* Label2;
    QCheckBox* CheckBox1;
    QComboBox* DBLookupComboBox1;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    TCheckDBGrid* Grid;
    TCheckDBGrid* GRID1;
    QMenu* PopupMenu1;
    QAction* LimparStatusdaChamada1;
    QAction* NoCompareceu1;
    QAction* ColocaremRetorno1;
    QTimer* Timer1;
    QList<QPixmap> Imagens;
    ClientSocket* ClientSocket1;

    QueueLists* lists() const { return m_lists; }
    DataSet* GUICHE;
    DataSet* JACHAMADOS;
    DataSet* Lista;
    DataSetModel* DataSource;
    DataSetModel* DataSource1;
    DataSetModel* DataSource2;

    // Handlers; each runs inside the error guard when its event comes.
    void FormCreate();
    dbwork::Task<> FormShow();
    dbwork::Task<> FormActivate();
    void FormResize();
    void Label1Click();
    void Timer1Timer();
    void CheckBox1Click();
    void DBLookupComboBox1Exit();
    void PageControl1Change();
    void LimparStatusdaChamada1Click();
    void NoCompareceu1Click();
    void ColocaremRetorno1Click();
    void ChamadaClick();
    bool AbrePainel(); // false: an attempt is already under way
    void ClientSocket1Connect();
    void ClientSocket1Delivered();
    void ClientSocket1Error(int errorCode, const QString& message);
    void GridDblClick();
    void GridDrawColumnCell(QPainter* painter, const QRect& rect, int dataCol, TCheckColumn* column,
                            int state, const QModelIndex& index);
    void GRID1DrawColumnCell(QPainter* painter, const QRect& rect, int dataCol, TCheckColumn* column,
                             int state, const QModelIndex& index);

    // The busy message shown when the call panel cannot be reached.
    static QString busyMessage();

    // The list of the active tab.
    DataSet* activeList() const;
    // The first activation's lists have been read (or their reading has
    // failed and been reported).
    bool activated() const { return m_activationDone; }

    // From the press of the Call button (or a double-click) until the
    // announcement has failed, or the call is recorded and the waiting list
    // read anew.
    bool callUnderWay() const;
    // A command (a call's start, a status, a post) is running or waiting
    // its turn.
    bool commandUnderWay() const { return m_commandRunning; }
    // Nothing of the window's own is on its way to the database.
    bool settled() const;

    // The lists follow the database: another station's change, noticed by an
    // event or by polling, refreshes the active list as soon as nothing is in
    // the way (a row being edited, a box open, a call under way), at most
    // once a second.
    static constexpr const char* ChangeEvent = QueueFollower::ChangeEvent;
    EventListener* listener() const;
    // Polling interval from "atualizacao", in seconds; 0: none.
    int pollingSeconds() const;
    static constexpr int MaxPollingSeconds = 3600;
    // The largest desk the display announces (nine digits at most).
    static constexpr qint32 MaxDesk = 999999999;
    void followDatabase(bool soon = false);
    static constexpr int ServerAwayReportMs = QueueFollower::ServerAwayReportMs;
    // The strip over the banner: what the station waits for; empty while hidden.
    QString statusText() const;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildControls();
    void setupGrid(TCheckDBGrid* grid, DataSetModel* model, const QColor& fixedColor);
    void followCurrentRow(TCheckDBGrid* grid, DataSet* ds);
    dbwork::Task<> moveAfterPost(TCheckDBGrid* grid, DataSet* ds, int recNo);
    void drawTicketCell(TCheckDBGrid* grid, DataSet* ds, QPainter* painter, const QRect& rect,
                        TCheckColumn* column, int state, const QModelIndex& index);
    using Step = std::function<dbwork::Task<>()>;
    dbwork::Task<> withReconnect(Step f);
    dbwork::Task<> reopenStale();
    dbwork::Task<> startCall(DataSet* list, QString guiche, bool withStation);
    // Tells the operator what the database holds of a call whose record got
    // no answer, once it answers.
    dbwork::Task<> confirmCall(QString senha, CallClaim::Trace trace);
    static constexpr int ConfirmRetryMs = 2000;
    static constexpr int ConfirmBoundMs = 15 * 60 * 1000;
    // The Call button's desk text and the key it came from.
    std::pair<QString, QString> callButtonDesk() const;
    // The station's queue selection as stored: null when empty.
    QVariant selectionValue() const;
    static bool isDeskNumber(const QString& text);
    // The desk of a call; refused (AppError naming `key`) when it is no
    // number or one the display cannot announce.
    static qint32 deskNumber(const QString& text, const QString& key, bool atPress = true);
    void refusedCall(const QString& text);
    dbwork::Task<> afterCall(QString error);
    void setActiveStatus(const QVariant& status);
    dbwork::Task<> writeStatus(QVariant status);
    dbwork::Task<> refreshList(DataSet* list, dbwork::Task<> (*reopen)(DataSet*));
    dbwork::Task<> ensureToday();
    dbwork::Task<> followRefresh();
    dbwork::Task<> startUp();
    dbwork::Task<> activate();
    // Commands run one at a time, in the order pressed.
    void command(Step seq);
    dbwork::Task<> runCommands();
    // Until `list` has the rows it is reading.
    dbwork::Task<> rowsShown(DataSet* list);
    // Runs a sequence by itself; its error goes to the application's report.
    void run(dbwork::Task<>&& seq);
    // What conflicts with work under way is disabled once it is slow.
    void updateControls();
    // Clicks and keys on a grid whose rows are being read are kept for its
    // first moments, and delivered in order once the rows have come (or
    // the wait has turned slow, when editing is disabled).
    bool holdInput(QObject* o, QEvent* e);
    void releaseHeld();
    bool followBlocked() const;
    class DbError serverGone(const class DbError& e);
    void showStatusLine();
    void firstActivation();
    void nameControls();
    QString cellHint(TCheckDBGrid* grid, const QModelIndex& index) const;

    QueueLists* m_lists;
    CallWorkflow* m_workflow = nullptr;
    QueueFollower* m_follower = nullptr;
    bool m_shown = false;
    bool m_activated = false;
    bool m_comboChosen = false;
    QLabel* m_statusLine = nullptr;
    bool m_slow = false; // a request of the window's has been under way for a while
    bool m_showDone = false;
    bool m_activationDone = false;  // the first display's sequence is over
    bool m_activationAsked = false; // the window took the focus before that
    bool m_afterCall = false;       // the list is read anew after a call
    bool m_commandRunning = false;
    bool m_goneToldBefore = false; // the last action that found the server away: it was told already
    std::deque<Step> m_commands;
    TMoxDados* m_dados = nullptr;
    QLabel* m_waitLabels[2] = {nullptr, nullptr}; // over each grid while its rows are awaited
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> m_held;
    bool m_releasing = false; // a delivery of what was held is due
};

extern TMOXPrincipal* MOXPrincipal;
