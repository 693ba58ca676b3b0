#pragma once

// The display as the stations and the browsers see it: a real process on free
// loopback ports, read one output line at a time.

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>

#include <memory>

class PainelProcesso {
public:
    // Headless unless `tela`; the window then renders offscreen.
    explicit PainelProcesso(const QStringList& extra = {}, bool tela = false,
                            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        // Never the machine's own settings file; a test may give its own.
        QStringList args{QStringLiteral("--config"), QStringLiteral("/dev/null"), QStringLiteral("--port"),
                         QStringLiteral("0")};
        if (!tela)
            args.prepend(QStringLiteral("--headless"));
        m_proc.setProgram(QStringLiteral(PAINEL_EXE));
        m_proc.setArguments(args + extra);
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start();
        const QString ouvindo = linha();
        if (ouvindo.startsWith(QLatin1String("OUVINDO endereco=")))
            m_porta = quint16(ouvindo.section(QLatin1Char('='), 2).toUInt());
        if (extra.contains(QStringLiteral("--http"))) {
            const QString http = linha();
            if (http.startsWith(QLatin1String("HTTP endereco=")))
                m_portaHttp = quint16(http.section(QLatin1Char('='), 2).toUInt());
        }
    }
    ~PainelProcesso()
    {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    quint16 porta() const { return m_porta; }
    quint16 portaHttp() const { return m_portaHttp; }
    bool vivo() const { return m_proc.state() == QProcess::Running; }
    QProcess& processo() { return m_proc; }

    // The next line, or an empty text after `ms` without one.
    QString linha(int ms = 10000)
    {
        QDeadlineTimer prazo(ms);
        while (!m_proc.canReadLine()) {
            if (m_proc.state() == QProcess::NotRunning || prazo.hasExpired())
                return QString();
            m_proc.waitForReadyRead(int(qMax<qint64>(1, prazo.remainingTime())));
        }
        return QString::fromUtf8(m_proc.readLine()).chopped(1);
    }

    // The next line that starts with `inicio`, skipping others.
    QString linhaQueComeca(const QString& inicio, int ms = 10000)
    {
        QDeadlineTimer prazo(ms);
        for (;;) {
            const QString l = linha(int(qMax<qint64>(1, prazo.remainingTime())));
            if (l.isEmpty() || l.startsWith(inicio))
                return l;
        }
    }

    std::unique_ptr<QTcpSocket> conectar(quint16 porta = 0)
    {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, porta ? porta : m_porta);
        return s->waitForConnected(5000) ? std::move(s) : nullptr;
    }

    // What a station does: connect, send, close.
    bool mandar(const QByteArray& b)
    {
        auto s = conectar();
        if (!s)
            return false;
        s->write(b);
        s->flush();
        s->disconnectFromHost();
        if (s->state() != QAbstractSocket::UnconnectedState)
            s->waitForDisconnected(5000);
        return true;
    }
    QString enviar(const QByteArray& b) { return mandar(b) ? linha() : QStringLiteral("<no connection>"); }

    // After any abuse the panel must still take a call and report it.
    bool atende()
    {
        return vivo() &&
               enviar("05042PRE") ==
                   QLatin1String("CHAMADA guiche=05 senha=042 tipo=PRE bruto=05042PRE hex=3035303432505245");
    }

private:
    QProcess m_proc;
    quint16 m_porta = 0;
    quint16 m_portaHttp = 0;
};

// A small shell program standing in for a player or a speech engine: it
// appends its last argument to <path>.log and runs `corpo` after that.
inline bool escreverPrograma(const QString& caminho, const QByteArray& corpo = {})
{
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("#!/bin/sh\n"
            "for a; do ultimo=\"$a\"; done\n"
            "echo \"$ultimo\" >> \"$0.log\"\n" +
            corpo);
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

inline QStringList linhasDe(const QString& arquivo)
{
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly)
               ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
               : QStringList();
}
