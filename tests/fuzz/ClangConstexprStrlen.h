// Force-included into every file of the clang fuzz tree. GCC folds strlen()
// of a literal at compile time, so `constexpr QLatin1String name("...")`
// compiles there; clang folds only its builtin. Calls go to the builtin here,
// which is the same function at run time.
#pragma once
#include <string.h>
#ifdef __cplusplus
#include <cstring>
#endif
#define strlen(s) __builtin_strlen(s)
