#pragma once

#include "base/IniFile.h"
#include "base/InstallSettings.h"
#include "data/fb/Database.h"

#include <QObject>

#include <memory>

// The data module: the one connection and transaction of the program, set up
// from section "sgbd" of config.ini.
class TMoxDados : public QObject {
    Q_OBJECT
public:
    // Loads the database client library (throws AppError when it cannot), then
    // runs DataModuleCreate, whose failures go to the application's error
    // report: the module exists in any case.
    explicit TMoxDados(QObject* owner = nullptr);
    ~TMoxDados() override;

    Database* Fatura;
    Transaction* IBTransaction;
    std::unique_ptr<IniFile> Config; // only when config.ini exists

    // Reads the settings, then asks for the connection: the window does not
    // wait for it, and a failure goes to the application's error report.
    void DataModuleCreate();
    // Where the key for encoded settings comes from when config.ini gives
    // none: the program's key dialog. A program that installs none asks no
    // one, and the key is empty.
    using KeySource = QString (*)();
    static void setKeySource(KeySource source);

    // The connection asked at creation has not answered yet.
    bool connecting() const { return m_connecting; }

signals:
    // The connection asked at creation has answered, connected or not.
    void connectFinished();

private:
    // Read once: beside the executable, never in config.ini.
    InstallSettings m_install;
    std::unique_ptr<Database> m_fatura;
    std::unique_ptr<Transaction> m_transaction;
    bool m_connecting = false;
    void connectAtStart();
};

extern TMoxDados* MoxDados;
