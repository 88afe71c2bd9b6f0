// Recorded answers for the hardware probes: registry values, NDIS answers
// per card, disks with their descriptor and identify data, the adapter list.
// Counts the devices it opens and the ones still open.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "machineid/device_answers.h"

namespace machineid_test {

struct FakeDisk {
    bool opens = true;
    std::string descriptor;  // empty: the query fails
    bool smart = false;
    uint8_t ideMap = 0;
    std::string identify;    // for any command
    std::set<uint8_t> identifyCommands = {0xEC, 0xA1};
};

struct FakeCard {
    std::map<uint32_t, std::string> answers;  // by NDIS object
};

// A storage-device descriptor with its texts after the header.
std::string Descriptor(int busType, bool removable, const std::string& serial, const std::string& vendor = "VENDOR ",
                       const std::string& product = "PRODUCT");
// The descriptor with one offset field (offsetof STORAGE_DEVICE_DESCRIPTOR)
// set to the value: 0 is Windows' "no such string".
std::string WithOffset(std::string descriptor, size_t field, DWORD offset);
// 512 bytes of identify data holding the serial and model, pairs exchanged.
std::string Identify(const std::string& serial, const std::string& model);
std::string Medium(uint32_t value);
std::string Bytes(std::initializer_list<int> values);

class FakeDeviceAnswers : public IDeviceAnswers {
public:
    void Cpuid(uint32_t leaf, uint32_t regs[4]) override;
    std::string CpuText() override {
        ++cpuTextQueries;
        return cpuText;
    }
    std::string CpuTextShort() override { return cpuTextShort; }
    bool ReadString(const std::string& path, const char* name, std::string* value) override;
    std::vector<std::string> Subkeys(const std::string& path, size_t max) override;
    std::unique_ptr<INdisDevice> OpenNdis(const std::string& service, bool readWrite) override;
    std::unique_ptr<IDiskDevice> OpenDisk(int drive, DiskAccess access) override;
    std::unique_ptr<IDiskDevice> OpenScsiPort(int port) override;
    std::vector<NetworkAdapter> Adapters() override { return adapters; }
    bool NetbiosAddress(std::string* address) override;
    bool IsWindows7OrEarlier() override { return windows7OrEarlier; }
    bool IsElevated() override {
        ++elevationQueries;
        return elevated;
    }
    void Wait(unsigned milliseconds) override { waits.push_back(milliseconds); }

    // A network card listed under NetworkCards (and, with a class entry,
    // under the adapter class key with its bus type and description).
    void AddCard(const std::string& service, const FakeCard& card, bool classEntry = true, int busType = 5,
                 const std::string& description = "Ethernet Controller");

    std::map<uint32_t, std::vector<uint32_t>> cpuid;
    std::string cpuText, cpuTextShort;
    std::map<std::string, std::map<std::string, std::string>> registry;  // path -> name -> value
    std::map<std::string, FakeCard> cards;
    std::map<int, FakeDisk> disks;
    std::vector<NetworkAdapter> adapters;
    std::string netbios;
    bool windows7OrEarlier = false;
    bool elevated = true;
    std::vector<unsigned> waits;

    int opened = 0;
    int open = 0;  // opened and not closed yet
    // mid2 asks the elevation once per computation and the processor text
    // once per look at the sources.
    int elevationQueries = 0;
    int cpuTextQueries = 0;
};

}  // namespace machineid_test
