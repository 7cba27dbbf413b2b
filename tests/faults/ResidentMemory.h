// SPDX-FileCopyrightText: 2026 ZELMORA BootLoader developers
// SPDX-License-Identifier: Apache-2.0

#pragma once
// Resident memory of this process, as the soak runs measure it.

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// What resident memory may grow by once a long session has warmed up.
inline constexpr long kGrowthGoalKiB = 1024;

// Resident memory in KiB once the allocator has given back what it merely keeps in its free
// lists: what is left is what the program holds (or has lost). -1 when it cannot be read.
long residentKiB();

// Appended to a figure of growth: a sanitizer build holds freed memory in quarantine, so its
// growth is no measure of the program.
const char* growthNote();

// Whether `growthKiB` meets the goal; says so on standard output when it does not. Always
// true in a sanitizer build.
bool growthMeetsGoal(long growthKiB);
