/*
 * Ignores its arguments and returns 1, doing nothing else.
 */
#include "Comandos.h"
int tipos(const QStringList&) { return 1; }
