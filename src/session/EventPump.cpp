#include "EventPump.h"

#include <QCoreApplication>

void EventPump::pump()
{
    if (unlooked_ > 0) {
        --unlooked_;
        return;
    }
    unlooked_ = kUnitsBetweenLooks;
    if (std::chrono::steady_clock::now() - last_ >= interval_)
        pumpNow();
}

void EventPump::pumpNow()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    last_ = std::chrono::steady_clock::now();
}
