// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The real window, offscreen, over the virtual bootloader, with scripted dialogs and a short
// reply timeout. Every behaviour test drives the program through this.

#include "ApplicationSetup.h"
#include "BootLoaderMain.h"
#include "ScriptedDialogs.h"
#include "ScriptedImageLoad.h"
#include "VirtualHidBackend.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestRig
{
public:
    static constexpr std::chrono::milliseconds kShortTimeout{300};

    explicit TestRig(std::chrono::milliseconds timeout = kShortTimeout,
                     ImageFileLoader loader = sessionImageLoader())
    {
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            setUpApplication(*application);
        form = std::make_unique<TForm1>(controller, dialogs, DeviceSelector{}, timeout,
                                        std::move(loader));
        form->show();
    }
    ~TestRig()
    {
        if (form->isVisible())
            form->close();
    }

    // A bootloader answering with these device values, already adopted when this returns.
    std::shared_ptr<VirtualDevice> attachBootloader(VirtualDeviceConfig config = {})
    {
        auto device = backend.plug(std::move(config));
        const bool ok = QTest::qWaitFor([&] { return form->link().attached() &&
                                                     form->programButton()->isEnabled(); }, 5000);
        if (!ok)
            qWarning("bootloader was not adopted");
        return device;
    }
    static VirtualDeviceConfig bootloader(std::uint32_t imageStart, std::uint32_t readLength,
                                          std::uint32_t verifyEnd)
    {
        VirtualDeviceConfig config;
        config.info = {imageStart, readLength, verifyEnd};
        return config;
    }

    // Lets the event loop run until the controller has looked at the device list again.
    void settle(int ms = 50) { QTest::qWait(ms); }

    QStringList log() const { return form->statusLog().lines(); }
    bool buttonsEnabled() const
    {
        return form->programButton()->isEnabled() && form->eraseButton()->isEnabled();
    }
    bool buttonsDisabled() const
    {
        return !form->programButton()->isEnabled() && !form->eraseButton()->isEnabled();
    }

    // Writes an image file into the rig's temporary folder.
    QString writeFile(const QString& name, const QByteArray& bytes);

    VirtualHidBackend backend;
    HidCtl controller{backend};
    ScriptedDialogs dialogs;
    std::unique_ptr<TForm1> form;
    QTemporaryDir dir;
};

// A deterministic image of `size` bytes.
QByteArray patternImage(std::size_t size, unsigned seed = 1);
