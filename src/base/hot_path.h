// For the few small functions of the hot path that the compiler would
// otherwise call out of line.
#pragma once

#if defined(__GNUC__)
#define CRM_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define CRM_ALWAYS_INLINE inline
#endif

// For a hot function of its own, that the compiler would otherwise inline
// into a caller it makes slower.
#if defined(__GNUC__)
#define CRM_NO_INLINE __attribute__((noinline))
#else
#define CRM_NO_INLINE
#endif

// For the rare paths (long texts) kept out of the hot functions they hang off.
#if defined(__GNUC__)
#define CRM_OUT_OF_LINE __attribute__((noinline, cold))
#else
#define CRM_OUT_OF_LINE
#endif
