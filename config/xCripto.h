#pragma once

#include <QString>

// Decodes a protected configuration value with `chave`. Pure, never fails.
QString Decripta(const QString& texto, const QString& chave);
