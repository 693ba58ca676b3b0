#include "painel/JanelaPainel.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Counted in ticks of m_pisca, 500 ms each: changing that timer's interval changes the length too.
constexpr int kPiscadas = 10; // five seconds

// The bold set here lasts, since ajustar copies the label's font and changes nothing but its pixel
// size.
QLabel* rotulo(const QString& texto, bool negrito, QWidget* pai, Qt::Alignment a = Qt::AlignCenter)
{
    auto* l = new QLabel(texto, pai);
    QFont f = l->font();
    f.setBold(negrito);
    l->setFont(f);
    // Whatever arrives is shown as text, never taken for markup.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(a);
    // A long text is cut by the window, never widens it.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    l->setMinimumSize(1, 1);
    return l;
}

// The ellipsis counts towards max: with max 24, a text of 25 characters becomes its first 23 and
// the ellipsis.
QString curto(const QString& texto, int max)
{
    const QString t = textoVisivel(texto);
    return t.size() > max ? t.left(max - 1) + QChar(0x2026) : t;
}

} // namespace

JanelaPainel::JanelaPainel(int historico, QWidget* parent) : QWidget(parent), m_historico(historico)
{
    setWindowTitle(QStringLiteral("Painel de Chamada"));
    setObjectName(QStringLiteral("painel"));
    // The ids are the object names set below, and acender's boolean property matches as the string
    // "true". While lit, the rule for labels inside #destaque is more specific than #senha, so the
    // ticket number turns dark as well.
    setStyleSheet(QStringLiteral("#painel { background: #0b1a33; } QLabel { color: white; }"
                                 "#destaque { background: #132b52; border-radius: 12px; }"
                                 "#destaque[aceso=\"true\"] { background: #f4c430; }"
                                 "#destaque[aceso=\"true\"] QLabel { color: #0b1a33; }"
                                 "#senha { color: #ffd040; }"
                                 "#aviso { background: #b3261e; color: white; padding: 4px; }"
                                 "#estado { color: #8090b0; }"
                                 "#cabecalho { color: #a0b4d8; }"));
    resize(1280, 720);

    auto* titulo = rotulo(QStringLiteral("Painel de Chamada"), true, this, Qt::AlignLeft | Qt::AlignVCenter);
    m_data = rotulo(QString(), false, this, Qt::AlignRight | Qt::AlignVCenter);
    m_relogio = rotulo(QString(), true, this, Qt::AlignRight | Qt::AlignVCenter);
    auto* topo = new QHBoxLayout;
    topo->addWidget(titulo, 3);
    topo->addWidget(m_data, 2);
    topo->addWidget(m_relogio, 1);

    m_destaque = new QFrame(this);
    m_destaque->setObjectName(QStringLiteral("destaque"));
    auto* rSenha = rotulo(QStringLiteral("SENHA"), false, m_destaque);
    auto* rGuiche = rotulo(QStringLiteral("GUICHÊ"), false, m_destaque);
    m_senha = rotulo(QStringLiteral("---"), true, m_destaque);
    m_senha->setObjectName(QStringLiteral("senha"));
    m_guiche = rotulo(QStringLiteral("--"), true, m_destaque);
    m_guiche->setObjectName(QStringLiteral("guiche"));
    m_tipo = rotulo(QString(), true, m_destaque);
    m_tipo->setObjectName(QStringLiteral("tipo"));
    auto* grade = new QGridLayout(m_destaque);
    grade->addWidget(rSenha, 0, 0);
    grade->addWidget(rGuiche, 0, 1);
    grade->addWidget(m_senha, 1, 0);
    grade->addWidget(m_guiche, 1, 1);
    grade->addWidget(m_tipo, 2, 0, 1, 2);
    grade->setRowStretch(0, 1);
    grade->setRowStretch(1, 5);
    grade->setRowStretch(2, 1);

    // The history in a widget of its own, so that with no history nothing of
    // it is left on the screen.
    auto* anteriores = new QWidget(this);
    anteriores->setObjectName(QStringLiteral("anteriores"));
    auto* rAnteriores =
        rotulo(QStringLiteral("Últimas chamadas"), false, anteriores, Qt::AlignLeft | Qt::AlignVCenter);
    auto* tabela = new QGridLayout;
    const QString titulos[] = {QStringLiteral("Senha"), QStringLiteral("Guichê"), QStringLiteral("Tipo"),
                               QStringLiteral("Hora")};
    for (int c = 0; c < 4; ++c) {
        auto* l = rotulo(titulos[c], false, anteriores);
        l->setObjectName(QStringLiteral("cabecalho"));
        tabela->addWidget(l, 0, c);
        // The final true is cabeNoLugar, which also makes the constructor install the event filter
        // on this label. Four columns at 0.24 take 0.96 of the window's width.
        m_escalas.push_back({l, 0.025, 0.24, true});
    }
    // Rows share what is left below the call, but never grow past a size
    // that still reads as a list.
    const double alturaLinha = m_historico > 0 ? qMin(0.045, 0.25 / m_historico) : 0;
    // With 5 rows, 0.25 / 5 = 0.05 is held down to 0.045; with 10 rows each gets 0.025. With a
    // history of zero the division is skipped and no row is made.
    for (int i = 0; i < m_historico; ++i) {
        Linha l{rotulo(QString(), true, anteriores), rotulo(QString(), true, anteriores),
                rotulo(QString(), false, anteriores), rotulo(QString(), false, anteriores)};
        tabela->addWidget(l.senha, i + 1, 0);
        tabela->addWidget(l.guiche, i + 1, 1);
        tabela->addWidget(l.tipo, i + 1, 2);
        tabela->addWidget(l.hora, i + 1, 3);
        for (QLabel* r : {l.senha, l.guiche, l.tipo, l.hora})
            m_escalas.push_back({r, alturaLinha, 0.24, true});
        m_linhas.push_back(l);
    }

    m_aviso = rotulo(QString(), true, this);
    m_aviso->setObjectName(QStringLiteral("aviso"));
    // Wrapping also makes ajustar skip the width test for this label, so its font follows the
    // window's height alone.
    m_aviso->setWordWrap(true);
    m_aviso->hide();
    m_estado = rotulo(QString(), false, this, Qt::AlignLeft | Qt::AlignVCenter);
    m_estado->setObjectName(QStringLiteral("estado"));

    // The stretches share out the height, 2 parts to the top line, 11 to the call and 8 to the
    // history. The warning bar has 1 part, but the minimum height from ajustarAviso takes
    // precedence over it.
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(24, 12, 24, 12);
    coluna->addLayout(topo, 2);
    coluna->addWidget(m_destaque, 11);
    auto* colunaAnteriores = new QVBoxLayout(anteriores);
    colunaAnteriores->setContentsMargins(0, 0, 0, 0);
    colunaAnteriores->addWidget(rAnteriores, 1);
    colunaAnteriores->addLayout(tabela, 7);
    coluna->addWidget(anteriores, 8);
    // A hidden widget takes no part in the layout, so with no history its 8 parts go to the
    // others.
    anteriores->setVisible(m_historico > 0);
    coluna->addWidget(m_aviso, 1);
    coluna->addWidget(m_estado, 0);

    // These entries leave cabeNoLugar false and are sized from the window alone. At 1280 x 720 the
    // ticket number starts at 720 * 0.30 = 216 px and may be 1280 * 0.45 = 576 px wide.
    m_escalas.insert(m_escalas.end(), {{titulo, 0.05, 0.5},
                                       {m_data, 0.035, 0.3},
                                       {m_relogio, 0.06, 0.16},
                                       {rSenha, 0.045, 0.45},
                                       {rGuiche, 0.045, 0.45},
                                       {m_senha, 0.30, 0.45},
                                       {m_guiche, 0.30, 0.45},
                                       {m_tipo, 0.06, 0.9},
                                       {rAnteriores, 0.03, 0.9},
                                       {m_aviso, 0.03, 0.95},
                                       {m_estado, 0.018, 0.95}});

    // A row's place changes without the window changing size (the warning
    // bar comes and goes): its text follows its place.
    for (const Escala& e : m_escalas)
        if (e.cabeNoLugar)
            e.rotulo->installEventFilter(this);

    auto* relogio = new QTimer(this);
    auto tique = [this]() {
        const QDateTime agora = QDateTime::currentDateTime();
        m_relogio->setText(agora.toString(QStringLiteral("HH:mm")));
        // The locale is fixed, so the weekday is in Portuguese whatever the system's language.
        const QString data = QLocale(QLocale::Portuguese, QLocale::Brazil)
                                 .toString(agora.date(), QStringLiteral("dddd, d/MM/yyyy"));
        // A longer weekday must still fit its place.
        if (data != m_data->text()) {
            // Refitting walks through all the labels, so it is done when the date text changes and
            // not at each tick.
            m_data->setText(data);
            ajustarTudo();
        }
    };
    connect(relogio, &QTimer::timeout, this, tique);
    relogio->start(1000);
    // Without this first run the clock would stay blank for a second. It reaches ajustarTudo, so
    // m_escalas and m_aviso must be ready by now.
    tique();

    m_pisca = new QTimer(this);
    m_pisca->setInterval(500);
    connect(m_pisca, &QTimer::timeout, this, [this]() {
        // mostrar lights the frame before the first tick; odd ticks darken it and ticks 2, 4, 6
        // and 8 light it again. Tick 10 is even but fails the first test, so the flash ends dark.
        ++m_piscadas;
        acender(m_piscadas < kPiscadas && m_piscadas % 2 == 0);
        if (m_piscadas >= kPiscadas)
            m_pisca->stop();
    });

    m_fimPulada = new QTimer(this);
    m_fimPulada->setSingleShot(true);
    m_fimPulada->setInterval(60000);
    connect(m_fimPulada, &QTimer::timeout, this, [this]() {
        // The warnings by origin are kept apart in m_avisos and stay on the bar when this notice
        // runs out.
        m_pulada.clear();
        atualizarAvisos();
    });
    ajustarTudo();
}

void JanelaPainel::ajustar(const Escala& e)
{
    // As large as the share of the window's height allows, then smaller until
    // the text fits its share of the width.
    QFont f = e.rotulo->font();
    // Eight pixels is the floor, here and in the loop below: at that size a text that still does
    // not fit is cut.
    int px = qMax(8, int(height() * e.altura));
    const int largura = int(width() * e.largura);
    const QString texto = e.rotulo->wordWrap() ? QString() : e.rotulo->text();
    // Zero switches the height test off, both for labels without cabeNoLugar and for those not
    // visible.
    const int lugar = e.cabeNoLugar && e.rotulo->isVisible() ? e.rotulo->contentsRect().height() : 0;
    f.setPixelSize(px);
    while (px > 8 && ((!texto.isEmpty() && QFontMetrics(f).horizontalAdvance(texto) > largura) ||
                      (lugar > 0 && QFontMetrics(f).height() > lugar))) {
        // Integer division still takes off at least one pixel above the floor, so the loop ends:
        // 216 goes to 194, then 174, and 9 goes to 8.
        px = qMax(8, px * 9 / 10);
        f.setPixelSize(px);
    }
    if (f != e.rotulo->font())
        e.rotulo->setFont(f);
}

// Hears the labels that have cabeNoLugar. A resize event comes after the new geometry is set, so
// ajustar already measures the new place; the event then goes on to the label.
bool JanelaPainel::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::Resize)
        for (const Escala& s : m_escalas)
            if (s.rotulo == o)
                ajustar(s);
    return QWidget::eventFilter(o, e);
}

void JanelaPainel::ajustarAviso()
{
    // The bar is as tall as its lines, taken from the history's share.
    const int linhas = m_aviso->text().isEmpty() ? 0 : int(m_aviso->text().count(QLatin1Char('\n'))) + 1;
    // One line break means two lines, so two warnings reserve twice the line spacing of the bar's
    // current font.
    const QMargins m = m_aviso->contentsMargins();
    m_aviso->setMinimumHeight(linhas * QFontMetrics(m_aviso->font()).lineSpacing() + m.top() + m.bottom() +
                              8);
}

// The fonts come first, because ajustarAviso measures the font that ajustar has just given the
// bar.
void JanelaPainel::ajustarTudo()
{
    for (const Escala& e : m_escalas)
        ajustar(e);
    ajustarAviso();
}

void JanelaPainel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    ajustarTudo();
}

// A call replaces the large one, while any other content goes straight into the history. An empty
// message changes nothing on the screen.
void JanelaPainel::mostrar(const MensagemPainel& m, const QDateTime& quando, bool novo)
{
    if (m.bruto.isEmpty())
        return;
    const QString hora = quando.toString(QStringLiteral("HH:mm:ss"));
    if (!m.chamada) {
        // Not a call of the console: listed as it came, and the call on the
        // screen stays where it is.
        m_anteriores.insert(m_anteriores.begin(),
                            {curto(m.texto, 24), QString(), QStringLiteral("mensagem"), hora});
        atualizarHistorico();
        return;
    }
    // The first call has none before it, and without this test a blank entry would head the
    // history.
    if (m_temAtual)
        m_anteriores.insert(m_anteriores.begin(), m_atual);
    m_temAtual = true;
    m_atual = {m.senha, m.guiche, tipoMostrado(m), hora};
    m_senha->setText(m.senha);
    m_guiche->setText(m.guiche);
    m_tipo->setText(m_atual.tipo);
    atualizarHistorico();
    ajustarTudo();
    // A call shown again starts no flash and leaves one already running alone.
    if (!novo)
        return;
    // Counting starts over, so a call that comes in the middle of a flash still gets its full ten
    // ticks.
    m_piscadas = 0;
    acender(true);
    m_pisca->start();
}

void JanelaPainel::acender(bool aceso)
{
    // The style sheet picks the colours by the property; it is read again only
    // when the widgets are polished anew.
    m_destaque->setProperty("aceso", aceso);
    // The labels inside are polished too, because their colour depends on the frame's property
    // through the style sheet.
    QList<QWidget*> widgets = m_destaque->findChildren<QWidget*>();
    widgets << m_destaque;
    for (QWidget* w : std::as_const(widgets)) {
        w->style()->unpolish(w);
        w->style()->polish(w);
    }
}

void JanelaPainel::atualizarHistorico()
{
    // The newest entry is at the front, so the cut drops the oldest ones. With a history of zero
    // the list is emptied.
    if (qsizetype(m_anteriores.size()) > m_historico)
        m_anteriores.resize(size_t(m_historico));
    for (size_t i = 0; i < m_linhas.size(); ++i) {
        // Rows past the end of the list get an empty entry, which blanks their four cells.
        const Entrada e = i < m_anteriores.size() ? m_anteriores[i] : Entrada{};
        m_linhas[i].senha->setText(e.senha);
        m_linhas[i].guiche->setText(e.guiche);
        m_linhas[i].tipo->setText(e.tipo);
        m_linhas[i].hora->setText(e.hora);
    }
}

// Newest first and without the call now shown large. A message that is no call has an empty second
// field, as in "texto||mensagem|10:15:00".
QStringList JanelaPainel::historico() const
{
    QStringList r;
    for (const Entrada& e : m_anteriores)
        r << QStringList{e.senha, e.guiche, e.tipo, e.hora}.join(QLatin1Char('|'));
    return r;
}

// Asks the timer and not the colour, so it is also true in the dark halves of a flash.
bool JanelaPainel::piscando() const
{
    return m_pisca->isActive();
}

void JanelaPainel::mostrarRejeicao(const QString& linha)
{
    // Replaces the line before it and stays until the next rejection; no timer clears it.
    m_estado->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss  ")) + linha);
}

void JanelaPainel::mostrarPulada(const MensagemPainel& m)
{
    // Both values go into one arg call, so a percent sign and digit inside the first cannot be
    // taken for the place of the second.
    m_pulada =
        QStringLiteral("Muitas chamadas de uma vez: a senha %1 do guichê %2 foi mostrada, mas não anunciada")
            .arg(m.senha, m.guiche);
    // Starting a running timer restarts it, so the minute counts from the latest skipped call.
    m_fimPulada->start();
    atualizarAvisos();
}

void JanelaPainel::definirAviso(const QString& origem, const QString& texto)
{
    // The old entry is removed and the new one appended, so each origin has at most one, which is
    // why the search may stop at the first match. A renewed warning moves to the end of the list.
    for (qsizetype i = 0; i < m_avisos.size(); ++i) {
        if (m_avisos[i].first == origem) {
            m_avisos.removeAt(i);
            break;
        }
    }
    if (!texto.isEmpty())
        m_avisos.append({origem, texto});
    atualizarAvisos();
}

QString JanelaPainel::avisos() const
{
    // Read from the label, so the skipped-call notice is included, one warning to a line.
    return m_aviso->text();
}

void JanelaPainel::atualizarAvisos()
{
    QStringList linhas;
    for (const auto& a : m_avisos)
        linhas << a.second;
    // The passing notice comes last, below the warnings that stay until their origin clears them.
    if (!m_pulada.isEmpty())
        linhas << m_pulada;
    m_aviso->setText(linhas.join(QLatin1Char('\n')));
    ajustarAviso();
    m_aviso->setVisible(!linhas.isEmpty());
}
