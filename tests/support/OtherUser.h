#pragma once

// A program run as a user other than the test's, to see what a file that user
// may not read makes of it. Root reads every file, so a test run as root (as
// CI runs them) starts the program as that user through setpriv, with that
// user's own group only; a test run by anyone else can only take a file away
// from itself (chmod 000), and says so by having no other user.

#include "tests/support/ProgramRun.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

struct OtherUser {
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;
};

// `name`, when this test runs as root and can start programs as another user.
inline std::optional<OtherUser> otherUser(const char* name = "nobody")
{
    const passwd* pw = getpwnam(name);
    if (geteuid() != 0 || !pw || pw->pw_uid == 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        return std::nullopt;
    return OtherUser{QString::fromLocal8Bit(pw->pw_name), pw->pw_uid, pw->pw_gid};
}

// A user other than root whom the system's group list names in a group that
// is not the user's own: as after adduser, before the user logs in again.
// With the group's name.
inline std::optional<std::pair<OtherUser, QString>> userListedInAGroup()
{
    if (!otherUser())
        return std::nullopt;
    std::optional<std::pair<OtherUser, QString>> found;
    setgrent();
    while (const group* g = getgrent()) {
        for (char** m = g->gr_mem; m && *m && !found; ++m) {
            const passwd* pw = getpwnam(*m);
            if (pw && pw->pw_uid != 0 && pw->pw_gid != g->gr_gid)
                found = {OtherUser{QString::fromLocal8Bit(pw->pw_name), pw->pw_uid, pw->pw_gid},
                         QString::fromLocal8Bit(g->gr_name)};
        }
        if (found)
            break;
    }
    endgrent();
    return found;
}

// Runs `program` as `user`, without the groups of any login. The program is
// copied into `dir` first, opened to all, since the build may lie in a folder
// the user cannot enter.
inline ProgramRun runAs(const OtherUser& user, const QTemporaryDir& dir, const QString& program,
                        const QStringList& args, const QByteArray& input = {})
{
    const QString copy = dir.filePath(QFileInfo(program).fileName());
    if (!QFileInfo::exists(copy) && !QFile::copy(program, copy))
        return {};
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther);
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return runProgram(QStandardPaths::findExecutable("setpriv"),
                      QStringList{QStringLiteral("--reuid=%1").arg(user.uid),
                                  QStringLiteral("--regid=%1").arg(user.gid),
                                  QStringLiteral("--clear-groups"), QStringLiteral("--"), copy} +
                          args,
                      input);
}
