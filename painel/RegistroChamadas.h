#pragma once

#include "MensagemPainel.h"

#include <QDateTime>
#include <QObject>
#include <QString>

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
