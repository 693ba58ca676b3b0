#pragma once

#include "MensagemPainel.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QTimer>

#include <optional>

// Announces a call with a chime and, where espeak-ng is installed, speech; with
// no player or no speech engine the step is skipped. A burst of calls must not
// become a burst of processes: one announcement runs at a time, and calls that
// come meanwhile collapse into the latest, said when the current one ends.
class Anuncio : public QObject {
    Q_OBJECT
public:
    struct Programas {
        QString player; // empty: no chime
        QStringList playerArgs;
        QString espeak; // empty: no speech
    };
    static Programas procurar();

    explicit Anuncio(QObject* parent = nullptr) : Anuncio(procurar(), parent) {}
    explicit Anuncio(Programas programas, QObject* parent = nullptr);
    ~Anuncio() override;

    void anunciar(const MensagemPainel& m);
    bool ocupado() const { return m_ocupado; }

private:
    void iniciar(const MensagemPainel& m);
    void falar();
    void terminar();
    void rodar(QProcess& p, const QString& programa, const QStringList& args);

    Programas m_programas;
    QTemporaryFile m_som; // the chime as a WAV file, gone with the object
    bool m_temSom = false;
    QProcess m_toque;
    QProcess m_fala;
    // A player stuck on a busy sound server must not silence every later call.
    QTimer m_limite;
    QString m_texto;
    std::optional<MensagemPainel> m_pendente;
    bool m_ocupado = false;
};
