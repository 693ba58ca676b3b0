#include "Comandos.h"
int relatorio(const QStringList&) { return 1; }
