/*
 * Computes what an imperfect one-path analyser would read from a device model. A measurement first
 * turns the device's S-parameters by the cable delays, then passes them through the complex error
 * terms. SimFixture pairs an error box that cannot change with a device that can be swapped under
 * a mutex. Error terms typed as text are turned into complex numbers here as well, with an empty
 * result for text that does not fit one of the accepted forms.
 */
#include "sim/ErrorBox.hpp"

#include "core/NumberText.hpp"

#include <cmath>
#include <numbers>

namespace {

// The decibels are of amplitude, hence the 20: -20 dB gives a magnitude of 0.1.
Complex polar(double db, double degrees) {
    return std::polar(std::pow(10.0, db / 20.0), degrees * std::numbers::pi / 180.0);
}

// exp(-j 2 pi f t)
Complex rotation(int64_t hz, double seconds) {
    return std::exp(Complex(0.0, -2.0 * std::numbers::pi * static_cast<double>(hz) * seconds));
}

// Infinity and NaN count as unreadable, since one such term would spoil the readings computed with
// it.
std::optional<double> finite(std::string_view text) {
    const auto v = parse_double(text);
    if (!v || !std::isfinite(*v)) {
        return std::nullopt;
    }
    return v;
}

} // namespace

// Compares without tolerance: a term that is off by the least amount has to go through the full
// model.
bool ErrorBox::isIdeal() const {
    return directivity == Complex(0.0) && sourceMatch == Complex(0.0) && reflectionTracking == Complex(1.0) &&
           isolation == Complex(0.0) && transmissionTracking == Complex(1.0) && loadMatch == Complex(0.0) &&
           port0Delay == 0.0 && port1Delay == 0.0;
}

ErrorBox ErrorBox::realistic() {
    ErrorBox box;
    box.directivity = polar(-32.0, 60.0);
    box.sourceMatch = polar(-18.0, -120.0);
    box.reflectionTracking = polar(-0.8, -35.0);
    box.isolation = polar(-75.0, 10.0);
    box.transmissionTracking = polar(-1.2, 20.0);
    box.loadMatch = polar(-20.0, 150.0);
    box.port0Delay = 4e-9;
    box.port1Delay = 4e-9;
    return box;
}

std::pair<Complex, Complex> ErrorBox::measure(const DutModel& dut, int64_t hz) const {
    // The device behind the two cables.
    const Complex s11 = dut.s11(hz) * rotation(hz, 2.0 * port0Delay);
    // A reflection crosses its own cable twice, a transmission crosses each cable once. With 4 ns
    // on both sides each path gains 8 ns, one full turn per 125 MHz.
    const Complex s21 = dut.s21(hz) * rotation(hz, port0Delay + port1Delay);
    const Complex s12 = dut.s12(hz) * rotation(hz, port0Delay + port1Delay);
    // A one-port's far side does not change the reading; left out, it cannot round it either.
    const bool onePort = s21 == Complex(0.0) && s12 == Complex(0.0);
    const Complex s22 = onePort ? Complex(0.0) : dut.s22(hz) * rotation(hz, 2.0 * port1Delay);
    const Complex delta = s11 * s22 - s21 * s12;
    const Complex d = 1.0 - sourceMatch * s11 - loadMatch * s22 + sourceMatch * loadMatch * delta;
    return {directivity + reflectionTracking * (s11 - loadMatch * delta) / d,
            isolation + transmissionTracking * s21 / d};
}

std::optional<Complex> ErrorBox::parseTerm(std::string_view text) {
    const size_t db = text.find("dB");
    if (db != std::string_view::npos) {
        const auto magnitude = finite(text.substr(0, db));
        std::string_view rest = text.substr(db + 2);
        double angle = 0.0;
        // "-30dB" leaves nothing here and keeps the angle at 0; other text must start with '@'.
        if (!rest.empty()) {
            if (rest.front() != '@') {
                return std::nullopt;
            }
            const auto a = finite(rest.substr(1));
            if (!a) {
                return std::nullopt;
            }
            angle = *a;
        }
        if (!magnitude) {
            return std::nullopt;
        }
        return polar(*magnitude, angle);
    }
    if (!text.empty() && (text.back() == 'j' || text.back() == 'i')) {
        const std::string_view body = text.substr(0, text.size() - 1);
        // The sign that starts the imaginary part: not the first character, not an exponent's.
        size_t split = std::string_view::npos;
        // The last fitting sign wins. In "1e-3+2e-4" both minus signs follow an 'e', so the split
        // falls on the plus and gives 1e-3 and 2e-4.
        for (size_t i = 1; i < body.size(); ++i) {
            if ((body[i] == '+' || body[i] == '-') && body[i - 1] != 'e' && body[i - 1] != 'E') {
                split = i;
            }
        }
        if (split == std::string_view::npos) {
            return std::nullopt;
        }
        const auto re = finite(body.substr(0, split));
        std::string_view imText = body.substr(split);
        // The plus only separates the parts, while a minus belongs to the number: "0.05-0.02j"
        // keeps -0.02.
        if (imText.size() > 1 && imText.front() == '+') {
            imText.remove_prefix(1);
        }
        const auto im = finite(imText);
        if (!re || !im) {
            return std::nullopt;
        }
        return Complex(*re, *im);
    }
    const auto re = finite(text);
    if (!re) {
        return std::nullopt;
    }
    return Complex(*re, 0.0);
}

SimFixture::SimFixture(const DutModel& dut, const ErrorBox& box)
    : dut_(dut)
    , box_(box) {}

void SimFixture::setDut(const DutModel& dut) {
    std::lock_guard lock(mutex_);
    dut_ = dut;
}

DutModel SimFixture::dut() const {
    std::lock_guard lock(mutex_);
    return dut_;
}

std::pair<Complex, Complex> SimFixture::measure(int64_t hz) const {
    // One copy serves both readings, so a setDut() in between cannot mix two devices, and the lock
    // is not held during the arithmetic.
    const DutModel now = dut();
    if (box_.isIdeal()) {
        // Exactly the model's values: no rounding through the error terms.
        return {now.s11(hz), now.s21(hz)};
    }
    return box_.measure(now, hz);
}
