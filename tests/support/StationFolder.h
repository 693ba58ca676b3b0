#pragma once

// A station's folder for the real console program: the program, its
// config.ini and the banner, against a database of the test server.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

struct StationFolder {
    QTemporaryDir dir;

    // `chamador`: more lines of section "chamador".
    StationFolder(const QString& program, const QString& db, const QString& password, quint16 panelPort = 0,
                  const QByteArray& chamador = "guiche=4\r\n")
    {
        const QString mox = dir.filePath(QStringLiteral("MOX"));
        QVERIFY(QFile::copy(program, mox));
        QFile cfg(dir.filePath(QStringLiteral("config.ini")));
        QVERIFY(cfg.open(QIODevice::WriteOnly));
        QByteArray text = "[sgbd]\r\nusuario=SYSDBA\r\nsenha=" + password.toLatin1() +
                          "\r\nfatura=" + db.toLatin1() + "\r\n[chamador]\r\nip=127.0.0.1\r\n" + chamador;
        if (panelPort)
            text += "porta=" + QByteArray::number(panelPort) + "\r\n";
        cfg.write(text);
        cfg.close();
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("figuras"))));
        QImage banner(200, 60, QImage::Format_RGB32);
        banner.fill(Qt::darkBlue);
        QVERIFY(banner.save(dir.filePath(QStringLiteral("figuras/BarraPrincipal.bmp")), "BMP"));
    }
    QString program() const { return dir.filePath(QStringLiteral("MOX")); }
    QStringList cores() const { return QDir(dir.path()).entryList({QStringLiteral("core*")}, QDir::Files); }
};
