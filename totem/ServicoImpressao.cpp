#include "totem/ServicoImpressao.h"

#include "perifericos/EscPos.h"
#include "totem/ImpressoraCups.h"

ServicoImpressao::ServicoImpressao(ConfigTotem::Impressora tipo, QString endereco, QString logo,
                                   QString saidaPdf, QObject* parent)
    : QObject(parent), m_tipo(tipo), m_endereco(std::move(endereco)), m_arquivoLogo(std::move(logo)),
      m_saidaPdf(std::move(saidaPdf))
{
    qRegisterMetaType<Bilhete>();
    qRegisterMetaType<ResultadoImpressao>();
}

void ServicoImpressao::imprimir(int pedido, const Bilhete& b)
{
    if (!m_logoLido) {
        m_logoLido = true;
        if (!m_arquivoLogo.isEmpty())
            m_logo.load(m_arquivoLogo);
    }
    ResultadoImpressao r;
    switch (m_tipo) {
    case ConfigTotem::Impressora::Nenhuma:
        break;
    case ConfigTotem::Impressora::EscPos:
        r = escpos::enviar(m_endereco, escpos::trabalho(b, m_logo));
        break;
    case ConfigTotem::Impressora::Cups:
        r = cups::imprimir(b, m_logo, m_endereco, m_saidaPdf);
        break;
    }
    emit terminou(pedido, r);
}

void ServicoImpressao::verificar()
{
    ResultadoImpressao r{true, QString(), QString()};
    if (m_tipo == ConfigTotem::Impressora::EscPos)
        r = escpos::testar(m_endereco);
    else if (m_tipo == ConfigTotem::Impressora::Cups && m_saidaPdf.isEmpty())
        r = cups::testar(m_endereco);
    emit verificada(r);
}
