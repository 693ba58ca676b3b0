#include "base/ErrorReport.h"
#include "panel/CallMessage.h"
#include "perifericos/MensagemPainel.h"

#include <QTest>

#include <limits>

class TestCallMessage : public QObject {
    Q_OBJECT
private slots:
    void preencheZeros_data();
    void preencheZeros();
    void mensagem_data();
    void mensagem();
    void guicheValido_data();
    void guicheValido();
    void guicheInvalido_data();
    void guicheInvalido();
    void guicheInvalidoNaoCompoe();
    void interpretar_data();
    void interpretar();
};

namespace {

// Lets a row hold exact bytes, where an accented letter in a source literal would become a UTF-8
// pair. fromHex skips characters that are not hex digits, so a mistyped one shifts the bytes
// without an error.
QByteArray bytes(const char* hex)
{
    return QByteArray::fromHex(hex);
}

} // namespace

void TestCallMessage::preencheZeros_data()
{
    QTest::addColumn<qint32>("value");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("expected");
    QTest::newRow("padded") << 5 << 2 << "05";
    QTest::newRow("exact") << 42 << 2 << "42";
    // The digit count is a minimum width, so a longer number keeps all its digits.
    QTest::newRow("longer than digits") << 1234 << 3 << "1234";
    QTest::newRow("zero") << 0 << 3 << "000";
    // The sign does not count towards the width: -1 in 2 digits gives three characters, "-01".
    QTest::newRow("negative pads after sign") << -1 << 2 << "-01";
    QTest::newRow("negative long") << -123 << 2 << "-123";
    QTest::newRow("no digits asked") << 0 << 0 << "0";
    QTest::newRow("negative digits") << 7 << -3 << "7";
    QTest::newRow("max") << std::numeric_limits<qint32>::max() << 2 << "2147483647";
    // The magnitude 2147483648 does not fit in a qint32, so negating the value in 32 bits before
    // formatting would overflow.
    QTest::newRow("min") << std::numeric_limits<qint32>::min() << 2 << "-2147483648";
    // Two zeros go between the sign and the ten digits to make twelve.
    QTest::newRow("min padded") << std::numeric_limits<qint32>::min() << 12 << "-002147483648";
}

void TestCallMessage::preencheZeros()
{
    QFETCH(qint32, value);
    QFETCH(int, digits);
    QFETCH(QString, expected);
    QCOMPARE(PreencheZeros(value, digits), expected);
}

void TestCallMessage::mensagem_data()
{
    QTest::addColumn<qint32>("guiche");
    // Ticket and nickname are variants so that a row can pass null: a null ticket is composed as
    // "000" and a null nickname adds no bytes.
    QTest::addColumn<QVariant>("senha");
    QTest::addColumn<QVariant>("apelido");
    QTest::addColumn<QByteArray>("hex");
    const QVariant pre(QStringLiteral("PREFERENCIAL"));
    // 30 35 is "05", 30 34 32 is "042" and 50 52 45 is "PRE", the first three letters of
    // PREFERENCIAL.
    QTest::newRow("standard 8 bytes") << 5 << QVariant(42) << pre << QByteArray("3035303432505245");
    QTest::newRow("short code not filled")
        << 12 << QVariant(7) << QVariant(QStringLiteral("EX")) << QByteArray("12007EX").toHex();
    // Nothing is cut from the ticket: "05" and "1234" put the nickname at offset 6 instead of 5,
    // and the message grows to 9 bytes.
    QTest::newRow("4-digit ticket shifts code")
        << 5 << QVariant(1234) << pre << QByteArray("051234PRE").toHex();
    QTest::newRow("3-digit desk") << 100 << QVariant(42) << pre << QByteArray("100042PRE").toHex();
    QTest::newRow("desk 0") << 0 << QVariant(42) << pre << QByteArray("00042PRE").toHex();
    QTest::newRow("desk -1") << -1 << QVariant(42) << pre << QByteArray("-01042PRE").toHex();
    QTest::newRow("empty code") << 5 << QVariant(42) << QVariant(QString()) << QByteArray("05042").toHex();
    QTest::newRow("null code") << 5 << QVariant(42) << QVariant() << QByteArray("05042").toHex();
    QTest::newRow("null ticket") << 5 << QVariant() << pre << QByteArray("05000PRE").toHex();
    QTest::newRow("ticket as 64-bit")
        << 5 << QVariant(qlonglong(42)) << pre << QByteArray("3035303432505245");
    // The nickname is cut to three characters without trimming, so " A B" becomes " A ".
    QTest::newRow("blanks kept") << 5 << QVariant(42) << QVariant(QStringLiteral(" A B"))
                                 << QByteArray("05042 A ").toHex();
    // Accented letters are one byte each in Windows-1252, not UTF-8 pairs.
    QTest::newRow("accented") << 5 << QVariant(42) << QVariant(QStringLiteral("ÉÇÃO"))
                              << QByteArray("3035303432c9c7c3");
    // These three characters sit between 0x80 and 0x9f, where Windows-1252 differs from Latin-1,
    // so a Latin-1 conversion would fail here.
    QTest::newRow("cp1252 upper range")
        << 5 << QVariant(42) << QVariant(QStringLiteral("€Šœ")) << QByteArray("3035303432808a9c");
    // A character with no Windows-1252 byte becomes "?" (3f), which keeps one byte per character
    // and leaves the é after it in place.
    QTest::newRow("not in code page")
        << 5 << QVariant(42) << QVariant(QStringLiteral("Ωé")) << QByteArray("30353034323fe9");
}

void TestCallMessage::mensagem()
{
    QFETCH(qint32, guiche);
    QFETCH(QVariant, senha);
    QFETCH(QVariant, apelido);
    QFETCH(QByteArray, hex);
    // Comparing hex text makes a mismatch readable even when the bytes are not printable.
    QCOMPARE(montarMensagem(guiche, senha, apelido).toHex(), hex);
    // The text form of the desk, as read from the file, gives the same bytes.
    QCOMPARE(montarMensagem(QString::number(guiche), senha, apelido).toHex(), hex);
}

void TestCallMessage::guicheValido_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("expected");
    QTest::newRow("plain") << "5" << 5;
    QTest::newRow("leading zero") << "07" << 7;
    // Blanks are accepted around the number but not inside it; "1 2" is among the invalid texts
    // below.
    QTest::newRow("blanks around") << " 7 " << 7;
    QTest::newRow("tab") << "\t12" << 12;
    QTest::newRow("negative") << "-3" << -3;
    QTest::newRow("plus") << "+4" << 4;
    // The two ends of the 32-bit range are still valid; the invalid table holds the next value
    // beyond each.
    QTest::newRow("max") << "2147483647" << std::numeric_limits<qint32>::max();
    QTest::newRow("min") << "-2147483648" << std::numeric_limits<qint32>::min();
}

void TestCallMessage::guicheValido()
{
    QFETCH(QString, text);
    QFETCH(qint32, expected);
    QCOMPARE(converterGuiche(text), expected);
}

void TestCallMessage::guicheInvalido_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("trailing letter") << "5a";
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "   ";
    QTest::newRow("sign only") << "-";
    QTest::newRow("double sign") << "--3";
    QTest::newRow("inner blank") << "1 2";
    QTest::newRow("fraction") << "1.0";
    QTest::newRow("hex") << "0x10";
    // An Arabic-Indic three is a digit to Unicode, so a check built on QChar::isDigit would let it
    // through.
    QTest::newRow("non-ASCII digits") << QStringLiteral("٣");
    QTest::newRow("overflow") << "2147483648";
    QTest::newRow("underflow") << "-2147483649";
    // Too large for 64 bits as well, so parsing into a wider type and then checking the range is
    // not enough by itself.
    QTest::newRow("far overflow") << "99999999999999999999999";
}

void TestCallMessage::guicheInvalido()
{
    QFETCH(QString, text);
    try {
        // Reaching the line after this one means the text was accepted, which is the failure. The
        // error must quote the text as given, so the blank row expects its three spaces between
        // the quotes.
        converterGuiche(text);
        QFAIL("converted");
    } catch (const AppError& e) {
        QCOMPARE(e.text(), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

void TestCallMessage::guicheInvalidoNaoCompoe()
{
    // A bad desk must come out of montarMensagem as the conversion's exception, not as a message
    // carrying some other desk number.
    QVERIFY_THROWS_EXCEPTION(
        AppError, montarMensagem(QStringLiteral("5a"), QVariant(42), QVariant(QStringLiteral("PRE"))));
}

// Every form the console writes, and what it does not.
void TestCallMessage::interpretar_data()
{
    QTest::addColumn<QByteArray>("entrada");
    // The number of desk digits the reader is told to expect. It matters because desk and ticket
    // form one run of digits.
    QTest::addColumn<int>("digitos");
    QTest::addColumn<bool>("chamada");
    QTest::addColumn<QString>("guiche");
    QTest::addColumn<QString>("senha");
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<int>("numeroGuiche");
    QTest::addColumn<int>("numeroSenha");
    // A refused message leaves the three texts empty and both numbers 0. Desk 0 with ticket 0
    // gives the same numbers in a valid call, so only chamada tells the two apart.
    const QString nada;
    QTest::newRow("8 bytes") << QByteArray("05042PRE") << 2 << true << "05"
                             << "042"
                             << "PRE" << 5 << 42;
    QTest::newRow("ticket 1000") << QByteArray("051000CON") << 2 << true << "05"
                                 << "1000"
                                 << "CON" << 5 << 1000;
    QTest::newRow("short nickname") << QByteArray("12007EX") << 2 << true << "12"
                                    << "007"
                                    << "EX" << 12 << 7;
    QTest::newRow("no nickname") << QByteArray("05042") << 2 << true << "05"
                                 << "042"
                                 << "" << 5 << 42;
    QTest::newRow("desk 0, ticket 0") << QByteArray("00000A") << 2 << true << "00"
                                      << "000"
                                      << "A" << 0 << 0;
    // The same bytes give two readings: with 2 desk digits "100042" is desk 10 and ticket "0042",
    // with 3 it is desk 100 and ticket "042".
    QTest::newRow("desk 100, 2 desk digits") << QByteArray("100042PRE") << 2 << true << "10"
                                             << "0042"
                                             << "PRE" << 10 << 42;
    QTest::newRow("desk 100, 3 desk digits") << QByteArray("100042PRE") << 3 << true << "100"
                                             << "042"
                                             << "PRE" << 100 << 42;
    // Five digits cannot give three to the desk and still leave three for the ticket, so the desk
    // falls back to two.
    QTest::newRow("desk 5, 3 desk digits") << QByteArray("05042PRE") << 3 << true << "05"
                                           << "042"
                                           << "PRE" << 5 << 42;
    // With six digits the three-digit desk fits, so bytes that mean desk 5 and ticket 1000 under 2
    // desk digits are read here as desk 51 and ticket 0.
    QTest::newRow("6 digits, 3 desk digits") << QByteArray("051000CON") << 3 << true << "051"
                                             << "000"
                                             << "CON" << 51 << 0;
    // The highest ticket a signed 32-bit number holds; one more is refused further down.
    QTest::newRow("largest ticket") << QByteArray("052147483647X") << 2 << true << "05"
                                    << "2147483647"
                                    << "X" << 5 << 2147483647;
    QTest::newRow("blanks in nickname") << QByteArray("99999 A ") << 2 << true << "99"
                                        << "999"
                                        << " A " << 99 << 999;
    // The run of digits ends at the first other character, so the 2 after P belongs to the
    // nickname.
    QTest::newRow("digit inside nickname") << QByteArray("05042P2") << 2 << true << "05"
                                           << "042"
                                           << "P2" << 5 << 42;
    QTest::newRow("accented nickname") << bytes("3035303432c9c7c3") << 2 << true << "05"
                                       << "042" << QStringLiteral("ÉÇÃ") << 5 << 42;
    QTest::newRow("cp1252 letters 0x80-0x9f") << bytes("30353034328a9f") << 2 << true << "05"
                                              << "042" << QStringLiteral("ŠŸ") << 5 << 42;

    QTest::newRow("negative desk") << QByteArray("-01042PRE") << 2 << false << nada << nada << nada << 0 << 0;
    QTest::newRow("negative ticket") << QByteArray("05-042PRE") << 2 << false << nada << nada << nada << 0
                                     << 0;
    QTest::newRow("blank in desk") << QByteArray(" 5042PRE") << 2 << false << nada << nada << nada << 0 << 0;
    QTest::newRow("letter in ticket")
        << QByteArray("0504xPRE") << 2 << false << nada << nada << nada << 0 << 0;
    // Two desk digits and three ticket digits are the least a call can have.
    QTest::newRow("4 digits") << QByteArray("0504PRE") << 2 << false << nada << nada << nada << 0 << 0;
    QTest::newRow("4-character nickname")
        << QByteArray("05042PREF") << 2 << false << nada << nada << nada << 0 << 0;
    // 0x81 has no character assigned in Windows-1252, unlike 0x8a and 0x9f in the accepted rows.
    QTest::newRow("undefined cp1252 byte")
        << bytes("303530343281") << 2 << false << nada << nada << nada << 0 << 0;
    // Control characters are refused wherever they stand in the nickname: here between two
    // letters, in the next rows a line feed and DEL.
    QTest::newRow("NUL in nickname") << bytes("3035303432410042") << 2 << false << nada << nada << nada << 0
                                     << 0;
    QTest::newRow("line end in nickname")
        << bytes("30353034320a") << 2 << false << nada << nada << nada << 0 << 0;
    QTest::newRow("DEL in nickname") << bytes("30353034327f") << 2 << false << nada << nada << nada << 0 << 0;
    QTest::newRow("ticket past 32 bits")
        << QByteArray("052147483648X") << 2 << false << nada << nada << nada << 0 << 0;
    QTest::newRow("nickname only") << QByteArray("PRE") << 2 << false << nada << nada << nada << 0 << 0;
    QTest::newRow("empty") << QByteArray() << 2 << false << nada << nada << nada << 0 << 0;
    QTest::newRow("oversized digits") << QByteArray(300, '1') << 2 << false << nada << nada << nada << 0 << 0;
    QTest::newRow("oversized text") << QByteArray(300, 'A') << 2 << false << nada << nada << nada << 0 << 0;
}

void TestCallMessage::interpretar()
{
    QFETCH(QByteArray, entrada);
    QFETCH(int, digitos);
    QFETCH(bool, chamada);
    const MensagemPainel m = interpretarMensagem(entrada, digitos);
    QCOMPARE(m.chamada, chamada);
    // QTEST reads the expected value from the named column using the type of its first argument,
    // hence the int casts on the two numbers below.
    QTEST(m.guiche, "guiche");
    QTEST(m.senha, "senha");
    QTEST(m.tipo, "tipo");
    QTEST(int(m.numeroGuiche), "numeroGuiche");
    QTEST(int(m.numeroSenha), "numeroSenha");
    // The raw bytes and their text are kept for refused messages too. The text has one character
    // per byte, even for 0x81 and for the 300-byte rows.
    QCOMPARE(m.bruto, entrada);
    QCOMPARE(m.texto.size(), entrada.size());
    // Shown, never spoken.
    QCOMPARE(textoFalado(m).isEmpty(), !chamada);
}

// The slots call plain functions and need no event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestCallMessage)
#include "tst_callmessage.moc"
