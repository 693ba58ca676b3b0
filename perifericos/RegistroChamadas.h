#pragma once

#include "perifericos/MensagemPainel.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

// The day's record of what the stations sent, so that a reception can answer
// "was 42 called?": one CSV file a day in the folder given, one line a message,
// with its time and the sender's address. Text is written as UTF-8 with a byte
// order mark, which spreadsheet programs need to read accents right.
class RegistroChamadas : public QObject {
    Q_OBJECT
public:
    explicit RegistroChamadas(QString pasta, QObject* parent = nullptr);

    QString arquivo(const QDate& dia) const;
    struct Entrada {
        QDateTime quando;
        MensagemPainel mensagem;
    };
    // The day's last `n` messages, oldest first, read back from the file, so
    // that a restarted display shows what was called before it stopped.
    std::vector<Entrada> ultimas(const QDate& dia, int n, int digitosGuiche) const;

    // A field of a CSV line as a spreadsheet must take it: a text that
    // starts as a formula would (= + - @, a tab or a carriage return) is
    // given a leading apostrophe, and so is one that starts with an
    // apostrophe, so that reading back takes exactly one off; then quoted
    // as RFC 4180 has it when it holds the separator, a quote, a line break
    // or blanks at its ends. Shared with the report of fila-admin.
    static QString campoCsv(const QString& valor, QChar separador = QLatin1Char(','));
    // A line written with campoCsv, back into its values.
    static QStringList camposCsv(const QString& linha, QChar separador = QLatin1Char(','));

    // A failure never stops the calls; it is reported once, and again only
    // after a line was written in between.
    void registrar(const MensagemPainel& m, const QDateTime& quando);

signals:
    // Empty when writing works again.
    void avisoMudou(const QString& aviso);

private:
    QString m_pasta;
    QString m_aviso;
};
