#pragma once
// How a benchmark run stops when something is wrong: a run that did not end as it should ends
// the program with status 2 and no table; set-up waits have a limit.

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

[[noreturn]] inline void fail(const std::string& what)
{
    std::fprintf(stderr, "bl_bench: %s\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(2);
}

// Sleeps in the event loop, looking every few milliseconds, until `done` holds; fails after
// `limit`.
template <class Predicate>
void waitFor(Predicate done, std::chrono::milliseconds limit, const char* what)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || std::chrono::steady_clock::now() >= deadline)
            loop.quit();
    });
    poll.start(std::chrono::milliseconds(5));
    if (!done())
        loop.exec();
    if (!done())
        fail(what);
}

} // namespace bench
