/*
 * Runs each announcement as a chain of steps driven by process signals. anunciar starts it through
 * iniciar, the chime's end leads to falar, and the end of speech leads to terminar, which frees
 * the object and starts the call left waiting, if there is one. A step that cannot run passes
 * straight to the next, so the chain reaches terminar even with no program installed. One timer,
 * restarted by rodar for each program, bounds both processes.
 */
#include "Anuncio.h"

#include <QDataStream>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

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
    // 22050 * 35 / 100 gives 7717 samples, about 0.35 s a tone. The multiplication must come
    // first, since 35 / 100 alone is 0 in integers.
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
    // writeRawData adds no length prefix, which operator<< would put before a string and so break
    // the header.
    h.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: two tones make 30868 bytes of samples, so
    // 30904 is written here.
    h << quint32(36 + pcm.size());
    h.writeRawData("WAVEfmt ", 8);
    h << quint32(16) << quint16(1) << quint16(1) << quint32(kTaxa) << quint32(kTaxa * 2)
      << quint16(2) << quint16(16);
    h.writeRawData("data", 4);
    h << quint32(pcm.size());
    return wav + pcm;
}

} // namespace

Anuncio::Programas Anuncio::procurar()
{
    const struct {
        const char* nome;
        QStringList args;
    } players[] = {
        {"paplay", {}},
        {"aplay", {QStringLiteral("-q")}},
        {"play", {QStringLiteral("-q")}},
    };
    Programas r;
    // The first program found wins. Each must take the sound file as its last argument, because
    // iniciar appends it after these.
    for (const auto& p : players) {
        const QString caminho = QStandardPaths::findExecutable(QLatin1String(p.nome));
        if (!caminho.isEmpty()) {
            r.player = caminho;
            r.playerArgs = p.args;
            break;
        }
    }
    r.espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    return r;
}

Anuncio::Anuncio(Programas programas, QObject* parent)
    : QObject(parent),
      m_programas(std::move(programas)),
      m_som(QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                .filePath(QStringLiteral("painel-chamada-XXXXXX.wav")))
{
    // Reads m_programas because the parameter has been moved from. The flush matters: the player
    // is another process and sees only what has left this one's buffer.
    if (!m_programas.player.isEmpty())
        m_temSom = m_som.open() && m_som.write(gerarChime()) >= 0 && m_som.flush();

    m_limite.setSingleShot(true);
    m_limite.setInterval(15000);
    // Killing makes the running process emit finished, so the chain moves on as after a normal
    // end.
    connect(&m_limite, &QTimer::timeout, this, [this]() {
        m_toque.kill();
        m_fala.kill();
    });
    // A program that cannot start never sends finished.
    connect(&m_toque, &QProcess::finished, this, &Anuncio::falar);
    // A crash emits both errorOccurred and finished; reacting to every error would run the next
    // step twice.
    connect(&m_toque, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            falar();
    });
    connect(&m_fala, &QProcess::finished, this, &Anuncio::terminar);
    connect(&m_fala, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            terminar();
    });
}

Anuncio::~Anuncio()
{
    m_pendente.reset();
    for (QProcess* p : {&m_toque, &m_fala}) {
        // Disconnected before the kill, or finished would start the next step on an object being
        // destroyed.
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
    // Started before the process, so that a start failure handled inside p.start() can still stop
    // it through terminar.
    m_limite.start();
    p.start();
}

void Anuncio::anunciar(const MensagemPainel& m)
{
    if (m_ocupado) {
        // Only the newest call is still worth saying once the current one ends.
        m_pendente = m;
        return;
    }
    iniciar(m);
}

void Anuncio::iniciar(const MensagemPainel& m)
{
    m_ocupado = true;
    m_texto = textoFalado(m);
    if (m_temSom)
        rodar(m_toque, m_programas.player, m_programas.playerArgs + QStringList{m_som.fileName()});
    else
        falar();
}

void Anuncio::falar()
{
    // Spoken after the chime, not over it.
    if (!m_programas.espeak.isEmpty() && !m_texto.isEmpty())
        rodar(m_fala, m_programas.espeak, {QStringLiteral("-v"), QStringLiteral("pt-br"), m_texto});
    else
        terminar();
}

void Anuncio::terminar()
{
    m_limite.stop();
    m_ocupado = false;
    if (m_pendente) {
        // Emptied before iniciar, which can come back to terminar before returning when there is
        // nothing to play or say.
        const MensagemPainel m = *std::exchange(m_pendente, std::nullopt);
        iniciar(m);
    }
}
