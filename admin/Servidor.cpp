// The database server's own settings that the queue relies on: how soon it
// notices a station it can no longer reach.
//
// A station that vanishes in the middle of a call (network gone, no reset)
// leaves its claim on the ticket held: the row stays locked, and every other
// desk reads "está sendo chamada por outra estação", until the server drops
// the station's connection. Firebird asks the system to probe its idle
// connections (TCP keepalive), but the system's default first probe comes
// after two hours. And when the station went while an answer of the server
// was still unacknowledged, the server retransmits it instead of probing,
// for about fifteen minutes by default. These values make a silent station's
// connection end, and its claim with it, within less than two minutes on
// either road.

#include "admin/Comandos.h"
#include "admin/Comum.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

struct Ajuste {
    const char* chave; // as sysctl names it
    int valor;
};

// Idle 45 s, then 4 probes 10 s apart: 85 s after the last word. An answer
// unacknowledged is sent again 8 times, each wait twice the last from
// 0.2 s: about 102 s (RFC 1122 asks at least 100 s).
constexpr Ajuste kAjustes[] = {
    {"net.ipv4.tcp_keepalive_time", 45},
    {"net.ipv4.tcp_keepalive_intvl", 10},
    {"net.ipv4.tcp_keepalive_probes", 4},
    {"net.ipv4.tcp_retries2", 8},
};

// How long the system retransmits before it gives a connection up, for a
// retries2 of `r`: the first wait is the least (0.2 s) and each doubles up
// to the largest (120 s), as Linux counts it.
double retransmissaoSegundos(int r)
{
    double total = 0;
    double espera = 0.2;
    for (int i = 0; i <= r; ++i) {
        total += espera;
        espera = std::min(espera * 2, 120.0);
    }
    return total;
}

int keepaliveSegundos(const int* v)
{
    return v[0] + v[1] * v[2];
}
// What the queue promises: a claim of a station gone ends within this.
constexpr int kLimiteSegundos = 120;

const char* const kArquivoPadrao = "/etc/sysctl.d/60-controle-fila.conf";

QString caminhoProc(const char* chave)
{
    return QStringLiteral("/proc/sys/") + QString::fromLatin1(chave).replace(u'.', u'/');
}

int lerProc(const char* chave, bool* ok)
{
    QFile f(caminhoProc(chave));
    if (!f.open(QIODevice::ReadOnly)) {
        *ok = false;
        return 0;
    }
    return QString::fromLatin1(f.readAll()).trimmed().toInt(ok);
}

const char* const kAjudaPreparar =
    "uso: fila-admin preparar-servidor [--arquivo ARQUIVO]\n"
    "\n"
    "Rode como root no servidor do banco de dados. Grava em ARQUIVO (padrão:\n"
    "/etc/sysctl.d/60-controle-fila.conf) e aplica já os tempos com que o sistema\n"
    "confere as conexões caladas (TCP keepalive), para que uma estação que some\n"
    "no meio de uma chamada (rede caída) não prenda a senha por duas horas:\n"
    "a conexão dela cai, e a senha fica livre, em menos de 2 minutos.\n";

const char* const kAjudaTestar =
    "uso: fila-admin testar-servidor\n"
    "\n"
    "Rode no servidor do banco de dados. Confere se uma estação que some no meio\n"
    "de uma chamada libera a senha em menos de 2 minutos (TCP keepalive do\n"
    "sistema) e diz como corrigir; não muda nada.\n";

} // namespace

int prepararServidor(const QStringList& args)
{
    QCommandLineParser p;
    p.addOption({QStringLiteral("arquivo"), QString(), QStringLiteral("arquivo")});
    analisar(p, args, QString::fromUtf8(kAjudaPreparar), false);
    if (!p.positionalArguments().isEmpty())
        throw Falha(
            QStringLiteral("argumento a mais: %1 (veja --ajuda)").arg(p.positionalArguments().first()));
    const QString arquivo = p.isSet(QStringLiteral("arquivo")) ? p.value(QStringLiteral("arquivo"))
                                                               : QString::fromLatin1(kArquivoPadrao);
    QByteArray texto = "# Controle de Fila: uma estação que some no meio de uma chamada (rede caída,\n"
                       "# sem aviso) perde a conexão com o servidor, e a senha que ela reservava fica\n"
                       "# livre, em menos de 2 minutos, e não nas 2 horas do padrão do sistema.\n"
                       "# Gravado por fila-admin preparar-servidor.\n";
    for (const Ajuste& a : kAjustes)
        texto += QByteArray(a.chave) + " = " + QByteArray::number(a.valor) + '\n';
    QDir().mkpath(QFileInfo(arquivo).absolutePath());
    QSaveFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly) || f.write(texto) != texto.size() || !f.commit())
        throw Falha(QStringLiteral("não foi possível gravar %1: %2 (rode como root: sudo fila-admin "
                                   "preparar-servidor)")
                        .arg(arquivo, f.errorString()));
    dizer(QStringLiteral("Gravado %1.").arg(arquivo));
    // Applied now as well: the file alone counts from the next boot.
    for (const Ajuste& a : kAjustes) {
        QFile proc(caminhoProc(a.chave));
        const QByteArray valor = QByteArray::number(a.valor) + '\n';
        if (!proc.open(QIODevice::WriteOnly) || proc.write(valor) != valor.size())
            throw Falha(
                QStringLiteral("não foi possível aplicar %1 agora: %2 (rode como root; o arquivo vale "
                               "a partir do próximo início do sistema)")
                    .arg(QString::fromLatin1(a.chave), proc.errorString()));
    }
    const int valores[] = {kAjustes[0].valor, kAjustes[1].valor, kAjustes[2].valor};
    dizer(QStringLiteral("Aplicado: uma estação que some no meio de uma chamada libera a senha em até %1 "
                         "segundos.")
              .arg(int(std::ceil(
                  std::max<double>(keepaliveSegundos(valores), retransmissaoSegundos(kAjustes[3].valor))))));
    return 0;
}

int testarServidor(const QStringList& args)
{
    QCommandLineParser p;
    analisar(p, args, QString::fromUtf8(kAjudaTestar), false);
    if (!p.positionalArguments().isEmpty())
        throw Falha(
            QStringLiteral("argumento a mais: %1 (veja --ajuda)").arg(p.positionalArguments().first()));
    Relato r;
    int valores[4] = {};
    bool lidos = true;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        valores[i] = lerProc(kAjustes[i].chave, &ok);
        lidos = lidos && ok;
    }
    auto duracao = [](double segundos) {
        return segundos >= 3600
                   ? QString::number(segundos / 3600.0, 'f', 1).replace(u'.', u',') + QStringLiteral(" h")
               : segundos >= 600 ? QStringLiteral("%1 min").arg(int(std::ceil(segundos / 60)))
                                 : QStringLiteral("%1 s").arg(int(std::ceil(segundos)));
    };
    if (!lidos) {
        r.falha(QStringLiteral("keepalive"),
                QStringLiteral("não foi possível ler os tempos em /proc/sys/net/ipv4"),
                QStringLiteral("rode no servidor do banco, num Linux"));
    } else {
        // A station that went silent: the server's probes.
        const int calada = keepaliveSegundos(valores);
        const QString tempos =
            QStringLiteral("primeira conferência após %1 s calada, %2 tentativas a cada %3 s")
                .arg(valores[0])
                .arg(valores[2])
                .arg(valores[1]);
        if (calada <= kLimiteSegundos)
            r.ok(QStringLiteral("keepalive"),
                 QStringLiteral("uma estação que some libera a senha em até %1 (%2)")
                     .arg(duracao(calada), tempos));
        else
            r.falha(
                QStringLiteral("keepalive"),
                QStringLiteral("uma estação que some no meio de uma chamada prende a senha por até %1 (%2)")
                    .arg(duracao(calada), tempos),
                QStringLiteral("sudo fila-admin preparar-servidor"));
        // A station that went with an answer still on its way to it: the
        // server's retransmissions.
        const double reenvio = retransmissaoSegundos(valores[3]);
        const QString reenvios = QStringLiteral("tcp_retries2 = %1").arg(valores[3]);
        if (reenvio <= kLimiteSegundos)
            r.ok(QStringLiteral("retransmissão"),
                 QStringLiteral(
                     "uma estação que some com uma resposta a caminho libera a senha em até %1 (%2)")
                     .arg(duracao(reenvio), reenvios));
        else
            r.falha(
                QStringLiteral("retransmissão"),
                QStringLiteral("uma estação que some com uma resposta a caminho prende a senha por até %1 "
                               "(%2)")
                    .arg(duracao(reenvio), reenvios),
                QStringLiteral("sudo fila-admin preparar-servidor"));
    }
    dizer(r.falhas() == 0 ? QStringLiteral("O servidor está pronto.")
                          : QStringLiteral("%1 teste(s) falharam.").arg(r.falhas()));
    return r.falhas() == 0 ? 0 : 2;
}
