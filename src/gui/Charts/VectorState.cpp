/*
 * Clears the vector state where GCC or Clang builds for x86, asking the CPU for AVX only once.
 */
#include "gui/Charts/VectorState.hpp"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
namespace {
// The attribute allows the AVX instruction in this function alone, so the caller must check the
// CPU first.
__attribute__((target("avx"))) void zeroUpper() {
    __builtin_ia32_vzeroupper();
}
} // namespace

void clearVectorUpperState() {
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) {
        zeroUpper();
    }
}
#else
void clearVectorUpperState() {}
#endif
