#pragma once

#include <QStringList>

class Database;
class Transaction;

// Each command takes the arguments after its name and returns the exit
// code; failures are thrown as Falha or AppError and reported by main.
int criarBanco(const QStringList& args);
int verificar(const QStringList& args);
int atualizar(const QStringList& args);
int tipos(const QStringList& args);
int usuarios(const QStringList& args);
// The grants that give the roles of `usuarios`, and their users, the rights
// on the schema's additions that the database has and they lack.
QStringList concessoesAcrescidas(Database& db, Transaction& tr);
int testarEstacao(const QStringList& args);
int testarTotem(const QStringList& args);
int relatorio(const QStringList& args);
int prepararServidor(const QStringList& args);
int testarServidor(const QStringList& args);
int acompanhar(const QStringList& args);
