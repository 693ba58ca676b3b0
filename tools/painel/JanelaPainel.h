#pragma once

#include "MensagemPainel.h"

#include <QWidget>

class QLabel;
class QListWidget;

// The last call large, the few before it below.
class JanelaPainel : public QWidget {
    Q_OBJECT
public:
    explicit JanelaPainel(int historico, QWidget* parent = nullptr);
    void mostrar(const MensagemPainel& m);
    void mostrarRejeicao(const QString& linha);

private:
    int m_historico;
    QLabel* m_senha;
    QLabel* m_guiche;
    QLabel* m_tipo;
    QLabel* m_hora;
    QLabel* m_aviso;
    QListWidget* m_anteriores;
    QString m_atual; // the shown call, as a history line
};
