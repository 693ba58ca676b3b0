#pragma once

// A display server of the test's own (Xvfb), for what reaches a program only
// through one: real key events, their repeats, window focus. Programs started
// with env() draw on it; xdo() drives it as a person would (xdotool).

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

class XDisplay {
public:
    // False when Xvfb or xdotool is missing or the server did not come up.
    bool start(const QString& screen = QStringLiteral("1024x768x24"))
    {
        m_xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (m_xvfb.isEmpty() || m_xdotool.isEmpty())
            return false;
        m_server.start(m_xvfb,
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_server.waitForStarted() || !QTest::qWaitFor([&] { return m_server.canReadLine(); }, 10000))
            return false;
        m_name = QStringLiteral(":") + QString::fromLatin1(m_server.readLine().trimmed());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DISPLAY"), m_name);
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return true;
    }
    ~XDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished();
        }
    }

    QString name() const { return m_name; }
    QProcessEnvironment env() const { return m_env; }

    // xdotool's output, trimmed.
    QString xdo(const QStringList& args) const
    {
        QProcess x;
        x.setProcessEnvironment(m_env);
        x.start(m_xdotool, args);
        x.waitForFinished(10000);
        return QString::fromLatin1(x.readAllStandardOutput()).trimmed();
    }

    // The first visible window of that title now; empty if none.
    QString visible(const QString& title) const
    {
        return xdo({"search", "--onlyvisible", "--name", title}).section(u'\n', 0, 0);
    }
    // The same, once it is up; empty if none within the time.
    QString window(const QString& title, int timeoutMs = 20000) const
    {
        QString id;
        (void)QTest::qWaitFor(
            [&] {
                id = visible(title);
                return !id.isEmpty();
            },
            timeoutMs);
        return id;
    }

private:
    QString m_xvfb, m_xdotool, m_name;
    QProcess m_server;
    QProcessEnvironment m_env;
};
