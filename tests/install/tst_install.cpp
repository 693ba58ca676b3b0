// The install rules as a station gets them: everything installed with the
// packages' prefix into a staging root, the tree compared with the layout
// the packages are checked against, and the installed console started from
// its folder against the test server.
#include "tests/support/TestServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

const QString kAppDir = QStringLiteral(FILA_INSTALL_APPDIR);
const QString kConfigLink = kAppDir + QStringLiteral("/config.ini");
const QString kConfigFile = QStringLiteral(FILA_INSTALL_CONFDIR "/config.ini");
const QString kUser = QStringLiteral("INSTALADO_OP");
const QString kPassword = QStringLiteral("s3nha-op");

// One line per file or link: "kind path [target]".
QStringList expectedLayout()
{
    QFile f(QStringLiteral(FILA_LAYOUT));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("cannot read %s", FILA_LAYOUT);
    QStringList lines;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        QStringList cols = line.split(QRegularExpression(QStringLiteral("\\s+")));
        QString kind = cols.value(1);
        // Every program is built here, so a file marked as possibly missing
        // from a package is expected too.
        if (kind.endsWith(u'?'))
            kind.chop(1);
        lines << QStringList{kind, cols.value(2), cols.value(3)}.join(u' ').trimmed();
    }
    lines.sort();
    return lines;
}

QStringList installedLayout(const QString& root)
{
    QStringList lines;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = path.mid(root.size());
        struct stat st {};
        if (lstat(QFile::encodeName(path).constData(), &st) != 0) {
            lines << QStringLiteral("? ") + rel;
            continue;
        }
        const int mode = st.st_mode & 07777;
        if (S_ISLNK(st.st_mode))
            lines << QStringLiteral("l %1 %2").arg(rel, QFile::symLinkTarget(path));
        else if (S_ISREG(st.st_mode) && mode == 0755)
            lines << QStringLiteral("x ") + rel;
        else if (S_ISREG(st.st_mode) && mode == 0644)
            lines << QStringLiteral("f ") + rel;
        else
            lines << QStringLiteral("mode %1 %2").arg(mode, 4, 8, QLatin1Char('0')).arg(rel);
    }
    lines.sort();
    return lines;
}

QStringList minus(const QStringList& a, const QStringList& b)
{
    QStringList out;
    for (const QString& s : a)
        if (!b.contains(s))
            out << s;
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions mode)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() &&
           f.setPermissions(mode);
}

// Renames a file of the staged tree away for one case and back after it.
class MovedAway {
public:
    explicit MovedAway(QString path) : m_path(std::move(path))
    {
        if (!m_path.isEmpty())
            QFile::rename(m_path, m_path + QStringLiteral(".fora"));
    }
    ~MovedAway()
    {
        if (!m_path.isEmpty())
            QFile::rename(m_path + QStringLiteral(".fora"), m_path);
    }
    MovedAway(const MovedAway&) = delete;
    MovedAway& operator=(const MovedAway&) = delete;

private:
    QString m_path;
};

} // namespace

class tst_install : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void layout();
    void consoleFromItsFolder_data();
    void consoleFromItsFolder();

private:
    QString staged(const QString& path) const { return m_root.path() + path; }

    QTemporaryDir m_root;
    QString m_db;
};

void tst_install::initTestCase()
{
    QVERIFY(m_root.isValid());
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), m_root.path());
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(FILA_CMAKE), {QStringLiteral("--install"), QStringLiteral(FILA_BUILD_DIR),
                                               QStringLiteral("--prefix"), QStringLiteral("/usr")});
    QVERIFY(install.waitForFinished(180000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             install.readAll().constData());
}

// The staged tree holds exactly the layout: no test program, benchmark or
// generator, no instalacao.ini, every mode as packaged.
void tst_install::layout()
{
    const QStringList installed = installedLayout(m_root.path());
    const QStringList expected = expectedLayout();
    const QStringList extra = minus(installed, expected);
    const QStringList missing = minus(expected, installed);
    QVERIFY2(extra.isEmpty() && missing.isEmpty(),
             qPrintable(QStringLiteral("not in the layout: %1\nmissing: %2")
                            .arg(extra.join(QStringLiteral("; ")), missing.join(QStringLiteral("; ")))));
}

void tst_install::consoleFromItsFolder_data()
{
    QTest::addColumn<QString>("removed"); // a staged file taken away for the case
    QTest::addColumn<bool>("attaches");

    QTest::newRow("complete") << QString() << true;
    // A missing banner or installation key stops the console at a message
    // box before its data module connects: an attachment shows it had both.
    QTest::newRow("without the banner") << kAppDir + QStringLiteral("/figuras/BarraPrincipal.bmp") << false;
    QTest::newRow("without instalacao.ini") << kAppDir + QStringLiteral("/instalacao.ini") << false;
}

// A station set up as the packages and the README set it up: instalacao.ini
// with the installation key beside the console, config.ini in the
// configuration folder with [sgbd] encoded by the installed encoder, reached
// through the link. The link is absolute, so in the staged tree it is made to
// point at the same path under the staging root.
void tst_install::consoleFromItsFolder()
{
    QFETCH(QString, removed);
    QFETCH(bool, attaches);

    TestServer& server = TestServer::instance();
    if (m_db.isEmpty()) {
        m_db = server.newDatabase(QStringLiteral("install"));
        server.createUser(kUser, kPassword);
        server.grantTables(m_db, kUser);

        const QString installFile = staged(kAppDir + QStringLiteral("/instalacao.ini"));
        QVERIFY(writeFile(installFile, "[instalacao]\r\nsenha_padrao=\r\nchave_instalacao=chavedoposto\r\n",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QProcess encoder;
        encoder.start(
            staged(QStringLiteral("/usr/bin/codificador")),
            {QStringLiteral("--cripto"), QStringLiteral("T"), QStringLiteral("--instalacao"), installFile});
        QVERIFY(encoder.waitForStarted());
        encoder.write(
            QStringLiteral("usuario=%1\nsenha=%2\nfatura=%3\n").arg(kUser, kPassword, m_db).toUtf8());
        encoder.closeWriteChannel();
        QVERIFY(encoder.waitForFinished(30000));
        QVERIFY2(encoder.exitCode() == 0, encoder.readAllStandardError().constData());
        const QByteArray sgbd = encoder.readAllStandardOutput();
        QVERIFY(sgbd.contains("cripto=T"));
        QVERIFY(writeFile(staged(kConfigFile), sgbd + "[chamador]\r\nporta=2411\r\nip=127.0.0.1\r\n",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

        const QString link = staged(kConfigLink);
        QCOMPARE(QFile::symLinkTarget(link), kConfigFile);
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(staged(kConfigFile), link));
    }

    const MovedAway away(removed.isEmpty() ? QString() : staged(removed));
    QProcess console;
    console.setWorkingDirectory(staged(kAppDir));
    console.setProcessChannelMode(QProcess::ForwardedChannels);
    console.start(staged(kAppDir + QStringLiteral("/MOX")), {});
    QVERIFY(console.waitForStarted());
    const qint64 pid = console.processId();
    auto stop = qScopeGuard([&] {
        console.kill();
        console.waitForFinished();
    });

    const QString attached = QStringLiteral("SELECT TRIM(MON$REMOTE_PROCESS) FROM MON$ATTACHMENTS "
                                            "WHERE MON$USER = ? AND MON$REMOTE_PID = ?");
    QString process;
    // Long enough for a loaded machine to start the console; a case that must
    // not attach waits a fraction of it, as the console stops before it.
    QDeadlineTimer deadline(attaches ? 60000 : 5000);
    while (!deadline.hasExpired() && console.state() == QProcess::Running) {
        process = server.scalar(m_db, attached, {kUser, pid}).toString();
        if (!process.isEmpty())
            break;
        QTest::qWait(200);
    }
    QCOMPARE(console.state(), QProcess::Running);
    if (attaches)
        QCOMPARE(process, staged(kAppDir + QStringLiteral("/MOX")));
    else
        QVERIFY2(process.isEmpty(), qPrintable(process));
}

QTEST_GUILESS_MAIN(tst_install)
#include "tst_install.moc"
