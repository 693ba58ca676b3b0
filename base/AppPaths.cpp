#include "base/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace paths {
namespace {
QString g_exeFolder;
QString g_currentFolder;

QString withSlash(QString f)
{
    if (!f.endsWith(u'/'))
        f += u'/';
    return f;
}
} // namespace

QString executableFolder()
{
    if (!g_exeFolder.isEmpty())
        return g_exeFolder;
    return withSlash(QCoreApplication::applicationDirPath());
}

void setExecutableFolder(const QString& folder)
{
    g_exeFolder = folder.isEmpty() ? QString() : withSlash(folder);
}

QString currentFolder()
{
    if (!g_currentFolder.isEmpty())
        return g_currentFolder;
    return withSlash(QDir::currentPath());
}

void setCurrentFolder(const QString& folder)
{
    g_currentFolder = folder.isEmpty() ? QString() : withSlash(folder);
}

QString findFile(const QString& folder, const QString& name)
{
    const QString dir = withSlash(folder);
    if (QFileInfo::exists(dir + name))
        return dir + name;
    const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return dir + e;
    return dir + name;
}

bool fileExists(const QString& folder, const QString& name)
{
    return QFileInfo(findFile(folder, name)).isFile();
}

QString resolveRelative(const QString& windowsPath)
{
    QString p = windowsPath;
    p.replace(u'\\', u'/');
    if (QDir::isAbsolutePath(p))
        return p;
    // Each folder on the way is matched in any letter case, like the file.
    QString at = currentFolder();
    const QStringList parts = p.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        QString next = at + parts[i];
        if (!QFileInfo::exists(next)) {
            const auto filter = last ? QDir::Files | QDir::Dirs : QDir::Dirs;
            for (const QString& e : QDir(at).entryList(filter | QDir::NoDotAndDotDot, QDir::Name))
                if (e.compare(parts[i], Qt::CaseInsensitive) == 0) {
                    next = at + e;
                    break;
                }
        }
        at = last ? next : withSlash(next);
    }
    return at;
}

} // namespace paths
