#pragma once
// Time gating of a swept parameter: keep (bandpass) or remove (bandstop) what its time-domain
// response holds between a start and a stop time, on the time axis of the TDR (bin 0 at the
// first frequency; the response repeats every 1 / frequency step).
//
// The sweep is windowed, transformed (zero-padded to at least twice its length, so the
// gate's spread runs into empty bins instead of wrapping onto the other band edge), multiplied
// by a gate whose edges rise and fall as sin² over the window's main lobe (so they do not
// ring), and transformed back. The result is divided by what the same steps make of a
// reflection at the gate's centre: that undoes the window and the gate's own loss, so the
// middle of the band is exact and the edges as good as the data allow. A bandstop gate gives
// the data less the bandpass result: the two add up to the data.
#include "core/RFTools.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TimeGate {

enum class Window { Kaiser, Hann, Hamming, Blackman, Rectangular };

// "kaiser" (β = 6, the default), "hann", "hamming", "blackman", "rectangular"; any letter case.
std::optional<Window> windowNamed(std::string_view name);
const char* windowName(Window window);
// "kaiser, hann, hamming, blackman, rectangular"
std::string windowNames();

struct Gate {
    double start = 0.0; // s
    double stop = 0.0;  // s
    bool bandstop = false;
    Window window = Window::Kaiser;
    friend bool operator==(const Gate&, const Gate&) = default;
};

// The round-trip time of a reflection at this one-way distance along a cable.
double timeOfDistance(double oneWayMetres, double velocityFactor);

inline constexpr size_t MIN_POINTS = 8;

// The sweep's time range, 0 to 1 / frequency step; ValueError when the data cannot be gated
// (fewer than MIN_POINTS points, frequencies not evenly spaced and ascending).
double timeRange(const Datapoints& data);

// The gated data, on the same frequencies. ValueError when the data cannot be gated, the stop
// is not after the start, or the gate does not lie within the time range.
Datapoints gate(const Datapoints& data, const Gate& gate);

// The same with its workspace kept: transform arrays and the normalisation of the last gate,
// reused while the point count, step and gate stay (the parameters of one file, or every pass
// of a sweep). One per thread of use.
class Gating {
public:
    Gating();
    ~Gating();
    Gating(const Gating&) = delete;
    Gating& operator=(const Gating&) = delete;

    void apply(const Datapoints& data, const Gate& gate, Datapoints& out);

private:
    void prepare(size_t points, double step, const Gate& gate);
    // The gated, padded transform of in_ (points values) into out_.
    void gated(size_t points);

    void* in_ = nullptr;  // fftw_complex[n_]
    void* out_ = nullptr; // fftw_complex[n_]
    size_t n_ = 0;
    std::vector<double> window_;
    std::vector<double> shape_; // the gate over the n_ time bins
    std::vector<Complex> norm_; // the reference's response, per point
    size_t points_ = 0;
    double step_ = 0.0;
    Gate gate_;
};

} // namespace TimeGate
