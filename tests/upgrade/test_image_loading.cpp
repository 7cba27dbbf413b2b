// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// Choosing and loading the upgrade image: the open-file dialog as the program sets it up, the
// byte-by-byte load with its step line and paced bar, and the file errors that end the
// operation with the application's error report.
//
// The loading stage is driven two ways: through the program button (dialog settings, error
// reports, buttons), and as the window's own loader objects on their own where the stage's
// result would otherwise be hidden by the later stages (image content, bar, log lines).

#include "ErrorReport.h"
#include "QtDialogs.h"
#include "TestRig.h"

#include <QDir>
#include <QFile>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QScopeGuard>
#include <QTreeView>
#include <QMessageBox>
#include <QSignalSpy>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

Q_DECLARE_METATYPE(ImageFileLoader)

namespace {

const QString kDeviceLine = QStringLiteral("Wykryto BootLoader wersja 1.2 dla urządzenia \"Vornex 300\" ");
const QString kLoadStep = QStringLiteral("Wczytywanie pliku...        ");
const QString kDone = QStringLiteral("Zakończono.");
const QString kEmptyFileText = QStringLiteral("Brak pliku lub plik jest pusty.");
const QString kEmptyFileCaption = QStringLiteral("Błąd");
const QString kApplicationTitle = QStringLiteral("ZELMORA BootLoader V1.1");

// A file that hands out `content` while claiming `claimedSize` bytes, then fails with system
// error `error` (or, with error 0, just ends).
ImageFileLoader scriptedLoader(QByteArray content, std::uint64_t claimedSize, int error,
                               std::function<void()> beforeFailure = {})
{
    return ScriptedImageLoad{std::move(content), claimedSize,
                             error != 0 ? ImageLoadError::IoError : ImageLoadError::None, error,
                             std::move(beforeFailure)}
        .loader();
}

QByteArray bytesOf(const std::vector<std::uint8_t>& image)
{
    return QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size()));
}

// The window's own dialog, dialogs, log and bar, with a load step over them: the stage exactly
// as the program button runs it, stopped where the stage ends.
struct LoaderRig
{
    LoaderRig()
        : loader(rig.form->openDialog(), rig.dialogs, rig.form->statusLog(), rig.form->progress(),
                 events,
                 [this](const QString& path, std::uint64_t sizeLimit, ImageLoadObserver& observer) {
                     ++opens;
                     return watched(path, sizeLimit, observer);
                 })
    {
        rig.attachBootloader();
        rig.form->link().ResetStatus();
    }

    TestRig rig;
    EventPump events;
    int opens = 0;
    std::uint64_t loaded = 0; // bytes the session's loader has brought in so far
    ImageFileLoader watched =
        watchedLoader(sessionImageLoader(), {{}, [this](std::uint64_t bytes) { loaded = bytes; }});
    LoadStep loader;
    std::vector<std::uint8_t> image;
};

// Acts as another user for its lifetime: as root, permission bits do not stop reads.
class EffectiveUser
{
public:
    explicit EffectiveUser(uid_t uid) : previous_(::geteuid()), ok_(::seteuid(uid) == 0) {}
    ~EffectiveUser()
    {
        if (ok_ && ::seteuid(previous_) != 0)
            qFatal("cannot take back the test's own user");
    }
    bool ok() const { return ok_; }

private:
    uid_t previous_;
    bool ok_;
};

constexpr uid_t kNobody = 65534;

// Frees a program caught in open() on a FIFO: after a while it opens the FIFO for writing,
// which only succeeds when a reader is waiting there.
class FifoRescue
{
public:
    explicit FifoRescue(QByteArray path) : path_(std::move(path)), thread_([this] { run(); }) {}
    ~FifoRescue()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    bool rescued() const { return rescued_; }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::seconds(3), [this] { return done_; }))
            return;
        const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            rescued_ = true;
            ::close(fd);
        }
    }

    QByteArray path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> rescued_{false};
    std::thread thread_;
};

// The modal dialog of type T that is up now, if any.
template <class T> T* shownDialog()
{
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget()))
        return dialog;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<T*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

class TestImageLoading : public QObject
{
    Q_OBJECT
private slots:
    // The stage on its own.
    void loadsEveryByteWithPacedProgress_data();
    void loadsEveryByteWithPacedProgress();
    void secondFilterOpensNothing();
    void emptyFileIsReportedThenStepEnds();
    void cancelLoadsAndLogsNothing();
    void windowStaysResponsiveWhileLoading();
    void notARegularFile();
    void realDialogsShowWhatTheProgramAsks_data();
    void realDialogsShowWhatTheProgramAsks();
    void realOpenDialogIsSetUpAnewOnEveryUse();
    void realOpenDialogHeaderKeepsOnePicture();

    // Through the program button.
    void dialogSettingsAndCancel();
    void initialFolderIsTheLastChosenFile();
    void fileErrorsEndTheOperationWithTheErrorReport_data();
    void fileErrorsEndTheOperationWithTheErrorReport();
    void fileGrowingPastTheLimitWhileLoadingIsRefused();
    void closingTheWindowStopsTheLoading();
    void closingTheWindowAtTheEmptyFileMessage();
    void realFileWithoutReadPermission();
    void buttonsAfterErrorReportFollowTheAttachment();
    void deviceAdoptedDuringLoadingLeavesButtonsDisabled();
};

void TestImageLoading::loadsEveryByteWithPacedProgress_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("bytesPerStep");

    //                            size  maximum  bytes per step
    QTest::newRow("3 bytes")    << 3    << 3   << 1;
    QTest::newRow("100 bytes")  << 100  << 100 << 1;
    QTest::newRow("250 bytes")  << 250  << 100 << 2; // 125 steps possible, the bar stops at 100
    QTest::newRow("1000 bytes") << 1000 << 100 << 10;
}

void TestImageLoading::loadsEveryByteWithPacedProgress()
{
    QFETCH(int, size);
    QFETCH(int, maximum);
    QFETCH(int, bytesPerStep);

    LoaderRig r;
    const QByteArray content = patternImage(std::size_t(size));
    r.rig.dialogs.choose(r.rig.writeFile(QStringLiteral("image.upg"), content));
    QProgressBar& bar = *r.rig.form->progressBar();
    bar.setValue(37); // an earlier phase's position
    // Each position the bar takes, with the number of bytes loaded at that moment.
    QList<QPair<int, int>> steps;
    QObject scope; // ends the recording before `steps` goes
    connect(&bar, &QProgressBar::valueChanged, &scope,
            [&](int value) { steps.append({value, int(r.loaded)}); });

    QCOMPARE(r.loader.LoadImage(r.image), LoadResult::Done);

    QCOMPARE(bytesOf(r.image), content);
    QCOMPARE(bar.maximum(), maximum);
    QCOMPARE(bar.value(), maximum);
    QList<QPair<int, int>> expected{{0, 0}};
    for (int step = 1; step <= maximum; ++step)
        expected.append({step, step * bytesPerStep});
    QCOMPARE(steps, expected);
    const QStringList log{
        kDeviceLine,
        QString(),
        kLoadStep + kDone,
    };
    QCOMPARE(r.rig.log(), log);
    QVERIFY(r.rig.dialogs.messageBoxes.isEmpty());
}

void TestImageLoading::secondFilterOpensNothing()
{
    LoaderRig r;
    r.rig.dialogs.choose(r.rig.writeFile(QStringLiteral("image.upg"), patternImage(10)), 2);
    QProgressBar& bar = *r.rig.form->progressBar();
    bar.setValue(37);

    QCOMPARE(r.loader.LoadImage(r.image), LoadResult::Done);

    QCOMPARE(r.opens, 0);
    QVERIFY(r.image.empty());
    const QStringList log{
        kDeviceLine,
        QString(),
    };
    QCOMPARE(r.rig.log(), log);
    QCOMPARE(bar.value(), 37);
    QVERIFY(r.rig.dialogs.messageBoxes.isEmpty());
}

void TestImageLoading::emptyFileIsReportedThenStepEnds()
{
    LoaderRig r;
    r.rig.dialogs.choose(r.rig.writeFile(QStringLiteral("empty.upg"), {}));
    QStringList logAtMessageBox;
    r.rig.dialogs.onMessageBox = [&] { logAtMessageBox = r.rig.log(); };

    QCOMPARE(r.loader.LoadImage(r.image), LoadResult::Done);

    QCOMPARE(r.rig.dialogs.messageBoxes.size(), 1);
    QCOMPARE(r.rig.dialogs.messageBoxes[0].text, kEmptyFileText);
    QCOMPARE(r.rig.dialogs.messageBoxes[0].caption, kEmptyFileCaption);
    QCOMPARE(r.rig.dialogs.messageBoxes[0].icon, Dialogs::Icon::Error);
    const QStringList whileShown{
        kDeviceLine,
        QString(),
    };
    QCOMPARE(logAtMessageBox, whileShown);
    // No step line was written, so the empty line gets the step's end.
    const QStringList log{
        kDeviceLine,
        kDone,
    };
    QCOMPARE(r.rig.log(), log);
    QVERIFY(r.image.empty());
    QCOMPARE(r.opens, 1);
}

void TestImageLoading::cancelLoadsAndLogsNothing()
{
    LoaderRig r;
    r.rig.dialogs.cancelNext();

    QCOMPARE(r.loader.LoadImage(r.image), LoadResult::Cancelled);

    QCOMPARE(r.opens, 0);
    QVERIFY(r.image.empty());
    const QStringList log{
        kDeviceLine,
        QString(),
    };
    QCOMPARE(r.rig.log(), log);
    QVERIFY(r.rig.dialogs.messageBoxes.isEmpty());
}

void TestImageLoading::windowStaysResponsiveWhileLoading()
{
    LoaderRig r;
    const QByteArray content = patternImage(256 * 1024);
    r.rig.dialogs.choose(r.rig.writeFile(QStringLiteral("large.upg"), content));
    // Posted before the load starts; it can only run if the load lets events in.
    std::size_t loadedWhenTimerRan = 0;
    QObject scope; // a timer that never ran dies with this test
    QTimer::singleShot(0, &scope, [&] { loadedWhenTimerRan = r.loaded; });

    QCOMPARE(r.loader.LoadImage(r.image), LoadResult::Done);

    QVERIFY2(loadedWhenTimerRan > 0 && loadedWhenTimerRan < std::size_t(content.size()),
             qPrintable(QStringLiteral("timer ran after %1 bytes").arg(loadedWhenTimerRan)));
    QCOMPARE(bytesOf(r.image), content);
}

void TestImageLoading::notARegularFile()
{
    // Whatever error an earlier call left behind must not leak into the message.
    errno = ENOENT;
    const ImageLoadResult result = loadImageFile(QStringLiteral("/dev/null"), 100);
    QCOMPARE(result.error, ImageLoadError::NotRegular);
    const QString message = fileErrorMessage(result);
    QVERIFY2(message.startsWith(QLatin1String("I/O error ")), qPrintable(message));
}

void TestImageLoading::realDialogsShowWhatTheProgramAsks_data()
{
    QTest::addColumn<int>("filterAtClose"); // 0: cancelled

    QTest::newRow("first filter") << 1;
    QTest::newRow("second filter") << 2;
    QTest::newRow("cancelled") << 0;
}

void TestImageLoading::realDialogsShowWhatTheProgramAsks()
{
    QFETCH(int, filterAtClose);

    // The settings exactly as the loader hands them over.
    LoaderRig r;
    const QString path = r.rig.writeFile(QStringLiteral("image.upg"), patternImage(3));
    r.rig.dialogs.choose(path);
    QCOMPARE(r.loader.LoadImage(r.image), LoadResult::Done);
    r.rig.dialogs.cancelNext();
    QCOMPARE(r.loader.LoadImage(r.image), LoadResult::Cancelled);
    const OpenDialogSettings settings = r.rig.dialogs.opened.back();

    QtDialogs dialogs(r.rig.form.get());
    struct Seen
    {
        QString title;
        QString folder;
        QStringList filters;
        QString selectedFilter;
        QString suffix;
    } seen;
    QObject scope; // a timer that never ran dies with this test
    QTimer::singleShot(0, &scope, [&] {
        auto* dialog = shownDialog<QFileDialog>();
        QVERIFY(dialog);
        seen = {dialog->windowTitle(), dialog->directory().absolutePath(), dialog->nameFilters(),
                dialog->selectedNameFilter(), dialog->defaultSuffix()};
        if (filterAtClose == 0) {
            dialog->reject();
            return;
        }
        dialog->selectNameFilter(dialog->nameFilters().value(filterAtClose - 1));
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog checks the choice first
    });

    const std::optional<OpenDialogChoice> choice = dialogs.openFile(settings);

    QCOMPARE(seen.title, QStringLiteral("Wybierz plik do zaprogramowania"));
    QCOMPARE(seen.folder, r.rig.dir.path());
    QCOMPARE(seen.filters, QStringList({QStringLiteral("Pliki programu (*.upg)"),
                                        QStringLiteral("Wszystkie pliki (*.*)")}));
    QCOMPARE(seen.selectedFilter, QStringLiteral("Pliki programu (*.upg)"));
    QCOMPARE(seen.suffix, QStringLiteral("upg"));
    if (filterAtClose == 0) {
        QVERIFY(!choice);
        return;
    }
    QVERIFY(choice);
    QCOMPARE(choice->fileName, path);
    QCOMPARE(choice->filterIndex, filterAtClose);

    // The empty-file message box as the program shows it.
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, &scope, [&] {
        auto* box = shownDialog<QMessageBox>();
        QVERIFY(box);
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        box->accept();
    });
    dialogs.messageBox(kEmptyFileText, kEmptyFileCaption, Dialogs::Icon::Error);
    QCOMPARE(text, kEmptyFileText);
    QCOMPARE(caption, kEmptyFileCaption);
    QCOMPARE(icon, QMessageBox::Critical);
}

void TestImageLoading::realOpenDialogIsSetUpAnewOnEveryUse()
{
    // One dialog serves every use. What the user left in it (another filter, another
    // folder, a typed name, a completion list) must not show the next time, and nothing of
    // it may stay open once it has closed.
    LoaderRig r;
    const QString path = r.rig.writeFile(QStringLiteral("image.upg"), patternImage(3));
    const QString elsewhere = r.rig.dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    r.rig.dialogs.choose(path);
    QCOMPARE(r.loader.LoadImage(r.image), LoadResult::Done);
    r.rig.dialogs.cancelNext();
    QCOMPARE(r.loader.LoadImage(r.image), LoadResult::Cancelled);
    const OpenDialogSettings settings = r.rig.dialogs.opened.back();

    QtDialogs dialogs(r.rig.form.get());
    QObject scope; // a timer that never ran dies with this test
    QFileDialog* firstDialog = nullptr;
    QPointer<QCompleter> completer;
    bool completionShown = false;
    QTimer::singleShot(0, &scope, [&] {
        firstDialog = shownDialog<QFileDialog>();
        QVERIFY(firstDialog);
        // Whatever is seen here, the dialog closes.
        const auto closeAtEnd = qScopeGuard([&] { firstDialog->reject(); });
        firstDialog->selectNameFilter(firstDialog->nameFilters().value(1));
        firstDialog->setDirectory(elsewhere);
        auto* name = firstDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name && name->completer());
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("typed but never chosen"));
        // The completion list open when the dialog closes. The folder is read in the
        // background: complete until it has been.
        completer = name->completer();
        completer->setCompletionPrefix(r.rig.dir.filePath(QStringLiteral("im")));
        completionShown = QTest::qWaitFor([&] {
            completer->complete();
            return completer->popup()->isVisible();
        });
    });
    QVERIFY(!dialogs.openFile(settings));
    QVERIFY(firstDialog);
    QVERIFY(completionShown);
    QCOMPARE(firstDialog->objectName(), QStringLiteral("OpenDialogInputFile"));
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QVERIFY(completer && !completer->popup()->isVisible());
    // Qt's completer opens its list again by itself (once a folder it waited for has been
    // read) only while it serves a field.
    QCOMPARE(completer->widget(), nullptr);

    struct Seen
    {
        QFileDialog* dialog = nullptr;
        QString title;
        QString folder;
        QString selectedFilter;
        QString suffix;
        QString name;
        bool nameUndoable = true;
        bool completes = false;
        qsizetype selected = -1;
    } seen;
    QTimer::singleShot(0, &scope, [&] {
        auto* dialog = shownDialog<QFileDialog>();
        QVERIFY(dialog);
        auto closeAtEnd = qScopeGuard([&] { dialog->reject(); });
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        auto* view = dialog->findChild<QAbstractItemView*>();
        seen = {dialog,
                dialog->windowTitle(),
                dialog->directory().absolutePath(),
                dialog->selectedNameFilter(),
                dialog->defaultSuffix(),
                name->text(),
                name->isUndoAvailable(),
                name->completer() != nullptr,
                view && view->selectionModel() ? view->selectionModel()->selectedIndexes().size()
                                               : -1};
        closeAtEnd.dismiss();
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
    });
    const std::optional<OpenDialogChoice> choice = dialogs.openFile(settings);

    QCOMPARE(seen.dialog, firstDialog);
    QCOMPARE(seen.title, QStringLiteral("Wybierz plik do zaprogramowania"));
    QCOMPARE(seen.folder, r.rig.dir.path());
    QCOMPARE(seen.selectedFilter, QStringLiteral("Pliki programu (*.upg)"));
    QCOMPARE(seen.suffix, QStringLiteral("upg"));
    QCOMPARE(seen.name, QString());
    QVERIFY2(!seen.nameUndoable, "the last use's typing can be undone");
    QVERIFY2(seen.completes, "the file name has no completion while the dialog is shown");
    QCOMPARE(seen.selected, 0);
    QVERIFY(choice);
    QCOMPARE(choice->fileName, path);
    QCOMPARE(choice->filterIndex, 1);
}

void TestImageLoading::realOpenDialogHeaderKeepsOnePicture()
{
    // Every paint of the file list's header asks for its picture; a new picture each time
    // would leave a new entry in Qt's pixmap cache each time.
    TestRig rig;
    QtDialogs dialogs(rig.form.get());
    const OpenDialogSettings settings{QStringLiteral("Wybierz plik do zaprogramowania"),
                                      QStringLiteral("*.upg"),
                                      QStringLiteral("Pliki programu (*.upg)|*.upg"), 1,
                                      rig.dir.path()};
    QObject scope;
    QList<qint64> pictures;
    QStringList names;
    QStringList sourceNames;
    QTimer::singleShot(0, &scope, [&] {
        auto* dialog = shownDialog<QFileDialog>();
        QVERIFY(dialog);
        const auto closeAtEnd = qScopeGuard([&] { dialog->reject(); });
        auto* list = dialog->findChild<QTreeView*>();
        auto* source = dialog->findChild<QFileSystemModel*>();
        QVERIFY(list && source);
        for (int i = 0; i < 2; ++i) {
            const QVariant picture =
                list->model()->headerData(0, Qt::Horizontal, Qt::DecorationRole);
            pictures << picture.value<QPixmap>().cacheKey();
        }
        for (int column = 0; column < source->columnCount(); ++column) {
            names << list->model()->headerData(column, Qt::Horizontal).toString();
            sourceNames << source->headerData(column, Qt::Horizontal).toString();
        }
    });
    QVERIFY(!dialogs.openFile(settings));
    QCOMPARE(pictures.size(), 2);
    QVERIFY(pictures[0] != 0);
    QCOMPARE(pictures[1], pictures[0]);
    QCOMPARE(names, sourceNames); // the rest of the header as Qt gives it
}

void TestImageLoading::dialogSettingsAndCancel()
{
    TestRig rig;
    auto device = rig.attachBootloader(TestRig::bootloader(0, 60, 60));
    device->clearReceived();
    rig.dialogs.cancelNext();

    rig.form->programButton()->click();

    QCOMPARE(rig.dialogs.opened.size(), 1);
    const OpenDialogSettings& settings = rig.dialogs.opened[0];
    QCOMPARE(settings.title, QStringLiteral("Wybierz plik do zaprogramowania"));
    QCOMPARE(settings.defaultExt, QStringLiteral("*.upg"));
    QCOMPARE(settings.filter,
             QStringLiteral("Pliki programu (*.upg)|*.upg|Wszystkie pliki (*.*)|*.*"));
    QCOMPARE(settings.filterIndex, 1);
    QVERIFY2(settings.initialDir.isEmpty(), qPrintable(settings.initialDir));

    const QStringList log{
        kDeviceLine,
        QString(),
    };
    QCOMPARE(rig.log(), log);
    QVERIFY(device->received().empty());
    QVERIFY(rig.dialogs.messageBoxes.isEmpty());
    QVERIFY(rig.buttonsEnabled());
}

void TestImageLoading::initialFolderIsTheLastChosenFile()
{
    TestRig rig;
    rig.attachBootloader(TestRig::bootloader(0, 60, 60));
    QDir(rig.dir.path()).mkpath(QStringLiteral("a"));
    QDir(rig.dir.path()).mkpath(QStringLiteral("b"));
    const QString inA = rig.writeFile(QStringLiteral("a/first.upg"), patternImage(3));
    const QString inB = rig.writeFile(QStringLiteral("b/second.upg"), patternImage(3, 2));

    rig.dialogs.choose(inA);
    rig.form->programButton()->click();
    rig.dialogs.choose(inB, 2); // chosen under the second filter: chosen all the same
    rig.form->programButton()->click();
    rig.dialogs.cancelNext();
    rig.form->programButton()->click();
    rig.dialogs.cancelNext(); // a cancel does not forget the folder
    rig.form->programButton()->click();

    QStringList folders;
    QList<int> filters;
    for (const OpenDialogSettings& settings : rig.dialogs.opened) {
        folders << settings.initialDir;
        filters << settings.filterIndex;
    }
    const QStringList expectedFolders{
        QString(),
        rig.dir.filePath(QStringLiteral("a")),
        rig.dir.filePath(QStringLiteral("b")),
        rig.dir.filePath(QStringLiteral("b")),
    };
    QCOMPARE(folders, expectedFolders);
    // Every use offers the first filter again, whichever one was used before.
    QCOMPARE(filters, QList<int>({1, 1, 1, 1}));
}

void TestImageLoading::fileErrorsEndTheOperationWithTheErrorReport_data()
{
    QTest::addColumn<ImageFileLoader>("loader");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("node"); // made under fileName first: "fifo" or "socket"
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("report");

    const ImageFileLoader real = sessionImageLoader();
    const QStringList notOpened{
        kDeviceLine,
        QString(),
    };
    const QStringList openedThenFailed{
        kDeviceLine,
        QString(),
        kLoadStep + kDone,
    };

    const QString none;
    QTest::newRow("missing file")
        << real << QStringLiteral("missing.upg") << none << notOpened
        << QStringLiteral("File not found.");
    QTest::newRow("missing folder")
        << real << QStringLiteral("nowhere/image.upg") << none << notOpened
        << QStringLiteral("File not found.");
    QTest::newRow("no read permission")
        << unopenableImage(ImageLoadError::AccessDenied, EACCES) << QStringLiteral("locked.upg")
        << none
        << notOpened << QStringLiteral("File access denied.");
    // Nothing that is not a file of bytes is opened, so none of them can hold the window in
    // open() (a FIFO without a writer would, until something wrote to it).
    QTest::newRow("FIFO without a writer")
        << real << QStringLiteral("image.upg") << QStringLiteral("fifo") << notOpened
        << QStringLiteral("I/O error 22.");
    QTest::newRow("socket") << real << QStringLiteral("image.upg") << QStringLiteral("socket")
                            << notOpened << QStringLiteral("I/O error 22.");
    QTest::newRow("device node") << real << QStringLiteral("/dev/null") << none << notOpened
                                 << QStringLiteral("I/O error 22.");
    QTest::newRow("folder") << real << QStringLiteral(".") << none << notOpened
                            << QStringLiteral("I/O error 21.");
    QTest::newRow("read fails part-way")
        << scriptedLoader(patternImage(40), 100, EIO) << QStringLiteral("image.upg") << none
        << openedThenFailed << QStringLiteral("I/O error 5.");
    QTest::newRow("file shorter than its size")
        << scriptedLoader(patternImage(4), 10, 0) << QStringLiteral("image.upg") << none
        << openedThenFailed << QStringLiteral("Read beyond end of file.");
}

void TestImageLoading::fileErrorsEndTheOperationWithTheErrorReport()
{
    QFETCH(ImageFileLoader, loader);
    QFETCH(QString, fileName);
    QFETCH(QString, node);
    QFETCH(QStringList, log);
    QFETCH(QString, report);

    TestRig rig(TestRig::kShortTimeout, loader);
    auto device = rig.attachBootloader(TestRig::bootloader(0, 200, 200));
    device->clearReceived();
    const QString path = QDir(rig.dir.path()).filePath(fileName); // absolute names stay
    const QByteArray native = path.toLocal8Bit();
    int socketFd = -1;
    if (node == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    } else if (node == QLatin1String("socket")) {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(socketFd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(std::size_t(native.size()) < sizeof address.sun_path);
        std::copy_n(native.constData(), native.size(), address.sun_path);
        QCOMPARE(::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    rig.dialogs.choose(path);
    QStringList logAtReport;
    int barAtReport = -1;
    rig.dialogs.onMessageBox = [&] {
        logAtReport = rig.log();
        barAtReport = rig.form->progressBar()->value();
    };
    std::optional<FifoRescue> rescue;
    if (node == QLatin1String("fifo"))
        rescue.emplace(native);

    rig.form->programButton()->click();

    if (socketFd >= 0)
        ::close(socketFd);
    QVERIFY2(!rescue || !rescue->rescued(), "the window waited in open() until a writer came");
    QCOMPARE(rig.dialogs.messageBoxes.size(), 1);
    QCOMPARE(rig.dialogs.messageBoxes[0].text, report);
    QCOMPARE(rig.dialogs.messageBoxes[0].caption, kApplicationTitle);
    QCOMPARE(rig.dialogs.messageBoxes[0].icon, Dialogs::Icon::Error);
    // The step has ended in the log before the report comes up, and nothing follows it.
    QCOMPARE(logAtReport, log);
    QCOMPARE(rig.log(), log);
    // However far loading got, the bar is back at its start when the report comes up.
    QCOMPARE(barAtReport, 0);
    QCOMPARE(rig.form->progressBar()->value(), 0);
    QVERIFY(device->received().empty());
    QVERIFY(!rig.form->operationRunning());
    QVERIFY(rig.buttonsEnabled());
}

void TestImageLoading::closingTheWindowStopsTheLoading()
{
    // The bar steps every 600 bytes.
    const QByteArray content = patternImage(60000);
    std::uint64_t loaded = 0;
    std::optional<std::uint64_t> loadedAtClose;
    TestRig rig(TestRig::kShortTimeout,
                watchedLoader(sessionImageLoader(),
                              {{}, [&](std::uint64_t bytes) { loaded = bytes; }}));
    auto device = rig.attachBootloader(TestRig::bootloader(0, 60000, 60000));
    device->clearReceived();
    rig.dialogs.choose(rig.writeFile(QStringLiteral("image.upg"), content));
    QObject scope;
    connect(rig.form->progressBar(), &QProgressBar::valueChanged, &scope, [&](int value) {
        if (value == 1 && !loadedAtClose) {
            loadedAtClose = loaded;
            rig.form->close();
        }
    });

    rig.form->programButton()->click();

    QVERIFY(loadedAtClose && *loadedAtClose > 0);
    QVERIFY(!rig.form->isVisible());
    QCOMPARE(loaded, *loadedAtClose);
    // The step under way is left as it was: nothing is written after the close.
    const QStringList log{
        kDeviceLine,
        QString(),
        kLoadStep,
    };
    QCOMPARE(rig.log(), log);
    QVERIFY(rig.form->programming().imageSize() == 0);
    QVERIFY(rig.dialogs.messageBoxes.isEmpty());
    QVERIFY(device->received().empty());
}

void TestImageLoading::closingTheWindowAtTheEmptyFileMessage()
{
    TestRig rig;
    auto device = rig.attachBootloader(TestRig::bootloader(0, 100, 100));
    device->clearReceived();
    rig.dialogs.choose(rig.writeFile(QStringLiteral("empty.upg"), {}));
    rig.dialogs.onMessageBox = [&] { rig.form->close(); };

    rig.form->programButton()->click();

    QCOMPARE(rig.dialogs.messageBoxes.size(), 1);
    QVERIFY(!rig.form->isVisible());
    // The step's end is not written after the close.
    const QStringList log{
        kDeviceLine,
        QString(),
    };
    QCOMPARE(rig.log(), log);
    QVERIFY(device->received().empty());
}

void TestImageLoading::realFileWithoutReadPermission()
{
    ImageFileLoader loader = sessionImageLoader();
    if (::geteuid() == 0) {
        if (!EffectiveUser(kNobody).ok())
            QSKIP("running as root without the right to act as another user");
        loader = [](const QString& path, std::uint64_t sizeLimit, ImageLoadObserver& observer) {
            EffectiveUser nobody(kNobody);
            return loadImageFile(path, sizeLimit, observer);
        };
    }
    TestRig rig(TestRig::kShortTimeout, loader);
    auto device = rig.attachBootloader(TestRig::bootloader(0, 60, 60));
    device->clearReceived();
    const QString path = rig.writeFile(QStringLiteral("locked.upg"), patternImage(16));
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    rig.dialogs.choose(path);

    rig.form->programButton()->click();

    QCOMPARE(rig.dialogs.messageBoxes.size(), 1);
    QCOMPARE(rig.dialogs.messageBoxes[0].text, QStringLiteral("File access denied."));
    QCOMPARE(rig.dialogs.messageBoxes[0].caption, kApplicationTitle);
    const QStringList log{
        kDeviceLine,
        QString(),
    };
    QCOMPARE(rig.log(), log);
    QVERIFY(device->received().empty());
    QVERIFY(rig.buttonsEnabled());
}

void TestImageLoading::buttonsAfterErrorReportFollowTheAttachment()
{
    // The device goes while the file is read, then the read fails.
    TestRig* current = nullptr;
    std::shared_ptr<VirtualDevice> device;
    auto unplug = [&] {
        current->backend.unplug(device);
        QVERIFY(QTest::qWaitFor([&] { return !current->form->link().attached(); }));
    };
    TestRig rig(TestRig::kShortTimeout, scriptedLoader(patternImage(40), 100, EIO, unplug));
    current = &rig;
    device = rig.attachBootloader(TestRig::bootloader(0, 200, 200));
    rig.dialogs.choose(rig.dir.filePath(QStringLiteral("image.upg")));
    bool enabledAtReport = true;
    rig.dialogs.onMessageBox = [&] { enabledAtReport = !rig.buttonsDisabled(); };

    rig.form->programButton()->click();

    QCOMPARE(rig.dialogs.messageBoxes.size(), 1);
    QCOMPARE(rig.dialogs.messageBoxes[0].text, QStringLiteral("I/O error 5."));
    // The release cleared the log; the step's end still lands in it.
    const QStringList log{
        kDone,
    };
    QCOMPARE(rig.log(), log);
    QVERIFY(!enabledAtReport);
    QVERIFY(rig.buttonsDisabled());

    // And a device attached afterwards gets them back.
    rig.attachBootloader();
    QVERIFY(rig.buttonsEnabled());
}

void TestImageLoading::deviceAdoptedDuringLoadingLeavesButtonsDisabled()
{
    TestRig rig;
    auto device = rig.attachBootloader(TestRig::bootloader(0, 60, 60));
    rig.dialogs.choose(rig.writeFile(QStringLiteral("empty.upg"), {}));
    bool released = false;
    bool adopted = false;
    bool disabledAfterAdoption = false;
    // The empty-file message box lets events in while the operation runs.
    rig.dialogs.onMessageBox = [&] {
        rig.backend.unplug(device);
        released = QTest::qWaitFor([&] { return !rig.form->link().attached(); });
        rig.backend.replug(*device);
        adopted = QTest::qWaitFor([&] {
            return rig.form->link().attached() && rig.form->link().FlagInfo() == 1;
        });
        disabledAfterAdoption = rig.buttonsDisabled() && rig.form->operationRunning();
    };

    rig.form->programButton()->click();

    QVERIFY(released);
    QVERIFY(adopted);
    QVERIFY(disabledAfterAdoption);
    QVERIFY(!rig.form->operationRunning());
    QVERIFY(rig.buttonsEnabled());
}

void TestImageLoading::fileGrowingPastTheLimitWhileLoadingIsRefused()
{
    // With ImageStart 0 the bootloader takes 65,580 bytes. The file has that many when it is
    // opened; another program appends to it while the first 64 KiB are taken in.
    const QString kTooLarge = QStringLiteral("Plik jest za duży dla bootloadera.");
    const QString kAborted = QStringLiteral("PRZERWANO.");
    QString path;
    TestRig rig(TestRig::kShortTimeout,
                watchedLoader(sessionImageLoader(), {[&] {
                                                         QFile file(path);
                                                         QVERIFY(file.open(QIODevice::Append));
                                                         file.write(patternImage(100, 3));
                                                     },
                                                     {}}));
    auto device = rig.attachBootloader(TestRig::bootloader(0, 60, 60));
    device->clearReceived();
    path = rig.writeFile(QStringLiteral("image.upg"), patternImage(protocol::kMaxTransfer));
    rig.dialogs.choose(path);

    rig.form->programButton()->click();

    // The step ends as after a read error, then the refusal closes the run.
    const QStringList log{
        kDeviceLine, QString(), kLoadStep + kDone, kTooLarge, kAborted,
    };
    QCOMPARE(rig.log(), log);
    QVERIFY(rig.dialogs.messageBoxes.isEmpty());
    QCOMPARE(rig.form->progressBar()->value(), 0);
    QVERIFY(device->received().empty());
    QCOMPARE(rig.form->programming().imageSize(), std::size_t(0));
    QVERIFY(rig.buttonsEnabled());
}

QTEST_MAIN(TestImageLoading)
#include "test_image_loading.moc"
