// For the few small functions of the hot path that the compiler would
// otherwise call out of line.
#pragma once

#if defined(__GNUC__)
#define CRM_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define CRM_ALWAYS_INLINE inline
#endif
