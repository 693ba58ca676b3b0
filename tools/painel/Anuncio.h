#pragma once

#include "MensagemPainel.h"

#include <QObject>
#include <QString>

// Announces a call with a chime and, where espeak-ng is installed, speech.
// Both run as detached programs so that a slow or missing audio system never
// holds up the panel; with no player or no speech engine the step is skipped.
class Anuncio : public QObject {
    Q_OBJECT
public:
    explicit Anuncio(QObject* parent = nullptr);
    void anunciar(const MensagemPainel& m);

private:
    QString m_som;     // the chime as a WAV file, written once
    QString m_player;  // paplay, aplay or play; empty when none
    QStringList m_playerArgs;
    QString m_espeak;
};
