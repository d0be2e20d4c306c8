// The window's SCPI server: off until the setting is on; a script then drives the window's own
// instrument and sweep, and the sweep controls and charts show what it did. The images go to
// TOVALIS_RENDER_DIR when it is set, for a look by eye.
#include "gui/RemoteControl.hpp"

#include "MainWindowFixture.hpp"
#include "core/Hardware/VNA.hpp"
#include "gui/Charts/Chart.hpp"
#include "gui/Windows/DeviceSettings.hpp"
#include "gui/Windows/RemoteControlSettings.hpp"
#include "sim/DutModel.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <cmath>

namespace {

void keep(QWidget& widget, const char* name) {
    const QByteArray dir = qgetenv("TOVALIS_RENDER_DIR");
    if (!dir.isEmpty()) {
        widget.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }
}

// A plain TCP client as a script uses one: a line out, a line back.
class Client {
public:
    explicit Client(quint16 port) {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket_.waitForConnected(30000));
    }
    void send(const QByteArray& line) {
        socket_.write(line + "\n");
        socket_.flush();
    }
    // The reply, or "(none)" when none came in time. The window's event loop runs meanwhile.
    QByteArray query(const QByteArray& line, int ms = 30000) {
        send(line);
        if (!QTest::qWaitFor([this] { return socket_.canReadLine(); }, ms)) {
            return "(none)";
        }
        return socket_.readLine().trimmed();
    }

private:
    QTcpSocket socket_;
};

class RemoteControlTest : public MainWindowTest {
protected:
    std::unique_ptr<Tovalis> makeRemoteWindow() {
        QSettings stored(settingsPath(), QSettings::IniFormat);
        stored.setValue(RemoteControlKeys::Enabled, true);
        stored.setValue(RemoteControlKeys::Port, 0); // a free one
        stored.sync();
        return makeWindow();
    }
    // The window connected to sim by its own button, sweeping in the given mode.
    static void connectByButton(Tovalis& w, const SimulatedInstrument& sim, SweepMode mode) {
        w.session().setSweepMode(mode);
        offerPort(w, sim);
        w.btnSerialToggle->click();
        ASSERT_TRUE(w.session().isOpen());
    }
};

TEST_F(RemoteControlTest, OffUntilTheSettingIsOn) {
    auto w = makeWindow();
    EXPECT_FALSE(w->remoteControl().listening());
    auto* settings = qobject_cast<DeviceSettingsWindow*>(w->window("device_settings"));
    ASSERT_NE(settings, nullptr);
    auto* section = settings->findChild<RemoteControlSettings*>();
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(section->enabled->isChecked());
    EXPECT_EQ(section->status->text(), "Off");

    // The default port may be taken on a shared machine: one that was free a moment ago.
    quint16 free = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        free = probe.serverPort();
    }
    section->port->setValue(free);
    section->enabled->setChecked(true);
    EXPECT_TRUE(w->settings->value(RemoteControlKeys::Enabled).toBool());
    ASSERT_TRUE(w->remoteControl().listening()) << section->status->text().toStdString();
    EXPECT_EQ(section->status->text(), QStringLiteral("Listening on 127.0.0.1 port %1").arg(free));
    Client script(free);
    EXPECT_EQ(script.query(":VNA:TRAC:LIST?"), "S11,S21");
    section->enabled->setChecked(false);
    EXPECT_FALSE(w->remoteControl().listening());
    EXPECT_EQ(section->status->text(), "Off");
}

TEST_F(RemoteControlTest, ARefusedAddressIsShownNotListenedOn) {
    QSettings stored(settingsPath(), QSettings::IniFormat);
    stored.setValue(RemoteControlKeys::Enabled, true);
    stored.setValue(RemoteControlKeys::Address, "not-an-address");
    stored.sync();
    auto w = makeWindow();
    EXPECT_FALSE(w->remoteControl().listening());
    EXPECT_EQ(w->remoteControl().status(), "\"not-an-address\" is not an IP address.");
}

TEST_F(RemoteControlTest, AScriptDrivesTheWindowsSweep) {
    SimOptions options;
    options.kind = SimKind::NanoVNA_H4;
    const DutModel dut = DutModel::seriesRlc(30, 1e-6, 100e-12);
    options.dut = dut;
    SimulatedInstrument sim(options);
    auto w = makeRemoteWindow();
    offerPort(*w, sim);
    w->show();
    ASSERT_TRUE(w->remoteControl().listening()) << w->remoteControl().status().toStdString();

    Client script(w->remoteControl().port());
    EXPECT_EQ(script.query(":DEV:CONN?"), "Not connected");
    // No name: the first instrument the window lists.
    script.send(":DEV:CONN");
    EXPECT_EQ(script.query(":DEV:CONN?"), sim.portPath().c_str());
    EXPECT_TRUE(w->session().device()->connected());
    EXPECT_EQ(script.query(":VNA:ACQ:SINGLE TRUE;:VNA:FREQ:START 2M;STOP 12M;:VNA:ACQ:POINTS 202;*OPC?"),
              "1");
    EXPECT_EQ(script.query(":VNA:ACQ:FIN?"), "TRUE");
    EXPECT_EQ(script.query("*ESR?"), "0");

    // The sweep controls show the script's range, in the segments its points took.
    EXPECT_EQ(w->sweep_control->get_start(), 2000000);
    EXPECT_EQ(w->sweep_control->get_end(), 12000000);
    EXPECT_EQ(w->sweep_control->get_segments(), 2);
    // The window shows the pass the script reads.
    ASSERT_TRUE(waitForIdle(*w));
    const DataSnapshot shown = w->data11();
    ASSERT_EQ(shown->size(), 202u);
    EXPECT_EQ(shown->front().freq, 2000000);
    ASSERT_FALSE(w->s11charts.isEmpty());
    EXPECT_EQ(w->s11charts.first()->data().size(), 202u);
    QByteArray data = script.query(":VNA:TRAC:DATA? S11");
    const QList<QByteArray> fields = data.replace('[', "").replace(']', "").split(',');
    ASSERT_EQ(fields.size(), 3 * 202);
    for (size_t i = 0; i < shown->size(); ++i) {
        const Datapoint& p = (*shown)[i];
        ASSERT_EQ(fields[3 * i].toLongLong(), p.freq);
        ASSERT_NEAR(fields[3 * i + 1].toDouble(), p.re, 1e-12);
        ASSERT_NEAR(std::abs(Complex(p.re, p.im) - dut.s11(p.freq)), 0.0, 1e-6) << p.freq;
    }
    keep(*w, "remote_control_window");
    auto* settings = qobject_cast<DeviceSettingsWindow*>(w->window("device_settings"));
    settings->show();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return settings->findChild<RemoteControlSettings*>()->status->text().endsWith(
                "a client connected");
        },
        30000));
    keep(*settings, "remote_control_settings");

    // Disconnecting from the script closes the window's port as its button does.
    script.send(":DEV:DISC");
    EXPECT_EQ(script.query(":DEV:CONN?"), "Not connected");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->session().device()->connected(); }, 30000));
}

} // namespace

namespace {

TEST_F(RemoteControlTest, ConnectingAnotherPortDuringARunClosesTheOldOne) {
    SimOptions options;
    options.kind = SimKind::NanoVNA_H4;
    SimulatedInstrument first(options);
    options.kind = SimKind::NanoVNA_H;
    SimulatedInstrument second(options);
    auto w = makeRemoteWindow();
    connectByButton(*w, first, SweepMode::CONTINOUS);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->session().acquisition().isRunning(); }, 30000));
    const std::shared_ptr<VNA> old = w->session().device();

    Client script(w->remoteControl().port());
    script.send(QByteArray(":DEV:CONN ") + second.portPath().c_str());
    EXPECT_EQ(script.query(":DEV:CONN?"), second.portPath().c_str());
    // The run on the first instrument ended before its port closed; the new one stays open
    // through whatever that run still reported.
    EXPECT_FALSE(old->connected());
    EXPECT_EQ(script.query(":VNA:ACQ:SINGLE TRUE;:VNA:ACQ:RUN;*OPC?"), "1");
    EXPECT_EQ(script.query(":VNA:ACQ:FIN?"), "TRUE");
    ASSERT_TRUE(waitForIdle(*w));
    EXPECT_TRUE(w->session().device()->connected());
    EXPECT_EQ(w->session().device()->name, "NanoVNA-H");
    EXPECT_EQ(w->session().portName(), second.portPath());
    EXPECT_EQ(w->btnSerialToggle->text(), "Disconnect");
}

TEST_F(RemoteControlTest, AScriptOnAnIdleWindowStartsAcquisition) {
    SimOptions options;
    options.kind = SimKind::NanoVNA_H4;
    SimulatedInstrument sim(options);
    auto w = makeRemoteWindow();
    connectByButton(*w, sim, SweepMode::SINGLE);
    ASSERT_TRUE(waitForIdle(*w));

    Client script(w->remoteControl().port());
    script.send(":VNA:FREQ:START 28M;STOP 29M");
    script.send(":VNA:ACQ:POINTS 150");
    EXPECT_TRUE(QTest::qWaitFor([&] { return script.query(":VNA:ACQ:FIN?") == "TRUE"; }, 30000));
    // It goes on sweeping as `serve` does, and the window's controls show the script's range.
    EXPECT_EQ(script.query(":VNA:ACQ:RUN?"), "TRUE");
    EXPECT_EQ(w->sweep_control->get_start(), 28'000'000);
    EXPECT_EQ(w->sweep_control->get_end(), 29'000'000);
    EXPECT_EQ(w->session().sweepSettings().properties->mode(), SweepMode::CONTINOUS);
}

} // namespace
