// A numbered marker's own search from its box: what it finds on an analytic resonance, what
// it says when it finds nothing, and that its choices come back after a restart.
#include "MainWindowFixture.hpp"
#include "MarkerFixtures.hpp"
#include "gui/Controls/MarkerControl.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>
#include <random>

namespace {

// With 10 uH, resonance at 5 MHz needs C = 1 / ((2*pi*5e6)^2 * 10e-6), about 101 pF. Deriving C
// from F0 and L keeps the resonance known exactly, so the tests can compare a found frequency with
// F0.
constexpr double F0 = 5e6;
constexpr double L = 10e-6;
// Series resonance at F0.
const double C = 1.0 / (std::pow(2 * std::numbers::pi * F0, 2) * L);

// A series RLC of 60 ohm at 101 points from 1 to 9 MHz; its reactance crosses zero between
// two points (F0 is no point of the grid).
DataSnapshot rlcSweep() {
    Datapoints points;
    for (int i = 0; i <= 100; ++i) {
        // The offset of 33 kHz keeps F0 off the grid: point 49 is at 4.953 MHz and point 50 at
        // 5.033 MHz. Without the offset, i = 50 would be exactly 5 MHz and the zero of the
        // reactance would need no interpolation.
        const int64_t f = 1'000'000 + int64_t{i} * 80'000 + 33'000;
        const double w = 2 * std::numbers::pi * static_cast<double>(f);
        const std::complex<double> z(60.0, w * L - 1.0 / (w * C));
        // Reflection coefficient against 50 ohm. At resonance it is 10 / 110, about 0.09, so the
        // VSWR never falls below 60 / 50 = 1.2.
        const std::complex<double> g = (z - 50.0) / (z + 50.0);
        points.push_back({f, g.real(), g.imag()});
    }
    return std::make_shared<const Datapoints>(std::move(points));
}

void choose(MarkerSearchRow& row, const QString& mode, const QString& readout) {
    row.modeBox->setCurrentText(mode);
    row.readoutBox->setCurrentIndex(row.readoutBox->findData(readout));
    // findData gives -1 for an unknown id. The assertion ends only this helper, not the calling
    // test, so a failure here is followed by checks made with no readout selected.
    ASSERT_GE(row.readoutBox->currentIndex(), 0) << readout.toStdString();
}

} // namespace

class MarkerSearchTest : public NumberedMarkerFixture {};

TEST_F(MarkerSearchTest, SearchButtonMovesTheMarkerAndSaysWhatItFound) {
    // One search as typed into the row: target and band are the raw texts, and an empty text
    // leaves that field blank. The outcome is compared by its start only, since the digits after
    // it depend on the grid.
    struct Case {
        const char* mode;
        const char* readout;
        const char* target;
        const char* band;
        bool bandwidth;
        bool moves;
        const char* textStart;
        bool interpolated;
    };
    // At 5.033 MHz the reactance is about 4.1 ohm, which makes the reflection about 0.098: VSWR
    // 1.22 and return loss -20.1 dB. A target of 1.1 lies below the 1.2 reached at resonance, so
    // it must fail. The band 20M:30M is well formed but lies beyond the last point at 9.033 MHz,
    // while 9M:1M runs backwards and gets the hint on the format instead.
    const Case cases[] = {
        {"Min", "vswr", "", "", false, true, "Min: 1.2", false},
        {"Zero", "serx", "", "", false, true, "Zero 0 \u2126: none below, ", true},
        {"Target", "vswr", "2", "4M:6M", false, true, "Target 2: none below, ", true},
        {"Max", "vswr", "", "4.5M:5.5M", false, true, "Max: ", false},
        {"Min", "returnloss", "", "", true, true, "Min: -20.1", true},
        {"Target", "vswr", "1.1", "", false, false, "VSWR does not reach 1.1", false},
        {"Max", "s21gain", "", "", false, false, "No S21 data to search", false},
        {"Min", "vswr", "", "20M:30M", false, false, "No point of the sweep lies in the band", false},
        {"Min", "vswr", "", "9M:1M", false, false, "Band: F1:F2", false},
        {"Manual", "vswr", "", "", false, false, "Manual: choose", false},
    };
    // Only S11 is set, which the s21gain case relies on.
    host.s11 = rlcSweep();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.readout + " " + c.band);
        host.clearMarkers();
        Marker* m = addNumbered();
        // 1.033 MHz is the first point of the sweep, location 0. That lets the later check take a
        // location other than 0 as proof that the marker moved, and it puts every crossing above
        // the marker, hence "none below".
        m->setFrequency(int64_t{1'033'000});
        ASSERT_EQ(m->location, 0);
        MarkerSearchRow& row = *m->searchRow;
        choose(row, c.mode, c.readout);
        row.targetInput->setText(c.target);
        row.bandInput->setText(c.band);
        row.bandwidthCheck->setChecked(c.bandwidth);
        // setText does not emit editingFinished, so the search has to pick up the typed target and
        // band without it.
        QTest::mouseClick(row.searchButton, Qt::LeftButton);

        const QString text = row.outcomeText();
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.textStart))) << text.toStdString();
        EXPECT_EQ(text.contains("(interpolated)"), c.interpolated) << text.toStdString();
        EXPECT_EQ(m->location != 0, c.moves);
        // Target and Max are left out because they do not end at the resonance: VSWR 2 is crossed
        // away from it and the largest VSWR in a band lies at its edge. The tolerance of 40 kHz is
        // half a step, so of the grid points only 5.033 MHz passes, 33 kHz from F0; 4.953 MHz is
        // 47 kHz away.
        if (c.moves && std::string(c.mode) != "Target" && std::string(c.mode) != "Max") {
            // Resonance: within one step of F0, the readouts on the nearest point.
            EXPECT_NEAR(static_cast<double>(m->freq), F0, 40'000);
            EXPECT_FALSE(m->labelText("actualfreq").isEmpty());
        }
        if (c.bandwidth) {
            // 3 dB above the dip of a series circuit of Q = 2*pi*F0*L/110 with 110 ohm around it.
            EXPECT_TRUE(text.contains("\nBW 3 dB: ")) << text.toStdString();
            EXPECT_TRUE(text.contains(", Q ")) << text.toStdString();
        }
    }
}

TEST_F(MarkerSearchTest, TargetCrossingsOnBothSidesOfTheMarker) {
    // VSWR 2 is crossed on either side of the resonance at 5 MHz.
    host.s11 = rlcSweep();
    Marker* m = addNumbered();
    // VSWR 2 means a reflection of 1/3, which 60 ohm reaches with about 37.4 ohm of reactance,
    // near 4.71 and 5.31 MHz. Starting at 5.033 MHz puts one crossing on each side.
    m->setFrequency(int64_t{5'033'000});
    MarkerSearchRow& row = *m->searchRow;
    choose(row, "Target", "vswr");
    row.targetInput->setText("2");
    row.searchButton->click();
    // Runs the same search directly to get both crossings, since the marker keeps only one. It
    // comes after the click, so the settings already hold the target, and it is given the
    // frequency the marker had before it moved.
    const MarkerSearchOutcome outcome =
        run_marker_search(row.searchSettings(), *host.s11, {}, std::nullopt, false, 5'033'000.0);
    // Stops the test before the dereferences below if either crossing is absent.
    ASSERT_TRUE(outcome.below && outcome.above);
    EXPECT_LT(outcome.below->frequency, F0);
    EXPECT_GT(outcome.above->frequency, F0);
    // The marker goes to the nearer one and the text names both.
    const double nearer = 5'033'000.0 - outcome.below->frequency < outcome.above->frequency - 5'033'000.0
                              ? outcome.below->frequency
                              : outcome.above->frequency;
    // An interpolated crossing is seldom a whole number of hertz, while the marker stores an
    // integer, so the expected value is rounded first.
    EXPECT_EQ(m->freq, static_cast<int64_t>(std::nearbyint(nearer)));
    const QString text = row.outcomeText();
    EXPECT_TRUE(text.startsWith("Target 2: ")) << text.toStdString();
    EXPECT_TRUE(text.contains(" below, ") && text.contains(" above")) << text.toStdString();
    EXPECT_FALSE(text.contains("none")) << text.toStdString();
    // Searched again where it sits, it stays: its own crossing counts as below it.
    const int64_t placed = m->freq;
    // Because of that rounding the marker can sit up to half a hertz beside the crossing. A second
    // search must still take it as the nearest one and not jump to the other side.
    row.searchButton->click();
    EXPECT_EQ(m->freq, placed);
}

TEST_F(MarkerSearchTest, BandwidthOnlyForLevelsInDecibels) {
    Marker* m = addNumbered();
    MarkerSearchRow& row = *m->searchRow;
    EXPECT_EQ(row.dropInput->suffix(), " dB");
    // A bandwidth needs both a mode that looks for a peak or valley and a readout in dB. Max with
    // s21gain has both; s21mag is a plain ratio, and Target has no extreme to measure a drop from.
    const struct {
        const char* mode;
        const char* readout;
        bool offered;
    } cases[] = {
        {"Max", "s21gain", true}, {"Min", "returnloss", true}, {"Next valley", "returnloss", true},
        {"Min", "vswr", false},   {"Max", "s21mag", false},    {"Target", "s21gain", false},
        {"Max", "serx", false},
    };
    // The cases share one row, so the two controls must also switch off again after having been
    // enabled.
    for (const auto& c : cases) {
        choose(row, c.mode, c.readout);
        EXPECT_EQ(row.bandwidthCheck->isEnabled(), c.offered) << c.mode << " " << c.readout;
        EXPECT_EQ(row.dropInput->isEnabled(), c.offered) << c.mode << " " << c.readout;
    }
    // A bandwidth stored for VSWR is no longer computed.
    host.s11 = rlcSweep();
    choose(row, "Min", "vswr");
    // Qt lets code tick a disabled box. This gives the row a bandwidth choice that its VSWR
    // readout does not offer, and the search has to ignore it.
    row.bandwidthCheck->setChecked(true);
    m->setFrequency(int64_t{1'033'000});
    row.searchButton->click();
    EXPECT_FALSE(row.outcomeText().contains("BW")) << row.outcomeText().toStdString();
}

TEST_F(MarkerSearchTest, ExtremesOfNoiseAreNoPeaks) {
    // S21 of a 1-port measurement: noise around -50 dB.
    std::mt19937 rng(4);
    // A deviation of 0.003 in each part corresponds to 20*log10(0.003), about -50 dB. The fixed
    // seed repeats the same noise on each run, but the standard leaves the algorithm of
    // normal_distribution open, so another standard library may draw other values.
    std::normal_distribution<double> gauss(0.0, 3e-3);
    Datapoints s11;
    Datapoints s21;
    for (int i = 0; i < 201; ++i) {
        const int64_t f = 1'000'000 + int64_t{i} * 50'000;
        s11.push_back({f, 0.2, 0.1});
        // Values in braces are evaluated from left to right, so the real part takes the first draw
        // and the sequence is well defined.
        s21.push_back({f, gauss(rng), gauss(rng)});
    }
    host.s11 = std::make_shared<const Datapoints>(s11);
    host.s21 = std::make_shared<const Datapoints>(s21);
    Marker* m = addNumbered();
    // 3 MHz is point 40 of the grid. The marker starts exactly on a point, so a change of its
    // frequency can only come from a search.
    m->setFrequency(int64_t{3'000'000});
    MarkerSearchRow& row = *m->searchRow;
    const struct {
        const char* mode;
        const char* readout;
        const char* text;
    } cases[] = {
        {"Max", "s21gain", "No peak above the noise"},
        {"Min", "s21gain", "No valley below the noise"},
        {"Max", "s21mag", "No peak above the noise"},
        {"Next peak", "s21gain", "No further peak above the noise"},
        {"Next valley", "s21phase", "No further valley below the noise"},
    };
    for (const auto& c : cases) {
        choose(row, c.mode, c.readout);
        row.searchButton->click();
        EXPECT_EQ(row.outcomeText(), c.text) << c.mode << " " << c.readout;
        EXPECT_EQ(m->freq, 3'000'000) << "the marker stays";
    }
}

TEST_F(MarkerSearchTest, NextPeakStepsOnFromTheMarkerAndTheResultGoesWithANewSweep) {
    // Two peaks of the real part at 2 and 4 MHz.
    Datapoints points;
    // The points run from 1 to 6 MHz in steps of 100 kHz, so both peaks fall on grid points.
    // Halfway, at 3 MHz, each term has decayed by exp(-8) and the sum is about 0.0003, which
    // separates the peaks clearly. The imaginary part is zero, so s11mag equals the real part.
    for (int i = 0; i <= 50; ++i) {
        const int64_t f = 1'000'000 + int64_t{i} * 100'000;
        const double x = static_cast<double>(f) / 1e6;
        points.push_back(
            {f, 0.5 * std::exp(-std::pow(x - 2, 2) * 8) + 0.4 * std::exp(-std::pow(x - 4, 2) * 8), 0.0});
    }
    host.s11 = std::make_shared<const Datapoints>(std::move(points));
    Marker* m = addNumbered();
    m->setFrequency(int64_t{1'000'000});
    MarkerSearchRow& row = *m->searchRow;
    choose(row, "Next peak", "s11mag");
    row.searchButton->click();
    EXPECT_EQ(m->freq, 2'000'000);
    row.searchButton->click();
    EXPECT_EQ(m->freq, 4'000'000);
    // Nothing lies beyond 4 MHz, so the marker stays there instead of wrapping round to the first
    // peak.
    row.searchButton->click();
    EXPECT_EQ(m->freq, 4'000'000);
    EXPECT_EQ(row.outcomeText(), "No further peak");
    // Tracking finds the peak it sits on again, not the next one.
    m->setFrequency(int64_t{2'000'000});
    EXPECT_TRUE(m->runSearch(*host.s11, *host.s21, true));
    EXPECT_EQ(m->freq, 2'000'000);
    // A refresh for a new sweep takes the old result away.
    m->resetLabels();
    EXPECT_TRUE(row.outcomeText().isEmpty());
    // The box is never shown in this test, so isVisible would be false in any case; isVisibleTo
    // asks whether the label itself is hidden.
    EXPECT_FALSE(row.outcomeLabel->isVisibleTo(m->group_box));
}

TEST_F(MarkerSearchTest, StoredSearchWithMalformedValuesFallsBackFieldByField) {
    // The values are stored before the marker is made, because it reads them when it is created.
    // The keys carry its number, here 1. Only the target of -7.5 is usable as it stands, and it
    // must survive although its neighbours are rejected.
    host.settings.setValue("Marker1Search", "sideways");
    host.settings.setValue("Marker1SearchReadout", "actualfreq"); // no single number
    host.settings.setValue("Marker1SearchTarget", "-7.5");
    host.settings.setValue("Marker1SearchBand", "14M:7M");
    host.settings.setValue("Marker1BandwidthDrop", "-3");
    host.settings.setValue("Marker1Track", true);
    Marker* m = addNumbered();
    const MarkerSearchSettings& s = m->searchRow->searchSettings();
    EXPECT_FALSE(s.mode.has_value());
    EXPECT_EQ(s.readout, "vswr");
    EXPECT_EQ(s.target, -7.5);
    EXPECT_FALSE(s.band.has_value());
    EXPECT_EQ(s.drop, 3.0);
    // Tracking needs something to search for.
    EXPECT_FALSE(m->tracking());
    EXPECT_FALSE(m->searchRow->trackCheck->isEnabled());
}

TEST_F(MarkerSearchTest, OnlyNumberedMarkersHaveASearch) {
    Marker helper;
    EXPECT_TRUE(helper.searchRow.isNull());
    // A marker without a number has no search row, so runSearch has to cope with that and report
    // false. The temporary sweep lives until the end of the statement, long enough for the call.
    EXPECT_FALSE(helper.runSearch(*rlcSweep(), {}));
}

class MarkerSearchWindowTest : public MainWindowTest {};

TEST_F(MarkerSearchWindowTest, SearchChoicesOfEveryMarkerComeBackAfterARestart) {
    // Declared outside the block because the first window is destroyed at its end. The second
    // window can then get the choices only from what was stored.
    MarkerSearchSettings expected;
    {
        auto w = makeWindow();
        ASSERT_GE(w->markers.size(), 2);
        MarkerSearchRow& row = *w->markers[1]->searchRow;
        choose(row, "Target", "returnloss");
        row.targetInput->setText("-10.5");
        // Emitted by hand, since setText does not send this signal as leaving the field would.
        emit row.targetInput->editingFinished();
        row.bandInput->setText("2M:8.5M");
        emit row.bandInput->editingFinished();
        row.bandwidthCheck->setChecked(true);
        row.dropInput->setValue(6.0);
        row.trackCheck->setChecked(true);
        expected = row.searchSettings();
        EXPECT_EQ(expected.mode, SearchMode::Target);
        EXPECT_EQ(expected.target, -10.5);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(expected.band, (FrequencyBand{2'000'000, 8'500'000}));
        w->close();
    }
    auto again = makeWindow();
    ASSERT_GE(again->markers.size(), 2);
    EXPECT_EQ(again->markers[1]->searchRow->searchSettings(), expected);
    EXPECT_EQ(again->markers[1]->searchRow->targetInput->text(), "-10.5");
    // The band comes back in plain hertz, not in the form it was typed.
    EXPECT_EQ(again->markers[1]->searchRow->bandInput->text(), "2000000:8500000");
    EXPECT_TRUE(again->markers[1]->tracking());
    // The first marker kept its defaults.
    EXPECT_EQ(again->markers[0]->searchRow->searchSettings(), MarkerSearchSettings{});
}

TEST_F(MarkerSearchWindowTest, KeyboardReachesTheSearch) {
    auto w = makeWindow();
    w->showData(rlcSweep(), nullptr, "rlc.s1p");
    for (Marker* m : w->markers) {
        // Every marker gets a working search. If F3 reached the wrong one, that marker would move
        // and the later comparison would show it.
        choose(*m->searchRow, "Min", "vswr");
        // Tab reaches the button. The row has no mnemonics: every marker has one, and Alt+S
        // belongs to the Sweep menu.
        EXPECT_TRUE(m->searchRow->searchButton->focusPolicy() & Qt::TabFocus);
        for (const QString& text : {m->searchRow->searchButton->text(), m->searchRow->trackCheck->text(),
                                    m->searchRow->bandwidthCheck->text()}) {
            EXPECT_FALSE(text.contains('&')) << text.toStdString();
        }
    }
    w->show();
    w->activateWindow();
    // Window shortcuts in Qt fire only in the active window, so F3 must wait for the activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // F3 searches the marker that follows the mouse, and no other.
    w->markers[1]->isMouseControlledRadioButton->setChecked(true);
    const int64_t first = w->markers[0]->freq;
    QTest::keyClick(w.get(), Qt::Key_F3);
    EXPECT_NEAR(static_cast<double>(w->markers[1]->freq), F0, 40'000);
    EXPECT_TRUE(w->markers[1]->searchRow->outcomeText().startsWith("Min: "));
    EXPECT_EQ(w->markers[0]->freq, first);
    // For a look by eye when asked to.
    if (const QByteArray out = qgetenv("TOVALIS_RENDER_DIR"); !out.isEmpty()) {
        // The images are written only when the variable names a directory; no check depends on
        // them.
        w->markers[1]->group_box->grab().save(QString::fromLocal8Bit(out) + "/marker_search_box.png");
        w->grab().save(QString::fromLocal8Bit(out) + "/marker_search_window.png");
    }
    // Locked: none.
    w->markers[2]->setFrequency(int64_t{1'033'000});
    // The marker was just put on the first point, far from the lowest VSWR, so a search of it
    // would visibly move it.
    w->marker_control->lockedButton->setChecked(true);
    QTest::keyClick(w.get(), Qt::Key_F3);
    EXPECT_EQ(w->markers[2]->freq, 1'033'000);
    w->close();
}
