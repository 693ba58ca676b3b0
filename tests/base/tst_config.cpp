// The INI reader must give exactly what the Windows private-profile functions
// gave the installations' files; the error report must keep one failed event
// from taking the program down.
#include "base/AppPaths.h"
#include "base/ErrorReport.h"
#include "base/FileAccess.h"
#include "base/IniFile.h"
#include "tests/support/OtherUser.h"
#include "tests/support/RecordingPrompts.h"
#include "ui/Prompts.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

#include <grp.h>
#include <unistd.h>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class tst_config : public QObject {
    Q_OBJECT

private slots:
    void init();
    void readingRules_data();
    void readingRules();
    void nulRefusedByFileLineAndKey_data();
    void nulRefusedByFileLineAndKey();
    void unreadableSaysByWhomAndTheFix_data();
    void unreadableSaysByWhomAndTheFix();
    void onceReportsSaidOnce();
    void noCaching();
    void junkNeverBreaksTheReader();
    void configNameInAnyCase_data();
    void configNameInAnyCase();
    void relativePathInAnyCase();
    void fullStop_data();
    void fullStop();
    void guardedEndsOnlyTheEvent();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_config::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_config::readingRules_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QString dflt = QStringLiteral("<default>");
    const QByteArray a3000(3000, 'a');
    const QString a2047(2047, u'a');

    QTest::newRow("names in upper case in the file") << true << QByteArray("[SGBD]\nUSUARIO=ana\n") << "sgbd"
                                                     << "usuario"
                                                     << "ana";
    QTest::newRow("names in mixed case asked") << true << QByteArray("[sgbd]\nusuario=ana\n") << "SgBd"
                                               << "USUARIO"
                                               << "ana";
    QTest::newRow("accented names ignore case") << true << QByteArray("[se\xe7\xe3o]\na\xe7\xe3o=1\n")
                                                << QStringLiteral("SEÇÃO") << QStringLiteral("AÇÃO") << "1";
    QTest::newRow("missing file") << false << QByteArray() << "sgbd"
                                  << "usuario" << dflt;
    QTest::newRow("missing section") << true << QByteArray("[chamador]\nusuario=ana\n") << "sgbd"
                                     << "usuario" << dflt;
    QTest::newRow("missing key") << true << QByteArray("[sgbd]\nsenha=x\n") << "sgbd"
                                 << "usuario" << dflt;
    QTest::newRow("empty file") << true << QByteArray() << "sgbd"
                                << "usuario" << dflt;
    QTest::newRow("nothing after equals is empty") << true << QByteArray("[s]\nk=\n") << "s"
                                                   << "k"
                                                   << "";
    QTest::newRow("only blanks after equals") << true << QByteArray("[s]\nk= \t \n") << "s"
                                              << "k"
                                              << "";
    QTest::newRow("blanks around equals and at the end")
        << true << QByteArray("[ s ]\n \t k \t=  \t v a l \t \r\nj=2\r\n") << "s"
        << "k"
        << "v a l";
    QTest::newRow("equals inside the value") << true << QByteArray("[s]\nk=a=b\n") << "s"
                                             << "k"
                                             << "a=b";
    QTest::newRow("double quotes") << true << QByteArray("[s]\nk=\"a b\"\n") << "s"
                                   << "k"
                                   << "a b";
    QTest::newRow("single quotes") << true << QByteArray("[s]\nip = '10.0.0.5' \n") << "s"
                                   << "ip"
                                   << "10.0.0.5";
    QTest::newRow("blanks inside quotes kept") << true << QByteArray("[s]\nk = \" x \"\n") << "s"
                                               << "k"
                                               << " x ";
    QTest::newRow("one pair only") << true << QByteArray("[s]\nk=''x''\n") << "s"
                                   << "k"
                                   << "'x'";
    QTest::newRow("empty quotes") << true << QByteArray("[s]\nk=\"\"\n") << "s"
                                  << "k"
                                  << "";
    QTest::newRow("mismatched quotes kept") << true << QByteArray("[s]\nk=\"abc'\n") << "s"
                                            << "k"
                                            << "\"abc'";
    QTest::newRow("opening quote only kept") << true << QByteArray("[s]\nk='abc\n") << "s"
                                             << "k"
                                             << "'abc";
    QTest::newRow("closing quote only kept") << true << QByteArray("[s]\nk=abc\"\n") << "s"
                                             << "k"
                                             << "abc\"";
    QTest::newRow("lone quote kept") << true << QByteArray("[s]\nk=\"\n") << "s"
                                     << "k"
                                     << "\"";
    QTest::newRow("2047 characters kept") << true << QByteArray("[s]\nk=") + QByteArray(2047, 'a') + "\n"
                                          << "s"
                                          << "k" << a2047;
    QTest::newRow("longer value cut at 2047") << true << QByteArray("[s]\nk=") + a3000 + "\n"
                                              << "s"
                                              << "k" << a2047;
    QTest::newRow("quoted long value cut at 2047") << true << QByteArray("[s]\nk=\"") + a3000 + "\"\n"
                                                   << "s"
                                                   << "k" << a2047;
    QTest::newRow("Windows-1252 bytes") << true << QByteArray("[s]\nk=\x80\xe9\x9f\xff\xa0\x8a\n") << "s"
                                        << "k" << QStringLiteral("€éŸÿ\u00a0Š");
    QTest::newRow("undefined code-page bytes") << true << QByteArray("[s]\nk=\x81\x8d\x8f\x90\x9d\n") << "s"
                                               << "k" << QStringLiteral("\u0081\u008d\u008f\u0090\u009d");
    // The mark once hid the first section, whose name then began with it.
    QTest::newRow("UTF-8 byte-order mark, first section")
        << true << QByteArray("\xEF\xBB\xBF[sgbd]\nfatura=a.fdb\n") << "sgbd"
        << "fatura"
        << "a.fdb";
    QTest::newRow("UTF-8 byte-order mark, UTF-8 text")
        << true << QByteArray("\xEF\xBB\xBF[s]\nk=Jo\xC3\xA3o\n") << "s"
        << "k" << QStringLiteral("João");
    QTest::newRow("first occurrence of a key wins") << true << QByteArray("[s]\nk=1\nk=2\n") << "s"
                                                    << "k"
                                                    << "1";
    QTest::newRow("first section of a name wins")
        << true << QByteArray("[s]\nk=1\n[t]\nk=3\n[S]\nk=2\n") << "s"
        << "k"
        << "1";
    QTest::newRow("key before any section") << true << QByteArray("k=1\n[s]\nj=2\n") << "s"
                                            << "k" << dflt;
    QTest::newRow("key of another section") << true << QByteArray("[a]\nk=1\n[s]\nj=2\n") << "s"
                                            << "k" << dflt;
    QTest::newRow("key of the next section") << true << QByteArray("[s]\nj=2\n[a]\nk=1\n") << "s"
                                             << "k" << dflt;
    QTest::newRow("line without equals ignored") << true << QByteArray("[s]\nk\nk=1\n") << "s"
                                                 << "k"
                                                 << "1";
    QTest::newRow("old Mac line ends") << true << QByteArray("[s]\rj=0\rk=1\r") << "s"
                                       << "k"
                                       << "1";
    QTest::newRow("last line without line end") << true << QByteArray("[s]\nk=1") << "s"
                                                << "k"
                                                << "1";
    QTest::newRow("key after a 1 MB line")
        << true << QByteArray("[s]\njunk=") + QByteArray(1 << 20, 'x') + "\nk=1\n"
        << "s"
        << "k"
        << "1";
    QTest::newRow("1 MB value at the end of the file")
        << true << QByteArray("[s]\nk=") + QByteArray(1 << 20, 'x') << "s"
        << "k" << QString(2047, u'x');
    QByteArray allBytes;
    for (int i = 1; i < 256; ++i)
        allBytes.append(char(i));
    QTest::newRow("every byte value but NUL before the section")
        << true << allBytes + allBytes + "\n[s]\nk=1\n"
        << "s"
        << "k"
        << "1";
}

void tst_config::readingRules()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    if (fileExists)
        writeFile(m_dir->filePath(QStringLiteral("config.ini")), content);
    const IniFile ini(m_dir->path(), QStringLiteral("config.ini"));
    QCOMPARE(ini.ReadString(section, key, QStringLiteral("<default>")), expected);
}

template <std::size_t N> QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

void tst_config::nulRefusedByFileLineAndKey_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");       // asked
    QTest::addColumn<QStringList>("named"); // in the refusal, beside the file's path

    // Once the value was cut at the NUL without a word.
    QTest::newRow("in the value asked") << bytes("[sgbd]\nfatura=srv:/dados/fi\0la.fdb\n") << "fatura"
                                        << QStringList{"linha 2", "\"fatura\""};
    // A key whose name a NUL breaks would seem missing, and another database tried.
    QTest::newRow("in a key's name") << bytes("[sgbd]\nusuario=ana\nfat\0ura=a.fdb\n") << "usuario"
                                     << QStringList{"linha 3", "\"fatura\""};
    QTest::newRow("in another section, Windows line ends")
        << bytes("[sgbd]\r\nfatura=a.fdb\r\n\r\n[chamador]\r\nip=10.0.\0\r\n") << "fatura"
        << QStringList{"linha 5", "\"ip\""};
    QTest::newRow("in a section's name")
        << bytes("[sg\0bd]\nfatura=a.fdb\n") << "fatura" << QStringList{"linha 1", "seção [sgbd]"};
    QTest::newRow("after a UTF-8 mark")
        << bytes("\xEF\xBB\xBF[sgbd]\nsenha=s\xC3\xA9\0\n") << "senha" << QStringList{"linha 2", "\"senha\""};
    // Notepad's "Unicode": a NUL after every letter.
    QTest::newRow("UTF-16 file") << bytes("\xFF\xFE[\0s\0g\0b\0d\0]\0\n\0") << "fatura"
                                 << QStringList{"UTF-16", "UTF-8"};
}

void tst_config::nulRefusedByFileLineAndKey()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QStringList, named);

    const QString path = m_dir->filePath(QStringLiteral("config.ini"));
    writeFile(path, content);
    const IniFile ini(m_dir->path(), QStringLiteral("config.ini"));
    QString refusal;
    try {
        ini.ReadString(QStringLiteral("sgbd"), key, QStringLiteral("<default>"));
    } catch (const AppError& e) {
        refusal = e.text();
    }
    for (const QString& part : named + QStringList{path})
        QVERIFY2(refusal.contains(part), qPrintable(refusal));
    QCOMPARE(ini.problem(), refusal);

    // The display's own reader refuses the same bytes the same way.
    QCOMPARE(IniFile::nulRefusal(content.startsWith("\xEF\xBB\xBF") ? content.sliced(3) : content, path,
                                 content.startsWith("\xEF\xBB\xBF")),
             refusal);
}

void tst_config::unreadableSaysByWhomAndTheFix_data()
{
    QTest::addColumn<QString>("user");     // empty: this test's own user, the file taken away by chmod 000
    QTest::addColumn<QString>("group");    // of the file; empty: root's
    QTest::addColumn<bool>("groupReads");  // mode 0640, else 0600
    QTest::addColumn<QStringList>("says"); // %u: the user
    QTest::addColumn<QStringList>("never");

    const QString operators = QString::fromLatin1(fileaccess::OperatorsGroup);
    const QString group = getgrnam(fileaccess::OperatorsGroup) ? operators : QStringLiteral("users");
    if (otherUser()) {
        QTest::newRow("outside the file's group, as before adduser")
            << "nobody" << group << true
            << QStringList{"\"nobody\"", "sudo adduser nobody " + group, "entre de novo"}
            << QStringList{"chmod", "Permission"};
        QTest::newRow("a file its group cannot read")
            << "nobody" << QString() << false
            << QStringList{"\"nobody\"", "sudo chgrp " + operators, "chmod 640",
                           "sudo adduser nobody " + operators}
            << QStringList{"Permission"};
        if (const auto listed = userListedInAGroup())
            QTest::newRow("in the group since a login that came before")
                << listed->first.name << listed->second << true
                << QStringList{"\"" + listed->first.name + "\"",
                               "já está no grupo \"" + listed->second + "\"", "entre de novo"}
                << QStringList{"adduser", "chmod"};
    } else {
        QTest::newRow("a file taken from its owner")
            << QString() << QString() << false
            << QStringList{"\"" + fileaccess::currentUser() + "\"", "chmod 640"} << QStringList{"Permission"};
    }
}

void tst_config::unreadableSaysByWhomAndTheFix()
{
    QFETCH(QString, user);
    QFETCH(QString, group);
    QFETCH(bool, groupReads);
    QFETCH(QStringList, says);
    QFETCH(QStringList, never);

    const QString path = m_dir->filePath(QStringLiteral("config.ini"));
    writeFile(path, "[sgbd]\nfatura=srv:/dados/fila.fdb\n");
    // The folder is open to all, as /etc/controle-fila is: only the file is closed.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                     QFile::ExeOther));
    ProgramRun run;
    if (user.isEmpty()) {
        QVERIFY(QFile::setPermissions(path, {}));
        run = runProgram(QStringLiteral(INI_PROBLEM_PATH), {path}, {});
    } else {
        const struct group* g = group.isEmpty() ? nullptr : getgrnam(group.toLocal8Bit().constData());
        QVERIFY(chown(path.toLocal8Bit().constData(), 0, g ? g->gr_gid : 0) == 0);
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                (groupReads ? QFile::ReadGroup : QFile::Permissions())));
        const auto other = user == u"nobody" ? otherUser() : userListedInAGroup()->first;
        QTemporaryDir bin;
        run = runAs(*other, bin, QStringLiteral(INI_PROBLEM_PATH), {path});
    }
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = QString::fromUtf8(run.out).split(u'\n');
    QCOMPARE(lines.size(), 3);
    const QString said = lines[0];
    // The file named as unreadable, never as one without a database name.
    for (const QString& part : says + QStringList{path, "não tem permissão para lê-lo"})
        QVERIFY2(said.contains(part), qPrintable(said));
    for (const QString& part : never)
        QVERIFY2(!said.contains(part), qPrintable(said));
    QCOMPARE(lines[1], QStringLiteral("<padrão>"));
}

void tst_config::onceReportsSaidOnce()
{
    RecordingPrompts recording;
    setPrompts(&recording);
    const QString standing = QStringLiteral("O arquivo \"%1\" não pode ser lido").arg(m_dir->path());
    reportOnce(standing);
    for (int i = 0; i < 3; ++i) {
        reportError(AppError(standing));
        reportError(AppError(QStringLiteral("outro")));
    }
    setPrompts(nullptr);
    QCOMPARE(recording.errors, (QStringList{standing + u'.', "outro.", "outro.", "outro."}));
}

void tst_config::noCaching()
{
    const QString path = m_dir->filePath(QStringLiteral("config.ini"));
    // Made before the file exists, as the window's reader may be.
    const IniFile ini(m_dir->path(), QStringLiteral("config.ini"));
    QCOMPARE(ini.ReadString("chamador", "guiche", "d"), QStringLiteral("d"));

    writeFile(path, "[chamador]\nguiche=1\n");
    QCOMPARE(ini.ReadString("chamador", "guiche", "d"), QStringLiteral("1"));
    writeFile(path, "[chamador]\nguiche=12\n");
    QCOMPARE(ini.ReadString("chamador", "guiche", "d"), QStringLiteral("12"));

    // Renamed to another letter case: still the same file.
    QVERIFY(QFile::rename(path, m_dir->filePath(QStringLiteral("CONFIG.INI"))));
    QCOMPARE(ini.ReadString("chamador", "guiche", "d"), QStringLiteral("12"));

    QVERIFY(QFile::remove(m_dir->filePath(QStringLiteral("CONFIG.INI"))));
    QCOMPARE(ini.ReadString("chamador", "guiche", "d"), QStringLiteral("d"));
}

void tst_config::junkNeverBreaksTheReader()
{
    // Bytes drawn mostly from those that mean something to the reader.
    static const char alphabet[] = "[]=\"' \t\r\nsk\0\xe9\x80";
    QRandomGenerator rng(20240611);
    const QString path = m_dir->filePath(QStringLiteral("config.ini"));
    const IniFile ini(m_dir->path(), QStringLiteral("config.ini"));
    for (int round = 0; round < 300; ++round) {
        QByteArray junk(rng.bounded(1, 6000), Qt::Uninitialized);
        for (char& c : junk)
            c = rng.bounded(4) == 0 ? char(rng.bounded(256))
                                    : alphabet[rng.bounded(int(sizeof alphabet) - 1)];
        writeFile(path, junk);
        for (const char* section : {"s", "k", ""})
            for (const char* key : {"k", "s", ""}) {
                try {
                    const QString v = ini.ReadString(section, key, QStringLiteral("<default>"));
                    QVERIFY2(v.size() <= IniFile::MaxValueLength && !junk.contains('\0'),
                             qPrintable(QString::number(round)));
                } catch (const AppError& e) {
                    // Refused for its NUL, and only for that.
                    QVERIFY2(junk.contains('\0') && e.text().contains(path), qPrintable(e.text()));
                }
            }
    }
}

void tst_config::configNameInAnyCase_data()
{
    QTest::addColumn<QString>("onDisk");
    QTest::addColumn<QString>("asked");

    QTest::newRow("upper on disk, lower asked") << "CONFIG.INI"
                                                << "config.ini";
    QTest::newRow("lower on disk, upper asked") << "config.ini"
                                                << "CONFIG.INI";
    QTest::newRow("mixed on disk") << "Config.Ini"
                                   << "config.ini";
    QTest::newRow("same case") << "config.ini"
                               << "config.ini";
}

void tst_config::configNameInAnyCase()
{
    QFETCH(QString, onDisk);
    QFETCH(QString, asked);

    const QString folder = m_dir->path(); // no trailing separator
    QVERIFY(!paths::fileExists(folder, asked));
    QCOMPARE(paths::findFile(folder, asked), folder + u'/' + asked);

    writeFile(m_dir->filePath(onDisk), "[sgbd]\nfatura=/db/fila.fdb\n");
    QVERIFY(paths::fileExists(folder, asked));
    QCOMPARE(paths::findFile(folder, asked), folder + u'/' + onDisk);
    QCOMPARE(IniFile(folder, asked).ReadString("sgbd", "fatura", QString()), QStringLiteral("/db/fila.fdb"));

    // Another file of the folder with a similar name does not stand in for it.
    QDir(folder).remove(onDisk);
    writeFile(m_dir->filePath(QStringLiteral("config.ini.bak")), "[sgbd]\nfatura=x\n");
    QVERIFY(!paths::fileExists(folder, asked));
    // A folder of that name is not the file.
    QVERIFY(QDir(folder).mkdir(asked));
    QVERIFY(!paths::fileExists(folder, asked));
}

void tst_config::relativePathInAnyCase()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("FIGURAS")));
    const QString banner = m_dir->filePath(QStringLiteral("FIGURAS/barraprincipal.BMP"));
    writeFile(banner, "BM");
    paths::setCurrentFolder(m_dir->path());
    QCOMPARE(paths::resolveRelative(QStringLiteral("figuras\\BarraPrincipal.bmp")), banner);
    QVERIFY(!QFile::exists(paths::resolveRelative(QStringLiteral("figuras\\Outra.bmp"))));
    paths::setCurrentFolder(QString());
}

void tst_config::fullStop_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("letter") << "abc"
                            << "abc.";
    QTest::newRow("digit") << "porta 24x1"
                           << "porta 24x1.";
    QTest::newRow("full stop") << "abc."
                               << "abc.";
    QTest::newRow("exclamation is below the full stop") << "abc!"
                                                        << "abc!";
    QTest::newRow("hyphen is below the full stop") << "abc-"
                                                   << "abc-";
    QTest::newRow("blank is below the full stop") << "abc "
                                                  << "abc ";
    QTest::newRow("line end is below the full stop") << "abc\n"
                                                     << "abc\n";
    QTest::newRow("slash is above the full stop") << "abc/"
                                                  << "abc/.";
    QTest::newRow("question mark") << "abc?"
                                   << "abc?.";
    QTest::newRow("double quote is below the full stop") << "chave \"x\""
                                                         << "chave \"x\"";
    QTest::newRow("bracket is above the full stop") << "[sgbd]"
                                                    << "[sgbd].";
    QTest::newRow("accented letter") << QStringLiteral("conexão") << QStringLiteral("conexão.");
    QTest::newRow("empty") << ""
                           << "";
}

void tst_config::fullStop()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(reportText(text), shown);

    RecordingPrompts rec;
    setPrompts(&rec);
    reportError(AppError(text));
    setPrompts(nullptr);
    QCOMPARE(rec.errors, QStringList{shown});
}

void tst_config::guardedEndsOnlyTheEvent()
{
    RecordingPrompts rec;
    setPrompts(&rec);
    auto restore = qScopeGuard([] { setPrompts(nullptr); });

    int stepsRun = 0;
    QVERIFY(!guarded([&] {
        ++stepsRun;
        throw AppError(QStringLiteral("O banco não responde"));
        ++stepsRun;
    }));
    QCOMPARE(stepsRun, 1);
    QCOMPARE(rec.errors, QStringList{QStringLiteral("O banco não responde.")});

    // The next event runs as if nothing had happened.
    QVERIFY(guarded([&] { ++stepsRun; }));
    QCOMPARE(stepsRun, 2);
    QCOMPARE(rec.errors.size(), 1);

    // Errors that are not the program's own are reported too.
    QVERIFY(!guarded([] { throw std::runtime_error("bad_alloc-like failure"); }));
    QVERIFY(!guarded([] { throw 42; }));
    QCOMPARE(rec.errors.mid(1),
             (QStringList{QStringLiteral("bad_alloc-like failure."), QStringLiteral("Erro desconhecido.")}));
}

QTEST_GUILESS_MAIN(tst_config)
#include "tst_config.moc"
