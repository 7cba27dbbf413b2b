// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// The station's logic in-process over the virtual bootloader: each command's main path, every
// exit code with what was (not) sent, several devices at once with one failing, the device
// choice rules, --wait, an interrupted run, the read-out file and the JSON Lines.

#include "FileFixtures.h"
#include "StationMain.h"
#include "StationRig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <csignal>

using namespace std::chrono_literals;
using protocol::CommandCode;

namespace {

using Setup = std::function<void(StationRig&)>;

// A file that cannot be opened reads as empty. The callers compare with content that is not empty,
// so a missing file fails their check as well.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Copies the half-open range from `from` up to but not including `to`. The range must lie inside
// the flash, as nothing checks it here. The returned array owns its bytes and so outlives the
// local vector.
QByteArray memory(const VirtualDevice& device, std::size_t from, std::size_t to)
{
    const std::vector<std::uint8_t> flash = device.flash();
    return QByteArray(reinterpret_cast<const char*>(flash.data()) + from, qsizetype(to - from));
}

// Lays the bytes over the flash from address 0 and keeps whatever lies behind them. They must not
// be longer than the flash, since std::copy does not check. The change goes past the protocol, so
// it does not count as a report the device received.
void setMemory(VirtualDevice& device, const QByteArray& bytes)
{
    std::vector<std::uint8_t> flash = device.flash();
    std::copy(bytes.begin(), bytes.end(), flash.begin());
    device.setFlash(flash);
}

// Gives the digest as lower-case hex, the spelling that the JSON output is compared with.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Calls `act` once, at the first progress of `stage` on any device.
class OnProgress : public StationOutput
{
public:
    OnProgress(Stage stage, std::function<void()> act) : stage_(stage), act_(std::move(act)) {}
    // Progress of any device may arrive here, and the label is ignored. The action is taken out of
    // act_ before it is called, so act_ is already empty if the call itself leads to more
    // progress, and later progress finds nothing to run.
    void progressed(const DeviceLabel&, Stage stage, std::uint64_t) override
    {
        if (stage == stage_ && act_)
            std::exchange(act_, nullptr)();
    }

private:
    Stage stage_;
    std::function<void()> act_;
};

// The image covers the whole device memory from address 0. Programming writes it from kImageStart
// on, which is why the tests of `program` compare from that address and not from 0.
const QByteArray kImage = patternImage(StationRig::kMemory);

} // namespace

// Lets a test table carry a setup function in a column and QFETCH take it out again.
Q_DECLARE_METATYPE(Setup)

class StationTest : public QObject
{
    Q_OBJECT
private slots:
    void program()
    {
        StationRig rig;
        auto device = rig.plug(QStringLiteral("1-1"));
        const QString image = rig.writeFile(QStringLiteral("image.upg"), kImage);
        const StationRun run = rig.run(QStringLiteral("program --json ") + image);
        QCOMPARE(run.code, ExitCode::Ok);
        // The bytes below kImageStart are left out of the comparison, because `program` does not
        // write that part of the image.
        QCOMPARE(memory(*device, StationRig::kImageStart, StationRig::kMemory),
                 kImage.mid(StationRig::kImageStart));
        QCOMPARE(reportsWith(*device, CommandCode::CMD_Erase), 1);
        // The device takes 60 bytes a report: the 6000 bytes from 2048 to 8048 need 100 writes.
        QCOMPARE(reportsWith(*device, CommandCode::CMD_Write), 100);
        // The read-back begins at position 0 and not at the image start: 8048 / 60 is 134.1, so
        // 135 reads, the last one partly filled.
        QCOMPARE(reportsWith(*device, CommandCode::CMD_Read), 135);
        const QJsonObject result = run.result(QStringLiteral("1-1"));
        QCOMPARE(result.value("outcome").toString(), QStringLiteral("verified"));
        QCOMPARE(result.value("device_state").toString(), QStringLiteral("verified"));
        QCOMPARE(result.value("differing_bytes").toInt(), 0);
        QCOMPARE(result.value("image").toObject().value("sha256").toString(), sha256(kImage));
        QCOMPARE(result.value("image").toObject().value("size").toInt(), kImage.size());
        // The text for people goes to the error stream even with --json, so both forms can be
        // checked in one run.
        QVERIFY(run.err.contains(QStringLiteral("verified")));
    }

    void verify_data()
    {
        QTest::addColumn<QList<int>>("changed");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("same") << QList<int>{} << 0;
        // Two neighbouring addresses and one apart, to show how differences are grouped into
        // ranges.
        QTest::newRow("three bytes differ") << QList<int>{3000, 3001, 5000} << 1;
    }
    void verify()
    {
        QFETCH(QList<int>, changed);
        QFETCH(int, exitCode);
        StationRig rig;
        auto device = rig.plug(QStringLiteral("1-1"));
        QByteArray content = kImage;
        // Inverting every bit makes the byte differ whatever its value was, so the expected number
        // of differences equals the number of changed addresses.
        for (int at : changed)
            content[at] = char(~content[at]);
        setMemory(*device, content);
        const QString image = rig.writeFile(QStringLiteral("image.upg"), kImage);
        const StationRun run = rig.run(QStringLiteral("verify --json ") + image);
        QCOMPARE(int(run.code), exitCode);
        QVERIFY(onlyReports(*device, {CommandCode::CMD_Info, CommandCode::CMD_Read}));
        // The content still holds the altered bytes: a verify that finds a mismatch must report it
        // and not repair it.
        QCOMPARE(memory(*device, 0, StationRig::kMemory), content);
        const QJsonObject result = run.result(QStringLiteral("1-1"));
        QCOMPARE(result.value("differing_bytes").toInt(), changed.size());
        if (changed.isEmpty()) {
            QCOMPARE(result.value("outcome").toString(), QStringLiteral("verified"));
            // With no difference the address is null and not 0, because 0 is itself a possible
            // address.
            QVERIFY(result.value("first_difference").isNull());
        } else {
            QCOMPARE(result.value("outcome").toString(), QStringLiteral("mismatch"));
            QCOMPARE(result.value("first_difference").toInt(), 3000);
            const QJsonArray ranges = result.value("ranges").toArray();
            // Addresses 3000 and 3001 touch and make one range of length 2; 5000 stands alone with
            // length 1. Three differing bytes therefore give two ranges.
            QCOMPARE(ranges.size(), 2);
            QCOMPARE(ranges[0].toObject().value("address").toInt(), 3000);
            QCOMPARE(ranges[0].toObject().value("length").toInt(), 2);
            QCOMPARE(ranges[1].toObject().value("address").toInt(), 5000);
            QCOMPARE(ranges[1].toObject().value("length").toInt(), 1);
            // 0xbb8 is 3000, the first changed address, in the six-digit hex form of the text
            // output.
            QVERIFY(run.err.contains(QStringLiteral("first at 0x000bb8")));
        }
    }

    void readOut()
    {
        StationRig rig;
        auto device = rig.plug(QStringLiteral("1-1"));
        setMemory(*device, kImage);
        const QString file = rig.path(QStringLiteral("backup.bin"));
        const StationRun run = rig.run(QStringLiteral("read --json ") + file);
        QCOMPARE(run.code, ExitCode::Ok);
        // The read-out starts at address 0, so the file also holds the part below the image start
        // that `program` leaves alone.
        QCOMPARE(fileBytes(file), kImage);
        QVERIFY(onlyReports(*device, {CommandCode::CMD_Info, CommandCode::CMD_Read}));
        const QJsonObject saved = run.result(QStringLiteral("1-1")).value("file").toObject();
        QCOMPARE(saved.value("path").toString(), file);
        QCOMPARE(saved.value("written").toBool(), true);
        QCOMPARE(saved.value("sha256").toString(), sha256(kImage));
    }

    void erase()
    {
        StationRig rig;
        auto device = rig.plug(QStringLiteral("1-1"));
        setMemory(*device, kImage);
        const StationRun run = rig.run(QStringLiteral("erase --json"));
        QCOMPARE(run.code, ExitCode::Ok);
        // The erase clears the part below the image start too, so the whole memory must read 0xFF,
        // the erased value of flash.
        QCOMPARE(memory(*device, 0, StationRig::kMemory),
                 QByteArray(StationRig::kMemory, char(0xFF)));
        QVERIFY(onlyReports(*device, {CommandCode::CMD_Info, CommandCode::CMD_Erase}));
        QCOMPARE(run.result(QStringLiteral("1-1")).value("device_state").toString(),
                 QStringLiteral("erased"));
    }

    void list()
    {
        StationRig rig;
        // The ports are plugged out of order on purpose: 1-2 comes before 1-1, and the checks on
        // the lines below rely on the list being sorted by port.
        rig.plug(QStringLiteral("1-2"), QStringLiteral("KX312"));
        rig.plug(QStringLiteral("1-1"), QStringLiteral("AB945"));
        rig.plug(QStringLiteral("1-3"), QStringLiteral("KX313"),
                 [](VirtualDeviceConfig& c) { c.openError = EACCES; });
        rig.plug(QStringLiteral("1-4"), QStringLiteral("KX314"));
        rig.holdElsewhere(QStringLiteral("1-4"));
        // A HID device that is no bootloader. It must not appear in the list, which is why five
        // lines are expected and not six.
        VirtualDeviceConfig keyboard;
        keyboard.product = QStringLiteral("Keyboard");
        keyboard.answersProtocol = false;
        rig.backend.plug(keyboard);
        const StationRun run = rig.run(QStringLiteral("list"));
        // Two of the devices cannot be used, and still the exit code is Ok: for `list` an unusable
        // device is a line to show, not a failure.
        QCOMPARE(run.code, ExitCode::Ok);
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5); // header, four bootloaders in port order
        QVERIFY(lines[1].startsWith(QStringLiteral("AB945")));
        // The numbers in the row come from the reply to the info request: 2048 is the image start,
        // as the JSON check further down confirms.
        const QRegularExpression ready(QStringLiteral(
            "^KX312 +Vornex 300 +1\\.2 +2048 +8048 +8048 +virtual:\\d+ +1-2 +ready$"));
        QVERIFY2(ready.match(lines[2]).hasMatch(), qPrintable(lines[2]));
        // A device that could not be opened has reported no values, so dashes stand in their
        // columns while its serial and port are still shown.
        QVERIFY2(lines[3].contains(QRegularExpression(QStringLiteral("^KX313 .* - +- +- .* 1-3 +no access$"))),
                 qPrintable(lines[3]));
        QVERIFY2(lines[4].contains(QRegularExpression(QStringLiteral("^KX314 .* 1-4 +in use by another program$"))),
                 qPrintable(lines[4]));
        QVERIFY(run.err.contains(QStringLiteral("No access to")));
        // A device another program holds is sent nothing, not even the info request.
        QCOMPARE(rig.device(QStringLiteral("1-4"))->receivedCount(), std::size_t(0));

        // The second run on the same rig shows that the first one released its devices: port 1-2
        // is ready again and only 1-4 counts as in use.
        const StationRun json = rig.run(QStringLiteral("list --json"));
        QCOMPARE(json.events(QStringLiteral("device")).size(), 4);
        QCOMPARE(json.result(QStringLiteral("1-4")).value("state").toString(), QStringLiteral("in_use"));
        QCOMPARE(json.result(QStringLiteral("1-2")).value("state").toString(), QStringLiteral("ready"));
        QCOMPARE(json.result(QStringLiteral("1-2")).value("values").toObject().value("image_start").toInt(),
                 2048);
        QCOMPARE(json.result(QStringLiteral("1-3")).value("state").toString(),
                 QStringLiteral("no_access"));
        // With --json the table for people is not printed, so nothing is left over on the output
        // beside the JSON Lines.
        QVERIFY(json.out.isEmpty());
    }

    // An empty list is a valid answer. Commands that need a device, such as `erase`, end with
    // NoDevice in the same situation.
    void listOfNothingIsNoError()
    {
        StationRig rig;
        const StationRun run = rig.run(QStringLiteral("list --json"));
        QCOMPARE(run.code, ExitCode::Ok);
        QCOMPARE(run.summaryLine().value("devices").toArray().size(), 0);
    }

    // Each row gives a command line, a function that prepares the rig, the expected exit code and
    // what may have reached the device. In the line, %1 stands for the rig's own folder.
    void exitCodes_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("exitCode");
        // What the device on port 1-1 may have been sent: "" nothing, "I" its info request only,
        // "*" anything.
        QTest::addColumn<QString>("sent");

        const Setup one = [](StationRig& r) { r.plug(QStringLiteral("1-1")); };
        // Writes the image and then either runs `more` or plugs one device on port 1-1. `more`
        // replaces the plugging and does not add to it. Both are captured by value, because the
        // rows are used after this function has returned.
        auto withImage = [](QByteArray bytes, Setup more = {}) {
            return Setup([bytes, more](StationRig& r) {
                r.writeFile(QStringLiteral("image.upg"), bytes);
                if (more)
                    more(r);
                else
                    r.plug(QStringLiteral("1-1"));
            });
        };
        // The fault is copied into the setup function for the same reason: that function runs
        // later, when the row's test starts.
        auto withFault = [&](Fault fault) {
            return withImage(kImage, [fault](StationRig& r) {
                r.plug(QStringLiteral("1-1"))->addFault(fault);
            });
        };
        // Port 1-1 gets the rig's default serial, KX312. Passing the same serial for port 1-2
        // makes the serial ambiguous.
        auto twoDevices = [](const QString& serial2) {
            return Setup([serial2](StationRig& r) {
                r.writeFile(QStringLiteral("image.upg"), kImage);
                r.plug(QStringLiteral("1-1"));
                r.plug(QStringLiteral("1-2"), serial2);
            });
        };
        const QString program = QStringLiteral("program %1/image.upg");

        // The function that does nothing is needed here. Leaving it out would make withImage plug
        // a device.
        QTest::newRow("no device") << program << withImage(kImage, [](StationRig&) {}) << 3 << "";
        QTest::newRow("several, none chosen") << program << twoDevices("KX313") << 3 << "";
        QTest::newRow("chosen port missing") << program + " --port 9-9" << twoDevices("KX313") << 3 << "";
        QTest::newRow("chosen serial missing") << program + " -s XX999" << twoDevices("KX313") << 3 << "";
        // One of the two ports exists, yet nothing is sent to it: the choice must be complete
        // before any device is touched.
        QTest::newRow("one of two chosen is missing")
            << program + " -p 1-1 -p 9-9" << twoDevices("KX313") << 3 << "";
        // Two devices carry KX312, so the serial alone does not say which one is meant. The
        // station refuses and does not take the first.
        QTest::newRow("ambiguous serial") << program + " -s KX312" << twoDevices("KX312") << 3 << "";
        QTest::newRow("fewer than --count") << program + " --all --count 3" << twoDevices("KX313") << 3 << "";

        QTest::newRow("image missing") << QStringLiteral("program %1/none.upg") << one << 6 << "";
        // An empty file is refused before any device is asked, unlike the size checks below, which
        // need the values the device reports.
        QTest::newRow("image empty") << program << withImage({}) << 6 << "";
        QTest::newRow("image is a folder") << QStringLiteral("program %1") << one << 6 << "";
        // One byte more than a transfer can hold after the image start. The limit depends on the
        // reported image start, so the info request goes out first and then nothing else.
        QTest::newRow("image too large for the device")
            << program << withImage(patternImage(StationRig::kImageStart + protocol::kMaxTransfer + 1))
            << 6 << "I";
        // The image is exactly as long as the image start: its 2048 bytes end where writing would
        // begin, and no byte is left to write.
        QTest::newRow("nothing to write") << program << withImage(patternImage(StationRig::kImageStart))
                                          << 6 << "I";
        // No image is involved here. The read length the device reports is itself one byte beyond
        // the largest transfer, so the read is refused after the info request.
        QTest::newRow("read length wraps the offset field")
            << QStringLiteral("read %1/out.bin") << Setup([](StationRig& r) {
                   r.plug(QStringLiteral("1-1"), QStringLiteral("KX312"), [](VirtualDeviceConfig& c) {
                       c.info.ReadLength = protocol::kMaxTransfer + 1;
                   });
               })
            << 6 << "I";
        // Verification would end at 1000, below the image start at 2048, so the range to compare
        // is empty. Calling that verified would claim a match without having compared a byte.
        QTest::newRow("nothing to compare")
            << QStringLiteral("verify %1/image.upg") << withImage(kImage, [](StationRig& r) {
                   r.plug(QStringLiteral("1-1"), QStringLiteral("KX312"),
                          [](VirtualDeviceConfig& c) { c.info.VerifyEnd = 1000; });
               })
            << 6 << "I";
        // The file to read into is the image the setup wrote, so the name is already taken. No
        // --force is given, and the refusal comes before the device is sent anything.
        QTest::newRow("read-out file exists")
            << QStringLiteral("read %1/image.upg") << withImage(kImage) << 6 << "";

        QTest::newRow("no access") << program << withImage(kImage, [](StationRig& r) {
            r.plug(QStringLiteral("1-1"), QStringLiteral("KX312"),
                   [](VirtualDeviceConfig& c) { c.openError = EACCES; });
        }) << 4 << "";
        QTest::newRow("in use by another program") << program << withImage(kImage, [](StationRig& r) {
            r.plug(QStringLiteral("1-1"));
            r.holdElsewhere(QStringLiteral("1-1"));
        }) << 7 << "";
        // Compare with the two rows above: a permission error ends with 4, a device held by
        // another program with 7, any other failure to open, here EIO, with 5.
        QTest::newRow("open fails otherwise") << program << withImage(kImage, [](StationRig& r) {
            r.plug(QStringLiteral("1-1"), QStringLiteral("KX312"),
                   [](VirtualDeviceConfig& c) { c.openError = EIO; });
        }) << 5 << "";

        QTest::newRow("no reply to the info request")
            << program << withFault({Fault::Kind::NoReply, CommandCode::CMD_Info, 0, 0, true})
            << 5 << "I";
        // The third value of a fault counts matching reports from zero, so 10 means the eleventh
        // write. By then the erase is done, and what was sent is not checked.
        QTest::newRow("no reply while writing")
            << program << withFault({Fault::Kind::NoReply, CommandCode::CMD_Write, 10}) << 5 << "*";
        QTest::newRow("write fails")
            << program << withFault({Fault::Kind::WriteFailure, CommandCode::CMD_Erase, 0, EIO})
            << 5 << "*";
        QTest::newRow("unplugged while writing")
            << program << withFault({Fault::Kind::Unplug, CommandCode::CMD_Write, 5}) << 5 << "*";
        QTest::newRow("short read-out")
            << QStringLiteral("read %1/out.bin")
            << withFault({Fault::Kind::ShortPayload, CommandCode::CMD_Read, 3, 20}) << 5 << "*";
    }
    void exitCodes()
    {
        QFETCH(QString, line);
        QFETCH(Setup, setup);
        QFETCH(int, exitCode);
        QFETCH(QString, sent);
        StationRig rig;
        setup(rig);
        const StationRun run = rig.run(line + QStringLiteral(" --json"));
        QCOMPARE(int(run.code), exitCode);
        // The exit code in the JSON summary and the one the program ends with must agree, since a
        // script may read either.
        QCOMPARE(run.summaryLine().value("exit_code").toInt(), exitCode);
        QVERIFY(run.jsonErrors.isEmpty());
        QVERIFY2(!run.err.isEmpty(), "a failure is always explained");
        for (const HidDevice* d : rig.controller.devices())
            QVERIFY2(!d->isReserved(), "every device is let go");
        // Devices on ports other than 1-1 must have received nothing in every row. For port 1-1
        // the row decides: "" means nothing, "I" the info request alone, and "*" matches neither
        // branch and so is not checked.
        for (const auto& [port, device] : rig.plugged) {
            if (sent.isEmpty() || port != QStringLiteral("1-1"))
                QVERIFY2(device->receivedCount() == 0, qPrintable(port));
            else if (sent == QStringLiteral("I"))
                QVERIFY(onlyReports(*device, {CommandCode::CMD_Info}));
        }
    }

    // A failure on one device must not disturb the other: the good one is still written and
    // verified, while the run as a whole ends with the code of the failed one.
    void twoDevicesOneFailing()
    {
        StationRig rig;
        auto good = rig.plug(QStringLiteral("1-1"));
        auto bad = rig.plug(QStringLiteral("1-2"), QStringLiteral("KX313"));
        // Twenty writes are answered and the one after them is not, so the device is left erased
        // with part of the image in it.
        bad->addFault({Fault::Kind::NoReply, CommandCode::CMD_Write, 20});
        const QString image = rig.writeFile(QStringLiteral("image.upg"), kImage);
        const StationRun run = rig.run(QStringLiteral("program --all --json ") + image);
        QCOMPARE(run.code, ExitCode::Communication);
        QCOMPARE(memory(*good, StationRig::kImageStart, StationRig::kMemory),
                 kImage.mid(StationRig::kImageStart));
        const QJsonObject ok = run.result(QStringLiteral("1-1"));
        const QJsonObject failed = run.result(QStringLiteral("1-2"));
        QCOMPARE(ok.value("outcome").toString(), QStringLiteral("verified"));
        QCOMPARE(ok.value("exit_code").toInt(), 0);
        QCOMPARE(failed.value("outcome").toString(), QStringLiteral("no_reply"));
        QCOMPARE(failed.value("stage").toString(), QStringLiteral("write"));
        QCOMPARE(failed.value("device_state").toString(), QStringLiteral("partly_written"));
        QCOMPARE(failed.value("exit_code").toInt(), 5);
        // Nothing more went to the failing device after the report it did not answer.
        QCOMPARE(reportsWith(*bad, CommandCode::CMD_Write), 21);
        QCOMPARE(reportsWith(*bad, CommandCode::CMD_Read), 0);
        // The table names both, each with its result.
        QVERIFY(run.err.contains(QRegularExpression(QStringLiteral("\n1-1 +KX312 +verified"))));
        QVERIFY(run.err.contains(QRegularExpression(
            QStringLiteral("\n1-2 +KX313 +no reply while writing.*erased, partly written"))));
    }

    void mostSevereCodeWins()
    {
        // Mismatch on one device, no access on another, verified on a third: the mismatch
        // wins (a device holds wrong bytes; the other was never touched).
        StationRig rig;
        const QString image = rig.writeFile(QStringLiteral("image.upg"), kImage);
        QByteArray wrong = kImage;
        wrong[4000] = char(~wrong[4000]);
        // All three devices share one serial. With --all that is no obstacle, because none has to
        // be picked out by its serial.
        setMemory(*rig.plug(QStringLiteral("1-1")), kImage);
        setMemory(*rig.plug(QStringLiteral("1-2")), wrong);
        rig.plug(QStringLiteral("1-3"), QStringLiteral("KX312"),
                 [](VirtualDeviceConfig& c) { c.openError = EACCES; });
        const StationRun run = rig.run(QStringLiteral("verify --all --json ") + image);
        QCOMPARE(run.code, ExitCode::Mismatch);
        const QJsonArray devices = run.summaryLine().value("devices").toArray();
        QCOMPARE(devices.size(), 3);
        // The devices stand in port order. The codes 0, 1 and 4 show that severity is not the
        // numeric order: 1 wins over 4.
        QCOMPARE(devices[0].toObject().value("exit_code").toInt(), 0);
        QCOMPARE(devices[1].toObject().value("exit_code").toInt(), 1);
        QCOMPARE(devices[2].toObject().value("exit_code").toInt(), 4);
    }

    // The array runs from the mildest code to the gravest. Comparing each neighbouring pair, in
    // both argument orders, pins the ranking and shows that the order of the arguments does not
    // matter. A new exit code needs its place in this array.
    void severityOrder()
    {
        const ExitCode order[] = {ExitCode::Ok,           ExitCode::Usage,    ExitCode::NoDevice,
                                  ExitCode::ImageRefused, ExitCode::InUse,    ExitCode::NoAccess,
                                  ExitCode::Mismatch,     ExitCode::Communication,
                                  ExitCode::Interrupted,  ExitCode::Terminated};
        for (std::size_t i = 1; i < std::size(order); ++i) {
            QCOMPARE(mostSevere(order[i - 1], order[i]), order[i]);
            QCOMPARE(mostSevere(order[i], order[i - 1]), order[i]);
        }
    }

    void choosingDevices_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QStringList>("serials"); // of the devices on ports 1-1, 1-2, 1-3
        QTest::addColumn<QStringList>("erased");  // the ports that get the erase
        const QStringList distinct{"KX311", "KX312", "KX313"};
        const QStringList shared{"KX312", "KX312", "KX313"};
        QTest::newRow("by port") << "-p 1-2" << distinct << QStringList{"1-2"};
        QTest::newRow("by serial") << "-s KX313" << distinct << QStringList{"1-3"};
        // Choices by serial and by port add up. KX311 is the device on port 1-1, so it is named
        // twice here and must still be erased once.
        QTest::newRow("by both, overlapping") << "-s KX311 -p 1-1 -p 1-3" << distinct
                                              << QStringList{"1-1", "1-3"};
        QTest::newRow("all") << "--all" << distinct << QStringList{"1-1", "1-2", "1-3"};
        // With --all a shared serial acts as a filter and selects both its devices. Without --all
        // the same serial is refused as ambiguous.
        QTest::newRow("shared serial with --all") << "--all -s KX312" << shared
                                                  << QStringList{"1-1", "1-2"};
        // The port settles which device is meant even though its serial is shared.
        QTest::newRow("shared serial told apart by port") << "-p 1-2" << shared
                                                          << QStringList{"1-2"};
        QTest::newRow("all, at least three") << "--all --count 3" << shared
                                             << QStringList{"1-1", "1-2", "1-3"};
    }
    void choosingDevices()
    {
        QFETCH(QString, options);
        QFETCH(QStringList, serials);
        QFETCH(QStringList, erased);
        StationRig rig;
        const QStringList ports{"1-1", "1-2", "1-3"};
        for (int i = 0; i < 3; ++i)
            rig.plug(ports[i], serials[i]);
        const StationRun run = rig.run(QStringLiteral("erase --json ") + options);
        QCOMPARE(run.code, ExitCode::Ok);
        for (const QString& port : ports) {
            const int erases = reportsWith(*rig.device(port), CommandCode::CMD_Erase);
            QCOMPARE(erases, erased.contains(port) ? 1 : 0);
            // A device that was not chosen must not even get an info request, so that it is left
            // entirely alone.
            if (!erased.contains(port))
                QCOMPARE(rig.device(port)->receivedCount(), std::size_t(0));
        }
        QCOMPARE(run.events(QStringLiteral("result")).size(), erased.size());
    }

    // The message has to let the user choose again without another command: it names a --port
    // option for each device that shares the serial, and the JSON summary lists the same two.
    void refusedChoiceListsTheDevices()
    {
        StationRig rig;
        rig.plug(QStringLiteral("1-1"));
        rig.plug(QStringLiteral("1-2"));
        const StationRun run = rig.run(QStringLiteral("erase -s KX312 --json"));
        QCOMPARE(run.code, ExitCode::NoDevice);
        QVERIFY(run.err.contains(QStringLiteral("Serial number KX312 belongs to several devices")));
        QVERIFY(run.err.contains(QStringLiteral("--port 1-1")));
        QVERIFY(run.err.contains(QStringLiteral("--port 1-2")));
        const QJsonObject problem = run.summaryLine().value("problem").toObject();
        QCOMPARE(problem.value("reason").toString(), QStringLiteral("ambiguous_serial"));
        // Both devices are given as present, although neither was opened for the command.
        QCOMPARE(problem.value("present").toArray().size(), 2);
    }

    // The summary must say that the station waited, so that a script can tell a wait that ran out
    // from a device that was missing at once.
    void waitRunsOut()
    {
        StationRig rig;
        const StationRun run = rig.run(QStringLiteral("erase --wait 0.2 --json"));
        QCOMPARE(run.code, ExitCode::NoDevice);
        QVERIFY(run.summaryLine().value("problem").toObject().value("waited").toBool());
        QVERIFY(run.err.contains(QStringLiteral("Waiting for a bootloader")));
        QVERIFY(run.err.contains(QStringLiteral("No bootloader appeared in time.")));
    }

    void waitSeesTheDevicesPlugged_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("firstErased"); // the device present from the start, on 1-1
        QTest::addColumn<QString>("says");
        // One device is there from the start, but the count asks for two. The station holds back
        // the first until the second arrives and then erases both.
        QTest::newRow("all, a count of two") << "--all --count 2" << true
                                             << "Waiting for bootloaders: 1 of 2 present";
        // The device on 1-1 is present but not the one named, so it neither ends the wait nor gets
        // an erase.
        QTest::newRow("a named port") << "-p 1-2" << false << "Waiting for --port 1-2";
    }
    void waitSeesTheDevicesPlugged()
    {
        QFETCH(QString, options);
        QFETCH(bool, firstErased);
        QFETCH(QString, says);
        StationRig rig;
        rig.plug(QStringLiteral("1-1"));
        // The callback gets the station before it runs. The timer fires from the event loop 100 ms
        // later, so the second device appears when the station is already waiting; plugging it at
        // once would leave nothing to wait for.
        const StationRun run = rig.run(QStringLiteral("erase --wait 20 --json ") + options,
                                       [&](Station&) {
                                           QTimer::singleShot(100ms, [&] {
                                               rig.plug(QStringLiteral("1-2"));
                                           });
                                       });
        QCOMPARE(run.code, ExitCode::Ok);
        QCOMPARE(reportsWith(*rig.device(QStringLiteral("1-1")), CommandCode::CMD_Erase),
                 firstErased ? 1 : 0);
        QCOMPARE(reportsWith(*rig.device(QStringLiteral("1-2")), CommandCode::CMD_Erase), 1);
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
    }

    // udev gives a new node its permissions a moment after the kernel makes it: while waiting,
    // a refusal is tried again at the next notice, for a short while.
    void waitGivesUdevTimeToGrantAccess()
    {
        // The device is present from the start but refuses to be opened, as a new node does until
        // its permissions are set.
        StationRig rig;
        auto device = rig.plug(QStringLiteral("1-1"), QStringLiteral("KX312"),
                               [](VirtualDeviceConfig& c) { c.openError = EACCES; });
        const StationRun run = rig.run(QStringLiteral("erase --wait 20 --json"), [&](Station&) {
            QTimer::singleShot(200ms, [&] {
                // The order matters: the error must be gone before the notice is sent, because the
                // notice is what makes the station try again.
                device->setOpenError(0);
                emit rig.backend.devicesChanged(); // udev's notice, once the rule has run
            });
        });
        QCOMPARE(run.code, ExitCode::Ok);
        QCOMPARE(reportsWith(*device, CommandCode::CMD_Erase), 1);
        // A refusal that is overcome during the wait must not be reported, or the user would read
        // of a problem that no longer exists.
        QVERIFY(!run.err.contains(QStringLiteral("No access")));
    }

    void accessThatNeverComesIsNoAccess()
    {
        StationRig rig;
        auto device = rig.plug(QStringLiteral("1-1"), QStringLiteral("KX312"),
                               [](VirtualDeviceConfig& c) { c.openError = EACCES; });
        const StationRun run = rig.run(QStringLiteral("erase --wait 60 --json"));
        // Not "no device" once the wait runs out: the device is there, refused.
        QCOMPARE(run.code, ExitCode::NoAccess);
        QVERIFY(run.err.contains(QStringLiteral("No access to")));
        QCOMPARE(device->receivedCount(), std::size_t(0));
        // The refused device has its own entry in the summary, which a run that found no device
        // would not have.
        QVERIFY(run.summary.devices.size() == 1);
    }

    void interrupted_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<int>("exitCode");
        // By shell convention a program ended by a signal gives 128 plus its number: SIGINT is 2
        // and gives 130, SIGTERM is 15 and gives 143.
        QTest::newRow("SIGINT") << SIGINT << 130;
        QTest::newRow("SIGTERM") << SIGTERM << 143;
    }
    void interrupted()
    {
        QFETCH(int, signalNumber);
        QFETCH(int, exitCode);
        StationRig rig;
        // The delay on both devices stretches the 100 writes, so that the signal falls inside the
        // write stage and not after its end.
        auto one = rig.plug(QStringLiteral("1-1"), QStringLiteral("KX312"),
                            [](VirtualDeviceConfig& c) { c.latency = 2ms; });
        auto two = rig.plug(QStringLiteral("1-2"), QStringLiteral("KX313"),
                            [](VirtualDeviceConfig& c) { c.latency = 2ms; });
        const QString image = rig.writeFile(QStringLiteral("image.upg"), kImage);
        std::size_t sentAtSignal = 0;
        // The hook needs the station, which exists only once the run calls back, so it is created
        // there. It is declared out here because the station goes on calling it until the run
        // ends.
        std::optional<OnProgress> hook;
        const StationRun run = rig.run(QStringLiteral("program --all --json ") + image,
                                       [&](Station& station) {
                                           hook.emplace(Stage::Write, [&] {
                                               // The count is taken just before the interrupt, as
                                               // the base for the check on what was still sent
                                               // afterwards.
                                               sentAtSignal = one->receivedCount() +
                                                              two->receivedCount();
                                               station.interrupt(signalNumber);
                                           });
                                           station.addOutput(*hook);
                                       });
        QCOMPARE(int(run.code), exitCode);
        // At most the report under way on each device went out after the signal.
        QVERIFY(one->receivedCount() + two->receivedCount() <= sentAtSignal + 2);
        QCOMPARE(reportsWith(*one, CommandCode::CMD_Read), 0);
        for (const QString port : {"1-1", "1-2"}) {
            const QJsonObject result = run.result(port);
            QCOMPARE(result.value("exit_code").toInt(), exitCode);
            QCOMPARE(result.value("outcome").toString(), QStringLiteral("cancelled"));
            // The signal comes at the first write progress of either device. The other may not
            // have completed a write yet, so both states are correct for it.
            QVERIFY2(result.value("device_state").toString() == QStringLiteral("partly_written") ||
                         result.value("device_state").toString() ==
                             QStringLiteral("erased_not_written"),
                     qPrintable(result.value("device_state").toString()));
        }
        QCOMPARE(run.summaryLine().value("signal").toString(),
                 QString(signalNumber == SIGINT ? "SIGINT" : "SIGTERM"));
        QVERIFY(run.err.contains(QStringLiteral("stopping; nothing more is sent")));
        QVERIFY(run.err.contains(QRegularExpression(QStringLiteral("KX313 on port 1-2: left erased, "))));
        // Every device was let go: the next run takes them again.
        QCOMPARE(rig.run(QStringLiteral("erase --all")).code, ExitCode::Ok);
    }

    void interruptedWhileWaiting()
    {
        StationRig rig;
        // The station is the timer's context object, so the callback runs in its thread and is
        // dropped if the station is destroyed first.
        const StationRun run = rig.run(QStringLiteral("erase --wait 30 --json"), [](Station& s) {
            QTimer::singleShot(50ms, &s, [&s] { s.interrupt(SIGINT); });
        });
        QCOMPARE(run.code, ExitCode::Interrupted);
        // No device was involved yet, so the interruption is reported as the run's problem and not
        // as a device's result.
        QCOMPARE(run.summaryLine().value("problem").toObject().value("reason").toString(),
                 QStringLiteral("interrupted"));
    }

    void readOutNeverHalfWritten()
    {
        StationRig rig;
        auto device = rig.plug(QStringLiteral("1-1"));
        // The device vanishes during the read-out, after 50 of the 135 reads, when there is
        // already data that could have been saved by mistake.
        device->addFault({Fault::Kind::Unplug, CommandCode::CMD_Read, 50});
        const StationRun run = rig.run(QStringLiteral("read %1/backup.bin"));
        QCOMPARE(run.code, ExitCode::Communication);
        // Hidden files are included, so a temporary file left behind would be found as well as a
        // short backup.
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(run.err.contains(QStringLiteral("device unplugged")));
    }

    void readOutFileRules()
    {
        StationRig rig;
        auto one = rig.plug(QStringLiteral("1-1"));
        auto two = rig.plug(QStringLiteral("1-2"));
        // The two devices get different patterns, so files that were swapped between the ports
        // would not match.
        setMemory(*one, patternImage(StationRig::kMemory, 1));
        setMemory(*two, patternImage(StationRig::kMemory, 2));
        // One file per port.
        QCOMPARE(rig.run(QStringLiteral("read --all %1/b-{port}.bin")).code, ExitCode::Ok);
        QCOMPARE(fileBytes(rig.path(QStringLiteral("b-1-1.bin"))), patternImage(StationRig::kMemory, 1));
        QCOMPARE(fileBytes(rig.path(QStringLiteral("b-1-2.bin"))), patternImage(StationRig::kMemory, 2));
        // Both carry serial KX312: one name for two devices is a usage error, nothing read.
        const StationRun collide = rig.run(QStringLiteral("read --all %1/s-{serial}.bin"));
        QCOMPARE(collide.code, ExitCode::Usage);
        QVERIFY(collide.err.contains(QStringLiteral("put {port} into the file name")));
        QVERIFY(!QFile::exists(rig.path(QStringLiteral("s-KX312.bin"))));
        // Without a placeholder at all: refused by the parser.
        QCOMPARE(rig.run(QStringLiteral("read --all %1/plain.bin")).usage.isEmpty(), false);
        // An existing file stays unless --force.
        rig.writeFile(QStringLiteral("b-1-1.bin"), "old");
        const StationRun kept = rig.run(QStringLiteral("read -p 1-1 %1/b-1-1.bin"));
        // ImageRefused covers files of either direction: an image that cannot be used and a
        // read-out that would replace an existing file.
        QCOMPARE(kept.code, ExitCode::ImageRefused);
        QVERIFY(kept.err.contains(QStringLiteral("use --force")));
        QCOMPARE(fileBytes(rig.path(QStringLiteral("b-1-1.bin"))), QByteArray("old"));
        QCOMPARE(rig.run(QStringLiteral("read -p 1-1 --force %1/b-1-1.bin")).code, ExitCode::Ok);
        QCOMPARE(fileBytes(rig.path(QStringLiteral("b-1-1.bin"))), patternImage(StationRig::kMemory, 1));
    }

    void jsonLinesCarryEveryDevice()
    {
        StationRig rig;
        rig.plug(QStringLiteral("1-1"));
        // Three bytes of read number 40 are altered on the way back. At 60 bytes a read that is
        // address 2400, above the image start at 2048 and so inside the compared range.
        rig.plug(QStringLiteral("1-2"), QStringLiteral("AB945"))
            ->addFault({Fault::Kind::CorruptData, CommandCode::CMD_Read, 40, 3});
        const QString image = rig.writeFile(QStringLiteral("image.upg"), kImage);
        const StationRun run = rig.run(QStringLiteral("program --all --json ") + image);
        QCOMPARE(run.code, ExitCode::Mismatch);
        QVERIFY(run.jsonErrors.isEmpty());
        QVERIFY(run.json.size() > 10);
        for (const QJsonObject& line : run.json) {
            QCOMPARE(line.value("schema").toInt(), 1);
            const QString event = line.value("event").toString();
            QVERIFY2(QStringList({"attached", "stage", "progress", "result", "summary"}).contains(event),
                     qPrintable(event));
            // The summary speaks for the whole run, so it alone carries no serial and no port.
            if (event != QStringLiteral("summary")) {
                QVERIFY(line.contains("serial"));
                QVERIFY(line.contains("port"));
            }
        }
        QCOMPARE(run.json.back().value("event").toString(), QStringLiteral("summary"));
        for (const QString port : {"1-1", "1-2"}) {
            int attached = 0, results = 0, stages = 0;
            for (const QJsonObject& line : run.json) {
                if (line.value("port").toString() != port)
                    continue;
                const QString event = line.value("event").toString();
                // Each comparison adds 0 or 1, so the three counters tell how many lines of each
                // kind this port received.
                attached += event == QStringLiteral("attached");
                results += event == QStringLiteral("result");
                stages += event == QStringLiteral("stage");
            }
            QCOMPARE(attached, 1);
            QCOMPARE(results, 1);
            // Four stages with two lines each make 8. The device with the mismatch has them all
            // too: a verify that finds differences still ends its stage.
            QCOMPARE(stages, 8); // erase, write, read, verify: started and ended
        }
        const QJsonObject bad = run.result(QStringLiteral("1-2"));
        QCOMPARE(bad.value("differing_bytes").toInt(), 3);
        QCOMPARE(bad.value("first_difference").toInt(), 40 * 60); // read from position 0
        // The bytes were changed in the read-back and not in the flash. The station can judge only
        // by what it reads, so it reports errors in the written image.
        QCOMPARE(bad.value("device_state").toString(), QStringLiteral("written_with_errors"));
        QCOMPARE(run.summaryLine().value("image").toObject().value("sha256").toString(), sha256(kImage));
    }

    // A SIGINT handled just as a stage starts, before its first report: delivered from the
    // device's own thread at that point, and waited for, so the race is the same every run.
    void interruptedAsAStageStarts_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("erases");
        // The stop comes before the erase report, so no erase is sent and the device still holds
        // its old content.
        QTest::newRow("program, at the erase") << "program %1/image.upg" << int(Stage::Erase)
                                               << "unchanged" << 0;
        QTest::newRow("erase, at the erase") << "erase" << int(Stage::Erase) << "unchanged" << 0;
        // Here the erase is complete and the first write is not sent, which leaves the device
        // erased and empty.
        QTest::newRow("program, at the write") << "program %1/image.upg" << int(Stage::Write)
                                               << "erased_not_written" << 1;
    }
    void interruptedAsAStageStarts()
    {
        QFETCH(QString, line);
        QFETCH(int, stage);
        QFETCH(QString, state);
        QFETCH(int, erases);
        StationRig rig;
        auto device = rig.plug(QStringLiteral("1-1"));
        rig.writeFile(QStringLiteral("image.upg"), kImage);
        // Atomic because it is set in the device's thread and read in the test's own.
        std::atomic<bool> delivered{false};
        const StationRun run = rig.run(line + QStringLiteral(" --json"), [&](Station& station) {
            // The hook runs in the device's thread. The blocking call hands the interrupt to the
            // station's thread and waits until it is handled, so the stage cannot send its report
            // in between. It needs two different threads: called from the station's own, it would
            // wait for itself.
            station.setStageHook([&](const DeviceLabel&, Stage s) {
                if (int(s) == stage && !delivered.exchange(true))
                    QMetaObject::invokeMethod(&station, [&station] { station.interrupt(SIGINT); },
                                              Qt::BlockingQueuedConnection);
            });
        });
        QVERIFY(delivered);
        QCOMPARE(run.code, ExitCode::Interrupted);
        const QJsonObject result = run.result(QStringLiteral("1-1"));
        QCOMPARE(result.value("outcome").toString(), QStringLiteral("cancelled"));
        QCOMPARE(result.value("device_state").toString(), state);
        QCOMPARE(reportsWith(*device, CommandCode::CMD_Erase), erases);
        QCOMPARE(reportsWith(*device, CommandCode::CMD_Write), 0);
        // Nothing about a stage after the stop: its report was never sent.
        bool stopped = false;
        // Once the interrupt line is seen, `stopped` stays true, so every later line is checked
        // for being a stage line. Stage lines before the interrupt are allowed.
        for (const QJsonObject& event : run.json) {
            stopped = stopped || event.value("event").toString() == QStringLiteral("interrupt");
            QVERIFY2(!stopped || event.value("event").toString() != QStringLiteral("stage"),
                     qPrintable(QJsonDocument(event).toJson(QJsonDocument::Compact)));
        }
        // Without an interrupt line the loop above would have passed without checking anything.
        QVERIFY(stopped);
        const QString afterStop =
            run.err.mid(run.err.indexOf(QStringLiteral("stopping; nothing more is sent")));
        QVERIFY2(!afterStop.contains(QStringLiteral("...")), qPrintable(run.err));
        // The state is known exactly in all three rows: either no erase was sent or it was
        // completed. "maybe erased" is for an erase that was sent and not confirmed.
        QVERIFY2(!run.err.contains(QStringLiteral("maybe erased")), qPrintable(run.err));
    }

    void stateAfterAStopBeforeTheEraseReport_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<int>("state");
        QTest::newRow("erase, not sent") << int(Command::Erase) << false << int(DeviceState::Unchanged);
        QTest::newRow("erase, sent") << int(Command::Erase) << true << int(DeviceState::MaybeErased);
        QTest::newRow("program, not sent") << int(Command::Program) << false
                                           << int(DeviceState::Unchanged);
        QTest::newRow("program, sent") << int(Command::Program) << true
                                       << int(DeviceState::MaybeErased);
    }
    // Calls the rule directly with a hand-made result, as a run would hit this moment only by
    // luck. Outcome and stage are the same in all rows, so the flag that says whether the report
    // was sent decides: once it is out, the device may have acted on it.
    void stateAfterAStopBeforeTheEraseReport()
    {
        QFETCH(int, command);
        QFETCH(bool, sent);
        QFETCH(int, state);
        OperationResult result;
        result.outcome = Outcome::Cancelled;
        result.stage = Stage::Erase;
        result.stageReportSent = sent;
        QCOMPARE(int(deviceStateAfter(Command(command), result, std::nullopt, 8048)), state);
    }

    // The verify stage's total and its progress count the same bytes, whatever ImageStart is.
    void verifyCountsTheBytesCompared_data()
    {
        QTest::addColumn<int>("imageStart");
        QTest::addColumn<QString>("command");
        QTest::newRow("program, ImageStart 2048") << 2048 << "program";
        QTest::newRow("verify, ImageStart 2048") << 2048 << "verify";
        QTest::newRow("program, ImageStart 0") << 0 << "program";
    }
    void verifyCountsTheBytesCompared()
    {
        QFETCH(int, imageStart);
        QFETCH(QString, command);
        StationRig rig;
        auto device = rig.plug(QStringLiteral("1-1"), QStringLiteral("KX312"),
                               [&](VirtualDeviceConfig& c) { c.info.ImageStart = imageStart; });
        // The memory already matches the image, so the `verify` row succeeds too and all rows can
        // expect Ok.
        setMemory(*device, kImage);
        rig.writeFile(QStringLiteral("image.upg"), kImage);
        const StationRun run = rig.run(command + QStringLiteral(" --json %1/image.upg"));
        QCOMPARE(run.code, ExitCode::Ok);
        // With the image start at 2048, 6000 of the 8048 bytes are compared; with 0, all 8048.
        // Counting the bytes read back would give 8048 in every row.
        const qint64 compared = StationRig::kMemory - imageStart;
        // Starting from -1 makes the test fail if the stage never gives a total or any progress,
        // since no count can be negative.
        qint64 total = -1, last = -1;
        for (const QJsonObject& e : run.json) {
            if (e.value("stage").toString() != QStringLiteral("verify"))
                continue;
            if (e.value("event").toString() == QStringLiteral("stage") &&
                e.value("state").toString() == QStringLiteral("started"))
                total = e.value("total").toInteger();
            // Overwritten by each progress line, so the last one remains, which must reach the
            // total.
            if (e.value("event").toString() == QStringLiteral("progress"))
                last = e.value("bytes").toInteger();
        }
        QCOMPARE(total, compared);
        QCOMPARE(last, compared);
        QCOMPARE(run.result(QStringLiteral("1-1")).value("bytes_compared").toInteger(), compared);
    }

    // read: a file that cannot be put where it is asked for is found out before the device
    // is opened, not after it has been read.
    void readOutFileThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("force");
        QTest::newRow("no such folder") << "nodir/x.bin" << ENOENT << false;
        QTest::newRow("the name is a folder") << "folder" << EISDIR << false;
        // --force permits replacing a file but not a folder, so the error is the same as without
        // it.
        QTest::newRow("the name is a folder, --force") << "folder" << EISDIR << true;
        QTest::newRow("the folder is a file") << "plain/x.bin" << ENOTDIR << false;
        QTest::newRow("read-only folder") << "readonly/x.bin" << EACCES << false;
    }
    void readOutFileThatCannotBeWritten()
    {
        QFETCH(QString, file);
        QFETCH(int, error);
        QFETCH(bool, force);
        StationRig rig;
        auto device = rig.plug(QStringLiteral("1-1"));
        QVERIFY(QDir(rig.dir.path()).mkdir(QStringLiteral("folder")));
        QString whyNot;
        // readOnlyFolder gives an empty path when it cannot make such a folder here, and says why
        // in `whyNot`. Then just the EACCES row is skipped; the others do not need it.
        const bool readOnly =
            !readOnlyFolder(rig.dir.path(), QStringLiteral("readonly"), &whyNot).isEmpty();
        rig.writeFile(QStringLiteral("plain"), "x");
        if (error == EACCES && !readOnly)
            QSKIP(qPrintable(whyNot));
        const StationRun run = rig.run(QStringLiteral("read --json %1/") + file +
                                       (force ? QStringLiteral(" --force") : QString()));
        QCOMPARE(run.code, ExitCode::ImageRefused);
        const QJsonObject problem = run.summaryLine().value("problem").toObject();
        QCOMPARE(problem.value("reason").toString(), QStringLiteral("file_not_writable"));
        QCOMPARE(problem.value("system_error").toInt(), error);
        QCOMPARE(problem.value("present").toArray().size(), 1);
        QCOMPARE(device->receivedCount(), std::size_t(0));
        // The device was found, as the problem lists it, but never opened: a read-out that could
        // not be saved is not begun.
        QCOMPARE(device->openCount(), 0);
        QVERIFY2(run.err.contains(QStringLiteral("Cannot write ")), qPrintable(run.err));
        QCOMPARE(run.events(QStringLiteral("result")).size(), 0);
    }

    // Every problem that comes with devices present names them.
    void fileProblemsListThePresentDevices_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reason");
        QTest::newRow("file exists") << "read %1/image.upg" << "file_exists";
        QTest::newRow("file names collide") << "read --all %1/s-{serial}.bin"
                                            << "file_names_collide";
    }
    void fileProblemsListThePresentDevices()
    {
        QFETCH(QString, line);
        QFETCH(QString, reason);
        StationRig rig;
        rig.plug(QStringLiteral("1-1"));
        // The collision needs a second device with the same serial. In the other row a second
        // device would make the choice of device fail first, as that line names none.
        if (reason == QStringLiteral("file_names_collide"))
            rig.plug(QStringLiteral("1-2"));
        rig.writeFile(QStringLiteral("image.upg"), kImage);
        const StationRun run = rig.run(line + QStringLiteral(" --json"));
        const QJsonObject problem = run.summaryLine().value("problem").toObject();
        QCOMPARE(problem.value("reason").toString(), reason);
        // The number is taken from the rig, so it is one device for the existing file and two for
        // the collision.
        QCOMPARE(problem.value("present").toArray().size(), int(rig.plugged.size()));
        QCOMPARE(problem.value("present").toArray().at(0).toObject().value("port").toString(),
                 QStringLiteral("1-1"));
    }

    // An open that fails says the same in its refusal and its status.
    void openFailuresAgree_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("listState");
        QTest::newRow("EACCES") << EACCES << "no_access" << "no_access" << "no_access";
        QTest::newRow("EPERM") << EPERM << "no_access" << "no_access" << "no_access";
        // EBUSY from the open is a plain failure to open, not "in_use", which is the state for a
        // device that another program holds.
        QTest::newRow("EBUSY") << EBUSY << "open_failed" << "communication" << "open_failed";
        QTest::newRow("EIO") << EIO << "open_failed" << "communication" << "open_failed";
    }
    void openFailuresAgree()
    {
        QFETCH(int, error);
        QFETCH(QString, refusal);
        QFETCH(QString, status);
        QFETCH(QString, listState);
        StationRig rig;
        rig.plug(QStringLiteral("1-1"), QStringLiteral("KX312"),
                 [&](VirtualDeviceConfig& c) { c.openError = error; });
        // `erase` and `list` are run on the same device, because both have to classify the same
        // error number and could drift apart.
        const QJsonObject result = rig.run(QStringLiteral("erase --json")).result("1-1");
        QCOMPARE(result.value("refusal").toString(), refusal);
        QCOMPARE(result.value("status").toString(), status);
        QCOMPARE(result.value("system_error").toInt(), error);
        const StationRun list = rig.run(QStringLiteral("list --json"));
        const QList<QJsonObject> devices = list.events(QStringLiteral("device"));
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices.front().value("state").toString(), listState);
    }

    // A device named twice, by the same port or by its port and its own serial, is one.
    void aDeviceNamedTwiceIsOne_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("read, the same port twice") << "read --port 1-1 --port 1-1 %1/x.bin";
        // The file name has no placeholder, which is refused when several devices are read. The
        // repeated serial must therefore count as one already in the parser.
        QTest::newRow("read, the same serial twice") << "read -s KX312 -s KX312 %1/x.bin";
        QTest::newRow("erase, its port and its serial") << "erase --port 1-1 --serial KX312";
        QTest::newRow("erase, the same port twice") << "erase -p 1-1 -p 1-1";
    }
    void aDeviceNamedTwiceIsOne()
    {
        QFETCH(QString, line);
        StationRig rig;
        auto one = rig.plug(QStringLiteral("1-1"));
        auto other = rig.plug(QStringLiteral("1-2"), QStringLiteral("AB945"));
        const StationRun run = rig.run(line + QStringLiteral(" --json"));
        QVERIFY2(run.usage.isEmpty(), qPrintable(run.usage));
        QCOMPARE(run.code, ExitCode::Ok);
        QCOMPARE(run.events(QStringLiteral("result")).size(), 1);
        // One result and one open together show that the repetition was removed before the device
        // was used, not merely in what was printed.
        QCOMPARE(one->openCount(), 1);
        QCOMPARE(other->openCount(), 0);
    }

    // The shell's completion: the values, each once, and no device opened or sent anything,
    // not even one that never answers.
    void completionOnlyEnumerates_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("values");
        // KX312 is on two ports and printed once. AB945 comes first although its port is the last
        // one, so the values are sorted and not in port order.
        QTest::newRow("serial") << "serial" << "AB945\nKX312\n";
        QTest::newRow("port") << "port" << "1-1\n1-2\n1-3\n";
    }
    void completionOnlyEnumerates()
    {
        QFETCH(QString, what);
        QFETCH(QString, values);
        StationRig rig;
        // This device does not answer the info request. A completion that asked it would hang the
        // user's shell until the timeout.
        rig.plug(QStringLiteral("1-1"))
            ->addFault({Fault::Kind::NoReply, CommandCode::CMD_Info, 0, 0, true});
        rig.plug(QStringLiteral("1-2"));
        rig.plug(QStringLiteral("1-3"), QStringLiteral("AB945"));
        MemoryStream out;
        MemoryStream err;
        // Goes through the program's real entry point, with the program name as first argument as
        // in a real call, and catches both output streams in memory.
        const int code = stationMain({QStringLiteral("zelmora-flash"), QStringLiteral("--complete"), what},
                                     rig.backend, StationRig::kTimeout, {out.file(), err.file()});
        QCOMPARE(code, 0);
        QCOMPARE(out.text(), values);
        QCOMPARE(err.text(), QString());
        for (const auto& [port, device] : rig.plugged) {
            QCOMPARE(device->openCount(), 0);
            QCOMPARE(device->receivedCount(), std::size_t(0));
        }
    }

    void refusalReadsAsOneSentence()
    {
        StationRig rig;
        rig.plug(QStringLiteral("1-1"));
        rig.writeFile(QStringLiteral("image.upg"),
                      patternImage(StationRig::kImageStart + protocol::kMaxTransfer + 1));
        // Run without --json, as the sentence for people is what counts here. It joins the reason
        // for the refusal to the state of the device, so the reader learns at once that nothing
        // was erased.
        const StationRun run = rig.run(QStringLiteral("program %1/image.upg"));
        QCOMPARE(run.code, ExitCode::ImageRefused);
        QVERIFY2(run.err.contains(QStringLiteral(
                     "refused: the file is too large for the bootloader; device left unchanged")),
                 qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(StationTest)
#include "test_station.moc"
