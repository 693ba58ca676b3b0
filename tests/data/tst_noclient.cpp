// A station without the Firebird client must get a message naming the
// library, not a loader failure, and the data module must not pretend to exist.
#include "base/AppPaths.h"
#include "base/ErrorReport.h"
#include "data/MoxArquivos.h"
#include "data/fb/FbClient.h"
#include "tests/support/RecordingPrompts.h"
#include "ui/Prompts.h"

#include <QTemporaryDir>
#include <QTest>

class tst_noclient : public QObject {
    Q_OBJECT

private slots:
    void missingLibraryIsNamed();
};

void tst_noclient::missingLibraryIsNamed()
{
    QVERIFY(!fbclient::loaded());
    fbclient::setLibraryNames({QStringLiteral("libdoesnotexist.so")});
    QTemporaryDir exe;
    paths::setExecutableFolder(exe.path());
    RecordingPrompts rec;
    setPrompts(&rec);
    auto restore = qScopeGuard([] {
        setPrompts(nullptr);
        paths::setExecutableFolder(QString());
    });

    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            fbclient::master();
            QFAIL("a library that does not exist was loaded");
        } catch (const AppError& e) {
            QVERIFY2(e.text().contains(QStringLiteral("libdoesnotexist.so")), qPrintable(e.text()));
        }
        QVERIFY(!fbclient::loaded());
    }

    // The failure leaves the data module's creation: the program ends on it
    // instead of opening a window without a client.
    QVERIFY_THROWS_EXCEPTION(AppError, TMoxDados());
    QVERIFY(rec.errors.isEmpty());

    // With the real names the same process loads it: the failure above came
    // from the name alone.
    fbclient::setLibraryNames({});
    QVERIFY(fbclient::master() != nullptr);
    QVERIFY(fbclient::loaded());
}

QTEST_GUILESS_MAIN(tst_noclient)
#include "tst_noclient.moc"
