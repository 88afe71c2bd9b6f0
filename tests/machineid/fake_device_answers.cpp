/*
 * Supplies recorded hardware answers that the identifier code reads instead of real devices. The
 * registry is held as maps from key path to named strings, processor answers by leaf, cards by
 * service name and disks by drive number. Opening a card or disk returns a fake device holding a
 * copy of the recorded answers and bumps opened. Each live fake also keeps open raised through
 * Counted until it is destroyed. Descriptor, Identify, Medium and Bytes build byte strings shaped
 * like device query results, and AddCard writes the registry entries through which a card is
 * found.
 */
#include "fake_device_answers.h"

#include <cstring>

namespace machineid_test {

namespace {

const char kClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
const char kCardsKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";

// Raises the shared counter on construction and lowers it on destruction, so *open counts the
// fakes alive; the counter must outlive every fake.
class Counted {
public:
    explicit Counted(int* open) : m_open(open) { ++*m_open; }
    ~Counted() { --*m_open; }

private:
    int* m_open;
};

class FakeNdis : public INdisDevice {
public:
    FakeNdis(const FakeCard& card, int* open) : m_card(card), m_counted(open) {}
    bool Query(uint32_t oid, std::string* answer) override {
        auto found = m_card.answers.find(oid);
        if (found == m_card.answers.end()) return false;
        *answer = found->second;
        return true;
    }

private:
    // The card is copied, so later edits to the recorded answers do not reach a device already
    // open.
    FakeCard m_card;
    Counted m_counted;
};

class FakeDiskDevice : public IDiskDevice {
public:
    FakeDiskDevice(const FakeDisk& disk, DiskAccess access, int* open)
        : m_disk(disk), m_access(access), m_counted(open) {}
    bool StorageDescriptor(size_t capacity, std::string* answer) override {
        // An empty descriptor makes the query fail. Otherwise the answer is cut to the caller's
        // capacity, as a short buffer would receive it.
        if (m_disk.descriptor.empty()) return false;
        *answer = m_disk.descriptor.substr(0, capacity);
        return true;
    }
    bool SmartVersion(uint8_t* map) override {
        // SMART queries fail when the disk has no SMART or was opened with DiskAccess::kNone.
        if (!m_disk.smart || m_access == DiskAccess::kNone) return false;
        *map = m_disk.ideMap;
        return true;
    }
    bool SmartIdentify(uint8_t command, std::string* identify) override {
        // Identify also needs an identify block and a command among those the disk answers.
        if (!m_disk.smart || m_access == DiskAccess::kNone || m_disk.identify.empty() ||
            !m_disk.identifyCommands.count(command))
            return false;
        *identify = m_disk.identify;
        return true;
    }
    // SCSI identification always fails.
    bool ScsiIdentify(int, std::string*) override { return false; }

private:
    FakeDisk m_disk;
    DiskAccess m_access;
    Counted m_counted;
};

}  // namespace

std::string Descriptor(int busType, bool removable, const std::string& serial, const std::string& vendor,
                       const std::string& product) {
    // Places the strings right after the header, vendor then product then serial, each
    // null-terminated. For example, a vendor "AB" puts the product offset at the header size plus
    // 3.
    STORAGE_DEVICE_DESCRIPTOR header = {};
    header.Version = sizeof(header);
    header.RemovableMedia = removable;
    header.BusType = static_cast<STORAGE_BUS_TYPE>(busType);
    std::string texts;
    const DWORD base = sizeof(header);
    header.VendorIdOffset = base;
    texts += vendor + '\0';
    header.ProductIdOffset = base + static_cast<DWORD>(texts.size());
    texts += product + '\0';
    header.SerialNumberOffset = base + static_cast<DWORD>(texts.size());
    texts += serial + '\0';
    header.Size = base + static_cast<DWORD>(texts.size());
    return std::string(reinterpret_cast<const char*>(&header), sizeof(header)) + texts;
}

// Overwrites the four bytes at a field's byte position, so a test can make a descriptor whose
// offset points elsewhere.
std::string WithOffset(std::string descriptor, size_t field, DWORD offset) {
    descriptor.replace(field, sizeof(offset), reinterpret_cast<const char*>(&offset), sizeof(offset));
    return descriptor;
}

std::string Identify(const std::string& serial, const std::string& model) {
    std::string data(512, '\0');
    // Pads each text with spaces to its field size and swaps each character pair, as ATA identify
    // data stores strings within 16-bit words; "SERIAL01" becomes "ESIRLA10" and spaces. Byte
    // offsets 20 and 54 are ATA words 10 and 27.
    auto put = [&](size_t offset, std::string text, size_t size) {
        text.resize(size, ' ');
        for (size_t i = 0; i + 1 < size; i += 2) std::swap(text[i], text[i + 1]);
        data.replace(offset, size, text);
    };
    put(20, serial, 20);
    put(54, model, 40);
    return data;
}

// The value's four bytes in memory order.
std::string Medium(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values) bytes += static_cast<char>(value);
    return bytes;
}

void FakeDeviceAnswers::Cpuid(uint32_t leaf, uint32_t regs[4]) {
    auto found = cpuid.find(leaf);
    // A leaf with no recorded answer returns all four registers as zero.
    for (int i = 0; i < 4; ++i) regs[i] = found == cpuid.end() ? 0 : found->second[i];
}

bool FakeDeviceAnswers::ReadString(const std::string& path, const char* name, std::string* value) {
    auto key = registry.find(path);
    if (key == registry.end()) return false;
    auto found = key->second.find(name);
    if (found == key->second.end()) return false;
    *value = found->second;
    return true;
}

// Lists only direct children, keys under the prefix with no further backslash: P\0 is listed,
// P\0\x is not. At most max names are returned, in map order.
std::vector<std::string> FakeDeviceAnswers::Subkeys(const std::string& path, size_t max) {
    std::vector<std::string> names;
    const std::string prefix = path + "\\";
    for (const auto& key : registry) {
        if (key.first.compare(0, prefix.size(), prefix) != 0) continue;
        std::string rest = key.first.substr(prefix.size());
        if (rest.find('\\') != std::string::npos) continue;
        if (names.size() < max) names.push_back(rest);
    }
    return names;
}

std::unique_ptr<INdisDevice> FakeDeviceAnswers::OpenNdis(const std::string& service, bool) {
    auto found = cards.find(service);
    // An unknown service opens nothing and is not counted in opened.
    if (found == cards.end()) return nullptr;
    ++opened;
    return std::unique_ptr<INdisDevice>(new FakeNdis(found->second, &open));
}

std::unique_ptr<IDiskDevice> FakeDeviceAnswers::OpenDisk(int drive, DiskAccess access) {
    auto found = disks.find(drive);
    // A drive that is not recorded, or is marked as not opening, gives null.
    if (found == disks.end() || !found->second.opens) return nullptr;
    ++opened;
    return std::unique_ptr<IDiskDevice>(new FakeDiskDevice(found->second, access, &open));
}

std::unique_ptr<IDiskDevice> FakeDeviceAnswers::OpenScsiPort(int) { return nullptr; }

bool FakeDeviceAnswers::NetbiosAddress(std::string* address) {
    if (netbios.empty()) return false;
    *address = netbios;
    return true;
}

void FakeDeviceAnswers::AddCard(const std::string& service, const FakeCard& card, bool classEntry, int busType,
                                const std::string& description) {
    // The index is the number of cards already recorded, so the first card gets NetworkCards\0.
    const std::string index = std::to_string(cards.size());
    registry[std::string(kCardsKey) + "\\" + index]["ServiceName"] = service;
    if (classEntry) {
        // The class subkey is "000" plus the index, 0000 for the first card. It ties the service
        // to its bus type and description.
        auto& entry = registry[std::string(kClassKey) + "\\000" + index];
        entry["NetCfgInstanceId"] = service;
        entry["BusType"] = std::to_string(busType);
        entry["DriverDesc"] = description;
    }
    cards[service] = card;
}

}  // namespace machineid_test
