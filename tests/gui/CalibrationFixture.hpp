#pragma once
// The calibration window of a main window, its message boxes, and a simulated instrument
// whose own errors are known.
#include "MainWindowFixture.hpp"
#include "core/Calibration.hpp"
#include "gui/Windows/CalibrationSettings.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <functional>

class CalibrationTest : public MainWindowTest {
protected:
    // Every window's sweep shares the default properties record: a test that switches to
    // continuous sweeps must not leave the next test sweeping for ever.
    void SetUp() override {
        MainWindowTest::SetUp();
        Properties::shared_default()->setMode(SweepMode::SINGLE);
    }
    void TearDown() override { Properties::shared_default()->setMode(SweepMode::SINGLE); }

    static CalibrationWindow* calWindow(Tovalis& w) {
        auto* cw = qobject_cast<CalibrationWindow*>(w.window("calibration"));
        EXPECT_NE(cw, nullptr);
        return cw;
    }

    // The visible box with that title among the window's children, waited for.
    static QMessageBox* waitBox(QWidget& owner, const QString& title, int ms = 30000) {
        QMessageBox* found = nullptr;
        // A box that never comes shows as null.
        (void)QTest::qWaitFor(
            [&] {
                found = nullptr;
                for (QMessageBox* box : owner.findChildren<QMessageBox*>()) {
                    if (box->isVisible() && box->windowTitle() == title) {
                        found = box;
                    }
                }
                return found != nullptr;
            },
            ms);
        return found;
    }
    static int openBoxes(QWidget& owner) {
        int n = 0;
        for (QMessageBox* box : owner.findChildren<QMessageBox*>()) {
            n += box->isVisible() ? 1 : 0;
        }
        return n;
    }
    static void press(QMessageBox* box, QMessageBox::StandardButton button) {
        ASSERT_NE(box, nullptr);
        ASSERT_NE(box->button(button), nullptr) << box->windowTitle().toStdString();
        box->button(button)->click();
        QTest::qWait(0);
    }

    // A bridge with cables, port 1's match equal to port 0's (the premise of the program's
    // transmission model), both cables equally long.
    static ErrorBox knownBox() {
        ErrorBox box;
        box.directivity = {0.04, 0.03};
        box.sourceMatch = {0.12, -0.08};
        box.reflectionTracking = {0.85, -0.3};
        box.isolation = {0.001, 0.0005};
        box.transmissionTracking = {0.7, 0.4};
        box.loadMatch = box.sourceMatch;
        box.port0Delay = 1.5e-9;
        box.port1Delay = 1.5e-9;
        return box;
    }

    static SimOptions boxedSim(const ErrorBox& box, DutModel dut = DutModel::open()) {
        SimOptions o;
        o.kind = SimKind::NanoVNA_H;
        o.dut = dut;
        o.errorBox = box;
        return o;
    }

    // Connects, sets 1 to 100 MHz and waits for a first sweep there.
    void connectAndSweep(Tovalis& w, const SimulatedInstrument& sim) {
        offerPort(w, sim);
        w.connect_device();
        ASSERT_TRUE(waitForIdle(w));
        w.sweep_control->set_start(1'000'000);
        w.sweep_control->set_end(100'000'000);
        w.sweep_start();
        ASSERT_TRUE(waitForIdle(w));
        ASSERT_EQ(w.data11()->front().freq, 1'000'000);
    }

    static void sweepOnce(Tovalis& w) {
        w.sweep_start();
        ASSERT_TRUE(waitForIdle(w));
    }

    static void expectNear(const Datapoints& data, const std::function<Complex(int64_t)>& want, double tol) {
        ASSERT_FALSE(data.empty());
        for (const Datapoint& p : data) {
            const Complex v = want(p.freq);
            ASSERT_NEAR(p.re, v.real(), tol) << p.freq;
            ASSERT_NEAR(p.im, v.imag(), tol) << p.freq;
        }
    }

    // Standards as the box reads them at the given frequencies, exactly (no rounding).
    static void insertStandards(Calibration& cal, const ErrorBox& box, const std::vector<int64_t>& freqs,
                                bool twoPort = false) {
        const auto read = [&](const DutModel& dut, bool s21) {
            Datapoints d;
            for (int64_t f : freqs) {
                const auto [m11, m21] = box.measure(dut, f);
                const Complex m = s21 ? m21 : m11;
                d.push_back({f, m.real(), m.imag()});
            }
            return d;
        };
        cal.insert("short", read(DutModel::shortCircuit(), false));
        cal.insert("open", read(DutModel::open(), false));
        cal.insert("load", read(DutModel::load(), false));
        if (twoPort) {
            cal.insert("isolation", read(DutModel::load(), true));
            cal.insert("through", read(DutModel::through(), true));
        }
    }

    static std::vector<int64_t> frequenciesOf(const Datapoints& data) {
        std::vector<int64_t> f;
        for (const Datapoint& p : data) {
            f.push_back(p.freq);
        }
        return f;
    }
};
