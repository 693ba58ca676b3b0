#include "painel/Anuncio.h"

#include "base/ProcessGuard.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int kTaxa = 22050;

// Two falling tones, the usual "ding-dong" of a call panel: QApplication::beep
// is silent on most Linux desktops.
QByteArray gerarChime()
{
    QByteArray pcm;
    QDataStream out(&pcm, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    const double tons[] = {880.0, 660.0};
    const int porTom = kTaxa * 35 / 100;
    for (double f : tons) {
        for (int i = 0; i < porTom; ++i) {
            const double t = double(i) / kTaxa;
            const double envelope = std::exp(-4.0 * t);
            out << qint16(std::lround(12000.0 * envelope * std::sin(2 * M_PI * f * t)));
        }
    }
    QByteArray wav;
    QDataStream h(&wav, QIODevice::WriteOnly);
    h.setByteOrder(QDataStream::LittleEndian);
    h.writeRawData("RIFF", 4);
    h << quint32(36 + pcm.size());
    h.writeRawData("WAVEfmt ", 8);
    h << quint32(16) << quint16(1) << quint16(1) << quint32(kTaxa) << quint32(kTaxa * 2) << quint16(2)
      << quint16(16);
    h.writeRawData("data", 4);
    h << quint32(pcm.size());
    return wav + pcm;
}

// A name from the environment: a path, or a program looked up in PATH. A name
// that resolves to nothing is kept as given, so that the screen can say which
// program is missing.
QString programa(const char* variavel, bool& dado)
{
    const QString nome = qEnvironmentVariable(variavel);
    dado = qEnvironmentVariableIsSet(variavel);
    if (nome.isEmpty() || nome.contains(QLatin1Char('/')))
        return nome;
    const QString caminho = QStandardPaths::findExecutable(nome);
    return caminho.isEmpty() ? nome : caminho;
}

QString nomeDe(const QString& programa)
{
    return QFileInfo(programa).fileName();
}

} // namespace

Anuncio::Programas Anuncio::procurar()
{
    Programas r;
    bool dado = false;
    r.player = programa("PAINEL_PLAYER", dado);
    if (!dado) {
        const struct {
            const char* nome;
            QStringList args;
        } players[] = {
            {"paplay", {}},
            {"aplay", {QStringLiteral("-q")}},
            {"play", {QStringLiteral("-q")}},
        };
        for (const auto& p : players) {
            const QString caminho = QStandardPaths::findExecutable(QLatin1String(p.nome));
            if (!caminho.isEmpty()) {
                r.player = caminho;
                r.playerArgs = p.args;
                break;
            }
        }
    }
    r.fala = programa("PAINEL_FALA", dado);
    if (!dado)
        r.fala = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    return r;
}

Anuncio::Anuncio(Programas programas, Limites limites, QObject* parent)
    : QObject(parent), m_programas(std::move(programas)), m_limites(limites),
      m_som(QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                .filePath(QStringLiteral("painel-chamada-XXXXXX.wav")))
{
    if (m_programas.player.isEmpty())
        m_avisoSom =
            QStringLiteral("Sem som de chamada: nenhum tocador de áudio encontrado (paplay, aplay ou play)");
    else if (!(m_temSom = m_som.open() && m_som.write(gerarChime()) >= 0 && m_som.flush()))
        m_avisoSom = QStringLiteral("Sem som de chamada: não foi possível gravar o arquivo do som");
    if (m_programas.fala.isEmpty())
        m_avisoFala = QStringLiteral("Sem voz: o programa de fala espeak-ng não está instalado");

    m_limite.setSingleShot(true);
    m_limite.setInterval(m_limites.anuncioMs);
    connect(&m_limite, &QTimer::timeout, this, [this]() {
        m_estourou = true;
        for (QProcess* p : {&m_toque, &m_fala})
            if (p->state() != QProcess::NotRunning)
                p->kill();
    });
    // A program that cannot start never sends finished.
    connect(&m_toque, &QProcess::finished, this, [this]() {
        apurar(m_toque, m_programas.player, false, false);
        falar();
    });
    connect(&m_toque, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            apurar(m_toque, m_programas.player, false, true);
            falar();
        }
    });
    connect(&m_fala, &QProcess::finished, this, [this]() {
        apurar(m_fala, m_programas.fala, true, false);
        terminar();
    });
    connect(&m_fala, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            apurar(m_fala, m_programas.fala, true, true);
            terminar();
        }
    });
}

Anuncio::~Anuncio()
{
    m_fila.clear();
    for (QProcess* p : {&m_toque, &m_fala}) {
        p->disconnect(this);
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(2000);
        }
    }
}

void Anuncio::rodar(QProcess& p, const QString& programa, const QStringList& args)
{
    // The audio programs complain loudly on a machine with no sound card; that
    // is not the panel's output.
    p.setProgram(programa);
    p.setArguments(args);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    // The display holds its stop signals for a thread to read; the program it
    // starts must take them as usual, or it could not be stopped.
    p.setChildProcessModifier([] { processguard::releaseStopSignals(); });
    m_estourou = false;
    m_limite.start();
    p.start();
}

void Anuncio::anunciar(const MensagemPainel& m)
{
    if (!m.chamada)
        return;
    // A station calling again before its call was said: once is enough.
    if (std::any_of(m_fila.begin(), m_fila.end(),
                    [&](const MensagemPainel& a) { return a.bruto == m.bruto; }))
        return;
    if (qsizetype(m_fila.size()) >= m_limites.fila) {
        const MensagemPainel velha = std::move(m_fila.front());
        m_fila.pop_front();
        emit pulada(velha);
    }
    m_fila.push_back(m);
    if (!m_ocupado) {
        m_ocupado = true;
        // Started from the event loop, so that a caller never sees its own
        // call finished before anunciar returns.
        QMetaObject::invokeMethod(this, &Anuncio::proxima, Qt::QueuedConnection);
    }
}

void Anuncio::proxima()
{
    if (m_fila.empty()) {
        m_ocupado = false;
        return;
    }
    m_texto = textoFalado(m_fila.front());
    m_fila.pop_front();
    if (m_temSom)
        rodar(m_toque, m_programas.player, m_programas.playerArgs + QStringList{m_som.fileName()});
    else
        falar();
}

void Anuncio::falar()
{
    // Spoken after the chime, not over it; a chime cut off for taking too
    // long still leaves the room the words.
    m_limite.stop();
    if (!m_programas.fala.isEmpty())
        rodar(m_fala, m_programas.fala, {QStringLiteral("-v"), QStringLiteral("pt-br"), m_texto});
    else
        terminar();
}

void Anuncio::terminar()
{
    m_limite.stop();
    QMetaObject::invokeMethod(this, &Anuncio::proxima, Qt::QueuedConnection);
}

void Anuncio::apurar(QProcess& p, const QString& programa, bool fala, bool naoIniciou)
{
    QString aviso;
    const QString nome = nomeDe(programa);
    if (naoIniciou)
        aviso = QFileInfo(programa).isExecutable() ? QStringLiteral("%1 não pôde ser iniciado").arg(nome)
                                                   : QStringLiteral("%1 não encontrado").arg(nome);
    else if (m_estourou)
        aviso = QStringLiteral("%1 não terminou em %2 s").arg(nome).arg(m_limites.anuncioMs / 1000.0);
    else if (p.exitStatus() == QProcess::CrashExit)
        aviso = QStringLiteral("%1 terminou de forma anormal").arg(nome);
    else if (p.exitCode() != 0)
        aviso = QStringLiteral("%1 falhou (código %2)").arg(nome).arg(p.exitCode());
    if (!aviso.isEmpty())
        aviso = (fala ? QStringLiteral("Sem voz: ") : QStringLiteral("Sem som de chamada: ")) + aviso;
    definirAviso(fala, aviso);
}

void Anuncio::definirAviso(bool fala, const QString& aviso)
{
    QString& atual = fala ? m_avisoFala : m_avisoSom;
    if (atual == aviso)
        return;
    atual = aviso;
    if (fala)
        emit avisoFalaMudou(aviso);
    else
        emit avisoSomMudou(aviso);
}
