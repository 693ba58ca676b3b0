/*
 * Builds the panel window and refreshes it for each message. mostrar keeps the shown call as a
 * ready-made line in m_atual and moves that line into the history when the next message replaces
 * it, so the list holds earlier calls and not the current one. Rejections go only to the notice at
 * the bottom and leave the call and the history as they are.
 */
#include "JanelaPainel.h"

#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QTime>
#include <QVBoxLayout>

namespace {

QLabel* rotulo(const QString& texto, int pixels, bool negrito, QWidget* pai)
{
    auto* l = new QLabel(texto, pai);
    QFont f = l->font();
    f.setPixelSize(pixels);
    f.setBold(negrito);
    l->setFont(f);
    // Whatever arrives is shown as text, never taken for markup.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignCenter);
    // A long text is cut by the window, never widens it.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->setMinimumWidth(1);
    return l;
}

} // namespace

JanelaPainel::JanelaPainel(int historico, QWidget* parent)
    : QWidget(parent), m_historico(historico)
{
    setWindowTitle(QStringLiteral("Painel de Chamada"));
    setStyleSheet(QStringLiteral("JanelaPainel { background: #102040; } QLabel { color: white; }"
                                 "QListWidget { background: #0a1830; color: #d0d8e8; border: none; }"));
    resize(900, 640);

    // Has no parent yet; coluna takes it over in addLayout below.
    auto* grade = new QGridLayout;
    grade->addWidget(rotulo(QStringLiteral("SENHA"), 32, false, this), 0, 0);
    grade->addWidget(rotulo(QStringLiteral("GUICHÊ"), 32, false, this), 0, 1);
    m_senha = rotulo(QStringLiteral("---"), 180, true, this);
    m_guiche = rotulo(QStringLiteral("--"), 180, true, this);
    // A style set on the label itself wins over the window's white QLabel rule.
    m_senha->setStyleSheet(QStringLiteral("color: #ffd040;"));
    grade->addWidget(m_senha, 1, 0);
    grade->addWidget(m_guiche, 1, 1);
    m_tipo = rotulo(QString(), 48, true, this);
    m_hora = rotulo(QString(), 32, false, this);
    grade->addWidget(m_tipo, 2, 0);
    grade->addWidget(m_hora, 2, 1);

    m_aviso = rotulo(QString(), 16, false, this);
    m_aviso->setStyleSheet(QStringLiteral("color: #ff9080;"));

    m_anteriores = new QListWidget(this);
    QFont f = m_anteriores->font();
    f.setPixelSize(28);
    m_anteriores->setFont(f);
    m_anteriores->setFocusPolicy(Qt::NoFocus);
    m_anteriores->setSelectionMode(QAbstractItemView::NoSelection);

    auto* coluna = new QVBoxLayout(this);
    // Stretch 3 against 2 shares the spare height between the current call and the history; the
    // title and the notice get none.
    coluna->addLayout(grade, 3);
    coluna->addWidget(rotulo(QStringLiteral("Chamadas anteriores"), 20, false, this));
    coluna->addWidget(m_anteriores, 2);
    coluna->addWidget(m_aviso);
}

void JanelaPainel::mostrar(const MensagemPainel& m)
{
    // An empty message changes nothing, so the last call stays on show.
    if (m.bruto.isEmpty())
        return;
    const QString hora = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    // m_atual is empty until the first message, which therefore adds no blank line. With a limit
    // of 0 or less no history is kept.
    if (!m_atual.isEmpty() && m_historico > 0) {
        m_anteriores->insertItem(0, m_atual);
        // With a limit of 3, a fourth line at the top pushes out the oldest at the bottom.
        // takeItem hands over ownership, hence the delete.
        while (m_anteriores->count() > m_historico)
            delete m_anteriores->takeItem(m_anteriores->count() - 1);
    }
    if (m.chamada) {
        m_senha->setText(m.senha);
        m_guiche->setText(m.guiche);
        m_tipo->setText(m.tipo);
        // All values go into a single arg call, so a "%1" inside received text is not taken for a
        // placeholder.
        m_atual = QStringLiteral("%1   Senha %2   Guichê %3   %4").arg(hora, m.senha, m.guiche, m.tipo);
    } else {
        // Not the console's layout: shown as it came, in place of the ticket.
        m_senha->setText(m.texto.size() > 6 ? m.texto.left(5) + QChar(0x2026) : m.texto);
        m_guiche->setText(QString());
        m_tipo->setText(QString());
        m_atual = QStringLiteral("%1   %2").arg(hora, m.texto);
    }
    m_hora->setText(hora);
    m_aviso->clear();
}

void JanelaPainel::mostrarRejeicao(const QString& linha)
{
    m_aviso->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss  ")) + linha);
}
