/*
 * Checks the marker panel and the marker settings dialog by working their real widgets and then
 * reading what reached a TestHost: its marker list, its visibility flags, its ini file. The panel
 * tests start with an empty host and let MarkerControl create the markers. The dialog tests add
 * two markers and a delta marker first, because they compare what the window's example marker
 * shows at once with what the host's markers take over only on Apply or OK.
 */
#include "gui/Controls/MarkerControl.hpp"

#include "MarkerFixtures.hpp"
#include "gui/Windows/MarkerSettings.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QListView>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class MarkerControlTest : public ::testing::Test {
protected:
    // The directory must be declared before the host: the ini path is built from it, and reverse
    // destruction lets the host delete its markers and close its settings while the directory
    // still exists.
    QTemporaryDir dir;
    TestHost host{dir.filePath("Tovalis.ini")};
};

TEST_F(MarkerControlTest, CreatesStoredNumberOfMarkers) {
    // The invalid QVariant has to come first: all cases share one settings file, so only the first
    // can see the key absent and get the default of 3. Stored 0 and -2 both come out as one
    // marker.
    const std::pair<QVariant, int> cases[] = {{QVariant(), 3}, {5, 5}, {0, 1}, {-2, 1}};
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored.toString().toStdString());
        if (stored.isValid()) {
            host.settings.setValue("MarkerCount", stored);
        }
        {
            MarkerControl control(host);
            EXPECT_EQ(control.title(), "Markers");
            EXPECT_EQ(control.maximumWidth(), 250);
            ASSERT_EQ(host.markers.size(), expected);
            EXPECT_EQ(Marker::count(), expected);
            EXPECT_EQ(control.markerRowCount(), expected);
            EXPECT_TRUE(host.markers[0]->isMouseControlledRadioButton->isChecked());
            // marker rows, the delta switch, the show/lock row
            EXPECT_EQ(control.layout->rowCount(), expected + 2);
            auto* caption =
                qobject_cast<QLabel*>(control.layout->itemAt(0, QFormLayout::LabelRole)->widget());
            ASSERT_NE(caption, nullptr);
            EXPECT_EQ(caption->text(), "Marker 1");
            // Without this the next case would find the old markers as well, for example 3 + 5 = 8
            // instead of 5.
            host.clearMarkers();
        }
    }
}

TEST_F(MarkerControlTest, LockedLeavesNoMarkerUnderTheMouse) {
    MarkerControl control(host);
    TestChart chart;
    Datapoints points;
    for (int i = 0; i <= 100; ++i) {
        points.push_back({1'000'000 + i * 10'000, 0.5, 0.0});
    }
    // Host and chart share one snapshot, so the index that markerUpdated finds in host.s11 is also
    // valid for the chart's data.
    host.s11 = std::make_shared<const Datapoints>(std::move(points));
    chart.setData(host.s11);
    chart.setMarkers(&host.markers);

    control.lockedButton->click();
    EXPECT_TRUE(control.lockedButton->isChecked());
    for (Marker* m : host.markers) {
        EXPECT_FALSE(m->isMouseControlledRadioButton->isChecked());
    }
    EXPECT_EQ(chart.getActiveMarker(), nullptr);
    QTest::mouseClick(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(60, 100));
    // The counter is never reset, so 0 also shows that building the panel and locking it updated
    // no marker.
    EXPECT_EQ(host.markerUpdates, 0);

    host.markers[1]->isMouseControlledRadioButton->click();
    EXPECT_FALSE(control.lockedButton->isChecked());
    EXPECT_EQ(chart.getActiveMarker(), host.markers[1]);
    QTest::mouseClick(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(60, 100));
    // Pixel x = 60 is 40 pixels right of the 1 MHz origin, at 10 kHz each: 1.4 MHz, which is point
    // 40 of the sweep.
    EXPECT_EQ(host.markers[1]->location, 40);
}

TEST_F(MarkerControlTest, ShowHideButtonTogglesTheReadoutColumn) {
    MarkerControl control(host);
    EXPECT_EQ(control.showMarkerButton->text(), "Hide data");
    control.showMarkerButton->click();
    EXPECT_FALSE(host.dataVisible);
    EXPECT_EQ(control.showMarkerButton->text(), "Show data");
    EXPECT_FALSE(host.settings.value("MarkersVisible").toBool());
    control.showMarkerButton->click();
    EXPECT_TRUE(host.dataVisible);
    EXPECT_EQ(control.showMarkerButton->text(), "Hide data");
    EXPECT_TRUE(host.settings.value("MarkersVisible").toBool());

    // The stored MarkersVisible is still true here, so the second panel can get "Show data" only
    // by asking the host.
    host.dataVisible = false;
    MarkerControl hidden(host);
    EXPECT_EQ(hidden.showMarkerButton->text(), "Show data");
}

TEST_F(MarkerControlTest, DeltaSwitchShowsTheDeltaBox) {
    MarkerControl control(host);
    EXPECT_EQ(control.check_delta->text(), "Enable Delta Marker");
    control.check_delta->click();
    EXPECT_TRUE(host.deltaVisible);
    control.check_delta->click();
    EXPECT_FALSE(host.deltaVisible);
}

TEST_F(MarkerControlTest, AddedMarkerRowGoesAboveTheDeltaSwitch) {
    MarkerControl control(host);
    auto* extra = new Marker({}, &host.settings);
    // Adding it to the host first hands over ownership; the panel only gets a row for it. Removing
    // that row below leaves the marker in the host's list, which deletes it at the end.
    host.addMarker(extra);
    control.insertMarkerRow(extra);
    // Rows 0 to 2 hold the three default markers, so the new one takes row 3 and pushes the delta
    // switch to row 4. Removal brings the switch back to 3, with 3 + 2 = 5 rows left.
    EXPECT_EQ(control.layout->itemAt(3, QFormLayout::FieldRole)->layout()->itemAt(0)->widget(),
              extra->frequencyInput.data());
    EXPECT_EQ(control.layout->itemAt(4, QFormLayout::SpanningRole)->widget(), control.check_delta);
    control.removeLastMarkerRow();
    EXPECT_EQ(control.layout->rowCount(), 5);
    EXPECT_EQ(control.layout->itemAt(3, QFormLayout::SpanningRole)->widget(), control.check_delta);
}

class MarkerSettingsTest : public MarkerControlTest {
protected:
    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            auto* m = new Marker({}, &host.settings);
            host.addMarker(m);
        }
        // The delta marker is held apart from host.markers and does not raise Marker::count(),
        // which stays 2.
        host.delta = std::make_unique<DeltaMarker>("Delta Marker 2 - Marker 1");
    }

    // Finds an item by the id kept in its data, so tests don't depend on row numbers. An unknown
    // id gives nullptr, which the callers dereference at once, so pass only ids from the table.
    static QStandardItem* row(MarkerSettingsWindow& window, const QString& id) {
        QStandardItemModel* model = window.model();
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->item(r)->data().toString() == id) {
                return model->item(r);
            }
        }
        return nullptr;
    }
};

TEST_F(MarkerSettingsTest, ListFollowsTheTableAndTheSelection) {
    MarkerSettingsWindow window(host);
    EXPECT_EQ(window.windowTitle(), "Marker settings");
    // Fatal on failure, because the lines below index rows directly.
    ASSERT_EQ(window.model()->rowCount(), 25);
    EXPECT_EQ(window.model()->item(0)->text(), "Actual frequency");
    EXPECT_EQ(window.model()->item(5)->text(), "Series equivalent L/C");
    EXPECT_FALSE(window.model()->item(0)->isEditable());
    EXPECT_EQ(window.currentFieldSelection(), Values::default_label_ids());
    EXPECT_EQ(row(window, "impedance")->checkState(), Qt::Checked);
    EXPECT_EQ(row(window, "lambda")->checkState(), Qt::Unchecked);
    // the example marker sits on its nearest example point
    EXPECT_EQ(window.exampleMarker->labelText("actualfreq"), "123.500 MHz");
    EXPECT_EQ(window.exampleMarker->name(), "Example marker");
    EXPECT_EQ(Marker::count(), 2) << "the example marker is not numbered";
}

TEST_F(MarkerSettingsTest, TickingFollowsTableOrderAndUntickingKeepsOrder) {
    // Deliberately the reverse of the table order, to tell a kept order from a sorted one.
    host.settings.setValue("MarkerFields", QStringList{"impedance", "actualfreq"});
    MarkerSettingsWindow window(host);
    EXPECT_EQ(window.currentFieldSelection(), (QStringList{"impedance", "actualfreq"}))
        << "stored order kept";
    row(window, "vswr")->setCheckState(Qt::Unchecked); // not selected: nothing changes
    row(window, "actualfreq")->setCheckState(Qt::Unchecked);
    EXPECT_EQ(window.currentFieldSelection(), QStringList{"impedance"});
    // Unticking left only impedance. Ticking actualfreq puts it in front, and ticking lambda puts
    // that between the two, so a ticked field lands at its table position and not at the end.
    row(window, "actualfreq")->setCheckState(Qt::Checked);
    row(window, "lambda")->setCheckState(Qt::Checked);
    EXPECT_EQ(window.currentFieldSelection(), (QStringList{"actualfreq", "lambda", "impedance"}));
    EXPECT_EQ(window.exampleMarker->leftRowCount(), 3);
    EXPECT_FALSE(window.exampleMarker->labelText("lambda").isEmpty());
    EXPECT_EQ(host.markers[0]->activeLabels(), (QStringList{"impedance", "actualfreq"}))
        << "markers change only on Apply";
}

TEST_F(MarkerSettingsTest, ApplyStoresAndReachesEveryMarker) {
    MarkerSettingsWindow window(host);
    for (int r = 0; r < window.model()->rowCount(); ++r) {
        window.model()->item(r)->setCheckState(Qt::Unchecked);
    }
    window.checkboxColouredMarker->setChecked(false);
    window.applyButtonClick();
    host.settings.sync();
    QSettings reread(host.settings.fileName(), QSettings::IniFormat);
    // The key must exist although its list is empty: a missing key means the default fields, an
    // empty one means none.
    EXPECT_TRUE(reread.contains("MarkerFields"));
    EXPECT_TRUE(reread.value("MarkerFields").toStringList().isEmpty());
    EXPECT_FALSE(reread.value("ColoredMarkerNames").toBool());
    // The delta marker is not in host.markers, so Apply has to reach it separately and it is
    // listed here by hand.
    for (Marker* m : {host.markers[0], host.markers[1], static_cast<Marker*>(host.delta.get())}) {
        EXPECT_TRUE(m->activeLabels().isEmpty());
        EXPECT_EQ(m->leftRowCount() + m->rightRowCount(), 0);
        EXPECT_FALSE(m->coloredText());
    }
    // the next start reads the empty value as an empty selection
    host.clearMarkers();
    auto* fresh = new Marker({}, &reread);
    EXPECT_TRUE(fresh->activeLabels().isEmpty());
    // It was never given to the host, so nothing else deletes it, and it has to go before the
    // settings object it was built with.
    delete fresh;
    TestHost next(host.settings.fileName());
    MarkerSettingsWindow again(next);
    EXPECT_TRUE(again.currentFieldSelection().isEmpty());
    EXPECT_FALSE(again.checkboxColouredMarker->isChecked());
}

TEST_F(MarkerSettingsTest, CancelRestoresTheSavedSelection) {
    MarkerSettingsWindow window(host);
    // Shown first, since isVisible() would be false on a window that never opened and the check
    // after Escape would prove nothing.
    window.show();
    row(window, "lambda")->setCheckState(Qt::Checked);
    row(window, "impedance")->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(window.exampleMarker->labelText("lambda").isEmpty());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    // Cancelling has to undo three things together: the selection, the ticks in the list and the
    // example marker's fields.
    EXPECT_EQ(window.currentFieldSelection(), Values::default_label_ids());
    EXPECT_EQ(row(window, "lambda")->checkState(), Qt::Unchecked);
    EXPECT_EQ(row(window, "impedance")->checkState(), Qt::Checked);
    EXPECT_EQ(window.exampleMarker->activeLabels(), Values::default_label_ids());
    EXPECT_EQ(host.markers[0]->activeLabels(), Values::default_label_ids());
    EXPECT_FALSE(host.settings.contains("MarkerFields")) << "nothing stored";
}

TEST_F(MarkerSettingsTest, DefaultsWaitForApply) {
    host.settings.setValue("MarkerFields", QStringList{"vswr"});
    MarkerSettingsWindow window(host);
    // Defaults change only the window's own selection, so the stored list is still vswr until OK
    // writes it and passes it to the markers.
    window.defaultButtonClick();
    EXPECT_EQ(window.currentFieldSelection(), Values::default_label_ids());
    EXPECT_EQ(host.settings.value("MarkerFields").toStringList(), QStringList{"vswr"});
    window.okButtonClick();
    EXPECT_EQ(host.settings.value("MarkerFields").toStringList(), Values::default_label_ids());
    EXPECT_EQ(host.markers[1]->activeLabels(), Values::default_label_ids());
}

TEST_F(MarkerSettingsTest, ColouredNameCheckBoxRefreshesTheExample) {
    MarkerSettingsWindow window(host);
    EXPECT_TRUE(window.checkboxColouredMarker->isChecked());
    EXPECT_TRUE(window.exampleMarker->get_data_layout()->styleSheet().contains("color:"));
    window.checkboxColouredMarker->setChecked(false);
    // Unticking reaches the example's style sheet at once, while the host's markers keep their
    // coloured names.
    EXPECT_FALSE(window.exampleMarker->get_data_layout()->styleSheet().contains("color:"));
    EXPECT_TRUE(host.markers[0]->coloredText()) << "markers change only on Apply";
}

} // namespace
