#pragma once
// A main window on files of its own in a temporary folder, and helpers to find its
// message boxes and to connect it to a simulated instrument.
#include "core/Hardware/Serial.hpp"
#include "core/Settings/Sweep.hpp"
#include "gui/Controls/SweepControl.hpp"
#include "gui/Tovalis.hpp"
#include "sim/SimulatedInstrument.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Windows share the default sweep properties; a name or a continuous mode left by an
        // earlier test must not reach this one.
        const auto shared = Properties::shared_default();
        shared->setName(QString());
        shared->setMode(SweepMode::SINGLE);
        shared->setAverages({});
        shared->setLogarithmic(false);
    }

    // The update check stays off (no question box, no network) unless a test asks for it.
    std::unique_ptr<Tovalis> makeWindow(bool demo = false, bool updateCheckChoice = false) {
        if (!updateCheckChoice) {
            QSettings(settingsPath(), QSettings::IniFormat).setValue("CheckForUpdates", "No");
        }
        TovalisOptions options;
        options.settingsPath = settingsPath();
        options.bandsPath = dir.filePath("Bands.ini");
        options.demo = demo;
        return std::make_unique<Tovalis>(options);
    }
    QString settingsPath() const { return dir.filePath("Tovalis.ini"); }

    // The one port the list offers: the simulated instrument.
    static void offerPort(Tovalis& w, const SimulatedInstrument& sim) {
        auto iface = std::make_shared<Interface>("serial", "Simulated");
        iface->setPort(sim.portPath());
        w.fillPortList({iface});
    }

    // True once no run is under way (and Sweep is enabled again).
    static bool waitForIdle(Tovalis& w, int ms = 30000) {
        return QTest::qWaitFor(
            [&w] {
                return w.sweep_control->btn_start->isEnabled() && !w.session().acquisition().isRunning();
            },
            ms);
    }

    // The visible message box with that title, or null.
    static QMessageBox* findBox(Tovalis& w, const QString& title) {
        for (QMessageBox* box : w.findChildren<QMessageBox*>()) {
            if (box->isVisible() && box->windowTitle() == title) {
                return box;
            }
        }
        return nullptr;
    }
    static int visibleBoxes(Tovalis& w) {
        int n = 0;
        for (QMessageBox* box : w.findChildren<QMessageBox*>()) {
            n += box->isVisible() ? 1 : 0;
        }
        return n;
    }

    QTemporaryDir dir;
};
