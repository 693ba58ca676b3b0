#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

// What every program prints for --help and --version, in Portuguese (the
// toolkit's own help is English). The manual pages are made from this text,
// so they cannot drift from it.
namespace ajuda {

// The release, as the packages carry it.
QString versao();

// "programa 1.0\n".
QString textoVersao(const QString& programa);

// `uso` and `descricao` as given, then "Opções:" with each option, its value
// and its default, wrapped at 80 columns, then `fim` (files, exit status).
QString texto(const QString& uso, const QString& descricao, const QList<QCommandLineOption>& opcoes,
              const QString& fim = QString());

// The two options every program takes.
QCommandLineOption opcaoAjuda();
QCommandLineOption opcaoVersao();

// On standard output, as UTF-8, flushed.
void imprimir(const QString& texto);

} // namespace ajuda
