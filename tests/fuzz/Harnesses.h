// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// The fuzz harnesses, kept apart from libFuzzer's entry points so that the same code
// also replays the committed corpora and every input that once found a fault in the ordinary
// test builds (fuzz_replay).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Creates the application object the harnesses need (offscreen, once per process).
void setUpFuzzApplication(int& argc, char** argv);

// DeviceData and the protocol's decoding on arbitrary payloads, sizes and report bytes.
int fuzzDeviceData(const std::uint8_t* data, std::size_t size);

// A whole programming run through the real window, the device's behaviour scripted by the
// input: which replies come, with what codes, lengths and data, and when it goes away.
int fuzzProgrammingRun(const std::uint8_t* data, std::size_t size);

// zelmora-flash's command line, and file names made from what a device reports.
int fuzzCommandLine(const std::uint8_t* data, std::size_t size);

// A broken rule is a finding: say which, then abort so that the fuzzer keeps the input.
#define FUZZ_CHECK(condition, ...)                                                           \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "rule broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::fprintf(stderr, __VA_ARGS__);                                               \
            std::fprintf(stderr, "\n");                                                      \
            std::abort();                                                                    \
        }                                                                                    \
    } while (false)
