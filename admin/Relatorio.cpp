// relatorio: a day of tickets in numbers, per queue type and per desk.

#include "Relatorio.h"

#include "Comandos.h"
#include "Comum.h"
#include "FileAccess.h"
#include "TicketStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSaveFile>

#include <QSet>
#include <QTextStream>
#include <cerrno>

#include <algorithm>
#include <cmath>

namespace numeros {

std::optional<qint64> posto(const QList<qint64>& ordenados, double fracao)
{
    if (ordenados.isEmpty())
        return std::nullopt;
    const qsizetype k =
        std::max<qsizetype>(1, qsizetype(std::ceil(fracao * double(ordenados.size()) - 1e-9)));
    return ordenados[std::min(k, ordenados.size()) - 1];
}

std::optional<qint64> Numeros::mediana() const
{
    return posto(esperas, 0.5);
}

std::optional<qint64> Numeros::p90() const
{
    return posto(esperas, 0.9);
}

std::optional<qint64> Numeros::maxima() const
{
    return esperas.isEmpty() ? std::nullopt : std::optional<qint64>(esperas.last());
}

namespace {

void contar(Numeros& n, const Senha& s, bool emitida)
{
    if (emitida)
        ++n.emitidas;
    if (s.chamada.isValid())
        ++n.chamadas;
    if (s.status == TicketStatus::DidNotCome)
        ++n.naoCompareceram;
    if (s.status == TicketStatus::BackInQueue)
        ++n.emRetorno;
    // A station whose clock runs behind the issuer's would give a negative
    // wait; it says nothing about the wait and is left out.
    if (s.espera && *s.espera >= 0)
        n.esperas << *s.espera;
}

void ordenar(Numeros& n)
{
    std::sort(n.esperas.begin(), n.esperas.end());
}

} // namespace

namespace {

// Desks and selections are text: "10" after "9", as people count them.
void ordenarPorChave(QList<Numeros>& l)
{
    std::sort(l.begin(), l.end(), [](const Numeros& a, const Numeros& b) {
        bool okA = false, okB = false;
        const qint64 na = a.chave.toLongLong(&okA), nb = b.chave.toLongLong(&okB);
        if (okA != okB)
            return okA;
        return okA ? na < nb : a.chave < b.chave;
    });
}

void porGuicheAnunciado(Dia& d, const QList<Senha>& senhas, const Registro& r)
{
    d.comRegistro = true;
    d.mensagens = r.mensagens;
    d.linhasDeChamada = int(r.chamadas.size()) + r.outroDia;
    d.semSenha = r.outroDia;
    QHash<QPair<qint64, QString>, QSet<int>> porChave;
    for (int i = 0; i < senhas.size(); ++i)
        for (const QString& c : senhas[i].codigos)
            porChave[{senhas[i].numero, c}].insert(i);
    QMap<qint64, Numeros> guiches;
    QMap<int, qint64> ultimo; // ticket -> the desk of its last announcement
    // The log is in the order the calls came, so the last line of a ticket is its last call.
    for (const Anuncio& a : r.chamadas) {
        const QSet<int> s = porChave.value({a.senha, a.tipo});
        if (s.isEmpty()) {
            ++d.semSenha;
        } else if (s.size() > 1) {
            ++d.ambiguas;
        } else {
            ++d.casadas;
            ++guiches[a.guiche].anuncios;
            ultimo[*s.begin()] = a.guiche;
        }
    }
    for (auto it = ultimo.cbegin(); it != ultimo.cend(); ++it) {
        const Senha& s = senhas[it.key()];
        Numeros& g = guiches[it.value()];
        // Announced is called, whatever the row says now.
        ++g.chamadas;
        if (s.status == TicketStatus::DidNotCome)
            ++g.naoCompareceram;
        if (s.status == TicketStatus::BackInQueue)
            ++g.emRetorno;
        if (s.espera && *s.espera >= 0)
            g.esperas << *s.espera;
    }
    for (auto it = guiches.begin(); it != guiches.end(); ++it) {
        it->chave = QString::number(it.key());
        it->nome = QStringLiteral("Guichê %1").arg(it.key());
        ordenar(*it);
        d.porGuiche << *it;
    }
}

} // namespace

Dia calcular(const QDate& dia, const QList<Senha>& senhas, const QMap<int, QString>& nomes,
             const Registro* registro)
{
    Dia d;
    d.dia = dia;
    d.geradoEm = QDateTime::currentDateTime();
    QMap<qint64, Numeros> tipos;
    QMap<QString, Numeros> selecoes;
    d.total.chave = QStringLiteral("total");
    d.total.nome = QStringLiteral("Todos");
    for (const Senha& s : senhas) {
        const qint64 tipo = s.tipo.isNull() ? -1 : s.tipo.toLongLong();
        Numeros& t = tipos[tipo];
        if (t.chave.isEmpty()) {
            t.chave = tipo < 0 ? QString() : QString::number(tipo);
            t.nome = nomes.value(int(tipo), QStringLiteral("(tipo sem cadastro)"));
        }
        contar(t, s, true);
        contar(d.total, s, true);
        if (!s.selecao.isEmpty()) {
            Numeros& g = selecoes[s.selecao];
            if (g.chave.isEmpty()) {
                g.chave = s.selecao;
                bool ok = false;
                const int n = s.selecao.toInt(&ok);
                // The station's setting names a queue type, or 0 for all of them.
                g.nome = ok && n == 0              ? QStringLiteral("0 (todos os tipos)")
                         : ok && nomes.contains(n) ? QStringLiteral("%1 (%2)").arg(s.selecao, nomes.value(n))
                                                   : s.selecao;
            }
            contar(g, s, false);
        }
        if (s.emitida.isValid() && s.emitida.date() == dia)
            ++d.emitidasPorHora[size_t(s.emitida.time().hour())];
        if (s.chamada.isValid() && s.chamada.date() == dia)
            ++d.chamadasPorHora[size_t(s.chamada.time().hour())];
    }
    for (Numeros& n : tipos)
        ordenar(n), d.porTipo << n;
    for (Numeros& n : selecoes)
        ordenar(n), d.porSelecao << n;
    ordenar(d.total);
    ordenarPorChave(d.porSelecao);
    if (registro)
        porGuicheAnunciado(d, senhas, *registro);
    return d;
}

// --- the display's log ----------------------------------------------------------

namespace {

// One line of the display's CSV: fields separated by commas, a field with a
// comma, a quote or blanks at its ends in quotes with its quotes doubled.
QStringList camposCsv(const QString& linha)
{
    QStringList r;
    QString campo;
    bool aspas = false;
    for (qsizetype i = 0; i < linha.size(); ++i) {
        const QChar c = linha[i];
        if (aspas) {
            if (c == u'"' && i + 1 < linha.size() && linha[i + 1] == u'"')
                campo += c, ++i;
            else if (c == u'"')
                aspas = false;
            else
                campo += c;
        } else if (c == u'"') {
            aspas = true;
        } else if (c == u',') {
            r << campo;
            campo.clear();
        } else {
            campo += c;
        }
    }
    r << campo;
    return r;
}

} // namespace

bool lerRegistro(const QString& arquivo, const QDate& dia, Registro& r, QString& erro)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        const fileaccess::Unreadable u = fileaccess::unreadable(arquivo);
        erro = u.isEmpty() ? QStringLiteral("o registro do painel \"%1\" não existe").arg(arquivo)
                           : QStringLiteral("não foi possível ler o registro do painel: %1").arg(u.text());
        return false;
    }
    QByteArray b = f.readAll();
    if (b.startsWith("\xEF\xBB\xBF"))
        b.remove(0, 3);
    const QStringList linhas = QString::fromUtf8(b).split(QLatin1Char('\n'));
    if (linhas.isEmpty() ||
        !linhas.first().startsWith(QLatin1String("data_hora,endereco,guiche,senha,tipo,"))) {
        erro = QStringLiteral("\"%1\" não é um registro de chamadas do painel").arg(arquivo);
        return false;
    }
    for (qsizetype i = 1; i < linhas.size(); ++i) {
        QString l = linhas[i];
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        if (l.isEmpty())
            continue;
        const QStringList c = camposCsv(l);
        const QDateTime quando = QDateTime::fromString(c.value(0), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        bool okGuiche = false, okSenha = false;
        Anuncio a;
        a.quando = quando;
        a.guiche = c.value(2).toLongLong(&okGuiche);
        a.senha = c.value(3).toLongLong(&okSenha);
        a.tipo = c.value(4);
        if (c.size() < 7 || !quando.isValid() || !okGuiche || !okSenha) {
            ++r.mensagens;
            continue;
        }
        if (quando.date() != dia) {
            ++r.outroDia;
            continue;
        }
        r.chamadas << a;
    }
    return true;
}

// --- writing -----------------------------------------------------------------

namespace {

QString duracao(std::optional<qint64> s)
{
    if (!s)
        return QStringLiteral("—");
    const qint64 h = *s / 3600, m = (*s % 3600) / 60, sec = *s % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar(u'0')).arg(sec, 2, 10, QChar(u'0'));
    return QStringLiteral("%1:%2").arg(m).arg(sec, 2, 10, QChar(u'0'));
}

QString esc(const QString& s)
{
    return s.toHtmlEscaped();
}

} // namespace

Escala escalaRedonda(int maior)
{
    // Steps of 1, 2 or 5 times a power of ten, at most five of them above 0:
    // a scale read at a glance.
    int potencia = 1;
    for (;;) {
        for (const int m : {1, 2, 5}) {
            const int passo = m * potencia;
            if (std::max(1, maior) <= passo * 5)
                return {passo, (std::max(1, maior) + passo - 1) / passo * passo};
        }
        potencia *= 10;
    }
}

namespace {

// Calls and issues per hour, side by side, over the hours that had any.
QString graficoPorHora(const Dia& d)
{
    int primeira = 24, ultima = -1, maior = 1;
    for (int h = 0; h < 24; ++h) {
        if (d.emitidasPorHora[size_t(h)] || d.chamadasPorHora[size_t(h)]) {
            primeira = std::min(primeira, h);
            ultima = std::max(ultima, h);
        }
        maior = std::max({maior, d.emitidasPorHora[size_t(h)], d.chamadasPorHora[size_t(h)]});
    }
    if (ultima < 0)
        return QStringLiteral("<p class=\"nada\">Nenhuma senha neste dia.</p>");
    const int horas = ultima - primeira + 1;
    const int largura = 680, altura = 220, esq = 40, base = 190, topo = 20;
    const double passo = double(largura - esq - 10) / horas;
    const double barra = std::min(22.0, passo * 0.38);
    QString svg;
    QTextStream o(&svg);
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << largura << ' ' << altura
      << "\" role=\"img\" aria-label=\"Senhas emitidas e chamadas por hora\">";
    // A scale line at each round step up to the top of the scale, which the
    // bars are drawn against.
    const Escala escala = escalaRedonda(maior);
    maior = escala.topo;
    for (int v = 0; v <= escala.topo; v += escala.passo) {
        const double y = base - (base - topo) * (double(v) / maior);
        o << "<line x1=\"" << esq << "\" y1=\"" << y << "\" x2=\"" << largura - 10 << "\" y2=\"" << y
          << "\" class=\"grade\"/><text x=\"" << esq - 6 << "\" y=\"" << y + 4 << "\" class=\"eixo\" "
          << "text-anchor=\"end\">" << v << "</text>";
    }
    for (int i = 0; i < horas; ++i) {
        const int h = primeira + i;
        const double x = esq + passo * i + passo / 2;
        const int e = d.emitidasPorHora[size_t(h)], c = d.chamadasPorHora[size_t(h)];
        const double he = (base - topo) * double(e) / maior, hc = (base - topo) * double(c) / maior;
        o << "<rect x=\"" << x - barra - 1 << "\" y=\"" << base - he << "\" width=\"" << barra
          << "\" height=\"" << he << "\" class=\"emitidas\"><title>" << h << "h: " << e
          << " emitidas</title></rect>";
        o << "<rect x=\"" << x + 1 << "\" y=\"" << base - hc << "\" width=\"" << barra << "\" height=\"" << hc
          << "\" class=\"chamadas\"><title>" << h << "h: " << c << " chamadas</title></rect>";
        o << "<text x=\"" << x << "\" y=\"" << base + 16 << "\" class=\"eixo\" text-anchor=\"middle\">"
          << QStringLiteral("%1h").arg(h, 2, 10, QChar(u'0')) << "</text>";
    }
    o << "<line x1=\"" << esq << "\" y1=\"" << base << "\" x2=\"" << largura - 10 << "\" y2=\"" << base
      << "\" class=\"base\"/></svg>";
    return svg;
}

// Median and 90th percentile of the wait per queue type, as bars on one scale.
QString graficoEspera(const Dia& d)
{
    QList<const Numeros*> comEspera;
    qint64 maior = 1;
    for (const Numeros& n : d.porTipo) {
        if (n.esperas.isEmpty())
            continue;
        comEspera << &n;
        maior = std::max(maior, *n.p90());
    }
    if (comEspera.isEmpty())
        return QStringLiteral("<p class=\"nada\">Nenhuma chamada neste dia.</p>");
    const int largura = 680, rotulo = 170, linha = 34, topo = 8;
    const int altura = topo + linha * int(comEspera.size()) + 24;
    const double escala = double(largura - rotulo - 110) / double(maior); // room for the figures
    QString svg;
    QTextStream o(&svg);
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << largura << ' ' << altura
      << "\" role=\"img\" aria-label=\"Espera por tipo de fila\">";
    for (int i = 0; i < comEspera.size(); ++i) {
        const Numeros& n = *comEspera[i];
        const int y = topo + linha * i;
        const double wp = double(*n.p90()) * escala, wm = double(*n.mediana()) * escala;
        o << "<text x=\"" << rotulo - 8 << "\" y=\"" << y + 17 << "\" class=\"rotulo\" text-anchor=\"end\">"
          << esc(n.nome.left(24)) << "</text>";
        o << "<rect x=\"" << rotulo << "\" y=\"" << y + 4 << "\" width=\"" << wp
          << "\" height=\"18\" class=\"p90\">"
          << "<title>percentil 90: " << duracao(n.p90()) << "</title></rect>";
        o << "<rect x=\"" << rotulo << "\" y=\"" << y + 8 << "\" width=\"" << wm
          << "\" height=\"10\" class=\"mediana\">"
          << "<title>mediana: " << duracao(n.mediana()) << "</title></rect>";
        o << "<text x=\"" << rotulo + wp + 6 << "\" y=\"" << y + 17 << "\" class=\"eixo\">"
          << duracao(n.mediana()) << " / " << duracao(n.p90()) << "</text>";
    }
    const int yl = topo + linha * int(comEspera.size()) + 14;
    o << "<rect x=\"" << rotulo << "\" y=\"" << yl - 9 << "\" width=\"14\" height=\"10\" class=\"mediana\"/>"
      << "<text x=\"" << rotulo + 20 << "\" y=\"" << yl << "\" class=\"eixo\">mediana</text>"
      << "<rect x=\"" << rotulo + 100 << "\" y=\"" << yl - 9
      << "\" width=\"14\" height=\"10\" class=\"p90\"/>"
      << "<text x=\"" << rotulo + 120 << "\" y=\"" << yl << "\" class=\"eixo\">percentil 90</text></svg>";
    return svg;
}

QString tabela(const QString& titulo, const QString& coluna, const QList<Numeros>& linhas,
               const Numeros* total, bool comEmitidas, bool comAnuncios = false)
{
    QString t;
    QTextStream o(&t);
    o << "<h2>" << esc(titulo) << "</h2><table><thead><tr><th class=\"texto\">" << esc(coluna) << "</th>";
    if (comEmitidas)
        o << "<th>Emitidas</th>";
    if (comAnuncios)
        o << "<th>Anúncios</th>";
    o << "<th>Chamadas</th><th>Não compareceram</th><th>Em retorno</th>"
      << "<th>Espera mediana</th><th>Percentil 90</th><th>Máxima</th></tr></thead><tbody>";
    const auto linha = [&](const Numeros& n, bool soma) {
        o << (soma ? "<tr class=\"total\">" : "<tr>") << "<td class=\"texto\">" << esc(n.nome) << "</td>";
        if (comEmitidas)
            o << "<td>" << n.emitidas << "</td>";
        if (comAnuncios)
            o << "<td>" << n.anuncios << "</td>";
        o << "<td>" << n.chamadas << "</td><td>" << n.naoCompareceram << "</td><td>" << n.emRetorno
          << "</td><td>" << duracao(n.mediana()) << "</td><td>" << duracao(n.p90()) << "</td><td>"
          << duracao(n.maxima()) << "</td></tr>";
    };
    for (const Numeros& n : linhas)
        linha(n, false);
    if (total)
        linha(*total, true);
    if (linhas.isEmpty())
        o << "<tr><td class=\"texto\" colspan=\"9\">Nenhuma.</td></tr>";
    o << "</tbody></table>";
    return t;
}

const char* const kEstilo = R"(
@page { size: A4; margin: 14mm; }
* { box-sizing: border-box; }
body { font-family: "Liberation Sans", Arial, Helvetica, sans-serif; color: #1d2733; margin: 0 auto;
       max-width: 182mm; padding: 8mm 0; font-size: 10.5pt; }
h1 { font-size: 17pt; margin: 0 0 2pt; }
h2 { font-size: 12.5pt; margin: 16pt 0 5pt; border-bottom: 1.5pt solid #2f5d8a; padding-bottom: 2pt; }
.sub { color: #5a6572; margin: 0 0 10pt; font-size: 9.5pt; }
.cartoes { display: flex; gap: 6pt; margin: 8pt 0; }
.cartao { flex: 1; border: 1pt solid #c9d3dd; border-radius: 4pt; padding: 5pt 7pt; }
.cartao b { display: block; font-size: 16pt; }
.cartao span { color: #5a6572; font-size: 8.5pt; }
table { border-collapse: collapse; width: 100%; font-size: 9.5pt; }
th, td { padding: 3pt 5pt; text-align: right; border-bottom: 0.5pt solid #d5dde5; }
th { background: #eef2f6; font-weight: bold; }
.texto { text-align: left; }
tr.total td { font-weight: bold; border-top: 1pt solid #2f5d8a; }
svg { width: 100%; height: auto; display: block; }
svg .grade { stroke: #e3e8ee; stroke-width: 1; }
svg .base { stroke: #7b8794; stroke-width: 1; }
svg .eixo { font-size: 11px; fill: #4a5561; }
svg .rotulo { font-size: 12px; fill: #1d2733; }
svg .emitidas { fill: #9fb8d3; }
svg .chamadas { fill: #2f5d8a; }
svg .p90 { fill: #f0c27b; }
svg .mediana { fill: #c0662a; }
.legenda { font-size: 9pt; color: #4a5561; margin: 2pt 0 0; }
.legenda i { display: inline-block; width: 10pt; height: 8pt; margin: 0 3pt 0 8pt; }
.nota { font-size: 8.5pt; color: #5a6572; margin-top: 14pt; }
.nada { color: #5a6572; }
section { break-inside: avoid; page-break-inside: avoid; }
@media print { body { padding: 0; max-width: none; font-size: 9.5pt; } h2 { break-after: avoid; margin-top: 10pt; }
               svg { max-height: 62mm; } .cartoes { margin: 4pt 0; } }
)";

} // namespace

QString html(const Dia& d)
{
    const QString data = d.dia.toString(QStringLiteral("dd/MM/yyyy"));
    QString h;
    QTextStream o(&h);
    o << "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
      << "<title>Controle de Fila — " << data << "</title><style>" << kEstilo << "</style></head><body>";
    o << "<h1>Controle de Fila — o dia " << data << " em números</h1><p class=\"sub\">Banco " << esc(d.banco)
      << " · gerado em " << d.geradoEm.toString(QStringLiteral("dd/MM/yyyy HH:mm")) << "</p>";
    o << "<div class=\"cartoes\">";
    const auto cartao = [&](const QString& valor, const char* rotulo) {
        o << "<div class=\"cartao\"><b>" << valor << "</b><span>" << rotulo << "</span></div>";
    };
    cartao(QString::number(d.total.emitidas), "senhas emitidas");
    cartao(QString::number(d.total.chamadas), "chamadas");
    cartao(QString::number(d.total.naoCompareceram), "não compareceram");
    cartao(QString::number(d.total.emRetorno), "em retorno");
    cartao(duracao(d.total.mediana()), "espera mediana");
    o << "</div>";
    o << "<section><h2>Senhas emitidas e chamadas por hora</h2>" << graficoPorHora(d)
      << "<p class=\"legenda\"><i style=\"background:#9fb8d3\"></i>emitidas<i "
         "style=\"background:#2f5d8a\"></i>"
         "chamadas</p></section>";
    o << "<section>"
      << tabela(QStringLiteral("Por tipo de fila"), QStringLiteral("Tipo"), d.porTipo, &d.total, true)
      << "</section>";
    o << "<section><h2>Espera da emissão à chamada, por tipo</h2>" << graficoEspera(d) << "</section>";
    o << "<section>";
    if (d.comRegistro) {
        o << tabela(QStringLiteral("Por guichê, pelos anúncios do painel"), QStringLiteral("Guichê"),
                    d.porGuiche, nullptr, false, true)
          << "<p class=\"legenda\">Registro do painel: " << d.linhasDeChamada << " chamada(s) anunciada(s), "
          << d.casadas << " com a sua senha do dia; " << d.semSenha
          << " sem senha do dia com esse número e tipo e " << d.ambiguas
          << " com mais de uma, não contadas em guichê nenhum; " << d.mensagens
          << " mensagem(ns) que não são chamadas.</p>";
    } else {
        o << "<h2>Por guichê</h2><p class=\"nada\">Os números por guichê vêm do registro de chamadas do "
             "painel: dê a pasta dele com --registro.</p>";
    }
    o << "</section>";
    o << "<section>"
      << tabela(QStringLiteral("Por seleção da estação"), QStringLiteral("Seleção"), d.porSelecao, nullptr,
                false)
      << "</section>";
    o << "<p class=\"nota\">Emitidas: senhas do dia (coluna DATA). Chamadas: senhas com hora de chamada "
         "(DATAUSER2); "
         "cada senha conta uma vez, pela última chamada. Não compareceram e em retorno: a situação atual das "
         "senhas "
         "(STATUS 2 e 3). Espera: da emissão (DATAUSER1) à última chamada; mediana e percentil 90 pelo posto "
         "mais "
         "próximo (o valor abaixo do qual ficam metade, ou 90%, das esperas). Guichê: o do anúncio no "
         "registro do painel; cada senha conta uma vez, pelo último anúncio, casada com a senha do dia de "
         "mesmo número e mesmo apelido. Anúncios: todos os do guichê, repetições incluídas. Seleção da "
         "estação: o valor de NR_GUICHE_CHAMOU, o tipo de fila que a estação que chamou atende "
         "(guicheselecao do config.ini; 0: todos), não o número do guichê.</p>";
    o << "</body></html>\n";
    return h;
}

QString csv(const Dia& d)
{
    QString t;
    QTextStream o(&t);
    const auto campo = [](const QString& s) {
        if (!s.contains(u';') && !s.contains(u'"') && !s.contains(u'\n'))
            return s;
        QString q = s;
        q.replace(u'"', QStringLiteral("\"\""));
        return u'"' + q + u'"';
    };
    const auto segundos = [](std::optional<qint64> s) { return s ? QString::number(*s) : QString(); };
    o << "dia;grupo;chave;nome;emitidas;chamadas;nao_compareceram;em_retorno;espera_mediana_s;espera_p90_s;"
         "espera_max_s;anuncios\n";
    const QString dia = d.dia.toString(Qt::ISODate);
    const auto linha = [&](const char* grupo, const Numeros& n, bool comEmitidas, bool comAnuncios) {
        o << dia << ';' << grupo << ';' << campo(n.chave) << ';' << campo(n.nome) << ';'
          << (comEmitidas ? QString::number(n.emitidas) : QString()) << ';' << n.chamadas << ';'
          << n.naoCompareceram << ';' << n.emRetorno << ';' << segundos(n.mediana()) << ';'
          << segundos(n.p90()) << ';' << segundos(n.maxima()) << ';'
          << (comAnuncios ? QString::number(n.anuncios) : QString()) << '\n';
    };
    for (const Numeros& n : d.porTipo)
        linha("tipo", n, true, false);
    linha("total", d.total, true, false);
    for (const Numeros& n : d.porSelecao)
        linha("selecao", n, false, false);
    for (const Numeros& n : d.porGuiche)
        linha("guiche", n, false, true);
    if (d.comRegistro) {
        // The log's lines in the last column: those matched and those left out.
        const std::pair<const char*, int> contas[] = {{"chamadas", d.linhasDeChamada},
                                                      {"casadas", d.casadas},
                                                      {"sem_senha", d.semSenha},
                                                      {"ambiguas", d.ambiguas},
                                                      {"mensagens", d.mensagens}};
        for (const auto& [chave, n] : contas)
            o << dia << ";registro;" << chave << ";;;;;;;;;" << n << '\n';
    }
    for (int h = 0; h < 24; ++h)
        o << dia << ";hora;" << QStringLiteral("%1").arg(h, 2, 10, QChar(u'0')) << ";;"
          << d.emitidasPorHora[size_t(h)] << ';' << d.chamadasPorHora[size_t(h)] << ";;;;;;\n";
    return t;
}

} // namespace numeros

namespace {

const char* const kAjuda = "uso: fila-admin relatorio --banco NOME [--usuario U] [--senha-stdin]\n"
                           "                          [--dia AAAA-MM-DD] [--saida ARQUIVO] [--csv]\n"
                           "                          [--registro PASTA]\n"
                           "\n"
                           "O dia em números, por tipo de fila, por guichê e por seleção da estação que\n"
                           "chamou (NR_GUICHE_CHAMOU, o tipo de fila que ela atende): senhas emitidas,\n"
                           "chamadas, que não compareceram e em retorno; espera da emissão à chamada\n"
                           "(mediana, percentil 90 e máxima); senhas emitidas e chamadas por hora.\n"
                           "  --dia AAAA-MM-DD   o dia (padrão: hoje)\n"
                           "  --saida ARQUIVO    grava no arquivo (padrão: a saída padrão)\n"
                           "  --csv              os mesmos números em CSV (separador ';', UTF-8, esperas em\n"
                           "                     segundos) em vez da página HTML\n"
                           "  --registro PASTA   a pasta do registro de chamadas do painel (o log-dir do\n"
                           "                     painel.conf): lê chamadas-AAAA-MM-DD.csv do dia e dá os\n"
                           "                     números por guichê como o painel anunciou, cada anúncio\n"
                           "                     casado com a senha do dia de mesmo número e apelido; os\n"
                           "                     que não casam com uma só senha são contados à parte\n"
                           "A página HTML não depende de nada: gráficos em SVG no próprio arquivo, sem\n"
                           "scripts; abre sem rede em qualquer navegador e cabe em folhas A4 ao imprimir.\n"
                           "Só lê o banco.\n"
                           "\n";

} // namespace

int relatorio(const QStringList& args)
{
    QCommandLineParser p;
    p.addOption({QStringLiteral("dia"), QString(), QStringLiteral("AAAA-MM-DD")});
    p.addOption({QStringLiteral("saida"), QString(), QStringLiteral("arquivo")});
    p.addOption({QStringLiteral("csv"), QString()});
    p.addOption({QStringLiteral("registro"), QString(), QStringLiteral("pasta")});
    analisar(p, args, QString::fromUtf8(kAjuda), true);
    if (!p.positionalArguments().isEmpty())
        throw Falha(QStringLiteral("argumento inesperado (veja --ajuda)"));
    QDate dia = QDate::currentDate();
    if (p.isSet(QStringLiteral("dia"))) {
        dia = QDate::fromString(p.value(QStringLiteral("dia")), QStringLiteral("yyyy-MM-dd"));
        if (!dia.isValid())
            throw Falha(QStringLiteral("--dia espera uma data AAAA-MM-DD, não \"%1\"")
                            .arg(p.value(QStringLiteral("dia"))));
    }
    const QString saida = p.value(QStringLiteral("saida"));
    if (p.isSet(QStringLiteral("saida"))) {
        const QFileInfo pasta(QFileInfo(saida).absolutePath());
        if (saida.isEmpty() || !pasta.isDir() || !pasta.isWritable())
            throw Falha(QStringLiteral("--saida: não é possível gravar em \"%1\"").arg(saida));
    }
    const bool emCsv = p.isSet(QStringLiteral("csv"));
    // The log is read before the database is asked for anything.
    std::optional<numeros::Registro> registro;
    if (p.isSet(QStringLiteral("registro"))) {
        const QString arquivo =
            QDir(p.value(QStringLiteral("registro")))
                .filePath(QStringLiteral("chamadas-%1.csv").arg(dia.toString(Qt::ISODate)));
        QString erro;
        registro.emplace();
        if (!numeros::lerRegistro(arquivo, dia, *registro, erro))
            throw Falha(erro);
    }
    const Conexao c = opcoesConexao(p);
    const QString senha = Segredos(c.senhaStdin).ler(QStringLiteral("senha de %1").arg(c.usuario));
    std::unique_ptr<Database> db = conectar(c, senha);

    QList<numeros::Senha> senhas;
    QMap<int, QString> nomes;
    QMap<int, QStringList> codigos;
    inTransaction(*db, [&](Transaction& tr) {
        for (const Linha& l :
             consultar(*db, tr,
                       QStringLiteral("SELECT GUICHE, STATUS, NR_GUICHE_CHAMOU, DATAUSER1, DATAUSER2, "
                                      "DATEDIFF(SECOND FROM DATAUSER1 TO DATAUSER2), SENHA "
                                      "FROM GUICHELISTA WHERE DATA = :DIA"),
                       {dia.startOfDay()})) {
            numeros::Senha s;
            s.tipo = l[0];
            s.status = l[1].toString().trimmed();
            s.selecao = l[2].toString().trimmed();
            s.numero = l[6].toLongLong();
            s.emitida = l[3].toDateTime();
            s.chamada = l[4].toDateTime();
            if (!l[5].isNull())
                s.espera = l[5].toLongLong();
            senhas << s;
        }
        // The first registration of a number names it, as the console's join
        // would show it first.
        for (const Linha& l : consultar(
                 *db, tr, QStringLiteral("SELECT GUICHE, NOME, APELIDO FROM GUICHE ORDER BY INDICE DESC")))
            if (!l[0].isNull()) {
                nomes.insert(l[0].toInt(), l[1].toString().trimmed());
                // A ticket is listed once for each row of its type, and any
                // of them may have given the nickname its call carried.
                const QString codigo = l[2].toString().left(3);
                if (!codigos.value(l[0].toInt()).contains(codigo))
                    codigos[l[0].toInt()] << codigo;
            }
    });
    for (numeros::Senha& s : senhas)
        if (!s.tipo.isNull())
            s.codigos = codigos.value(s.tipo.toInt());
    numeros::Dia d = numeros::calcular(dia, senhas, nomes, registro ? &*registro : nullptr);
    d.banco = c.banco;
    const QByteArray bytes = (emCsv ? numeros::csv(d) : numeros::html(d)).toUtf8();

    if (saida.isEmpty()) {
        QTextStream(stdout) << QString::fromUtf8(bytes);
        return 0;
    }
    QSaveFile f(saida);
    errno = 0;
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        const int erro = errno;
        throw Falha(QStringLiteral("não foi possível gravar \"%1\": %2")
                        .arg(saida, fileaccess::unwritable(saida, erro)));
    }
    QTextStream(stderr) << "fila-admin relatorio: " << d.total.emitidas << " senha(s) de "
                        << dia.toString(QStringLiteral("dd/MM/yyyy")) << " em " << saida << Qt::endl;
    return 0;
}
