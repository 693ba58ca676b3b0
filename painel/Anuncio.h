#pragma once

#include "perifericos/MensagemPainel.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QTimer>

#include <deque>

// Says the calls, one after the other in the order they came: a chime, then
// speech. Every call is said; a burst only makes the room wait. The same call
// arriving again while it still waits is said once. The queue is bounded: past
// it the oldest waiting call is skipped, and the listeners are told. The chime
// and the speech each have a time limit, so a program stuck on a busy sound
// server delays the queue but never stops it.
class Anuncio : public QObject {
    Q_OBJECT
public:
    struct Programas {
        QString player; // empty: no chime
        QStringList playerArgs;
        QString fala; // empty: no speech; called as espeak-ng is: -v pt-br <text>
    };
    // The installed players and espeak-ng, unless PAINEL_PLAYER or PAINEL_FALA
    // name other programs (a stand-in in the tests, another engine at a site).
    static Programas procurar();

    struct Limites {
        int fila = 50;
        int anuncioMs = 15000; // for the chime, and again for the speech
    };

    explicit Anuncio(Programas programas, Limites limites, QObject* parent = nullptr);
    explicit Anuncio(Programas programas, QObject* parent = nullptr)
        : Anuncio(std::move(programas), Limites{}, parent)
    {
    }
    ~Anuncio() override;

    // Anything but a call is ignored: it is shown, never said.
    void anunciar(const MensagemPainel& m);
    bool ocupado() const { return m_ocupado; }
    qsizetype aguardando() const { return qsizetype(m_fila.size()); }
    // What is wrong with the sound or the speech now; empty when both work.
    QString avisoSom() const { return m_avisoSom; }
    QString avisoFala() const { return m_avisoFala; }

signals:
    void pulada(const MensagemPainel& m);
    void avisoSomMudou(const QString& aviso);
    void avisoFalaMudou(const QString& aviso);

private:
    void proxima();
    void falar();
    void terminar();
    void rodar(QProcess& p, const QString& programa, const QStringList& args);
    void apurar(QProcess& p, const QString& programa, bool fala, bool naoIniciou);
    void definirAviso(bool fala, const QString& aviso);

    Programas m_programas;
    Limites m_limites;
    QTemporaryFile m_som; // the chime as a WAV file, gone with the object
    bool m_temSom = false;
    QProcess m_toque;
    QProcess m_fala;
    QTimer m_limite;
    bool m_estourou = false;
    QString m_texto;
    std::deque<MensagemPainel> m_fila;
    bool m_ocupado = false;
    QString m_avisoSom;
    QString m_avisoFala;
};
