// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// One programming run through the real window, offscreen, with the device's behaviour
// scripted by the input. After the run the device's timeline is judged by the rules of
// RunInvariants plus the ones only a scripted device can check: no report goes out before the
// one before it was answered, and the verification counts exactly the bytes its read replies
// brought wrong.

#include "FuzzInput.h"
#include "Harnesses.h"
#include "RunInvariants.h"
#include "ScriptedBackend.h"
#include "ScriptedDialogs.h"
#include "ScriptedImageLoad.h"

#include "ApplicationSetup.h"
#include "BootLoaderMain.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <cerrno>

using namespace std::chrono_literals;
using namespace runcheck;
using Kind = ScriptedBackend::Kind;
using Event = ScriptedBackend::Event;

namespace {

constexpr std::chrono::milliseconds kTimeout{25};
constexpr std::size_t kMaxImage = 65536 + 4096;

enum class FileFault { None, Missing, FailsPartWay, EndsEarly, Empty, Count };

// The image file as the window reads it, from memory.
ImageFileLoader memoryLoader(const QByteArray& bytes, FileFault fault, std::size_t failAt)
{
    switch (fault) {
    case FileFault::Missing:
        return unopenableImage(ImageLoadError::NotFound, ENOENT);
    case FileFault::FailsPartWay:
    case FileFault::EndsEarly: {
        const std::size_t end = std::min<std::size_t>(failAt, bytes.size());
        if (end == std::size_t(bytes.size()))
            break; // the file was read whole before its fault
        return imageCutShort(bytes, qsizetype(end), fault == FileFault::FailsPartWay);
    }
    default:
        break;
    }
    return ScriptedImageLoad{.content = bytes, .size = std::uint64_t(bytes.size())}.loader();
}

struct Case
{
    protocol::InfoValues info;
    QByteArray image;
    FileFault fileFault = FileFault::None;
    std::size_t failAt = 0;
    ReportLengths lengths{65, 65};
    std::chrono::microseconds latency{0};
    std::deque<ScriptedBackend::Step> script;
};

std::uint32_t pick(FuzzInput& in, std::uint32_t imageSize, bool forReadLength)
{
    switch (in.u8() % 4) {
    case 0:
        return forReadLength ? imageSize : in.u8() % 130;
    case 1:
        return in.u16() % 2000;
    case 2: {
        const std::uint32_t low = in.u16();
        return low + ((in.u8() & 1) ? 0x10000u : 0u);
    }
    default:
        return in.u24();
    }
}

Case parse(FuzzInput& in)
{
    Case c;
    const std::uint8_t sizeSel = in.u8();
    std::size_t size = sizeSel < 200   ? in.u16() % 1500
                       : sizeSel < 250 ? in.u16()
                                       : 65536 + in.u16() % 4096;
    size = std::min(size, kMaxImage);
    c.info.ImageStart = pick(in, std::uint32_t(size), false);
    c.info.ReadLength = pick(in, std::uint32_t(size), true);
    const std::uint8_t endSel = in.u8() % 4;
    c.info.VerifyEnd = endSel == 0   ? 0xFFFFFFu
                       : endSel == 1 ? in.u16() % 2000u
                       : endSel == 2 ? 0u
                                     : in.u24();

    // Image bytes from a small generator: a seed of 0 gives an image of zeros, where a read
    // reply that brought nothing cannot be told from a good one.
    const std::uint8_t seed = in.u8();
    c.image.resize(qsizetype(size));
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : c.image) {
        x = x * 1664525u + 1013904223u;
        b = seed == 0 ? 0 : char(x >> 24);
    }
    const std::uint8_t fileSel = in.u8();
    c.fileFault = fileSel < 220 ? FileFault::None : FileFault(fileSel % int(FileFault::Count));
    c.failAt = in.u16();
    if (c.fileFault == FileFault::Empty)
        c.image.clear();

    const std::uint8_t lenSel = in.u8();
    static constexpr std::uint16_t inputs[] = {65, 65, 65, 65, 64, 16, 5, 1, 0, 128, 1024};
    static constexpr std::uint16_t outputs[] = {65, 65, 65, 66, 128, 1024};
    if (lenSel >= 200)
        c.lengths = {inputs[lenSel % std::size(inputs)], outputs[(lenSel / 16) % std::size(outputs)]};
    c.latency = std::chrono::microseconds(in.u8() * 10);

    while (!in.empty()) {
        ScriptedBackend::Step step;
        step.skip = in.u8();
        step.kind = Kind(in.u8() % std::uint8_t(Kind::Count));
        step.param = in.u16();
        if (step.kind == Kind::XorData)
            step.bytes = in.bytes(in.u8() % 61);
        if (step.kind == Kind::ExtraInfo)
            step.bytes = in.bytes(15);
        c.script.push_back(std::move(step));
    }
    return c;
}

QString describe(const std::vector<protocol::Report>& reports)
{
    QString s;
    for (const auto& r : reports)
        s += QStringLiteral("%1@%2+%3 ")
                 .arg(r[protocol::out::Command], 2, 16)
                 .arg(r[protocol::out::OffsetLow] | (r[protocol::out::OffsetHigh] << 8))
                 .arg(r[protocol::out::Count]);
    return s;
}

protocol::Report padded(const std::vector<std::uint8_t>& bytes)
{
    protocol::Report r{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), r.size()), r.begin());
    return r;
}

void judge(const Case& c, const ScriptedBackend& backend, TForm1& form,
           const protocol::InfoValues& values, const QStringList& log, bool fileFailed,
           bool closed)
{
    const std::vector<Event> events = backend.events();
    std::size_t start = 0, end = events.size();
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].type == Event::RunStart)
            start = i;
        if (events[i].type == Event::RunEnd)
            end = i;
    }
    const auto code = [](const Event& e) { return e.bytes.size() > 1 ? e.bytes[1] : 0; };
    const auto isInfo = [&](const Event& e) {
        return e.type == Event::Report && code(e) == std::uint8_t(protocol::CommandCode::CMD_Info);
    };

    RunView view;
    view.values = values;
    view.log = log;
    view.flash = backend.flash();
    if (!fileFailed)
        view.image = c.image;
    std::vector<std::size_t> runReports; // event indices of the run's own reports
    for (std::size_t i = start; i < end; ++i) {
        if (events[i].type != Event::Report)
            continue;
        view.reports.push_back(padded(events[i].bytes));
        if (!isInfo(events[i]))
            runReports.push_back(i);
    }
    const QString trail = describe(view.reports);

    const QStringList broken = checkReports(view);
    FUZZ_CHECK(broken.isEmpty(), "%s\nreports: %s", qPrintable(broken.join(u'\n')), qPrintable(trail));

    // Each report goes out only after the one before it was answered (a payload with its code
    // handed over in between), and none once a bootloader had to be adopted again.
    for (std::size_t k = 0; k + 1 < runReports.size(); ++k) {
        const std::uint8_t want = code(events[runReports[k]]);
        bool answered = false;
        for (std::size_t i = runReports[k] + 1; i < runReports[k + 1]; ++i) {
            FUZZ_CHECK(!isInfo(events[i]), "a report after the device was adopted again: %s",
                       qPrintable(trail));
            if (events[i].type == Event::Delivered && !events[i].bytes.empty() &&
                events[i].bytes[0] == want)
                answered = true;
        }
        FUZZ_CHECK(answered, "report %zu went out before report %zu was answered: %s", k + 1, k,
                   qPrintable(trail));
    }
    // Nothing of the run after it returned; only a bootloader adopted again asks for its values.
    for (std::size_t i = end; i < events.size(); ++i)
        FUZZ_CHECK(events[i].type != Event::Report || isInfo(events[i]),
                   "a report after the run ended: %s", qPrintable(trail));

    // The verification judged against what the read replies really brought: for each read,
    // the last read reply handed over before the next report went out.
    if (reportedErrors(log)) {
        Delivered delivered(std::size_t(view.image.size()));
        std::size_t stored = 0;
        for (std::size_t k = 0; k < runReports.size(); ++k) {
            const auto& report = events[runReports[k]].bytes;
            if (code(events[runReports[k]]) != std::uint8_t(protocol::CommandCode::CMD_Read))
                continue;
            const std::size_t count = report.size() > 4 ? report[4] : 0;
            const std::size_t next = k + 1 < runReports.size() ? runReports[k + 1] : end;
            const std::vector<std::uint8_t>* reply = nullptr;
            for (std::size_t i = runReports[k] + 1; i < next; ++i) {
                if (events[i].type == Event::Report)
                    break;
                if (events[i].type == Event::Delivered && !events[i].bytes.empty() &&
                    events[i].bytes[0] == 0x83)
                    reply = &events[i].bytes;
            }
            FUZZ_CHECK(reply != nullptr, "a read without a reply before the verification: %s",
                       qPrintable(trail));
            for (std::size_t n = 0; n < count && stored < delivered.size(); ++n, ++stored) {
                const std::size_t at = protocol::in::ReadData + n;
                if (at < reply->size()) // a short reply leaves the rest undelivered
                    delivered[stored] = (*reply)[at];
            }
        }
        delivered.resize(stored); // positions never read back hold nothing
        const QStringList wrong = checkVerification(view, delivered);
        // Success must also mean the device holds the image; that is only the program's to
        // know when the device told it where its image starts.
        const bool toldTheTruth = values == c.info;
        for (const QString& w : wrong) {
            if (!toldTheTruth && w.contains(QStringLiteral("memory")))
                continue;
            FUZZ_CHECK(false, "%s\nreports: %s", qPrintable(w), qPrintable(trail));
        }
    }

    if (closed)
        return; // no closing line, and nobody left to click
    if (!fileFailed) {
        const QString closing = checkClosing(log);
        FUZZ_CHECK(closing.isEmpty(), "%s\nlog: %s", qPrintable(closing),
                   qPrintable(log.join(QStringLiteral(" | "))));
    }
    FUZZ_CHECK(form.programButton()->isEnabled() == form.link().attached() &&
                   form.eraseButton()->isEnabled() == form.link().attached(),
               "buttons %d/%d with the device %s", form.programButton()->isEnabled(),
               form.eraseButton()->isEnabled(),
               form.link().attached() ? "attached" : "not attached");
}

} // namespace

void setUpFuzzApplication(int& argc, char** argv)
{
    if (QCoreApplication::instance())
        return;
    // Qt may take its own options out of the arguments; the fuzzer's stay untouched.
    static int qtArgc = 1;
    static char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own warnings (a device gone mid-read, say) are expected here and only slow it down.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    auto* app = new QApplication(qtArgc, qtArgv);
    setUpApplication(*app);
}

int fuzzProgrammingRun(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const Case c = parse(in);

    // A memory as large as the run can address; positions past it are never compared.
    const std::size_t flashSize =
        std::max<std::size_t>(0x10000, std::min<std::size_t>(c.info.ImageStart, kMaxImage) +
                                           std::size_t(c.image.size()) + protocol::kMaxChunk);
    ScriptedBackend backend(c.info, flashSize, c.lengths, kTimeout, c.latency, c.script);
    ScriptedDialogs dialogs;
    dialogs.choose(QStringLiteral("image.upg"));
    bool fileFailed = c.fileFault == FileFault::Missing || c.fileFault == FileFault::FailsPartWay ||
                      c.fileFault == FileFault::EndsEarly;
    const ImageFileLoader loader = memoryLoader(c.image, c.fileFault, c.failAt);
    if (c.failAt >= std::size_t(c.image.size()))
        fileFailed = c.fileFault == FileFault::Missing; // the file was read whole before its fault

    backend.plugBootloader();
    {
        HidCtl controller(backend);
        TForm1 form(controller, dialogs, {}, kTimeout, loader);
        bool closed = false;
        backend.closeWindow = [&form, &closed] {
            closed = true;
            form.close();
        };
        form.show();

        // Attachment: the info exchange ends one way or another; let any late reply land.
        (void)QTest::qWaitFor(
            [&] {
                return !form.isVisible() ||
                       (backend.writes() > 0 && backend.idle() &&
                        (form.programButton()->isEnabled() || !form.link().attached()));
            },
            5000);
        QCoreApplication::processEvents();

        BootLoaderLink& link = form.link();
        const protocol::InfoValues values{link.ImageStart(), link.ReadLength(), link.VerifyEnd()};
        const bool clickable = form.isVisible() && form.programButton()->isEnabled();
        backend.mark(Event::RunStart);
        if (clickable)
            form.programButton()->click();
        backend.mark(Event::RunEnd);
        const QStringList log = form.statusLog().lines();
        if (qEnvironmentVariableIsSet("FUZZ_VERBOSE")) {
            std::vector<protocol::Report> sent;
            for (const Event& e : backend.events())
                if (e.type == Event::Report)
                    sent.push_back(padded(e.bytes));
            std::fprintf(stderr, "values %u/%u/%u, image %lld bytes\nsent: %s\nlog: %s\n",
                         values.ImageStart, values.ReadLength, values.VerifyEnd,
                         qint64(c.image.size()), qPrintable(describe(sent)),
                         qPrintable(log.join(QStringLiteral(" | "))));
        }
        if (clickable) {
            judge(c, backend, form, values, log, fileFailed, closed || !form.isVisible());
        } else if (form.isVisible()) {
            FUZZ_CHECK(!form.programButton()->isEnabled() && !form.eraseButton()->isEnabled() &&
                           !link.attached(),
                       "buttons disabled with a bootloader attached");
        }

        // Whatever is still on its way lands before the window goes.
        (void)QTest::qWaitFor([&] { return backend.idle(); }, 8 * int(kTimeout.count()));
        form.close();
    }
    return 0;
}
