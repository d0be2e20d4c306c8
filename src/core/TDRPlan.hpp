#pragma once
// The one FFTW plan of the TDR transform, shared by every caller. FFTW's planner is not
// thread-safe, so every planner call goes through one lock here; executing a plan on arrays
// of the caller's own (fftw_execute_dft) is, so computations on any thread share the plan.
//
// A quick (estimated) plan is made on first use. A measured plan runs the transform about
// twice as fast but takes seconds to find; measure() finds it once and saves FFTW's wisdom,
// from which later runs make it at once.
#include <fftw3.h>
#include <string>

namespace TDRPlan {

inline constexpr int LENGTH = 16384;

// The best plan made so far for a LENGTH-point inverse transform, out of place, on arrays
// from fftw_alloc_complex. Never destroyed.
fftw_plan current();

// Reads wisdom saved by an earlier measure(); if it holds the measured plan, current() uses
// it from now on. False when the file is absent, too large, unreadable or of no use.
bool loadWisdom(const std::string& path);

// Finds the measured plan (seconds on the first run, at once with wisdom) and makes it
// current; then, if path is not empty, writes the wisdom there (temporary file, then
// renamed). False when the wisdom could not be written.
bool measure(const std::string& path);

// measure() on a thread of its own; computations use the quick plan until it is done.
void measureInBackground(const std::string& path);

// True once current() is a measured plan.
bool measured();

// A quick plan for a transform of another length (sign FFTW_FORWARD or FFTW_BACKWARD), out of
// place, on arrays from fftw_alloc_complex; made once per length and sign under the same
// planner lock, never destroyed.
fftw_plan planFor(int length, int sign);

} // namespace TDRPlan
