#pragma once
// Devices under test for the simulated instruments: exact S11 and S21 at any frequency,
// reference impedance 50 ohm (REF_IMPEDANCE), omega = 2 pi f.
//
//   open            S11 = 1, S21 = 0
//   short           S11 = -1, S21 = 0
//   load(R)         S11 = (R - 50) / (R + 50), S21 = 0
//   through         S11 = 0, S21 = 1
//   seriesRlc       one-port termination Z = R + j omega L + 1 / (j omega C);
//                   L = 0: no inductor, C = 0: no capacitor (a wire in its place).
//                   S11 = (Z - 50) / (Z + 50), S21 = 0
//   parallelRlc     one-port termination Y = 1/R + 1 / (j omega L) + j omega C;
//                   R = 0: no resistor, L = 0: no inductor, C = 0: no capacitor (the branch is
//                   absent). All three absent is an open. S11 = (1 - 50 Y) / (1 + 50 Y), S21 = 0
//   lowpass(fc)     third-order Butterworth ladder between two 50 ohm ports: shunt C,
//                   series L, shunt C with C = 1 / (omega_c 50), L = 2 * 50 / omega_c;
//                   |S21| is -3.0103 dB at fc. S11, S21 from the cascaded ABCD matrix:
//                   S11 = (A + B/50 - 50 C - D) / den, S21 = 2 / den, den = A + B/50 + 50 C + D
//   highpass(fc)    the same prototype turned into a high-pass: shunt L, series C, shunt L;
//                   |S21| is -3.0103 dB at fc
//   bandpass(f0,bw) the same prototype turned into a band-pass: shunt parallel LC, series LC,
//                   shunt parallel LC, each resonant at f0; the -3.0103 dB points f1, f2 are
//                   exact with f2 - f1 = bw and f1 f2 = f0^2
//   bandstop(f0,bw) the prototype turned into a band-stop: shunt series LC, series parallel LC,
//                   shunt series LC, each resonant at f0 (S21 = 0 there); -3.0103 dB points
//                   as for the band-pass
//   cable(l,vf,ZL)  lossless 50 ohm line of length l (m), velocity factor vf, ending in ZL:
//                   S11 = G e^(-j 2 omega l / (vf c)), G = (ZL - 50) / (ZL + 50)
//                   (ZL infinite: G = 1), S21 = 0
//   antenna(f0)     a dipole-like series resonance (R 62 ohm, Q 12 at f0, 14.2 MHz unless given) at the end
//                   of a lossless 5 m feedline, velocity factor 0.66; S21 = 0
//   lpad(rs,rp)     a resistive L pad: series rs at port 1, shunt rp at port 2; reciprocal but
//                   not symmetric, so turning it around shows (S22 differs from S11)
// At 0 Hz the reactances take their limits (a series capacitor is an open).
//
// Every two-port is reciprocal (S12 = S21); all but the L pad are symmetric (S22 = S11). A
// one-port model reads the same from both sides. reversed() turns the device around: port 2
// faces port 0, so S11 and S22 trade places, and so do S21 and S12.
#include "core/RFTools.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class DutModel {
public:
    enum class Kind {
        Open,
        Short,
        Load,
        Through,
        SeriesRlc,
        ParallelRlc,
        Lowpass,
        Bandpass,
        Cable,
        Antenna,
        Highpass,
        Bandstop,
        LPad
    };

    DutModel() = default; // an open

    static DutModel open();
    static DutModel shortCircuit();
    static DutModel load(double ohms = 50.0);
    static DutModel through();
    static DutModel seriesRlc(double r, double l, double c);
    static DutModel parallelRlc(double r, double l, double c);
    static DutModel lowpass(double fc);
    static DutModel bandpass(double f0, double bw);
    static DutModel highpass(double fc);
    static DutModel bandstop(double f0, double bw);
    static DutModel cable(double lengthM, double velocityFactor, Complex zload);
    static constexpr double DEFAULT_ANTENNA_HZ = 14.2e6;
    static DutModel antenna(double resonanceHz = DEFAULT_ANTENNA_HZ);
    static DutModel lpad(double seriesOhms, double shuntOhms);

    // As connected now (turned around when reversed).
    Complex s11(int64_t hz) const;
    Complex s21(int64_t hz) const;
    Complex s12(int64_t hz) const;
    Complex s22(int64_t hz) const;

    Kind kind() const { return kind_; }
    // The same device turned around (again: back as it was).
    DutModel reversed() const;
    bool isReversed() const { return reversed_; }

    // Texts: open | short | load | load:R | thru | through | rlc:R,L,C | prlc:R,L,C |
    // lowpass:FC | highpass:FC | bandpass:F0,BW | bandstop:F0,BW | cable:LENGTH,VF,ZLOAD |
    // antenna | antenna:F0 | lpad:RS,RP, each optionally followed by " reversed".
    // Numbers are plain decimals with an optional SI suffix (p n u m k M G), so 14.2M, 10n.
    // ZLOAD is a resistance, R+Xj / R-Xj, "open" or "short". Empty on anything else or on
    // values that make no sense (negative, zero cut-off, velocity factor outside (0, 1]).
    static std::optional<DutModel> parse(std::string_view text);

    // The text form parse() reads back (for logs and the command line).
    std::string text() const;

private:
    // The device as it is, port 1 facing port 0.
    Complex forward11(int64_t hz) const;
    Complex forward21(int64_t hz) const;
    Complex forward22(int64_t hz) const;
    static std::optional<DutModel> parseForward(std::string_view text);
    std::string forwardText() const;

    Kind kind_ = Kind::Open;
    bool reversed_ = false;
    double a_ = 0.0; // R, fc, f0 or length
    double b_ = 0.0; // L, bw or velocity factor
    double c_ = 0.0; // C
    Complex zload_{0.0, 0.0};
};
