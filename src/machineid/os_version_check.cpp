/*
 * Reads the true NT version once, at construction, through QueryTrueNtVersion. If the query fails,
 * the fields stay at -1, 0 and 0.
 */
#include "machineid/os_version_check.h"

#include "base/windows_version.h"

COSVersionCheck::COSVersionCheck() : m_major(-1), m_minor(0), m_build(0) {
    unsigned long major = 0, minor = 0, build = 0;
    if (!QueryTrueNtVersion(&major, &minor, &build)) return;
    m_major = static_cast<int>(major);
    m_minor = static_cast<int>(minor);
    m_build = static_cast<int>(build);
}
