#pragma once

#include "perifericos/MensagemPainel.h"

#include <QDateTime>
#include <QWidget>

#include <vector>

class QFrame;
class QLabel;
class QTimer;

// The screen of a waiting room: the newest call large and flashing for a few
// seconds, the calls before it below, the clock, and a warning bar for what
// the room cannot hear. Every size follows the window, so the same screen
// reads from across the room on a television and in a small window.
class JanelaPainel : public QWidget {
    Q_OBJECT
public:
    explicit JanelaPainel(int historico, QWidget* parent = nullptr);

    // `novo`: a call that has just come, flashed; else one shown again.
    void mostrar(const MensagemPainel& m, const QDateTime& quando = QDateTime::currentDateTime(),
                 bool novo = true);
    void mostrarRejeicao(const QString& linha);
    void mostrarPulada(const MensagemPainel& m);
    // One warning per origin ("som", "fala", "registro"); an empty text clears it.
    void definirAviso(const QString& origem, const QString& texto);

    QString avisos() const;
    bool piscando() const;
    QStringList historico() const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    struct Linha {
        QLabel* senha;
        QLabel* guiche;
        QLabel* tipo;
        QLabel* hora;
    };
    struct Escala {
        QLabel* rotulo;
        double altura;  // of the window's height
        double largura; // of the window's width the text may take
        // Also no taller than the place the layout gives it: the history's
        // rows, which shrink when the warning bar takes its room.
        bool cabeNoLugar = false;
    };
    void acender(bool aceso);
    void ajustar(const Escala& e);
    void ajustarTudo();
    void atualizarAvisos();
    void ajustarAviso();
    void atualizarHistorico();

    int m_historico;
    QFrame* m_destaque;
    QLabel* m_senha;
    QLabel* m_guiche;
    QLabel* m_tipo;
    QLabel* m_relogio;
    QLabel* m_data;
    QLabel* m_aviso;
    QLabel* m_estado;
    std::vector<Linha> m_linhas;
    std::vector<Escala> m_escalas;
    QTimer* m_pisca;
    int m_piscadas = 0;
    struct Entrada {
        QString senha, guiche, tipo, hora;
    };
    std::vector<Entrada> m_anteriores; // newest first
    bool m_temAtual = false;
    Entrada m_atual;
    QList<QPair<QString, QString>> m_avisos;
    QString m_pulada;
    QTimer* m_fimPulada;
};
