#pragma once

#include <QStringList>

// Each command takes the arguments after its name and returns the exit
// code; failures are thrown as Falha or AppError and reported by main.
int criarBanco(const QStringList& args);
int verificar(const QStringList& args);
int atualizar(const QStringList& args);
int tipos(const QStringList& args);
int usuarios(const QStringList& args);
int testarEstacao(const QStringList& args);
int testarTotem(const QStringList& args);
int relatorio(const QStringList& args);
int prepararServidor(const QStringList& args);
int testarServidor(const QStringList& args);
int acompanhar(const QStringList& args);
