// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The program's one window: two action buttons, the close button, the logo, the progress bar
// and the status log, with the window's side of the link and the operations behind them. The
// device controller comes from main; the device's session from the link, once one is adopted.
// The window builds no device objects: it holds widgets, their handlers, and the adaptors that
// turn the session's progress and results into the log lines and the bar.

#include "BootLoaderLink.h"
#include "DeviceSelector.h"
#include "Dialogs.h"
#include "EventPump.h"
#include "HidCtl.h"
#include "LoadStep.h"
#include "ProgramOperation.h"
#include "ProgressPacer.h"
#include "StatusLog.h"

#include <QWidget>

#include <chrono>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class StatusLogView;
class TransparentImage;

class TForm1 : public QWidget
{
    Q_OBJECT
public:
    TForm1(HidCtl& controller, Dialogs& dialogs, DeviceSelector selector = {},
           std::chrono::milliseconds replyTimeout = BootLoaderLink::kReplyTimeout,
           ImageFileLoader loader = sessionImageLoader(), QWidget* parent = nullptr);
    ~TForm1() override;

    // The controls, for whoever drives or watches the window (the demo, tests, benchmarks).
    QPushButton* programButton() const { return BT_Program; }
    QPushButton* eraseButton() const { return BT_Erase; }
    QPushButton* closeButton() const { return BT_Zamknij; }
    TransparentImage* logo() const { return Image1; }
    QProgressBar* progressBar() const { return ProgressBar; }
    QPlainTextEdit* statusMemo() const { return MEM_StatusUsb; }

    StatusLog& statusLog() { return log_; }
    BootLoaderLink& link() { return link_; }
    HidCtl& controller() { return HidCtl_; }
    OpenDialog& openDialog() { return OpenDialogInputFile; }
    ProgressPacer& progress() { return pacer_; }
    ProgramOperation& programming() { return program_; }
    bool operationRunning() const { return link_.operationRunning(); }
    // Another observer of the stages of every erase and programming run (nullptr: none).
    void setProgressWatcher(ProgressObserver* watcher) { context_.watcher = watcher; }

    void BT_ProgramClick();
    void BT_EraseClick();
    void BT_ZamknijClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void createControls();
    void onAttachmentChanged(bool attached);
    void updateActionButtons();
    template <class Operation> void runOperation(Operation&& operation);
    void showErrorReport(const QString& message);

    QPushButton* BT_Program = nullptr;
    QPushButton* BT_Erase = nullptr;
    QPushButton* BT_Zamknij = nullptr;
    TransparentImage* Image1 = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPlainTextEdit* MEM_StatusUsb = nullptr;
    Dialogs& dialogs_;
    StatusLog log_;
    StatusLogView* logView_ = nullptr;
    HidCtl& HidCtl_;
    BootLoaderLink link_;
    ProgressPacer pacer_;
    EventPump events_;
    OpenDialog OpenDialogInputFile;
    LoadStep loader_;
    OperationContext context_;
    ProgramOperation program_;
};
