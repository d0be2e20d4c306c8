#pragma once
// The replies of the trace queries, from the points of one completed pass. Numbers are in the
// shortest form that reads back to the same double; frequencies are whole Hz.
#include "core/RFTools.hpp"

#include <cstdint>
#include <string>

namespace TraceReplies {

// "[f,re,im],[f,re,im],..."; empty for no points.
std::string data(const Datapoints& points);

// "re,im" at f, linear between the neighbouring points; "NaN,NaN" outside the points' range.
std::string at(const Datapoints& points, int64_t f);

// "f,dB" of the first point with the largest (or smallest) magnitude; "NaN,NaN" when no point
// has a finite magnitude.
std::string maxAmplitude(const Datapoints& points);
std::string minAmplitude(const Datapoints& points);

// A Touchstone file as the window exports it: s21 null gives a 1-port file of s11; otherwise a
// 2-port file with zero S12 and S22. Every line ends in LF. ValueError when the lists'
// frequencies differ.
std::string touchstone(const Datapoints& s11, const Datapoints* s21);

} // namespace TraceReplies
