#include "totem/JanelaTotem.h"

#include "data/TicketStatus.h"
#include "data/fb/WallClock.h"
#include "totem/ServicoImpressao.h"

#include <QAccessible>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// High contrast: every pair below is at least 7:1.
const char* const kFundo = "#0B1F3A";
const char* const kBotao = "#FFD400";

QLabel* rotulo(QWidget* pai, const QString& nome, Qt::Alignment alinhamento = Qt::AlignCenter)
{
    auto* l = new QLabel(pai);
    l->setObjectName(nome);
    l->setAlignment(alinhamento);
    l->setWordWrap(true);
    return l;
}

// A style sheet rule that selects on a dynamic property, such as emitindo or alerta, is not
// evaluated again when the property changes. Unpolishing and polishing the widget makes the new
// look apply.
void repolir(QWidget* w)
{
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

} // namespace

JanelaTotem::JanelaTotem(Ajustes ajustes, QWidget* parent) : QWidget(parent), m_ajustes(std::move(ajustes))
{
    qRegisterMetaType<Bilhete>();
    setObjectName(QStringLiteral("totem"));
    setWindowTitle(QStringLiteral("Totem de senhas"));
    setAccessibleName(QStringLiteral("Totem de senhas"));
    m_relogioToques.start();
    montar();

    const ConfigTotem& c = m_ajustes.config;
    m_threadImpressora = new QThread(this);
    m_threadImpressora->setObjectName(QStringLiteral("impressora"));
    m_impressao = new ServicoImpressao(c.impressora, c.endereco, c.logo, m_ajustes.saidaPdf);
    m_impressao->moveToThread(m_threadImpressora);
    connect(m_threadImpressora, &QThread::finished, m_impressao, &QObject::deleteLater);
    connect(m_impressao, &ServicoImpressao::terminou, this, &JanelaTotem::aoImpresso);
    connect(m_impressao, &ServicoImpressao::verificada, this, &JanelaTotem::mostrarAvisoImpressora);
    m_threadImpressora->start();
    // A printer out of paper is told to the reception before the next person
    // touches the screen, not after.
    m_verificaImpressora = new QTimer(this);
    m_verificaImpressora->setInterval(m_ajustes.verificaImpressoraMs);
    connect(m_verificaImpressora, &QTimer::timeout, m_impressao, &ServicoImpressao::verificar);
    if (c.impressora != ConfigTotem::Impressora::Nenhuma && c.erros.isEmpty()) {
        m_verificaImpressora->start();
        QMetaObject::invokeMethod(m_impressao, &ServicoImpressao::verificar, Qt::QueuedConnection);
    }

    ServicoEmissao::Ajustes a;
    a.banco = c.banco;
    a.usuario = c.usuario;
    a.senha = c.senha;
    a.ip = c.ip;
    a.ordemPrioridade = c.ordemPrioridade;
    a.tipos = c.tipos;
    a.reconexaoMs = m_ajustes.reconexaoMs;
    m_threadBanco = new QThread(this);
    m_threadBanco->setObjectName(QStringLiteral("banco"));
    m_emissao = new ServicoEmissao(a);
    m_emissao->moveToThread(m_threadBanco);
    connect(m_threadBanco, &QThread::started, m_emissao, &ServicoEmissao::iniciar);
    connect(m_threadBanco, &QThread::finished, m_emissao, &QObject::deleteLater);
    connect(m_emissao, &ServicoEmissao::disponivel, this, &JanelaTotem::aoDisponivel);
    connect(m_emissao, &ServicoEmissao::indisponivel, this, &JanelaTotem::aoIndisponivel);
    connect(m_emissao, &ServicoEmissao::emitida, this, &JanelaTotem::aoEmitida);
    connect(m_emissao, &ServicoEmissao::recusada, this, &JanelaTotem::aoRecusada);
    aoIndisponivel();
    if (c.erros.isEmpty()) {
        m_threadBanco->start();
    } else {
        // Nothing sound to connect to: the reception reads why.
        m_aviso->setText(
            QStringLiteral("Configuração (%1): %2").arg(c.arquivo, c.erros.join(QStringLiteral("; "))));
    }
}

JanelaTotem::~JanelaTotem()
{
    encerrarServicos(-1);
}

bool JanelaTotem::encerrarServicos(int ms)
{
    if (m_servicosEncerrados)
        return true;
    m_verificaImpressora->stop();
    const QDeadlineTimer prazo = ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(ms);
    if (!m_emissao) {
        // Asked before, and not ended in time: only the wait is left.
    } else if (m_threadBanco->isRunning()) {
        // The detach, then the end of the thread, in its own turn: the window
        // waits on neither past the bound.
        QThread* fio = m_threadBanco;
        ServicoEmissao* servico = m_emissao;
        QMetaObject::invokeMethod(
            m_emissao,
            [servico, fio] {
                servico->encerrar();
                fio->quit();
            },
            Qt::QueuedConnection);
    } else {
        delete m_emissao;
    }
    m_emissao = nullptr;
    m_threadImpressora->quit();
    const bool banco = m_threadBanco->wait(prazo);
    const bool impressora = m_threadImpressora->wait(prazo);
    m_servicosEncerrados = banco && impressora;
    return m_servicosEncerrados;
}

void JanelaTotem::montar()
{
    m_paginas = new QStackedLayout(this);
    m_paginas->setContentsMargins(0, 0, 0, 0);

    // --- the buttons
    m_inicio = new QWidget(this);
    m_inicio->setObjectName(QStringLiteral("inicio"));
    auto* v = new QVBoxLayout(m_inicio);
    auto* topo = new QHBoxLayout;
    m_logo = rotulo(m_inicio, QStringLiteral("logo"));
    m_logo->setAccessibleName(QStringLiteral("Logotipo"));
    m_cabecalho = rotulo(m_inicio, QStringLiteral("cabecalho"), Qt::AlignLeft | Qt::AlignVCenter);
    m_cabecalho->setText(m_ajustes.config.cabecalho);
    m_relogio = rotulo(m_inicio, QStringLiteral("relogio"), Qt::AlignRight | Qt::AlignVCenter);
    m_relogio->setWordWrap(false);
    topo->addWidget(m_logo);
    topo->addWidget(m_cabecalho, 1);
    topo->addWidget(m_relogio);
    if (!m_ajustes.config.logo.isEmpty()) {
        QPixmap logo(m_ajustes.config.logo);
        if (!logo.isNull())
            m_logo->setPixmap(logo);
        else
            qWarning("totem: o logotipo %s não pôde ser lido", qPrintable(m_ajustes.config.logo));
    }
    m_logo->setVisible(!m_logo->pixmap().isNull());
    v->addLayout(topo);

    m_titulo = rotulo(m_inicio, QStringLiteral("titulo"));
    m_titulo->setText(QStringLiteral("Toque no atendimento para retirar sua senha"));
    v->addWidget(m_titulo);

    // The groups Lei 10.048/2000 names (as Lei 14.626/2023 wrote it), and
    // apart from them the people aged 80 or more, whom the Estatuto da
    // Pessoa Idosa puts ahead of the other priority people.
    const QString grupos = QStringLiteral(
        "Pessoas com deficiência, com transtorno do espectro autista, idosos com 60 anos ou mais, "
        "gestantes, lactantes, pessoas com criança de colo, obesos, pessoas com mobilidade reduzida e "
        "doadores de sangue");
    m_escolhas = new QBoxLayout(QBoxLayout::LeftToRight);
    auto* escolhas = m_escolhas;
    m_prioridade = new QPushButton(QStringLiteral("Atendimento prioritário"), m_inicio);
    m_oitenta = new QPushButton(QStringLiteral("80 anos ou mais"), m_inicio);
    for (QPushButton* b : {m_prioridade, m_oitenta}) {
        b->setObjectName(QStringLiteral("prioridade"));
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setVisible(m_ajustes.config.prioridade);
        escolhas->addWidget(b, 1);
    }
    m_prioridade->setAccessibleName(QStringLiteral("Atendimento prioritário"));
    m_prioridade->setAccessibleDescription(grupos + QStringLiteral(": toque aqui e depois no atendimento"));
    m_oitenta->setAccessibleName(QStringLiteral("Atendimento prioritário, 80 anos ou mais"));
    m_oitenta->setAccessibleDescription(QStringLiteral(
        "Pessoas com 80 anos ou mais, atendidas antes dos outros prioritários: toque aqui e depois no "
        "atendimento"));
    v->addLayout(escolhas);
    // Under the buttons of the queue types, which keep the place they have
    // without priority.
    m_gruposPrioridade = rotulo(m_inicio, QStringLiteral("aviso"));
    m_gruposPrioridade->setText(QStringLiteral("Atendimento prioritário: ") + grupos.toLower() +
                                QStringLiteral("."));
    m_gruposPrioridade->setVisible(m_ajustes.config.prioridade);
    m_fimPrioridade = new QTimer(this);
    m_fimPrioridade->setSingleShot(true);
    m_fimPrioridade->setInterval(20000);
    connect(m_fimPrioridade, &QTimer::timeout, this, [this] {
        m_prioridade->setChecked(false);
        m_oitenta->setChecked(false);
    });
    for (QPushButton* b : {m_prioridade, m_oitenta}) {
        QPushButton* outro = b == m_prioridade ? m_oitenta : m_prioridade;
        connect(b, &QPushButton::toggled, this, [this, outro](bool marcado) {
            if (marcado) {
                outro->setChecked(false);
                m_fimPrioridade->start();
                if (m_disponivel)
                    definirEstado(QStringLiteral("Atendimento prioritário: agora toque no atendimento."),
                                  false);
            } else if (!outro->isChecked()) {
                m_fimPrioridade->stop();
            }
        });
    }

    m_areaBotoes = new QWidget(m_inicio);
    m_grade = new QGridLayout(m_areaBotoes);
    v->addWidget(m_areaBotoes, 1);
    v->addWidget(m_gruposPrioridade);

    m_estado = rotulo(m_inicio, QStringLiteral("estado"));
    m_estado->setProperty("alerta", false);
    m_estado->setAccessibleName(QStringLiteral("Estado do totem"));
    v->addWidget(m_estado);
    m_aviso = rotulo(m_inicio, QStringLiteral("aviso"));
    m_aviso->setAccessibleName(QStringLiteral("Aviso para a recepção"));
    v->addWidget(m_aviso);
    m_paginas->addWidget(m_inicio);

    // --- the ticket, large
    m_paginaBilhete = new QWidget(this);
    m_paginaBilhete->setObjectName(QStringLiteral("bilhete"));
    auto* vb = new QVBoxLayout(m_paginaBilhete);
    for (const char* nome : {"bTitulo", "bTipo", "bNumero", "bData", "bFrente", "bInstrucao", "bVoltar"}) {
        QLabel* l = rotulo(m_paginaBilhete, QString::fromLatin1(nome));
        vb->addWidget(l, QByteArray(nome) == "bNumero" ? 3 : 1);
        m_linhasBilhete << l;
    }
    m_linhasBilhete.last()->setText(QStringLiteral("Toque na tela para voltar"));
    m_paginaBilhete->installEventFilter(this);
    m_paginas->addWidget(m_paginaBilhete);

    // --- the administrator's PIN
    m_paginaPin = new QWidget(this);
    m_paginaPin->setObjectName(QStringLiteral("pin"));
    auto* vp = new QVBoxLayout(m_paginaPin);
    m_pinTitulo = rotulo(m_paginaPin, QStringLiteral("pinTitulo"));
    m_pinDigitos = rotulo(m_paginaPin, QStringLiteral("pinDigitos"));
    m_pinDigitos->setAccessibleName(QStringLiteral("PIN digitado"));
    vp->addWidget(m_pinTitulo);
    vp->addWidget(m_pinDigitos);
    auto* teclado = new QGridLayout;
    const QStringList teclas{QStringLiteral("1"),       QStringLiteral("2"), QStringLiteral("3"),
                             QStringLiteral("4"),       QStringLiteral("5"), QStringLiteral("6"),
                             QStringLiteral("7"),       QStringLiteral("8"), QStringLiteral("9"),
                             QStringLiteral("Apagar"),  QStringLiteral("0"), QStringLiteral("Sair"),
                             QStringLiteral("Cancelar")};
    for (int i = 0; i < teclas.size(); ++i) {
        auto* b = new QPushButton(teclas[i], m_paginaPin);
        b->setObjectName(QStringLiteral("tecla"));
        b->setFocusPolicy(Qt::NoFocus);
        b->setAccessibleName(teclas[i]);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(b, &QPushButton::clicked, this, [this, t = teclas[i]] { teclaPin(t); });
        if (i == 12)
            teclado->addWidget(b, 4, 0, 1, 3);
        else
            teclado->addWidget(b, i / 3, i % 3);
        m_teclas << b;
    }
    vp->addLayout(teclado, 1);
    m_paginas->addWidget(m_paginaPin);
    m_fimPin = new QTimer(this);
    m_fimPin->setSingleShot(true);
    m_fimPin->setInterval(30000);
    connect(m_fimPin, &QTimer::timeout, this, &JanelaTotem::voltarInicio);

    // A long press in the top left corner asks for the PIN; a short one, or
    // a child's hand sliding off, does nothing.
    m_canto = new QWidget(this);
    m_canto->setObjectName(QStringLiteral("canto"));
    m_canto->setAccessibleName(QStringLiteral("Canto do administrador"));
    m_canto->installEventFilter(this);
    m_pressao = new QTimer(this);
    m_pressao->setSingleShot(true);
    m_pressao->setInterval(m_ajustes.pressaoLongaMs);
    connect(m_pressao, &QTimer::timeout, this, &JanelaTotem::mostrarPin);

    auto* sair = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(sair, &QShortcut::activated, this, &JanelaTotem::encerrar);

    m_volta = new QTimer(this);
    m_volta->setSingleShot(true);
    connect(m_volta, &QTimer::timeout, this, &JanelaTotem::voltarInicio);
    m_limpaEstado = new QTimer(this);
    m_limpaEstado->setSingleShot(true);
    connect(m_limpaEstado, &QTimer::timeout, this, [this] {
        if (m_disponivel)
            definirEstado(QString(), false);
    });
    m_relogioTimer = new QTimer(this);
    m_relogioTimer->setInterval(1000);
    connect(m_relogioTimer, &QTimer::timeout, this, &JanelaTotem::atualizarRelogio);
    m_relogioTimer->start();
    atualizarRelogio();
    aplicarTamanhos();
}

void JanelaTotem::atualizarRelogio()
{
    m_relogio->setText(wallClockNow().toString(QStringLiteral("dd/MM/yyyy  HH:mm")));
}

// Rebuilds the service buttons only when the types or their names, in order, differ from those
// shown. After a mere reconnection the same buttons stay, along with their "emitindo" mark and
// last touch time, so a request still on its way finds its button again.
void JanelaTotem::montarBotoes(const QList<TipoOferecido>& tipos)
{
    bool iguais = tipos.size() == m_tipos.size();
    for (int i = 0; iguais && i < tipos.size(); ++i)
        iguais = tipos[i].tipo == m_tipos[i].tipo && tipos[i].nome == m_tipos[i].nome;
    if (iguais && !m_botoes.isEmpty())
        return;
    qDeleteAll(m_botoes);
    m_botoes.clear();
    // The keys are buttons just deleted. Left in place, an entry could match a new button created
    // at the same address and block its first touch.
    m_ultimoToque.clear();
    m_tipos = tipos;
    for (const TipoOferecido& t : tipos) {
        const QString nome = t.nome.isEmpty() ? QStringLiteral("Atendimento %1").arg(t.tipo) : t.nome;
        auto* b = new QPushButton(nome, m_areaBotoes);
        b->setObjectName(QStringLiteral("tipo"));
        b->setProperty("tipo", t.tipo);
        b->setProperty("emitindo", false);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        b->setAccessibleName(QStringLiteral("Senha para %1").arg(nome));
        b->setAccessibleDescription(t.apelido.isEmpty()
                                        ? QStringLiteral("Toque para retirar uma senha de %1").arg(nome)
                                        : QStringLiteral("Toque para retirar uma senha de %1; no painel, %2")
                                              .arg(nome, t.apelido.left(3)));
        connect(b, &QPushButton::clicked, this, [this, b, tipo = t.tipo] { tocar(b, tipo); });
        m_botoes << b;
    }
    dispor();
    aplicarTamanhos();
}

void JanelaTotem::dispor()
{
    while (m_grade->count() > 0)
        delete m_grade->takeAt(0);
    // Portrait screens take one column; landscape ones two, when there are
    // enough buttons to fill them.
    const int colunas = width() > height() && m_botoes.size() > 2 ? 2 : 1;
    // The two priority choices side by side do not fit a portrait screen's
    // width at their size: there, one above the other.
    m_escolhas->setDirection(width() > height() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    for (int i = 0; i < m_botoes.size(); ++i)
        m_grade->addWidget(m_botoes[i], i / colunas, i % colunas);
}

// Recomputes pixel sizes from the window and sets the style sheet again. It must run after
// dispor() or any change of buttons, since the font depends on how many rows they fill.
void JanelaTotem::aplicarTamanhos()
{
    // One unit is a pixel of a 1080-pixel-wide portrait screen, or of a
    // 1080-pixel-high landscape one.
    const double u = qMax(0.25, qMin(width(), height()) / 1080.0);
    // Rounds to the nearest pixel and applies a minimum. At u = 0.25, px(56, 28) computes 14 and
    // returns 28.
    auto px = [u](double tam, int minimo = 0) { return qMax(minimo, int(tam * u + 0.5)); };
    // The number of rows, rounded up for two columns under the same condition as in dispor(): five
    // buttons in landscape give (5 + 1) / 2 = 3. The two conditions must change together.
    const int linhasBotoes = qMax(1, (m_botoes.size() + (width() > height() && m_botoes.size() > 2 ? 1 : 0)) /
                                         (width() > height() && m_botoes.size() > 2 ? 2 : 1));
    // Text on the buttons is never below 48 px, however small the screen.
    const int fonteBotao = qMax(48, qMin(px(72), int(m_areaBotoes->height() / qMax(1, linhasBotoes) * 0.4)));
    m_grade->setSpacing(px(28));
    m_inicio->layout()->setContentsMargins(px(40), px(30), px(40), px(30));
    m_inicio->layout()->setSpacing(px(24));
    if (!m_logo->pixmap().isNull()) {
        // Read from the file again, because the label already holds a scaled copy; scaling that
        // one on every resize would lose quality each time.
        const QPixmap original(m_ajustes.config.logo);
        m_logo->setPixmap(original.scaled(px(220), px(140), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // The corner is in no layout, so it is placed by hand, at least 60 pixels a side, and raised
    // above the pages to receive the press.
    m_canto->setGeometry(0, 0, px(160, 60), px(160, 60));
    m_canto->raise();
    // Each arg() call fills the lowest marker still left, so the order of the calls below must
    // follow the numbering %1 to %11. A new size needs a new highest number or a shift of all that
    // follow.
    setStyleSheet(
        QStringLiteral(
            "QWidget#inicio, QWidget#pin { background: %1; }"
            "QLabel { color: #FFFFFF; font-family: 'Liberation Sans'; }"
            "QLabel#cabecalho { font-size: %3px; font-weight: bold; }"
            "QLabel#relogio { font-size: %4px; }"
            "QLabel#titulo { font-size: %5px; font-weight: bold; }"
            "QLabel#estado { font-size: %4px; font-weight: bold; padding: %6px; border-radius: %6px; }"
            "QLabel#estado[alerta=\"true\"] { background: #B00020; color: #FFFFFF; }"
            "QLabel#aviso { color: %2; font-size: %7px; }"
            "QPushButton { font-family: 'Liberation Sans'; font-weight: bold; border-radius: %6px; }"
            "QPushButton#tipo { background: %2; color: #000000; font-size: %8px; border: %9px solid %2; }"
            "QPushButton#tipo:pressed, QPushButton#tipo[emitindo=\"true\"] { background: #FFFFFF; "
            "border-color: #FFFFFF; }"
            "QPushButton#tipo:disabled { background: #3A3A3A; color: #BBBBBB; border-color: #3A3A3A; }"
            "QPushButton#prioridade { background: %1; color: #FFFFFF; font-size: %4px; "
            "border: %9px solid #FFFFFF; padding: %6px; }"
            "QPushButton#prioridade:checked { background: #FFFFFF; color: #000000; }"
            "QPushButton#prioridade:disabled { color: #BBBBBB; border-color: #777777; }"
            "QPushButton#tecla { background: #FFFFFF; color: #000000; font-size: %4px; "
            "min-height: %10px; }"
            "QWidget#bilhete { background: #FFFFFF; }"
            "QWidget#bilhete QLabel { color: #000000; font-size: %4px; }"
            "QWidget#bilhete QLabel#bTipo { font-size: %5px; font-weight: bold; }"
            "QWidget#bilhete QLabel#bNumero { font-size: %11px; font-weight: bold; }"
            "QWidget#bilhete QLabel#bInstrucao { font-weight: bold; }"
            "QLabel#pinDigitos { font-size: %5px; letter-spacing: 8px; }")
            .arg(QLatin1String(kFundo), QLatin1String(kBotao))
            .arg(px(56, 28))
            .arg(px(48, 36))
            .arg(px(64, 40))
            .arg(px(20, 8))
            .arg(px(34, 24))
            .arg(fonteBotao)
            .arg(px(6, 3))
            .arg(px(110, 48))
            .arg(px(340, 120)));
}

void JanelaTotem::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    dispor();
    aplicarTamanhos();
}

bool JanelaTotem::eventFilter(QObject* o, QEvent* e)
{
    if (o == m_canto) {
        if (e->type() == QEvent::MouseButtonPress) {
            if (!m_ajustes.config.pin.isEmpty())
                m_pressao->start();
            return true;
        }
        if (e->type() == QEvent::MouseButtonRelease) {
            m_pressao->stop();
            return true;
        }
    }
    if (o == m_paginaBilhete && e->type() == QEvent::MouseButtonRelease) {
        // The second touch of a double tap comes in the moment after the
        // ticket appears: it must not take the ticket away unread.
        if (m_relogioToques.elapsed() - m_bilheteMostradoEm >= m_ajustes.bilheteSurdoMs)
            voltarInicio();
        return true;
    }
    return QWidget::eventFilter(o, e);
}

QString JanelaTotem::textoEstado() const
{
    return m_estado->text();
}

QString JanelaTotem::textoAviso() const
{
    return m_aviso->text();
}

bool JanelaTotem::mostrandoBilhete() const
{
    return m_paginas->currentWidget() == m_paginaBilhete;
}

bool JanelaTotem::mostrandoPin() const
{
    return m_paginas->currentWidget() == m_paginaPin;
}

// The lines are joined in the order of montar(), including the fixed "touch to go back" line at
// the end.
QString JanelaTotem::textoBilhete() const
{
    QStringList linhas;
    for (QLabel* l : m_linhasBilhete)
        linhas << l->text();
    return linhas.join(u'\n');
}

// The one place that writes the status label. An empty text hides it, so no empty padded box
// remains. The style is applied again only when the alert flag changes, and assistive technology
// is notified of each non-empty text.
void JanelaTotem::definirEstado(const QString& texto, bool alerta)
{
    m_estado->setText(texto);
    if (m_estado->property("alerta").toBool() != alerta) {
        m_estado->setProperty("alerta", alerta);
        repolir(m_estado);
    }
    m_estado->setVisible(!texto.isEmpty());
    if (!texto.isEmpty()) {
        QAccessibleEvent ev(m_estado, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&ev);
    }
}

void JanelaTotem::aoDisponivel(const QList<TipoOferecido>& tipos)
{
    m_disponivel = true;
    montarBotoes(tipos);
    for (QPushButton* b : m_botoes)
        b->setEnabled(true);
    m_prioridade->setEnabled(true);
    m_oitenta->setEnabled(true);
    if (tipos.isEmpty()) {
        definirEstado(ServicoEmissao::textoIndisponivel(), true);
        m_aviso->setText(
            QStringLiteral("Nenhum dos tipos de fila da configuração está cadastrado (fila-admin tipos)."));
    } else {
        definirEstado(QString(), false);
        if (m_aviso->text().startsWith(QStringLiteral("Nenhum")))
            m_aviso->setText(m_avisoImpressora);
    }
    emit disponibilidadeMudou(!tipos.isEmpty());
}

void JanelaTotem::aoIndisponivel()
{
    const bool mudou = m_disponivel;
    m_disponivel = false;
    for (QPushButton* b : m_botoes)
        b->setEnabled(false);
    for (QPushButton* b : {m_prioridade, m_oitenta}) {
        b->setEnabled(false);
        b->setChecked(false);
    }
    definirEstado(ServicoEmissao::textoIndisponivel(), true);
    if (mudou)
        emit disponibilidadeMudou(false);
}

void JanelaTotem::tocar(QPushButton* botao, int tipo)
{
    if (!m_disponivel || !m_emissao)
        return;
    const qint64 agora = m_relogioToques.elapsed();
    // A second touch of the same button soon after, or while its ticket is on
    // its way, issues nothing: a child pressing the screen over and over
    // takes one ticket.
    const auto ultimo = m_ultimoToque.constFind(botao);
    if ((ultimo != m_ultimoToque.cend() && agora - *ultimo < m_ajustes.config.intervaloMs) ||
        botao->property("emitindo").toBool())
        return;
    m_ultimoToque[botao] = agora;
    const int pedido = ++m_proximoPedido;
    const int nivel = !m_prioridade->isVisible()  ? 0
                      : m_oitenta->isChecked()    ? TicketPriority::AgedEighty
                      : m_prioridade->isChecked() ? TicketPriority::ByLaw
                                                  : 0;
    m_pedidos.insert(pedido, Pedido{tipo, nivel, botao});
    // The answer the person sees at once, before the server is asked.
    botao->setProperty("emitindo", true);
    repolir(botao);
    definirEstado(QStringLiteral("Emitindo sua senha de %1…").arg(botao->text()), false);
    m_limpaEstado->stop();
    m_prioridade->setChecked(false);
    m_oitenta->setChecked(false);
    QMetaObject::invokeMethod(m_emissao, "emitirNivel", Qt::QueuedConnection, Q_ARG(int, pedido),
                              Q_ARG(int, tipo), Q_ARG(int, nivel));
}

void JanelaTotem::aoEmitida(int pedido, const IssuedTicket& s)
{
    const Pedido p = m_pedidos.value(pedido);
    Bilhete b;
    b.cabecalho = m_ajustes.config.cabecalho;
    b.tipo = QStringLiteral("Atendimento %1").arg(s.type);
    for (const TipoOferecido& t : std::as_const(m_tipos))
        if (t.tipo == s.type) {
            b.tipo = t.nome.isEmpty() ? b.tipo : t.nome;
            b.apelido = t.apelido;
        }
    b.senha = s.number;
    b.prioridade = s.priority;
    b.emitidaEm = s.issuedAt;
    b.aFrente = s.waitingAhead;
    m_bilhetes.insert(pedido, b);
    if (m_impressao->tipo() == ConfigTotem::Impressora::Nenhuma) {
        aoImpresso(pedido, ResultadoImpressao{});
        return;
    }
    if (p.botao && m_botoes.contains(p.botao))
        definirEstado(QStringLiteral("Imprimindo sua senha %1…").arg(b.numero()), false);
    QMetaObject::invokeMethod(m_impressao, "imprimir", Qt::QueuedConnection, Q_ARG(int, pedido),
                              Q_ARG(Bilhete, b));
}

void JanelaTotem::aoImpresso(int pedido, const ResultadoImpressao& r)
{
    const Pedido p = m_pedidos.take(pedido);
    const Bilhete b = m_bilhetes.take(pedido);
    if (p.botao && m_botoes.contains(p.botao)) {
        p.botao->setProperty("emitindo", false);
        repolir(p.botao);
    }
    if (m_impressao->tipo() != ConfigTotem::Impressora::Nenhuma)
        mostrarAvisoImpressora(r);
    if (m_disponivel)
        definirEstado(QString(), false);
    mostrarBilhete(pedido, b, r.impresso);
}

void JanelaTotem::mostrarAvisoImpressora(const ResultadoImpressao& r)
{
    // The public reads this line too: it says in words what the reception
    // must do; the address and the system's words go to the log.
    auto frase = [](QString s) {
        if (!s.isEmpty())
            s[0] = s[0].toUpper();
        return s + u'.';
    };
    if (!r.impresso)
        m_avisoImpressora =
            QStringLiteral("As senhas não estão sendo impressas. ") +
            frase(r.recepcao.isEmpty()
                      ? QStringLiteral(
                            "a impressora não imprimiu a senha: verifique se está ligada e com papel")
                      : r.recepcao);
    else
        m_avisoImpressora = r.recepcao.isEmpty() ? QString() : frase(r.recepcao);
    m_aviso->setText(m_avisoImpressora);
    const QString registro = r.impresso && r.aviso.isEmpty() ? QString() : r.aviso;
    if (registro != m_ultimoAvisoRegistrado) {
        if (registro.isEmpty())
            qInfo("totem: impressora: voltou a responder");
        else
            qWarning("totem: impressora: %s", qPrintable(registro));
        m_ultimoAvisoRegistrado = registro;
    }
}

// Ends a request that produced no ticket. The error shows for 6 seconds, unless the service is
// unavailable, when that message stays instead. The reason is not shown to the person; it goes out
// with the signal.
void JanelaTotem::aoRecusada(int pedido, const QString& motivo)
{
    const Pedido p = m_pedidos.take(pedido);
    if (p.botao && m_botoes.contains(p.botao)) {
        p.botao->setProperty("emitindo", false);
        repolir(p.botao);
        // A refused ticket may be asked for again at once.
        m_ultimoToque.remove(p.botao);
    }
    if (m_disponivel) {
        definirEstado(QStringLiteral("Não foi possível emitir a senha. Toque de novo ou procure a recepção."),
                      true);
        m_limpaEstado->start(6000);
    }
    emit pedidoRecusado(pedido, motivo);
}

void JanelaTotem::mostrarBilhete(int pedido, const Bilhete& b, bool impresso)
{
    const QString titulo = impresso ? QStringLiteral("Sua senha foi impressa") : QStringLiteral("Sua senha");
    m_linhasBilhete[0]->setText(b.cabecalho.isEmpty() ? titulo : b.cabecalho + u'\n' + titulo);
    m_linhasBilhete[1]->setText(b.linhaTipo());
    m_linhasBilhete[2]->setText(b.numero());
    m_linhasBilhete[3]->setText(b.dataHora());
    m_linhasBilhete[4]->setText(b.linhaAFrente());
    m_linhasBilhete[5]->setText(impresso
                                    ? QStringLiteral("Retire a senha impressa abaixo.")
                                    : QStringLiteral("Anote o número da sua senha e aguarde ser chamado."));
    m_paginaBilhete->setAccessibleName(QStringLiteral("Sua senha: %1, %2").arg(b.numero(), b.linhaTipo()));
    m_paginas->setCurrentWidget(m_paginaBilhete);
    m_bilheteMostradoEm = m_relogioToques.elapsed();
    m_canto->raise();
    m_volta->start(impresso ? m_ajustes.mostraImpressoMs : m_ajustes.mostraNaoImpressoMs);
    emit bilheteMostrado(pedido, b, impresso);
}

// The common way back from the ticket and the keypad, by touch, key or timeout. Both page timers
// are stopped so that neither fires later on another page, and the typed digits are dropped.
void JanelaTotem::voltarInicio()
{
    m_volta->stop();
    m_fimPin->stop();
    m_pinDigitado.clear();
    m_paginas->setCurrentWidget(m_inicio);
    m_canto->raise();
}

void JanelaTotem::mostrarPin()
{
    m_pinDigitado.clear();
    m_pinDigitos->setText(QString());
    m_pinTitulo->setText(QStringLiteral("PIN do administrador para fechar o totem"));
    m_paginas->setCurrentWidget(m_paginaPin);
    m_canto->raise();
    m_fimPin->start();
}

// Handles one key, named by its text. Each key renews the 30 second limit; this comes first so
// that voltarInicio() can still stop the timer when the keypad closes.
void JanelaTotem::teclaPin(const QString& tecla)
{
    m_fimPin->start();
    if (tecla == u"Cancelar") {
        voltarInicio();
    } else if (tecla == u"Apagar") {
        m_pinDigitado.chop(1);
    } else if (tecla == u"Sair") {
        // After three wrong PINs the keypad closes; the corner opens it again.
        if (conferePin(m_ajustes.config.pin, m_pinDigitado)) {
            m_pinErros = 0;
            emit encerrar();
            return;
        }
        m_pinDigitado.clear();
        m_pinTitulo->setText(QStringLiteral("PIN incorreto"));
        // The count is not reset by "Cancelar" or by the timeout, so wrong PINs add up across
        // openings until a right one or the third error.
        if (++m_pinErros >= 3) {
            m_pinErros = 0;
            voltarInicio();
            return;
        }
    } else if (m_pinDigitado.size() < 12) {
        m_pinDigitado += tecla;
    }
    // Shows one dot for each digit, not the digits themselves.
    m_pinDigitos->setText(QString(m_pinDigitado.size(), QChar(0x25CF)));
}

// Clicks the keys one by one, so the digits pass through teclaPin() like real touches. A character
// that matches no key is skipped, and the keys with words can't match a single character.
void JanelaTotem::digitarPin(const QString& digitos)
{
    for (QChar c : digitos)
        for (QPushButton* b : std::as_const(m_teclas))
            if (b->text() == QString(c))
                b->click();
}
