#include "painel/JanelaPainel.h"

#include <QLabel>
#include <QTest>

// The display's screen, shown offscreen.
class TestJanelaPainel : public QObject {
    Q_OBJECT
private slots:
    void mostraChamadaEHistorico();
    void mostraNomeDoTipo();
    void fontesAcompanhamAJanela();
    void avisosPorOrigem();
    void avisosNaoCobremOHistorico_data();
    void avisosNaoCobremOHistorico();
};

namespace {

QLabel* rotulo(JanelaPainel& j, const char* nome)
{
    return j.findChild<QLabel*>(QLatin1String(nome));
}

int maiorFonte(JanelaPainel& j)
{
    int px = 0;
    for (QLabel* l : j.findChildren<QLabel*>())
        px = qMax(px, l->font().pixelSize());
    return px;
}

} // namespace

// The newest call large and flashing, the ones before it below, newest first
// and no more than asked; a message that is not a call is listed, never put
// in the place of the call.
void TestJanelaPainel::mostraChamadaEHistorico()
{
    JanelaPainel j(3);
    j.show();
    const QDateTime t(QDate(2026, 3, 2), QTime(9, 15, 0));
    for (const char* m : {"01001A", "02002B", "03003C", "04004D"})
        j.mostrar(interpretarMensagem(m), t);
    j.mostrar(interpretarMensagem("fim\ncome\xe7o"), t.addSecs(5));
    QCOMPARE(rotulo(j, "senha")->text(), QStringLiteral("004"));
    QCOMPARE(rotulo(j, "guiche")->text(), QStringLiteral("04"));
    QVERIFY(j.piscando());
    QCOMPARE(j.historico(),
             (QStringList{QStringLiteral("fim\uFFFDcomeço||mensagem|09:15:05"),
                          QStringLiteral("003|03|C|09:15:00"), QStringLiteral("002|02|B|09:15:00")}));
    QTRY_VERIFY_WITH_TIMEOUT(!j.piscando(), 10000);
}

// Ticket numbers restart with every queue type: the type's name is shown
// with the number, in the call and in the history; a type with no name shows
// its nickname.
void TestJanelaPainel::mostraNomeDoTipo()
{
    JanelaPainel j(2);
    j.show();
    const QDateTime t(QDate(2026, 3, 2), QTime(9, 15, 0));
    MensagemPainel pre = interpretarMensagem("01003PRE");
    pre.nome = QStringLiteral("Preferencial");
    j.mostrar(pre, t);
    QCOMPARE(rotulo(j, "tipo")->text(), QStringLiteral("Preferencial"));
    j.mostrar(interpretarMensagem("02003CON"), t);
    QCOMPARE(rotulo(j, "tipo")->text(), QStringLiteral("CON"));
    QCOMPARE(j.historico(), QStringList{QStringLiteral("003|01|Preferencial|09:15:00")});
}

// A television and a small window read alike: the call grows with the
// screen, and a long ticket still fits its half of it.
void TestJanelaPainel::fontesAcompanhamAJanela()
{
    JanelaPainel j(5);
    j.resize(640, 360);
    j.show();
    j.mostrar(interpretarMensagem("05042PRE"));
    const int pequena = maiorFonte(j);
    j.resize(1920, 1080);
    QTRY_VERIFY(maiorFonte(j) >= 2 * pequena);
    QLabel* senha = rotulo(j, "senha");
    QCOMPARE(senha->font().pixelSize(), maiorFonte(j));
    j.mostrar(interpretarMensagem("052147483647X"));
    QVERIFY(QFontMetrics(senha->font()).horizontalAdvance(senha->text()) <= j.width() / 2);
}

void TestJanelaPainel::avisosPorOrigem()
{
    JanelaPainel j(2);
    j.show();
    QCOMPARE(j.avisos(), QString());
    j.definirAviso(QStringLiteral("som"), QStringLiteral("Sem som"));
    j.definirAviso(QStringLiteral("registro"), QStringLiteral("Sem registro"));
    j.definirAviso(QStringLiteral("som"), QStringLiteral("Sem som ainda"));
    QCOMPARE(j.avisos(), QStringLiteral("Sem registro\nSem som ainda"));
    j.mostrarPulada(interpretarMensagem("05042PRE"));
    QVERIFY(j.avisos().endsWith(QStringLiteral("a senha 042 do guichê 05 foi mostrada, mas não anunciada")));
    j.definirAviso(QStringLiteral("registro"), QString());
    j.definirAviso(QStringLiteral("som"), QString());
    QVERIFY(j.avisos().startsWith(QStringLiteral("Muitas chamadas")));
    QVERIFY(rotulo(j, "aviso")->isVisible());
}

void TestJanelaPainel::avisosNaoCobremOHistorico_data()
{
    QTest::addColumn<QSize>("tamanho");
    QTest::addColumn<int>("historico");
    QTest::newRow("television") << QSize(1920, 1080) << 5;
    QTest::newRow("small window") << QSize(800, 450) << 5;
    QTest::newRow("long history") << QSize(1280, 720) << 10;
}

// With the warning bar up, every text of the screen still fits its own
// place: the bar takes the room it needs from the history, whose rows then
// get smaller, instead of drawing over the last of them.
void TestJanelaPainel::avisosNaoCobremOHistorico()
{
    QFETCH(QSize, tamanho);
    QFETCH(int, historico);
    JanelaPainel j(historico);
    j.resize(tamanho);
    j.show();
    for (int i = 0; i <= historico; ++i)
        j.mostrar(interpretarMensagem(QByteArray::number(10 + i) + "0" + QByteArray::number(10 + i) + "PRE"));
    j.definirAviso(QStringLiteral("som"), QStringLiteral("Sem som de chamada: paplay não encontrado"));
    j.definirAviso(QStringLiteral("fala"),
                   QStringLiteral("Sem voz: o programa de fala espeak-ng não está instalado"));
    QLabel* aviso = rotulo(j, "aviso");
    QVERIFY(aviso);
    QTRY_VERIFY(aviso->isVisible());
    const auto cabe = [](QLabel* l) {
        const QFontMetrics fm(l->font());
        const int linhas = int(l->text().count(QLatin1Char('\n'))) + 1;
        return (linhas - 1) * fm.lineSpacing() + fm.height() <= l->contentsRect().height();
    };
    QTRY_VERIFY(cabe(aviso));
    QWidget* anteriores = j.findChild<QWidget*>(QStringLiteral("anteriores"));
    QVERIFY(anteriores);
    for (QLabel* l : anteriores->findChildren<QLabel*>())
        if (!l->text().isEmpty())
            QVERIFY2(cabe(l), qPrintable(QStringLiteral("%1: %2 px font in %3 px")
                                             .arg(l->text())
                                             .arg(l->font().pixelSize())
                                             .arg(l->contentsRect().height())));
}

QTEST_MAIN(TestJanelaPainel)
#include "tst_janelapainel.moc"
