/*
 * Derives machine identity texts from the processor, network adapters and disks. Every question
 * goes through IDeviceAnswers, so the decisions can run on recorded answers. The two processor
 * texts are computed once under a lock and kept for the process. The adapter probes gather cards
 * from the registry, open each card's NDIS device and keep the smallest address; the "2" variants
 * prefer wired cards over wireless ones. The disk probes try physical drives and SCSI ports in a
 * fixed order and return the first serial found from SMART identify data, the SCSI miniport or the
 * storage-device descriptor.
 */
#include "machineid/hardware_probes.h"

#include <windows.h>
#include <winioctl.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/leading_number.h"
#include "base/locker.h"
#include "base/text_convert.h"

namespace {

const char kAdapterClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
const char kNetworkCardsKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
const size_t kMaxAdapterClassKeys = 256;
const size_t kMaxNetworkCards = 100;
const int kMaxDrives = 16;
const int kIdentifySize = 512;

const uint32_t kOidPhysicalMediumEx = 0x00010213;
const uint32_t kOidPhysicalMedium = 0x00010202;
const uint32_t kOidPermanentAddress = 0x01010101;

const uint8_t kIdentifyDevice = 0xEC;
const uint8_t kIdentifyPacketDevice = 0xA1;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Only the text is lowered, so callers pass the part already in lower case.
bool Contains(const std::string& text, const char* part) { return Lower(text).find(part) != std::string::npos; }

// The text up to its first zero byte.
std::string UpToZero(const char* text, size_t length) {
    size_t size = 0;
    while (size < length && text[size]) ++size;
    return std::string(text, size);
}

std::string Vendor(IDeviceAnswers& answers, uint32_t* maxLeaf) {
    uint32_t regs[4] = {};
    // Leaf 0 gives the highest standard leaf in EAX and the vendor text in EBX, EDX, ECX, in that
    // order, which is why regs[3] is copied before regs[2].
    answers.Cpuid(0, regs);
    *maxLeaf = regs[0];
    char vendor[13] = {};
    std::memcpy(vendor, &regs[1], 4);
    std::memcpy(vendor + 4, &regs[3], 4);
    std::memcpy(vendor + 8, &regs[2], 4);
    std::string text = UpToZero(vendor, 12);
    if (text == "GenuineIotel") text = "GenuineIntel";
    return text;
}

uint32_t UInt32At(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    // Bytes past the answer's end read as 0 rather than out of range.
    if (offset + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// An NDIS answer read as a 32-bit value; false without one.
bool QueryValue(INdisDevice& device, uint32_t oid, uint32_t* value) {
    std::string answer;
    if (!device.Query(oid, &answer) || answer.size() < 4) return false;
    *value = UInt32At(answer, 0);
    return true;
}

bool QueryAddress(INdisDevice& device, std::string* text) {
    std::string answer;
    // Only the first six bytes of the permanent address are used; longer answers are cut.
    if (!device.Query(kOidPermanentAddress, &answer) || answer.size() < 6) return false;
    *text = AddressText(answer.substr(0, 6));
    return true;
}

bool IsPciBus(IDeviceAnswers& answers, const std::string& key) {
    std::string busType;
    int bus = 0;
    // BusType must be a text whose leading number is 5. A missing value or non-numeric text fails
    // the check.
    return answers.ReadString(key, "BusType", &busType) && ParseLeadingInt(busType.c_str(), &bus) && bus == 5;
}

// The adapter class entry whose NetCfgInstanceId is the id, or "".
std::string FindAdapterClassEntry(IDeviceAnswers& answers, const std::string& id) {
    // At most 256 class subkeys are scanned, and the id match ignores ASCII case.
    for (const std::string& name : answers.Subkeys(kAdapterClassKey, kMaxAdapterClassKeys)) {
        std::string key = std::string(kAdapterClassKey) + "\\" + name, instance;
        if (answers.ReadString(key, "NetCfgInstanceId", &instance) && EqualIgnoringAsciiCase(instance, id)) return key;
    }
    return std::string();
}

// The GUIDs of the PCI adapters.
std::vector<std::string> PhysicalAdapterIds(IDeviceAnswers& answers) {
    std::vector<std::string> ids;
    for (const std::string& name : answers.Subkeys(kAdapterClassKey, kMaxAdapterClassKeys)) {
        std::string key = std::string(kAdapterClassKey) + "\\" + name, instance;
        if (IsPciBus(answers, key) && answers.ReadString(key, "NetCfgInstanceId", &instance)) ids.push_back(instance);
    }
    return ids;
}

std::vector<std::string> NetworkCardServices(IDeviceAnswers& answers) {
    std::vector<std::string> services;
    // At most 100 cards are read. Cards without a ServiceName are skipped.
    for (const std::string& name : answers.Subkeys(kNetworkCardsKey, kMaxNetworkCards)) {
        std::string service;
        if (answers.ReadString(std::string(kNetworkCardsKey) + "\\" + name, "ServiceName", &service))
            services.push_back(service);
    }
    return services;
}

void KeepSmallest(std::string* held, const std::string& candidate) {
    // Addresses from AddressText are always 12 upper-case hex digits, so string order is numeric
    // order. An empty held value takes the first candidate.
    if (held->empty() || candidate < *held) *held = candidate;
}

enum class Medium { kWired, kWireless, kRejected };

// The card's medium from the extended, then the plain physical-medium query.
Medium CardMedium(INdisDevice& device) {
    uint32_t medium = 0;
    // The extended answer decides only when it is present and nonzero. Otherwise the plain query
    // is tried, and a card that answers neither counts as wired.
    if (QueryValue(device, kOidPhysicalMediumEx, &medium) && medium != 0) {
        if (medium == 14) return Medium::kWired;
        if (medium == 1 || medium == 9) return Medium::kWireless;
        return Medium::kRejected;
    }
    if (QueryValue(device, kOidPhysicalMedium, &medium)) {
        switch (medium) {
        case 2: case 3: case 7: case 8: case 10: case 12: case 16: case 17: case 18:
            return Medium::kRejected;
        case 1: case 9:
            return Medium::kWireless;
        default:
            break;
        }
    }
    return Medium::kWired;
}

std::string NetworkCardsAddress2(IDeviceAnswers& answers) {
    std::string wired, wireless;
    for (const std::string& service : NetworkCardServices(answers)) {
        bool classWireless = false;
        // The card's service name is matched against the class entries' NetCfgInstanceId. A card
        // with no class entry is still probed, only without the bus check and the class hints.
        const std::string entry = FindAdapterClassEntry(answers, service);
        if (!entry.empty()) {
            if (!IsPciBus(answers, entry)) continue;
            std::string description, lowerRange;
            // A card counts as wireless if its driver description mentions "wireless" or its lower
            // range names wlan or vwifi. The medium query below can also make it wireless.
            classWireless = (answers.ReadString(entry, "DriverDesc", &description) && Contains(description, "wireless")) ||
                            (answers.ReadString(entry + "\\Ndi\\Interfaces", "LowerRange", &lowerRange) &&
                             (Contains(lowerRange, "wlan") || Contains(lowerRange, "vwifi")));
        }
        // The device is opened without write access here, unlike in ProbeAdapterAddress.
        std::unique_ptr<INdisDevice> device = answers.OpenNdis(service, false);
        if (!device) continue;
        const Medium medium = CardMedium(*device);
        if (medium == Medium::kRejected) continue;
        std::string address;
        if (!QueryAddress(*device, &address)) continue;
        KeepSmallest(classWireless || medium == Medium::kWireless ? &wireless : &wired, address);
    }
    // Any wired address wins; the smallest wireless one is only the fallback.
    return wired.empty() ? wireless : wired;
}

std::string AdapterListAddress2(IDeviceAnswers& answers) {
    const std::vector<std::string> physical = PhysicalAdapterIds(answers);
    // When no class entry passes the bus check, the adapter list is not consulted.
    if (physical.empty()) return std::string();
    std::string held;
    bool heldWired = false;
    for (const NetworkAdapter& adapter : answers.Adapters()) {
        if (adapter.address.size() != 6) continue;
        bool listed = false;
        for (const std::string& id : physical) listed = listed || EqualIgnoringAsciiCase(id, adapter.name);
        if (!listed) continue;
        bool wireless;
        // Type 71 is always wireless. Type 6 is wireless only when its description mentions wifi
        // or wireless. Any other type is skipped.
        if (adapter.type == 71)
            wireless = true;
        else if (adapter.type == 6)
            wireless = Contains(adapter.description, "wifi") || Contains(adapter.description, "wireless");
        else
            continue;
        const std::string address = AddressText(adapter.address);
        // Worked: wireless A2, then wireless A1, then wired B5, then wired B3 hold A2, A1, B5 and
        // finally B3. The first wired address replaces the wireless one whatever their order.
        if (wireless) {
            if (!heldWired) KeepSmallest(&held, address);  // wireless only while no wired one is held
        } else if (!heldWired) {
            held = address;  // a wired address replaces a wireless one
            heldWired = true;
        } else {
            KeepSmallest(&held, address);
        }
    }
    return held;
}

// Whether the descriptor shows a fixed disk on a bus the identity may use.
bool UsableDisk(const std::string& descriptor) {
    // The length check comes first so that RemovableMedia and BusType are read from inside the
    // answer.
    if (descriptor.size() < sizeof(STORAGE_DEVICE_DESCRIPTOR) - 1) return false;
    const STORAGE_DEVICE_DESCRIPTOR* header = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(descriptor.data());
    if (header->RemovableMedia) return false;
    switch (header->BusType) {
    // Removable media and the listed bus types are refused. Any other bus value, including unknown
    // ones, is accepted.
    case 1: case 4: case 7: case 10: case 14: case 15:
        return false;
    default:
        return true;
    }
}

// A text of the descriptor at an offset inside it, or "". An offset of 0 is
// Windows' "no such string" (STORAGE_DEVICE_DESCRIPTOR; the header itself
// starts there): the text is empty and counts as inside, as the product's
// other programs read it. ATA disks usually have no vendor string. An offset
// at or past the answer's end is outside, and so is a field the answer is
// too short to hold.
std::string DescriptorText(const std::string& descriptor, size_t offsetField, bool* inside) {
    const uint32_t offset = UInt32At(descriptor, offsetField);
    *inside = offsetField + 4 <= descriptor.size() && offset < descriptor.size();
    if (offset == 0 || !*inside) return std::string();
    return UpToZero(descriptor.data() + offset, descriptor.size() - offset);
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string ComputeCpuIdText(IDeviceAnswers& answers) {
    uint32_t maxLeaf = 0;
    // The vendor is trimmed here but not in the short text.
    const std::string vendor = TrimSpaces(Vendor(answers, &maxLeaf));
    uint32_t signature = 0;
    // Leaf 1 is read only when leaf 0 reports it, so otherwise the signature prints as 0.
    if (maxLeaf >= 1) {
        uint32_t regs[4] = {};
        answers.Cpuid(1, regs);
        signature = regs[0];
    }
    std::string brand;
    uint32_t extended[4] = {};
    answers.Cpuid(0x80000000u, extended);
    // The brand needs leaves 0x80000002 to 0x80000004, 16 bytes each, filling 48 bytes; the 49th
    // byte stays zero as the terminator.
    if (extended[0] >= 0x80000004u) {
        char text[49] = {};
        for (uint32_t leaf = 0; leaf < 3; ++leaf) {
            uint32_t regs[4] = {};
            answers.Cpuid(0x80000002u + leaf, regs);
            std::memcpy(text + 16 * leaf, regs, 16);
        }
        brand = TrimSpaces(UpToZero(text, 48));
    }
    char result[128] = {};
    // The signature prints as unpadded lower-case hex. Worked: 0x1a2b gives "vendor,1a2b,brand".
    std::snprintf(result, sizeof(result), "%s,%x,%s", vendor.c_str(), signature, brand.c_str());
    return result;
}

std::string ComputeCpuIdTextShort(IDeviceAnswers& answers) {
    uint32_t maxLeaf = 0;
    const std::string vendor = Vendor(answers, &maxLeaf);
    uint32_t regs[4] = {};
    // Unlike the long text, leaf 1 is read without checking the highest leaf. Its EDX is printed
    // zero-padded to eight hex digits after the untrimmed vendor.
    answers.Cpuid(1, regs);
    char result[128] = {};
    std::snprintf(result, sizeof(result), "%s:%08x", vendor.c_str(), regs[3]);
    return result;
}

std::string CpuIdText() {
    // The lock and the cached text are allocated once and never freed, so they outlive static
    // destruction. The lock keeps concurrent first callers from computing the text twice.
    static _BaseModule::CCriticalSection* lock = new _BaseModule::CCriticalSection;
    static std::string* text = nullptr;
    _BaseModule::CAutoLocker guard(lock);
    if (!text) text = new std::string(ComputeCpuIdText(SystemDeviceAnswers()));
    return *text;
}

std::string CpuIdTextShort() {
    static _BaseModule::CCriticalSection* lock = new _BaseModule::CCriticalSection;
    static std::string* text = nullptr;
    _BaseModule::CAutoLocker guard(lock);
    if (!text) text = new std::string(ComputeCpuIdTextShort(SystemDeviceAnswers()));
    return *text;
}

std::string AddressText(const std::string& bytes) {
    // Fewer than six bytes give an empty text; bytes past the sixth are ignored.
    if (bytes.size() < 6) return std::string();
    char text[13] = {};
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    std::snprintf(text, sizeof(text), "%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    return text;
}

std::string TrimSpaces(const std::string& text) {
    // Only the space character is trimmed, not tabs. An all-space text becomes empty.
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string IdentifySerial(const std::string& identify) {
    if (identify.size() < 40) return std::string();
    // The serial is identify bytes 20 to 39, stored with the two bytes of each 16-bit word
    // exchanged; swapping them back restores reading order.
    std::string serial = identify.substr(20, 20);
    for (size_t i = 0; i + 1 < serial.size(); i += 2) std::swap(serial[i], serial[i + 1]);
    return UpToZero(serial.data(), serial.size());
}

std::string IdentifyModel(const std::string& identify) {
    if (identify.size() < 94) return std::string();
    // The model is identify bytes 54 to 93, swapped pairwise like the serial.
    std::string model = identify.substr(54, 40);
    for (size_t i = 0; i + 1 < model.size(); i += 2) std::swap(model[i], model[i + 1]);
    return UpToZero(model.data(), model.size());
}

std::string ProbeAdapterAddress2(IDeviceAnswers& answers) {
    // The adapter list is consulted only when the network cards give no address.
    std::string address = NetworkCardsAddress2(answers);
    return address.empty() ? AdapterListAddress2(answers) : address;
}

std::string ProbeDiskIdentity2(IDeviceAnswers& answers) {
    // Descriptor serials have their pairs exchanged only on Windows 7 or earlier.
    const bool exchange = answers.IsWindows7OrEarlier();
    for (int drive = 0; drive < kMaxDrives; ++drive) {
        std::string descriptor;
        {
            // Each drive is first opened without access rights to read its descriptor. Removable
            // drives and refused buses are passed over before any read-write open. The block
            // closes this handle before the next open.
            std::unique_ptr<IDiskDevice> disk = answers.OpenDisk(drive, DiskAccess::kNone);
            if (!disk || !disk->StorageDescriptor(1000, &descriptor) || !UsableDisk(descriptor)) continue;
        }
        {
            std::unique_ptr<IDiskDevice> disk = answers.OpenDisk(drive, DiskAccess::kReadWrite);
            uint8_t map = 0;
            std::string identify;
            // SMART identify data takes precedence. Its trimmed serial must be non-empty, and then
            // the trimmed model is appended.
            if (disk && disk->SmartVersion(&map) && disk->SmartIdentify(kIdentifyDevice, &identify)) {
                const std::string serial = TrimSpaces(IdentifySerial(identify));
                if (!serial.empty()) return serial + TrimSpaces(IdentifyModel(identify));
            }
        }
        bool serialInside = false, vendorInside = false, productInside = false;
        const std::string serial = DescriptorText(descriptor, offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset), &serialInside);
        const std::string vendor = DescriptorText(descriptor, offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset), &vendorInside);
        const std::string product = DescriptorText(descriptor, offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset), &productInside);
        // All three offsets must lie inside the answer, or the drive is skipped. A zero offset
        // counts as inside, with empty text.
        if (!serialInside || !vendorInside || !productInside) continue;
        // Vendor and product are joined before trimming, so any spaces between them are kept.
        const std::string text = DecodeDescriptorSerial(serial, exchange) + TrimSpaces(vendor + product);
        if (!text.empty()) return text;
    }
    return std::string();
}

std::string DecodeDescriptorSerial(const std::string& serial, bool exchangePairs) {
    std::string text;
    // A serial of exactly 40 hex digits is read as 20 hex-encoded bytes. Other serials of 4 to 40
    // characters are taken as they are, and anything else gives empty text.
    bool allHex = serial.size() == 40;
    for (char c : serial) allHex = allHex && IsHexDigit(c);
    if (allHex) {
        for (size_t i = 0; i < 40; i += 2) text += static_cast<char>(std::strtoul(serial.substr(i, 2).c_str(), nullptr, 16));
        text = UpToZero(text.data(), text.size());
    } else if (serial.size() >= 4 && serial.size() <= 40) {
        text = serial;
    } else {
        return std::string();
    }
    if (exchangePairs) {
        // Leading spaces move to the end before the pairs are swapped. Worked: "  ABCD" becomes
        // "ABCD  ", then "BADC  ", then "BADC" after trimming.
        size_t leading = text.find_first_not_of(' ');
        if (leading == std::string::npos) leading = text.size();
        text = text.substr(leading) + std::string(leading, ' ');
        // An odd length skips the exchange altogether.
        if (text.size() >= 2 && text.size() % 2 == 0)
            for (size_t i = 0; i + 1 < text.size(); i += 2) std::swap(text[i], text[i + 1]);
    }
    return TrimSpaces(text);
}

std::string ProbeAdapterAddress(IDeviceAnswers& answers) {
    std::string smallest;
    for (const std::string& service : NetworkCardServices(answers)) {
        // Every card is opened read-write, and the smallest permanent address wins, with no wired
        // or wireless preference.
        std::unique_ptr<INdisDevice> device = answers.OpenNdis(service, true);
        std::string address;
        if (device && QueryAddress(*device, &address)) KeepSmallest(&smallest, address);
    }
    if (!smallest.empty()) return smallest;
    std::string netbios;
    // NetBIOS is used only when no card gave an address.
    return answers.NetbiosAddress(&netbios) ? AddressText(netbios) : std::string();
}

std::string ProbeDiskSerial(IDeviceAnswers& answers) {
    // 1. SMART through the IDE device map.
    for (int drive = 0; drive < kMaxDrives; ++drive) {
        std::unique_ptr<IDiskDevice> disk = answers.OpenDisk(drive, DiskAccess::kReadWrite);
        uint8_t map = 0;
        std::string identify;
        // Drives whose SMART version reports an empty device map are passed over.
        if (!disk || !disk->SmartVersion(&map) || map == 0) continue;
        // Bit drive + 4 of the map selects the packet-device command. Worked: drive 1 with map
        // 0x20 tests bit 5, which is set. From drive 4 up the bit lies past the eight-bit map and
        // reads 0.
        const uint8_t command = ((unsigned(map) >> (drive + 4)) & 1) ? kIdentifyPacketDevice : kIdentifyDevice;
        if (disk->SmartIdentify(command, &identify)) {
            std::string serial = IdentifySerial(identify);
            // This serial is returned untrimmed, unlike in ProbeDiskIdentity2.
            if (!serial.empty()) return serial;
        }
    }
    // 2. The SCSI miniport, targets 0 and 1 of each port.
    for (int port = 0; port < kMaxDrives; ++port) {
        std::unique_ptr<IDiskDevice> scsi = answers.OpenScsiPort(port);
        if (!scsi) continue;
        // Only targets 0 and 1 are asked on each port that opens.
        for (int target = 0; target < 2; ++target) {
            std::string identify;
            if (!scsi->ScsiIdentify(target, &identify)) continue;
            std::string serial = IdentifySerial(identify);
            if (!serial.empty()) return serial;
        }
    }
    // 3. The storage-device descriptor.
    for (int drive = 0; drive < kMaxDrives; ++drive) {
        std::unique_ptr<IDiskDevice> disk = answers.OpenDisk(drive, DiskAccess::kNone);
        std::string descriptor;
        // The descriptor may be up to 10000 bytes here, and no removable or bus check is applied.
        if (!disk || !disk->StorageDescriptor(10000, &descriptor)) continue;
        bool inside = false;
        std::string serial = DecodeDescriptorSerial(
            DescriptorText(descriptor, offsetof(STORAGE_DEVICE_DESCRIPTOR, SerialNumberOffset), &inside), true);
        // Here the pairs are always exchanged, whatever the Windows version.
        if (inside && !serial.empty()) return serial;
    }
    // 4. SMART with deletion shared.
    for (int drive = 0; drive < kMaxDrives; ++drive) {
        std::unique_ptr<IDiskDevice> disk = answers.OpenDisk(drive, DiskAccess::kReadWriteShareDelete);
        uint8_t map = 0;
        std::string identify;
        // This last stage ignores the device map and always sends the plain identify command.
        if (!disk || !disk->SmartVersion(&map) || !disk->SmartIdentify(kIdentifyDevice, &identify)) continue;
        std::string serial = IdentifySerial(identify);
        if (!serial.empty()) return serial;
    }
    return std::string();
}
