#include "Csv.hpp"

#include "Errors.hpp"
#include "NumberText.hpp"

#include <QSaveFile>
#include <cmath>
#include <limits>
#include <numbers>

namespace Csv {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double UNDEFINED = std::numeric_limits<double>::quiet_NaN();
constexpr double DEGREES_PER_RADIAN = 180.0 / std::numbers::pi;
// Rows are handed to the file in pieces of about this size, so a long sweep is never held twice.
constexpr size_t CHUNK = size_t{1} << 20;

// Appends ",value"; an undefined value leaves the cell empty.
void cell(std::string& out, double value) {
    out.push_back(',');
    if (std::isnan(value)) {
        return;
    }
    char buf[SHORTEST_DOUBLE_MAX];
    out.append(buf, shortest_double_to(buf, value));
}

double degrees(const Datapoint& p) {
    return Defined::phase(p) * DEGREES_PER_RADIAN;
}

// The ideal open has an infinite resistance; its reactance is not determined.
Complex impedance(const Datapoint& p) {
    if (p.re == 1.0 && p.im == 0.0) {
        return {INF, UNDEFINED};
    }
    return p.impedance();
}

void checkCorrelated(const Datapoints& s11, const Datapoints& s21) {
    if (s21.empty()) {
        return;
    }
    bool same = s21.size() == s11.size();
    for (size_t i = 0; same && i < s11.size(); ++i) {
        same = s11[i].freq == s21[i].freq;
    }
    if (!same) {
        throw ValueError("Frequencies of S11 and S21 data differ");
    }
}

void appendRow(std::string& out, const Datapoint& s11, const Datapoint* s21) {
    out += std::to_string(s11.freq);
    const Complex z = impedance(s11);
    for (double v : {s11.re, s11.im, s11.gain(), degrees(s11), z.real(), z.imag(), s11.vswr()}) {
        cell(out, v);
    }
    if (s21 != nullptr) {
        for (double v : {s21->re, s21->im, s21->gain(), degrees(*s21)}) {
            cell(out, v);
        }
    }
    out.push_back('\n');
}

// Calls sink with the text in pieces of about CHUNK bytes.
template <typename Sink> void produce(const Datapoints& s11, const Datapoints& s21, Sink&& sink) {
    checkCorrelated(s11, s21);
    const bool twoPort = !s21.empty();
    std::string out = header(twoPort) + "\n";
    out.reserve(CHUNK + 512);
    for (size_t i = 0; i < s11.size(); ++i) {
        appendRow(out, s11[i], twoPort ? &s21[i] : nullptr);
        if (out.size() >= CHUNK) {
            sink(out);
            out.clear();
        }
    }
    sink(out);
}

} // namespace

std::string header(bool twoPort) {
    std::string h = "Frequency (Hz),Re S11,Im S11,|S11| (dB),S11 phase (deg),R (ohm),X (ohm),VSWR";
    if (twoPort) {
        h += ",Re S21,Im S21,|S21| (dB),S21 phase (deg)";
    }
    return h;
}

std::string text(const Datapoints& s11, const Datapoints& s21) {
    std::string all;
    produce(s11, s21, [&all](const std::string& piece) { all += piece; });
    return all;
}

void save(const QString& path, const Datapoints& s11, const Datapoints& s21) {
    checkCorrelated(s11, s21); // before the file is touched
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        throw IoError(file.errorString().toStdString());
    }
    produce(s11, s21, [&file](const std::string& piece) {
        if (file.write(piece.data(), static_cast<qint64>(piece.size())) !=
            static_cast<qint64>(piece.size())) {
            const std::string reason = file.errorString().toStdString();
            file.cancelWriting();
            throw IoError(reason);
        }
    });
    if (!file.commit()) {
        throw IoError(file.errorString().toStdString());
    }
}

} // namespace Csv
