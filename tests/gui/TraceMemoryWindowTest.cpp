// Trace memories in the window: stored from the sweep on screen, drawn on the charts, shown
// as data / memory or data - memory per chart, saved, loaded and kept for the next start.
#include "CalibrationFixture.hpp"
#include "gui/Charts/Frequency.hpp"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <cmath>

namespace {

// Transmission tracking that loses and turns with frequency (a cable on port 1), and a
// directivity error: what a through memory and a load memory take out.
ErrorBox trackingAndDirectivity() {
    ErrorBox box;
    box.transmissionTracking = std::polar(0.7, 0.4);
    box.directivity = Complex(0.08, -0.05);
    box.port1Delay = 2.1e-9;
    return box;
}

// Chooses an item of the chart's "Memory" menu as a user does.
void choose(FrequencyChart* chart, const QString& text) {
    chart->ensureMenu();
    QMenu* memoryMenu = nullptr;
    for (QMenu* m : chart->menu->findChildren<QMenu*>()) {
        if (m->title() == QStringLiteral("Memory")) {
            memoryMenu = m;
        }
    }
    ASSERT_NE(memoryMenu, nullptr);
    emit memoryMenu->aboutToShow();
    for (QAction* a : memoryMenu->actions()) {
        if (a->text() == text) {
            ASSERT_TRUE(a->isEnabled()) << text.toStdString();
            a->trigger();
            return;
        }
    }
    FAIL() << "no item " << text.toStdString();
}

} // namespace

class TraceMemoryWindowTest : public CalibrationTest {
protected:
    static FrequencyChart* chart(Tovalis& w, const char* group, const char* key) {
        return qobject_cast<FrequencyChart*>(w.charts.get(group, key));
    }
    void connectAndSweep(Tovalis& w, SimulatedInstrument& sim) {
        offerPort(w, sim);
        w.connect_device();
        ASSERT_TRUE(waitForIdle(w));
        w.sweep_control->set_start(1'000'000);
        w.sweep_control->set_end(30'000'000);
        sweepOnce(w);
    }
};

TEST_F(TraceMemoryWindowTest, ThroughAndLoadMemoriesNormaliseTheDevice) {
    SimOptions o;
    o.dut = DutModel::through();
    o.errorBox = trackingAndDirectivity();
    SimulatedInstrument sim(o);
    auto w = makeWindow();
    ASSERT_NO_FATAL_FAILURE(connectAndSweep(*w, sim));
    ASSERT_TRUE(w->storeMemory("Through"));
    sim.setDut(DutModel::load(50));
    sweepOnce(*w);
    ASSERT_TRUE(w->storeMemory("  "));
    ASSERT_NE(w->memories().at(1), nullptr);
    EXPECT_EQ(w->memories().at(1)->name, "Memory 2");

    FrequencyChart* gain = chart(*w, "s21", "log_mag");
    FrequencyChart* reflection = chart(*w, "s11", "real_imag");
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(reflection, nullptr);
    // The same through again: data / memory is 0 dB everywhere.
    sim.setDut(DutModel::through());
    sweepOnce(*w);
    ASSERT_NO_FATAL_FAILURE(choose(gain, "Data / Memory"));
    ASSERT_NO_FATAL_FAILURE(choose(gain, "M1: Through"));
    EXPECT_EQ(gain->displayNote(), "Data / M1");
    ASSERT_EQ(gain->data().size(), w->data21()->size());
    for (const Datapoint& p : gain->data()) {
        ASSERT_NEAR(20 * std::log10(std::abs(p.z())), 0.0, 1e-6) << p.freq;
        ASSERT_NEAR(std::arg(p.z()), 0.0, 1e-6) << p.freq;
    }

    // A low-pass: the raw S21 is far from the device's, the normalised one is the device's.
    const DutModel lowpass = DutModel::lowpass(12e6);
    sim.setDut(lowpass);
    sweepOnce(*w);
    const Datapoint& raw = w->data21()->front();
    EXPECT_GT(std::abs(raw.z() - lowpass.s21(raw.freq)), 0.1);
    ASSERT_EQ(gain->data().size(), w->data21()->size());
    for (const Datapoint& p : gain->data()) {
        const Complex want = lowpass.s21(p.freq);
        ASSERT_NEAR(p.re, want.real(), 1e-6) << p.freq;
        ASSERT_NEAR(p.im, want.imag(), 1e-6) << p.freq;
    }
    // Data - memory with the load memory takes the directivity out of S11.
    ASSERT_NO_FATAL_FAILURE(choose(reflection, "Data \u2212 Memory"));
    ASSERT_NO_FATAL_FAILURE(choose(reflection, "M2: Memory 2"));
    EXPECT_EQ(reflection->displayNote(), "Data \u2212 M2");
    for (const Datapoint& p : reflection->data()) {
        const Complex want = lowpass.s11(p.freq);
        ASSERT_NEAR(p.re, want.real(), 1e-6) << p.freq;
        ASSERT_NEAR(p.im, want.imag(), 1e-6) << p.freq;
    }
    // The markers and the readouts keep reading the data.
    EXPECT_EQ(w->data21()->front().z(), raw.z());

    // The reference, in absolute terms, is drawn on the data only, not on the normalised curve.
    w->setReference(w->data11(), w->data21(), "lowpass");
    const auto referencePixels = [&] {
        gain->resize(600, 400);
        const QImage image = gain->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                n += image.pixelColor(x, y) == gain->referenceColor() ? 1 : 0;
            }
        }
        return n;
    };
    gain->setReferenceColor(QColor(255, 0, 255));
    EXPECT_EQ(referencePixels(), 0);
    ASSERT_NO_FATAL_FAILURE(choose(gain, "Data"));
    EXPECT_GT(referencePixels(), 0);
    ASSERT_NO_FATAL_FAILURE(choose(gain, "Data / Memory"));
    w->resetReference();

    if (const QByteArray out = qgetenv("TOVALIS_RENDER_DIR"); !out.isEmpty()) {
        gain->resize(600, 400);
        gain->grab().save(QString::fromLocal8Bit(out) + "/memory_normalised.png");
        choose(gain, "Data");
        gain->grab().save(QString::fromLocal8Bit(out) + "/memory_overlay.png");
        auto* smith = w->charts.get("s11", "smith");
        ASSERT_NE(smith, nullptr);
        smith->resize(400, 400);
        smith->grab().save(QString::fromLocal8Bit(out) + "/memory_smith.png");
    }
}

TEST_F(TraceMemoryWindowTest, OtherFrequenciesShowNoCurveAndSayWhy) {
    SimOptions o;
    o.dut = DutModel::lowpass(12e6);
    SimulatedInstrument sim(o);
    auto w = makeWindow();
    ASSERT_NO_FATAL_FAILURE(connectAndSweep(*w, sim));
    ASSERT_TRUE(w->storeMemory("Filter"));
    FrequencyChart* gain = chart(*w, "s21", "log_mag");
    ASSERT_NO_FATAL_FAILURE(choose(gain, "Memory"));
    EXPECT_EQ(gain->displayNote(), "M1");
    EXPECT_EQ(gain->data(), *w->memories().at(0)->s21);

    w->sweep_control->set_end(20'000'000);
    sweepOnce(*w);
    // Not the memory's points at the data's indexes, nor the data under the memory's name.
    EXPECT_TRUE(gain->data().empty());
    EXPECT_EQ(gain->displayNote(), "M1: other frequencies");
    // Drawn under the data as before, on every chart of the parameter.
    ASSERT_NO_FATAL_FAILURE(choose(gain, "Data"));
    EXPECT_TRUE(gain->displayNote().isEmpty());
    EXPECT_EQ(gain->data(), *w->data21());
    ASSERT_EQ(gain->memoryTraces().size(), TraceMemories::CAPACITY);
    EXPECT_EQ(gain->memoryTraces()[0], w->memories().at(0)->s21);
    EXPECT_EQ(chart(*w, "s11", "vswr")->memoryTraces()[0], w->memories().at(0)->s11);

    // Clearing the memory gives the chart its data back.
    ASSERT_NO_FATAL_FAILURE(choose(gain, "Data / Memory"));
    EXPECT_TRUE(gain->data().empty());
    w->clearMemory(0);
    EXPECT_EQ(gain->memoryDisplay(), MemoryDisplay::Data);
    EXPECT_EQ(gain->data(), *w->data21());
    EXPECT_EQ(gain->memoryTraces()[0], nullptr);
}

TEST_F(TraceMemoryWindowTest, StoreRefusesWhatCannotBeStoredWhole) {
    auto w = makeWindow();
    EXPECT_FALSE(w->storeMemory("Nothing"));
    EXPECT_NE(findBox(*w, "No data to store"), nullptr);
    EXPECT_EQ(w->memories().freeSlot(), 0u);

    SimOptions o;
    o.dut = DutModel::load(75);
    SimulatedInstrument sim(o);
    ASSERT_NO_FATAL_FAILURE(connectAndSweep(*w, sim));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(w->storeMemory(QStringLiteral("M%1").arg(i)));
    }
    EXPECT_FALSE(w->storeMemory("Fifth"));
    EXPECT_NE(findBox(*w, "All memories in use"), nullptr);
    EXPECT_FALSE(w->openMemoryFile(dir.filePath("none.s2p")));
}

TEST_F(TraceMemoryWindowTest, MemoriesAreSavedLoadedAndKeptForTheNextStart) {
    SimOptions o;
    o.dut = DutModel::bandpass(10e6, 2e6);
    SimulatedInstrument sim(o);
    DataSnapshot s11;
    DataSnapshot s21;
    {
        auto w = makeWindow();
        ASSERT_NO_FATAL_FAILURE(connectAndSweep(*w, sim));
        s11 = w->data11();
        s21 = w->data21();
        ASSERT_TRUE(w->storeMemory("Band-pass"));
        const QString saved = dir.filePath("bandpass.s2p");
        ASSERT_TRUE(w->saveMemoryFile(0, saved));
        ASSERT_TRUE(w->openMemoryFile(saved));
        ASSERT_NE(w->memories().at(1), nullptr);
        EXPECT_EQ(w->memories().at(1)->name, "Band-pass");
        EXPECT_EQ(*w->memories().at(1)->s21, *s21);
        w->clearMemory(1);
        // A file that is not Touchstone is refused with the reason, and takes no slot.
        QFile bad(dir.filePath("bad.s1p"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("# Hz S RI R 50\n1000000 0.5\n");
        bad.close();
        EXPECT_FALSE(w->openMemoryFile(bad.fileName()));
        EXPECT_EQ(w->memories().at(1), nullptr);
        EXPECT_FALSE(w->saveMemoryFile(0, dir.filePath("no/such/folder/x.s2p")));
    }
    {
        auto w = makeWindow();
        const TraceMemory* kept = w->memories().at(0);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->name, "Band-pass");
        EXPECT_EQ(*kept->s11, *s11);
        EXPECT_EQ(*kept->s21, *s21);
        EXPECT_EQ(w->memories().at(1), nullptr);
        w->clearMemory(0);
    }
    auto w = makeWindow();
    EXPECT_EQ(w->memories().at(0), nullptr);
}

// Smith and polar charts choose in a context menu of their own, with the base actions.
TEST_F(TraceMemoryWindowTest, SmithChartMenuChoosesTheMemoryDisplay) {
    SimOptions o;
    o.dut = DutModel::load(75);
    o.errorBox = trackingAndDirectivity();
    SimulatedInstrument sim(o);
    auto w = makeWindow();
    ASSERT_NO_FATAL_FAILURE(connectAndSweep(*w, sim));
    ASSERT_TRUE(w->storeMemory("Fixture"));
    sim.setDut(DutModel::load(100));
    sweepOnce(*w);
    Chart* smith = w->charts.get("s11", "smith");
    ASSERT_NE(smith, nullptr);
    smith->resize(400, 400);
    QStringList top;
    bool chosen = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            return;
        }
        for (QAction* a : menu->actions()) {
            top << (a->isSeparator() ? QStringLiteral("-") : a->text());
            if (a->menu() != nullptr && a->text() == "Memory") {
                emit a->menu()->aboutToShow();
                for (QAction* item : a->menu()->actions()) {
                    if (item->text() == "Data \u2212 Memory") {
                        item->trigger();
                        chosen = true;
                    }
                }
            }
        }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), smith->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(smith, &event);
    EXPECT_EQ(top, (QStringList{"Memory", "-", "Save image", "Popout chart"}));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(smith->displayNote(), "Data \u2212 M1");
    // 100 ohms less the 75 ohm sweep, both read through the same directivity.
    const Complex want = (100.0 - 50.0) / (100.0 + 50.0) - (75.0 - 50.0) / (75.0 + 50.0);
    ASSERT_FALSE(smith->data().empty());
    for (const Datapoint& p : smith->data()) {
        ASSERT_NEAR(std::abs(p.z() - want), 0.0, 1e-6) << p.freq;
    }
}
