#pragma once
// The de-embedding chain that runs on corrected data, after the calibration, in this order:
// port extensions (a line of known delay and loss on either port), test fixtures (2-port
// networks from Touchstone files, removed from either port), and renormalisation to another
// reference impedance. Pure value types and one apply function, so that every pass of a
// sweep, a file on the command line and an export go through the same steps.
#include "core/CalibrationState.hpp"
#include "core/RFTools.hpp"

#include <QString>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Touchstone;

// A port's extension: its one-way transmission is
// T(f) = 10^(-(dcLoss + loss·sqrt(f / lossFrequency)) / 20) · exp(-j 2 pi f delay).
struct PortExtension {
    double delay = 0.0;         // s, one way
    double dcLoss = 0.0;        // dB, one way
    double loss = 0.0;          // dB at lossFrequency, one way, on top of dcLoss
    double lossFrequency = 1e9; // Hz, above 0

    bool isNone() const { return delay == 0.0 && dcLoss == 0.0 && loss == 0.0; }
    Complex transmission(double f) const;
    // The delay of a line of this length (m) and velocity factor.
    static double delayOfLength(double metres, double velocityFactor);
    // "85 ps, 0.05 dB, 0.4 dB at 1 GHz"
    std::string text() const;

    friend bool operator==(const PortExtension&, const PortExtension&) = default;
};

// A time in seconds with its unit: "85ps", "7 ns", "2us" (or µs), "-1.5e-9s"; "0" alone as well.
// ValueError otherwise.
double parseSeconds(std::string_view text);
// DELAY[,DCLOSS[,LOSS@FREQ]]: "85ps", "85ps,0.05", "85ps,0.05,0.4@1G" (dB may follow the
// losses). ValueError naming the part that does not read.
PortExtension parsePortExtension(std::string_view spec);

enum class ReflectStandard { Open, Short };
// Port 1's extension from a sweep of S11 with an open or a short at the plane the reference is
// to move to, taken after the calibration and before the chain: the delay from the phase of
// S11 / Γ (a straight line through 0 Hz, whole turns placed by a first fit with an offset), the
// losses from a least-squares fit of its magnitude to DC + L·sqrt(f / lossFrequency).
// ValueError with fewer than two frequencies or values that are not finite or are zero.
PortExtension measurePortExtension(const Datapoints& s11, ReflectStandard standard,
                                   double lossFrequency = 1e9);

// A 2-port network of a file, at 50 ohm, interpolated between its frequencies (real and
// imaginary parts linear); it need not be reciprocal.
class Fixture {
public:
    // ValueError for a file without S21 (1-port), with fewer than two frequencies, or whose
    // frequencies repeat.
    Fixture(std::string name, const Touchstone& ts);
    // The file (name: its file name). IoError when it cannot be read, ValueError as above or
    // when it cannot be read to its end.
    static Fixture read(const QString& path);

    const std::string& name() const { return name_; }
    int64_t minFreq() const { return freqs_.front(); }
    int64_t maxFreq() const { return freqs_.back(); }
    bool covers(int64_t first, int64_t last) const { return first >= minFreq() && last <= maxFreq(); }
    // S11, S21, S12, S22 at f; held at the ends outside the range.
    std::array<Complex, 4> at(int64_t f) const;
    // The same, hint carrying the segment from call to call (fast for ascending frequencies).
    std::array<Complex, 4> at(int64_t f, size_t& hint) const;

    friend bool operator==(const Fixture&, const Fixture&) = default;

private:
    std::string name_;
    std::vector<int64_t> freqs_;
    std::vector<std::array<Complex, 4>> s_;
};

struct DeembeddingChain {
    std::array<PortExtension, 2> extension{}; // ports 1 and 2
    std::shared_ptr<const Fixture> fixture1;  // its port 1 faces the instrument's port 1
    std::shared_ptr<const Fixture> fixture2;  // its port 1 faces the device, port 2 the instrument
    double referenceImpedance = REF_IMPEDANCE;

    bool isIdentity() const;
    // Why data from first to last Hz cannot pass (a fixture that does not cover them); empty
    // when they can.
    std::string rangeProblem(int64_t first, int64_t last) const;
    // What the chain does, for a comment line of an export; empty for the identity.
    std::string text() const;

    // Fixtures compare by their content.
    friend bool operator==(const DeembeddingChain& a, const DeembeddingChain& b);
};

// Runs the chain on one sweep in place. data.s11 is required; the other lists are either empty
// or on s11's frequencies point by point (std::invalid_argument otherwise):
// - s11 alone: a 1-port sweep, on port 1 (fixture2 and port 2's extension take no part);
// - s11 and s21: a sweep that measures forward only; the device's unmeasured S12 and S22 are
//   taken as 0 (as a response calibration does), so S11 is freed of port 1's fixture and
//   S21 of both;
// - all four: exact.
// ValueError with rangeProblem's text when a fixture does not cover the data, naming the
// frequency at which a fixture does not transmit, or for a reference impedance not above 0 or an
// extension's loss frequency not above 0; the data are then unchanged.
void applyChain(const DeembeddingChain& chain, FourParameters& data);
