#pragma once

#include "IniFile.h"

#include <QWidget>

#include <memory>

class QLabel;
class QTimer;
class QTcpSocket;
class TMoxDados;

// The operator window.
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

    // The call panel's address as set at creation (port 2411 and empty before).
    quint16 painelPorta = 2411;
    QString painelEndereco;

    QLabel* Image1;
    QLabel* Label1;
    QLabel* w_Data;
    QLabel* w_Hora;
    QTimer* Timer1;

    // Handlers of the window's own events.
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormResize();
    void Label1Click();
    void Timer1Timer();

    bool activated() const { return m_activated; }

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void refreshWaitingList();

    TMoxDados* m_dados = nullptr;
    bool m_shown = false;
    bool m_activated = false;
};

extern TMOXPrincipal* MOXPrincipal;
