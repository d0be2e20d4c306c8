/*
 * Checks where markers land in a sweep and which texts they show, using small sweeps whose values
 * can be worked out by hand. A test places a marker through setFrequency and findLocation, or by
 * writing location directly, then calls updateLabels with S11 and S21 and reads labelText.
 * updateLabels also stores the points around the marker, and a DeltaMarker works from those of its
 * two markers, so both have to be updated before the delta. The count of numbered markers and the
 * sign option for the return loss are shared by the whole class, so a test that changes them must
 * restore them.
 */
#include "MarkerFixtures.hpp"

#include <QTest>
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>

namespace {

// Only the frequencies matter to the tests using this list; the reflection is zero at each point.
DataSnapshot mhzList(std::initializer_list<int64_t> mhz) {
    Datapoints points;
    for (int64_t f : mhz) {
        points.push_back({f * 1'000'000, 0.0, 0.0});
    }
    return std::make_shared<const Datapoints>(std::move(points));
}

Datapoint at(int64_t freq, std::complex<double> z) {
    return {freq, z.real(), z.imag()};
}

// Three points around 1 MHz: 150 ohm, 50+j50 ohm, and a phase falling by 0.1 rad.
Datapoints s11Points() {
    // Impedance is 50 * (1 + g) / (1 - g). For g = 0.2+j0.4 that is 50 * (1.2+j0.4) / (0.8-j0.4) =
    // 50+j50 ohm.
    return {at(900'000, {0.5, 0.0}), at(1'000'000, {0.2, 0.4}), at(1'100'000, std::polar(0.5, -0.1))};
}
Datapoints s21Points() {
    // The phases are 0.2 rad, 180 degrees and 0. The group delay at the middle point comes from
    // the outer two, so its own phase drops out: a fall of 0.2 rad over 200 kHz.
    return {at(900'000, std::polar(0.5, 0.2)), at(1'000'000, {-0.5, 0.0}),
            at(1'100'000, std::polar(0.5, 0.0))};
}

class MarkerTest : public NumberedMarkerFixture {};

TEST_F(MarkerTest, SearchFindsNearestPointAndNeighbours) {
    // data at 1, 2, 3 MHz; expected location, previous and next frequency, whether outside
    struct Case {
        QString text;
        int location;
        // -1 stands for a missing neighbour, here and in the next field.
        int64_t previous;
        int64_t next;
        bool outside;
    };
    // The order matters: one marker runs through all rows, and the last one, with unreadable text,
    // expects the 0.4 MHz left by the row before it. The step is 1 MHz, so 3.6M is 0.6 steps past
    // the end and still inside, while 4.1M is 1.1 steps past it and outside.
    const Case cases[] = {
        {"2.5M", 2, 2'000'000, -1, false},        // a tie goes to the higher point
        {"2.4M", 1, 1'000'000, 3'000'000, false}, //
        {"3.6M", 2, 2'000'000, -1, false},        // beyond half a step: on the last point
        {"4.1M", 2, 2'000'000, -1, true},         // beyond a whole step: outside
        {"3.5M", 2, 2'000'000, -1, false},        // exactly half a step beyond still counts
        {"1M", 0, -1, 2'000'000, false},          // first point: no previous frequency
        {"0.4M", 0, -1, 2'000'000, false},        // below the first point, within a step
        {"abc", 0, -1, 2'000'000, false},         // unreadable text: the marker stays at 0.4 MHz
    };
    auto* m = addNumbered();
    const DataSnapshot data = mhzList({1, 2, 3});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        m->setFrequency(c.text);
        // Called explicitly because the host has no sweep here, only the test does.
        m->findLocation(*data);
        EXPECT_EQ(m->location, c.location);
        EXPECT_EQ(m->frequencyInput->previousFrequency, c.previous);
        EXPECT_EQ(m->frequencyInput->nextFrequency, c.next);
        EXPECT_EQ(m->outsideSweep(), c.outside);
    }
}

TEST_F(MarkerTest, SearchOnEmptyAndSinglePointLists) {
    auto* m = addNumbered();
    m->setFrequency(int64_t{5'000'000});
    m->findLocation({});
    EXPECT_EQ(m->location, -1);
    const DataSnapshot one = mhzList({5});
    m->findLocation(*one);
    EXPECT_EQ(m->location, 0);
    // A single point gives no step to measure the distance with, so 6 MHz counts as outside a
    // sweep at 5 MHz, though the location is still 0.
    m->setFrequency(int64_t{6'000'000});
    m->findLocation(*one);
    EXPECT_EQ(m->location, 0) << "on the one point, outside";
    EXPECT_TRUE(m->outsideSweep());
    m->updateLabels(*one, {});
    EXPECT_EQ(m->location, 0);
    // Updating the labels must not pull an outside marker onto the point; it keeps the frequency
    // it was given.
    EXPECT_EQ(m->freq, 6'000'000);
}

TEST_F(MarkerTest, NumberedMarkersSpreadOverTheSweep) {
    auto* a = addNumbered();
    auto* b = addNumbered();
    auto* c = addNumbered();
    EXPECT_EQ(Marker::count(), 3);
    EXPECT_EQ(a->name(), "Marker 1");
    EXPECT_EQ(c->name(), "Marker 3");
    Datapoints points;
    for (int i = 0; i < 101; ++i) {
        points.push_back({1'000'000 + i * 10'000, 0.1, 0.0});
    }
    // All three markers exist before the first update, and none has a frequency yet. They then
    // take the first, middle and last of the 101 points; the middle one is 1 MHz + 50 * 10 kHz =
    // 1.5 MHz.
    for (Marker* m : {a, b, c}) {
        m->updateLabels(points, {});
    }
    EXPECT_EQ(a->location, 0);
    EXPECT_EQ(b->location, 50);
    EXPECT_EQ(c->location, 100);
    EXPECT_EQ(b->freq, 1'500'000);
    EXPECT_EQ(b->frequencyInput->text(), "1.5MHz");

    // Removing the markers must bring the shared count back to zero, or the next test would start
    // numbering too high.
    host.clearMarkers();
    EXPECT_EQ(Marker::count(), 0);
}

TEST_F(MarkerTest, UnreadableFrequencyKeepsTheMarkerWhereItIs) {
    auto* a = addNumbered();
    auto* b = addNumbered();
    // With a sweep in the host, setFrequency alone is enough to find the location; no call of
    // findLocation follows.
    host.s11 = mhzList({1, 2, 3, 4, 5});
    b->setFrequency(QString("2M"));
    EXPECT_EQ(b->location, 1);
    const int updates = host.markerUpdates;
    b->setFrequency(QString("nonsense"));
    // Rejected text must not trigger an update, as nothing has changed.
    EXPECT_EQ(host.markerUpdates, updates);
    EXPECT_EQ(b->location, 1);
    EXPECT_EQ(b->freq, 2'000'000);
    EXPECT_EQ(b->frequencyInput->text(), "2MHz") << "the field shows the frequency again";
    (void)a;

    Marker alone;
    // This marker never had a frequency to return to, so it keeps -1, the value for none.
    alone.setFrequency(QString("nonsense"));
    EXPECT_EQ(alone.freq, -1);
}

TEST_F(MarkerTest, ArrowKeysStepThroughTheData) {
    auto* m = addNumbered();
    host.s11 = mhzList({1, 2, 3});
    m->setFrequency(QString("1M"));
    QTest::keyClick(m->frequencyInput, Qt::Key_Down);
    EXPECT_EQ(m->location, 0) << "no previous point on the first";
    QTest::keyClick(m->frequencyInput, Qt::Key_Up);
    EXPECT_EQ(m->location, 1);
    EXPECT_EQ(m->freq, 2'000'000);
    QTest::keyClick(m->frequencyInput, Qt::Key_Up);
    // The second press comes on the last point already and must have no effect; otherwise the
    // later Down would not end at 2 MHz.
    QTest::keyClick(m->frequencyInput, Qt::Key_Up);
    EXPECT_EQ(m->location, 2);
    QTest::keyClick(m->frequencyInput, Qt::Key_Down);
    EXPECT_EQ(m->freq, 2'000'000);
}

TEST_F(MarkerTest, ReadoutsOfAPoint) {
    Marker m;
    // Writing the location directly skips the search by frequency. updateLabels then takes the
    // frequency from that point, which the checks after the table confirm.
    m.location = 1;
    m.updateLabels(s11Points(), s21Points());
    // All of it follows from 50+j50 ohm at 1 MHz. The series inductance is 50 / (2*pi*1e6) =
    // 7.9577 uH, and the same reactance read as a capacitor turns negative, -3.1831 nF. The
    // parallel parts are 5000 / 50 = 100 ohm each, and the combined LC readouts show the
    // inductance because the reactance is positive. The S11 delay is 0.1 rad / (2*pi*200 kHz) =
    // 79.577 ns.
    const std::pair<const char*, const char*> expected[] = {
        {"actualfreq", "1.00000 MHz"},
        {"lambda", "299.8 m"},
        {"impedance", "50+j50 \u2126"},
        {"admittance", "100+j100 \u2126"},
        {"serr", "50 \u2126"},
        {"serl", "7.9577 \u00b5H"},
        {"serc", "-3.1831 nF"},
        {"serlc", "7.9577 \u00b5H"},
        {"parr", "100 \u2126"},
        {"parl", "15.915 \u00b5H"},
        {"parc", "-1.5915 nF"},
        {"parlc", "15.915 \u00b5H"},
        {"vswr", "2.618"},
        {"returnloss", "-6.990 dB"},
        {"s11mag", "0.447"},
        {"s11q", "1"},
        {"s11z", "70.711 \u2126"},
        {"s11phase", "63.43\u00b0"},
        {"s11polar", "0.45\u222063.43\u00b0"},
        {"s11groupdelay", "79.577 ns"},
        {"s21gain", "-6.021 dB"},
        {"s21mag", "0.500"},
        {"s21phase", "180.00\u00b0"},
        {"s21polar", "0.5\u2220180.00\u00b0"},
        {"s21groupdelay", "159.15 ns"}, // whole: the phase falls 0.2 rad over 200 kHz
    };
    for (const auto& [id, text] : expected) {
        EXPECT_EQ(m.labelText(id).toStdString(), text) << id;
    }
    EXPECT_EQ(m.frequencyInput->text(), "1MHz");
    EXPECT_EQ(m.freq, 1'000'000);
    // The stored neighbourhood is the point before, the marker's own and the one after, so index 1
    // is the marker.
    ASSERT_EQ(m.s11data.size(), 3U);
    EXPECT_EQ(m.s11data[1], s11Points()[1]);

    m.resetLabels();
    for (const auto& [id, text] : expected) {
        EXPECT_TRUE(m.labelText(id).isEmpty()) << id;
    }
}

TEST_F(MarkerTest, ReadoutsAtTheFirstPointAndWithoutS21) {
    Marker m;
    // With no point before it, the delay spans points 0 and 1 only. The phase rises from 0 to
    // atan2(0.4, 0.2) = 1.107 rad over 100 kHz, and -1.107 / (2*pi*100 kHz) gives -1.7621 us.
    m.location = 0;
    m.updateLabels(s11Points(), {});
    EXPECT_EQ(m.labelText("impedance").toStdString(), "150+j0 \u2126");
    EXPECT_EQ(m.labelText("serc").toStdString(), "\u2014") << "no series C without reactance";
    EXPECT_EQ(m.labelText("serlc").toStdString(), "0 H") << "zero reactance shows the inductance";
    // group delay from points 0 and 1
    EXPECT_EQ(m.labelText("s11groupdelay").toStdString(), "-1.7621 \u00b5s");
    // Without S21 these texts are empty. The dash is kept for a value that was measured but is
    // undefined at that point.
    for (const char* id : {"s21gain", "s21mag", "s21phase", "s21polar", "s21groupdelay"}) {
        EXPECT_TRUE(m.labelText(id).isEmpty()) << id;
    }
    EXPECT_TRUE(m.s21data.empty());
    ASSERT_EQ(m.s11data.size(), 3U);
    EXPECT_EQ(m.s11data[0], m.s11data[1]) << "missing neighbour repeats the end point";
}

TEST_F(MarkerTest, ReadoutsTheirPointDoesNotDefineShowADash) {
    // A matched load (Z = 50 ohm, no reactance), a real 150 ohm, and S21 of exactly zero.
    const Datapoints s11 = {at(900'000, {0.0, 0.0}), at(1'000'000, {0.5, 0.0}), at(1'100'000, {0.0, 0.3})};
    // The negative zero is deliberate input: atan2(-0.0, 0.0) is -0.0, which would print with a
    // minus sign if the phase of a zero vector were shown at all.
    const Datapoints s21 = {at(900'000, {0.0, -0.0}), at(1'000'000, {0.0, 0.0}), at(1'100'000, {0.1, 0.0})};
    const char* const dash = "\u2014";
    // A zero magnitude has no phase and gets a dash, but a phase that really is zero, as for S21 =
    // 0.1 at location 2, is shown as 0.00 degrees. Likewise a load without reactance has no
    // capacitance, yet its parallel resistance of 150 ohm is defined.
    const struct {
        int location;
        const char* id;
        std::string text;
    } cases[] = {
        {0, "s11phase", dash},
        {0, "s11polar", std::string("0.0\u2220") + dash},
        {0, "serc", dash},
        {0, "parl", dash},
        {0, "parc", dash},
        {0, "parlc", dash},
        {0, "vswr", "1.000"},
        {0, "s21phase", dash}, // -0.0 on both parts: not "-0.00°"
        {1, "serc", dash},
        {1, "parlc", dash},
        {1, "parr", "150 \u2126"},
        {1, "s21phase", dash},
        {2, "s11phase", "90.00\u00b0"},
        {2, "s21phase", "0.00\u00b0"},
    };
    for (const auto& c : cases) {
        // A fresh marker per case, so no text can be left over from the one before.
        Marker m;
        m.location = c.location;
        m.updateLabels(s11, s21);
        EXPECT_EQ(m.labelText(c.id).toStdString(), c.text) << c.location << " " << c.id;
    }
}

TEST_F(MarkerTest, VswrOfTotalReflectionAndBeyondIsInfinite) {
    // VSWR is (1 + |g|) / (1 - |g|). A magnitude of 1 divides by zero, and 1.0627 would give about
    // -33, which is no possible VSWR; both have to read as infinite.
    const Datapoints s11 = {at(900'000, {1.0, 0.0}), at(1'000'000, {0.0, -1.0}),
                            at(1'100'000, {1.0627, 0.0})};
    auto* a = addNumbered();
    auto* b = addNumbered();
    for (int location : {0, 1, 2}) {
        Marker m;
        m.location = location;
        m.updateLabels(s11, {});
        EXPECT_EQ(m.labelText("vswr").toStdString(), "\u221e") << location;
    }
    // Between two infinite readings the difference is no number at all.
    a->location = 0;
    b->location = 2;
    a->updateLabels(s11, {});
    b->updateLabels(s11, {});
    // Both markers have been updated by now, so the delta has two infinite values to subtract. In
    // floating point that yields NaN, which must appear as a dash.
    DeltaMarker delta;
    delta.set_markers(a, b);
    delta.updateLabels();
    EXPECT_EQ(delta.labelText("vswr").toStdString(), "\u2014");
}

TEST_F(MarkerTest, TransmissionGroupDelayIsWhole) {
    // -36 degrees per MHz: 100 ns through the device, as for the reflection.
    Datapoints line;
    // 36 degrees is a tenth of a turn, and 0.1 / 1 MHz = 100 ns. Passing the same line as S11 and
    // S21 shows that the reflection delay is not halved for the way there and back.
    for (int i = 0; i < 3; ++i) {
        line.push_back(at(1'000'000 * (i + 1), std::polar(0.5, -36.0 * i * std::numbers::pi / 180)));
    }
    Marker m;
    m.location = 1;
    m.updateLabels(line, line);
    EXPECT_EQ(m.labelText("s11groupdelay").toStdString(), "100.00 ns");
    EXPECT_EQ(m.labelText("s21groupdelay").toStdString(), "100.00 ns");
}

TEST_F(MarkerTest, ReturnLossSignFollowsTheSharedOption) {
    Marker m;
    m.location = 1;
    Marker::setReturnLossPositive(true);
    m.updateLabels(s11Points(), s21Points());
    // Set back before the first check, since the option is shared by all markers and would change
    // later tests. The texts were already made by updateLabels, so this does not alter them.
    Marker::setReturnLossPositive(false);
    EXPECT_EQ(m.labelText("returnloss").toStdString(), "6.990 dB");
    EXPECT_EQ(m.labelText("s21gain").toStdString(), "-6.021 dB") << "gain is never inverted";
}

TEST_F(MarkerTest, StaleLocationBeyondTheListResets) {
    Marker m;
    // The list has three points, so 7 is past its end, as after a change to a shorter sweep.
    // updateLabels must notice this before indexing, go back to 0 and leave the texts empty.
    m.location = 7;
    m.updateLabels(s11Points(), {});
    EXPECT_EQ(m.location, 0);
    EXPECT_TRUE(m.labelText("actualfreq").isEmpty()) << "nothing else this time";
}

TEST_F(MarkerTest, DeltaMarkerShowsDifferences) {
    auto* a = addNumbered();
    auto* b = addNumbered();
    DeltaMarker delta("Delta Marker 2 - Marker 1");
    delta.set_markers(a, b);
    // Called before either marker has been updated: the delta must bear having no stored points
    // and show nothing.
    delta.updateLabels();
    EXPECT_TRUE(delta.labelText("actualfreq").isEmpty()) << "no neighbourhood stored yet";

    a->location = 0;
    b->location = 1;
    a->updateLabels(s11Points(), s21Points());
    b->updateLabels(s11Points(), s21Points());
    delta.updateLabels();
    EXPECT_EQ(delta.name(), "Delta Marker 2 - Marker 1");
    EXPECT_EQ(delta.get_data_layout()->title(), "Delta Marker 2 - Marker 1");
    EXPECT_EQ(Marker::count(), 2) << "the delta marker is not numbered";
    // Each value is Marker 2 minus Marker 1, the order given to set_markers being the reverse. The
    // impedance is (50+j50) - 150 = -100+j50 ohm, the VSWR 2.618 - 3 = -0.382, and the S11 delay
    // 79.577 ns + 1.7621 us = 1.8417 us.
    const std::pair<const char*, const char*> expected[] = {
        {"actualfreq", "100.000 kHz"},
        {"lambda", "-33.31 m"},
        {"impedance", "-100+j50 \u2126"},
        {"serr", "-100 \u2126"},
        {"vswr", "-0.382"},
        {"returnloss", "-0.969 dB"},
        {"s11phase", "63.43\u00b0"},
        {"s11groupdelay", "1.8417 \u00b5s"},
        {"s21phase", "168.54\u00b0"}, // 180 deg minus 0.2 rad, not wrapped
        {"s21mag", "0.000"},
        {"s21polar", "0.0\u2220168.54\u00b0"},
    };
    for (const auto& [id, text] : expected) {
        EXPECT_EQ(delta.labelText(id).toStdString(), text) << id;
    }
}

TEST_F(MarkerTest, DeltaMarkerWithoutS21) {
    auto* a = addNumbered();
    auto* b = addNumbered();
    a->location = 0;
    b->location = 2;
    a->updateLabels(s11Points(), {});
    b->updateLabels(s11Points(), {});
    // Made without a name here, yet it must report the same one as the delta that was given it
    // explicitly.
    DeltaMarker delta;
    delta.set_markers(a, b);
    delta.updateLabels();
    EXPECT_EQ(delta.name(), "Delta Marker 2 - Marker 1");
    EXPECT_FALSE(delta.labelText("actualfreq").isEmpty());
    EXPECT_TRUE(delta.labelText("s21gain").isEmpty());
    EXPECT_TRUE(delta.labelText("s21groupdelay").isEmpty());
}

TEST_F(MarkerTest, ReadoutBoxSplitsRows) {
    Marker m;
    // Up to three fields stay in the left column. Four split two and two, and of five the left
    // column takes the extra one. The unknown id still takes its place in the left half of four,
    // so only one row appears there.
    const std::tuple<QStringList, int, int> cases[] = {
        {{"actualfreq", "impedance", "vswr"}, 3, 0},
        {{"actualfreq", "impedance", "vswr", "returnloss"}, 2, 2},
        {{"actualfreq", "impedance", "vswr", "returnloss", "s11q"}, 3, 2},
        {{"actualfreq", "bogus", "vswr", "returnloss"}, 1, 2}, // unknown ids count for the split
        {{}, 0, 0},
    };
    for (const auto& [fields, left, right] : cases) {
        SCOPED_TRACE(fields.join(",").toStdString());
        m.setFieldSelection(fields);
        EXPECT_EQ(m.leftRowCount(), left);
        EXPECT_EQ(m.rightRowCount(), right);
    }
}

TEST_F(MarkerTest, FieldShownAfterAnUpdateShowsItsValue) {
    Marker m;
    m.setScale(1.5);
    m.setFieldSelection({"actualfreq"});
    m.location = 1;
    // At this moment lambda and returnloss are not selected. Their values must be kept all the
    // same, because selecting them below does not run another update.
    m.updateLabels(s11Points(), s21Points());
    m.setFieldSelection({"actualfreq", "lambda", "returnloss"});
    ASSERT_EQ(m.label.count("lambda"), 1U);
    EXPECT_EQ(m.label.at("lambda")->text(), "299.8 m");
    EXPECT_EQ(m.label.at("returnloss")->text(), "-6.990 dB");
    // 120 is 1.5 times 80: the scale set before the field was chosen still applies to it.
    EXPECT_EQ(m.label.at("returnloss")->minimumWidth(), 120);
    EXPECT_EQ(m.label.at("lambda")->parentWidget(), m.get_data_layout());
    // Hidden again and then cleared: the label shown later has no stale value.
    m.setFieldSelection({"actualfreq"});
    m.resetLabels();
    m.setFieldSelection({"actualfreq", "lambda"});
    EXPECT_TRUE(m.label.at("lambda")->text().isEmpty());
    // The box itself is never shown, so visibility is asked relative to it.
    EXPECT_TRUE(m.label.at("lambda")->isVisibleTo(m.get_data_layout()));
    EXPECT_FALSE(m.label.at("returnloss")->isVisibleTo(m.get_data_layout()));
}

TEST_F(MarkerTest, ColoursFromSettingsAndTheSeventhIsGrey) {
    host.settings.setValue("Marker2Color", QColor(10, 20, 30));
    // A colour is stored for the seventh marker too, to prove that it stays grey regardless.
    host.settings.setValue("Marker7Color", QColor(10, 20, 30));
    std::vector<Marker*> made;
    for (int i = 0; i < 7; ++i) {
        made.push_back(addNumbered());
    }
    EXPECT_EQ(made[0]->color(), QColor(255, 0, 0));
    EXPECT_EQ(made[1]->color(), QColor(10, 20, 30));
    EXPECT_EQ(made[5]->color(), QColor(255, 255, 0));
    EXPECT_EQ(made[6]->color(), QColor(128, 128, 128));
    // A marker without a number has index 0 and takes the same red as the first numbered one.
    Marker unnumbered;
    EXPECT_EQ(unnumbered.color(), QColor(255, 0, 0));
    EXPECT_EQ(unnumbered.index(), 0);
}

TEST_F(MarkerTest, ColourSettingIsStoredAndReadBack) {
    auto* m = addNumbered();
    // The alpha of 200 is part of the test: a format storing only red, green and blue would lose
    // it.
    m->setColor(QColor(1, 2, 3, 200));
    m->update_settings();
    // Writes pending values to the file before a second QSettings object reads it.
    host.settings.sync();
    // Brings the count back to zero, so the marker made below is number 1 again and looks up the
    // same key.
    host.clearMarkers();
    QSettings reread(host.settings.fileName(), QSettings::IniFormat);
    auto* again = new Marker({}, &reread);
    EXPECT_EQ(again->color(), QColor(1, 2, 3, 200));
    delete again;
}

TEST_F(MarkerTest, ColouredNameStyleSurvivesACancelledDialog) {
    Marker m;
    m.setColor(QColor(0, 0, 255));
    const int size = static_cast<int>(m.get_data_layout()->font().pointSizeF());
    EXPECT_EQ(m.get_data_layout()->styleSheet(),
              QString("QGroupBox { color: #0000ff; font-size: %1}").arg(size));
    // An invalid colour must be ignored, leaving both the stored colour and the style as they
    // were.
    m.setColor(QColor()); // what a cancelled colour dialog hands back
    EXPECT_EQ(m.color(), QColor(0, 0, 255));
    EXPECT_TRUE(m.get_data_layout()->styleSheet().contains("#0000ff"));
    m.setColoredText(false);
    EXPECT_EQ(m.get_data_layout()->styleSheet(), QString("QGroupBox { font-size: %1}").arg(size));
}

TEST_F(MarkerTest, SurvivesItsWidgetsBeingDestroyedFirst) {
    auto* m = addNumbered();
    {
        QWidget panel; // a window that owned the box and the row, closed before the marker goes
        // Qt deletes children together with their parent, so both widgets are gone when the panel
        // leaves its scope, while the marker lives on.
        m->get_data_layout()->setParent(&panel);
        m->frequencyInput->setParent(&panel);
    }
    EXPECT_EQ(m->get_data_layout(), nullptr);
    // From here on each call has to work without widgets. Location and frequency belong to the
    // marker itself, so they must still come out right.
    m->setFrequency(QString("2M"));
    m->findLocation(*mhzList({1, 2, 3}));
    EXPECT_EQ(m->location, 1);
    m->updateLabels(*mhzList({1, 2, 3}), {});
    m->resetLabels();
    m->setFieldSelection({"vswr"});
    m->setScale(2.0);
    m->setColor(QColor(1, 1, 1));
    EXPECT_TRUE(m->labelText("vswr").isEmpty());
    EXPECT_EQ(m->freq, 2'000'000);
}

TEST_F(MarkerTest, ScaleWidensTheBox) {
    Marker m;
    m.setScale(1.5);
    // The widths at scale 1 follow by dividing by 1.5: 340 for the box, 100 for the actualfreq
    // label and 80 for returnloss.
    EXPECT_EQ(m.get_data_layout()->maximumWidth(), 510);
    EXPECT_EQ(m.label.at("actualfreq")->minimumWidth(), 150);
    EXPECT_EQ(m.label.at("returnloss")->minimumWidth(), 120);
}

TEST(MarkerValues, TableAndDefaults) {
    // ReadoutsOfAPoint lists all 25 ids. A new readout changes this number and needs a line there
    // as well.
    EXPECT_EQ(Values::TYPES.size(), 25U);
    EXPECT_EQ(Values::default_label_ids(),
              QStringList({"actualfreq", "impedance", "serl", "serc", "parr", "parlc", "vswr", "returnloss",
                           "s11q", "s11phase", "s21gain", "s21phase"}));
    EXPECT_EQ(Values::find_label("s11mag")->name, "|S11|");
    // An unknown id gives a null pointer, so callers must check before reading the name.
    EXPECT_EQ(Values::find_label("nothing"), nullptr);
}

TEST(MarkerValues, PolarMagnitudeText) {
    // Two decimals at most, with a trailing zero dropped but one decimal kept: 0.50 becomes 0.5,
    // and 0.004 rounds to 0.00 and shows as 0.0. 0.125 is exact in binary, so it is a true tie and
    // goes to the even digit, 0.12.
    EXPECT_EQ(polar_magnitude_text(0.5), "0.5");
    EXPECT_EQ(polar_magnitude_text(1.0), "1.0");
    EXPECT_EQ(polar_magnitude_text(0.7071), "0.71");
    EXPECT_EQ(polar_magnitude_text(0.125), "0.12") << "half to even";
    EXPECT_EQ(polar_magnitude_text(0.004), "0.0");
}

} // namespace
