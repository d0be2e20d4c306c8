#include "core/TDR.hpp"

#include "core/NumberText.hpp"
#include "core/SITools.hpp"
#include "core/TDRPlan.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <numbers>

// The loops below run at every data update over 16384 to 32767 values. They are built for
// the baseline and for AVX2, the better one chosen when the program loads (GCC on x86-64).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define TDR_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define TDR_KERNEL
#endif

namespace TDR {

static_assert(N == static_cast<size_t>(TDRPlan::LENGTH));

namespace {

constexpr size_t HALF = N / 2;
// Cosines come from a table of BLOCK steps and one per block (angle addition) instead of one
// library call per point.
constexpr size_t BLOCK = 128;

// Fills the transform input; false when a value is not finite (x - x is then NaN).
TDR_KERNEL bool windowed(const Datapoint* __restrict points, const double* __restrict window,
                         double* __restrict in, size_t count) {
    unsigned bad = 0;
    for (size_t n = 0; n < count; ++n) {
        const double re = points[n].re;
        const double im = points[n].im;
        bad |= static_cast<unsigned>(!(re - re == 0.0)) | static_cast<unsigned>(!(im - im == 0.0));
        in[2 * n] = window[n] * re;
        in[2 * n + 1] = window[n] * im;
    }
    return bad == 0;
}

TDR_KERNEL void magnitudes(const double* __restrict spectrum, double* __restrict td) {
    constexpr double scale = 1.0 / static_cast<double>(N);
    for (size_t k = 0; k < N; ++k) {
        const double re = spectrum[2 * k];
        const double im = spectrum[2 * k + 1];
        td[k] = std::sqrt(re * re + im * im) * scale;
    }
}

// The largest magnitude from eight independent running maxima (std::max_element compares
// through memory and mispredicts: on 16384 values it costs as much as the transform).
// No NaN: the input was checked to be finite.
TDR_KERNEL double largest(const double* __restrict td) {
    constexpr size_t lanes = 8;
    double lane[lanes] = {}; // magnitudes are not negative
    for (size_t i = 0; i < N; i += lanes) {
        for (size_t j = 0; j < lanes; ++j) {
            lane[j] = td[i + j] > lane[j] ? td[i + j] : lane[j];
        }
    }
    double result = lane[0];
    for (size_t j = 1; j < lanes; ++j) {
        result = lane[j] > result ? lane[j] : result;
    }
    return result;
}

// What the halves of the running sums still lack (see runningSums).
struct Offsets {
    double forwardHigh = 0.0; // for s[HALF .. N-1]: td[0] + ... + td[HALF-1]
    double backwardLow = 0.0; // for s[N .. N+HALF-2]: td[HALF] + ... + td[N-1]
};

// s[k] = td[0] + ... + td[k] for k < N, and td[k-N+1] + ... + td[N-1] above: the forward and
// the backward sums, each split in two halves, as four independent running sums in one pass.
// The upper forward half and the lower backward half still lack the sum of the other half,
// which finishProfile adds while it reads them anyway.
Offsets runningSums(const double* __restrict td, double* __restrict s) {
    double forwardLow = 0.0;
    double forwardHigh = 0.0;
    double backwardHigh = 0.0;
    double backwardLow = 0.0;
    double* tail = s + (N - 1); // tail[j] = td[j] + ... + td[N-1], j = 1 .. N-1
    for (size_t i = 0; i < HALF; ++i) {
        forwardLow += td[i];
        s[i] = forwardLow;
        forwardHigh += td[HALF + i];
        s[HALF + i] = forwardHigh;
        backwardHigh += td[N - 1 - i];
        tail[N - 1 - i] = backwardHigh;
        if (i + 1 < HALF) {
            backwardLow += td[HALF - 1 - i];
            tail[HALF - 1 - i] = backwardLow;
        }
    }
    return {s[HALF - 1], tail[HALF]};
}

// Adds offset to count step response values and writes their impedances.
TDR_KERNEL void finishProfile(double* __restrict s, double* __restrict z, size_t count, double offset) {
    for (size_t k = 0; k < count; ++k) {
        const double value = s[k] + offset;
        s[k] = value;
        z[k] = REF_IMPEDANCE * (1.0 + value) / (1.0 - value);
    }
}

TDR_KERNEL void distances(double* __restrict d, double step, double lastTime, double factor) {
    constexpr double c = static_cast<double>(SPEED_OF_LIGHT);
    for (size_t k = 0; k + 1 < N; ++k) {
        d[k] = static_cast<double>(k) * step * factor * c;
    }
    d[N - 1] = lastTime * factor * c;
}

double roundedTo(double value, int decimals) {
    return parse_double(fixed_decimals(value, decimals)).value_or(value);
}

// Half the main lobe of the Blackman window (its first zero) over `points` samples, in
// transform bins.
double mainLobeBins(size_t points) {
    return 3.0 * static_cast<double>(N) / static_cast<double>(std::min(points, N) - 1);
}

// A peak this far above the median of the response is a reflection; noise alone reaches about
// 4 times its median over thousands of points.
constexpr double DISTINCT = 10.0; // 20 dB
constexpr size_t MEDIAN_STRIDE = 8;
// The full width of the Blackman window's main lobe at half its height, in bins of the sweep:
// two equal reflections closer than this show as one peak.
constexpr double BLACKMAN_HALF_HEIGHT_BINS = 2.33;

// Three significant digits, rounded up or down so that a bound stays a bound.
double significant3(double value, bool up) {
    const double scale = std::pow(10.0, std::floor(std::log10(value)) - 2);
    const double digits = value / scale;
    return (up ? std::ceil(digits - 1e-9) : std::floor(digits + 1e-9)) * scale;
}

const Format FMT_ADVICE{.max_nr_digits = 3, .space_str = " ", .allow_strip = true};

std::string hzText(double hz) {
    return format_si(hz, "Hz", FMT_ADVICE);
}

std::string metresText(double metres) {
    return format_si(metres, "m", FMT_ADVICE);
}

} // namespace

Transform::Transform()
    : in_(fftw_alloc_complex(N))
    , out_(fftw_alloc_complex(N)) {
    std::fill_n(static_cast<double*>(in_), 2 * N, 0.0);
}

Transform::~Transform() {
    fftw_free(in_);
    fftw_free(out_);
}

void Transform::prepareWindow(size_t points) {
    if (points == windowPoints_) {
        return;
    }
    const size_t used = std::min(points, N);
    window_.resize(used);
    const double alpha = 2.0 * std::numbers::pi / static_cast<double>(points - 1);
    double cosStep[BLOCK];
    double sinStep[BLOCK];
    for (size_t r = 0; r < BLOCK; ++r) {
        cosStep[r] = std::cos(alpha * static_cast<double>(r));
        sinStep[r] = std::sin(alpha * static_cast<double>(r));
    }
    for (size_t start = 0; start < used; start += BLOCK) {
        const double base = alpha * static_cast<double>(start);
        const double c = std::cos(base);
        const double s = std::sin(base);
        const size_t end = std::min(used, start + BLOCK);
        for (size_t n = start; n < end; ++n) {
            const double c1 = c * cosStep[n - start] - s * sinStep[n - start];
            const double c2 = 2.0 * c1 * c1 - 1.0; // cos of the double angle
            window_[n] = 0.42 - 0.5 * c1 + 0.08 * c2;
        }
    }
    // Both ends are exactly zero, not the rounding residue of 0.42 - 0.5 + 0.08.
    window_[0] = 0.0;
    if (points - 1 < used) {
        window_[points - 1] = 0.0;
    }
    windowPoints_ = points;
}

Status Transform::compute(const Datapoints& s11, double velocityFactor, Result& result) {
    if (s11.size() < 2) {
        return Status::TooFewPoints;
    }
    if (!usableVelocityFactor(velocityFactor)) {
        return Status::InvalidVelocity;
    }
    const int64_t deltaF = s11[1].freq - s11[0].freq;
    if (deltaF <= 0) {
        return Status::ZeroSpan;
    }

    const size_t used = std::min(s11.size(), N);
    prepareWindow(s11.size());
    auto* in = static_cast<double*>(in_);
    const bool finite = windowed(s11.data(), window_.data(), in, used);
    if (dirty_ > used) {
        std::fill(in + 2 * used, in + 2 * dirty_, 0.0);
    }
    dirty_ = used;
    if (!finite) {
        return Status::NotFinite;
    }
    fftw_execute_dft(TDRPlan::current(), static_cast<fftw_complex*>(in_), static_cast<fftw_complex*>(out_));

    result.td.resize(N);
    result.step_response.resize(STEP_LENGTH);
    result.step_response_Z.resize(STEP_LENGTH);
    result.distance_axis.resize(N);
    magnitudes(static_cast<const double*>(out_), result.td.data());
    const double top = largest(result.td.data());
    double* step = result.step_response.data();
    double* profile = result.step_response_Z.data();
    const Offsets offsets = runningSums(result.td.data(), step);
    finishProfile(step, profile, HALF, 0.0);
    finishProfile(step + HALF, profile + HALF, HALF, offsets.forwardHigh);
    finishProfile(step + N, profile + N, HALF - 1, offsets.backwardLow);
    finishProfile(step + N + HALF - 1, profile + N + HALF - 1, HALF, 0.0);
    // The axis depends on the frequency step and the factor alone: one already made for both
    // (its second and last values agree) is kept.
    const double lastTime = 1.0 / static_cast<double>(deltaF);
    const double timeStep = lastTime / static_cast<double>(N - 1);
    constexpr double c = static_cast<double>(SPEED_OF_LIGHT);
    std::vector<double>& axis = result.distance_axis;
    if (axis[1] != timeStep * velocityFactor * c || axis[N - 1] != lastTime * velocityFactor * c) {
        distances(axis.data(), timeStep, lastTime, velocityFactor);
    }
    result.peak = static_cast<size_t>(std::find(result.td.begin(), result.td.end(), top) - result.td.begin());
    result.length = roundedTo(result.distance_axis[result.peak] / 2.0, 3);
    result.estimate = estimate(result, s11.size(), velocityFactor);
    return Status::Ok;
}

LengthEstimate Transform::estimate(const Result& result, size_t points, double velocityFactor) {
    using Kind = LengthEstimate::Kind;
    LengthEstimate e;
    const double lobe = mainLobeBins(points);
    e.bin = result.distance_axis[1] / 2;
    e.resolution = lobe * e.bin;
    // The axis ends at c·v/Δf round trip; the sweep spans (M − 1)·Δf.
    const auto swept = static_cast<double>(std::min(points, N) - 1);
    e.separation = BLACKMAN_HALF_HEIGHT_BINS * result.distance_axis[N - 1] / (2.0 * swept);
    if (2 * lobe >= static_cast<double>(N)) {
        e.kind = Kind::TooFewPoints;
        e.reason = "too few points: a cable length needs at least 8";
        return e;
    }
    // The median of every eighth sample: the transform interpolates M points onto N, so these
    // describe the rest as well as all of them do, at an eighth of the cost at every update.
    scratch_.clear();
    for (size_t k = 0; k < N; k += MEDIAN_STRIDE) {
        scratch_.push_back(result.td[k]);
    }
    const auto middle = scratch_.begin() + static_cast<std::ptrdiff_t>(scratch_.size() / 2);
    std::nth_element(scratch_.begin(), middle, scratch_.end());
    const double median = *middle;
    if (!(result.td[result.peak] > DISTINCT * median)) {
        e.kind = Kind::NoReflection;
        e.reason = "no distinct reflection: the strongest stands less than 20 dB above the rest";
        return e;
    }
    const auto p = static_cast<double>(result.peak);
    if (p < lobe || static_cast<double>(N) - p <= lobe) {
        // With these points, a span of x reaches (points - 4) c v / 2x less its own lobe: the
        // span whose reach is the zone this one cannot resolve.
        const double perHz = velocityFactor * static_cast<double>(SPEED_OF_LIGHT) / 2;
        const double reach = static_cast<double>(std::min(points, N) - 4) * perHz;
        const double span = significant3(reach / e.resolution, true);
        e.kind = Kind::SpanTooNarrow;
        e.reason = "span too narrow: sweep from near 0 Hz over at least " + hzText(span) +
                   " for cables up to " + metresText(significant3(reach / span, false));
        return e;
    }
    e.kind = Kind::Length;
    e.length = result.length;
    return e;
}

const std::vector<CableType>& cableTypes() {
    static const std::vector<CableType> types = {
        {"Jelly filled (0.64)", 0.64},
        {"Polyethylene (0.66)", 0.66},
        {"PTFE (Teflon) (0.70)", 0.70},
        {"Pulp Insulation (0.72)", 0.72},
        {"Foam or Cellular PE (0.78)", 0.78},
        {"Semi-solid PE (SSPE) (0.84)", 0.84},
        {"Air (Helical spacers) (0.94)", 0.94},
        {"RG-6/U PE 75\u2126 (Belden 8215) (0.66)", 0.66},
        {"RG-6/U Foam 75\u2126 (Belden 9290) (0.81)", 0.81},
        {"RG-8/U PE 50\u2126 (Belden 8237) (0.66)", 0.66},
        {"RG-8/U Foam (Belden 8214) (0.78)", 0.78},
        {"RG-8/U (Belden 9913) (0.84)", 0.84},
        {"RG-8X (Belden 9258) (0.82)", 0.82},
        {"RG-11/U 75\u2126 Foam HDPE (Belden 9292) (0.84)", 0.84},
        {"RG-58/U 52\u2126 PE (Belden 9201) (0.66)", 0.66},
        {"RG-58A/U 54\u2126 Foam (Belden 8219) (0.73)", 0.73},
        {"RG-59A/U PE 75\u2126 (Belden 8241) (0.66)", 0.66},
        {"RG-59A/U Foam 75\u2126 (Belden 8241F) (0.78)", 0.78},
        {"RG-174 PE (Belden 8216)(0.66)", 0.66},
        {"RG-174 Foam (Belden 7805R) (0.735)", 0.735},
        {"RG-213/U PE (Belden 8267) (0.66)", 0.66},
        {"RG316 (0.695)", 0.695},
        {"RG402 (0.695)", 0.695},
        {"LMR-240 (0.84)", 0.84},
        {"LMR-240UF (0.80)", 0.80},
        {"LMR-400 (0.85)", 0.85},
        {"LMR400UF (0.83)", 0.83},
        {"Davis Bury-FLEX (0.82)", 0.82},
    };
    return types;
}

std::optional<double> cableFactor(std::string_view name) {
    const auto lower = [](std::string_view text) {
        std::string out(text);
        std::transform(out.begin(), out.end(), out.begin(),
                       [](unsigned char ch) { return std::tolower(ch); });
        return out;
    };
    const std::string wanted = lower(name);
    for (const CableType& type : cableTypes()) {
        const std::string full = lower(type.name);
        // The name without its factor: "RG316" for "RG316 (0.695)".
        const std::string bare = full.substr(0, full.find_last_of('('));
        const auto trimmed = bare.substr(0, bare.find_last_not_of(' ') + 1);
        if (wanted == full || wanted == trimmed) {
            return type.factor;
        }
    }
    return std::nullopt;
}

bool usableVelocityFactor(double factor) {
    return std::isfinite(factor) && factor > 0.0 && factor <= 1.0;
}

FeetInches feetAndInches(double metres) {
    const double feet = metres / 0.3048;
    const double whole = std::floor(feet);
    return {static_cast<int64_t>(whole), roundedTo((feet - whole) * 12.0, 1)};
}

std::string lengthText(double metres) {
    const FeetInches fi = feetAndInches(metres);
    return shortest_double(metres) + "m (" + std::to_string(fi.feet) + "ft " + shortest_double(fi.inches) +
           "in)";
}

std::string shortLengthText(double metres) {
    return shortest_double(metres) + " m";
}

std::string estimateText(const LengthEstimate& estimate) {
    if (estimate.kind != LengthEstimate::Kind::Length) {
        return "no cable length: " + estimate.reason;
    }
    return lengthText(estimate.length) + ", resolution " + metresText(estimate.separation) + ", step " +
           metresText(estimate.bin);
}

} // namespace TDR
