#pragma once
// On x86 CPUs with AVX, code that leaves the upper halves of the vector registers dirty (seen
// after Qt's painting) makes every later SSE instruction wait on them: the per-point loops
// of a chart then run some thirty times slower. Clearing that state first (vzeroupper)
// costs one instruction; elsewhere it does nothing.
void clearVectorUpperState();
