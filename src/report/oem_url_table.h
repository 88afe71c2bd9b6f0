// The host override of OEM installations: under App Paths of rudare.exe
// (32-bit view), "oem_f" = "1" turns it on, and every other string value is
// an entry whose name and data are both enciphered texts. Only the entry
// "statis" is looked up: the statistics host to use instead of the built-in
// one. Entries that do not decipher are skipped.
#pragma once

#include <map>
#include <string>

class COemUrlTable {
public:
    // Reads the table once, for the product word ("rudare").
    explicit COemUrlTable(const std::wstring& product);

    bool IsOem() const { return m_oem; }
    // The entry's value; empty when OEM mode is off or there is no entry.
    std::wstring Lookup(const std::wstring& name) const;
    // The URL with its host (the text after "://" up to the next "/" or
    // ":") replaced by the "statis" entry, everywhere it occurs; the URL as
    // it is without an entry.
    std::wstring ApplyStatisticsHost(const std::wstring& url) const;

private:
    bool m_oem = false;
    std::map<std::wstring, std::wstring> m_entries;
};

// The key the entries are enciphered with.
extern const char kOemTableKey[];  // "3D5E0C7A-91B4-4F68-A2C1-6E09B7D4F853"
