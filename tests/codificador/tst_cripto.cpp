// The decoder against hand-worked answers, the encoder's output read back the
// way the console reads it (a real config.ini through IniFile), the key
// dialog offscreen, and the encoder program run as a process.
#include "base/Cp1252.h"
#include "base/IniFile.h"
#include "base/xCripto.h"
#include "codificador/Codificador.h"
#include "tests/support/ProgramRun.h"
#include "ui/xInputBoxMask.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Takes raw UTF-16 code units, so a row can hold a private-use code such as 0xF87B, a 0 or a
// control character that would be hard to read or keep inside a literal.
QString chars(std::initializer_list<char16_t> codes)
{
    QString s;
    for (char16_t c : codes)
        s.append(QChar(c));
    return s;
}

// Bytes go to disk unchanged, with no text conversion, because the tests compare what a
// byte-oriented reader makes of them. Any earlier file of that name is emptied first, which lets
// one folder serve many cases. The file is closed when f goes out of scope, so the content is
// complete before the caller opens it again.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // QVERIFY2 and QCOMPARE return from the function they stand in. By default a failure here
    // marks the test failed and leaves this helper, but the calling test goes on.
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// What the console reads back: the encoded lines in a real config.ini.
QString readSgbd(const QString& folder, const char* key)
{
    // The fallback text makes a missing entry differ from an empty one. An empty password is a
    // legal value in these tests, so an empty fallback would hide a line that the reader did not
    // find.
    return IniFile(folder, QStringLiteral("config.ini"))
        .ReadString(QStringLiteral("sgbd"), QString::fromLatin1(key), QStringLiteral("<ausente>"));
}

// Both length limits are included: bounded(k) yields 0 to k - 1, so limits 1 and 31 give 1 + (0 to
// 30), and equal limits such as 7 and 7 always give 7. The alphabet must not be empty and
// maxLength must not be below minLength.
QString randomText(QRandomGenerator& rnd, const QString& alphabet, int minLength, int maxLength)
{
    QString s;
    const int n = minLength + rnd.bounded(maxLength - minLength + 1);
    for (int i = 0; i < n; ++i)
        s.append(alphabet.at(rnd.bounded(int(alphabet.size()))));
    return s;
}

using Run = ProgramRun;

Run runEncoder(const QStringList& args, const QByteArray& input)
{
    // CODIFICADOR_PATH is a macro that must expand to a string literal, since QStringLiteral is
    // applied to it. Secrets go in through input, the program's standard input; args holds only
    // the command line.
    return runProgram(QStringLiteral(CODIFICADOR_PATH), args, input);
}

// The ways of ending the key dialog that dialogTextHoweverClosed drives, one per data row.
enum class Closing { OkButton, CloseCommand, Reject };

} // namespace

// Lets the enum travel in a QVariant, which addColumn and QFETCH rely on. The macro has to stand
// at global scope, hence its place after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Closing)

class tst_cripto : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds the data functions by name: X_data fills the table, then X runs once for each
    // row. Renaming one of a pair without the other breaks the link.
    void decripta_data();
    void decripta();

    void roundTripThroughConfigIni();
    void valuesAtTheEdgesOfTheFile_data();
    void valuesAtTheEdgesOfTheFile();

    void dialogElements();
    void dialogEchoAndEnter();
    void dialogTextHoweverClosed_data();
    void dialogTextHoweverClosed();

    void encoderProgramKeepsSecrets();
    void encoderProgramRefuses_data();
    void encoderProgramRefuses();
    void encoderPromptInterruptedKeepsEcho();
};

// Installations' files were encoded with these constants; the answers below
// were worked out by hand from them, so a change to any of the three shows
// here before it makes every installed config.ini undecodable.
//
// Key "AC": b1 0x41, b2 0x43, length 2, so a character comes out as its low
// byte + 3 - p (p = 1, 2, 3, 0, 1, ...), and the end marker is 0xF87B.
void tst_cripto::decripta_data()
{
    // Column names and types must match the QFETCH lines in decripta(), which look them up by
    // these strings at run time.
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("chave");
    QTest::addColumn<QString>("expected");

    // This marker belongs to key "AC" only. The one-character key further down needs 0xF8BE, so a
    // row that uses another key cannot reuse this constant.
    const QString marker = chars({0xF87B});

    // With no key the text comes back untouched, so not even a marker-like code in the middle may
    // cut it short.
    QTest::newRow("empty key keeps even the end marker")
        << QStringLiteral("ab") + chars({0xF8FF}) + QStringLiteral("c") << QString()
        << QStringLiteral("ab") + chars({0xF8FF}) + QStringLiteral("c");
    QTest::newRow("empty text") << QString() << QStringLiteral("AC") << QString();
    QTest::newRow("end marker first") << marker + QStringLiteral("abc") << QStringLiteral("AC") << QString();
    // 'a' + 3 - 1 and 'b' + 3 - 2 both give 'c'. The "cd" behind the marker must leave no trace in
    // the result.
    QTest::newRow("nothing after the end marker") << QStringLiteral("ab") + marker + QStringLiteral("cd")
                                                  << QStringLiteral("AC") << QStringLiteral("cc");
    // 0x7B is the low byte of the marker 0xF87B, yet it is ordinary text here: 0x7B + 3 - 1 =
    // 0x7D, which is '}'. A comparison on the low byte alone would return an empty string.
    QTest::newRow("end marker compared on 16 bits")
        << chars({0x007B}) << QStringLiteral("AC") << QStringLiteral("}");
    // The fourth character shows the wrap: p is 0 there, so 'a' + 3 gives 'd'. After that p
    // restarts at 1 and the pattern "cbad" repeats.
    QTest::newRow("counter cycles 1..top then 0")
        << QStringLiteral("aaaaaa") << QStringLiteral("AC") << QStringLiteral("cbadcb");
    // Length 1, b1 0x41, b2 0: low byte - 0x41 - p; marker 0xF8BE.
    QTest::newRow("one-char key: b2 is 0")
        << chars({0xBA, 0xF8BE, 'z'}) << QStringLiteral("A") << QStringLiteral("x");
    // Length 3, same first two low bytes: low byte + 4 - p for both keys.
    QTest::newRow("key: only length and low bytes of two chars")
        << QStringLiteral("aaaa") << QStringLiteral("ACx") << QStringLiteral("dcbe");
    // The offsets in these rows all fit b2 - b1 + length - 1. For "ACx" and for this key that is
    // 0x43 - 0x41 + 3 - 1 = 4, so the high bytes 0x01 and 0x21 and the third character change
    // nothing.
    QTest::newRow("key: other high bytes and third char")
        << QStringLiteral("aaaa") << chars({0x0141, 0x2143, 0x00E9}) << QStringLiteral("dcbe");
    // Only the low byte of the text's character counts; results are not
    // clipped to one byte, in either direction. Key "CA": low byte - 1 - p.
    QTest::newRow("codes 0 and beyond 255 kept")
        << chars({0x2100, 0x01FF, 0x0004}) << QStringLiteral("CA") << chars({0xFFFE, 0x00FC, 0x0000});
    // The length counts modulo 256. 256 leaves 0 characters to decode, 257 leaves 1, and 300
    // leaves 44, which is eleven rounds of the four-step pattern. The encoder's limit of 255
    // characters follows from this.
    QTest::newRow("256 characters decode to nothing")
        << QString(256, u'a') << QStringLiteral("AC") << QString();
    QTest::newRow("257 characters decode from the first only")
        << QString(257, u'a') << QStringLiteral("AC") << QStringLiteral("c");
    QTest::newRow("300 characters decode from the first 44")
        << QString(300, u'a') << QStringLiteral("AC") << QStringLiteral("cbad").repeated(11);
}

void tst_cripto::decripta()
{
    QFETCH(QString, texto);
    QFETCH(QString, chave);
    QFETCH(QString, expected);
    // The decoder is called directly, with no file in between, so codes that a config.ini could
    // not carry, such as 0xF87B or 0, can still be tested.
    QCOMPARE(Decripta(texto, chave), expected);
}

// Random installation keys and values, Latin-1 letters and symbols included,
// through the encoder, a real config.ini and the console's reader and decoder.
void tst_cripto::roundTripThroughConfigIni()
{
    // A fixed seed repeats the same cases on every run. generateKey draws from this generator too,
    // so adding, removing or moving a draw changes the cases that follow it.
    QRandomGenerator rnd(20240611);
    QString typical;
    // Covers 0x20 to 0x7E. The blank is included on purpose, because values may then begin or end
    // with one, which an INI reader could strip.
    for (char16_t c = 0x20; c < 0x7F; ++c)
        typical.append(QChar(c));
    for (char16_t c = 0xA3; c <= 0xFF; ++c) // £ § ª º ° and every accented letter
        typical.append(QChar(c));
    const QString lower = QStringLiteral("abcdefghijklmnopqrstuvwxyz");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int i = 0; i < 300; ++i) {
        const QString installationKey = randomText(rnd, lower, 7, 7);
        const QString usuario = randomText(rnd, typical, 1, 31);
        const QString senha = randomText(rnd, typical, 0, 40);
        // Every tenth case replaces the typical database path with a long value. It stops at 255
        // because the decoder's length count wraps at 256.
        const QString fatura = i % 10 == 0
                                   ? randomText(rnd, typical, 200, 255)
                                   : QStringLiteral("srv-%1/3050:C:\\SGBD\\Açúcar %1\\FATURA.FDB").arg(i);
        const QString context = QStringLiteral("case %1").arg(i);

        // The key is chosen with the three values in view, since not every key can carry every
        // value. An empty result means that no key was found.
        const QString chave = codificador::generateKey(installationKey, {usuario, senha, fatura}, rnd);
        QVERIFY2(!chave.isEmpty(), qPrintable(context));
        // Two layers: the installation key encodes chave, and chave encodes the other values.
        // Reading back has to go in the same order, chave first.
        const auto encChave = codificador::encode(chave, installationKey);
        const auto encUsuario = codificador::encode(usuario, chave);
        const auto encSenha = codificador::encode(senha, chave);
        const auto encFatura = codificador::encode(fatura, chave);
        QVERIFY2(encChave.ok() && encUsuario.ok() && encSenha.ok() && encFatura.ok(), qPrintable(context));

        writeFile(dir.filePath(QStringLiteral("config.ini")),
                  "[sgbd]\r\nusuario=" + encUsuario.bytes + "\r\nsenha=" + encSenha.bytes +
                      "\r\ncripto=T\r\nchave=" + encChave.bytes + "\r\nfatura=" + encFatura.bytes + "\r\n");
        // From here on only the key read from the file is used, as a reader that knows just the
        // installation key would have to do.
        const QString key = Decripta(readSgbd(dir.path(), "chave"), installationKey);
        QCOMPARE(key, chave);
        QCOMPARE(Decripta(readSgbd(dir.path(), "usuario"), key), usuario);
        QCOMPARE(Decripta(readSgbd(dir.path(), "senha"), key), senha);
        QCOMPARE(Decripta(readSgbd(dir.path(), "fatura"), key), fatura);
    }
}

// With key "AC" the stored low byte is the plain code - 3 + p (p = 1, 2, 3,
// 0, ...), so these values put a blank, a quote or an impossible byte where
// the file's reader or the decoder would lose it.
void tst_cripto::valuesAtTheEdgesOfTheFile_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<codificador::Problem>("problem");

    using P = codificador::Problem;
    // Worked from the rule above: the quote 0x22 - 3 + 1 = 0x20, a blank at the front. In the next
    // row the final blank has p = 3 and is stored as 0x20, a blank at the end.
    QTest::newRow("stored blank first") << QStringLiteral("\"ab") << P::None;
    QTest::newRow("stored blank last") << QStringLiteral("ab ") << P::None;
    // '$' 0x24 - 3 + 1 and '"' 0x22 - 3 + 3 are both stored as 0x22, a pair of double quotes
    // around the value. It must still come back whole.
    QTest::newRow("stored double quotes around") << QStringLiteral("$a\"") << P::None;
    QTest::newRow("255 characters") << QString(255, u'w') << P::None;
    // ')' 0x29 - 3 + 1 and the final quote 0x27 - 3 + 3 both land on 0x27. Unlike the double
    // quotes above, this pair is expected to be refused, as is the leading tab below (0x0B - 3 + 1
    // = 0x09).
    QTest::newRow("stored single quotes around") << QStringLiteral(")a'") << P::NotCarried;
    QTest::newRow("stored tab first") << chars({0x0B, 'a'}) << P::NotCarried;
    // In second place p is 2, so 0x0B - 3 + 2 = 0x0A, which would end the line in the file.
    QTest::newRow("stored line feed") << chars({'a', 0x0B}) << P::Unreachable;
    // The decoder adds at most 3 to a low byte with this key, so no stored byte can reach U+20AC,
    // nor U+4E2D in the next row.
    QTest::newRow("euro sign") << QStringLiteral("a€") << P::Unreachable;
    QTest::newRow("beyond the code page") << QStringLiteral("a\u4E2D") << P::Unreachable;
    // One character above the longest accepted value: its length would count as 0 when decoded.
    QTest::newRow("256 characters") << QString(256, u'w') << P::TooLong;
}

void tst_cripto::valuesAtTheEdgesOfTheFile()
{
    QFETCH(QString, plain);
    QFETCH(codificador::Problem, problem);

    const auto enc = codificador::encode(plain, QStringLiteral("AC"));
    QCOMPARE(enc.problem, problem);
    if (problem != codificador::Problem::None) {
        // A refused value yields no bytes at all, so a caller cannot write a partial result. The
        // message built from it must not quote the value, which may be a password.
        QVERIFY(enc.bytes.isEmpty());
        QVERIFY(!codificador::describe(QStringLiteral("senha"), enc).contains(plain));
        return;
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.filePath(QStringLiteral("config.ini")), "[sgbd]\nsenha=" + enc.bytes + "\n");
    // Accepted rows are proved through the real file and reader, not by comparing bytes, so the
    // encoder stays free in how it protects an edge blank or quote.
    QCOMPARE(Decripta(readSgbd(dir.path(), "senha"), QStringLiteral("AC")), plain);
}

void tst_cripto::dialogElements()
{
    TImputBoxMask dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Entre com a Chave"));
    QCOMPARE(dialog.size(), QSize(250, 90));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(dialog.font().family(), QStringLiteral("System"));
    QVERIFY(dialog.font().bold());
    QCOMPARE(dialog.font().pixelSize(), 11);

    // Positions are relative to the parent: the label and field sit inside Panel1, which ends at y
    // = 54, while the button starts at y = 60.
    QCOMPARE(dialog.Panel1->geometry(), QRect(0, 0, 250, 54));
    QCOMPARE(dialog.Panel1->frameShape(), QFrame::Box);
    QCOMPARE(dialog.Panel1->frameShadow(), QFrame::Sunken);
    QCOMPARE(dialog.Label1->parentWidget(), dialog.Panel1);
    QCOMPARE(dialog.Label1->pos(), QPoint(8, 5));
    QCOMPARE(dialog.Label1->text(), QStringLiteral("Digite a Chave"));
    QCOMPARE(dialog.EditChave->parentWidget(), dialog.Panel1);
    QCOMPARE(dialog.EditChave->geometry(), QRect(8, 23, 233, 22));
    QVERIFY(!dialog.EditChave->hasFrame());
    QVERIFY(dialog.EditChave->text().isEmpty());
    // No input mask and no length limit, so the dialog itself never cuts or rejects a key.
    QVERIFY(dialog.EditChave->inputMask().isEmpty());
    QCOMPARE(dialog.EditChave->maxLength(), 32767); // the toolkit's "no limit"
    QCOMPARE(dialog.BitBtn1->geometry(), QRect(31, 60, 184, 25));
    QCOMPARE(dialog.BitBtn1->text(), QStringLiteral("&Ok"));
    QCOMPARE(dialog.findChildren<QAbstractButton*>().size(), 1); // no cancel

    dialog.show();
    // Centring and focus are settled when the window is shown, so these checks have to wait until
    // then.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.geometry().center(), dialog.screen()->availableGeometry().center());
    QCOMPARE(dialog.focusWidget(), dialog.EditChave);
    // Checked after show() because QDialog can promote an auto-default button to default at that
    // moment. An earlier check would miss it.
    QVERIFY(!dialog.BitBtn1->isDefault());
}

void tst_cripto::dialogEchoAndEnter()
{
    TImputBoxMask dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(dialog.EditChave, QStringLiteral("chave9"));
    QCOMPARE(dialog.EditChave->text(), QStringLiteral("chave9"));
    // text() holds what was typed while displayText() holds what is drawn, so the pair shows that
    // masking affects the screen only.
    QCOMPARE(dialog.EditChave->displayText(), QStringLiteral("******"));

    // With no default button, Enter in the field leaves the dialog open.
    QTest::keyClick(dialog.EditChave, Qt::Key_Return);
    // Return is the main key and Enter the one on the keypad. Qt reports them as different keys,
    // so both are tried.
    QTest::keyClick(dialog.EditChave, Qt::Key_Enter);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.EditChave->text(), QStringLiteral("chave9"));
}

void tst_cripto::dialogTextHoweverClosed_data()
{
    QTest::addColumn<Closing>("closing");
    QTest::addColumn<int>("result");
    // The expected results are cast to int because that is what exec() returns and what the column
    // holds.
    QTest::newRow("Ok button") << Closing::OkButton << int(QDialog::Accepted);
    QTest::newRow("window's close command") << Closing::CloseCommand << int(QDialog::Rejected);
    QTest::newRow("reject") << Closing::Reject << int(QDialog::Rejected);
}

// As the start-up shows it: modal, and the field read after exec() returns.
void tst_cripto::dialogTextHoweverClosed()
{
    QFETCH(Closing, closing);
    QFETCH(int, result);

    TImputBoxMask dialog;
    // exec() blocks, so the typing and closing are queued first and run inside its event loop.
    // Capturing by reference works because this function is still waiting in exec() when the
    // lambda runs.
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyClicks(dialog.EditChave, QStringLiteral("Fila#2024"));
        switch (closing) {
        case Closing::OkButton:
            QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
            break;
        case Closing::CloseCommand:
            dialog.close();
            break;
        case Closing::Reject:
            dialog.reject();
            break;
        }
    });
    QCOMPARE(dialog.exec(), result);
    // Checked for accepted and rejected results alike: closing the dialog by any of these routes
    // must not clear the field.
    QCOMPARE(dialog.EditChave->text(), QStringLiteral("Fila#2024"));
}

// The program's output, pasted into config.ini beside an instalacao.ini,
// decodes to what it was given, and no secret shows anywhere else.
void tst_cripto::encoderProgramKeepsSecrets()
{
    const QString installationKey = QStringLiteral("qwhzmkp");
    const QString usuario = QStringLiteral("OPERADOR_RECEPÇÃO");
    const QString senha = QStringLiteral("Senha Secreta nº 7!");
    const QString fatura = QStringLiteral("servidor/3050:C:\\SGBD\\Clínica\\FATURA.FDB");
    const QString chave = QStringLiteral("fila-chave-2024");

    // Mode "T" encodes fatura as well, while "S" leaves it readable. Each mode runs with a given
    // key and with one the program makes, four runs in all.
    for (const QString& cripto : {QStringLiteral("S"), QStringLiteral("T")}) {
        for (bool keyGiven : {true, false}) {
            const QString context =
                cripto + (keyGiven ? QStringLiteral(" key given") : QStringLiteral(" key made"));
            // Input is UTF-8, while the output is decoded below as code page 1252. The accented
            // letters and the º sign would expose a mix-up between the two.
            QByteArray input =
                ("usuario=" + usuario + "\nsenha=" + senha + "\nfatura=" + fatura + "\n").toUtf8();
            if (keyGiven)
                input += ("chave=" + chave + "\n").toUtf8();
            QTemporaryDir dir;
            QVERIFY(dir.isValid());
            writeFile(dir.filePath(QStringLiteral("instalacao.ini")),
                      "[instalacao]\r\nchave_instalacao=" + installationKey.toLatin1() + "\r\n");

            const Run r = runEncoder({QStringLiteral("--cripto"), cripto, QStringLiteral("--instalacao"),
                                      dir.filePath(QStringLiteral("instalacao.ini"))},
                                     input);
            QVERIFY2(r.exitCode == 0, r.err.constData());
            QVERIFY2(r.err.isEmpty(), qPrintable(context));
            const QString out = cp1252::decode(r.out);
            // fatura is left out of this list because mode "S" prints it in the clear by design.
            for (const QString& secret : {installationKey, usuario, senha, chave})
                QVERIFY2(!out.contains(secret), qPrintable(context));
            // Six line ends: the section header plus usuario, senha, cripto, chave and fatura. An
            // extra message on standard output would change the count.
            QCOMPARE(out.count(u'\n'), 6);
            QVERIFY(out.startsWith(QStringLiteral("[sgbd]\r\n")));

            // The program's raw bytes are stored, not the decoded text, so the file is what a user
            // would get by redirecting the output.
            writeFile(dir.filePath(QStringLiteral("config.ini")), r.out);
            QCOMPARE(readSgbd(dir.path(), "cripto"), cripto);
            // When the program made the key, the test learns it only here, by decoding chave with
            // the installation key. The values below are then read with it.
            const QString key = Decripta(readSgbd(dir.path(), "chave"), installationKey);
            if (keyGiven)
                QCOMPARE(key, chave);
            QCOMPARE(Decripta(readSgbd(dir.path(), "usuario"), key), usuario);
            QCOMPARE(Decripta(readSgbd(dir.path(), "senha"), key), senha);
            const QString storedFatura = readSgbd(dir.path(), "fatura");
            QCOMPARE(cripto == u"T" ? Decripta(storedFatura, key) : storedFatura, fatura);
        }
    }
}

void tst_cripto::encoderProgramRefuses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("named");  // what the message must name
    QTest::addColumn<QString>("secret"); // what it must not show

    // Two complete lines, which is why a bad line appended to it is reported as "linha 3". senha
    // is absent and must come from the row if it needs one.
    const QString base = QStringLiteral("chave_instalacao=qwhzmkp\nusuario=OPERADOR\n");
    QTest::newRow("character no key can produce") << QStringList() << base + "senha=Preço€Caro\n"
                                                  << QStringLiteral("senha") << QStringLiteral("Preço€Caro");
    QTest::newRow("too long") << QStringList() << base + "senha=" + QString(256, u'k') + "\n"
                              << QStringLiteral("senha") << QString(256, u'k');
    // "zz…" puts every character 10 to 13 codes above its stored low byte,
    // and none of the bytes "¡" then needs is one config.ini can hold.
    QTest::newRow("given key cannot carry the value")
        << QStringList() << base + "senha=¡Hola amigo!\nchave=zzzzzzzzzzzzzz\n"
        << QStringLiteral("senha") << QStringLiteral("zzzzzzzzzzzzzz");
    // Mode "S" stores fatura unencoded, yet the file's code page still limits it. The message must
    // name fatura and must not reveal the valid password beside it.
    QTest::newRow("database name outside the code page")
        << QStringList{QStringLiteral("--cripto"), QStringLiteral("S")}
        << base + "senha=segredo123\nfatura=C:\\数据\\F.FDB\n"
        << QStringLiteral("fatura") << QStringLiteral("segredo123");
    QTest::newRow("no installation key")
        << QStringList() << QStringLiteral("usuario=OPERADOR\nsenha=segredo123\n")
        << QStringLiteral("chave_instalacao") << QStringLiteral("segredo123");
    // The console reads the key through the INI reader, which would change these.
    const QString rest = QStringLiteral("usuario=OPERADOR\nsenha=segredo123\n");
    QTest::newRow("installation key with an edge blank")
        << QStringList() << "chave_instalacao=wkzqhmp \n" + rest << QStringLiteral("chave_instalacao")
        << QStringLiteral("wkzqhmp");
    QTest::newRow("installation key in quotes")
        << QStringList() << "chave_instalacao=\"wkzqhmp\"\n" + rest << QStringLiteral("chave_instalacao")
        << QStringLiteral("wkzqhmp");
    // Only the first part of the key is searched for, so a message that quoted the key up to the
    // bad character would fail too.
    QTest::newRow("installation key outside the code page")
        << QStringList() << "chave_instalacao=wkz数hmp\n" + rest << QStringLiteral("chave_instalacao")
        << QStringLiteral("wkz");
    // The message must point to standard input without repeating the argument that was refused.
    QTest::newRow("secret on the command line")
        << QStringList{QStringLiteral("--senha=segredo123")} << base << QStringLiteral("entrada padrão")
        << QStringLiteral("segredo123");
    // With no name to report, the message identifies the line by its number; quoting the line
    // would show the secret.
    QTest::newRow("line that is no name=value") << QStringList() << base + "segredo123\n"
                                                << QStringLiteral("linha 3") << QStringLiteral("segredo123");
}

void tst_cripto::encoderProgramRefuses()
{
    QFETCH(QStringList, args);
    QFETCH(QString, input);
    QFETCH(QString, named);
    QFETCH(QString, secret);

    const Run r = runEncoder(args, input.toUtf8());
    QCOMPARE(r.exitCode, 1);
    // Nothing may reach standard output on a refusal, so no partial section can end up in a
    // config.ini.
    QVERIFY(r.out.isEmpty());
    const QString err = QString::fromUtf8(r.err);
    QVERIFY2(err.contains(named), qPrintable(err));
    QVERIFY2(!err.contains(secret), qPrintable(err));
    // Checked apart from the secret column because most rows carry this installation key through
    // base, whatever else they test.
    QVERIFY(!err.contains(QStringLiteral("qwhzmkp")));
}

// Ctrl-C at the hidden prompt must not leave the installer's terminal
// without echo. The program runs on a pseudo-terminal of the test's own.
void tst_cripto::encoderPromptInterruptedKeepsEcho()
{
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's own controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    // ptsname returns a pointer to static storage, so the name is copied at once. The child uses
    // this copy after the fork.
    const QByteArray slaveName = ptsname(master);
    // The test holds its own descriptor on the slave side to read the echo flag, including after
    // the program has ended.
    const int slave = open(slaveName.constData(), O_RDWR | O_NOCTTY);
    QVERIFY(slave >= 0);
    termios before{};
    QVERIFY(tcgetattr(slave, &before) == 0);
    // Echo must be on at the start, or the wait for it to go off would succeed before the prompt
    // is reached.
    QVERIFY(before.c_lflag & ECHO);

    const QByteArray program = CODIFICADOR_PATH;
    const pid_t pid = fork();
    if (pid == 0) {
        // A new session has no controlling terminal. On Linux the open() that follows, without
        // O_NOCTTY, then makes the pseudo-terminal the controlling one.
        setsid();
        const int tty = open(slaveName.constData(), O_RDWR);
        dup2(tty, 0);
        dup2(tty, 1);
        dup2(tty, 2);
        // Started with no arguments and with the terminal as standard input, so it asks for its
        // values. The null needs its cast because a variadic call does not convert it to a
        // pointer.
        execl(program.constData(), program.constData(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and buffers copied from the
        // test process.
        _exit(127);
    }
    QVERIFY(pid > 0);
    // The terminal's buffer would fill and stop the program otherwise.
    QSocketNotifier drain(master, QSocketNotifier::Read);
    connect(&drain, &QSocketNotifier::activated, this, [master] {
        char buf[256];
        [[maybe_unused]] const auto n = read(master, buf, sizeof buf);
    });

    termios now{};
    // Echo going off is the sign that the hidden prompt is active; a signal sent earlier would
    // prove nothing. The macro runs the event loop while it waits, which also lets the notifier
    // empty the terminal.
    QTRY_VERIFY_WITH_TIMEOUT(tcgetattr(slave, &now) == 0 && !(now.c_lflag & ECHO), 30000);
    QVERIFY(kill(pid, SIGINT) == 0);
    int status = 0;
    // Waiting for the end comes before the last look at the terminal, so the flag read below is
    // the state the program leaves behind.
    QCOMPARE(waitpid(pid, &status, 0), pid);
    // The program must die of SIGINT itself, not exit with a code of its own, so that whoever
    // started it can tell it was interrupted.
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    QVERIFY(tcgetattr(slave, &now) == 0);
    QVERIFY(now.c_lflag & ECHO);
    close(slave);
    close(master);
}

// Supplies main() with a QApplication, which the dialog tests need. The .moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_cripto)
#include "tst_cripto.moc"
