#pragma once

// The console's window and data module as the program builds them, for the
// tests of the window against the fixture server: a station's folder with
// its config.ini, the working folder with the banner, a real listener on
// loopback for the call panel, and a second station on the same folder for
// the tests of several desks; torn down in the program's own order.

#include "base/AppPaths.h"
#include "data/MoxArquivos.h"
#include "data/QueueLists.h"
#include "data/fb/EventListener.h"
#include "tests/support/PanelListener.h"
#include "tests/support/RecordingPrompts.h"
#include "tests/support/TestServer.h"
#include "ui/PPrincipal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Runs a helper that verifies, and ends the test where it failed.
#define STEP(call)                                                                                           \
    do {                                                                                                     \
        call;                                                                                                \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (0)

class WindowStation : public QObject {
protected:
    explicit WindowStation(RecordingPrompts& boxes) : m_boxes(boxes) {}

    TestServer* server = &TestServer::instance();
    QString conn;
    // The database user of [sgbd]; SYSDBA when empty.
    QString user, password;
    std::unique_ptr<QTemporaryDir> exe, current;
    std::unique_ptr<PanelListener> panel;
    std::unique_ptr<TMOXPrincipal> window, window2;
    std::unique_ptr<TMoxDados> dados, dados2;
    bool m_startBoxesAllowed = false; // a test of what start-up itself reports

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    void writeConfig(const QByteArray& chamador, quint16 port)
    {
        const bool sysdba = user.isEmpty();
        writeFile(exe->filePath(QStringLiteral("config.ini")),
                  QStringLiteral("[sgbd]\nusuario=%1\nsenha=%2\nfatura=%3\n[chamador]\nporta=%4\n")
                          .arg(sysdba ? QStringLiteral("SYSDBA") : user,
                               sysdba ? server->password() : password, conn)
                          .arg(port)
                          .toLatin1() +
                      chamador);
    }

    // The program's start-up with `chamador` added to section "chamador";
    // "ip" defaults to loopback when absent.
    void startStation(const QByteArray& chamador, quint16 port = 0)
    {
        exe = std::make_unique<QTemporaryDir>();
        current = std::make_unique<QTemporaryDir>();
        QImage banner(40, 6, QImage::Format_RGB32);
        banner.fill(Qt::darkBlue);
        QVERIFY(QDir().mkpath(current->filePath(QStringLiteral("figuras"))));
        QVERIFY(banner.save(current->filePath(QStringLiteral("figuras/BarraPrincipal.bmp")), "BMP"));
        if (port == 0) {
            QVERIFY(panel->listen());
            port = panel->port();
        }
        STEP(writeConfig(chamador, port));
        paths::setExecutableFolder(exe->path());
        paths::setCurrentFolder(current->path());
        STEP(openStation(window, dados));
        MOXPrincipal = window.get();
        MoxDados = dados.get();
    }

    // A station of the program's own making on the current config.ini.
    void openStation(std::unique_ptr<TMOXPrincipal>& w, std::unique_ptr<TMoxDados>& d)
    {
        w = std::make_unique<TMOXPrincipal>();
        d = std::make_unique<TMoxDados>();
        w->bindData(d.get());
        w->show();
        w->raise();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTRY_VERIFY(w->activated());
        QTRY_VERIFY(w->listener()->armed());
        STEP(settle(w.get()));
        if (!m_startBoxesAllowed)
            QCOMPARE(m_boxes.log, QStringList());
    }

    // A handler returns at once; what it asked of the database is looked at
    // once the station has nothing of its own on the way there.
    void settle(TMOXPrincipal* w = nullptr) { QTRY_VERIFY((w ? w : window.get())->settled()); }

    // The panel has `count` messages and the call that sent the last is over.
    void heard(qsizetype count)
    {
        QTRY_COMPARE(panel->messages.size(), count);
        QTRY_VERIFY(!window->callUnderWay());
        STEP(settle());
    }

    void tearDownStations()
    {
        QueueLists::setClock({});
        window2.reset();
        dados2.reset();
        window.reset();
        MOXPrincipal = nullptr;
        dados.reset();
        MoxDados = nullptr;
        panel.reset();
        paths::setExecutableFolder(QString());
        paths::setCurrentFolder(QString());
        exe.reset();
        current.reset();
    }

private:
    RecordingPrompts& m_boxes;
};
