// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// DeviceData and the protocol's pure functions against arbitrary bytes. What each must do is
// worked out here from the raw bytes, not by calling the code under test a second time.

#include "FuzzInput.h"
#include "Harnesses.h"

#include "DeviceSession.h"
#include "BootloaderCore.h"
#include "ReadySignal.h"
#include "Protocol.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>

namespace {

// One bootloader whose input length each input chooses; it never sends anything itself.
class SilentConnection : public HidConnection
{
public:
    // The length is fixed when the connection is made, so SilentBackend::inputLength must be set
    // before the session opens its device.
    explicit SilentConnection(std::uint16_t inputLength) : inputLength_(inputLength) {}
    ReportLengths reportLengths() const override { return {inputLength_, protocol::kReportSize}; }
    bool setInputBufferCount(int) override { return true; }
    // An empty optional means no error, so whatever the session sends counts as written and is
    // dropped.
    std::optional<SystemError> write(std::span<const std::uint8_t>) override { return {}; }
    ReadResult read(std::span<std::uint8_t>) override { return {}; }
    // Never armed: nothing ever comes.
    ReadyHandle readyHandle() const override { return {never_.native()}; }

private:
    std::uint16_t inputLength_;
    ReadySignal never_;
};

class SilentBackend : public HidBackend
{
public:
    std::vector<HidDeviceInfo> enumerate() override { return {}; }
    OpenResult open(const QString&) override
    {
        // inputLength is read at this moment; changing it later affects only the next open().
        return std::unique_ptr<HidConnection>(new SilentConnection(inputLength));
    }
    std::uint16_t inputLength = protocol::kReportSize;
};

// The devices, built once; each input opens a session on the first as attaching does.
struct Fixture
{
    // Declared ahead of the two devices because members are initialised in declaration order and
    // both devices take a reference to it.
    SilentBackend backend;
    HidDevice device{backend, HidDeviceInfo{QStringLiteral("fuzz:0"), QStringLiteral("BOOTLOADER"),
                                            QStringLiteral("ZELMORA"), QStringLiteral("KX312"),
                                            QString()}};
    // A second bootloader, not the session's: its reports must change nothing.
    HidDevice other{backend, HidDeviceInfo{QStringLiteral("fuzz:1"), QStringLiteral("BOOTLOADER"),
                                           QStringLiteral("ZELMORA"), QStringLiteral("KX345"),
                                           QString()}};
    // Its state carries over from one input to the next, so the checks look at memory size and
    // reply shape, not at what the memory holds.
    BootloaderCore core{protocol::InfoValues{100, 1000, 2000}, 0x20000};
};

// Built on the first call and never deleted, so no destructor of these objects runs at process
// exit.
Fixture& fixture()
{
    static auto* f = new Fixture;
    return *f;
}

// Reads three bytes, lowest first, and takes bytes past the end as 0. With p = {0x80, 0x10, 0x27}
// and at = 1 the third byte is absent, giving 0x2710, or 10000.
std::uint32_t le24(std::span<const std::uint8_t> p, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k)
        v |= std::uint32_t(at + k < p.size() ? p[at + k] : 0) << (8 * k);
    return v;
}

// A copy of everything DeviceData may change in a session, so a state taken before a call can be
// compared with the one after it.
struct LinkState
{
    std::vector<std::uint8_t> rx;
    std::uint8_t flags[4];
    std::uint32_t values[3];
    bool operator==(const LinkState& o) const
    {
        return rx == o.rx && std::equal(flags, flags + 4, o.flags) &&
               std::equal(values, values + 3, o.values);
    }
};

// The flags are stored in the order of their reply codes, 0x80 to 0x83, which lets checkPayload
// index them with code - 0x80. The buffer is copied because the next DeviceData call rewrites it.
LinkState stateOf(const DeviceSession& s)
{
    const auto rx = s.receiveBuffer();
    const protocol::InfoValues v = s.values();
    return {std::vector<std::uint8_t>(rx.begin(), rx.end()),
            {s.flag(ReplyFlag::Info), s.flag(ReplyFlag::Erase), s.flag(ReplyFlag::Write),
             s.flag(ReplyFlag::Read)},
            {v.ImageStart, v.ReadLength, v.VerifyEnd}};
}

// Hands one payload to the session and compares the link before and after. Here id is passed on as
// the report id and later also serves as a source of read sizes; the expected result does not
// depend on it.
void checkPayload(DeviceSession& link, HidDevice& device, HidDevice& other, std::uint8_t id,
                  const std::vector<std::uint8_t>& payload, bool fromOther)
{
    const LinkState before = stateOf(link);
    link.DeviceData(fromOther ? other : device, id, payload);
    const LinkState after = stateOf(link);
    if (fromOther) {
        FUZZ_CHECK(after == before, "a report of a device not attached changed the link");
        return;
    }
    FUZZ_CHECK(after.rx.size() == before.rx.size(), "RxBuffer resized from %zu to %zu",
               before.rx.size(), after.rx.size());
    // The whole buffer is checked, not just the part the payload covers: after a 3-byte payload,
    // bytes 3 onward must be 0, so nothing of an earlier, longer payload remains. A payload longer
    // than the buffer is cut.
    for (std::size_t i = 0; i < after.rx.size(); ++i) {
        const std::uint8_t want = i < payload.size() ? payload[i] : 0;
        FUZZ_CHECK(after.rx[i] == want, "RxBuffer[%zu] is %u, payload gives %u (size %zu)", i,
                   after.rx[i], want, payload.size());
    }
    // An empty payload gives code 0, which lies outside 0x80 to 0x83 and so must set no flag.
    const std::uint8_t code = payload.empty() ? 0 : payload[0];
    // Starting from the old state means flags set by earlier payloads must stay set, and values
    // must stay as they were unless the code is 0x80. The buffer is taken from the new state since
    // it has just been checked.
    LinkState expected = before;
    expected.rx = after.rx;
    if (code >= 0x80 && code <= 0x83)
        expected.flags[code - 0x80] = 1;
    if (code == 0x80) {
        // Bytes the payload did not bring read as the zeros DeviceData cleared them to.
        std::vector<std::uint8_t> padded(payload.begin(),
                                         payload.begin() + std::ptrdiff_t(std::min(payload.size(), after.rx.size())));
        // The values sit at bytes 1, 4 and 12, three bytes each, so 15 bytes carry them all. A
        // 6-byte payload still sets all three: ReadLength gets bytes 4 and 5 with a high byte of
        // 0, and VerifyEnd becomes 0.
        expected.values[0] = le24(padded, 1);
        expected.values[1] = le24(padded, 4);
        expected.values[2] = le24(padded, 12);
    }
    FUZZ_CHECK(after == expected, "flags or device values wrong after code 0x%02X", code);

    // The pure decoding on the raw payload.
    const auto reply = protocol::replyCode(payload);
    // Any other first byte, or no byte at all, must give no reply code.
    FUZZ_CHECK(reply.has_value() == (code >= 0x80 && code <= 0x83 && !payload.empty()),
               "replyCode on code 0x%02X", code);
    const protocol::InfoValues info = protocol::decodeInfo(payload);
    FUZZ_CHECK(info.ImageStart == le24(payload, 1) && info.ReadLength == le24(payload, 4) &&
                   info.VerifyEnd == le24(payload, 12),
               "decodeInfo on %zu bytes", payload.size());
    // The sizes cover none, one, up to a full 60, slightly more, and up to 255 * 40 = 10200, which
    // exceeds the longest payload of 4095 bytes.
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(id % 61), std::size_t(60),
                          std::size_t(64), std::size_t(id) * 40}) {
        const auto data = protocol::readData(payload, n);
        // Four bytes come before the data, so asking for 64 from a 64-byte payload gives 60, and a
        // payload of 4 bytes or fewer gives none.
        const std::size_t want = payload.size() > 4 ? std::min(n, payload.size() - 4) : 0;
        FUZZ_CHECK(data.size() == want, "readData(%zu) on %zu bytes gave %zu", n, payload.size(),
                   data.size());
        if (!data.empty())
            FUZZ_CHECK(data.data() == payload.data() + 4, "readData does not start at byte 4");
    }
}

// Checks the device side on raw bytes first, then feeds it reports built by the program side, and
// last tests the chunk plan. The bytes are drawn from the input in that order, so reordering the
// draws changes what a stored input means.
void checkReportCodec(FuzzInput& in, BootloaderCore& core)
{
    // Any bytes the device side might be given, of any length.
    const std::vector<std::uint8_t> raw = in.bytes(in.u8() % 80);
    const protocol::Request req = protocol::parseRequest(raw);
    auto at = [&](std::size_t i) -> std::uint8_t { return i < raw.size() ? raw[i] : 0; };
    // Byte 0 takes no part in the request. The offset is low byte first: 0x34 then 0x12 reads as
    // 0x1234. Missing bytes count as 0.
    FUZZ_CHECK(req.command == at(1) && req.offset == (at(2) | (at(3) << 8)) && req.count == at(4),
               "parseRequest fields");
    // The count is only a claim and may exceed what was sent: a count of 60 in a 10-byte report
    // must give the 5 bytes present.
    const std::size_t dataWant =
        raw.size() > 5 ? std::min<std::size_t>(req.count, raw.size() - 5) : 0;
    FUZZ_CHECK(req.data.size() == dataWant, "parseRequest data size %zu, want %zu",
               req.data.size(), dataWant);
    if (!req.data.empty())
        FUZZ_CHECK(req.data.data() == raw.data() + 5, "parseRequest data outside the report");

    const std::size_t flashSize = core.flash().size();
    const auto answer = core.handle(raw);
    FUZZ_CHECK(core.flash().size() == flashSize, "the device's memory changed size");
    // A request may go unanswered; when there is a reply, it has the full payload size and repeats
    // the command in its first byte.
    if (answer)
        FUZZ_CHECK(answer->size() == protocol::kPayloadSize && (*answer)[0] == req.command,
                   "a reply of %zu bytes", answer->size());

    // What the program builds, the device reads back unchanged.
    const std::uint16_t offset = in.u16();
    const std::vector<std::uint8_t> data = in.bytes(in.u8() % 61);
    const protocol::Report w = protocol::buildWrite(offset, data);
    const protocol::Request wr = protocol::parseRequest(w);
    FUZZ_CHECK(w[0] == 0 && wr.command == 0x82 && wr.offset == offset && wr.count == data.size() &&
                   std::equal(data.begin(), data.end(), wr.data.begin()),
               "write report round trip");
    for (std::size_t i = protocol::out::Data + data.size(); i < w.size(); ++i)
        FUZZ_CHECK(w[i] == 0, "write report byte %zu not 0", i);
    const std::size_t count = in.u8();
    // The built report is a temporary that is gone after this statement, so rr.data must not be
    // read; the check uses only the command, offset and count. A count of 200 must come back as
    // 60.
    const protocol::Request rr = protocol::parseRequest(protocol::buildRead(offset, count));
    FUZZ_CHECK(rr.command == 0x83 && rr.offset == offset && rr.count == std::min<std::size_t>(count, 60),
               "read report round trip");

    // A transfer plan covers its bytes in rising, contiguous chunks inside the offset field.
    const std::size_t total = in.u24() % (protocol::kMaxTransfer + 1);
    // Each offset must equal the sum of the counts before it, which rules out gaps and overlaps. A
    // total of 0 still needs one chunk, with a count of 0.
    const protocol::ChunkPlan plan(total);
    std::size_t covered = 0;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const protocol::Chunk c = plan[i];
        FUZZ_CHECK(c.offset == covered && c.count <= protocol::kMaxChunk &&
                       (c.count > 0 || total == 0),
                   "chunk %zu of %zu: offset %u count %zu", i, total, c.offset, c.count);
        covered += c.count;
    }
    FUZZ_CHECK(covered == total && plan.size() >= 1, "plan covers %zu of %zu", covered, total);
}

} // namespace

// The first two bytes choose the input length, checkReportCodec takes its share, and the rest
// becomes payloads for one session, whose flags and values build up from payload to payload.
int fuzzDeviceData(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    Fixture& f = fixture();
    // The session sizes the buffer from the device's input length, never below a report.
    f.backend.inputLength = std::uint16_t(in.u16() % 2048);
    DeviceSession link(f.device, std::chrono::milliseconds(10));
    // open() gives back an error or nothing, so an empty result means success.
    FUZZ_CHECK(!link.open(), "the session did not open its device");

    checkReportCodec(in, f.core);
    while (!in.empty()) {
        const std::uint8_t selector = in.u8();
        // Bit 7 of the selector chooses a two-byte length of up to 4095, otherwise one byte gives
        // up to 255; bit 6 sends the payload from the other device. The payload may be shorter
        // than this length if the input runs out.
        const std::size_t length = (selector & 0x80) ? in.u16() % 4096 : in.u8();
        const std::vector<std::uint8_t> payload = in.bytes(length);
        checkPayload(link, f.device, f.other, in.u8(), payload, (selector & 0x40) != 0);
    }
    link.release();
    // The device outlives this call, so it is closed here for the next input to open it again with
    // its own length.
    f.device.close();
    return 0;
}
