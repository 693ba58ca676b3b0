// relatorio: a day of tickets in numbers, per queue type and per desk.

#include "admin/Relatorio.h"

#include "admin/Comandos.h"
#include "admin/Comum.h"
#include "admin/EsperaMaxima.h"
#include "base/FileAccess.h"
#include "data/TicketStatus.h"
#include "data/fb/Statement.h"
#include "perifericos/RegistroChamadas.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>
#include <cerrno>

#include <algorithm>
#include <cmath>

namespace numeros {

// Picks a value by nearest rank, with no interpolation, so the result is a wait that did occur.
// The list must already be in ascending order; ordenar sees to that before mediana or p90 are
// read.
std::optional<qint64> posto(const QList<qint64>& ordenados, double fracao)
{
    // An empty list yields no value rather than 0. The page then shows a dash and the CSV an empty
    // field, so a group without waits can't be mistaken for one that waited no time.
    if (ordenados.isEmpty())
        return std::nullopt;
    // Rank counted from 1: five waits at 0.9 give 4.5, rounded up to rank 5; at 0.5 they give 2.5,
    // so rank 3. The tiny subtraction keeps a product that floating point leaves just above a
    // whole number from being rounded up to the next rank.
    const qsizetype k =
        std::max<qsizetype>(1, qsizetype(std::ceil(fracao * double(ordenados.size()) - 1e-9)));
    // Rank 1 is index 0. The upper clamp keeps a fraction above 1 from reading past the end.
    return ordenados[std::min(k, ordenados.size()) - 1];
}

// With an even count this is the lower of the two middle waits, not their mean: of four waits it
// takes the second.
std::optional<qint64> Numeros::mediana() const
{
    return posto(esperas, 0.5);
}

std::optional<qint64> Numeros::p90() const
{
    return posto(esperas, 0.9);
}

// Takes the last element for the greatest, which holds once ordenar has run on this group.
std::optional<qint64> Numeros::maxima() const
{
    return esperas.isEmpty() ? std::nullopt : std::optional<qint64>(esperas.last());
}

namespace {

void contar(Numeros& n, const Senha& s, bool emitida, std::optional<int> limite = std::nullopt)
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
    if (s.espera && *s.espera >= 0) {
        n.esperas << *s.espera;
        if (limite) {
            ++n.medidas;
            if (*s.espera <= qint64(*limite) * 60)
                ++n.noLimite;
        }
    }
}

// Puts the waits in the ascending order that posto and maxima depend on. Run it after the last
// contar for the group and before the group is copied into a Dia list.
void ordenar(Numeros& n)
{
    std::sort(n.esperas.begin(), n.esperas.end());
}

} // namespace

namespace {

// Desks and selections are text: "10" after "9", as people count them.
void ordenarPorChave(QList<Numeros>& l)
{
    // Keys that read as whole numbers compare by value, the rest as text.
    std::sort(l.begin(), l.end(), [](const Numeros& a, const Numeros& b) {
        bool okA = false, okB = false;
        const qint64 na = a.chave.toLongLong(&okA), nb = b.chave.toLongLong(&okB);
        // Numbers go ahead of text instead of being compared with it. Mixing the two rules would
        // make a cycle, "9" before "10" by value but "10" before "5a" before "9" as text, and
        // std::sort needs a consistent order.
        if (okA != okB)
            return okA;
        return okA ? na < nb : a.chave < b.chave;
    });
}

// Fills the per-desk part of the day in two passes: first each announcement is matched to a ticket
// and counted for its desk, then each matched ticket is counted once, for the desk that announced
// it last.
void porGuicheAnunciado(Dia& d, const QList<Senha>& senhas, const Registro& r)
{
    d.comRegistro = true;
    d.mensagens = r.mensagens;
    // Lines of another day are in the log's total and start off the count without a ticket, so
    // linhasDeChamada equals casadas + semSenha + ambiguas. A new outcome in the loop below needs
    // its own counter to keep that sum.
    d.linhasDeChamada = int(r.chamadas.size()) + r.outroDia;
    d.semSenha = r.outroDia;
    // From number and nickname to the indexes of the tickets that bear them. The set keeps a
    // ticket from looking ambiguous against itself if one of its codes is repeated.
    QHash<QPair<qint64, QString>, QSet<int>> porChave;
    for (int i = 0; i < senhas.size(); ++i)
        for (const QString& c : senhas[i].codigos)
            porChave[{senhas[i].numero, c}].insert(i);
    QMap<qint64, Numeros> guiches;
    QMap<int, qint64> ultimo; // ticket -> the desk of its last announcement
    // The log is in the order the calls came, so the last line of a ticket is its last call.
    for (const Anuncio& a : r.chamadas) {
        // value() gives an empty set for an unknown pair and, unlike the [] operator, adds no
        // entry to the hash.
        const QSet<int> s = porChave.value({a.senha, a.tipo});
        if (s.isEmpty()) {
            ++d.semSenha;
        } else if (s.size() > 1) {
            // Two tickets of the day share this number and nickname, and the log line can't tell
            // which was meant, so no desk gets it.
            ++d.ambiguas;
        } else {
            // Repeats add to anuncios, while ultimo is overwritten. A ticket announced twice at
            // desk 3 and then once at desk 5 gives desk 3 two announcements and desk 5 one, and
            // its single call goes to desk 5. A desk can thus show announcements and no calls.
            ++d.casadas;
            ++guiches[a.guiche].anuncios;
            ultimo[*s.begin()] = a.guiche;
        }
    }
    // Done by hand rather than through contar, which would count a call just for tickets with a
    // valid call time. The other counts follow the same rules as there.
    for (auto it = ultimo.cbegin(); it != ultimo.cend(); ++it) {
        const Senha& s = senhas[it.key()];
        Numeros& g = guiches[it.value()];
        // Announced is called, whatever the row says now.
        ++g.chamadas;
        if (s.status == TicketStatus::DidNotCome)
            ++g.naoCompareceram;
        if (s.status == TicketStatus::BackInQueue)
            ++g.emRetorno;
        // Same rule as in contar: negative waits are dropped. The wait comes from the ticket's
        // row, not from the time of the announcement.
        if (s.espera && *s.espera >= 0)
            g.esperas << *s.espera;
    }
    // QMap walks its keys in ascending order, so the desks come out in numeric order without
    // ordenarPorChave. Each group is sorted before it is copied into the list.
    for (auto it = guiches.begin(); it != guiches.end(); ++it) {
        it->chave = QString::number(it.key());
        it->nome = QStringLiteral("Guichê %1").arg(it.key());
        ordenar(*it);
        d.porGuiche << *it;
    }
}

} // namespace

Dia calcular(const QDate& dia, const QList<Senha>& senhas, const QMap<int, QString>& nomes,
             const Registro* registro, const Limites& limites)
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
        const std::optional<int> limite = limites.de(tipo);
        contar(t, s, true, limite);
        contar(d.total, s, true, limite);
        if (limite && s.espera && *s.espera > qint64(*limite) * 60)
            d.acima << AcimaDoLimite{dia,       t.chave,   t.nome,    s.numero, s.selecao,
                                     s.emitida, s.chamada, *s.espera, *limite};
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
        if (s.emitida.isValid() && s.emitida.date() == dia) {
            ++d.emitidasPorHora[size_t(s.emitida.time().hour())];
            if (s.espera && *s.espera >= 0)
                d.esperasPorHora[size_t(s.emitida.time().hour())] << *s.espera;
        }
        if (s.chamada.isValid() && s.chamada.date() == dia)
            ++d.chamadasPorHora[size_t(s.chamada.time().hour())];
    }
    for (Numeros& n : tipos)
        ordenar(n), d.porTipo << n;
    for (Numeros& n : selecoes)
        ordenar(n), d.porSelecao << n;
    ordenar(d.total);
    for (QList<qint64>& l : d.esperasPorHora)
        std::sort(l.begin(), l.end());
    std::sort(d.acima.begin(), d.acima.end(),
              [](const AcimaDoLimite& a, const AcimaDoLimite& b) { return a.emitida < b.emitida; });
    ordenarPorChave(d.porSelecao);
    if (registro)
        porGuicheAnunciado(d, senhas, *registro);
    return d;
}

// --- the period ---------------------------------------------------------------

namespace {

void somar(Numeros& a, const Numeros& b)
{
    if (a.chave.isEmpty() && a.nome.isEmpty())
        a.chave = b.chave, a.nome = b.nome;
    a.emitidas += b.emitidas;
    a.chamadas += b.chamadas;
    a.naoCompareceram += b.naoCompareceram;
    a.emRetorno += b.emRetorno;
    a.anuncios += b.anuncios;
    a.medidas += b.medidas;
    a.noLimite += b.noLimite;
    a.esperas += b.esperas;
}

qint64 chaveNumerica(const Numeros& n)
{
    return n.chave.isEmpty() ? -1 : n.chave.toLongLong();
}

} // namespace

Periodo juntar(Periodo::Tipo tipo, const QDate& de, const QDate& ate, QList<Dia> dias)
{
    Periodo p;
    p.tipo = tipo;
    p.de = de;
    p.ate = ate;
    p.geradoEm = QDateTime::currentDateTime();
    p.total.chave = QStringLiteral("total");
    p.total.nome = QStringLiteral("Todos");
    QMap<qint64, Numeros> tipos, guiches;
    QMap<QString, Numeros> selecoes;
    for (const Dia& d : std::as_const(dias)) {
        for (const Numeros& n : d.porTipo)
            somar(tipos[chaveNumerica(n)], n);
        for (const Numeros& n : d.porSelecao)
            somar(selecoes[n.chave], n);
        for (const Numeros& n : d.porGuiche)
            somar(guiches[chaveNumerica(n)], n);
        somar(p.total, d.total);
        for (size_t h = 0; h < 24; ++h) {
            p.emitidasPorHora[h] += d.emitidasPorHora[h];
            p.chamadasPorHora[h] += d.chamadasPorHora[h];
            p.esperasPorHora[h] += d.esperasPorHora[h];
        }
        p.acima += d.acima;
        if (d.comRegistro) {
            p.comRegistro = true;
            p.linhasDeChamada += d.linhasDeChamada;
            p.casadas += d.casadas;
            p.semSenha += d.semSenha;
            p.ambiguas += d.ambiguas;
            p.mensagens += d.mensagens;
        }
    }
    for (Numeros& n : tipos)
        ordenar(n), p.porTipo << n;
    for (Numeros& n : selecoes)
        ordenar(n), p.porSelecao << n;
    for (Numeros& n : guiches)
        ordenar(n), p.porGuiche << n;
    ordenarPorChave(p.porSelecao);
    ordenar(p.total);
    for (QList<qint64>& l : p.esperasPorHora)
        std::sort(l.begin(), l.end());
    p.dias = std::move(dias);
    return p;
}

// --- the stations' record of their calls --------------------------------------

namespace {

QString chaveDoOperador(const Acao& a)
{
    return a.usuarioSo + u'/' + a.usuarioBanco;
}

void ordenarAtuacao(Atuacao& a)
{
    std::sort(a.esperas.begin(), a.esperas.end());
    std::sort(a.atendimentos.begin(), a.atendimentos.end());
}

} // namespace

void ContaDeAtuacoes::somar(const Acao& a)
{
    ++m_r.acoes;
    const qint64 guiche = a.guiche.value_or(-1);
    const QString operador = chaveDoOperador(a);
    Atuacao& g = m_guiches[guiche];
    Atuacao& o = m_operadores[operador];
    if (o.chave.isEmpty()) {
        o.chave = operador;
        o.nome = QStringLiteral("%1 (banco %2)")
                     .arg(a.usuarioSo.isEmpty() ? QStringLiteral("sem login") : a.usuarioSo,
                          a.usuarioBanco.isEmpty() ? QStringLiteral("?") : a.usuarioBanco);
    }
    if (a.acao == u'R') {
        ++g.rechamadas, ++o.rechamadas;
    } else if (a.acao == u'S') {
        if (a.status == TicketStatus::DidNotCome)
            ++g.naoCompareceram, ++o.naoCompareceram;
        else if (a.status == TicketStatus::BackInQueue)
            ++g.emRetorno, ++o.emRetorno;
    } else if (a.acao == u'C' || a.acao == u'D') {
        ++g.chamadas, ++o.chamadas;
        // The wait is the ticket's until its first call; a call after it
        // came back to the queue is work of the desk, not waiting.
        if (!m_chamadas.contains(a.senha)) {
            m_chamadas.insert(a.senha);
            if (a.espera && *a.espera >= 0)
                g.esperas << *a.espera, o.esperas << *a.espera;
        }
        // A desk serves a ticket from its call to its next one; the night
        // between two days is no service.
        const auto ultima = m_ultima.find(guiche);
        if (ultima != m_ultima.end() && ultima->momento.date() == a.momento.date()) {
            const qint64 atendimento = ultima->momento.secsTo(a.momento);
            g.atendimentos << atendimento;
            m_operadores[ultima->operador].atendimentos << atendimento;
        }
        m_ultima.insert(guiche, {a.momento, operador});
    }
}

Atuacoes ContaDeAtuacoes::fechar()
{
    Atuacoes r = std::move(m_r);
    r.temTabela = true;
    // Desks in their numbers' order, commands without one last.
    for (auto it = m_guiches.begin(); it != m_guiches.end(); ++it) {
        if (it.key() < 0)
            continue;
        it->chave = QString::number(it.key());
        it->nome = QStringLiteral("Guichê %1").arg(it.key());
        ordenarAtuacao(*it);
        r.porGuiche << *it;
    }
    if (m_guiches.contains(-1)) {
        Atuacao& semGuiche = m_guiches[-1];
        semGuiche.nome = QStringLiteral("(sem número de guichê)");
        ordenarAtuacao(semGuiche);
        r.porGuiche << semGuiche;
    }
    for (Atuacao& o : m_operadores)
        ordenarAtuacao(o), r.porOperador << o;
    std::sort(r.porOperador.begin(), r.porOperador.end(),
              [](const Atuacao& a, const Atuacao& b) { return a.nome.localeAwareCompare(b.nome) < 0; });
    *this = ContaDeAtuacoes();
    return r;
}

Escolha escolherPeriodo(const std::optional<QString>& dia, const std::optional<QString>& semana,
                        const std::optional<QString>& mes, const std::optional<QString>& de,
                        const std::optional<QString>& ate, const QDate& hoje)
{
    Escolha e;
    const auto data = [](const QString& t) {
        static const QRegularExpression forma(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
        return forma.match(t).hasMatch() ? QDate::fromString(t, QStringLiteral("yyyy-MM-dd")) : QDate();
    };
    const auto dma = [](const QDate& d) { return d.toString(QStringLiteral("dd/MM/yyyy")); };
    if (int(dia.has_value()) + int(semana.has_value()) + int(mes.has_value()) +
            int(de.has_value() || ate.has_value()) >
        1) {
        e.erro = QStringLiteral("escolha um só período: --dia, --semana, --mes ou --de com --ate");
    } else if (dia) {
        e.tipo = Periodo::Tipo::Dia;
        e.de = e.ate = data(*dia);
        if (!e.de.isValid())
            e.erro = QStringLiteral("--dia espera uma data AAAA-MM-DD, não \"%1\"").arg(*dia);
    } else if (semana) {
        e.tipo = Periodo::Tipo::Semana;
        static const QRegularExpression iso(QStringLiteral("^(\\d{4})-[Ww](\\d{2})$"));
        const QRegularExpressionMatch m = iso.match(*semana);
        if (m.hasMatch()) {
            // ISO 8601: weeks run Monday to Sunday, and the first of a year
            // is the one that holds its 4 January.
            const int ano = m.captured(1).toInt(), numero = m.captured(2).toInt();
            const QDate quatro(ano, 1, 4);
            e.de = quatro.addDays(1 - quatro.dayOfWeek() + 7 * (numero - 1));
            int anoDaSemana = 0;
            if (numero < 1 || e.de.weekNumber(&anoDaSemana) != numero || anoDaSemana != ano)
                e.erro = QStringLiteral("--semana: o ano %1 não tem a semana %2").arg(ano).arg(numero);
        } else {
            e.de = data(*semana);
            if (!e.de.isValid())
                e.erro = QStringLiteral("--semana espera o primeiro dia da semana, AAAA-MM-DD, ou a semana "
                                        "ISO, AAAA-Wnn, não \"%1\"")
                             .arg(*semana);
        }
        e.ate = e.de.addDays(6);
    } else if (mes) {
        e.tipo = Periodo::Tipo::Mes;
        static const QRegularExpression forma(QStringLiteral("^\\d{4}-\\d{2}$"));
        e.de = forma.match(*mes).hasMatch()
                   ? QDate::fromString(*mes + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"))
                   : QDate();
        e.ate = e.de.addMonths(1).addDays(-1);
        if (!e.de.isValid())
            e.erro = QStringLiteral("--mes espera um mês AAAA-MM, não \"%1\"").arg(*mes);
    } else if (de || ate) {
        e.tipo = Periodo::Tipo::Intervalo;
        if (!de || !ate) {
            e.erro = QStringLiteral("--de e --ate vão juntos: o primeiro e o último dia do período");
        } else if (e.de = data(*de), !e.de.isValid()) {
            e.erro = QStringLiteral("--de espera uma data AAAA-MM-DD, não \"%1\"").arg(*de);
        } else if (e.ate = data(*ate), !e.ate.isValid()) {
            e.erro = QStringLiteral("--ate espera uma data AAAA-MM-DD, não \"%1\"").arg(*ate);
        } else if (e.de > e.ate) {
            e.erro = QStringLiteral("--de (%1) vem depois de --ate (%2)").arg(dma(e.de), dma(e.ate));
        } else if (e.de.daysTo(e.ate) >= 366) {
            e.erro = QStringLiteral("o período de --de a --ate tem %1 dias; o máximo é 366")
                         .arg(e.de.daysTo(e.ate) + 1);
        }
    } else {
        e.de = e.ate = hoje;
    }
    return e;
}

// --- the display's log ----------------------------------------------------------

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
        const QStringList c = RegistroChamadas::camposCsv(l);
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

// Hours appear once there are any: 65 seconds give 1:05 and 3725 give 1:02:05. Without them the
// first figure is minutes. A missing wait is a dash, not 0:00.
QString duracao(std::optional<qint64> s)
{
    if (!s)
        return QStringLiteral("—");
    const qint64 h = *s / 3600, m = (*s % 3600) / 60, sec = *s % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar(u'0')).arg(sec, 2, 10, QChar(u'0'));
    return QStringLiteral("%1:%2").arg(m).arg(sec, 2, 10, QChar(u'0'));
}

// Type names and selections come from the database and may hold characters such as < or &, which
// would otherwise be read as markup.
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
            // The first step that reaches the value within five is taken, and the top is rounded
            // up to a whole number of steps. For 12, steps of 1 and 2 reach just 5 and 10, so the
            // step is 5 and the top 15. Taking at least 1 keeps the top above zero, as callers
            // divide by it.
            if (std::max(1, maior) <= passo * 5)
                return {passo, (std::max(1, maior) + passo - 1) / passo * passo};
        }
        potencia *= 10;
    }
}

namespace {

// Calls and issues per hour, side by side, over the hours that had any.
QString graficoPorHora(const Periodo& d)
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
        return d.de == d.ate ? QStringLiteral("<p class=\"nada\">Nenhuma senha neste dia.</p>")
                             : QStringLiteral("<p class=\"nada\">Nenhuma senha neste período.</p>");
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
QString graficoEspera(const Periodo& d)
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
        return d.de == d.ate ? QStringLiteral("<p class=\"nada\">Nenhuma chamada neste dia.</p>")
                             : QStringLiteral("<p class=\"nada\">Nenhuma chamada neste período.</p>");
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

QString percentual(int parte, int todo)
{
    if (todo <= 0)
        return QStringLiteral("—");
    return QString::number(100.0 * parte / todo, 'f', 1).replace(u'.', u',') + u'%';
}

QString tabela(const QString& titulo, const QString& coluna, const QList<Numeros>& linhas,
               const Numeros* total, bool comEmitidas, bool comAnuncios = false, bool comLimite = false)
{
    QString t;
    QTextStream o(&t);
    o << "<h2>" << esc(titulo) << "</h2><table><thead><tr><th class=\"texto\">" << esc(coluna) << "</th>";
    if (comEmitidas)
        o << "<th>Emitidas</th>";
    if (comAnuncios)
        o << "<th>Anúncios</th>";
    o << "<th>Chamadas</th><th>Não compareceram</th><th>Em retorno</th>"
      << "<th>Espera mediana</th><th>Percentil 90</th><th>Máxima</th>"
      << (comLimite ? "<th>No limite</th>" : "") << "</tr></thead><tbody>";
    const auto linha = [&](const Numeros& n, bool soma) {
        o << (soma ? "<tr class=\"total\">" : "<tr>") << "<td class=\"texto\">" << esc(n.nome) << "</td>";
        if (comEmitidas)
            o << "<td>" << n.emitidas << "</td>";
        if (comAnuncios)
            o << "<td>" << n.anuncios << "</td>";
        o << "<td>" << n.chamadas << "</td><td>" << n.naoCompareceram << "</td><td>" << n.emRetorno
          << "</td><td>" << duracao(n.mediana()) << "</td><td>" << duracao(n.p90()) << "</td><td>"
          << duracao(n.maxima()) << "</td>";
        if (comLimite)
            o << "<td>" << percentual(n.noLimite, n.medidas) << "</td>";
        o << "</tr>";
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

// The class names are those written by the charts, tabela and html. The colours of .emitidas and
// .chamadas are repeated inline in the legend that html writes under the hourly chart, so change
// them in both places.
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

namespace {

const char* const kDiasDaSemana[] = {"seg", "ter", "qua", "qui", "sex", "sáb", "dom"};
const char* const kMeses[] = {"janeiro", "fevereiro", "março",    "abril",   "maio",     "junho",
                              "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};

QString dma(const QDate& d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

// How the title names the period.
QString nomeDoPeriodo(const Periodo& p)
{
    switch (p.tipo) {
    case Periodo::Tipo::Dia:
        return QStringLiteral("o dia %1").arg(dma(p.de));
    case Periodo::Tipo::Semana:
        return QStringLiteral("a semana de %1 a %2").arg(dma(p.de), dma(p.ate));
    case Periodo::Tipo::Mes:
        return QStringLiteral("%1 de %2").arg(QString::fromUtf8(kMeses[p.de.month() - 1])).arg(p.de.year());
    case Periodo::Tipo::Intervalo:
        break;
    }
    return p.de == p.ate ? QStringLiteral("o dia %1").arg(dma(p.de))
                         : QStringLiteral("de %1 a %2").arg(dma(p.de), dma(p.ate));
}

// Median and 90th percentile of the wait by the hour the tickets were
// issued, in minutes, on a round scale.
QString graficoEsperaPorHora(const Periodo& d)
{
    int primeira = 24, ultima = -1;
    qint64 maior = 1;
    for (int h = 0; h < 24; ++h) {
        const QList<qint64>& l = d.esperasPorHora[size_t(h)];
        if (l.isEmpty())
            continue;
        primeira = std::min(primeira, h);
        ultima = std::max(ultima, h);
        maior = std::max(maior, *posto(l, 0.9));
    }
    if (ultima < 0)
        return QStringLiteral("<p class=\"nada\">Nenhuma chamada.</p>");
    const Escala escala = escalaRedonda(int((maior + 59) / 60));
    const int horas = ultima - primeira + 1;
    const int largura = 680, altura = 220, esq = 40, base = 190, topo = 20;
    const double passo = double(largura - esq - 10) / horas;
    const double barra = std::min(30.0, passo * 0.7);
    const double porSegundo = double(base - topo) / (escala.topo * 60.0);
    QString svg;
    QTextStream o(&svg);
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << largura << ' ' << altura
      << "\" role=\"img\" aria-label=\"Espera por hora de emissão\">";
    for (int v = 0; v <= escala.topo; v += escala.passo) {
        const double y = base - v * 60.0 * porSegundo;
        o << "<line x1=\"" << esq << "\" y1=\"" << y << "\" x2=\"" << largura - 10 << "\" y2=\"" << y
          << "\" class=\"grade\"/><text x=\"" << esq - 6 << "\" y=\"" << y + 4
          << "\" class=\"eixo\" text-anchor=\"end\">" << v << " min</text>";
    }
    for (int i = 0; i < horas; ++i) {
        const int h = primeira + i;
        const QList<qint64>& l = d.esperasPorHora[size_t(h)];
        const double x = esq + passo * i + passo / 2;
        if (!l.isEmpty()) {
            const double hp = double(*posto(l, 0.9)) * porSegundo, hm = double(*posto(l, 0.5)) * porSegundo;
            o << "<rect x=\"" << x - barra / 2 << "\" y=\"" << base - hp << "\" width=\"" << barra
              << "\" height=\"" << hp << "\" class=\"p90\"><title>" << h << "h: percentil 90 "
              << duracao(posto(l, 0.9)) << " (" << l.size() << " chamadas)</title></rect>";
            o << "<rect x=\"" << x - barra / 4 << "\" y=\"" << base - hm << "\" width=\"" << barra / 2
              << "\" height=\"" << hm << "\" class=\"mediana\"><title>" << h << "h: mediana "
              << duracao(posto(l, 0.5)) << "</title></rect>";
        }
        o << "<text x=\"" << x << "\" y=\"" << base + 16 << "\" class=\"eixo\" text-anchor=\"middle\">"
          << QStringLiteral("%1h").arg(h, 2, 10, QChar(u'0')) << "</text>";
    }
    o << "<line x1=\"" << esq << "\" y1=\"" << base << "\" x2=\"" << largura - 10 << "\" y2=\"" << base
      << "\" class=\"base\"/></svg>";
    return svg;
}

// Calls per station selection, as bars on one scale.
QString graficoPorSelecao(const Periodo& d)
{
    int maior = 1;
    for (const Numeros& n : d.porSelecao)
        maior = std::max(maior, n.chamadas);
    if (d.porSelecao.isEmpty())
        return QStringLiteral("<p class=\"nada\">Nenhuma chamada.</p>");
    const Escala escala = escalaRedonda(maior);
    const int largura = 680, rotulo = 170, linha = 26, topo = 8;
    const int altura = topo + linha * int(d.porSelecao.size()) + 22;
    const double porChamada = double(largura - rotulo - 60) / escala.topo;
    QString svg;
    QTextStream o(&svg);
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << largura << ' ' << altura
      << "\" role=\"img\" aria-label=\"Chamadas por seleção da estação\">";
    const int fim = topo + linha * int(d.porSelecao.size());
    for (int v = 0; v <= escala.topo; v += escala.passo) {
        const double x = rotulo + v * porChamada;
        o << "<line x1=\"" << x << "\" y1=\"" << topo << "\" x2=\"" << x << "\" y2=\"" << fim
          << "\" class=\"grade\"/><text x=\"" << x << "\" y=\"" << fim + 14
          << "\" class=\"eixo\" text-anchor=\"middle\">" << v << "</text>";
    }
    for (int i = 0; i < d.porSelecao.size(); ++i) {
        const Numeros& n = d.porSelecao[i];
        const int y = topo + linha * i;
        const double w = n.chamadas * porChamada;
        o << "<text x=\"" << rotulo - 8 << "\" y=\"" << y + 16 << "\" class=\"rotulo\" text-anchor=\"end\">"
          << esc(n.nome.left(24)) << "</text><rect x=\"" << rotulo << "\" y=\"" << y + 5 << "\" width=\"" << w
          << "\" height=\"15\" class=\"chamadas\"><title>" << esc(n.nome) << ": " << n.chamadas
          << " chamadas</title></rect><text x=\"" << rotulo + w + 6 << "\" y=\"" << y + 16
          << "\" class=\"eixo\">" << n.chamadas << "</text>";
    }
    o << "</svg>";
    return svg;
}

QString resumoLimites(const Periodo& d)
{
    QString t;
    QTextStream o(&t);
    o << "<h2>Espera máxima por tipo de fila (lei da fila)</h2><table><thead><tr><th "
         "class=\"texto\">Tipo</th>"
         "<th>Limite</th><th>Chamadas medidas</th><th>No limite</th><th>Acima do limite</th>"
         "<th>% no limite</th></tr></thead><tbody>";
    const auto linha = [&](const Numeros& n, const QString& limite, bool soma) {
        o << (soma ? "<tr class=\"total\">" : "<tr>") << "<td class=\"texto\">" << esc(n.nome) << "</td><td>"
          << limite << "</td><td>" << n.medidas << "</td><td>" << n.noLimite << "</td><td>"
          << n.medidas - n.noLimite << "</td><td>" << percentual(n.noLimite, n.medidas) << "</td></tr>";
    };
    for (const Numeros& n : d.porTipo)
        if (const std::optional<int> l = d.limites.de(chaveNumerica(n)))
            linha(n, QStringLiteral("%1 min").arg(*l), false);
    linha(d.total, QString(), true);
    o << "</tbody></table>";
    return t;
}

// Each ticket over its limit, for an inspection to see: a long list, so it
// comes last.
QString listaAcima(const Periodo& d)
{
    QString t;
    QTextStream o(&t);
    o << "<h2>Senhas acima do limite (" << d.acima.size() << ")</h2>";
    if (d.acima.isEmpty()) {
        o << "<p class=\"nada\">Nenhuma senha chamada esperou mais que o limite do seu tipo.</p>";
        return t;
    }
    const bool variosDias = d.de != d.ate;
    o << "<table><thead><tr>" << (variosDias ? "<th class=\"texto\">Dia</th>" : "")
      << "<th class=\"texto\">Tipo</th><th>Senha</th><th class=\"texto\">Seleção da estação</th>"
         "<th>Emitida</th><th>Chamada</th><th>Espera</th><th>Limite</th></tr></thead><tbody>";
    for (const AcimaDoLimite& a : d.acima) {
        o << "<tr>";
        if (variosDias)
            o << "<td class=\"texto\">" << dma(a.dia) << "</td>";
        o << "<td class=\"texto\">" << esc(a.tipo) << "</td><td>" << a.senha << "</td><td class=\"texto\">"
          << esc(a.selecao) << "</td><td>" << a.emitida.toString(QStringLiteral("HH:mm:ss")) << "</td><td>"
          << (a.chamada.date() == a.dia ? a.chamada.toString(QStringLiteral("HH:mm:ss"))
                                        : a.chamada.toString(QStringLiteral("dd/MM HH:mm:ss")))
          << "</td><td>" << duracao(a.espera) << "</td><td>" << a.limite << " min</td></tr>";
    }
    o << "</tbody></table>";
    return t;
}

// A row a day: the day's totals.
QString tabelaPorDia(const Periodo& d)
{
    QList<Numeros> linhas;
    for (const Dia& dia : d.dias) {
        Numeros n = dia.total;
        n.nome = QStringLiteral("%1 %2").arg(QString::fromUtf8(kDiasDaSemana[dia.dia.dayOfWeek() - 1]),
                                             dia.dia.toString(QStringLiteral("dd/MM")));
        linhas << n;
    }
    return tabela(QStringLiteral("Por dia"), QStringLiteral("Dia"), linhas, &d.total, true, false,
                  !d.limites.vazio());
}

// Per desk and per operator, from what the stations recorded of each call.
QString secaoAtuacoes(const Periodo& d)
{
    const Atuacoes& a = d.atuacoes;
    QString t;
    QTextStream o(&t);
    if (!a.temTabela) {
        o << "<h2>Por guichê e por operador</h2><p class=\"nada\">Este banco não tem a tabela "
             "REGISTRO_CHAMADA, onde as estações registram cada chamada com o guichê e o operador: "
             "fila-admin atualizar a cria, e as chamadas feitas depois disso entram aqui.</p>";
        return t;
    }
    if (a.acoes == 0) {
        o << "<h2>Por guichê e por operador</h2><p class=\"nada\">Nenhuma chamada registrada em "
             "REGISTRO_CHAMADA "
          << (d.de == d.ate ? "neste dia" : "neste período")
          << " (as estações registram as suas chamadas desde que o banco tem a tabela).</p>";
        return t;
    }
    const auto tabela = [&](const char* titulo, const char* coluna, const QList<Atuacao>& linhas) {
        o << "<h2>" << titulo << "</h2><table><thead><tr><th class=\"texto\">" << coluna << "</th>"
          << "<th>Chamadas</th><th>Rechamadas</th><th>Não compareceram</th><th>Em retorno</th>"
          << "<th>Espera mediana</th><th>Percentil 90</th><th>Máxima</th><th>Atendimento mediano</th>"
          << "<th>Atendimento p90</th></tr></thead><tbody>";
        for (const Atuacao& n : linhas)
            o << "<tr><td class=\"texto\">" << esc(n.nome) << "</td><td>" << n.chamadas << "</td><td>"
              << n.rechamadas << "</td><td>" << n.naoCompareceram << "</td><td>" << n.emRetorno << "</td><td>"
              << duracao(posto(n.esperas, 0.5)) << "</td><td>" << duracao(posto(n.esperas, 0.9))
              << "</td><td>"
              << duracao(n.esperas.isEmpty() ? std::nullopt : std::optional<qint64>(n.esperas.last()))
              << "</td><td>" << duracao(posto(n.atendimentos, 0.5)) << "</td><td>"
              << duracao(posto(n.atendimentos, 0.9)) << "</td></tr>";
        o << "</tbody></table>";
    };
    tabela("Por guichê, pelo registro das estações", "Guichê", a.porGuiche);
    tabela("Por operador", "Operador", a.porOperador);
    o << "<p class=\"legenda\">Registro das estações (REGISTRO_CHAMADA): " << a.acoes
      << " ação(ões). Guichê: o número que o painel mostrou; nos comandos de situação, o guichê da "
         "estação. Operador: o login da sessão na estação e o usuário do banco. Chamadas: pelo botão "
         "Chamar ou por duplo clique; rechamadas: de novo, da lista JÁ CHAMADOS. Não compareceram e em "
         "retorno: os comandos dados, cada um uma vez. Espera: da emissão à primeira chamada da senha. "
         "Atendimento: de uma chamada à chamada seguinte do mesmo guichê no mesmo dia, contado para o "
         "guichê e para o operador da primeira.</p>";
    return t;
}

// The same figures as CSV rows, with the columns the report's other rows
// leave empty.
void csvAtuacoes(QTextStream& o, const Periodo& d, const QString& periodo)
{
    const auto campo = [](const QString& s) { return RegistroChamadas::campoCsv(s, QLatin1Char(';')); };
    const auto segundos = [](std::optional<qint64> s) { return s ? QString::number(*s) : QString(); };
    const QString limites = d.limites.vazio() ? QString() : QStringLiteral(";;;;;;;");
    const Atuacoes& a = d.atuacoes;
    o << periodo << ";registro_banco;" << (a.temTabela ? "acoes" : "sem_tabela") << ";;;"
      << (a.temTabela ? QString::number(a.acoes) : QString()) << ";;;;;;" << limites << ";;;\n";
    const auto linha = [&](const char* grupo, const Atuacao& n) {
        o << periodo << ';' << grupo << ';' << campo(n.chave) << ';' << campo(n.nome) << ";;" << n.chamadas
          << ';' << n.naoCompareceram << ';' << n.emRetorno << ';' << segundos(posto(n.esperas, 0.5)) << ';'
          << segundos(posto(n.esperas, 0.9)) << ';'
          << segundos(n.esperas.isEmpty() ? std::nullopt : std::optional<qint64>(n.esperas.last())) << ';'
          << limites << ';' << n.rechamadas << ';' << segundos(posto(n.atendimentos, 0.5)) << ';'
          << segundos(posto(n.atendimentos, 0.9)) << '\n';
    };
    for (const Atuacao& n : a.porGuiche)
        linha("guiche_banco", n);
    for (const Atuacao& n : a.porOperador)
        linha("operador", n);
}

} // namespace

QString html(const Periodo& d)
{
    const QString periodo = nomeDoPeriodo(d);
    const bool umDia = d.de == d.ate;
    QString h;
    QTextStream o(&h);
    o << "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
      << "<title>Controle de Fila — " << (umDia ? dma(d.de) : periodo) << "</title><style>" << kEstilo
      << "</style></head><body>";
    o << "<h1>Controle de Fila — " << periodo << " em números</h1><p class=\"sub\">";
    if (!umDia)
        o << dma(d.de) << " a " << dma(d.ate) << " (" << d.dias.size() << " dias) · ";
    o << "Banco " << esc(d.banco) << " · gerado em "
      << d.geradoEm.toString(QStringLiteral("dd/MM/yyyy HH:mm")) << "</p>";
    o << "<div class=\"cartoes\">";
    const auto cartao = [&](const QString& valor, const char* rotulo) {
        o << "<div class=\"cartao\"><b>" << valor << "</b><span>" << rotulo << "</span></div>";
    };
    cartao(QString::number(d.total.emitidas), "senhas emitidas");
    cartao(QString::number(d.total.chamadas), "chamadas");
    cartao(QString::number(d.total.naoCompareceram), "não compareceram");
    cartao(QString::number(d.total.emRetorno), "em retorno");
    cartao(duracao(d.total.mediana()), "espera mediana");
    if (!d.limites.vazio())
        cartao(percentual(d.total.noLimite, d.total.medidas), "no limite de espera");
    o << "</div>";
    o << "<section><h2>Senhas emitidas e chamadas por hora" << (umDia ? "" : ", somado o período") << "</h2>"
      << graficoPorHora(d)
      << "<p class=\"legenda\"><i style=\"background:#9fb8d3\"></i>emitidas<i "
         "style=\"background:#2f5d8a\"></i>"
         "chamadas</p></section>";
    o << "<section>"
      << tabela(QStringLiteral("Por tipo de fila"), QStringLiteral("Tipo"), d.porTipo, &d.total, true)
      << "</section>";
    o << "<section><h2>Espera da emissão à chamada, por tipo</h2>" << graficoEspera(d) << "</section>";
    o << "<section><h2>Espera pela hora da emissão</h2>" << graficoEsperaPorHora(d)
      << "<p class=\"legenda\"><i style=\"background:#c0662a\"></i>mediana<i "
         "style=\"background:#f0c27b\"></i>percentil 90</p></section>";
    if (!umDia)
        o << "<section>" << tabelaPorDia(d) << "</section>";
    if (!d.limites.vazio())
        o << "<section>" << resumoLimites(d) << "</section>";
    o << "<section>";
    if (d.comRegistro) {
        o << tabela(QStringLiteral("Por guichê, pelos anúncios do painel"), QStringLiteral("Guichê"),
                    d.porGuiche, nullptr, false, true)
          << "<p class=\"legenda\">Registro do painel: " << d.linhasDeChamada << " chamada(s) anunciada(s), "
          << d.casadas << " com a sua senha do dia; " << d.semSenha
          << " sem senha do dia com esse número e tipo e " << d.ambiguas
          << " com mais de uma, não contadas em guichê nenhum; " << d.mensagens
          << " mensagem(ns) que não são chamadas.";
        if (!d.semRegistro.isEmpty()) {
            QStringList dias;
            for (const QDate& dia : d.semRegistro)
                dias << dma(dia);
            o << " Dias sem registro do painel: " << dias.join(QStringLiteral(", ")) << '.';
        }
        o << "</p>";
    } else {
        o << "<h2>Por guichê</h2><p class=\"nada\">Os números por guichê vêm do registro de chamadas do "
             "painel: dê a pasta dele com --registro.</p>";
    }
    o << "</section>";
    o << "<section>" << secaoAtuacoes(d) << "</section>";
    o << "<section>"
      << tabela(QStringLiteral("Por seleção da estação"), QStringLiteral("Seleção"), d.porSelecao, nullptr,
                false)
      << "<h2>Chamadas por seleção da estação</h2>" << graficoPorSelecao(d) << "</section>";
    if (!d.limites.vazio())
        o << listaAcima(d);
    o << "<p class=\"nota\">Emitidas: senhas do dia (coluna DATA). Chamadas: senhas com hora de chamada "
         "(DATAUSER2); "
         "cada senha conta uma vez, pela última chamada. Não compareceram e em retorno: a situação atual das "
         "senhas "
         "(STATUS 2 e 3). Espera: da emissão (DATAUSER1) à última chamada; mediana e percentil 90 pelo posto "
         "mais "
         "próximo (o valor abaixo do qual ficam metade, ou 90%, das esperas)";
    if (!umDia)
        o << ", os do período tomados de todas as esperas dele juntas, não das medianas dos dias";
    o << ". Guichê: o do anúncio no "
         "registro do painel; cada senha conta uma vez, pelo último anúncio, casada com a senha do dia de "
         "mesmo número e mesmo apelido. Anúncios: todos os do guichê, repetições incluídas. Seleção da "
         "estação: o valor de NR_GUICHE_CHAMOU, o tipo de fila que a estação que chamou atende "
         "(guicheselecao do config.ini; 0: todos), não o número do guichê.";
    if (!d.limites.vazio())
        o << " No limite: senhas chamadas de um tipo com limite cuja espera foi de até o limite, inclusive; "
             "as senhas não chamadas não entram na conta.";
    o << "</p>";
    o << "</body></html>\n";
    return h;
}

QString csv(const Periodo& d)
{
    QString t;
    QTextStream o(&t);
    const auto campo = [](const QString& s) { return RegistroChamadas::campoCsv(s, QLatin1Char(';')); };
    const auto segundos = [](std::optional<qint64> s) { return s ? QString::number(*s) : QString(); };
    const bool comLimite = !d.limites.vazio();
    o << "dia;grupo;chave;nome;emitidas;chamadas;nao_compareceram;em_retorno;espera_mediana_s;espera_p90_s;"
         "espera_max_s;anuncios";
    if (comLimite)
        o << ";limite_min;no_limite;acima_do_limite;senha;selecao;emitida;chamada";
    // The stations' record's own columns come last, empty in the other rows.
    const QString semAtuacao = QStringLiteral(";;;");
    o << ";rechamadas;atendimento_mediano_s;atendimento_p90_s\n";
    // The rows of the period carry it as an ISO 8601 interval; a day's, the day.
    const QString periodo = d.de == d.ate ? d.de.toString(Qt::ISODate)
                                          : d.de.toString(Qt::ISODate) + u'/' + d.ate.toString(Qt::ISODate);
    const auto linha = [&](const QString& dia, const char* grupo, const Numeros& n, bool comEmitidas,
                           bool comAnuncios, std::optional<int> limite, bool medida) {
        o << dia << ';' << grupo << ';' << campo(n.chave) << ';' << campo(n.nome) << ';'
          << (comEmitidas ? QString::number(n.emitidas) : QString()) << ';' << n.chamadas << ';'
          << n.naoCompareceram << ';' << n.emRetorno << ';' << segundos(n.mediana()) << ';'
          << segundos(n.p90()) << ';' << segundos(n.maxima()) << ';'
          << (comAnuncios ? QString::number(n.anuncios) : QString());
        if (comLimite) {
            o << ';' << (limite ? QString::number(*limite) : QString()) << ';';
            if (medida)
                o << n.noLimite << ';' << n.medidas - n.noLimite;
            else
                o << ';';
            o << ";;;;";
        }
        o << semAtuacao << '\n';
    };
    const auto tipos = [&](const QString& dia, const QList<Numeros>& porTipo, const Numeros& total) {
        for (const Numeros& n : porTipo) {
            const std::optional<int> limite = d.limites.de(chaveNumerica(n));
            linha(dia, "tipo", n, true, false, limite, bool(limite));
        }
        linha(dia, "total", total, true, false, std::nullopt, true);
    };
    if (d.de != d.ate)
        for (const Dia& dia : d.dias)
            tipos(dia.dia.toString(Qt::ISODate), dia.porTipo, dia.total);
    tipos(periodo, d.porTipo, d.total);
    for (const Numeros& n : d.porSelecao)
        linha(periodo, "selecao", n, false, false, std::nullopt, false);
    for (const Numeros& n : d.porGuiche)
        linha(periodo, "guiche", n, false, true, std::nullopt, false);
    const QString vazias = comLimite ? QStringLiteral(";;;;;;;") : QString();
    if (d.comRegistro) {
        // The log's lines in the last column: those matched and those left out.
        const std::pair<const char*, int> contas[] = {
            {"chamadas", d.linhasDeChamada}, {"casadas", d.casadas},
            {"sem_senha", d.semSenha},       {"ambiguas", d.ambiguas},
            {"mensagens", d.mensagens},      {"dias_sem_registro", int(d.semRegistro.size())}};
        for (const auto& [chave, n] : contas)
            o << periodo << ";registro;" << chave << ";;;;;;;;;" << n << vazias << semAtuacao << '\n';
    }
    for (int h = 0; h < 24; ++h) {
        const QList<qint64>& l = d.esperasPorHora[size_t(h)];
        o << periodo << ";hora;" << QStringLiteral("%1").arg(h, 2, 10, QChar(u'0')) << ";;"
          << d.emitidasPorHora[size_t(h)] << ';' << d.chamadasPorHora[size_t(h)] << ";;;"
          << segundos(posto(l, 0.5)) << ';' << segundos(posto(l, 0.9)) << ';'
          << segundos(l.isEmpty() ? std::nullopt : std::optional(l.last())) << ';' << vazias << semAtuacao
          << '\n';
    }
    for (const AcimaDoLimite& a : d.acima)
        o << a.dia.toString(Qt::ISODate) << ";acima;" << campo(a.chave) << ';' << campo(a.tipo) << ";;;;;;;"
          << a.espera << ";;" << a.limite << ";;;" << a.senha << ';' << campo(a.selecao) << ';'
          << a.emitida.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << ';'
          << a.chamada.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << semAtuacao << '\n';
    csvAtuacoes(o, d, periodo);
    return t;
}

} // namespace numeros

namespace {

const char* const kAjuda =
    "uso: fila-admin relatorio --banco NOME [--usuario U] [--senha-stdin]\n"
    "         [--dia AAAA-MM-DD | --semana AAAA-MM-DD | --semana AAAA-Wnn |\n"
    "          --mes AAAA-MM | --de AAAA-MM-DD --ate AAAA-MM-DD]\n"
    "         [--limite TIPO=MINUTOS]... [--saida ARQUIVO] [--csv] [--registro PASTA]\n"
    "\n"
    "As senhas de um dia, uma semana, um mês ou um intervalo de dias em números,\n"
    "por tipo de fila, por guichê e por seleção da estação que chamou\n"
    "(NR_GUICHE_CHAMOU, o tipo de fila que ela atende): senhas emitidas, chamadas,\n"
    "que não compareceram e em retorno; espera da emissão à chamada (mediana,\n"
    "percentil 90 e máxima); senhas emitidas, chamadas e espera por hora; num\n"
    "período de vários dias, também uma linha por dia. Do registro que as estações\n"
    "fazem de cada chamada (tabela REGISTRO_CHAMADA), por guichê e por operador:\n"
    "chamadas, rechamadas, não compareceram, em retorno, espera e tempo de\n"
    "atendimento (de uma chamada à seguinte do mesmo guichê).\n"
    "  --dia AAAA-MM-DD     o dia (padrão: hoje)\n"
    "  --semana AAAA-MM-DD  os sete dias a partir deste\n"
    "  --semana AAAA-Wnn    a semana ISO nn do ano, de segunda a domingo\n"
    "                       (2027-W01 vai de 04/01/2027 a 10/01/2027)\n"
    "  --mes AAAA-MM        o mês inteiro\n"
    "  --de AAAA-MM-DD --ate AAAA-MM-DD\n"
    "                       do primeiro ao último dia, inclusive (até 366 dias)\n"
    "  --limite TIPO=MINUTOS\n"
    "                       a espera máxima do tipo de fila (número, nome ou apelido\n"
    "                       do cadastro), como pede a lei da fila do município; pode\n"
    "                       repetir, um por tipo; --limite MINUTOS vale para os tipos\n"
    "                       sem limite próprio. Dá a parte das senhas chamadas em até\n"
    "                       o limite e lista as que passaram dele, com a seleção da\n"
    "                       estação que chamou, o número e a espera. Sem --limite,\n"
    "                       vale o limite guardado de cada tipo (fila-admin tipos\n"
    "                       limite); --limite TIPO=MINUTOS troca o do tipo, e\n"
    "                       --limite MINUTOS põe de lado todos os guardados\n"
    "  --saida ARQUIVO      grava no arquivo (padrão: a saída padrão)\n"
    "  --csv                os mesmos números em CSV (separador ';', UTF-8, esperas\n"
    "                       em segundos) em vez da página HTML; um texto que começa\n"
    "                       com = + - @ ', tabulação ou retorno de carro ganha um '\n"
    "                       na frente, para a planilha não o tomar por fórmula\n"
    "  --registro PASTA     a pasta do registro de chamadas do painel (o log-dir do\n"
    "                       painel.conf): lê chamadas-AAAA-MM-DD.csv de cada dia e dá\n"
    "                       os números por guichê como o painel anunciou, cada\n"
    "                       anúncio casado com a senha do dia de mesmo número e\n"
    "                       apelido; os que não casam com uma só senha são contados\n"
    "                       à parte; num período, os dias sem registro são listados\n"
    "A página HTML não depende de nada: gráficos em SVG no próprio arquivo, sem\n"
    "scripts; abre sem rede em qualquer navegador e cabe em folhas A4 ao imprimir.\n"
    "Só lê o banco.\n"
    "\n";

struct PedidoDeLimite {
    QString tipo; // empty: every type without its own
    int minutos = 0;
};

PedidoDeLimite lerLimite(const QString& texto)
{
    static const QRegularExpression forma(QStringLiteral("^(?:(.*\\S)\\s*=\\s*)?(\\d+)$"));
    const QRegularExpressionMatch m = forma.match(texto.trimmed());
    if (!m.hasMatch())
        throw Falha(
            QStringLiteral("--limite espera TIPO=MINUTOS (por exemplo CONSULTA=20), não \"%1\"").arg(texto));
    bool ok = false;
    const int minutos = m.captured(2).toInt(&ok);
    if (!ok || minutos < 1 || minutos > 1440)
        throw Falha(QStringLiteral("--limite: os minutos vão de 1 a 1440, não \"%1\"").arg(m.captured(2)));
    return {m.captured(1).trimmed(), minutos};
}

// A type as the administrator names it: its number, or the name or
// nickname it was registered with, whatever the case.
qint64 tipoDoLimite(const QString& nome, const QList<Linha>& cadastro)
{
    // Digits alone: "+60" is a nickname (the elderly's queue), not a number.
    static const QRegularExpression digitos(QStringLiteral("^\\d{1,9}$"));
    if (digitos.match(nome).hasMatch())
        return nome.toLongLong();
    QSet<qint64> achados;
    QStringList nomes;
    for (const Linha& l : cadastro) {
        if (l[0].isNull())
            continue;
        const QString tipoNome = l[1].toString().trimmed(), apelido = l[2].toString().trimmed();
        if (!nomes.contains(tipoNome))
            nomes << tipoNome;
        if (tipoNome.compare(nome, Qt::CaseInsensitive) == 0 ||
            apelido.compare(nome, Qt::CaseInsensitive) == 0)
            achados.insert(l[0].toLongLong());
    }
    if (achados.isEmpty())
        throw Falha(
            QStringLiteral("--limite: nenhum tipo de fila se chama \"%1\" neste banco (tipos: %2)")
                .arg(nome, nomes.isEmpty() ? QStringLiteral("nenhum") : nomes.join(QStringLiteral(", "))));
    if (achados.size() > 1)
        throw Falha(
            QStringLiteral("--limite: \"%1\" é o nome de mais de um tipo de fila; dê o número do tipo")
                .arg(nome));
    return *achados.begin();
}

// What the stations recorded of the period's calls, in the order they
// happened: one pass, the figures kept as the rows go by.
numeros::Atuacoes lerAtuacoes(Database& db, Transaction& tr, const QDate& de, const QDate& ate)
{
    if (valor(
            db, tr,
            QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'REGISTRO_CHAMADA'"))
            .toInt() == 0)
        return {};
    Statement st(
        &db, tr.handle(),
        QStringLiteral("SELECT INDICE_SENHA, ACAO, STATUS, GUICHE, USUARIO_SO, USUARIO_BANCO, MOMENTO, "
                       "DATEDIFF(SECOND FROM EMITIDA TO MOMENTO) FROM REGISTRO_CHAMADA "
                       "WHERE MOMENTO >= :DE AND MOMENTO < :FIM ORDER BY MOMENTO"));
    st.openCursor(tr.handle(), {de.startOfDay(), ate.addDays(1).startOfDay()});
    numeros::ContaDeAtuacoes conta;
    Linha l;
    while (st.fetch(&l)) {
        numeros::Acao a;
        a.senha = l[0].toLongLong();
        const QString acao = l[1].toString().trimmed();
        a.acao = acao.isEmpty() ? QChar() : acao.front();
        a.status = l[2].toString().trimmed();
        if (!l[3].isNull())
            a.guiche = l[3].toLongLong();
        a.usuarioSo = l[4].toString().trimmed();
        a.usuarioBanco = l[5].toString().trimmed();
        a.momento = l[6].toDateTime();
        if (!l[7].isNull())
            a.espera = l[7].toLongLong();
        conta.somar(a);
    }
    st.closeCursor();
    return conta.fechar();
}

} // namespace

int relatorio(const QStringList& args)
{
    QCommandLineParser p;
    for (const char* data : {"dia", "semana", "mes", "de", "ate"})
        p.addOption({QString::fromLatin1(data), QString(), QStringLiteral("data")});
    p.addOption({QStringLiteral("limite"), QString(), QStringLiteral("tipo=minutos")});
    p.addOption({QStringLiteral("saida"), QString(), QStringLiteral("arquivo")});
    p.addOption({QStringLiteral("csv"), QString()});
    p.addOption({QStringLiteral("registro"), QString(), QStringLiteral("pasta")});
    analisar(p, args, QString::fromUtf8(kAjuda), true);
    if (!p.positionalArguments().isEmpty())
        throw Falha(QStringLiteral("argumento inesperado (veja --ajuda)"));
    const auto opcao = [&](const char* nome) {
        const QString n = QString::fromLatin1(nome);
        return p.isSet(n) ? std::optional<QString>(p.value(n)) : std::nullopt;
    };
    const numeros::Escolha periodo = numeros::escolherPeriodo(
        opcao("dia"), opcao("semana"), opcao("mes"), opcao("de"), opcao("ate"), QDate::currentDate());
    if (!periodo.erro.isEmpty())
        throw Falha(periodo.erro);
    const QDate de = periodo.de, ate = periodo.ate;
    QList<PedidoDeLimite> pedidos;
    for (const QString& l : p.values(QStringLiteral("limite")))
        pedidos << lerLimite(l);
    const QString saida = p.value(QStringLiteral("saida"));
    if (p.isSet(QStringLiteral("saida"))) {
        const QFileInfo pasta(QFileInfo(saida).absolutePath());
        if (saida.isEmpty() || !pasta.isDir() || !pasta.isWritable())
            throw Falha(QStringLiteral("--saida: não é possível gravar em \"%1\"").arg(saida));
    }
    const bool emCsv = p.isSet(QStringLiteral("csv"));
    // The logs are read before the database is asked for anything. A day is
    // asked for with its log; in a longer period a day without one (a
    // Sunday the display stayed off) is named in the report.
    QMap<QDate, numeros::Registro> registros;
    QList<QDate> semRegistro;
    if (p.isSet(QStringLiteral("registro"))) {
        const QDir pasta(p.value(QStringLiteral("registro")));
        for (QDate dia = de; dia <= ate; dia = dia.addDays(1)) {
            const QString arquivo =
                pasta.filePath(QStringLiteral("chamadas-%1.csv").arg(dia.toString(Qt::ISODate)));
            if (de != ate && !QFileInfo::exists(arquivo)) {
                semRegistro << dia;
                continue;
            }
            QString erro;
            if (!numeros::lerRegistro(arquivo, dia, registros[dia], erro))
                throw Falha(erro);
        }
        if (registros.isEmpty())
            throw Falha(QStringLiteral("nenhum dia de %1 a %2 tem registro do painel em \"%3\"")
                            .arg(de.toString(QStringLiteral("dd/MM/yyyy")),
                                 ate.toString(QStringLiteral("dd/MM/yyyy")), pasta.path()));
    }
    const Conexao c = opcoesConexao(p);
    const QString senha = Segredos(c.senhaStdin).ler(QStringLiteral("senha de %1").arg(c.usuario));
    std::unique_ptr<Database> db = conectar(c, senha);

    QMap<int, QString> nomes;
    QMap<int, QStringList> codigos;
    numeros::Limites limites;
    QList<numeros::Dia> dias;
    numeros::Atuacoes atuacoes;
    inTransaction(*db, [&](Transaction& tr) {
        // The first registration of a number names it, as the console's join
        // would show it first.
        const QList<Linha> cadastro = consultar(
            *db, tr, QStringLiteral("SELECT GUICHE, NOME, APELIDO FROM GUICHE ORDER BY INDICE DESC"));
        for (const Linha& l : cadastro)
            if (!l[0].isNull()) {
                nomes.insert(l[0].toInt(), l[1].toString().trimmed());
                // A ticket is listed once for each row of its type, and any
                // of them may have given the nickname its call carried.
                const QString codigo = l[2].toString().left(3);
                if (!codigos.value(l[0].toInt()).contains(codigo))
                    codigos[l[0].toInt()] << codigo;
            }
        // The limits kept per type are the default; what the command line
        // says wins: a type's own --limite over its kept one, and
        // --limite MINUTOS over every kept one, for this report.
        if (std::none_of(pedidos.cbegin(), pedidos.cend(),
                         [](const PedidoDeLimite& l) { return l.tipo.isEmpty(); })) {
            const QMap<qint64, int> guardados = espera::limites(*db, tr);
            for (auto it = guardados.cbegin(); it != guardados.cend(); ++it)
                limites.porTipo.insert(it.key(), it.value());
        }
        QSet<qint64> dados;
        for (const PedidoDeLimite& l : std::as_const(pedidos)) {
            if (l.tipo.isEmpty()) {
                if (limites.todos)
                    throw Falha(QStringLiteral("--limite: dois limites para todos os tipos"));
                limites.todos = l.minutos;
                continue;
            }
            const qint64 tipo = tipoDoLimite(l.tipo, cadastro);
            if (dados.contains(tipo))
                throw Falha(QStringLiteral("--limite: o tipo %1 tem mais de um limite").arg(l.tipo));
            dados.insert(tipo);
            limites.porTipo.insert(tipo, l.minutos);
        }

        // One statement for the whole period, its rows in the order of the
        // days: each day is figured out as soon as its last row came, and
        // only its own rows are held.
        Statement st(db.get(), tr.handle(),
                     QStringLiteral("SELECT DATA, GUICHE, STATUS, NR_GUICHE_CHAMOU, DATAUSER1, DATAUSER2, "
                                    "DATEDIFF(SECOND FROM DATAUSER1 TO DATAUSER2), SENHA "
                                    "FROM GUICHELISTA WHERE DATA >= :DE AND DATA < :FIM ORDER BY DATA"));
        st.openCursor(tr.handle(), {de.startOfDay(), ate.addDays(1).startOfDay()});
        QDate atual = de;
        QList<numeros::Senha> doDia;
        const auto fecharAte = [&](const QDate& seguinte) {
            for (; atual < seguinte; atual = atual.addDays(1)) {
                for (numeros::Senha& s : doDia)
                    if (!s.tipo.isNull())
                        s.codigos = codigos.value(s.tipo.toInt());
                const auto r = registros.constFind(atual);
                dias << numeros::calcular(atual, doDia, nomes, r == registros.cend() ? nullptr : &*r,
                                          limites);
                doDia.clear();
            }
        };
        Linha l;
        while (st.fetch(&l)) {
            const QDate dia = l[0].toDateTime().date();
            if (dia > atual)
                fecharAte(dia);
            numeros::Senha s;
            s.tipo = l[1];
            s.status = l[2].toString().trimmed();
            s.selecao = l[3].toString().trimmed();
            s.emitida = l[4].toDateTime();
            s.chamada = l[5].toDateTime();
            if (!l[6].isNull())
                s.espera = l[6].toLongLong();
            s.numero = l[7].toLongLong();
            doDia << s;
        }
        st.closeCursor();
        fecharAte(ate.addDays(1));
        atuacoes = lerAtuacoes(*db, tr, de, ate);
    });
    numeros::Periodo d = numeros::juntar(periodo.tipo, de, ate, std::move(dias));
    d.banco = c.banco;
    d.limites = limites;
    d.semRegistro = semRegistro;
    d.atuacoes = std::move(atuacoes);
    if (!registros.isEmpty())
        d.comRegistro = true;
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
                        << (de == ate
                                ? de.toString(QStringLiteral("dd/MM/yyyy"))
                                : QStringLiteral("%1 a %2").arg(de.toString(QStringLiteral("dd/MM/yyyy")),
                                                                ate.toString(QStringLiteral("dd/MM/yyyy"))))
                        << " em " << saida << Qt::endl;
    return 0;
}
