// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// How a benchmark run stops when something is wrong: a run that did not end as it should ends
// the program with status 2 and no table; set-up waits have a limit.

#include "Exchange.h"
#include "Protocol.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

namespace bench {

// The bare loop the benchmarks hold the program against: the reports of a programming run (one
// erase, the image written and read back in whole-report chunks) through `link`'s SendReport,
// and nothing else. Returns how many were answered.
template <class Link>
std::size_t sendBareExchange(Link& link, std::span<const std::uint8_t> image)
{
    const protocol::ChunkPlan plan(image.size());
    std::size_t answered = 0;
    auto count = [&](Exchange e) { answered += e == Exchange::Answered ? 1 : 0; };
    count(link.SendReport(protocol::buildCommand(protocol::CommandCode::CMD_Erase),
                          ReplyFlag::Erase));
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const protocol::Chunk c = plan[i];
        count(link.SendReport(protocol::buildWrite(c.offset, image.subspan(c.offset, c.count)),
                              ReplyFlag::Write));
    }
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const protocol::Chunk c = plan[i];
        count(link.SendReport(protocol::buildRead(c.offset, c.count), ReplyFlag::Read));
    }
    return answered;
}

// A pseudo-random image: a chunk written to or read back from the wrong place does not
// match by chance.
inline QByteArray patternImage(std::size_t size)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    std::uint32_t x = 0x2545F491u;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = char(x >> 24);
    }
    return bytes;
}

[[noreturn]] inline void fail(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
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

// The options every benchmark program takes: --repetitions N and --only KIND (one kind of run,
// repeated, for a profiler). Anything else prints the usage line and ends the program with
// status 2.
struct BenchArguments
{
    int repetitions = 5;
    QString only;
};
inline BenchArguments benchArguments(const char* program, const char* kinds, int repetitions)
{
    BenchArguments parsed{repetitions, {}};
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--repetitions") && i + 1 < args.size()) {
            parsed.repetitions = std::max(1, args[++i].toInt());
        } else if (args[i] == QStringLiteral("--only") && i + 1 < args.size()) {
            parsed.only = args[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--repetitions N] [--only %s]\n"
                         "  --only repeats one kind of run and prints its times, for a profiler\n",
                         program, kinds);
            std::fflush(stderr);
            std::_Exit(2);
        }
    }
    return parsed;
}

} // namespace bench
