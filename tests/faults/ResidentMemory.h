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

// Resident memory in KiB once the allocator has given back what it merely keeps in its free
// lists: what is left is what the program holds (or has lost). -1 when it cannot be read.
long residentKiB();
