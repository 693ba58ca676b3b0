#pragma once

#include <QString>

// Secrets that belong to the installation, not to the station's config.ini:
// the file is written by the installer beside the executable, readable by its
// owner only, and is never shown or logged.
struct InstallSettings {
    static constexpr const char* FileName = "instalacao.ini";
    static constexpr const char* Section = "instalacao";

    QString defaultPassword; // password of the design user SYSDBA
    QString installationKey; // decodes the configuration value "chave"

    // Read from the folder of the executable; a missing file or key is empty,
    // and so is a file refused (reported, as the program reports errors).
    static InstallSettings load();
};
