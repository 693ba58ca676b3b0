#pragma once

#include <QString>

// A configuration value read as a whole number: decimal, an optional sign,
// blanks around it ignored, within the signed 32-bit range. Anything else,
// the empty text included, throws AppError("'<text>' is not a valid integer
// value") with the text as read.
qint32 StrToInt(const QString& text);
