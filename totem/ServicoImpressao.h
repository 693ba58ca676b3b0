#pragma once

// The kiosk's printer, on a thread of its own: a printer that takes seconds to
// answer, or never does, holds up neither the screen nor the next ticket.

#include "perifericos/Bilhete.h"
#include "perifericos/ConfigTotem.h"

#include <QImage>
#include <QObject>

class ServicoImpressao : public QObject {
    Q_OBJECT
public:
    // With `saidaPdf`, the CUPS kind writes its page to that file (tests).
    ServicoImpressao(ConfigTotem::Impressora tipo, QString endereco, QString logo,
                     QString saidaPdf = QString(), QObject* parent = nullptr);

    ConfigTotem::Impressora tipo() const { return m_tipo; }

public slots:
    void imprimir(int pedido, const Bilhete& b);
    // Asks the printer how it is, printing nothing.
    void verificar();

signals:
    void terminou(int pedido, const ResultadoImpressao& r);
    // `r.impresso`: a ticket sent now would be printed.
    void verificada(const ResultadoImpressao& r);

private:
    ConfigTotem::Impressora m_tipo;
    QString m_endereco;
    QString m_arquivoLogo;
    QString m_saidaPdf;
    QImage m_logo;
    bool m_logoLido = false;
};
