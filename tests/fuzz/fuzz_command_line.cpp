// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

// libFuzzer entry for zelmora-flash's command line and read-out file names.
#include "Harnesses.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setUpFuzzApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzzCommandLine(data, size);
}
