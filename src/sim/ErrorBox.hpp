#pragma once
// The simulated instrument's own errors: what lies between its ideal receivers and the device
// under test. The forward one-path model of a real two-port analyser:
//
//   directivity e00, source match e11, reflection tracking e10e01 (port 0),
//   isolation e30, transmission tracking e10e32, load match e22 (port 1),
//   and a lossless matched cable of delay port0Delay / port1Delay (seconds, one way) in front
//   of each port, so that the effective terms turn with frequency as with real test cables.
//
// With the device's S-parameters S (seen through the cables), D = 1 - e11 S11 - e22 S22 +
// e11 e22 (S11 S22 - S21 S12):
//   S11 read = e00 + e10e01 (S11 - e22 (S11 S22 - S21 S12)) / D
//   S21 read = e30 + e10e32 S21 / D
// The device's S22 and S12 are its own (a reversed device shows its other side); a one-port
// model has S21 = S12 = 0, which makes its S22 irrelevant.
#include "sim/DutModel.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct ErrorBox {
    Complex directivity{0.0, 0.0};
    Complex sourceMatch{0.0, 0.0};
    Complex reflectionTracking{1.0, 0.0};
    Complex isolation{0.0, 0.0};
    Complex transmissionTracking{1.0, 0.0};
    Complex loadMatch{0.0, 0.0};
    double port0Delay = 0.0;
    double port1Delay = 0.0;

    // An instrument that reads the device as it is.
    bool isIdeal() const;

    // A bridge and two cables of about 80 cm as a NanoVNA has them: -32 dB directivity,
    // -18 dB source match, -20 dB load match, -75 dB isolation, about 1 dB tracking loss.
    static ErrorBox realistic();

    // (S11, S21) as the instrument reads them at hz with dut connected.
    std::pair<Complex, Complex> measure(const DutModel& dut, int64_t hz) const;

    // A term as typed: "0.05", "0.05+0.02j", "0.05-0.02j" or in polar form "-30dB",
    // "-30dB@45" (magnitude in dB, angle in degrees). Empty on anything else.
    static std::optional<Complex> parseTerm(std::string_view text);
};

// What the instrument measures: its error box and the device now connected, which can be
// swapped from any thread (as a user swaps standards between sweeps).
class SimFixture {
public:
    SimFixture(const DutModel& dut, const ErrorBox& box);

    void setDut(const DutModel& dut);
    DutModel dut() const;
    const ErrorBox& errorBox() const { return box_; }

    std::pair<Complex, Complex> measure(int64_t hz) const;

private:
    mutable std::mutex mutex_;
    DutModel dut_;
    const ErrorBox box_;
};
