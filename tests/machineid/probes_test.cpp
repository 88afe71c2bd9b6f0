// The probes' decisions from recorded answers, and the real probes under
// Wine (which mostly answer nothing).
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_device_answers.h"
#include "machineid/hardware_probes.h"

namespace {

using namespace machineid_test;

// These are keys into FakeCard::answers: the NDIS objects the probes query for the extended
// medium, the plain medium and the card's address.
const uint32_t kMediumEx = 0x00010213, kMedium = 0x00010202, kAddress = 0x01010101;

// Fills the cpuid leaves the processor probes read. Leaf 0 reports 1 as its highest leaf and
// carries the 12-character vendor in EBX, EDX, ECX order (regs[1], regs[3], regs[2]). Leaf 1
// carries the signature and the feature word in EDX. Extended leaves 0x80000002 to 0x80000004
// carry the 48-character brand, 16 bytes each.
void SetVendor(FakeDeviceAnswers& answers, const char* vendor, uint32_t features) {
    uint32_t regs[4] = {1, 0, 0, 0};
    std::memcpy(&regs[1], vendor, 4);
    std::memcpy(&regs[3], vendor + 4, 4);
    std::memcpy(&regs[2], vendor + 8, 4);
    answers.cpuid[0] = {regs[0], regs[1], regs[2], regs[3]};
    answers.cpuid[1] = {0x000906ea, 0, 0, features};
    answers.cpuid[0x80000000u] = {0x80000008u, 0, 0, 0};
    // The brand has leading and trailing spaces; the expected long text shows them trimmed.
    const char brand[49] = "  Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz       ";
    for (uint32_t leaf = 0; leaf < 3; ++leaf) {
        std::vector<uint32_t> regsOfLeaf(4);
        std::memcpy(regsOfLeaf.data(), brand + 16 * leaf, 16);
        answers.cpuid[0x80000002u + leaf] = regsOfLeaf;
    }
}

// A vendor read as "GenuineIotel" comes out as "GenuineIntel". The long text is vendor, signature
// in lowercase hex without leading zeros, and trimmed brand, joined by commas. The short text is
// vendor, a colon and the feature word as 8 hex digits. With no leaves at all the parts are empty
// or zero: ",0," and ":00000000".
TEST(ProbesTest, ProcessorTextsRepairTheMisspelledVendor) {
    for (const char* vendor : {"GenuineIntel", "GenuineIotel"}) {
        FakeDeviceAnswers answers;
        SetVendor(answers, vendor, 0xbfebfbff);
        EXPECT_EQ("GenuineIntel,906ea,Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", ComputeCpuIdText(answers)) << vendor;
        EXPECT_EQ("GenuineIntel:bfebfbff", ComputeCpuIdTextShort(answers)) << vendor;
    }
    FakeDeviceAnswers bare;  // no leaves at all
    EXPECT_EQ(",0,", ComputeCpuIdText(bare));
    EXPECT_EQ(":00000000", ComputeCpuIdTextShort(bare));
}

// The card always answers its address. A mediumEx of 0 or a medium below 0 leaves that query
// unanswered, and the probe must cope with that.
FakeCard Card(const std::string& address, uint32_t mediumEx = 0, int medium = -1) {
    FakeCard card;
    card.answers[kAddress] = address;
    if (mediumEx) card.answers[kMediumEx] = Medium(mediumEx);
    if (medium >= 0) card.answers[kMedium] = Medium(static_cast<uint32_t>(medium));
    return card;
}

TEST(ProbesTest, Mid2TakesTheSmallestWiredCardBeforeAnyWirelessOne) {
    // The three addresses differ only in the first byte, so they sort low < mid < high. The probe
    // returns the chosen six bytes as 12 uppercase hex digits.
    const std::string low = Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55});  // sorts first
    const std::string mid = Bytes({0x10, 0x11, 0x22, 0x33, 0x44, 0x55});
    const std::string high = Bytes({0xA0, 0x11, 0x22, 0x33, 0x44, 0x55});
    struct Row {
        const char* name;
        void (*setUp)(FakeDeviceAnswers&, const std::string&, const std::string&, const std::string&);
        const char* expected;
    } rows[] = {
        {"wireless by medium sorts first, the wired one wins",
         [](FakeDeviceAnswers& a, const std::string& l, const std::string& m, const std::string&) {
             // An extended medium of 9 marks {W} as wireless, so the wired {E} wins although {W}'s
             // address sorts first.
             a.AddCard("{W}", Card(l, 9));
             a.AddCard("{E}", Card(m, 14));
         },
         "101122334455"},
        {"wireless by its driver's description",
         [](FakeDeviceAnswers& a, const std::string& l, const std::string& m, const std::string&) {
             // No medium is answered here; the class entry's description alone makes {W} count as
             // wireless.
             a.AddCard("{W}", Card(l), true, 5, "Intel(R) Wireless-AC 9560");
             a.AddCard("{E}", Card(m));
         },
         "101122334455"},
        {"only wireless cards: the smallest of them",
         [](FakeDeviceAnswers& a, const std::string& l, const std::string&, const std::string& h) {
             // Among wireless cards only, the lower address wins whatever order the cards are
             // added in.
             a.AddCard("{W2}", Card(h, 0, 9));
             a.AddCard("{W1}", Card(l, 0, 1));
         },
         "001122334455"},
        {"rejected by the extended medium",
         [](FakeDeviceAnswers& a, const std::string& l, const std::string& m, const std::string&) {
             // An extended medium of 12 removes the card altogether instead of ranking it after
             // the wired ones.
             a.AddCard("{B}", Card(l, 12));  // Bluetooth
             a.AddCard("{E}", Card(m, 14));
         },
         "101122334455"},
        {"rejected by the plain medium",
         [](FakeDeviceAnswers& a, const std::string& l, const std::string& m, const std::string&) {
             // A plain medium of 8 removes the card; a plain medium of 0 keeps it.
             a.AddCard("{V}", Card(l, 0, 8));
             a.AddCard("{E}", Card(m, 0, 0));
         },
         "101122334455"},
        {"a card of another bus is skipped",
         [](FakeDeviceAnswers& a, const std::string& l, const std::string& m, const std::string&) {
             // A class entry with bus type 15 (not 5) removes the card even though its medium is
             // wired.
             a.AddCard("{U}", Card(l, 14), true, 15);
             a.AddCard("{E}", Card(m, 14));
         },
         "101122334455"},
        {"a card without a class entry counts as wired",
         [](FakeDeviceAnswers& a, const std::string& l, const std::string& m, const std::string&) {
             // Without a class entry there is no description or bus type to reject on, so {X}
             // counts as wired and beats the wireless {W}.
             a.AddCard("{X}", Card(l), false);
             a.AddCard("{W}", Card(m, 9));
         },
         "001122334455"},
    };
    for (const Row& row : rows) {
        FakeDeviceAnswers answers;
        row.setUp(answers, low, mid, high);
        EXPECT_EQ(row.expected, ProbeAdapterAddress2(answers)) << row.name;
        // Every device the probe opens must be closed again, in every row.
        EXPECT_EQ(0, answers.open) << row.name << ": a device left open";
    }
}

// There are no NetworkCards entries, so the probe turns to the adapter list and uses the class
// entries found by instance id. The bus-0 {VIRTUAL} adapter is left out.
TEST(ProbesTest, Mid2FallsBackToTheAdapterListOfPhysicalAdapters) {
    const char kClass[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
    FakeDeviceAnswers answers;
    answers.registry[std::string(kClass) + "\\0001"] = {{"NetCfgInstanceId", "{WIFI}"}, {"BusType", "5"}};
    answers.registry[std::string(kClass) + "\\0002"] = {{"NetCfgInstanceId", "{LAN}"}, {"BusType", "5"}};
    answers.registry[std::string(kClass) + "\\0003"] = {{"NetCfgInstanceId", "{VIRTUAL}"}, {"BusType", "0"}};
    answers.adapters = {
        {"{wifi}", "Wireless adapter", 71, Bytes({0x00, 1, 2, 3, 4, 5})},
        {"{VIRTUAL}", "Hyper-V switch", 6, Bytes({0x00, 0, 0, 0, 0, 1})},  // not physical
        {"{LAN}", "Realtek PCIe GbE", 6, Bytes({0xB0, 1, 2, 3, 4, 5})},
        {"{WIFI}", "Ethernet WiFi Direct", 6, Bytes({0x01, 1, 2, 3, 4, 5})},
    };
    // Neither {wifi} (type 71) nor {WIFI} (a WiFi description) is taken before the wired {LAN}.
    EXPECT_EQ("B00102030405", ProbeAdapterAddress2(answers)) << "the wired one, though it sorts last";
    // Index 2 is the {LAN} adapter. Without it the result is the smallest of what remains, the
    // {wifi} address.
    answers.adapters.erase(answers.adapters.begin() + 2);
    EXPECT_EQ("000102030405", ProbeAdapterAddress2(answers)) << "wireless only: the smallest";
}

// "BusType" reads as a number; one an int cannot hold is not 5 (PCI).
TEST(ProbesTest, ThePciBusTypeIsReadAsANumber) {
    // BusType is parsed as a number, so surrounding spaces and leading zeros still give 5. Values
    // that would wrap to 5 in 32 or 64 bits must not. The only adapter is dropped when it is not
    // on bus 5, so the expected answer is then empty.
    const char kClass[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
    struct Row {
        const char* busType;
        bool pci;
    } rows[] = {
        {"5", true},
        {" 5 ", true},
        {"00000000000000000005", true},  // twenty digits that fit
        {"4294967301", false},            // 2^32 + 5
        {"18446744073709551621", false},  // 2^64 + 5: twenty digits
        {"15", false},
    };
    for (const Row& row : rows) {
        FakeDeviceAnswers answers;
        answers.registry[std::string(kClass) + "\\0001"] = {{"NetCfgInstanceId", "{LAN}"}, {"BusType", row.busType}};
        answers.adapters = {{"{LAN}", "Realtek PCIe GbE", 6, Bytes({0xB0, 1, 2, 3, 4, 5})}};
        EXPECT_EQ(row.pci ? "B00102030405" : "", ProbeAdapterAddress2(answers)) << row.busType;
    }
}

// These are the descriptor fields that WithOffset overwrites, used to build answers with a missing
// or out-of-range string.
const size_t kVendorField = offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset);
const size_t kSerialField = offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset);

// Drives are tried from 0 upward. USB (bus type 7) and removable disks are passed over. With SMART
// the answer is the identify serial without its leading spaces, followed by the model. Without
// SMART it is the descriptor's serial, vendor and product with trailing spaces trimmed, so
// "Samsung SSD 970 " loses its last space.
TEST(ProbesTest, Mid2UsesTheFirstInternalDisk) {
    struct Row {
        const char* name;
        FakeDisk drive0;
        FakeDisk drive1;
        bool windows7;
        const char* expected;
    } rows[] = {
        {"a USB disk first, the internal one second",
         {true, Descriptor(7, false, "USBSERIAL"), true, 0, Identify("USB123", "USB Stick")},
         {true, Descriptor(11, false, "S4X"), true, 0, Identify("  S4EWNX0M123456", "Samsung SSD 860 EVO 500GB")},
         false, "S4EWNX0M123456Samsung SSD 860 EVO 500GB"},
        {"removable media are skipped",
         {true, Descriptor(11, true, "CARD"), true, 0, Identify("CARD1", "Card")},
         {true, Descriptor(3, false, "WD-WCC123"), true, 0, Identify("WD-WCC4M0123", "WDC WD10EZEX")},
         false, "WD-WCC4M0123WDC WD10EZEX"},
        {"without SMART: the descriptor's serial, vendor and product",
         {true, Descriptor(17, false, "0025_3881_91B2_3C45.", "", "Samsung SSD 970 "), false, 0, ""},
         {}, false, "0025_3881_91B2_3C45.Samsung SSD 970"},
        {"forty hex digits are decoded",
         {true, Descriptor(11, false, "2020202057442d5743433443354b59313233343536", "", "WDC"), false, 0, ""},
         {}, false, ""},  // 42 digits: taken as text? see below
        // An offset of 0 is Windows' "no such string": empty, and the disk
        // still counts (an ATA disk usually has no vendor string).
        {"without SMART, no vendor string (offset 0)",
         {true, WithOffset(Descriptor(3, false, "WD-WCC4M0123", "", "WDC WD10EZEX"), kVendorField, 0), false, 0, ""},
         {}, false, "WD-WCC4M0123WDC WD10EZEX"},
        {"without SMART, no serial string (offset 0): vendor and product",
         {true, WithOffset(Descriptor(11, false, "unused", "ATA ", "ST500DM002"), kSerialField, 0), false, 0, ""},
         {}, false, "ATA ST500DM002"},
        {"a vendor offset past the answer: the next disk",
         {true, WithOffset(Descriptor(3, false, "D0SERIAL", "ACME", "D0"), kVendorField, 5000), false, 0, ""},
         {true, Descriptor(3, false, "D1SERIAL", "", "D1"), false, 0, ""},
         false, "D1SERIALD1"},
    };
    // The fourth row's serial has 42 digits: not 4 to 40 characters, so nothing.
    rows[3].expected = "WDC";
    for (const Row& row : rows) {
        FakeDeviceAnswers answers;
        answers.windows7OrEarlier = row.windows7;
        answers.disks[0] = row.drive0;
        // A default FakeDisk has an empty descriptor, so the rows with {} set up only drive 0.
        if (!row.drive1.descriptor.empty()) answers.disks[1] = row.drive1;
        EXPECT_EQ(row.expected, ProbeDiskIdentity2(answers)) << row.name;
        EXPECT_EQ(0, answers.open) << row.name << ": a device left open";
    }
}

// Serials of 4 to 40 characters are accepted; 3 or 41 give nothing. Exactly 40 hex digits are
// decoded to 20 characters. With exchange, leading spaces first move to the end, then each pair of
// characters swaps, as "  BADC" becomes "ABCD". An odd length is left unswapped.
TEST(ProbesTest, DescriptorSerialsAreDecodedOnlyAtFortyHexDigits) {
    struct Row {
        const char* name;
        std::string serial;
        bool exchange;
        const char* expected;
    } rows[] = {
        {"ten hex digits: text", "0123456789", false, "0123456789"},
        {"forty hex digits: twenty characters", "2020202057442d5743433443354b593132333435", false, "WD-WCC4C5KY12345"},
        {"forty, pairs exchanged", "2020202057442d5743433443354b593132333435", true, "DWW-CCC4K51Y3254"},
        {"text, pairs exchanged", "BADC", true, "ABCD"},
        {"odd length: no exchange", "ABCDE", true, "ABCDE"},
        {"leading spaces move to the end first", "  BADC", true, "ABCD"},
        {"three characters: nothing", "ABC", false, ""},
        {"forty-one characters: nothing", std::string(41, 'A'), false, ""},
    };
    for (const Row& row : rows) EXPECT_EQ(row.expected, DecodeDescriptorSerial(row.serial, row.exchange)) << row.name;
}

// The pairs of a descriptor serial are exchanged only on Windows 7 or earlier, so "BADCFE" becomes
// "ABCDEF" there and stays as it is elsewhere. The product "X" follows the serial either way.
TEST(ProbesTest, TheByteExchangeOfADescriptorSerialDependsOnTheWindowsVersion) {
    for (bool windows7 : {true, false}) {
        FakeDeviceAnswers answers;
        answers.windows7OrEarlier = windows7;
        answers.disks[0] = {true, Descriptor(11, false, "BADCFE", "", "X"), false, 0, ""};
        EXPECT_EQ(windows7 ? "ABCDEFX" : "BADCFEX", ProbeDiskIdentity2(answers)) << (windows7 ? "7" : "10");
    }
}

TEST(ProbesTest, MidProbesTakeTheirOwnSources) {
    FakeDeviceAnswers answers;
    // Unlike the mid2 probe, the mid probe keeps both cards, the one with medium 12 and the one on
    // bus 15; the answer is {A}'s address.
    answers.AddCard("{B}", Card(Bytes({0x20, 0, 0, 0, 0, 2}), 12));  // no medium filter for mid
    answers.AddCard("{A}", Card(Bytes({0x10, 0, 0, 0, 0, 1})), true, 15);  // nor a bus filter
    EXPECT_EQ("100000000001", ProbeAdapterAddress(answers));

    // With no cards at all, the NetBIOS address is the answer.
    FakeDeviceAnswers netbiosOnly;
    netbiosOnly.netbios = Bytes({0x52, 0x54, 0x00, 0x12, 0x34, 0x56});
    EXPECT_EQ("525400123456", ProbeAdapterAddress(netbiosOnly));

    // SMART picks the packet command when the drive's map bit says so.
    FakeDeviceAnswers disks;
    // Map bit 0x10 makes SMART send 0xA1, the only command this drive answers. The identify serial
    // field is 20 characters, so the result is padded with 11 spaces.
    disks.disks[0] = {true, "", true, 0x10, Identify("ATAPI0001", "DVD"), {0xA1}};
    EXPECT_EQ("ATAPI0001" + std::string(11, ' '), ProbeDiskSerial(disks));
    // With map bit 0x01, SMART sends 0xEC, which gets no answer, so drive 1's descriptor serial is
    // used. Its pairs are exchanged here even though windows7OrEarlier is false.
    disks.disks[0].ideMap = 0x01;  // not an ATAPI drive: 0xEC, which it does not answer
    disks.disks[1] = {true, Descriptor(11, false, "BADC"), false, 0, ""};
    EXPECT_EQ("ABCD", ProbeDiskSerial(disks)) << "the descriptor, pairs always exchanged";
    EXPECT_EQ(0, disks.open);
}

// Under Wine the real probes find (almost) nothing; they must still answer
// without failing. (Wine counts no process handles, so the count compares
// only on Windows; the recorded answers above check every device is closed.)
TEST(ProbesTest, TheSystemsProbesAnswerAndCloseEverything) {
    // The first ProbeDiskSerial call runs before the handle count is taken, so handles the probes
    // keep once loaded are not counted as left open.
    IDeviceAnswers& system = SystemDeviceAnswers();
    DWORD before = 0, after = 0;
    ProbeDiskSerial(system);  // loads what the probes load once
    ::GetProcessHandleCount(::GetCurrentProcess(), &before);
    for (int round = 0; round < 3; ++round) {
        ProbeAdapterAddress2(system);
        ProbeDiskIdentity2(system);
        ProbeAdapterAddress(system);
        ProbeDiskSerial(system);
    }
    ::GetProcessHandleCount(::GetCurrentProcess(), &after);
    EXPECT_EQ(before, after) << "handles left open";
    EXPECT_EQ(ComputeCpuIdText(system), CpuIdText());
    EXPECT_EQ(ComputeCpuIdTextShort(system), CpuIdTextShort());
    // The short text must end in a colon followed by 8 hex digits.
    EXPECT_EQ(':', CpuIdTextShort()[CpuIdTextShort().size() - 9]);
}

}  // namespace
