// The identifiers' registry caches: when a cached value is used, when it is
// replaced and what is kept of the old one. Hardware answers are recorded;
// the caches are the machine's (the 32-bit view of HKEY_LOCAL_MACHINE).
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "fake_device_answers.h"
#include "machineid/digests.h"
#include "machineid/mid.h"
#include "machineid/mid2.h"

namespace {

using namespace machineid_test;

// Deletes both cache keys in the 32-bit view so each test starts and ends with nothing cached. The
// result is ignored, so a key that is already missing is fine.
void DeleteCaches() {
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kMidCacheKey, KEY_WOW64_32KEY, 0);
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kMid2CacheKey, KEY_WOW64_32KEY, 0);
}

// Opens the key in the 32-bit view the caches use, creating it if needed. ReadA goes through this
// too, so reading can create an empty key but never a value. On failure the key stays null.
HKEY CreateKey(const wchar_t* path) {
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr);
    return key;
}

// Stores the value as an ANSI REG_SZ, with the size counting its terminating null.
void WriteA(const wchar_t* path, const char* name, const std::string& value) {
    HKEY key = CreateKey(path);
    ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));
    ::RegCloseKey(key);
}

// The value's text and type; "<none>" when missing.
std::string ReadA(const wchar_t* path, const char* name, DWORD* type = nullptr) {
    HKEY key = CreateKey(path);
    char buffer[2048] = {};
    // One byte is held back so the zero-filled buffer stays null-terminated even if the stored
    // data has none.
    DWORD size = sizeof(buffer) - 1, valueType = 0;
    LONG result = ::RegQueryValueExA(key, name, nullptr, &valueType, reinterpret_cast<BYTE*>(buffer), &size);
    ::RegCloseKey(key);
    if (type) *type = valueType;
    return result == ERROR_SUCCESS ? std::string(buffer) : "<none>";
}

// Widens each byte to one wchar_t, enough for the plain ASCII texts written here, and stores
// UTF-16 with its terminating null.
void WriteW(const wchar_t* path, const wchar_t* name, const std::string& value) {
    std::wstring text(value.begin(), value.end());
    HKEY key = CreateKey(path);
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

// SetUp and TearDown both clear the caches, so no test sees or leaves another test's values.
class CacheTest : public ::testing::Test {
protected:
    void SetUp() override { DeleteCaches(); }
    void TearDown() override { DeleteCaches(); }

    // A machine whose processor, disk and card all answer.
    static void WithHardware(FakeDeviceAnswers& answers, bool adapter = true, bool disk = true) {
        // These are the processor texts the fake returns; kCpu and the expected digests below are
        // built from the same strings.
        answers.cpuText = "GenuineIntel,906ea,Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz";
        answers.cpuTextShort = "GenuineIntel:bfebfbff";
        if (adapter) {
            FakeCard card;
            // The card answers two queries by number: one with the six address bytes that kAdapter
            // spells in hex, the other with a four-byte value.
            card.answers[0x01010101] = Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55});
            card.answers[0x00010213] = Medium(14);
            answers.AddCard("{CARD}", card);
        }
        // Drive 0 opens and returns a descriptor and an identify block carrying serial SERIAL01
        // and model MODEL X, the texts kDisk joins.
        if (disk) answers.disks[0] = {true, Descriptor(11, false, "S4X"), true, 0x01, Identify("SERIAL01", "MODEL X")};
    }
};

// A 32-character hex value; a valid cache holds it followed by its Md5Twice check, 64 characters
// in all.
const std::string kMid = "0123456789abcdef0123456789abcdef";

TEST_F(CacheTest, MidIsTakenFromItsCacheOnlyWhenTheCheckHolds) {
    const std::string valid = kMid + Md5Twice(kMid);
    // The value expected when the cache is not used: the short processor text, the disk serial and
    // the adapter address in hex, joined and digested.
    const std::string fresh = Md5Twice("GenuineIntel:bfebfbffSERIAL01001122334455");
    struct Row {
        const char* name;
        std::string cached;  // empty: none
        std::string mid;
        std::string old;     // "mid_old" afterwards
    } rows[] = {
        {"valid", valid, kMid, "<none>"},
        {"valid in upper case", kMid + [] { std::string d = Md5Twice(kMid); for (char& c : d) c = static_cast<char>(toupper(c)); return d; }(), kMid, "<none>"},
        {"63 characters", valid.substr(0, 63), fresh, valid.substr(0, 63)},
        {"65 characters", valid + "0", fresh, valid + "0"},
        {"a wrong check", kMid + std::string(32, '0'), fresh, kMid + std::string(32, '0')},
        {"none", "", fresh, "<none>"},
    };
    // The 63- and 65-character rows and the wrong check are rejected. The hardware value then
    // replaces them, and the rejected text moves to mid_old.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DeleteCaches();
        if (!row.cached.empty()) WriteA(kMidCacheKey, "mid", row.cached);
        FakeDeviceAnswers answers;
        WithHardware(answers);
        EXPECT_EQ(row.mid, ComputeMid(answers));
        EXPECT_EQ(row.old, ReadA(kMidCacheKey, "mid_old"));
        DWORD type = 0;
        const std::string stored = ReadA(kMidCacheKey, "mid", &type);
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
        // An accepted cache, even in upper case, must be left byte for byte and no device opened;
        // any other row stores the new value with its check appended.
        if (row.mid == kMid) {
            EXPECT_EQ(row.cached, stored) << "a valid cache is left as it is";
            EXPECT_EQ(0, answers.opened) << "the probes ran for a valid cache";
        } else {
            EXPECT_EQ(row.mid + Md5Twice(row.mid), stored);
        }
    }
}

// With no answers at all ComputeMid gives the fixed digest and writes no cache.
TEST_F(CacheTest, MidWithoutAnySourceIsTheFixedDigestAndNotStored) {
    FakeDeviceAnswers nothing;
    EXPECT_EQ(Md5Twice("Mid2Failed"), ComputeMid(nothing));
    EXPECT_EQ("<none>", ReadA(kMidCacheKey, "mid"));
}

const std::string kAdapter = "001122334455";
const std::string kDisk = "SERIAL01MODEL X";
const std::string kCpu = "GenuineIntel,906ea,Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz";

// Appends the CRC-8/MAXIM of the text as two lowercase hex digits, so a 40-character hash plus two
// flag characters becomes 44 characters.
std::string WithCheck(const std::string& bodyAndFlags) {
    char check[3] = {};
    std::snprintf(check, sizeof(check), "%02x", Crc8Maxim(bodyAndFlags));
    return bodyAndFlags + check;
}

TEST_F(CacheTest, Mid2FromHardwareIsTheHashOfItsSourcesWithFlagsAndCheck) {
    FakeDeviceAnswers answers;
    WithHardware(answers);
    const std::string mid2 = ComputeMid2(answers);
    EXPECT_EQ(WithCheck(Sha1Hex(kAdapter + kDisk + kCpu) + "2b"), mid2);  // adapter, disk, processor, hashed
    EXPECT_TRUE(IsValidMid2(mid2));
    // The computed value is written to m2. With nothing cached before, nothing goes to m2_old.
    EXPECT_EQ(mid2, ReadA(kMid2CacheKey, "m2"));
    EXPECT_EQ("<none>", ReadA(kMid2CacheKey, "m2_old"));
    EXPECT_TRUE(answers.waits.empty()) << "both sources answered: no second look";

    // A second run finds the same value cached and writes nothing.
    WriteW(kMid2CacheKey, L"m2_old", "marker");
    FakeDeviceAnswers again;
    WithHardware(again);
    EXPECT_EQ(mid2, ComputeMid2(again));
    // The marker survives only if the second run wrote nothing, since replacing the cache moves
    // the old value to m2_old.
    EXPECT_EQ("marker", ReadA(kMid2CacheKey, "m2_old"));
}

TEST_F(CacheTest, Mid2CacheRules) {
    // The value hardware gives: the adapter, disk and processor texts hashed, with flags 2b and a
    // check.
    const std::string hardware = WithCheck(Sha1Hex(kAdapter + kDisk + kCpu) + "2b");
    // A value shaped like a random one: eight f characters, filler, flags 10 and a valid check.
    const std::string random = WithCheck("ffffffff" + std::string(32, 'a') + "10");
    // Keeps the 40-character hash and the 2 flag characters and puts in a check that cannot match:
    // 00, or 01 if the real check is 00.
    const std::string badCheck = hardware.substr(0, 42) + (hardware.substr(42) == "00" ? "01" : "00");
    struct Row {
        const char* name;
        std::string cached;  // empty: none
        bool elevated;
        bool adapter, disk;
        const char* expect;  // "cached", "hardware", "random", "marked"
        std::string old;     // "m2_old" afterwards
        size_t waits;
    } rows[] = {
        {"a wrong check is replaced", badCheck, true, true, true, "hardware", badCheck, 0},
        {"random cached, hardware now: replaced", random, true, true, true, "hardware", random, 0},
        {"random cached, still nothing: kept", random, true, false, false, "cached", "<none>", 0},
        {"nothing anywhere: random, flags 10", "", true, false, false, "random", "<none>", 1},
        {"not elevated with a cache: the cache", hardware, false, true, true, "cached", "<none>", 0},
        {"not elevated without a cache: marked", "", false, true, true, "marked", "<none>", 0},
        {"not elevated, nothing anywhere: random", "", false, false, false, "random", "<none>", 1},
        {"only the adapter: a second look, then its hash", "", true, true, false, "adapter only", "<none>", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DeleteCaches();
        if (!row.cached.empty()) WriteW(kMid2CacheKey, L"m2", row.cached);
        FakeDeviceAnswers answers;
        WithHardware(answers, row.adapter, row.disk);
        answers.elevated = row.elevated;
        const std::string mid2 = ComputeMid2(answers);
        const std::string expect = row.expect;
        if (expect == "cached") {
            EXPECT_EQ(row.cached, mid2);
        } else if (expect == "hardware") {
            EXPECT_EQ(hardware, mid2);
        } else if (expect == "random") {
            // A random value varies, so only its fixed parts are checked: ffffffff at the start
            // and flags 10 at characters 40 and 41.
            EXPECT_EQ("ffffffff", mid2.substr(0, 8));
            EXPECT_EQ("10", mid2.substr(40, 2));
        } else if (expect == "marked") {
            // The marked form keeps the hardware hash's last 32 characters and puts eeeeeeee in
            // place of its first eight.
            EXPECT_EQ("eeeeeeee" + Sha1Hex(kAdapter + kDisk + kCpu).substr(8), mid2.substr(0, 40));
        } else {
            EXPECT_EQ(Sha1Hex(kAdapter + kCpu), mid2.substr(0, 40));
            EXPECT_EQ("29", mid2.substr(40, 2));  // adapter, processor, hashed
        }
        EXPECT_TRUE(IsValidMid2(mid2)) << mid2;
        EXPECT_EQ(mid2, ReadA(kMid2CacheKey, "m2"));
        EXPECT_EQ(row.old, ReadA(kMid2CacheKey, "m2_old"));
        // Rows where the sources give nothing, or only the adapter, expect one recorded wait of
        // 500. ASSERT ends the row before waits[0] is read if the count differs.
        ASSERT_EQ(row.waits, answers.waits.size());
        if (row.waits) {
            EXPECT_EQ(500u, answers.waits[0]);
        }
        // A non-elevated run with a cache must open no device; the other rows may.
        if (!row.elevated && !row.cached.empty()) {
            EXPECT_EQ(0, answers.opened) << "the probes ran";
        }
    }
}

}  // namespace
