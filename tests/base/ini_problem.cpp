// Reads a settings file as the programs do and prints what they would say of
// it, for tst_config to run as a user who may not read the file.
#include "base/IniFile.h"

#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 1;
    const QFileInfo info(QString::fromLocal8Bit(argv[1]));
    const IniFile ini(info.absolutePath(), info.fileName());
    std::printf("%s\n", ini.problem().toUtf8().constData());
    std::printf("%s\n",
                ini.ReadString(QStringLiteral("sgbd"), QStringLiteral("fatura"), QStringLiteral("<padrão>"))
                    .toUtf8()
                    .constData());
    return 0;
}
