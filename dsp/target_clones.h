// SPDX-License-Identifier: Apache-2.0
// Functions built twice, for AVX2/FMA (x86-64-v3) and for baseline x86-64,
// the one to run picked at load time (GCC target_clones). Not in sanitizer
// builds, whose runtimes start after the clone resolvers run, and not with
// clang (the fuzz build), which spells neither the attribute nor the
// sanitizer macros the same way.
#pragma once

#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) &&                           \
    !defined(__SANITIZE_ADDRESS__)
#define LC_TARGET_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define LC_TARGET_CLONES
#endif
