#pragma once

#include <QString>
#include <QStringList>

// The statements of a script written the way schema/fila.sql is, so
// that isql-fb and the programs read it alike: a statement ends with the
// terminator in force at the end of a line, which starts as ';' and is
// changed by "SET TERM <new> <old>" (so trigger bodies can hold ';'), and
// lines starting with "--" are skipped.
QStringList splitSqlScript(const QString& text);

// An expression as the server keeps it (RDB$EXPRESSION_SOURCE) or a script
// writes it, made comparable: no parentheses around the whole, one space
// for each run of spaces, capitals outside quotes.
QString comparableSqlExpression(QString text);
