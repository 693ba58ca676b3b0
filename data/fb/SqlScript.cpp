#include "data/fb/SqlScript.h"

#include <QRegularExpression>

QStringList splitSqlScript(const QString& text)
{
    static const QRegularExpression setTerm(QStringLiteral("^\\s*SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    QString terminator = QStringLiteral(";");
    QString current;
    for (const QString& rawLine : text.split(u'\n')) {
        const QString line = rawLine.trimmed().isEmpty() ? QString() : rawLine;
        if (line.trimmed().startsWith(QStringLiteral("--")))
            continue;
        // Looked for only between statements, so a similar line within a trigger body stays part
        // of it. With ';' in force, "SET TERM ^ ;" loses its last character and leaves '^' as the
        // new terminator.
        if (current.trimmed().isEmpty()) {
            // "SET TERM ^ ;": the new terminator, then the one in force
            // ending the command itself.
            QString candidate = line.trimmed();
            if (candidate.endsWith(terminator))
                candidate.chop(terminator.size());
            const auto m = setTerm.match(candidate);
            if (m.hasMatch()) {
                terminator = m.captured(1);
                current.clear();
                continue;
            }
        }
        QString trimmedRight = line;
        // Trailing blanks, the carriage return of a CRLF line among them, must not hide the
        // terminator.
        while (!trimmedRight.isEmpty() && trimmedRight.back().isSpace())
            trimmedRight.chop(1);
        if (trimmedRight.endsWith(terminator)) {
            trimmedRight.chop(terminator.size());
            current += trimmedRight;
            if (!current.trimmed().isEmpty())
                out << current.trimmed();
            current.clear();
        } else {
            current += line + u'\n';
        }
    }
    // A last statement without a terminator is still returned.
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

QString comparableSqlExpression(QString text)
{
    text = text.trimmed();
    // The parentheses around the whole, as many as there are: those of
    // "(a) || (b)" are not.
    while (text.startsWith(u'(') && text.endsWith(u')')) {
        int depth = 0;
        bool closed = false;
        bool quoted = false;
        for (qsizetype i = 0; i < text.size() - 1 && !closed; ++i) {
            if (text[i] == u'\'')
                quoted = !quoted;
            else if (!quoted && text[i] == u'(')
                ++depth;
            else if (!quoted && text[i] == u')' && --depth == 0)
                closed = true;
        }
        if (closed)
            break;
        text = text.mid(1, text.size() - 2).trimmed();
    }
    QString out;
    bool quoted = false;
    bool space = false;
    for (const QChar ch : std::as_const(text)) {
        if (ch == u'\'')
            quoted = !quoted;
        if (!quoted && ch.isSpace()) {
            space = true;
            continue;
        }
        if (space && !out.isEmpty())
            out += u' ';
        space = false;
        out += quoted ? ch : ch.toUpper();
    }
    return out;
}
