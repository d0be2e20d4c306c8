#pragma once
// Time-domain reflectometry of a reflection sweep: the Blackman-windowed S11 list transformed
// to the impulse response (16384-point inverse DFT, point 0 taken as bin 0), its running sums
// (the step response), the impedance profile, the round-trip distance of every sample for a
// cable's velocity factor, and the cable length at the strongest reflection.
#include "core/RFTools.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TDR {

inline constexpr size_t N = 16384;               // transform length
inline constexpr size_t STEP_LENGTH = 2 * N - 1; // full convolution of td with N ones

enum class Status {
    Ok,
    TooFewPoints,    // fewer than two points
    InvalidVelocity, // not a finite factor in (0, 1]
    ZeroSpan,        // the first frequency step is not positive
    NotFinite,       // a transformed value is infinite or not a number
};

// What the strongest reflection says about a cable's length. The transform repeats every
// 1/Δf, so a causal reflection lands at its own distance anywhere on the axis; but the window's
// main lobe spreads every reflection over `resolution` on either side, so one closer to the port
// than that merges with the port's own response (and may peak at the end of the axis, at a
// negative time wrapped around); and a peak that hardly stands out of the rest is noise.
struct LengthEstimate {
    enum class Kind {
        Length,        // a distinct peak, resolved from the port at both ends of the axis
        TooFewPoints,  // the main lobe leaves no room on the axis
        NoReflection,  // nothing stands out of the response
        SpanTooNarrow, // the strongest reflection lies within the resolution of the port
    };
    Kind kind = Kind::NoReflection;
    double length = 0.0;     // one-way metres at the peak, rounded to 3 decimals; Length only
    double bin = 0.0;        // one distance bin, one way: the step in which length is given
    double resolution = 0.0; // one-way metres within which a reflection merges with the port's
    // One-way metres by which two equal reflections must lie apart to show as two peaks: the
    // window's main lobe at half its height, c·v/(2·span) wide per bin of the sweep.
    double separation = 0.0;
    std::string reason; // why there is no length, for every kind but Length
};

struct Result {
    std::vector<double> td;              // N magnitudes of the impulse response
    std::vector<double> step_response;   // STEP_LENGTH values
    std::vector<double> step_response_Z; // STEP_LENGTH impedances in ohm (inf at s = 1)
    std::vector<double> distance_axis;   // N round-trip distances in metres
    size_t peak = 0;                     // first index of the largest td value
    double length = 0.0;                 // one-way metres at the peak, rounded to 3 decimals
    LengthEstimate estimate;             // whether length is a cable length: shown in its place
};

// The computation with its workspace: aligned transform arrays and the window of the last
// point count, reused from one update to the next. One per thread of use; the FFTW plan
// behind it is shared (TDRPlan).
class Transform {
public:
    Transform();
    ~Transform();
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    // Fills result (sized once, then overwritten in place) and returns Ok; on any other status
    // result is left as it was. Points beyond the first N take no part in the transform, yet
    // the window spans all of them.
    Status compute(const Datapoints& s11, double velocityFactor, Result& result);

private:
    void prepareWindow(size_t points);
    LengthEstimate estimate(const Result& result, size_t points, double velocityFactor);

    void* in_ = nullptr;  // fftw_complex[N]
    void* out_ = nullptr; // fftw_complex[N]
    size_t dirty_ = 0;    // inputs from here on are zero
    size_t windowPoints_ = 0;
    std::vector<double> window_;
    std::vector<double> scratch_; // for the median of the response
};

bool usableVelocityFactor(double factor);

struct CableType {
    const char* name; // UTF-8, the factor in parentheses at its end
    double factor;
};
// The cable types the TDR window offers, in its order.
const std::vector<CableType>& cableTypes();
// The factor of a cable type named by its whole text or by the text before the factor in
// parentheses ("RG316"), in any letter case; none for an unknown name.
std::optional<double> cableFactor(std::string_view name);

struct FeetInches {
    int64_t feet = 0;
    double inches = 0.0; // rounded to 1 decimal; may read 12.0 when the fraction rounds up
};
FeetInches feetAndInches(double metres);

// "12.345m (40ft 6.0in)": the TDR window's form.
std::string lengthText(double metres);
// "12.345 m": the main window's form.
std::string shortLengthText(double metres);
// The TDR window's and the command line's text: lengthText, the resolution (the separation
// of two faults) and the step of the figure ("12.345m (40ft 6.0in), resolution 258 mm, step
// 671 µm"), or "no cable length: " and the reason.
std::string estimateText(const LengthEstimate& estimate);

} // namespace TDR
