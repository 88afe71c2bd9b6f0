// The true Windows version (ntdll's own query, which compatibility shims do
// not change), asked once on first use. The major version reads -1 until the
// query has succeeded.
#pragma once

#include "base/singleton.h"

class COSVersionCheck : public CSingletonT<COSVersionCheck> {
public:
    int Major() const { return m_major; }
    int Minor() const { return m_minor; }
    int Build() const { return m_build; }

private:
    friend class CSingletonT<COSVersionCheck>;
    COSVersionCheck();

    int m_major;
    int m_minor;
    int m_build;
};
