#include "base/FileAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileaccess {
namespace {

QString groupName(gid_t gid)
{
    const group* g = getgrgid(gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}

// The groups of this process, which a login fixes: a group joined since is
// not among them.
bool processHasGroup(gid_t gid)
{
    if (getegid() == gid)
        return true;
    const int n = getgroups(0, nullptr);
    if (n <= 0)
        return false;
    QVector<gid_t> groups(n);
    const int got = getgroups(n, groups.data());
    return got > 0 && groups.first(got).contains(gid);
}

// The groups the system's user database gives the user now.
bool userListedInGroup(gid_t gid)
{
    const passwd* pw = getpwuid(geteuid());
    if (!pw)
        return false;
    int n = 64;
    QVector<gid_t> groups(n);
    if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) {
        groups.resize(n);
        if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0)
            return false;
    }
    return groups.first(n).contains(gid);
}

} // namespace

QString currentUser()
{
    const passwd* pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(geteuid());
}

Unreadable unreadable(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return {};
    }
    const int error = errno;
    if (error == ENOENT)
        return {};
    const QString user = currentUser();
    if (error != EACCES && error != EPERM)
        return {QStringLiteral("O arquivo \"%1\" não pode ser lido: %2.").arg(path, systemErrorText(error)),
                {}};

    Unreadable u{QStringLiteral("O arquivo \"%1\" existe, mas o usuário \"%2\" não tem permissão para lê-lo.")
                     .arg(path, user),
                 {}};
    struct stat st {};
    if (stat(native.constData(), &st) != 0) {
        u.fix = QStringLiteral("Uma pasta do caminho não dá acesso a ele: o administrador deve liberá-la "
                               "(sudo chmod o+x PASTA).");
        return u;
    }
    const QString group = groupName(st.st_gid);
    const QString operators = QString::fromLatin1(OperatorsGroup);
    // Nobody is sent to join root's group.
    const bool groupReads = (st.st_mode & S_IRGRP) && st.st_gid != 0;
    if (groupReads && processHasGroup(st.st_gid))
        return u; // an access control list or a security module refuses it: nothing general to say
    if (groupReads && userListedInGroup(st.st_gid))
        u.fix = QStringLiteral("O usuário \"%1\" já está no grupo \"%2\", mas esta sessão começou antes "
                               "disso: saia da sessão e entre de novo.")
                    .arg(user, group);
    else if (groupReads)
        u.fix =
            QStringLiteral("O arquivo é lido pelo grupo \"%1\": peça ao administrador que inclua \"%2\" "
                           "nesse grupo (sudo adduser %2 %1); depois, saia da sessão e entre de novo, para "
                           "que o grupo passe a valer.")
                .arg(group, user);
    else
        u.fix =
            QStringLiteral("O arquivo deve ser do grupo dos operadores, \"%1\", com leitura para ele: o "
                           "administrador corrige com sudo chgrp %1 \"%2\" e sudo chmod 640 \"%2\"; e cada "
                           "operador deve estar no grupo (sudo adduser %3 %1, e depois sair da sessão e "
                           "entrar de novo).")
                .arg(operators, path, user);
    return u;
}

QString unwritable(const QString& path, int error)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString user = currentUser();
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("a pasta \"%1\" não existe").arg(folder);
    if (access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("o usuário \"%1\" não tem permissão para gravar na pasta \"%2\"")
            .arg(user, folder);
    if (info.exists() && access(QFile::encodeName(path).constData(), W_OK) != 0)
        return QStringLiteral("o usuário \"%1\" não tem permissão para gravar em \"%2\"").arg(user, path);
    return error != 0 ? systemErrorText(error) : QStringLiteral("falha ao gravar no disco");
}

QString systemErrorText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("permissão negada");
    case ENOENT:
        return QStringLiteral("o arquivo ou a pasta não existe");
    case EEXIST:
        return QStringLiteral("o arquivo já existe");
    case EISDIR:
        return QStringLiteral("é uma pasta, não um arquivo");
    case ENOTDIR:
        return QStringLiteral("uma parte do caminho não é uma pasta");
    case ENOSPC:
        return QStringLiteral("o disco está cheio");
    case EROFS:
        return QStringLiteral("o disco só permite leitura");
    case EIO:
        return QStringLiteral("erro de leitura ou gravação no disco");
    case ENAMETOOLONG:
        return QStringLiteral("o nome do arquivo é longo demais");
    case ELOOP:
        return QStringLiteral("o caminho tem ligações simbólicas demais (ou em círculo)");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("arquivos abertos demais");
    default:
        return QStringLiteral("erro %1 do sistema (%2)")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

} // namespace fileaccess
