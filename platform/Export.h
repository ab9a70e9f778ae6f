// Symbol visibility for the shared library. The library is built with hidden
// visibility; everything a client may call is marked MORVEX_EXPORT.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define MORVEX_EXPORT __attribute__((visibility("default")))
#else
#define MORVEX_EXPORT
#endif
