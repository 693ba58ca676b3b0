#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The ticket schema as schema/fila.sql writes it, carried inside the
// program: the one place the tables, generators, indexes and triggers are
// written. Every check and every repair of this tool is read from it.
namespace esquema {

struct Coluna {
    QString nome;
    QString tipo;    // INTEGER, TIMESTAMP, CHAR, VARCHAR...
    int tamanho = 0; // characters of CHAR and VARCHAR
    QString descricao() const;
};

struct Tabela {
    QString nome;
    QList<Coluna> colunas;
};

struct Indice {
    QString nome;
    QString tabela;
    QStringList colunas;
    bool unico = false;
    bool descendente = false;
    QString comando;
    // Of an index on an expression (no columns): as written, without the
    // parentheses around it.
    QString expressao;
    QString descricao() const; // "GUICHELISTA (DATA, GUICHE, SENHA), único"
};

// A column numbered by a sequence through a trigger that fills it when the
// insert leaves it null. Made with CREATE SEQUENCE in the file: added after
// the first installations, so recommended, where a GENERATOR is needed.
struct Numerador {
    QString sequencia;
    QString tabela;
    QString coluna;
    QString gatilho;
    QString comandoSequencia;
    QString comandoGatilho;
    QString concessao; // GRANT USAGE of the sequence to the trigger
};

struct Gatilho {
    QString nome;
    QString tabela;
    QString evento; // the event it posts, if it posts one
    QString comando;
};

// Something the schema gained after the first installations, after the line
// "-- @acrescimos" of the file: a database made before works without it, so
// its absence is a recommendation and fila-admin atualizar makes it.
struct Acrescimo {
    enum class Tipo { Tabela, Coluna, Indice, Gatilho, Sequencia, Concessao };
    Tipo tipo;
    QString nome;   // the table, column, index, trigger or sequence; of a grant, the object granted
    QString tabela; // of a column, index or trigger; of a grant, who receives it
    Coluna coluna;  // of a column
    QString comando;
    QString descricao() const; // "a coluna GUICHE.ESPERA_MAXIMA (SMALLINT)"
};

struct Esquema {
    QStringList comandos; // every statement, in the file's order, the additions last
    QStringList geradores;
    QList<Tabela> tabelas;
    QList<Indice> indices; // all of them recommended
    QList<Gatilho> gatilhos;
    QList<Numerador> numeradores;
    QList<Acrescimo> acrescimos; // in the file's order, which is the order to make them

    // The change-notice trigger: the one that posts an event.
    const Gatilho& aviso() const;
};

// The line that opens the additions.
inline constexpr char kMarcaAcrescimos[] = "-- @acrescimos";

// The text as a database made before the additions had it.
QString semAcrescimos(const QString& texto);

// Reads the statements; throws AppError on one it cannot understand.
Esquema ler(const QString& texto);

// The schema carried in the program.
const Esquema& fila();

} // namespace esquema
