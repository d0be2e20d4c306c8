#pragma once
// Network parameters of one frequency point converted to S parameters at another reference:
// S renormalised between real reference resistances, Z (ohms) and Y (siemens) to S. Two-port
// values are taken in Touchstone order: N11, N21, N12, N22.
#include "core/RFTools.hpp"

#include <array>

enum class NetworkParameter { S, Y, Z, H, G };

// The same port seen from reference `to` instead of `from` (both real and positive ohms).
Complex renormalize_s(Complex s, double from, double to);
std::array<Complex, 4> renormalize_s(const std::array<Complex, 4>& s, double from, double to);
// Ports with references of their own (from[0] for port 1, from[1] for port 2), both seen from
// `to` afterwards.
std::array<Complex, 4> renormalize_s(const std::array<Complex, 4>& s, const std::array<double, 2>& from,
                                     double to);

// Impedance or admittance parameters to S at reference z0.
Complex z_to_s(Complex z, double z0);
std::array<Complex, 4> z_to_s(const std::array<Complex, 4>& z, double z0);
Complex y_to_s(Complex y, double z0);
std::array<Complex, 4> y_to_s(const std::array<Complex, 4>& y, double z0);
