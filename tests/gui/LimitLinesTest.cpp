// Limit lines on the window's charts: drawn where the chart draws the same value, loaded,
// saved and cleared from a chart's menu, and judged on the last completed sweep.
#include "CalibrationFixture.hpp"
#include "core/Limits/LimitFile.hpp"
#include "gui/Charts/Frequency.hpp"

#include <QFile>
#include <QLabel>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

// A series RLC in S11 and the S21 of a simple low-pass, 201 points from 1 to 9 MHz.
std::pair<DataSnapshot, DataSnapshot> analyticSweep() {
    Datapoints s11;
    Datapoints s21;
    const double l = 10e-6;
    const double c = 1.0 / (std::pow(2 * std::numbers::pi * 5e6, 2) * l);
    for (int i = 0; i <= 200; ++i) {
        const int64_t f = 1'000'000 + int64_t{i} * 40'000;
        const double w = 2 * std::numbers::pi * static_cast<double>(f);
        const std::complex<double> z(30.0, w * l - 1.0 / (w * c));
        const std::complex<double> g = (z - 50.0) / (z + 50.0);
        s11.push_back({f, g.real(), g.imag()});
        const std::complex<double> t = 1.0 / std::complex<double>(1.0, static_cast<double>(f) / 4e6);
        s21.push_back({f, t.real(), t.imag()});
    }
    return {std::make_shared<const Datapoints>(std::move(s11)),
            std::make_shared<const Datapoints>(std::move(s21))};
}

QString writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

} // namespace

class LimitLinesTest : public CalibrationTest {
protected:
    static FrequencyChart* chart(Tovalis& w, const char* group, const char* key) {
        return qobject_cast<FrequencyChart*>(w.charts.get(group, key));
    }
    // Loads through the chart's "Limit lines" > "Load ...", the dialog answering path.
    static void load(Tovalis& w, FrequencyChart* c, const QString& path) {
        w.fileDialogs.open = [path](QWidget*, const QString&) { return path; };
        emit c->limitLinesRequested(c, FrequencyChart::LimitAction::Load);
    }
};

TEST_F(LimitLinesTest, LinesAreDrawnWhereTheChartDrawsTheSameValue) {
    auto w = makeWindow();
    const auto [s11, s21] = analyticSweep();
    w->showData(s11, s21, "analytic.s2p");
    int charts = 0;
    for (Chart* plain : w->selectable_charts) {
        auto* c = qobject_cast<FrequencyChart*>(plain);
        if (c == nullptr || c->limitReadout().isEmpty()) {
            continue;
        }
        SCOPED_TRACE(c->name().toStdString());
        ++charts;
        c->resize(500, 400);
        (void)c->grab(); // a paint sets the data axis
        const Readout* r = find_readout(c->limitReadout().toStdString());
        ASSERT_NE(r, nullptr);
        const Trace trace = readout_trace(*r, *s11, *s21, ReadoutOptions{Marker::returnLossPositive()});
        int compared = 0;
        for (size_t i = 2; i + 2 < trace.size(); i += 23) {
            const Datapoint& p = c->data()[i];
            const double y = c->getYPosition(p);
            const auto row = c->limitRow(trace.values[i]);
            if (!std::isfinite(y) || !row) {
                continue;
            }
            EXPECT_NEAR(*row, y, 1.0)
                << c->limitReadout().toStdString() << " point " << i << ", value " << trace.values[i];
            ++compared;
        }
        EXPECT_GE(compared, 4);
    }
    // Every chart of one numeric readout takes limit lines; Smith, polar and R+jX do not.
    EXPECT_EQ(charts, 12);
    EXPECT_TRUE(chart(*w, "s11", "real_imag")->limitReadout().isEmpty());
}

TEST_F(LimitLinesTest, VerdictOnTheLastCompletedSweepFromTheChartsLines) {
    SimOptions o;
    o.dut = DutModel::load(75); // return loss about -14 dB everywhere
    SimulatedInstrument sim(o);
    auto w = makeWindow();
    offerPort(*w, sim);
    w->connect_device();
    ASSERT_TRUE(waitForIdle(*w));
    w->sweep_control->set_start(1'000'000);
    w->sweep_control->set_end(9'000'000);
    sweepOnce(*w);
    FrequencyChart* returnLoss = chart(*w, "s11", "log_mag");
    ASSERT_EQ(returnLoss->limitReadout(), "returnloss");
    EXPECT_TRUE(w->limit_status_label->isHidden());

    const QString passing = writeFile(
        dir.filePath("pass.json"),
        R"({"limits": [{"readout": "returnloss", "upper": [{"start": "1M", "stop": "9M", "value": -10}]}]})");
    load(*w, returnLoss, passing);
    EXPECT_EQ(w->limit_status_label->text(), "Limits: PASS");
    EXPECT_FALSE(w->limit_status_label->isHidden());
    ASSERT_TRUE(w->limitVerdict());
    EXPECT_EQ(w->limitVerdict()->checkedPoints(), w->data11()->size());
    EXPECT_TRUE(returnLoss->limitFailures().empty());

    // Sloped through -14 dB: the points of the lower part fail, and are marked.
    const QString failing = writeFile(dir.filePath("fail.json"),
                                      R"({"limits": [{"readout": "returnloss", "upper": [{"start": "1M",
                                          "stop": "9M", "startValue": -20, "stopValue": -10}]}]})");
    load(*w, returnLoss, failing);
    ASSERT_TRUE(w->limitVerdict());
    const size_t failingPoints = w->limitVerdict()->failingPoints();
    EXPECT_GT(failingPoints, 0u);
    EXPECT_LT(failingPoints, w->data11()->size());
    EXPECT_EQ(w->limit_status_label->text(), QStringLiteral("Limits: FAIL (%1 points)").arg(failingPoints));
    EXPECT_EQ(returnLoss->limitFailures().size(), failingPoints);
    if (const QByteArray out = qgetenv("TOVALIS_RENDER_DIR"); !out.isEmpty()) {
        returnLoss->resize(600, 400);
        returnLoss->grab().save(QString::fromLocal8Bit(out) + "/limit_lines.png");
    }

    // The next completed sweep is judged anew.
    sim.setDut(DutModel::load(50));
    sweepOnce(*w);
    EXPECT_EQ(w->limit_status_label->text(), "Limits: PASS");

    // Saved as a file the check and the server read.
    const QString saved = dir.filePath("saved.json");
    w->fileDialogs.save = [saved](QWidget*, const QString&, const QString&) { return saved; };
    emit returnLoss->limitLinesRequested(returnLoss, FrequencyChart::LimitAction::Save);
    EXPECT_EQ(load_limits(saved), std::vector<LimitLines>{*returnLoss->limitLines()});

    // A file without lines for this chart's quantity, or no limit file at all, says so and
    // changes nothing.
    struct Bad {
        const char* name;
        QByteArray text;
        const char* message;
    };
    const Bad bad[] = {
        {"gain.json",
         R"({"limits": [{"readout": "s21gain", "upper": [{"start": 1, "stop": 2, "value": 0}]}]})",
         "gain.json holds no limit lines for Return loss (readout \"returnloss\")"},
        {"broken.json", "{\"limits\": [", "broken.json"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        load(*w, returnLoss, writeFile(dir.filePath(b.name), b.text));
        QMessageBox* box = findBox(*w, "Error");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains(b.message)) << box->text().toStdString();
        box->close();
        EXPECT_EQ(w->limitSets().size(), 1u);
    }

    emit returnLoss->limitLinesRequested(returnLoss, FrequencyChart::LimitAction::Clear);
    EXPECT_TRUE(w->limitSets().empty());
    EXPECT_FALSE(w->limitVerdict());
    EXPECT_TRUE(w->limit_status_label->isHidden());
}
