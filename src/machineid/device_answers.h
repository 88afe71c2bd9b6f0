// What the hardware probes ask of the system, behind one small interface, so
// that their decisions can be tested with recorded answers. The system's own
// implementation (SystemDeviceAnswers) calls Windows; every device it opens
// is closed when its object goes. Texts are narrow (the ANSI code page).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A network driver's device, "\\.\" followed by its service name.
class INdisDevice {
public:
    virtual ~INdisDevice() = default;
    // The NDIS statistics request (device control 0x170002) for one object
    // identifier; the answer's bytes.
    virtual bool Query(uint32_t oid, std::string* answer) = 0;
};

// A disk, "\\.\PhysicalDriveN", or a SCSI port, "\\.\ScsiN:".
class IDiskDevice {
public:
    virtual ~IDiskDevice() = default;
    // The storage-device descriptor (0x2D1400) with an answer of up to
    // capacity bytes; the bytes returned.
    virtual bool StorageDescriptor(size_t capacity, std::string* answer) = 0;
    // SMART version (0x74080); the IDE device map.
    virtual bool SmartVersion(uint8_t* ideDeviceMap) = 0;
    // The 512 bytes of identify data (0x7C088) for an ATA command.
    virtual bool SmartIdentify(uint8_t command, std::string* identify) = 0;
    // The SCSI miniport identify (0x4D008, "SCSIDISK", 0x1B0501) of a target.
    virtual bool ScsiIdentify(int target, std::string* identify) = 0;
};

enum class DiskAccess {
    kNone,                   // no access rights: queries only
    kReadWrite,
    kReadWriteShareDelete,   // read-write, sharing deletion as well
};

struct NetworkAdapter {
    std::string name;         // the adapter's GUID text
    std::string description;
    unsigned type = 0;        // 6 Ethernet, 71 802.11
    std::string address;      // the address bytes
};

class IDeviceAnswers {
public:
    virtual ~IDeviceAnswers() = default;

    // Processor identification leaf: EAX, EBX, ECX, EDX.
    virtual void Cpuid(uint32_t leaf, uint32_t regs[4]) = 0;
    // The processor texts (once per process for the system's answers).
    virtual std::string CpuText() = 0;
    virtual std::string CpuTextShort() = 0;

    // HKEY_LOCAL_MACHINE, 32-bit view: a string value, and the names of at
    // most max subkeys.
    virtual bool ReadString(const std::string& path, const char* name, std::string* value) = 0;
    virtual std::vector<std::string> Subkeys(const std::string& path, size_t max) = 0;

    // Null when the device cannot be opened.
    virtual std::unique_ptr<INdisDevice> OpenNdis(const std::string& service, bool readWrite) = 0;
    virtual std::unique_ptr<IDiskDevice> OpenDisk(int drive, DiskAccess access) = 0;
    virtual std::unique_ptr<IDiskDevice> OpenScsiPort(int port) = 0;

    virtual std::vector<NetworkAdapter> Adapters() = 0;
    // The first LAN adapter's address through NetBIOS; six bytes.
    virtual bool NetbiosAddress(std::string* address) = 0;

    // Windows 7 (6.1) or earlier, from the true version.
    virtual bool IsWindows7OrEarlier() = 0;
    // Whether this process runs elevated (any doubt counts as elevated).
    virtual bool IsElevated() = 0;
    virtual void Wait(unsigned milliseconds) = 0;
};

// The answers of the running system; one per process.
IDeviceAnswers& SystemDeviceAnswers();
