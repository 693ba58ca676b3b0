/*
 * Returns 1 whatever the arguments, with no other effect.
 */
#include "Comandos.h"
int testarEstacao(const QStringList&) { return 1; }
