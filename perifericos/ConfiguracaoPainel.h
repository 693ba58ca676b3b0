#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

// The names the room hears and reads for each queue type, keyed by what the
// call carries: the first three characters of the type's nickname. Ticket
// numbers restart for every type, so the type is what tells CON 003 from
// PRE 003.
class NomesTipos {
public:
    // `apelido` as the display's file gives it; only its first three
    // characters reach the display. A later name for the same three wins, so
    // that the lines of a newer export appended to the file take effect.
    void definir(const QString& apelido, const QString& nome);
    // The name for the nickname of a call; empty when it has none.
    QString nome(const QString& tipo) const;
    bool vazio() const { return m_nomes.isEmpty(); }

    // The code a nickname is known by: its first three characters, without
    // the blanks around them, case folded.
    static QString codigo(const QString& apelido);

private:
    QHash<QString, QString> m_nomes;
};

// painel.conf: the display's settings in one file, so that an installed
// display is set up without touching its unit or autostart entry. UTF-8;
// blank lines and lines starting with '#' or ';' are comments; two sections:
//
//   [painel]           the long options, without the dashes (port=2411,
//                      mute=sim); the command line wins over the file
//   [tipos]            apelido=Nome falado, one line per queue type
//                      (PRE=Preferencial), as fila-admin tipos
//                      exportar-painel writes them
//
// A section may appear more than once; a later line wins over an earlier one
// (for the queue names, one whose nickname starts with the same three characters).
struct ConfiguracaoPainel {
    QString arquivo;
    QMap<QString, QString> opcoes; // option name -> value
    QMap<QString, int> linhas;     // option name -> the line its value is on
    NomesTipos nomes;
};

// Reads `arquivo`; `opcoesValidas` are the names [painel] accepts. A line the
// display would not understand is an error naming the file and the line, as a
// bad option is, rather than a setting silently left out.
bool lerConfiguracao(const QString& arquivo, const QStringList& opcoesValidas, ConfiguracaoPainel& c,
                     QString& erro);

// "sim"/"não" and their usual spellings; false with `ok` false for anything else.
bool valorLogico(const QString& v, bool* ok);
