#include "Anuncio.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>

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
    h << quint32(16) << quint16(1) << quint16(1) << quint32(kTaxa) << quint32(kTaxa * 2)
      << quint16(2) << quint16(16);
    h.writeRawData("data", 4);
    h << quint32(pcm.size());
    return wav + pcm;
}

} // namespace

Anuncio::Anuncio(QObject* parent) : QObject(parent)
{
    const QString pasta = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    m_som = QDir(pasta).filePath(QStringLiteral("painel-chamada-%1.wav").arg(QCoreApplication::applicationPid()));
    QFile f(m_som);
    if (!f.open(QIODevice::WriteOnly) || f.write(gerarChime()) < 0)
        m_som.clear();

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
            m_player = caminho;
            m_playerArgs = p.args;
            break;
        }
    }
    m_espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this]() {
        if (!m_som.isEmpty())
            QFile::remove(m_som);
    });
}

namespace {

// The audio programs complain loudly on a machine with no sound card; that is
// not the panel's output.
void iniciarCalado(const QString& programa, const QStringList& args)
{
    QProcess p;
    p.setProgram(programa);
    p.setArguments(args);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.startDetached();
}

} // namespace

void Anuncio::anunciar(const MensagemPainel& m)
{
    if (!m_player.isEmpty() && !m_som.isEmpty())
        iniciarCalado(m_player, m_playerArgs + QStringList{m_som});
    const QString fala = textoFalado(m);
    if (m_espeak.isEmpty() || fala.isEmpty())
        return;
    // Spoken after the chime, not over it.
    QTimer::singleShot(800, this, [this, fala]() {
        iniciarCalado(m_espeak, {QStringLiteral("-v"), QStringLiteral("pt-br"), fala});
    });
}
