// relatorio: a day of tickets in numbers, per queue type and per desk.

#include "Relatorio.h"

#include "Comandos.h"
#include "Comum.h"

#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace numeros {

// Nearest-rank percentile: the answer is one of the values, not an average of two. `ordenados`
// must be ascending, since the rank is used as a position. With 5 values, 0.5 gives ceil(2.5) = 3
// and so index 2, and 0.9 gives ceil(4.5) = 5, the last one.
std::optional<qint64> posto(const QList<qint64>& ordenados, double fracao)
{
    if (ordenados.isEmpty())
        return std::nullopt;
    // The 1e-9 absorbs floating-point noise: a product a hair above a whole number would otherwise
    // round up to the next rank. The bounds keep k between 1 and the size, so that k - 1 stays a
    // valid index even for a fraction of 0 or above 1.
    const qsizetype k =
        std::max<qsizetype>(1, qsizetype(std::ceil(fracao * double(ordenados.size()) - 1e-9)));
    return ordenados[std::min(k, ordenados.size()) - 1];
}

std::optional<qint64> Numeros::mediana() const
{
    // Reads `esperas` as it stands, so ordenar() must have run first. For an even count this is
    // the lower of the two middle values: 4 waits give rank 2.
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

// Adds one ticket to one set of figures; calcular() calls it for the type, the total and, if there
// is one, the desk. The tests are independent, so a ticket that was called and has status 2 counts
// under both. Waits are only appended here and stay unsorted until ordenar().
void contar(Numeros& n, const Senha& s, bool emitida)
{
    if (emitida)
        ++n.emitidas;
    if (s.chamada.isValid())
        ++n.chamadas;
    if (s.status == u"2")
        ++n.naoCompareceram;
    if (s.status == u"3")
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

// Groups the tickets in one pass and then sorts. The maps create an empty Numeros the first time a
// key is seen, so types and desks without a ticket do not appear at all. `banco` is not filled in
// here; the caller sets it.
Dia calcular(const QDate& dia, const QList<Senha>& senhas, const QMap<int, QString>& nomes)
{
    Dia d;
    d.dia = dia;
    d.geradoEm = QDateTime::currentDateTime();
    QMap<qint64, Numeros> tipos;
    QMap<QString, Numeros> guiches;
    d.total.chave = QStringLiteral("total");
    d.total.nome = QStringLiteral("Todos");
    for (const Senha& s : senhas) {
        // Tickets with no type share the key -1, which puts them first in the map's ascending
        // order and gives them an empty `chave`.
        const qint64 tipo = s.tipo.isNull() ? -1 : s.tipo.toLongLong();
        Numeros& t = tipos[tipo];
        if (t.chave.isEmpty()) {
            t.chave = tipo < 0 ? QString() : QString::number(tipo);
            t.nome = nomes.value(int(tipo), QStringLiteral("(tipo sem cadastro)"));
        }
        // A row counts as issued here even without an issue time, while the hourly counts below
        // need a valid time on this day. The hours can therefore add up to less than the total.
        contar(t, s, true);
        contar(d.total, s, true);
        if (!s.guiche.isEmpty()) {
            Numeros& g = guiches[s.guiche];
            g.chave = g.nome = s.guiche;
            contar(g, s, false);
        }
        // The date test keeps a time from another day out of this day's hours. hour() is 0 to 23
        // for a valid time, which fits the 24 slots.
        if (s.emitida.isValid() && s.emitida.date() == dia)
            ++d.emitidasPorHora[size_t(s.emitida.time().hour())];
        if (s.chamada.isValid() && s.chamada.date() == dia)
            ++d.chamadasPorHora[size_t(s.chamada.time().hour())];
    }
    // The comma puts sorting before the copy: `<<` stores a copy of `n`, so sorting afterwards
    // would leave the waits in `porTipo` unsorted and the percentiles wrong.
    for (Numeros& n : tipos)
        ordenar(n), d.porTipo << n;
    for (Numeros& n : guiches)
        ordenar(n), d.porGuiche << n;
    ordenar(d.total);
    // Desks are text: "10" after "9", as people count them.
    std::sort(d.porGuiche.begin(), d.porGuiche.end(), [](const Numeros& a, const Numeros& b) {
        bool okA = false, okB = false;
        const qint64 na = a.chave.toLongLong(&okA), nb = b.chave.toLongLong(&okB);
        // Numbers come before text, and two texts compare as strings: "B", "10", "9" ends up as
        // "9", "10", "B". Settling the mixed case first gives one consistent order, which
        // std::sort requires.
        if (okA != okB)
            return okA;
        return okA ? na < nb : a.chave < b.chave;
    });
    return d;
}

// --- writing -----------------------------------------------------------------

namespace {

// Hours appear only when there are some: 3725 becomes 1:02:05, 75 becomes 1:15 and 45 becomes
// 0:45. No value shows as a dash, unlike a real wait of zero, 0:00.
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

// Calls and issues per hour, side by side, over the hours that had any.
QString graficoPorHora(const Dia& d)
{
    // 24 and -1 lie outside the real hours, so the first hour found replaces both, and `ultima`
    // still below 0 means an empty day. `maior` starts at 1 because the heights are divided by it.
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
    // Width per hour: 9 hours give 630 / 9 = 70, and the bars are held to 22. All 24 give 26.25
    // and bars of 9.975, so the pair with its gap of 2 still fits its slot.
    const double passo = double(largura - esq - 10) / horas;
    const double barra = std::min(22.0, passo * 0.38);
    QString svg;
    QTextStream o(&svg);
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << largura << ' ' << altura
      << "\" role=\"img\" aria-label=\"Senhas emitidas e chamadas por hora\">";
    // A scale line at each fifth of the largest count.
    for (int i = 0; i <= 4; ++i) {
        const int v = int(std::round(maior * i / 4.0));
        // The line is placed by the rounded `v`, so it agrees with its label: with `maior` 10 and
        // i = 1, 2.5 rounds to 3 and y is 190 - 170 * 0.3 = 139.
        const double y = base - (base - topo) * (double(v) / maior);
        o << "<line x1=\"" << esq << "\" y1=\"" << y << "\" x2=\"" << largura - 10 << "\" y2=\"" << y
          << "\" class=\"grade\"/><text x=\"" << esq - 6 << "\" y=\"" << y + 4 << "\" class=\"eixo\" "
          << "text-anchor=\"end\">" << v << "</text>";
    }
    for (int i = 0; i < horas; ++i) {
        const int h = primeira + i;
        const double x = esq + passo * i + passo / 2;
        const int e = d.emitidasPorHora[size_t(h)], c = d.chamadasPorHora[size_t(h)];
        // SVG's y grows downwards, so a bar starts at `base` minus its height. A count of 10
        // against a `maior` of 20 is 85 high and starts at y 105.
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
        // p90() and mediana() are dereferenced below without a check; skipping the types with no
        // waits is what makes that valid.
        if (n.esperas.isEmpty())
            continue;
        comEspera << &n;
        maior = std::max(maior, *n.p90());
    }
    if (comEspera.isEmpty())
        return QStringLiteral("<p class=\"nada\">Nenhuma chamada neste dia.</p>");
    const int largura = 680, rotulo = 170, linha = 34, topo = 8;
    const int altura = topo + linha * int(comEspera.size()) + 24;
    // The longest p90 gets 680 - 170 - 110 = 400 units. If that is 800 seconds the scale is 0.5,
    // and a median of 300 seconds becomes a bar 150 long.
    const double escala = double(largura - rotulo - 110) / double(maior); // room for the figures
    QString svg;
    QTextStream o(&svg);
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << largura << ' ' << altura
      << "\" role=\"img\" aria-label=\"Espera por tipo de fila\">";
    for (int i = 0; i < comEspera.size(); ++i) {
        const Numeros& n = *comEspera[i];
        const int y = topo + linha * i;
        const double wp = double(*n.p90()) * escala, wm = double(*n.mediana()) * escala;
        // The name is cut to 24 characters before escaping; cutting afterwards could split an
        // entity.
        o << "<text x=\"" << rotulo - 8 << "\" y=\"" << y + 17 << "\" class=\"rotulo\" text-anchor=\"end\">"
          << esc(n.nome.left(24)) << "</text>";
        o << "<rect x=\"" << rotulo << "\" y=\"" << y + 4 << "\" width=\"" << wp
          << "\" height=\"18\" class=\"p90\">"
          << "<title>percentil 90: " << duracao(n.p90()) << "</title></rect>";
        // Drawn after the p90 bar so that it lies on top of it. The median cannot be the longer
        // one, since both are ranks in the same sorted list.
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

// `total` may be null, which leaves the closing row out. `comEmitidas` has to govern both the
// heading and the cells, or the columns would shift against their titles.
QString tabela(const QString& titulo, const QString& coluna, const QList<Numeros>& linhas,
               const Numeros* total, bool comEmitidas)
{
    QString t;
    QTextStream o(&t);
    o << "<h2>" << esc(titulo) << "</h2><table><thead><tr><th class=\"texto\">" << esc(coluna) << "</th>";
    if (comEmitidas)
        o << "<th>Emitidas</th>";
    o << "<th>Chamadas</th><th>Não compareceram</th><th>Em retorno</th>"
      << "<th>Espera mediana</th><th>Percentil 90</th><th>Máxima</th></tr></thead><tbody>";
    const auto linha = [&](const Numeros& n, bool soma) {
        o << (soma ? "<tr class=\"total\">" : "<tr>") << "<td class=\"texto\">" << esc(n.nome) << "</td>";
        if (comEmitidas)
            o << "<td>" << n.emitidas << "</td>";
        o << "<td>" << n.chamadas << "</td><td>" << n.naoCompareceram << "</td><td>" << n.emRetorno
          << "</td><td>" << duracao(n.mediana()) << "</td><td>" << duracao(n.p90()) << "</td><td>"
          << duracao(n.maxima()) << "</td></tr>";
    };
    for (const Numeros& n : linhas)
        linha(n, false);
    if (total)
        linha(*total, true);
    if (linhas.isEmpty())
        o << "<tr><td class=\"texto\" colspan=\"8\">Nenhuma.</td></tr>";
    o << "</tbody></table>";
    return t;
}

// The colours of `.emitidas` and `.chamadas` are repeated inline in the legend that html() writes,
// so change them in both places. The raw string ends at the first closing parenthesis followed by
// a double quote, which the CSS must not contain.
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

// Builds the page as one string, with style and charts inside it. `d` must come from calcular(),
// as the percentiles assume sorted waits, and `banco` must have been set.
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
    // No total row and no issued column for desks: contar() never raises `emitidas` for them, and
    // tickets without a desk are missing from these rows.
    o << "<section>"
      << tabela(QStringLiteral("Por guichê que chamou"), QStringLiteral("Guichê"), d.porGuiche, nullptr,
                false)
      << "</section>";
    // This note explains the rules in contar() and posto() to the reader and has to change with
    // them.
    o << "<p class=\"nota\">Emitidas: senhas do dia (coluna DATA). Chamadas: senhas com hora de chamada "
         "(DATAUSER2); "
         "cada senha conta uma vez, pela última chamada. Não compareceram e em retorno: a situação atual das "
         "senhas "
         "(STATUS 2 e 3). Espera: da emissão (DATAUSER1) à última chamada; mediana e percentil 90 pelo posto "
         "mais "
         "próximo (o valor abaixo do qual ficam metade, ou 90%, das esperas). Guichê: o valor de "
         "NR_GUICHE_CHAMOU "
         "gravado pela estação que chamou.</p>";
    o << "</body></html>\n";
    return h;
}

QString csv(const Dia& d)
{
    QString t;
    QTextStream o(&t);
    // Quotes a field only when it holds a separator, a quote or a line feed, and doubles the
    // quotes inside: A;"B" becomes "A;""B""".
    const auto campo = [](const QString& s) {
        if (!s.contains(u';') && !s.contains(u'"') && !s.contains(u'\n'))
            return s;
        QString q = s;
        q.replace(u'"', QStringLiteral("\"\""));
        return u'"' + q + u'"';
    };
    const auto segundos = [](std::optional<qint64> s) { return s ? QString::number(*s) : QString(); };
    o << "dia;grupo;chave;nome;emitidas;chamadas;nao_compareceram;em_retorno;espera_mediana_s;espera_p90_s;"
         "espera_max_s\n";
    const QString dia = d.dia.toString(Qt::ISODate);
    // Writes eleven fields in the order of the heading; an omitted count still keeps its separator
    // so that later columns stay in place.
    const auto linha = [&](const char* grupo, const Numeros& n, bool comEmitidas) {
        o << dia << ';' << grupo << ';' << campo(n.chave) << ';' << campo(n.nome) << ';'
          << (comEmitidas ? QString::number(n.emitidas) : QString()) << ';' << n.chamadas << ';'
          << n.naoCompareceram << ';' << n.emRetorno << ';' << segundos(n.mediana()) << ';'
          << segundos(n.p90()) << ';' << segundos(n.maxima()) << '\n';
    };
    for (const Numeros& n : d.porTipo)
        linha("tipo", n, true);
    linha("total", d.total, true);
    for (const Numeros& n : d.porGuiche)
        linha("guiche", n, false);
    // Unlike the chart, the hours with no tickets are written too. The empty fields bring these
    // rows to eleven as well, with the hour as `chave` and the counts under `emitidas` and
    // `chamadas`.
    for (int h = 0; h < 24; ++h)
        o << dia << ";hora;" << QStringLiteral("%1").arg(h, 2, 10, QChar(u'0')) << ";;"
          << d.emitidasPorHora[size_t(h)] << ';' << d.chamadasPorHora[size_t(h)] << ";;;;;\n";
    return t;
}

} // namespace numeros

namespace {

const char* const kAjuda = "uso: fila-admin relatorio --banco NOME [--usuario U] [--senha-stdin]\n"
                           "                          [--dia AAAA-MM-DD] [--saida ARQUIVO] [--csv]\n"
                           "\n"
                           "O dia em números, por tipo de fila e por guichê que chamou: senhas emitidas,\n"
                           "chamadas, que não compareceram e em retorno; espera da emissão à chamada\n"
                           "(mediana, percentil 90 e máxima); senhas emitidas e chamadas por hora.\n"
                           "  --dia AAAA-MM-DD   o dia (padrão: hoje)\n"
                           "  --saida ARQUIVO    grava no arquivo (padrão: a saída padrão)\n"
                           "  --csv              os mesmos números em CSV (separador ';', UTF-8, esperas em\n"
                           "                     segundos) em vez da página HTML\n"
                           "A página HTML não depende de nada: gráficos em SVG no próprio arquivo, sem\n"
                           "scripts; abre sem rede em qualquer navegador e cabe em folhas A4 ao imprimir.\n"
                           "Só lê o banco.\n"
                           "\n";

} // namespace

// Checks the arguments, reads the day's rows, has calcular() reduce them and writes the result.
// Problems found here are thrown as Falha; a normal return is 0.
int relatorio(const QStringList& args)
{
    QCommandLineParser p;
    p.addOption({QStringLiteral("dia"), QString(), QStringLiteral("AAAA-MM-DD")});
    p.addOption({QStringLiteral("saida"), QString(), QStringLiteral("arquivo")});
    p.addOption({QStringLiteral("csv"), QString()});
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
    // The folder is checked before connecting, so a bad path fails before the password is read and
    // the queries run. An empty name is refused because further down an empty `saida` means
    // standard output.
    if (p.isSet(QStringLiteral("saida"))) {
        const QFileInfo pasta(QFileInfo(saida).absolutePath());
        if (saida.isEmpty() || !pasta.isDir() || !pasta.isWritable())
            throw Falha(QStringLiteral("--saida: não é possível gravar em \"%1\"").arg(saida));
    }
    const bool emCsv = p.isSet(QStringLiteral("csv"));
    const Conexao c = opcoesConexao(p);
    const QString senha = Segredos(c.senhaStdin).ler(QStringLiteral("senha de %1").arg(c.usuario));
    std::unique_ptr<Database> db = conectar(c, senha);

    QList<numeros::Senha> senhas;
    // insert() replaces an earlier entry, so with INDICE descending the row with the lowest INDICE
    // is read last and gives the name.
    QMap<int, QString> nomes;
    inTransaction(*db, [&](Transaction& tr) {
        for (const Linha& l :
             consultar(*db, tr,
                       QStringLiteral("SELECT GUICHE, STATUS, NR_GUICHE_CHAMOU, DATAUSER1, DATAUSER2, "
                                      "DATEDIFF(SECOND FROM DATAUSER1 TO DATAUSER2) "
                                      "FROM GUICHELISTA WHERE DATA = :DIA"),
                       {dia.startOfDay()})) {
            numeros::Senha s;
            s.tipo = l[0];
            // Trimming matters for the exact status test in contar(), and for the desk below it
            // stops "5" and "5 " from becoming two groups. A null turns into an empty string.
            s.status = l[1].toString().trimmed();
            s.guiche = l[2].toString().trimmed();
            s.emitida = l[3].toDateTime();
            s.chamada = l[4].toDateTime();
            // toLongLong() would turn a null into 0, a real wait of no time; leaving `espera`
            // unset keeps the ticket out of the waits.
            if (!l[5].isNull())
                s.espera = l[5].toLongLong();
            senhas << s;
        }
        // The first registration of a number names it, as the console's join
        // would show it first.
        for (const Linha& l :
             consultar(*db, tr, QStringLiteral("SELECT GUICHE, NOME FROM GUICHE ORDER BY INDICE DESC")))
            if (!l[0].isNull())
                nomes.insert(l[0].toInt(), l[1].toString().trimmed());
    });
    numeros::Dia d = numeros::calcular(dia, senhas, nomes);
    d.banco = c.banco;
    const QByteArray bytes = (emCsv ? numeros::csv(d) : numeros::html(d)).toUtf8();

    if (saida.isEmpty()) {
        QTextStream(stdout) << QString::fromUtf8(bytes);
        return 0;
    }
    // QSaveFile writes to a temporary file and commit() puts it in place, so a failed open or
    // write leaves an existing file as it was. The order of the tests matters: commit() must only
    // follow a complete write.
    QSaveFile f(saida);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw Falha(QStringLiteral("não foi possível gravar \"%1\": %2").arg(saida, f.errorString()));
    QTextStream(stderr) << "fila-admin relatorio: " << d.total.emitidas << " senha(s) de "
                        << dia.toString(QStringLiteral("dd/MM/yyyy")) << " em " << saida << Qt::endl;
    return 0;
}
