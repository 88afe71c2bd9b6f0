// "/K": the product's shortcuts, its entry in the list of installed programs
// and its autorun written back for the product folder that App Paths names.
#pragma once

#include <string>

class RestoreRegistration {
public:
    // Reads the product folder from the App Paths "path" value; empty when
    // missing.
    RestoreRegistration();
    // Shortcuts, then the Uninstall entry when they were made; nothing when
    // the product folder is empty or does not exist.
    void Repair();
    // Autorun on: the config.set switch and the logon task (or Run value);
    // nothing, as Repair, without a product folder.
    void EnableAutorun();
    const std::wstring& ProductFolder() const { return m_productFolder; }

private:
    bool HasProductFolder() const;

    std::wstring m_productFolder;
};
