/*
 * Gives the analyses their shared tools: the roll-off between two points of the current S21 sweep,
 * and moving a marker in the main window. Both check the index they are given.
 */
#include "gui/Analysis/Analysis.hpp"

#include "core/Analysis/Searches.hpp"
#include "gui/Marker/Widget.hpp"
#include "gui/Tovalis.hpp"

#include <QWidget>
#include <cmath>

QHLine::QHLine(QWidget* parent)
    : QFrame(parent) {
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Sunken);
}

Analysis::Analysis(Tovalis& app, QObject* parent)
    : QObject(parent)
    , app(app) {}

Analysis::~Analysis() {
    // The pointer turns null if the form was already deleted along with its parent, so it is not
    // deleted twice.
    delete _widget.data();
}

std::pair<double, double> Analysis::calculateRolloff(int location1, int location2) const {
    // Tested before the range, so equal indices give zeros even without data.
    if (location1 == location2) {
        return {0.0, 0.0};
    }
    const DataSnapshot s21 = app.data21();
    const auto n = static_cast<int>(s21->size());
    if (location1 < 0 || location2 < 0 || location1 >= n || location2 >= n) {
        return {NAN, NAN};
    }
    const Datapoint& a = (*s21)[static_cast<size_t>(location1)];
    const Datapoint& b = (*s21)[static_cast<size_t>(location2)];
    const auto rolloff = rolloff_between(a.freq, a.gain(), b.freq, b.gain());
    if (!rolloff) {
        return {NAN, NAN};
    }
    return {rolloff->perOctave, rolloff->perDecade};
}

void Analysis::moveMarker(int index, int64_t frequency, const QString& inputText) {
    if (index < 0 || index >= app.markers.size()) {
        return;
    }
    Marker* marker = app.markers[index];
    marker->setFrequency(QString::number(frequency));
    if (marker->frequencyInput) {
        // Set last, so that the given text is what remains.
        marker->frequencyInput->setText(inputText);
    }
}
