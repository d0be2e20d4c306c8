/*
 * Turns figures into display text and typed frequencies into whole hertz. Values that need an SI
 * prefix go through format_si with a Format; gain, VSWR, magnitude and phase go through
 * shownDecimals with a fixed number of decimals. The functions for figures other than frequencies
 * test for NaN first, since a NaN compares false in the range checks that follow and would slip
 * through them.
 */
#include "Formatting.hpp"

#include "NumberText.hpp"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

const std::string HZ = "Hz";

std::string dash() {
    return std::string(UNDEFINED_TEXT);
}

// What rounds to zero reads as zero, without the sign of a value just below it.
std::string shownDecimals(double value, int decimals) {
    std::string text = fixed_decimals(value, decimals);
    // A text of only a sign, zeros and a point loses the sign: -0.0004 with 3 decimals gives
    // "-0.000" and is shown as "0.000", while "-0.010" keeps it.
    if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos) {
        text.erase(0, 1);
    }
    return text;
}

} // namespace

std::string format_frequency(double freq) {
    return format_si(freq, HZ, FMT_FREQ);
}

std::string format_frequency_inputs(double freq) {
    return format_si(freq, HZ, FMT_FREQ_INPUTS);
}

std::string format_frequency_inputs(std::string_view freq) {
    return Value(freq, HZ, FMT_FREQ_INPUTS).toString();
}

std::string format_frequency_short(double freq) {
    return format_si(freq, HZ, FMT_FREQ_SHORT);
}

std::string format_frequency_space(double freq, const Format& fmt) {
    return format_si(freq, HZ, fmt);
}

std::string format_frequency_sweep(double freq) {
    return format_si(freq, HZ, FMT_FREQ_SWEEP);
}

std::string format_gain(double val, bool invert) {
    if (std::isnan(val)) {
        return dash();
    }
    return shownDecimals(invert ? -val : val, 3) + " dB";
}

std::string format_q_factor(double val, bool allow_negative) {
    if (std::isnan(val)) {
        return dash();
    }
    // Exactly 10000 still prints as a number. With allow_negative, a value below -10000 also reads
    // as a plain infinity, without a sign.
    if ((val < 0 && !allow_negative) || std::fabs(val) > 10000) {
        return "\u221e";
    }
    return format_si(val, "", FMT_Q_FACTOR);
}

std::string format_vswr(double val) {
    if (std::isnan(val)) {
        return dash();
    }
    if (val == std::numeric_limits<double>::infinity()) {
        return "\u221e";
    }
    return shownDecimals(val, 3);
}

std::string format_magnitude(double val) {
    if (std::isnan(val)) {
        return dash();
    }
    return shownDecimals(val, 3);
}

std::string format_resistance(double val, bool allow_negative) {
    if (std::isnan(val)) {
        return dash();
    }
    if (val < 0 && !allow_negative) {
        return "- \u2126";
    }
    return format_si(val, "\u2126", FMT_REACT);
}

std::string format_capacitance(double val, bool allow_negative) {
    if (std::isnan(val)) {
        return dash();
    }
    if (val < 0 && !allow_negative) {
        return "- pF";
    }
    return format_si(val, "F", FMT_REACT);
}

std::string format_inductance(double val, bool allow_negative) {
    if (std::isnan(val)) {
        return dash();
    }
    if (val < 0 && !allow_negative) {
        return "- nH";
    }
    return format_si(val, "H", FMT_REACT);
}

std::string format_group_delay(double val) {
    if (std::isnan(val)) {
        return dash();
    }
    return format_si(val, "s", FMT_GROUP_DELAY);
}

std::string format_phase(double val) {
    if (std::isnan(val)) {
        return dash();
    }
    return shownDecimals(val * (180.0 / std::numbers::pi), 2) + "\u00b0";
}

std::string format_complex_imp(std::complex<double> z, bool allow_negative) {
    if (std::isnan(z.real()) || std::isnan(z.imag())) {
        return dash();
    }
    std::string text = format_si(z.real(), "", allow_negative ? FMT_COMPLEX_NEG : FMT_COMPLEX);
    // The sign goes before the j and the size after it, so 50 - 25j reads as 50-j25 with the unit.
    // FMT_COMPLEX prints nothing below 0, hence the fabs.
    text += z.imag() < 0 ? "-j" : "+j";
    text += format_si(std::fabs(z.imag()), "", FMT_COMPLEX);
    text += " \u2126";
    return text;
}

std::string format_wavelength(double length) {
    if (std::isnan(length)) {
        return dash();
    }
    return format_si(length, "m", FMT_WAVELENGTH);
}

int64_t parse_frequency(std::string_view freq) {
    Value value(0.0, HZ, FMT_PARSE);
    // Text that does not parse and a number without an int64 value both end as -1, which typed
    // input cannot give because FMT_PARSE clamps at 0.
    return value.tryParse(freq) ? value.toInteger().value_or(-1) : -1;
}

int64_t parse_frequency(const QString& freq) {
    // The temporary string lives until the call returns, so the view into it stays valid.
    return parse_frequency(std::string_view(freq.toStdString()));
}

int64_t parse_frequency(double freq) {
    return Value(freq).toInteger().value_or(-1);
}
