// The main window's layout at small and large sizes, one to three chart columns and fonts
// from 8 to 14 points: every control stays inside the window and whole, the charts share the
// grid, and the left column grows with the font. Renders the window for a look by eye when
// TOVALIS_RENDER_DIR is set.
#include "MainWindowFixture.hpp"
#include "gui/Charts/Chart.hpp"
#include "gui/Controls/MarkerControl.hpp"
#include "gui/Marker/Delta.hpp"
#include "gui/Marker/Widget.hpp"
#include "gui/Windows/DisplaySettings.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>

namespace {

class LayoutTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        savedFont = QApplication::font();
    }
    void TearDown() override { QApplication::setFont(savedFont); }

    // A window whose grid holds `columns` columns of charts, shown at the given size and font.
    std::unique_ptr<Tovalis> windowWith(int columns, QSize size, int pointSize, bool dark = false) {
        {
            QSettings s(settingsPath(), QSettings::IniFormat);
            s.setValue("Chart01", columns >= 2 ? "S11 Return Loss" : "None");
            s.setValue("Chart11", columns >= 2 ? "S21 Gain" : "None");
            s.setValue("Chart02", columns >= 3 ? "S11 VSWR" : "None");
            s.setValue("Chart12", columns >= 3 ? "S11 & S21 LogMag" : "None");
            s.setValue("DarkMode", dark);
        }
        auto w = makeWindow();
        QFont font = QApplication::font();
        font.setPointSize(pointSize);
        QApplication::setFont(font);
        w->changeFont(font);
        w->marker_control->check_delta->setChecked(true);
        w->show();
        w->resize(size);
        QTest::qWait(20);
        QApplication::processEvents();
        return w;
    }

    static QScrollArea* chartArea(Tovalis& w) {
        for (QScrollArea* area : w.findChildren<QScrollArea*>()) {
            if (area->widget() == w.charts_layout->parentWidget()) {
                return area;
            }
        }
        return nullptr;
    }

    static bool isInsideChart(QWidget* widget) {
        for (QWidget* p = widget; p != nullptr; p = p->parentWidget()) {
            if (qobject_cast<Chart*>(p) != nullptr) {
                return true;
            }
        }
        return false;
    }

    // Every control the user works with: inside the window once its scroll area (if any)
    // shows it, inside that scroll area's view, and never narrower than its text.
    static void expectControlsReachable(Tovalis& w, const std::string& where) {
        int checked = 0;
        for (QWidget* widget : w.findChildren<QWidget*>()) {
            const bool control =
                qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                qobject_cast<QComboBox*>(widget) || qobject_cast<QProgressBar*>(widget) ||
                (qobject_cast<QLabel*>(widget) && !qobject_cast<QLabel*>(widget)->text().isEmpty());
            if (!control || !widget->isVisibleTo(&w) || isInsideChart(widget) || widget->window() != &w ||
                qobject_cast<QScrollBar*>(widget->parentWidget()) != nullptr) {
                continue;
            }
            // A line edit inside a combo box belongs to it.
            if (qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr) {
                continue;
            }
            QList<QScrollArea*> areas;
            for (QWidget* p = widget->parentWidget(); p != nullptr; p = p->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(p)) {
                    areas.append(area);
                }
            }
            // The whole widget, not only its text cursor (which ensureWidgetVisible would
            // settle for in an editable list).
            for (QScrollArea* area : areas) {
                const QPoint centre = widget->mapTo(area->widget(), widget->rect().center());
                area->ensureVisible(centre.x(), centre.y(), widget->width() / 2 + 1,
                                    widget->height() / 2 + 1);
            }
            QApplication::processEvents();
            const QRect inWindow(widget->mapTo(&w, QPoint(0, 0)), widget->size());
            const std::string name = where + " " + widget->metaObject()->className() + " \"" +
                                     widget->property("text").toString().toStdString() + "\" at " +
                                     std::to_string(inWindow.x()) + "," + std::to_string(inWindow.y()) + " " +
                                     std::to_string(inWindow.width()) + "x" +
                                     std::to_string(inWindow.height());
            EXPECT_TRUE(w.rect().contains(inWindow)) << name << " is outside the window";
            for (QScrollArea* area : areas) {
                const QRect view(area->viewport()->mapTo(&w, QPoint(0, 0)), area->viewport()->size());
                EXPECT_TRUE(view.contains(inWindow)) << name << " is not in view";
            }
            if (qobject_cast<QLabel*>(widget) != nullptr) {
                EXPECT_GE(widget->width(), widget->minimumSizeHint().width()) << name << " is cut short";
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                // Buttons of a fixed width (colour, "Rescan", "Manage") are narrower than a
                // style's least button; what counts is that their text fits.
                // A mnemonic's "&" is not drawn.
                QString shown = button->text();
                shown.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
                const int text = button->fontMetrics().horizontalAdvance(shown);
                EXPECT_GE(button->width(), text + (qobject_cast<QCheckBox*>(button) ? 16 : 4))
                    << name << " is cut short";
            }
            ++checked;
        }
        // Sweep control, marker panel, left column buttons, readouts: far more than a few.
        EXPECT_GT(checked, 40) << where;
    }

    static void expectChartsWhole(Tovalis& w, int columns, bool mustFit, const std::string& where) {
        int shown = 0;
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 3; ++c) {
                QLayoutItem* item = w.charts_layout->itemAtPosition(r, c);
                QWidget* chart = item != nullptr ? item->widget() : nullptr;
                if (chart == nullptr || chart->isHidden()) {
                    continue;
                }
                ++shown;
                EXPECT_LT(c, columns) << where;
                EXPECT_GE(chart->width(), chart->minimumWidth()) << where;
                EXPECT_GE(chart->height(), chart->minimumHeight()) << where;
                if (mustFit) {
                    const QRect inWindow(chart->mapTo(&w, QPoint(0, 0)), chart->size());
                    EXPECT_TRUE(w.rect().contains(inWindow)) << where << " chart " << r << c << " is cut off";
                }
            }
        }
        EXPECT_EQ(shown, 2 * columns) << where;
        if (mustFit) {
            QScrollArea* area = chartArea(w);
            ASSERT_NE(area, nullptr);
            EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << where;
            EXPECT_FALSE(area->verticalScrollBar()->isVisible()) << where;
        }
    }

    QFont savedFont;
};

TEST_F(LayoutTest, EveryControlIsReachableAt1280By720) {
    for (int columns = 1; columns <= 3; ++columns) {
        for (int points = 8; points <= 14; ++points) {
            auto w = windowWith(columns, {1280, 720}, points);
            const std::string where =
                std::to_string(columns) + " columns, " + std::to_string(points) + " pt:";
            ASSERT_EQ(w->size(), QSize(1280, 720)) << where;
            expectControlsReachable(*w, where);
            // Up to three columns fit whole at every font: wide readouts scroll in their own
            // column rather than push the charts out of view.
            expectChartsWhole(*w, columns, true, where);
            if (const QByteArray dir = qgetenv("TOVALIS_RENDER_DIR"); !dir.isEmpty() && columns == 3) {
                EXPECT_TRUE(w->grab().save(QStringLiteral("%1/three-columns-%2pt.png")
                                               .arg(QString::fromLocal8Bit(dir))
                                               .arg(points)));
            }
        }
    }
}

TEST_F(LayoutTest, ChartsShareTheWidthAndFollowTheWindow) {
    auto w = windowWith(3, {1920, 1080}, 8);
    expectChartsWhole(*w, 3, true, "1920x1080");
    // The three columns share the grid evenly, square charts included.
    const int first = w->charts_layout->itemAtPosition(0, 0)->widget()->width();
    for (int c = 1; c < 3; ++c) {
        EXPECT_NEAR(w->charts_layout->itemAtPosition(0, c)->widget()->width(), first, 2) << c;
    }
    // Shrinking and enlarging again leaves nothing cut off.
    w->resize(1500, 900);
    QApplication::processEvents();
    w->resize(1920, 1080);
    QApplication::processEvents();
    expectChartsWhole(*w, 3, true, "1920x1080 after shrinking");
}

TEST_F(LayoutTest, LeftColumnGrowsWithTheFont) {
    auto w = windowWith(2, {1280, 720}, 8);
    const int normal = w->sweep_control->width();
    QFont font = QApplication::font();
    font.setPointSize(12);
    QApplication::setFont(font);
    w->changeFont(font);
    QApplication::processEvents();
    EXPECT_GT(w->sweep_control->width(), normal * 1.3);
    // The captions of the sweep control are whole ("Cente", "Segments" missing before).
    for (QLabel* label : w->sweep_control->findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && label->isVisible()) {
            EXPECT_GE(label->width(), label->minimumSizeHint().width()) << label->text().toStdString();
        }
    }
}

TEST_F(LayoutTest, PortListShowsTheWholeEntry) {
    auto w = windowWith(2, {1280, 720}, 8);
    auto iface = std::make_shared<Interface>("serial", "Demo NanoVNA-H4");
    iface->setPort("/dev/pts/1");
    w->fillPortList({iface});
    QApplication::processEvents();
    QComboBox* ports = w->serialPortInput;
    const int textWidth = ports->fontMetrics().horizontalAdvance("/dev/pts/1 (Demo NanoVNA-H4)");
    EXPECT_GE(ports->lineEdit()->width(), textWidth);
    const QRect inWindow(ports->mapTo(w.get(), QPoint(0, 0)), ports->size());
    EXPECT_TRUE(w->rect().contains(inWindow));
}

// The window at two sizes, light and dark, three chart columns, with a sweep and a reference.
TEST_F(LayoutTest, RendersLightAndDark) {
    const QByteArray dir = qgetenv("TOVALIS_RENDER_DIR");
    for (const bool dark : {false, true}) {
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            auto w = windowWith(3, size, 8, dark);
            Datapoints s11;
            Datapoints s21;
            for (int i = 0; i < 101; ++i) {
                const double x = (i - 50) / 12.0;
                const std::complex<double> g =
                    std::polar(0.2 + 0.75 * (1 - std::exp(-x * x)), -0.4 * i / 10.0);
                s11.push_back({27'000'000 + i * 30'000, g.real(), g.imag()});
                const std::complex<double> t = std::polar(0.7 * std::exp(-x * x / 8), 0.3 * i / 10.0);
                s21.push_back({27'000'000 + i * 30'000, t.real(), t.imag()});
            }
            w->session().sweepSettings().properties->setName("My 10m dipole"); // the fixture clears it again
            w->update_sweep_title();
            w->showData(std::make_shared<const Datapoints>(s11), std::make_shared<const Datapoints>(s21));
            Datapoints ref = s11;
            for (Datapoint& p : ref) {
                p.re *= 0.8;
            }
            w->setReference(std::make_shared<const Datapoints>(ref), nullptr, "reference.s1p");
            QApplication::processEvents();
            // Dark mode darkens the window itself, not only the charts.
            const QColor background = w->palette().color(QPalette::Window);
            EXPECT_EQ(background.lightness() < 100, dark) << background.name().toStdString();
            if (!dir.isEmpty()) {
                const QString name = QStringLiteral("%1/window-%2x%3-%4.png")
                                         .arg(QString::fromLocal8Bit(dir))
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(dark ? "dark" : "light");
                EXPECT_TRUE(w->grab().save(name));
            }
        }
    }
}

} // namespace

// The first-start grid at 1280 x 720 in the smallest and largest font, light, dark and light
// again: no control clipped, the charts whole without sideways scrolling.
TEST_F(LayoutTest, DefaultGridFitsAt1280By720InEveryThemeAndFont) {
    const QByteArray dir = qgetenv("TOVALIS_RENDER_DIR");
    for (const int points : {8, 14}) {
        auto w = makeWindow();
        QFont font = QApplication::font();
        font.setPointSize(points);
        QApplication::setFont(font);
        w->changeFont(font);
        w->marker_control->check_delta->setChecked(true);
        w->show();
        w->resize(1280, 720);
        QTest::qWait(20);
        auto* setup = qobject_cast<DisplaySettingsWindow*>(w->window("setup"));
        ASSERT_NE(setup, nullptr);
        int step = 0;
        for (const bool dark : {false, true, false}) {
            setup->preferences().setDarkMode(dark);
            QApplication::processEvents();
            const std::string where = std::to_string(points) + " pt, " + (dark ? "dark" : "light") + " (" +
                                      std::to_string(step) + "):";
            ASSERT_EQ(w->size(), QSize(1280, 720)) << where;
            expectControlsReachable(*w, where);
            expectChartsWhole(*w, 2, true, where);
            if (!dir.isEmpty()) {
                EXPECT_TRUE(w->grab().save(QStringLiteral("%1/default-grid-%2pt-%3-%4.png")
                                               .arg(QString::fromLocal8Bit(dir))
                                               .arg(points)
                                               .arg(step)
                                               .arg(dark ? "dark" : "light")));
            }
            ++step;
        }
    }
}

// Dark mode turned off again gives the marker and delta readouts the colours of a light start,
// without a restart.
TEST_F(LayoutTest, ReadoutsReturnToTheLightColours) {
    auto w = windowWith(2, {1280, 720}, 8);
    auto* setup = qobject_cast<DisplaySettingsWindow*>(w->window("setup"));
    ASSERT_NE(setup, nullptr);
    const auto colours = [&w] {
        QList<Marker*> all = w->markers;
        all.append(w->delta_marker);
        QStringList found;
        for (const Marker* marker : all) {
            QWidget* box = marker->get_data_layout();
            found << box->palette().color(QPalette::Window).name() + "/" +
                         box->palette().color(QPalette::WindowText).name();
            for (QLabel* label : box->findChildren<QLabel*>()) {
                found << label->palette().color(label->foregroundRole()).name();
            }
        }
        return found.join(' ').toStdString();
    };
    const std::string light = colours();
    ASSERT_GT(light.size(), 100u);
    setup->preferences().setDarkMode(true);
    QApplication::processEvents();
    EXPECT_NE(colours(), light);
    setup->preferences().setDarkMode(false);
    QApplication::processEvents();
    EXPECT_EQ(colours(), light);
}
