/*
 * Returns 1 without looking at the arguments it is given.
 */
#include "Comandos.h"
int usuarios(const QStringList&) { return 1; }
