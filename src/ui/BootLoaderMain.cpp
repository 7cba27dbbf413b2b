// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#include "BootLoaderMain.h"

#include "AcceleratorKeyFilter.h"
#include "ApplicationSetup.h"
#include "EnterKeyFilter.h"
#include "EraseOperation.h"
#include "ErrorReport.h"
#include "PlainProgressBar.h"
#include "StatusLogView.h"
#include "TransparentImage.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace {
constexpr QSize kClientSize{489, 181};
constexpr int kLogMargin = 1;
} // namespace

TForm1::TForm1(HidCtl& controller, Dialogs& dialogs, DeviceSelector selector,
               std::chrono::milliseconds replyTimeout, ImageFileLoader loader, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      dialogs_(dialogs), HidCtl_(controller),
      link_(HidCtl_, log_, std::move(selector), replyTimeout),
      pacer_(*(ProgressBar = new PlainProgressBar(this))), OpenDialogInputFile(dialogs),
      loader_(OpenDialogInputFile, dialogs, log_, pacer_, events_, std::move(loader),
              [this] { return link_.terminating(); }),
      context_{link_, log_, pacer_, events_}, program_(context_, loader_)
{
    setObjectName(QStringLiteral("Form1"));
    createControls();
    connect(&link_, &BootLoaderLink::attachmentChanged, this, &TForm1::onAttachmentChanged);
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::createControls()
{
    setFixedSize(kClientSize);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    // Where MS Sans Serif is missing, a sans serif of about its line height comes next, so
    // that a whole run still fits the status log without scrolling; fontconfig's own choice
    // (often Noto Sans, a taller face) would not.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);

    auto button = [this](const char* name, const QString& caption, QRect geometry) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(geometry);
        return b;
    };
    BT_Program = button("BT_Program", QStringLiteral("&Programowanie"), {8, 3, 87, 21});
    BT_Erase = button("BT_Erase", QStringLiteral("&Kasowanie"), {8, 27, 87, 21});
    BT_Zamknij = button("BT_Zamknij", QStringLiteral("&Zamknij"), {104, 3, 87, 21});
    BT_Program->setEnabled(false);
    BT_Erase->setEnabled(false);
    connect(BT_Program, &QPushButton::clicked, this, &TForm1::BT_ProgramClick);
    connect(BT_Erase, &QPushButton::clicked, this, &TForm1::BT_EraseClick);
    connect(BT_Zamknij, &QPushButton::clicked, this, &TForm1::BT_ZamknijClick);

    Image1 = new TransparentImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(289, 0, 199, 53);
    Image1->setPictureFile(QStringLiteral(":/resources/logo.bmp"));

    // The bar and the log sit on the bottom edge, the log lowest.
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(0, 55, kClientSize.width(), 16);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    ProgressBar->hide();

    MEM_StatusUsb = new QPlainTextEdit(this);
    MEM_StatusUsb->setObjectName(QStringLiteral("MEM_StatusUsb"));
    MEM_StatusUsb->setGeometry(0, 71, kClientSize.width(), 110);
    MEM_StatusUsb->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MEM_StatusUsb->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MEM_StatusUsb->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A whole run writes eight lines, and the log is meant to show them all at once, the
    // device line included. The 11-pixel font's lines are 13 pixels high: Qt's default margin
    // of 4 pixels (counted twice below the last line) leaves room for seven.
    MEM_StatusUsb->document()->setDocumentMargin(kLogMargin);
    // The log is for reading and notes: Tab moves on to the next control, as everywhere else
    // in the window, instead of typing a tab character.
    MEM_StatusUsb->setTabChangesFocus(true);
    logView_ = new StatusLogView(log_, *MEM_StatusUsb, this);
    auto* accelerators = new AcceleratorKeyFilter({BT_Program, BT_Erase, BT_Zamknij}, this);
    accelerators->watch(*MEM_StatusUsb);
    auto* enter = new EnterKeyFilter(this);
    for (QPushButton* b : {BT_Program, BT_Erase, BT_Zamknij})
        enter->watch(*b);
}

void TForm1::FormCreate()
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TForm1::onAttachmentChanged(bool attached)
{
    if (attached) {
        ProgressBar->setValue(0);
        ProgressBar->show();
    } else {
        ProgressBar->hide();
    }
    updateActionButtons();
}

void TForm1::updateActionButtons()
{
    // While an operation runs no second one may start, whatever is plugged in meanwhile.
    const bool enabled = link_.attached() && !link_.operationRunning();
    BT_Program->setEnabled(enabled);
    BT_Erase->setEnabled(enabled);
}

template <class Operation> void TForm1::runOperation(Operation&& operation)
{
    if (!link_.beginOperation())
        return;
    updateActionButtons();
    QString failure;
    try {
        failure = operation();
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    }
    link_.endOperation();
    updateActionButtons();
    if (!failure.isNull() && !link_.terminating())
        showErrorReport(failure);
}

void TForm1::showErrorReport(const QString& message)
{
    dialogs_.messageBox(errorReportText(message), QGuiApplication::applicationDisplayName(),
                        Dialogs::Icon::Error);
}

void TForm1::BT_ProgramClick()
{
    runOperation([this] { return program_.run(); });
}

void TForm1::BT_EraseClick()
{
    runOperation([this] {
        runErase(context_);
        return QString();
    });
}

void TForm1::BT_ZamknijClick()
{
    close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TForm1::FormClose()
{
    if (link_.terminating())
        return;
    // Ends any wait at once; an operation still running unwinds at its next step.
    link_.close();
    program_.clear();
}
