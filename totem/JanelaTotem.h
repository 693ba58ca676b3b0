#pragma once

// The kiosk's screen: one large button per queue type offered, the priority
// choice, the ticket shown large, and the administrator's way out. Database
// work and printing run on threads of their own (ServicoEmissao,
// ServicoImpressao); the screen answers every touch at once.

#include "perifericos/Bilhete.h"
#include "perifericos/ConfigTotem.h"
#include "totem/ServicoEmissao.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QWidget>

class QBoxLayout;
class QGridLayout;
class QLabel;
class QPushButton;
class QStackedLayout;
class QThread;
class QTimer;
class ServicoImpressao;

class JanelaTotem : public QWidget {
    Q_OBJECT
public:
    struct Ajustes {
        ConfigTotem config;
        QString saidaPdf; // the CUPS kind prints to this PDF (tests)
        int reconexaoMs = 2000;
        int mostraImpressoMs = 4000;      // a printed ticket on the screen
        int mostraNaoImpressoMs = 10000;  // a ticket to note down
        int pressaoLongaMs = 3000;        // in the top left corner, for the PIN
        int verificaImpressoraMs = 30000; // the printer asked how it is, between tickets
        int bilheteSurdoMs = 2000;        // the ticket's page takes no touch at first
    };
    explicit JanelaTotem(Ajustes ajustes, QWidget* parent = nullptr);
    // Ends the services as encerrarServicos() does, with no bound.
    ~JanelaTotem() override;

    // Ends the issuing and printing threads, detaching from the database:
    // true when they ended within `ms`. Otherwise they are left running (a
    // server frozen, or a client call that does not let go), and the window
    // must not be destroyed: the process is to end without it.
    bool encerrarServicos(int ms);

    // What tests and the bench look at.
    QList<QPushButton*> botoesTipo() const { return m_botoes; }
    QPushButton* botaoPrioridade() const { return m_prioridade; }
    QPushButton* botaoOitenta() const { return m_oitenta; }
    QString textoEstado() const;
    QString textoAviso() const;
    bool mostrandoBilhete() const;
    QString textoBilhete() const; // every line of the ticket page
    bool mostrandoPin() const;
    QWidget* canto() const { return m_canto; }
    void digitarPin(const QString& digitos); // as touches on the keypad

signals:
    // The ticket reached the screen, printed or to be noted down.
    void bilheteMostrado(int pedido, const Bilhete& b, bool impresso);
    void pedidoRecusado(int pedido, const QString& motivo);
    // The administrator's PIN was given, or Ctrl+Q.
    void encerrar();
    // Issuing is possible (true) or not.
    void disponibilidadeMudou(bool disponivel);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    struct Pedido {
        int tipo = 0;
        int nivel = 0; // TicketPriority::ByLaw or AgedEighty; 0 ordinary
        QPushButton* botao = nullptr;
    };
    void montar();
    void montarBotoes(const QList<TipoOferecido>& tipos);
    void dispor();
    void aplicarTamanhos();
    void tocar(QPushButton* botao, int tipo);
    void aoDisponivel(const QList<TipoOferecido>& tipos);
    void aoIndisponivel();
    void aoEmitida(int pedido, const IssuedTicket& s);
    void aoRecusada(int pedido, const QString& motivo);
    void aoImpresso(int pedido, const ResultadoImpressao& r);
    void mostrarAvisoImpressora(const ResultadoImpressao& r);
    void mostrarBilhete(int pedido, const Bilhete& b, bool impresso);
    void voltarInicio();
    void definirEstado(const QString& texto, bool alerta);
    void mostrarPin();
    void teclaPin(const QString& tecla);
    void atualizarRelogio();

    Ajustes m_ajustes;
    bool m_disponivel = false;
    QList<TipoOferecido> m_tipos;
    QList<QPushButton*> m_botoes;
    QHash<QPushButton*, qint64> m_ultimoToque; // ms of m_relogioToques
    QHash<int, Pedido> m_pedidos;
    QHash<int, Bilhete> m_bilhetes;
    int m_proximoPedido = 0;
    QElapsedTimer m_relogioToques;
    QString m_avisoImpressora;
    QString m_ultimoAvisoRegistrado;
    qint64 m_bilheteMostradoEm = 0; // ms of m_relogioToques
    bool m_servicosEncerrados = false;

    QThread* m_threadBanco = nullptr;
    ServicoEmissao* m_emissao = nullptr;
    QThread* m_threadImpressora = nullptr;
    ServicoImpressao* m_impressao = nullptr;

    QStackedLayout* m_paginas = nullptr;
    QWidget* m_inicio = nullptr;
    QWidget* m_paginaBilhete = nullptr;
    QWidget* m_paginaPin = nullptr;
    QLabel* m_logo = nullptr;
    QLabel* m_cabecalho = nullptr;
    QLabel* m_relogio = nullptr;
    QLabel* m_titulo = nullptr;
    QPushButton* m_prioridade = nullptr;
    QPushButton* m_oitenta = nullptr;
    QBoxLayout* m_escolhas = nullptr;
    QLabel* m_gruposPrioridade = nullptr;
    QWidget* m_areaBotoes = nullptr;
    QGridLayout* m_grade = nullptr;
    QLabel* m_estado = nullptr;
    QLabel* m_aviso = nullptr;
    QList<QLabel*> m_linhasBilhete; // title, type, number, date, ahead, instruction, back
    QLabel* m_pinTitulo = nullptr;
    QLabel* m_pinDigitos = nullptr;
    QList<QPushButton*> m_teclas;
    QString m_pinDigitado;
    int m_pinErros = 0;
    QWidget* m_canto = nullptr;
    QTimer* m_pressao = nullptr;
    QTimer* m_volta = nullptr;
    QTimer* m_limpaEstado = nullptr;
    QTimer* m_fimPrioridade = nullptr;
    QTimer* m_relogioTimer = nullptr;
    QTimer* m_fimPin = nullptr;
    QTimer* m_verificaImpressora = nullptr;
};
