/*
 * Subtracts the readouts of marker a from those of marker b and writes the results into the labels
 * inherited from Marker. set_markers chooses the pair and has to come before updateLabels, which
 * takes the entry at index 1 of each marker's stored S11 and S21 points. Neither marker is owned:
 * a QPointer turns null when its marker is destroyed, and updateLabels then returns without
 * touching the labels.
 */
#include "gui/Marker/Delta.hpp"

#include "core/Formatting.hpp"

#include <cmath>

namespace {
QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}
} // namespace

DeltaMarker::DeltaMarker(const QString& name, QObject* parent, QWidget* boxParent)
    : Marker(name, nullptr, parent, boxParent, boxParent != nullptr ? Form::WhenShown : Form::Now) {}

void DeltaMarker::set_markers(Marker* a, Marker* b) {
    marker_a = a;
    marker_b = b;
    // With either marker missing, the previous name stays.
    if (a != nullptr && b != nullptr) {
        setName("Delta " + b->name() + " - " + a->name());
    }
}

void DeltaMarker::updateLabels() {
    // Index 1 is read below, so two points are the minimum; on this return the labels keep the
    // text they had.
    if (!marker_a || !marker_b || marker_a->s11data.size() < 2 || marker_b->s11data.size() < 2) {
        return;
    }
    const Values::Value& a = *marker_a;
    const Values::Value& b = *marker_b;
    const Datapoint& pa = a.s11data[1];
    const Datapoint& pb = b.s11data[1];
    const Complex za = pa.impedance();
    const Complex zb = pb.impedance();
    const Complex zpa = serial_to_parallel(za);
    const Complex zpb = serial_to_parallel(zb);
    // Each inductance or capacitance is worked out at its own marker's frequency and only then
    // subtracted, because zb - za belongs to no single frequency.
    const auto fa = static_cast<double>(pa.freq);
    const auto fb = static_cast<double>(pb.freq);
    // serlc and parlc reuse the text of other labels through labelText, so serl, serc, parl and
    // parc have to be set before them.
    auto set = [this](const char* id, const QString& value) { setLabelText(id, value); };
    // Joins two separate differences, not the polar form of a complex difference: 0.5 at 10° for a
    // and 0.7 at 40° for b give magnitude 0.2 and phase 30°.
    auto polar = [](double magnitude, const QString& phase) {
        return polar_magnitude_text(magnitude) + QStringLiteral("\u2220") + phase;
    };

    set("actualfreq", text(format_frequency_space(pb.freq - pa.freq)));
    set("lambda", text(format_wavelength(pb.wavelength() - pa.wavelength())));
    set("impedance", text(format_complex_imp(zb - za, true)));
    set("admittance", text(format_complex_imp(zpb - zpa, true)));
    set("serr", text(format_resistance((zb - za).real(), true)));
    set("serl", text(format_inductance(impedance_to_inductance(zb, fb) - impedance_to_inductance(za, fa))));
    set("serc",
        text(format_capacitance(Defined::seriesCapacitance(zb, fb) - Defined::seriesCapacitance(za, fa))));
    set("serlc", (zb - za).imag() < 0 ? labelText("serc") : labelText("serl"));
    set("parr", text(format_resistance((zpb - zpa).real(), true)));
    set("parl",
        text(format_inductance(Defined::parallelInductance(zb, fb) - Defined::parallelInductance(za, fa))));
    set("parc", text(format_capacitance(Defined::parallelCapacitance(zb, fb) -
                                        Defined::parallelCapacitance(za, fa))));
    set("parlc", (zpb - zpa).imag() < 0 ? labelText("parc") : labelText("parl"));
    set("vswr", text(format_vswr(pb.vswr() - pa.vswr())));
    set("returnloss", text(format_gain(pb.gain() - pa.gain(), returnLossPositive())));
    set("s11mag", text(format_magnitude(std::abs(pb.z()) - std::abs(pa.z()))));
    set("s11q", text(format_q_factor(pb.qFactor() - pa.qFactor(), true)));
    set("s11z", text(format_resistance(std::abs(zb - za))));
    const QString s11phase = text(format_phase(Defined::phase(pb) - Defined::phase(pa)));
    set("s11phase", s11phase);
    set("s11polar", polar(std::abs(pb.z()) - std::abs(pa.z()), s11phase));
    set("s11groupdelay", text(format_group_delay(groupDelay(b.s11data, 1) - groupDelay(a.s11data, 1))));

    // Equal sizes carry the two-point check on S11 over to S21, so index 1 exists here too;
    // otherwise the S21 labels are left as they are.
    if (a.s21data.size() == a.s11data.size() && b.s21data.size() == b.s11data.size()) {
        const Datapoint& qa = a.s21data[1];
        const Datapoint& qb = b.s21data[1];
        set("s21gain", text(format_gain(qb.gain() - qa.gain())));
        set("s21mag", text(format_magnitude(std::abs(qb.z()) - std::abs(qa.z()))));
        const QString s21phase = text(format_phase(Defined::phase(qb) - Defined::phase(qa)));
        set("s21phase", s21phase);
        set("s21polar", polar(std::abs(qb.z()) - std::abs(qa.z()), s21phase));
        set("s21groupdelay", text(format_group_delay(groupDelay(b.s21data, 1) - groupDelay(a.s21data, 1))));
    }
}
