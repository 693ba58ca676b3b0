#include "base/IniFile.h"

#include "base/AppPaths.h"
#include "base/Cp1252.h"
#include "base/ErrorReport.h"
#include "base/FileAccess.h"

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

// The first line holding a NUL, named by its key (or as a section's name),
// or an empty text when there is none.
QString refusalOfNul(QByteArrayView data, bool utf8, const QString& file)
{
    const qsizetype at = data.indexOf('\0');
    if (at < 0)
        return {};
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF"))
        return QStringLiteral(
                   "O arquivo \"%1\" foi gravado em UTF-16 (\"Unicode\" no Bloco de Notas), que não "
                   "é lido aqui; o arquivo foi recusado. Grave-o de novo como UTF-8 ou ANSI.")
            .arg(file);
    qsizetype lineNo = 1;
    qsizetype start = 0;
    for (qsizetype i = 0; i < at; ++i) {
        if (data[i] == '\n' || (data[i] == '\r' && (i + 1 >= data.size() || data[i + 1] != '\n'))) {
            ++lineNo;
            start = i + 1;
        }
    }
    qsizetype end = at;
    while (end < data.size() && data[end] != '\n' && data[end] != '\r')
        ++end;
    QByteArray line = data.sliced(start, end - start).toByteArray();
    line.replace('\0', QByteArray());
    const QByteArrayView bare = trimmed(line);
    QString where;
    if (bare.startsWith('['))
        where = QStringLiteral("no nome da seção %1").arg(decode(bare, utf8));
    else if (const qsizetype eq = bare.indexOf('='); eq >= 0)
        where = QStringLiteral("na chave \"%1\"").arg(decode(trimmed(bare.first(eq)), utf8));
    else
        where = QStringLiteral("numa linha sem chave");
    return QStringLiteral(
               "O arquivo \"%1\", linha %2, tem um byte nulo (um caractere invisível, que cortaria o "
               "valor) %3; o arquivo foi recusado. Abra-o num editor de texto, apague essa linha e "
               "escreva-a de novo.")
        .arg(file)
        .arg(lineNo)
        .arg(where);
}

struct Contents {
    QByteArray data;
    QByteArrayView text; // after a UTF-8 byte-order mark
    bool utf8 = false;
};

std::optional<Contents> readAll(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Contents c;
    c.data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    c.text = c.data;
    c.utf8 = c.text.startsWith("\xEF\xBB\xBF");
    if (c.utf8)
        c.text = c.text.sliced(3);
    return c;
}

} // namespace

IniFile::IniFile(QString folder, QString fileName) : m_folder(std::move(folder)), m_name(std::move(fileName))
{
}

QString IniFile::fileName() const
{
    return paths::findFile(m_folder, m_name);
}

QString IniFile::nulRefusal(QByteArrayView bytes, const QString& file, bool utf8)
{
    return refusalOfNul(bytes, utf8, file);
}

QString IniFile::problem() const
{
    const QString name = fileName();
    QString why = fileaccess::unreadable(name).text();
    if (why.isEmpty())
        if (const auto c = readAll(name))
            why = refusalOfNul(c->text, c->utf8, name);
    // Nothing mends either without the operator: the console says it once,
    // not once for each value read and each list opened.
    if (!why.isEmpty())
        reportOnce(why);
    return why;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const QString name = fileName();
    const auto c = readAll(name);
    if (!c)
        return defaultValue;
    const bool utf8 = c->utf8;
    if (const QString refusal = refusalOfNul(c->text, utf8, name); !refusal.isEmpty()) {
        reportOnce(refusal);
        throw AppError(refusal);
    }
    const auto found = findValue(c->text, utf8, section, key);
    if (!found)
        return defaultValue;
    QByteArrayView v = *found;
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.sliced(1, v.size() - 2);
    return decode(v.first(std::min(v.size(), MaxValueLength)), utf8);
}
