/*
 * Carries out exchanges with the USB controller in short sessions: open the transport, move the
 * data, close it again. Control requests and bulk transfers both run over such a session; a failed
 * open or vendor request leaves a last-error code. State is split in two: lock-free atomics in the
 * module object, and settings, transport and pipe table behind one mutex. Reading the descriptors
 * fills the pipe table, which later turns a pipe index into an endpoint address. The mutex is not
 * recursive, so code that holds it must not call a function that takes it.
 */
#include "Internal.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace orvex::ccd {

namespace {

// Read and write these fields only with mutex held. pipesKnown tells an empty pipe table from one
// that was not read yet.
struct Shared {
    std::mutex mutex;
    usb::ControllerSettings settings;
    std::shared_ptr<usb::ITransport> transport;
    std::filesystem::path folder;
    ccdlink::PlatformVersion version;
    std::vector<Pipe> pipes;
    bool pipesKnown = false;
    std::string openFailure;
};

Shared& S()
{
    static Shared* shared = new Shared; // outlives a thread still running at exit
    return *shared;
}

std::shared_ptr<usb::ITransport> Transport()
{
    Shared& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Made on first use from the settings held at that moment, under the lock, so two threads
    // cannot each make one. The shared pointer handed out keeps it alive for a session even if
    // SetTransport or ResetModule drops it meanwhile.
    if (!s.transport)
        s.transport = usb::CreateTransport(s.settings);
    return s.transport;
}

} // namespace

Module& M()
{
    static Module* module = new Module;
    return *module;
}

void SetError(int code) { M().lastError.store(code); }

usb::ControllerSettings Settings()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().settings;
}

std::filesystem::path Folder()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().folder;
}

ccdlink::PlatformVersion Version()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().version;
}

void ResetModule()
{
    Module& m = M();
    m.initialised = 0;
    m.lastError = 0;
    m.imagePipe = 0;
    m.rsOutPipe = -1;
    m.rsInPipe = -1;
    m.rsTimeout = 1.0;
    m.exposureMs = 0;
    Shared& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.settings = usb::ControllerSettings{};
    s.transport.reset();
    s.folder.clear();
    s.version = ccdlink::PlatformVersion{};
    s.pipes.clear();
    s.pipesKnown = false;
    s.openFailure.clear();
}

// Little-endian, built byte by byte, so neither alignment nor host byte order matters: bytes 34 12
// give 0x1234.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (static_cast<uint32_t>(Get16(p + 2)) << 16); }
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, static_cast<uint16_t>(v));
    Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

Session::Session() : m_transport(Transport())
{
    std::string reason;
    // Open runs without the mutex, which is taken afterwards just to store the reason, so a slow
    // device does not block readers of the settings. The reason stays until the next failed open
    // or a reset, even when later opens succeed.
    m_open = m_transport->Open(&reason);
    if (!m_open) {
        SetError(FAILED_OPEN_DRIVER);
        std::lock_guard<std::mutex> lock(S().mutex);
        S().openFailure = reason;
    }
}

Session::~Session()
{
    if (m_open)
        m_transport->Close();
}

int VendorRequest(Session& session, bool in, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                  int length)
{
    // Bit 7 is the direction and 0x40 marks a vendor request: 0xC0 reads, 0x40 writes.
    const uint8_t type = static_cast<uint8_t>((in ? 1 : 0) << 7 | 0x40);
    const int moved = session->ControlTransfer(type, request, value, index, length ? data : nullptr,
                                               static_cast<uint16_t>(length), kControlTimeoutMs);
    if (moved != length) {
        SetError(FAILED_VENDER_REQUEST);
        return 0;
    }
    return 1;
}

bool LengthFits(int length, const void* data, int max)
{
    if (length < 0 || length > max || (length > 0 && !data)) {
        SetError(BAD_PARAMETERS);
        return false;
    }
    return true;
}

int VendorRequest(bool in, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, int length)
{
    // Checked before the session opens, so a bad length does not reach the device.
    if (!LengthFits(length, data, 255))
        return 0;
    Session session;
    if (!session)
        return 0;
    return VendorRequest(session, in, request, value, index, data, length);
}

int Command(bool in, int selector, uint16_t value, uint8_t* data, int length)
{
    return VendorRequest(in, 0xB0, value, static_cast<uint16_t>(selector), data, length);
}

bool WalkConfiguration(const uint8_t* config, size_t returned, DeviceDescriptors& record, std::vector<Pipe>& pipes)
{
    pipes.clear();
    if (returned < 10 || config[0] < 2)
        return false;
    const size_t iface = config[0];
    if (iface + 9 > returned || config[iface] < 2)
        return false;
    std::memcpy(record.interfaceDescriptor, config + iface, 9);
    // The record keeps 8 bytes of every descriptor after the interface.
    size_t pos = iface + config[iface];
    int taken = 0;
    while (returned >= pos + 8 && taken < kMaxPipes) {
        std::memcpy(record.endpointDescriptors[taken++], config + pos, 8);
        // A length under 2 cannot cover its own length and type bytes. Refusing it also keeps pos
        // moving, so the loop ends.
        if (config[pos] < 2)
            return false;
        pos += config[pos];
    }
    // The pipes are the first interface's endpoints.
    pos = iface + config[iface];
    while (pos + 2 <= returned) {
        const uint8_t length = config[pos], type = config[pos + 1];
        if (length < 2)
            return false;
        // Another interface descriptor ends the list; types other than 4 and 5 are stepped over by
        // their length.
        if (type == 4)
            break;
        if (type == 5) {
            if (pos + 7 > returned || length < 7)
                return false;
            // 14 pipes fill the table exactly: 16 + 20 * 14 = 296 bytes, which is kPipeTableBytes.
            // One more would run past it.
            if (pipes.size() == kMaxPipes)
                return false;
            Pipe p;
            p.address = config[pos + 2];
            p.attributes = config[pos + 3];
            p.maxPacket = Get16(config + pos + 4);
            p.interval = config[pos + 6];
            pipes.push_back(p);
        }
        pos += length;
    }
    return true;
}

namespace {

void FillPipeTable(const uint8_t* interface, const std::vector<Pipe>& pipes, uint8_t* table)
{
    std::memset(table, 0, kPipeTableBytes);
    // The table starts with its own size, a 16-byte header and 20 bytes per pipe: 76 for three
    // pipes.
    Put16(table, static_cast<uint16_t>(16 + 20 * pipes.size()));
    table[2] = interface[2];
    table[3] = interface[3];
    table[4] = interface[5];
    table[5] = interface[6];
    table[6] = interface[7];
    Put32(table + 12, static_cast<uint32_t>(pipes.size()));
    for (size_t i = 0; i < pipes.size(); ++i) {
        uint8_t* e = table + 16 + 20 * i;
        Put16(e, pipes[i].maxPacket);
        e[2] = pipes[i].address;
        e[3] = pipes[i].interval;
        // The low two bits of the attributes are the transfer type, 2 for bulk.
        Put32(e + 4, pipes[i].attributes & 3u);
        Put32(e + 12, 65536);
    }
}

int GetDescriptor(Session& session, uint16_t value, uint16_t index, uint8_t* data, uint16_t length)
{
    return session->ControlTransfer(0x80, 6, value, index, data, length, kControlTimeoutMs);
}

} // namespace

bool ReadDescriptors(Session& session, DeviceDescriptors& record)
{
    std::memset(&record, 0, sizeof record);
    if (GetDescriptor(session, 0x0100, 0, record.deviceDescriptor, 18) != 18)
        return false;
    uint8_t head[10] = {};
    // The first ten bytes go into the record and give the total length at offset 2, so at least
    // four must arrive. The second read then asks for the whole configuration.
    const int got = GetDescriptor(session, 0x0200, 0, head, 10);
    if (got < 4)
        return false;
    std::memcpy(record.configurationDescriptor, head, static_cast<size_t>(got));
    const uint16_t total = Get16(head + 2);
    if (total < 10)
        return false;
    std::vector<uint8_t> config(total);
    const int returned = GetDescriptor(session, 0x0200, 0, config.data(), total);
    if (returned < 10)
        return false;
    std::vector<Pipe> pipes;
    if (!WalkConfiguration(config.data(), static_cast<size_t>(returned), record, pipes))
        return false;
    if (GetDescriptor(session, 0x0301, 27, record.string1, 100) < 0)
        return false;
    if (GetDescriptor(session, 0x0302, 27, record.string2, 100) < 0)
        return false;
    FillPipeTable(record.interfaceDescriptor, pipes, record.pipeTable);
    record.driverVersion[0] = 1;
    record.driverVersion[1] = 0;
    record.driverVersion[2] = 0;
    record.frameNumber = 0; // libusb does not tell the bus frame number
    {
        // Stored only after the steps above succeeded, so a failed read leaves the former table in
        // use.
        std::lock_guard<std::mutex> lock(S().mutex);
        S().pipes = pipes;
        S().pipesKnown = true;
    }
    return true;
}

std::optional<uint8_t> PipeEndpoint(Session& session, int index)
{
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        if (S().pipesKnown) {
            if (index < 0 || static_cast<size_t>(index) >= S().pipes.size())
                return std::nullopt;
            return S().pipes[static_cast<size_t>(index)].address;
        }
    }
    // The lock is released by now because ReadDescriptors takes it to store the table.
    DeviceDescriptors record;
    if (!ReadDescriptors(session, record))
        return std::nullopt;
    std::lock_guard<std::mutex> lock(S().mutex);
    if (index < 0 || static_cast<size_t>(index) >= S().pipes.size())
        return std::nullopt;
    return S().pipes[static_cast<size_t>(index)].address;
}

bool Bulk(Session& session, bool in, int pipe, uint8_t* data, int length, unsigned timeoutMs)
{
    // The mask turns a pipe of -1 into 255, which lies past the table and is refused.
    const auto endpoint = PipeEndpoint(session, pipe & 0xFF);
    if (!endpoint || ((*endpoint & 0x80) != 0) != in)
        return false;
    if (length == 0)
        return true; // nothing to move: the wire is not touched
    return session->BulkTransfer(*endpoint, data, length, timeoutMs) == length;
}

} // namespace orvex::ccd

// ---- seams ----

namespace orvex::ccdlink {

using namespace orvex::ccd;

void SetControllerSettings(const usb::ControllerSettings& settings)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().settings = settings;
}

usb::ControllerSettings ControllerSettingsInUse() { return ccd::Settings(); }

// The pipe table belonged to the former device, so it is dropped and read again when next needed.
// After a null transport the next session creates one from the settings.
void SetTransport(std::shared_ptr<usb::ITransport> transport)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().transport = std::move(transport);
    S().pipes.clear();
    S().pipesKnown = false;
}

void SetFirmwareFolder(const std::filesystem::path& folder)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().folder = folder;
}

std::string LastOpenFailure()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().openFailure;
}

void SetPlatformVersion(const PlatformVersion& version)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().version = version;
}

void ResetForTest()
{
    // The acquisition thread must end first, or it could use the state while it is being reset.
    AcqStop();
    ResetModule();
}

int FuzzDescriptors(const uint8_t* data, size_t size)
{
    DeviceDescriptors record{};
    std::vector<Pipe> pipes;
    return WalkConfiguration(data, size, record, pipes) ? 1 : 0;
}

} // namespace orvex::ccdlink
