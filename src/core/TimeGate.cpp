/*
 * Gates a frequency sweep in the time domain and gives it back on the same frequencies. apply()
 * checks the data and the gate, has prepare() bring the workspace up to date, loads the windowed
 * sweep into in_ and runs gated(), which goes to time bins, multiplies by shape_ and returns to
 * frequency, again in in_. prepare() sends a synthetic reflection through the same gated() to
 * obtain norm_, by which apply() divides. Since in_ serves the reference and the data in turn,
 * prepare() must finish before the sweep is loaded.
 */
#include "core/TimeGate.hpp"

#include "core/Errors.hpp"
#include "core/SITools.hpp"
#include "core/TDRPlan.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <numbers>

namespace TimeGate {

namespace {

constexpr double PI = std::numbers::pi;
constexpr double KAISER_BETA = 6.0;

struct WindowSpec {
    Window window;
    const char* name;
    double lobe; // half the main lobe (to its first zero), in bins
};

// Rows stand in the order of the Window enumerators, because specOf() indexes by the enumerator's
// value.
const std::array<WindowSpec, 5> WINDOWS{{
    {Window::Kaiser, "kaiser", 2.1566}, // sqrt(1 + (β/π)²)
    {Window::Hann, "hann", 2.0},
    {Window::Hamming, "hamming", 2.0},
    {Window::Blackman, "blackman", 3.0},
    {Window::Rectangular, "rectangular", 1.0},
}};

const WindowSpec& specOf(Window w) {
    return WINDOWS[static_cast<size_t>(w)];
}

// m values, none of them 0 (the result is divided by what the window leaves at each point):
// the windows that end in zeros are taken over m + 2 points without their ends.
std::vector<double> windowValues(Window w, size_t m) {
    // The divisions by m - 1 below need at least two points; timeRange() refuses fewer than
    // MIN_POINTS before apply() gets this far.
    std::vector<double> v(m);
    const auto md = static_cast<double>(m);
    for (size_t n = 0; n < m; ++n) {
        const auto nd = static_cast<double>(n);
        switch (w) {
        case Window::Kaiser: {
            // x runs from -1 to 1 over the points; max() keeps rounding at the ends from handing
            // sqrt() a negative argument.
            const double x = 2.0 * nd / (md - 1.0) - 1.0;
            v[n] = std::cyl_bessel_i(0.0, KAISER_BETA * std::sqrt(std::max(0.0, 1.0 - x * x))) /
                   std::cyl_bessel_i(0.0, KAISER_BETA);
            break;
        }
        case Window::Hann:
            // For m = 8 the first value is sin²(π/9), about 0.117, not 0.
            v[n] = std::pow(std::sin(PI * (nd + 1.0) / (md + 1.0)), 2);
            break;
        case Window::Hamming:
            v[n] = 0.54 - 0.46 * std::cos(2.0 * PI * nd / (md - 1.0));
            break;
        case Window::Blackman: {
            const double a = 2.0 * PI * (nd + 1.0) / (md + 1.0);
            v[n] = 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2.0 * a);
            break;
        }
        case Window::Rectangular:
            v[n] = 1.0;
            break;
        }
    }
    return v;
}

// 0 below -1/2, 1 above 1/2, sin² between: a step whose spectrum falls fast (no ringing).
double smoothStep(double x) {
    // smoothStep(x) + smoothStep(-x) is 1, so two edges that meet add up to a flat top.
    if (x <= -0.5) {
        return 0.0;
    }
    if (x >= 0.5) {
        return 1.0;
    }
    const double s = std::sin(PI * (x + 0.5) / 2.0);
    return s * s;
}

const Format FMT_TIME{.max_nr_digits = 4, .space_str = " ", .allow_strip = true};

std::string timeText(double seconds) {
    return format_si(seconds, "s", FMT_TIME);
}

// The smallest power of two that is at least 64 and at least twice the points: 201 points give
// 512, 8 points give 64.
size_t paddedLength(size_t points) {
    size_t n = 64;
    while (n < 2 * points) {
        n *= 2;
    }
    return n;
}

} // namespace

std::optional<Window> windowNamed(std::string_view name) {
    std::string lower(name);
    // The lambda takes unsigned char because tolower() is undefined for negative values other than
    // EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const WindowSpec& spec : WINDOWS) {
        if (lower == spec.name) {
            return spec.window;
        }
    }
    return std::nullopt;
}

const char* windowName(Window window) {
    return specOf(window).name;
}

std::string windowNames() {
    std::string out;
    for (const WindowSpec& spec : WINDOWS) {
        out += (out.empty() ? "" : ", ") + std::string(spec.name);
    }
    return out;
}

// Doubled for the way out and back: 1 m at a velocity factor of 0.66 gives about 10.1 ns.
double timeOfDistance(double oneWayMetres, double velocityFactor) {
    return 2.0 * oneWayMetres / (velocityFactor * static_cast<double>(SPEED_OF_LIGHT));
}

double timeRange(const Datapoints& data) {
    if (data.size() < MIN_POINTS) {
        throw ValueError("gating needs at least " + std::to_string(MIN_POINTS) + " points; the data has " +
                         std::to_string(data.size()));
    }
    const auto f0 = static_cast<double>(data.front().freq);
    const double step = (static_cast<double>(data.back().freq) - f0) / static_cast<double>(data.size() - 1);
    // Segments of a sweep may round their frequencies to whole Hz: a hertz off the grid turns
    // a reflection a microsecond away by a millionth of a turn.
    const double tolerance = std::max(1.0, 1e-4 * step);
    // Each point is held against the grid from the first frequency, not against its neighbour, so
    // small deviations cannot add up. A 1 MHz step allows 100 Hz; below a 10 kHz step the floor of
    // 1 Hz applies.
    for (size_t k = 0; k < data.size(); ++k) {
        if (!(step > 0.0) ||
            std::abs(static_cast<double>(data[k].freq) - (f0 + static_cast<double>(k) * step)) > tolerance) {
            throw ValueError("gating needs ascending, evenly spaced frequencies");
        }
    }
    return 1.0 / step;
}

Datapoints gate(const Datapoints& data, const Gate& g) {
    Gating gating;
    Datapoints out;
    gating.apply(data, g, out);
    return out;
}

Gating::Gating() = default;

Gating::~Gating() {
    fftw_free(in_);
    fftw_free(out_);
}

// FFTW scales neither direction, so the values left in in_ are n_ times too large and both callers
// multiply by 1 / n_.
void Gating::gated(size_t points) {
    auto* in = static_cast<fftw_complex*>(in_);
    auto* out = static_cast<fftw_complex*>(out_);
    // The tail must be cleared on every run, since the forward transform of the run before filled
    // all n_ values of in_.
    std::fill(&in[points][0], &in[0][0] + 2 * n_, 0.0);
    const int n = static_cast<int>(n_);
    fftw_execute_dft(TDRPlan::planFor(n, FFTW_BACKWARD), in, out);
    for (size_t k = 0; k < n_; ++k) {
        out[k][0] *= shape_[k];
        out[k][1] *= shape_[k];
    }
    fftw_execute_dft(TDRPlan::planFor(n, FFTW_FORWARD), out, in);
}

// Rebuilds shape_ and norm_ when the point count, step or gate differ from the last call; the
// transform arrays and the window are kept where they still fit.
void Gating::prepare(size_t points, double step, const Gate& g) {
    // Bandstop or bandpass: the same normalisation.
    if (points == points_ && step == step_ && g.start == gate_.start && g.stop == gate_.stop &&
        g.window == gate_.window) {
        return;
    }
    const size_t n = paddedLength(points);
    if (n != n_) {
        fftw_free(in_);
        fftw_free(out_);
        in_ = nullptr;
        out_ = nullptr;
        in_ = fftw_alloc_complex(n);
        out_ = fftw_alloc_complex(n);
        n_ = n;
    }
    if (points != points_ || g.window != gate_.window || window_.size() != points) {
        window_ = windowValues(g.window, points);
    }
    const double period = 1.0 / step;
    // The lobe in seconds: one bin of the unpadded transform is 1 / (points * step), so 201 points
    // at 1 MHz with Hann give about 9.95 ns. Capped at the gate's width, the rising edge ends no
    // later than the centre, where the falling one may begin.
    const double edge =
        std::min(specOf(g.window).lobe / (static_cast<double>(points) * step), (g.stop - g.start));
    // Zero but for the bins the gate and its edges reach, on the axis or wrapped around it.
    shape_.assign(n_, 0.0);
    const double bin = period / static_cast<double>(n_);
    // An edge centred on time 0 reaches negative times, which lie in the top bins. The
    // contributions are added: for a gate over the whole range, bin 0 gets 0.5 from its start and
    // 0.5 from its stop one period on, so the shape is 1 throughout.
    for (const double wrap : {-period, 0.0, period}) {
        const auto from = static_cast<int64_t>(std::max(0.0, std::ceil((g.start - edge / 2 - wrap) / bin)));
        const auto to = static_cast<int64_t>(
            std::min(static_cast<double>(n_) - 1, std::floor((g.stop + edge / 2 - wrap) / bin)));
        for (int64_t k = from; k <= to; ++k) {
            const double u = static_cast<double>(k) * bin + wrap;
            shape_[static_cast<size_t>(k)] +=
                smoothStep((u - g.start) / edge) * smoothStep((g.stop - u) / edge);
        }
    }
    // The reference: a reflection at the gate's centre, through the same steps.
    const double centre = (g.start + g.stop) / 2.0;
    auto* in = static_cast<fftw_complex*>(in_);
    std::vector<Complex> phasor(points);
    for (size_t m = 0; m < points; ++m) {
        phasor[m] = std::polar(1.0, -2.0 * PI * static_cast<double>(m) * step * centre);
        in[m][0] = window_[m] * phasor[m].real();
        in[m][1] = window_[m] * phasor[m].imag();
    }
    gated(points);
    norm_.resize(points);
    const double scale = 1.0 / static_cast<double>(n_);
    for (size_t m = 0; m < points; ++m) {
        // Dividing by the phasor leaves only the gain and phase the steps themselves add at this
        // point.
        norm_[m] = Complex(in[m][0], in[m][1]) * scale / phasor[m];
    }
    points_ = points;
    step_ = step;
    gate_ = g;
}

void Gating::apply(const Datapoints& data, const Gate& g, Datapoints& out) {
    const double range = timeRange(data);
    // Written as a negation so that a NaN start or stop is refused too.
    if (!(g.stop > g.start)) {
        throw ValueError("the gate's stop (" + timeText(g.stop) + ") is not after its start (" +
                         timeText(g.start) + ")");
    }
    if (g.start < 0.0 || g.stop > range) {
        throw ValueError("the gate from " + timeText(g.start) + " to " + timeText(g.stop) +
                         " lies outside the time range of the data, 0 s to " + timeText(range));
    }
    // The transform would spread a single NaN or infinity over every point of the result.
    for (const Datapoint& p : data) {
        if (!std::isfinite(p.re) || !std::isfinite(p.im)) {
            throw ValueError("the data holds values that are not finite");
        }
    }
    const size_t points = data.size();
    prepare(points,
            (static_cast<double>(data.back().freq - data.front().freq)) / static_cast<double>(points - 1), g);
    // Loaded only now, because prepare() may have used in_ for the reference.
    auto* in = static_cast<fftw_complex*>(in_);
    for (size_t m = 0; m < points; ++m) {
        in[m][0] = window_[m] * data[m].re;
        in[m][1] = window_[m] * data[m].im;
    }
    gated(points);
    const double scale = 1.0 / static_cast<double>(n_);
    out.resize(points);
    for (size_t m = 0; m < points; ++m) {
        // The window is undone here as well, since norm_ holds its effect at the same point.
        Complex v = Complex(in[m][0], in[m][1]) * scale / norm_[m];
        if (g.bandstop) {
            v = data[m].z() - v;
        }
        out[m] = {data[m].freq, v.real(), v.imag()};
    }
}

} // namespace TimeGate
