#include "painel/OpcoesPainel.h"

#include "base/Ajuda.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <variant>

namespace {

enum class Tipo {
    Marca,    // no value on the command line; "sim"/"não" in the file
    Inteiro,  // from `minimo` to `maximo`
    Porta,    // 0 to 65535
    Segundos, // past 0 and up to `maximo`
    Ip,
    Texto,
    Pasta, // "~/" is the home folder
};

using Campo = std::variant<std::monostate, bool OpcoesPainel::*, int OpcoesPainel::*,
                           std::optional<int> OpcoesPainel::*, double OpcoesPainel::*,
                           QHostAddress OpcoesPainel::*, QString OpcoesPainel::*>;

struct Regra {
    const char* nome;
    const char* nomeDoValor; // null for a mark
    const char* padrao;      // null for none
    const char* descricao;
    Tipo tipo;
    Campo campo;
    int minimo = 0;
    int maximo = 0;
    bool doArquivo = true; // painel.conf may set it: all but how this one run is shown
};

// In the order the help lists them; the values are checked in this order too.
const Regra kRegras[] = {
    {"config", "arquivo", nullptr, nullptr, Tipo::Texto, {}, 0, 0, false},
    {"port", "porta", "2411", "Porta TCP das estações (0: qualquer uma livre).", Tipo::Porta,
     &OpcoesPainel::porta},
    {"address", "ip", "127.0.0.1", "Endereço em que as estações são ouvidas (0.0.0.0: todas as redes).",
     Tipo::Ip, &OpcoesPainel::endereco},
    {"desk-digits", "n", "2", "Dígitos iniciais que dão o guichê, para guichês acima de 99 (2-9).",
     Tipo::Inteiro, &OpcoesPainel::digitosGuiche, 2, 9},
    {"history", "n", "5", "Chamadas anteriores mostradas (0-100).", Tipo::Inteiro, &OpcoesPainel::historico,
     0, 100},
    {"fullscreen", nullptr, nullptr,
     "Quiosque: a tela inteira, sem moldura, sem cursor, sempre por cima (Ctrl+Q fecha).", Tipo::Marca,
     &OpcoesPainel::telaCheia, 0, 0, false},
    {"headless", nullptr, nullptr, "Sem janela e sem som; uma linha por acontecimento na saída padrão.",
     Tipo::Marca, &OpcoesPainel::headless, 0, 0, false},
    {"mute", nullptr, nullptr, "Sem toque e sem voz.", Tipo::Marca, &OpcoesPainel::mudo},
    {"player", "programa", nullptr,
     "Programa que toca o som de chamada, dado um arquivo WAV (ou PAINEL_PLAYER).", Tipo::Texto,
     &OpcoesPainel::player},
    {"speech", "programa", nullptr, "Programa que fala, chamado como o espeak-ng (ou PAINEL_FALA).",
     Tipo::Texto, &OpcoesPainel::fala},
    {"announce-timeout", "s", "15", "Segundos que o toque, e depois a fala, podem levar.", Tipo::Segundos,
     &OpcoesPainel::limiteAnuncio, 0, 600},
    {"http", "porta", nullptr, "Mostra a tela também como página web nesta porta (0: qualquer uma livre).",
     Tipo::Porta, &OpcoesPainel::portaHttp},
    {"http-address", "ip", "127.0.0.1", "Endereço em que a página web é servida.", Tipo::Ip,
     &OpcoesPainel::enderecoHttp},
    {"log-dir", "pasta", nullptr,
     "Pasta do registro diário das chamadas (chamadas-AAAA-MM-DD.csv); ~/ é a pasta pessoal.", Tipo::Pasta,
     &OpcoesPainel::pastaRegistro},
    {"idle-timeout", "s", "10", "Segundos sem um byte até a conexão ser fechada.", Tipo::Segundos,
     &OpcoesPainel::ocioso, 0, 3600},
    {"max-connections", "n", "200",
     "Conexões abertas ao mesmo tempo; uma calada cede o lugar, ou as novas esperam na fila do sistema.",
     Tipo::Inteiro, &OpcoesPainel::conexoes, 1, 10000},
    {"max-per-peer", "n", "8", "Conexões abertas ao mesmo tempo vindas de um endereço.", Tipo::Inteiro,
     &OpcoesPainel::porPar, 1, 10000},
};

QCommandLineOption opcao(const Regra& r, const QString& arquivoPadrao)
{
    const QString nome = QString::fromLatin1(r.nome);
    const QString descricao =
        r.descricao ? QString::fromUtf8(r.descricao)
                    : QStringLiteral("Arquivo de configuração do painel (padrão: %1, se existir).")
                          .arg(arquivoPadrao);
    if (!r.nomeDoValor)
        return QCommandLineOption(nome, descricao);
    return QCommandLineOption(nome, descricao, QString::fromLatin1(r.nomeDoValor),
                              r.padrao ? QString::fromLatin1(r.padrao) : QString());
}

QString espera(const Regra& r)
{
    switch (r.tipo) {
    case Tipo::Marca:
        return QStringLiteral("sim ou não");
    case Tipo::Inteiro:
        return QStringLiteral("de %1 a %2").arg(r.minimo).arg(r.maximo);
    case Tipo::Porta:
        return QStringLiteral("uma porta de 0 a 65535");
    case Tipo::Segundos:
        return QStringLiteral("segundos, mais de 0 e até %1").arg(r.maximo);
    case Tipo::Ip:
        return QStringLiteral("um endereço IP, como 127.0.0.1 ou 0.0.0.0");
    case Tipo::Texto:
    case Tipo::Pasta:
        break;
    }
    return {};
}

// The value for the field, or nothing when `texto` is not one.
template <typename T> std::optional<T> converter(const Regra& r, const QString& texto);

template <> std::optional<bool> converter<bool>(const Regra&, const QString& texto)
{
    bool ok = false;
    const bool v = valorLogico(texto, &ok);
    return ok ? std::optional<bool>(v) : std::nullopt;
}

template <> std::optional<int> converter<int>(const Regra& r, const QString& texto)
{
    const int minimo = r.tipo == Tipo::Porta ? 0 : r.minimo;
    const int maximo = r.tipo == Tipo::Porta ? 65535 : r.maximo;
    bool ok = false;
    const int n = texto.toInt(&ok);
    return ok && n >= minimo && n <= maximo ? std::optional<int>(n) : std::nullopt;
}

template <> std::optional<double> converter<double>(const Regra& r, const QString& texto)
{
    // "nan" and "inf" read as numbers too.
    bool ok = false;
    const double s = texto.toDouble(&ok);
    return ok && std::isfinite(s) && s > 0 && s <= r.maximo ? std::optional<double>(s) : std::nullopt;
}

template <> std::optional<QHostAddress> converter<QHostAddress>(const Regra&, const QString& texto)
{
    QHostAddress a;
    return a.setAddress(texto) ? std::optional<QHostAddress>(a) : std::nullopt;
}

template <> std::optional<QString> converter<QString>(const Regra& r, const QString& texto)
{
    if (r.tipo == Tipo::Pasta && (texto == u"~" || texto.startsWith(QLatin1String("~/"))))
        return QDir::homePath() + texto.mid(1);
    return texto;
}

} // namespace

QList<QCommandLineOption> opcoesDoPainel(const QString& arquivoPadrao)
{
    QList<QCommandLineOption> out{ajuda::opcaoAjuda(), ajuda::opcaoVersao()};
    for (const Regra& r : kRegras)
        out << opcao(r, arquivoPadrao);
    return out;
}

LeituraOpcoes lerOpcoes(const QStringList& argumentos, const QString& arquivoPadrao, OpcoesPainel& o)
{
    LeituraOpcoes l;
    QCommandLineParser cl;
    cl.addOptions(opcoesDoPainel(arquivoPadrao));
    if (!cl.parse(argumentos)) {
        const QStringList desconhecidas = cl.unknownOptionNames();
        l.erro =
            desconhecidas.isEmpty()
                ? QStringLiteral("opção sem o valor que ela espera (veja painel --help)")
                : QStringLiteral("opção desconhecida: %1 (veja painel --help)").arg(desconhecidas.first());
        return l;
    }
    if (cl.isSet(QStringLiteral("help"))) {
        l.pedido = LeituraOpcoes::Pedido::Ajuda;
        return l;
    }
    if (cl.isSet(QStringLiteral("version"))) {
        l.pedido = LeituraOpcoes::Pedido::Versao;
        return l;
    }
    if (!cl.positionalArguments().isEmpty()) {
        l.erro = QStringLiteral("argumento inesperado: %1").arg(cl.positionalArguments().first());
        return l;
    }

    ConfiguracaoPainel conf;
    {
        QStringList nomes;
        for (const Regra& r : kRegras)
            if (r.doArquivo)
                nomes << QString::fromLatin1(r.nome);
        const bool dado = cl.isSet(QStringLiteral("config"));
        const QString arquivo = dado ? cl.value(QStringLiteral("config")) : arquivoPadrao;
        if ((dado || QFileInfo::exists(arquivo)) && !lerConfiguracao(arquivo, nomes, conf, l.erro))
            return l;
    }
    o.nomes = conf.nomes;

    for (const Regra& r : kRegras) {
        const QString nome = QString::fromLatin1(r.nome);
        const bool naLinha = cl.isSet(nome);
        const QString doArquivo = r.doArquivo ? conf.opcoes.value(nome) : QString();
        if (!naLinha && doArquivo.isEmpty() && !r.padrao)
            continue; // not given, and none by default
        // A mark on the command line has no value: being there is "sim".
        const QString texto = naLinha ? (r.tipo == Tipo::Marca ? QStringLiteral("sim") : cl.value(nome))
                                      : (doArquivo.isEmpty() ? QString::fromLatin1(r.padrao) : doArquivo);
        const bool aceito = std::visit(
            [&](auto campo) {
                using C = decltype(campo);
                if constexpr (std::is_same_v<C, std::monostate>) {
                    return true;
                } else {
                    using V = std::remove_reference_t<decltype(o.*campo)>;
                    using Base = std::conditional_t<std::is_same_v<V, std::optional<int>>, int, V>;
                    const std::optional<Base> v = converter<Base>(r, texto);
                    if (v)
                        o.*campo = *v;
                    return v.has_value();
                }
            },
            r.campo);
        if (aceito)
            continue;
        // A value refused names its option, and the file and line it came from.
        const QString modelo = QStringLiteral("valor inválido para %1: \"%2\" (espera %3)");
        l.erro = naLinha ? modelo.arg(QLatin1String("--") + nome, texto, espera(r))
                         : QStringLiteral("%1, linha %2: ").arg(conf.arquivo).arg(conf.linhas.value(nome)) +
                               modelo.arg(nome, texto, espera(r));
        return l;
    }
    return l;
}
