#pragma once

#include <QString>

// Reads values of an INI file with the rules of the Windows private-profile
// functions the installations' files were written for. Nothing is cached:
// every read opens the file again, so an edit shows at the next read.
class IniFile {
public:
    // The longest value returned; the rest of a longer value is cut off.
    static constexpr qsizetype MaxValueLength = 2047;

    // `folder` holds the file; `fileName` is matched in any letter case.
    IniFile(QString folder, QString fileName);

    // The value of `key` in `section`, or `defaultValue` when the file, the
    // section or the key is missing or the file cannot be read. A key written
    // with nothing after '=' gives the empty text, not the default.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;

    // The file this reader addresses at this moment.
    QString fileName() const;

private:
    QString m_folder;
    QString m_name;
};
