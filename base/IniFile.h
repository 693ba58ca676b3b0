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
    // A file holding a NUL byte is refused (AppError naming the file, the
    // line and its key): the functions these files were written for end a
    // value there, silently, and a file saved as UTF-16 is full of them.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;

    // Empty while the file reads well or does not exist; otherwise why its
    // values cannot be had: who cannot read it and the fix, or the NUL
    // ReadString refuses.
    QString problem() const;

    // The refusal ReadString gives for these bytes of `file` (after any
    // byte-order mark), or an empty text: for the readers of other settings
    // files, which refuse a NUL the same way.
    static QString nulRefusal(QByteArrayView bytes, const QString& file, bool utf8 = true);

    // The file this reader addresses at this moment.
    QString fileName() const;

private:
    QString m_folder;
    QString m_name;
};
