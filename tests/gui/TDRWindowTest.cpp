// The TDR window in a real main window: cable types and the velocity field, recomputation at
// every data update, both length texts, the cases that stop early, and a simulated cable of
// known length swept over a pseudo-terminal.
#include "ChartFixtures.hpp"
#include "MainWindowFixture.hpp"
#include "core/Calibration.hpp"
#include "core/TDR.hpp"
#include "gui/Charts/TDR.hpp"
#include "gui/Windows/TDR.hpp"
#include "sim/DutModel.hpp"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <cmath>
#include <numbers>

namespace {

constexpr size_t N = TDR::N;

// A reflection `bins` transform samples away.
DataSnapshot delayed(size_t count, int64_t f0, int64_t step, double bins) {
    return makeData(count, f0, step, [bins](size_t n) {
        return 0.9 * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(n) * bins / N);
    });
}

TDRWindow* tdrOf(Tovalis& w) {
    return qobject_cast<TDRWindow*>(w.window("tdr"));
}

TDR::Result coreResult(const Datapoints& s11, double velocity) {
    TDR::Transform transform;
    TDR::Result result;
    EXPECT_EQ(transform.compute(s11, velocity, result), TDR::Status::Ok);
    return result;
}

double coreLength(const Datapoints& s11, double velocity) {
    return coreResult(s11, velocity).length;
}

// The TDR window's text for the sweep: the length with its resolution, or why there is none.
QString coreText(const Datapoints& s11, double velocity) {
    return QString::fromStdString(TDR::estimateText(coreResult(s11, velocity).estimate));
}

void show(Tovalis& w, const DataSnapshot& s11) {
    w.showData(s11, std::make_shared<const Datapoints>());
}

constexpr int CUSTOM_INDEX = 30; // 28 types, two separators

} // namespace

TEST_F(MainWindowTest, TdrWindowListsTheCableTypesWithSeparators) {
    auto w = makeWindow();
    TDRWindow* tdr = tdrOf(*w);
    ASSERT_NE(tdr, nullptr);
    EXPECT_EQ(tdr->windowTitle(), "TDR");
    QComboBox* types = tdr->tdr_velocity_dropdown;
    ASSERT_EQ(types->count(), 31);
    struct Item {
        int index;
        const char* text;
        double factor;
    };
    const std::vector<Item> items = {
        {0, "Jelly filled (0.64)", 0.64},
        {1, "Polyethylene (0.66)", 0.66},
        {2, "PTFE (Teflon) (0.70)", 0.7},
        {6, "Air (Helical spacers) (0.94)", 0.94},
        {8, "RG-6/U PE 75\u2126 (Belden 8215) (0.66)", 0.66},
        {19, "RG-174 PE (Belden 8216)(0.66)", 0.66},
        {20, "RG-174 Foam (Belden 7805R) (0.735)", 0.735},
        {28, "Davis Bury-FLEX (0.82)", 0.82},
        {CUSTOM_INDEX, "Custom", -1},
    };
    for (const Item& item : items) {
        EXPECT_EQ(types->itemText(item.index), QString::fromUtf8(item.text)) << item.index;
        EXPECT_EQ(types->itemData(item.index).toDouble(), item.factor) << item.index;
    }
    // Separators after the plain types and before "Custom" cannot be chosen.
    auto* model = qobject_cast<QStandardItemModel*>(types->model());
    ASSERT_NE(model, nullptr);
    for (int separator : {7, 29}) {
        EXPECT_TRUE(types->itemText(separator).isEmpty()) << separator;
        EXPECT_FALSE(model->item(separator)->isEnabled()) << separator;
    }
    EXPECT_EQ(types->currentIndex(), 1);
    EXPECT_EQ(tdr->tdr_velocity_input->text(), "0.66");
    EXPECT_FALSE(tdr->tdr_velocity_input->isEnabled());
    EXPECT_FALSE(tdr->hasResult());
}

TEST_F(MainWindowTest, TdrRecomputesAtEveryDataUpdate) {
    auto w = makeWindow();
    TDRWindow* tdr = tdrOf(*w);
    QSignalSpy updated(tdr, &TDRWindow::updated);
    const DataSnapshot s11 = delayed(101, 50'000, 8'999'500, 3000);
    show(*w, s11);
    ASSERT_EQ(updated.count(), 1);
    ASSERT_TRUE(tdr->hasResult());
    EXPECT_EQ(tdr->td().size(), N);
    EXPECT_EQ(tdr->step_response_Z().size(), 2 * N - 1);
    EXPECT_EQ(tdr->result().peak, 3000u);
    const double length = coreLength(*s11, 0.66);
    EXPECT_EQ(tdr->tdr_result_label->text(), coreText(*s11, 0.66));
    EXPECT_TRUE(tdr->tdr_result_label->text().startsWith(QString::fromStdString(TDR::lengthText(length)) +
                                                         ", resolution "));
    EXPECT_EQ(w->tdr_result_label->text(), QString::fromStdString(TDR::shortLengthText(length)));
    EXPECT_TRUE(w->tdr_result_label->text().endsWith(" m"));

    // A segment more: the next update recomputes from the longer list.
    const DataSnapshot longer = delayed(202, 50'000, 8'999'500, 1000);
    show(*w, longer);
    EXPECT_EQ(updated.count(), 2);
    EXPECT_EQ(tdr->result().peak, 1000u);
}

TEST_F(MainWindowTest, TdrCableTypesAndCustomFactor) {
    auto w = makeWindow();
    TDRWindow* tdr = tdrOf(*w);
    // Without data "Custom" changes nothing, the field included.
    tdr->tdr_velocity_dropdown->setCurrentIndex(CUSTOM_INDEX);
    EXPECT_FALSE(tdr->tdr_velocity_input->isEnabled());
    EXPECT_EQ(tdr->tdr_velocity_input->text(), "0.66");

    const DataSnapshot s11 = delayed(101, 1'000'000, 1'000'000, 2000);
    show(*w, s11);
    EXPECT_TRUE(tdr->tdr_velocity_input->isEnabled());
    EXPECT_EQ(tdr->tdr_result_label->text(), coreText(*s11, 0.66));

    // Typing a factor runs the main window's whole data update.
    QSignalSpy dataAvailable(w.get(), &Tovalis::dataAvailable);
    tdr->tdr_velocity_input->setText("0.5");
    EXPECT_GE(dataAvailable.count(), 1);
    EXPECT_EQ(tdr->tdr_result_label->text(), coreText(*s11, 0.5));

    // A cable type writes its factor in shortest form and disables the field.
    struct Case {
        int index;
        const char* text;
        double factor;
    };
    for (const Case& c : {Case{2, "0.7", 0.7}, Case{20, "0.735", 0.735}, Case{1, "0.66", 0.66}}) {
        tdr->tdr_velocity_dropdown->setCurrentIndex(c.index);
        EXPECT_EQ(tdr->tdr_velocity_input->text(), c.text);
        EXPECT_FALSE(tdr->tdr_velocity_input->isEnabled());
        EXPECT_EQ(tdr->tdr_result_label->text(), coreText(*s11, c.factor)) << c.text;
    }
}

TEST_F(MainWindowTest, TdrKeepsItsResultsWhenNothingCanBeComputed) {
    auto w = makeWindow();
    TDRWindow* tdr = tdrOf(*w);
    show(*w, delayed(101, 1'000'000, 1'000'000, 2000));
    const std::vector<double> before = tdr->td();
    const QString windowText = tdr->tdr_result_label->text();
    const QString mainText = w->tdr_result_label->text();
    ASSERT_FALSE(windowText.isEmpty());
    QSignalSpy updated(tdr, &TDRWindow::updated);

    // Factors that are no number or no velocity factor: the field shows it, nothing else changes.
    tdr->tdr_velocity_dropdown->setCurrentIndex(CUSTOM_INDEX); // recomputes with 0.66
    updated.clear();
    for (const char* text : {"abc", "0,66", "1.5", "0", "-0.66", "nan", ""}) {
        tdr->tdr_velocity_input->setText(text);
        EXPECT_EQ(tdr->td(), before) << text;
        EXPECT_EQ(tdr->tdr_result_label->text(), windowText) << text;
        EXPECT_FALSE(tdr->tdr_velocity_input->styleSheet().isEmpty()) << text;
    }
    EXPECT_EQ(updated.count(), 0);
    tdr->tdr_velocity_input->setText(" 0.66 ");
    EXPECT_TRUE(tdr->tdr_velocity_input->styleSheet().isEmpty());
    EXPECT_EQ(updated.count(), 1);
    updated.clear();

    // All points at one frequency: the window's text empties, the main window's and the
    // charts' data stay.
    show(*w, makeData(101, 7'000'000, 0, [](size_t) { return std::complex<double>(0.5, 0.1); }));
    EXPECT_TRUE(tdr->tdr_result_label->text().isEmpty());
    EXPECT_EQ(w->tdr_result_label->text(), mainText);
    EXPECT_EQ(tdr->td(), before);
    // One point: a silent stop.
    tdr->tdr_result_label->setText("kept");
    show(*w, makeData(1, 7'000'000, 0, [](size_t) { return std::complex<double>(0.5, 0.1); }));
    EXPECT_EQ(tdr->tdr_result_label->text(), "kept");
    EXPECT_EQ(updated.count(), 0);
}

TEST_F(MainWindowTest, TdrWindowOpensFromItsButtonAndEscapeHidesIt) {
    auto w = makeWindow();
    TDRWindow* tdr = tdrOf(*w);
    QPushButton* button = nullptr;
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        if (b->text() == "Time Domain Reflectometry ...") {
            button = b;
        }
    }
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    button->click();
    EXPECT_TRUE(tdr->isVisible());
    // The window holds the main window's TDR chart below its fields.
    auto* form = qobject_cast<QFormLayout*>(tdr->layout());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->itemAt(form->rowCount() - 1, QFormLayout::SpanningRole)->widget(), w->tdr_chart);
    QTest::keyClick(tdr, Qt::Key_Escape);
    EXPECT_FALSE(tdr->isVisible());
}

TEST_F(MainWindowTest, SimulatedCableLengthWithinOneDistanceBin) {
    struct Case {
        double length;
        double factor;
        int typeIndex; // the cable type with that factor
    };
    for (const Case& c : {Case{3.5, 0.66, 1}, Case{7.25, 0.70, 2}}) {
        SimOptions options;
        options.kind = SimKind::NanoVNA_H;
        options.dut = DutModel::cable(c.length, c.factor, Complex(INFINITY, 0));
        SimulatedInstrument sim(options);
        auto w = makeWindow();
        // The sweep properties are shared by every window of the process; an earlier test may
        // have left them continuous.
        w->session().setSweepMode(SweepMode::SINGLE);
        offerPort(*w, sim);
        w->connect_device();
        ASSERT_TRUE(waitForIdle(*w));
        TDRWindow* tdr = tdrOf(*w);
        tdr->tdr_velocity_dropdown->setCurrentIndex(c.typeIndex);
        // 50 kHz to 900 MHz: lengths up to about 11 m show, in steps of well under a millimetre.
        w->sweep_control->set_start(50'000);
        w->sweep_control->set_end(900'000'000);
        w->sweep_start();
        ASSERT_TRUE(waitForIdle(*w));
        ASSERT_EQ(w->data11()->size(), 101u);
        ASSERT_TRUE(tdr->hasResult());
        const double bin = tdr->distance_axis()[1] / 2;
        const double reported = tdr->result().length;
        EXPECT_NEAR(reported, c.length, bin + 0.0005) << c.length;
        EXPECT_EQ(tdr->tdr_result_label->text(),
                  QString::fromStdString(TDR::estimateText(tdr->result().estimate)));
        EXPECT_EQ(w->tdr_result_label->text(), QString::fromStdString(TDR::shortLengthText(reported)));
        w->disconnect_device();
    }
}

namespace {

TEST_F(MainWindowTest, DemoAntennaGivesALengthOnlyOverAWideSpan) {
    // The demo's antenna behind a 5 m feed line, through the instrument's test cable (0.79 m at
    // factor 0.66) and error box, uncalibrated. Over 27 to 30 MHz its peak wraps to the end of
    // the axis; once read as 3284 m.
    SimOptions options;
    options.kind = SimKind::NanoVNA_H4;
    options.dut = DutModel::antenna(28.5e6);
    options.noiseDb = 60.0;
    options.errorBox = ErrorBox::realistic();
    SimulatedInstrument sim(options);
    auto w = makeWindow();
    w->session().setSweepMode(SweepMode::SINGLE);
    offerPort(*w, sim);
    w->connect_device();
    ASSERT_TRUE(waitForIdle(*w));
    TDRWindow* tdr = tdrOf(*w);
    const auto sweep = [&](int64_t start, int64_t stop) {
        w->sweep_control->set_start(start);
        w->sweep_control->set_end(stop);
        w->sweep_start();
        return waitForIdle(*w);
    };
    ASSERT_TRUE(sweep(27'000'000, 30'000'000));
    ASSERT_EQ(tdr->result().estimate.kind, TDR::LengthEstimate::Kind::SpanTooNarrow);
    EXPECT_TRUE(tdr->tdr_result_label->text().startsWith(
        "no cable length: span too narrow: sweep from near 0 Hz over at least "))
        << tdr->tdr_result_label->text().toStdString();
    EXPECT_EQ(w->tdr_result_label->text(), QString::fromUtf8("\u2014"));
    EXPECT_EQ(w->tdr_result_label->toolTip(), tdr->tdr_result_label->text());

    ASSERT_TRUE(sweep(50'000, 900'000'000));
    ASSERT_EQ(tdr->result().estimate.kind, TDR::LengthEstimate::Kind::Length);
    EXPECT_NEAR(tdr->result().estimate.length, 5.0 + 4e-9 * 0.66 * SPEED_OF_LIGHT, 0.01);
    EXPECT_EQ(w->tdr_result_label->text(),
              QString::fromStdString(TDR::shortLengthText(tdr->result().estimate.length)));
    w->disconnect_device();
}

} // namespace

// A sweep mostly beyond the calibrated range says so in the TDR window; one inside does not.
TEST_F(MainWindowTest, TdrWindowSaysWhenTheSweepIsMostlyUncalibrated) {
    auto w = makeWindow();
    auto cal = std::make_shared<Calibration>();
    Datapoints shorts;
    Datapoints opens;
    Datapoints loads;
    for (int64_t f = 27'000'000; f <= 30'000'000; f += 30'000) {
        shorts.push_back({f, -1.0, 0.0});
        opens.push_back({f, 1.0, 0.0});
        loads.push_back({f, 0.0, 0.0});
    }
    cal->insert("short", shorts);
    cal->insert("open", opens);
    cal->insert("load", loads);
    cal->calc_corrections();
    w->session().setCalibration(cal, {});
    TDRWindow* tdr = tdrOf(*w);
    show(*w, delayed(101, 50'000, 8'999'500, 3000));
    EXPECT_TRUE(tdr->tdr_coverage_label->isVisibleTo(tdr));
    const QString text = tdr->tdr_coverage_label->text();
    EXPECT_TRUE(text.startsWith("Most of this sweep (100 of 101 points) lies outside the calibrated "
                                "27\u201330 MHz"))
        << text.toStdString();
    if (const QByteArray dir = qgetenv("TOVALIS_RENDER_DIR"); !dir.isEmpty()) {
        tdr->resize(640, 560);
        tdr->show();
        QApplication::processEvents();
        tdr->grab().save(QString::fromLocal8Bit(dir) + "/tdr_window_uncalibrated.png");
    }
    show(*w, delayed(101, 27'000'000, 30'000, 30));
    EXPECT_FALSE(tdr->tdr_coverage_label->isVisibleTo(tdr));
}
