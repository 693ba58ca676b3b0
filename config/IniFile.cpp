#include "IniFile.h"

#include "AppPaths.h"
#include "Cp1252.h"

#include <QFile>

#include <optional>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmed(QByteArrayView v)
{
    while (!v.isEmpty() && isBlank(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && isBlank(v.back()))
        v.chop(1);
    return v;
}

// A file saved with a byte-order mark (Notepad's "UTF-8") is UTF-8 text;
// any other is Windows-1252, as the profile functions read it.
QString decode(QByteArrayView v, bool utf8)
{
    return utf8 ? QString::fromUtf8(v) : cp1252::decode(v);
}

// Looks the key up in the raw bytes; names are compared after decoding, so
// letter case is ignored for accented names too.
std::optional<QByteArrayView> findValue(QByteArrayView data, bool utf8, const QString& section,
                                        const QString& key)
{
    bool inSection = false;
    bool sectionSeen = false;
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype end = pos;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r')
            ++end;
        QByteArrayView line = data.sliced(pos, end - pos);
        pos = end + 1;
        // A NUL ends the line's text, as it ends a string for the functions
        // these files were written for.
        if (const qsizetype nul = line.indexOf('\0'); nul >= 0)
            line = line.first(nul);
        line = trimmed(line);
        if (line.isEmpty())
            continue;
        if (line.front() == '[') {
            const qsizetype close = line.indexOf(']');
            if (close < 0)
                continue;
            if (inSection)
                return std::nullopt; // only the first section of that name counts
            const QString name = decode(trimmed(line.sliced(1, close - 1)), utf8);
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QString name = decode(trimmed(line.first(eq)), utf8);
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return trimmed(line.sliced(eq + 1));
    }
    return std::nullopt;
}

} // namespace

IniFile::IniFile(QString folder, QString fileName) : m_folder(std::move(folder)), m_name(std::move(fileName))
{
}

QString IniFile::fileName() const
{
    return paths::findFile(m_folder, m_name);
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    QFile file(fileName());
    if (!file.open(QIODevice::ReadOnly))
        return defaultValue;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return defaultValue;
    QByteArrayView text = data;
    const bool utf8 = text.startsWith("\xEF\xBB\xBF");
    if (utf8)
        text = text.sliced(3);
    const auto found = findValue(text, utf8, section, key);
    if (!found)
        return defaultValue;
    QByteArrayView v = *found;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.sliced(1, v.size() - 2);
    return decode(v.first(std::min(v.size(), MaxValueLength)), utf8);
}
