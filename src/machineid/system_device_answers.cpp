// The device answers of the running system.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <nb30.h>
#include <ntddscsi.h>
#include <winioctl.h>

#include <cstring>

#include "base/handle.h"
#include "base/registry_key.h"
#include "base/text_convert.h"
#include "machineid/device_answers.h"
#include "machineid/hardware_probes.h"
#include "machineid/os_version_check.h"

#include <cpuid.h>

namespace {

// These control codes are passed to DeviceIoControl as given. The NDIS code carries an OID as its
// input, and the SCSI pair is split between the call's own code and the header's ControlCode.
const DWORD kNdisQueryStatistics = 0x170002;
const DWORD kScsiMiniport = 0x4D008;
const DWORD kScsiMiniportIdentify = 0x1B0501;

// Answers OID queries on a handle that OpenNdis has opened. The handle is held in a CHandle for as
// long as the object lives.
class NdisDevice : public INdisDevice {
public:
    explicit NdisDevice(HANDLE device) : m_device(device) {}

    // The OID goes in as a 4-byte input. The answer is exactly the bytes the driver reports, at
    // most 256. On failure the answer is left untouched.
    bool Query(uint32_t oid, std::string* answer) override {
        unsigned char buffer[256] = {};
        DWORD returned = 0;
        DWORD code = oid;
        if (!::DeviceIoControl(m_device.Get(), kNdisQueryStatistics, &code, sizeof(code), buffer, sizeof(buffer),
                               &returned, nullptr))
            return false;
        answer->assign(reinterpret_cast<const char*>(buffer), returned);
        return true;
    }

private:
    CHandle m_device;
};

// Wraps a disk or SCSI-port handle. The drive number is the target for SMART commands and is 0 for
// handles that OpenScsiPort has opened.
class DiskDevice : public IDiskDevice {
public:
    DiskDevice(HANDLE device, int driveNumber) : m_device(device), m_driveNumber(driveNumber) {}

    // The caller's capacity caps the answer. On success, the answer is cut down to the byte count
    // the driver returned.
    bool StorageDescriptor(size_t capacity, std::string* answer) override {
        STORAGE_PROPERTY_QUERY query = {};
        query.PropertyId = StorageDeviceProperty;
        query.QueryType = PropertyStandardQuery;
        std::string buffer(capacity, '\0');
        DWORD returned = 0;
        if (!::DeviceIoControl(m_device.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &buffer[0],
                               static_cast<DWORD>(capacity), &returned, nullptr))
            return false;
        buffer.resize(returned);
        *answer = buffer;
        return true;
    }

    // Only the IDE device map is kept from the version answer, and the output is written only on
    // success.
    bool SmartVersion(uint8_t* ideDeviceMap) override {
        GETVERSIONINPARAMS version = {};
        DWORD returned = 0;
        if (!::DeviceIoControl(m_device.Get(), SMART_GET_VERSION, nullptr, 0, &version, sizeof(version), &returned,
                               nullptr))
            return false;
        *ideDeviceMap = version.bIDEDeviceMap;
        return true;
    }

    // The command byte goes straight into the command register. The drive number picks both
    // bDriveNumber and the drive/head bit.
    bool SmartIdentify(uint8_t command, std::string* identify) override {
        SENDCMDINPARAMS in = {};
        FillCommand(&in, command, static_cast<BYTE>(m_driveNumber));
        std::string out(sizeof(SENDCMDOUTPARAMS) + IDENTIFY_BUFFER_SIZE, '\0');
        DWORD returned = 0;
        // The input size leaves off the one-byte trailing bBuffer of SENDCMDINPARAMS, because no
        // data goes in.
        if (!::DeviceIoControl(m_device.Get(), SMART_RCV_DRIVE_DATA, &in, sizeof(in) - 1, &out[0],
                               static_cast<DWORD>(out.size()), &returned, nullptr))
            return false;
        const SENDCMDOUTPARAMS* answer = reinterpret_cast<const SENDCMDOUTPARAMS*>(out.data());
        // IDENTIFY_BUFFER_SIZE bytes are copied from bBuffer whatever the returned count is, so a
        // short answer leaves zero bytes from the buffer's initial fill.
        identify->assign(reinterpret_cast<const char*>(answer->bBuffer), IDENTIFY_BUFFER_SIZE);
        return true;
    }

    // One buffer serves as both input and output. An SRB_IO_CONTROL header comes first, then the
    // command parameters going in, which are read back as SENDCMDOUTPARAMS at the same offset.
    bool ScsiIdentify(int target, std::string* identify) override {
        std::string buffer(sizeof(SRB_IO_CONTROL) + sizeof(SENDCMDOUTPARAMS) + IDENTIFY_BUFFER_SIZE, '\0');
        SRB_IO_CONTROL* header = reinterpret_cast<SRB_IO_CONTROL*>(&buffer[0]);
        header->HeaderLength = sizeof(SRB_IO_CONTROL);
        // Exactly 8 characters are copied, so no terminator lands in the signature field.
        std::memcpy(header->Signature, "SCSIDISK", 8);
        header->Timeout = 10000;
        header->ControlCode = kScsiMiniportIdentify;
        // Length counts only the data that follows the header, not the header itself.
        header->Length = sizeof(SENDCMDOUTPARAMS) + IDENTIFY_BUFFER_SIZE;
        SENDCMDINPARAMS* in = reinterpret_cast<SENDCMDINPARAMS*>(&buffer[sizeof(SRB_IO_CONTROL)]);
        FillCommand(in, 0xEC, static_cast<BYTE>(target));
        DWORD returned = 0;
        if (!::DeviceIoControl(m_device.Get(), kScsiMiniport, &buffer[0], static_cast<DWORD>(buffer.size()), &buffer[0],
                               static_cast<DWORD>(buffer.size()), &returned, nullptr))
            return false;
        const SENDCMDOUTPARAMS* out = reinterpret_cast<const SENDCMDOUTPARAMS*>(&buffer[sizeof(SRB_IO_CONTROL)]);
        std::string data(reinterpret_cast<const char*>(out->bBuffer), IDENTIFY_BUFFER_SIZE);
        // An all-zero identify block counts as failure, so the output keeps its old contents.
        if (data.find_first_not_of('\0') == std::string::npos) return false;  // no identify data
        *identify = data;
        return true;
    }

private:
    // Only the low bit of the drive number reaches the drive/head register. Drive 0 gives 0xA0,
    // drive 1 gives 0xB0, and drive 2 gives 0xA0 again.
    static void FillCommand(SENDCMDINPARAMS* in, BYTE command, BYTE drive) {
        in->cBufferSize = IDENTIFY_BUFFER_SIZE;
        in->irDriveRegs.bSectorCountReg = 1;
        in->irDriveRegs.bSectorNumberReg = 1;
        in->irDriveRegs.bDriveHeadReg = static_cast<BYTE>(0xA0 | ((drive & 1) << 4));
        in->irDriveRegs.bCommandReg = command;
        in->bDriveNumber = drive;
    }

    CHandle m_device;
    int m_driveNumber;
};

// Text passes through the ANSI code page in both directions, here and in ReadString and Subkeys.
std::wstring Wide(const std::string& text) { return MultiByteToWide(text, CP_ACP); }

// Opens only devices that already exist. On failure it returns INVALID_HANDLE_VALUE, which every
// caller checks before wrapping the handle.
HANDLE OpenDevice(const std::string& path, DWORD access, DWORD share) {
    return ::CreateFileW(Wide(path).c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The live implementation of IDeviceAnswers. Every call asks the system again, and nothing is
// cached between calls.
class SystemAnswers : public IDeviceAnswers {
public:
    // The four registers land in regs in the order a, b, c, d. Only the leaf is set, with no
    // subleaf.
    void Cpuid(uint32_t leaf, uint32_t regs[4]) override {
        unsigned a = 0, b = 0, c = 0, d = 0;
        __cpuid(leaf, a, b, c, d);
        regs[0] = a;
        regs[1] = b;
        regs[2] = c;
        regs[3] = d;
    }
    std::string CpuText() override { return CpuIdText(); }
    std::string CpuTextShort() override { return CpuIdTextShort(); }

    // Reads from HKEY_LOCAL_MACHINE in the 32-bit registry view. The output is written only when
    // the read succeeds.
    bool ReadString(const std::string& path, const char* name, std::string* value) override {
        std::wstring text;
        if (!ReadRegistryString(HKEY_LOCAL_MACHINE, Wide(path).c_str(), KEY_WOW64_32KEY, Wide(name).c_str(), 1024,
                                &text))
            return false;
        *value = WideToMultiByte(text, CP_ACP);
        return true;
    }

    // Collects at most max names, so a max of 0 returns an empty list without enumerating. Indexes
    // that fail with any error other than ERROR_NO_MORE_ITEMS are skipped, and enumeration moves
    // on to the next one.
    std::vector<std::string> Subkeys(const std::string& path, size_t max) override {
        std::vector<std::string> names;
        CRegKey key;
        if (!key.Open(HKEY_LOCAL_MACHINE, Wide(path).c_str(), KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_32KEY)) return names;
        for (DWORD index = 0; names.size() < max; ++index) {
            wchar_t name[256];
            // The length is in characters and includes room for the terminator. On success it
            // comes back as the name's length without the terminator.
            DWORD length = 256;
            LONG result = ::RegEnumKeyExW(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (result == ERROR_NO_MORE_ITEMS) break;
            if (result == ERROR_SUCCESS) names.push_back(WideToMultiByte(std::wstring(name, length), CP_ACP));
        }
        return names;
    }

    std::unique_ptr<INdisDevice> OpenNdis(const std::string& service, bool readWrite) override {
        HANDLE device = OpenDevice("\\\\.\\" + service, GENERIC_READ | (readWrite ? GENERIC_WRITE : 0),
                                   FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (device == INVALID_HANDLE_VALUE) return nullptr;
        return std::unique_ptr<INdisDevice>(new NdisDevice(device));
    }

    // kNone opens the drive with no access rights at all. Every other mode asks for read and
    // write, and kReadWriteShareDelete also allows delete sharing.
    std::unique_ptr<IDiskDevice> OpenDisk(int drive, DiskAccess access) override {
        DWORD rights = access == DiskAccess::kNone ? 0 : GENERIC_READ | GENERIC_WRITE;
        DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (access == DiskAccess::kReadWriteShareDelete ? FILE_SHARE_DELETE : 0);
        HANDLE device = OpenDevice("\\\\.\\PhysicalDrive" + std::to_string(drive), rights, share);
        if (device == INVALID_HANDLE_VALUE) return nullptr;
        return std::unique_ptr<IDiskDevice>(new DiskDevice(device, drive));
    }

    // Port 2, for example, opens \\.\Scsi2:. The drive number is 0 here because ScsiIdentify
    // passes its target on each call.
    std::unique_ptr<IDiskDevice> OpenScsiPort(int port) override {
        HANDLE device = OpenDevice("\\\\.\\Scsi" + std::to_string(port) + ":", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (device == INVALID_HANDLE_VALUE) return nullptr;
        return std::unique_ptr<IDiskDevice>(new DiskDevice(device, 0));
    }

    // The first call uses 648 bytes. On ERROR_BUFFER_OVERFLOW the call has written the size it
    // needs, and one retry is made with that size. Any other failure gives an empty list.
    std::vector<NetworkAdapter> Adapters() override {
        std::vector<NetworkAdapter> adapters;
        ULONG size = 648;
        std::string buffer(size, '\0');
        DWORD result = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(&buffer[0]), &size);
        if (result == ERROR_BUFFER_OVERFLOW) {
            buffer.assign(size, '\0');
            result = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(&buffer[0]), &size);
        }
        if (result != ERROR_SUCCESS) return adapters;
        for (const IP_ADAPTER_INFO* info = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data()); info;
             info = info->Next) {
            NetworkAdapter adapter;
            adapter.name = info->AdapterName;
            adapter.description = info->Description;
            adapter.type = info->Type;
            // If the reported address length is larger than the fixed array, the address is left
            // empty rather than read past the array's end.
            adapter.address.assign(reinterpret_cast<const char*>(info->Address),
                                   info->AddressLength <= MAX_ADAPTER_ADDRESS_LENGTH ? info->AddressLength : 0);
            adapters.push_back(adapter);
        }
        return adapters;
    }

    // Loads Netapi32 by its full system-directory path, enumerates the LANAs, resets the first one
    // and asks it for adapter status with the call name "*". The first 6 bytes of the adapter
    // address are the answer. The library is freed on every path after it loads.
    bool NetbiosAddress(std::string* address) override {
        wchar_t system[MAX_PATH] = {};
        UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
        // The return value is the size needed when the buffer is too small, so a length of
        // MAX_PATH or more means the path did not fit.
        if (length == 0 || length >= MAX_PATH) return false;
        HMODULE netapi = ::LoadLibraryW((std::wstring(system, length) + L"\\Netapi32.dll").c_str());
        if (!netapi) return false;
        typedef UCHAR(APIENTRY * NetbiosFn)(PNCB);
        NetbiosFn netbios = reinterpret_cast<NetbiosFn>(reinterpret_cast<void*>(::GetProcAddress(netapi, "Netbios")));
        bool found = false;
        if (netbios) {
            LANA_ENUM lanas = {};
            NCB ncb = {};
            ncb.ncb_command = NCBENUM;
            ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
            ncb.ncb_length = sizeof(lanas);
            // Only the first LANA is used, and a system with no LANAs gives false.
            if (netbios(&ncb) == NRC_GOODRET && lanas.length > 0) {
                std::memset(&ncb, 0, sizeof(ncb));
                ncb.ncb_command = NCBRESET;
                ncb.ncb_lana_num = lanas.lana[0];
                // The result of the reset is ignored; only the status query that follows decides
                // the outcome.
                netbios(&ncb);
                struct {
                    ADAPTER_STATUS status;
                    NAME_BUFFER names[30];
                } answer = {};
                std::memset(&ncb, 0, sizeof(ncb));
                ncb.ncb_command = NCBASTAT;
                ncb.ncb_lana_num = lanas.lana[0];
                // The call name is padded with spaces to its full width, with "*" in the first
                // position.
                std::memset(ncb.ncb_callname, ' ', NCBNAMSZ);
                ncb.ncb_callname[0] = '*';
                ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&answer);
                ncb.ncb_length = sizeof(answer);
                if (netbios(&ncb) == NRC_GOODRET) {
                    address->assign(reinterpret_cast<const char*>(answer.status.adapter_address), 6);
                    found = true;
                }
            }
        }
        ::FreeLibrary(netapi);
        return found;
    }

    // Version 6.1 gives true and 6.2 gives false. A missing instance, or a failed version query
    // (major -1), also gives true.
    bool IsWindows7OrEarlier() override {
        COSVersionCheck* version = COSVersionCheck::Instance();
        if (!version) return true;
        const int major = version->Major(), minor = version->Minor();
        return major < 6 || (major == 6 && minor <= 1);
    }

    // Returns true when the major version is below 6 or unknown (-1), when no instance exists, or
    // when the token cannot be opened or read. Only an answered elevation query can give false.
    bool IsElevated() override {
        COSVersionCheck* version = COSVersionCheck::Instance();
        if (!version || version->Major() < 6) return true;
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
        CHandle holder(token);
        TOKEN_ELEVATION elevation = {};
        DWORD size = 0;
        if (!::GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size)) return true;
        return elevation.TokenIsElevated != 0;
    }

    // Blocks the calling thread for the whole interval.
    void Wait(unsigned milliseconds) override { ::Sleep(milliseconds); }
};

}  // namespace

IDeviceAnswers& SystemDeviceAnswers() {
    // The instance is made on the first call and never deleted, so the reference stays valid until
    // the process ends.
    static SystemAnswers* answers = new SystemAnswers;
    return *answers;
}
