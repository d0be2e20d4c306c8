// Markers keep their frequency from sweep to sweep in the main window: on the point nearest to
// it whatever the range, points or segments, on the nearer end (and saying so) outside the
// range, back on it once a sweep covers it again, and again after a restart.
#include "MainWindowFixture.hpp"
#include "core/Formatting.hpp"
#include "gui/Marker/Delta.hpp"
#include "gui/Marker/Widget.hpp"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using MarkerAnchorTest = MainWindowTest;

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

DataSnapshot points(const std::vector<int64_t>& frequencies) {
    Datapoints d;
    for (size_t i = 0; i < frequencies.size(); ++i) {
        d.push_back({frequencies[i], 0.2 + 0.001 * static_cast<double>(i % 13), -0.1});
    }
    return std::make_shared<const Datapoints>(std::move(d));
}

DataSnapshot linear(int64_t start, int64_t stop, size_t n) {
    std::vector<int64_t> f;
    for (size_t i = 0; i < n; ++i) {
        f.push_back(start +
                    static_cast<int64_t>(std::llround(static_cast<double>(stop - start) *
                                                      static_cast<double>(i) / static_cast<double>(n - 1))));
    }
    return points(f);
}

// Segments of `each` points that split the range, each ending a step short of the next, as a
// segmented sweep measures it.
DataSnapshot segmented(int64_t start, int64_t stop, int segments, size_t each) {
    std::vector<int64_t> f;
    const double span = static_cast<double>(stop - start) / segments;
    for (int s = 0; s < segments; ++s) {
        const double first = static_cast<double>(start) + span * s;
        for (size_t i = 0; i < each; ++i) {
            f.push_back(std::llround(first + span * static_cast<double>(i) / static_cast<double>(each)));
        }
    }
    return points(f);
}

DataSnapshot logarithmic(double start, double stop, size_t n) {
    std::vector<int64_t> f;
    for (size_t i = 0; i < n; ++i) {
        f.push_back(std::llround(
            start * std::pow(stop / start, static_cast<double>(i) / static_cast<double>(n - 1))));
    }
    return points(f);
}

// The point nearest to f, the higher one on a tie.
int64_t nearest(const Datapoints& d, int64_t f) {
    int64_t best = d.front().freq;
    for (const Datapoint& p : d) {
        if (std::llabs(p.freq - f) <= std::llabs(best - f)) {
            best = p.freq;
        }
    }
    return best;
}

enum class Where { Inside, Below, Above };

struct Step {
    const char* name;
    DataSnapshot sweep;
    Where where;
};

void expectPlaced(Marker& m, const Datapoints& sweep, int64_t frequency, Where where, const char* name) {
    const int64_t point = where == Where::Inside  ? nearest(sweep, frequency)
                          : where == Where::Below ? sweep.front().freq
                                                  : sweep.back().freq;
    ASSERT_GE(m.location, 0) << name;
    EXPECT_EQ(sweep[static_cast<size_t>(m.location)].freq, point) << name;
    EXPECT_EQ(m.labelText("actualfreq"), q(format_frequency_space(static_cast<double>(point)))) << name;
    // The field keeps the marker's own frequency; outside the sweep it says where it is.
    EXPECT_EQ(m.freq, frequency) << name;
    EXPECT_EQ(parse_frequency(m.frequencyInput->text()), frequency) << name;
    EXPECT_EQ(m.outsideSweep(), where != Where::Inside) << name;
    EXPECT_EQ(m.placementLabel->isVisibleTo(m.get_data_layout()), where != Where::Inside) << name;
    if (where != Where::Inside) {
        const QString note = m.placementNote();
        EXPECT_TRUE(note.contains(where == Where::Below ? "below the sweep" : "above the sweep")) << name;
        EXPECT_TRUE(note.contains(q(format_frequency_space(static_cast<double>(point))))) << name;
        EXPECT_EQ(m.frequencyInput->toolTip(), note) << name;
    } else {
        EXPECT_TRUE(m.frequencyInput->toolTip().isEmpty()) << name;
    }
}

TEST_F(MarkerAnchorTest, AMarkerKeepsItsFrequencyAcrossSweeps) {
    const struct {
        const char* name;
        DataSnapshot first;
        int64_t frequency; // typed into marker 1
        std::vector<Step> then;
    } cases[] = {
        {"range changed",
         linear(1'000'000, 101'000'000, 101),
         28'470'000,
         {{"start moved", linear(20'000'000, 30'000'000, 101), Where::Inside},
          {"start moved again", linear(27'960'000, 37'960'000, 101), Where::Inside}}},
        {"points changed",
         linear(27'000'000, 30'000'000, 101),
         28'500'000,
         {{"1001 points", linear(27'000'000, 30'000'000, 1001), Where::Inside},
          {"11 points", linear(27'000'000, 30'000'000, 11), Where::Inside}}},
        {"segments changed",
         linear(27'000'000, 30'000'000, 101),
         30'000'000,
         {{"30 segments", segmented(27'000'000, 30'000'000, 30, 101), Where::Inside},
          {"3 segments", segmented(27'000'000, 30'000'000, 3, 101), Where::Inside}}},
        {"outside the range and back",
         linear(27'000'000, 30'000'000, 101),
         30'000'000,
         {{"stop lowered", linear(27'000'000, 29'000'000, 101), Where::Above},
          {"start raised past it", linear(31'000'000, 40'000'000, 101), Where::Below},
          {"covered again", linear(27'000'000, 30'000'000, 101), Where::Inside}}},
        {"below the range",
         linear(27'000'000, 30'000'000, 101),
         27'210'000,
         {{"start raised", linear(28'000'000, 30'000'000, 101), Where::Below},
          {"within a step of the first point", linear(27'230'000, 30'000'000, 101), Where::Inside}}},
        {"logarithmic sweeps",
         logarithmic(1e6, 100e6, 101),
         10'000'000,
         {{"wider", logarithmic(1e6, 1e9, 101), Where::Inside},
          {"linear again", linear(1'000'000, 100'000'000, 100), Where::Inside}}},
    };
    for (const auto& c : cases) {
        auto w = makeWindow();
        w->showData(c.first, c.first);
        Marker& m = *w->markers[0];
        m.setFrequency(q(format_frequency_inputs(static_cast<double>(c.frequency))));
        expectPlaced(m, *c.first, c.frequency, Where::Inside, c.name);
        for (const Step& step : c.then) {
            w->showData(step.sweep, step.sweep);
            expectPlaced(m, *step.sweep, c.frequency, step.where, step.name);
        }
    }
}

TEST_F(MarkerAnchorTest, EveryWayOfPlacingSetsTheFrequencyAndTheDeltaFollows) {
    auto w = makeWindow();
    w->setDeltaMarkerVisible(true);
    w->showData(linear(27'000'000, 30'000'000, 101), linear(27'000'000, 30'000'000, 101));
    Marker& a = *w->markers[0];
    Marker& b = *w->markers[1];
    // Unplaced markers take their default places and keep those frequencies.
    EXPECT_EQ(a.freq, 27'000'000);
    EXPECT_EQ(b.freq, 28'500'000);
    // The arrow keys step to the neighbouring point and keep that frequency.
    QTest::keyClick(b.frequencyInput, Qt::Key_Up);
    EXPECT_EQ(b.freq, 28'530'000);
    // Text that is no frequency changes nothing and shows the frequency again.
    b.frequencyInput->setText("abc");
    emit b.frequencyInput->editingFinished();
    EXPECT_EQ(b.freq, 28'530'000);
    EXPECT_EQ(parse_frequency(b.frequencyInput->text()), 28'530'000);
    // Leaving the field untouched keeps a frequency that its text would round.
    b.setFrequency(int64_t{28'531'234});
    emit b.frequencyInput->editingFinished();
    EXPECT_EQ(b.freq, 28'531'234);

    // Finer points: both sit on their own frequencies, and the delta shows their difference.
    const DataSnapshot fine = linear(27'000'000, 30'000'000, 3001);
    w->showData(fine, fine);
    EXPECT_EQ((*fine)[static_cast<size_t>(b.location)].freq, 28'531'000);
    DeltaMarker* delta = w->deltaMarker();
    EXPECT_EQ(delta->labelText("actualfreq"), q(format_frequency_space(28'531'000.0 - 27'000'000.0)));
}

TEST_F(MarkerAnchorTest, AStoredMarkerIsRestored) {
    {
        auto w = makeWindow();
        w->showData(linear(1'000'000, 101'000'000, 101), nullptr);
        w->markers[0]->setFrequency(QStringLiteral("28.47M"));
        w->markers[2]->setFrequency(QStringLiteral("150M")); // above the sweep
        w->close();
    }
    QSettings stored(settingsPath(), QSettings::IniFormat);
    EXPECT_EQ(stored.value("Marker1Frequency").toLongLong(), 28'470'000);
    EXPECT_EQ(stored.value("Marker3Frequency").toLongLong(), 150'000'000);
    // A malformed value is no frequency: that marker takes its default place.
    stored.setValue("Marker2Frequency", "soon");
    stored.sync();

    auto w = makeWindow();
    const DataSnapshot sweep = linear(20'000'000, 30'000'000, 101);
    w->showData(sweep, sweep);
    expectPlaced(*w->markers[0], *sweep, 28'470'000, Where::Inside, "restored");
    expectPlaced(*w->markers[2], *sweep, 150'000'000, Where::Above, "restored outside");
    EXPECT_EQ(w->markers[1]->freq, 25'000'000); // default place: the middle point
}

// What a user sees: a marker outside the sweep and the measured value of a negative
// resistance in the readout boxes, and the search row naming its readout whole.
TEST_F(MarkerAnchorTest, OutsideMarkerAndNegativeResistanceAsSeen) {
    auto w = makeWindow();
    Datapoints s11;
    for (int i = 0; i <= 100; ++i) {
        const int64_t f = 27'000'000 + i * 20'000;
        // -3.2+j79 ohm at 28 MHz, where the reflection exceeds 1.
        const Complex z = i == 50 ? Complex(-3.2, 79.0) : Complex(40.0 + i * 0.5, -20.0 + i);
        const Complex g = (z - 50.0) / (z + 50.0);
        s11.push_back({f, g.real(), g.imag()});
    }
    const auto data = std::make_shared<const Datapoints>(s11);
    w->resize(1280, 720);
    w->show();
    w->showData(data, nullptr);
    Marker& a = *w->markers[0];
    Marker& b = *w->markers[1];
    a.setFrequency(int64_t{28'000'000});
    b.setFrequency(int64_t{31'000'000});
    EXPECT_EQ(a.labelText("impedance"), QString::fromUtf8("-3.2+j79 \u2126 \u26a0"));
    EXPECT_EQ(a.labelText("parr").startsWith('-'), true);
    EXPECT_FALSE(a.label.at("impedance")->toolTip().isEmpty());
    EXPECT_TRUE(b.outsideSweep());
    a.searchRow->readoutBox->setCurrentIndex(a.searchRow->readoutBox->findData("returnloss"));
    QApplication::processEvents();
    // The readout's name and unit show whole in the box.
    const QComboBox& readout = *a.searchRow->readoutBox;
    EXPECT_GE(readout.width(), readout.fontMetrics().horizontalAdvance(readout.currentText()) + 20)
        << readout.width();
    if (const QByteArray dir = qgetenv("TOVALIS_RENDER_DIR"); !dir.isEmpty()) {
        a.get_data_layout()->grab().save(QString::fromLocal8Bit(dir) + "/marker_negative_resistance.png");
        b.get_data_layout()->grab().save(QString::fromLocal8Bit(dir) + "/marker_outside.png");
        w->grab().save(QString::fromLocal8Bit(dir) + "/main_window_markers.png");
    }
}

} // namespace
