/*
 * Checks that the last calibration can be stored and brought back with its source, date and
 * standards. remember writes a copy of the data to a file, named by copyPath, and the description
 * of the standards to the settings; restore needs both to agree with what it expects. It gives
 * back a calibration, or a problem text when something stored is damaged, or neither when
 * restoring is switched off. Each test has its own settings file in a temporary folder, so it
 * starts with nothing remembered.
 */
#include "core/LastCalibration.hpp"

#include "core/Calibration.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

Datapoints constant(const std::vector<int64_t>& freqs, double re) {
    Datapoints out;
    for (int64_t f : freqs) {
        out.push_back({f, re, 0.0});
    }
    return out;
}

// Ideal reflections of -1, 1 and 0 with 0.1 added give the readings -0.9, 1.1 and 0.1. The
// corrections are worked out last because they need all three standards.
std::shared_ptr<Calibration> applied() {
    auto cal = std::make_shared<Calibration>();
    const std::vector<int64_t> freqs{1'000'000, 2'000'000, 3'000'000};
    // An error box with a directivity of 0.1: the corrected load must read 0.
    cal->insert("short", constant(freqs, -0.9));
    cal->insert("open", constant(freqs, 1.1));
    cal->insert("load", constant(freqs, 0.1));
    cal->source = "Calibration assistant";
    cal->calc_corrections();
    return cal;
}

// The order of the members matters: settings takes its path from dir, and is destroyed first, so
// its last write happens while the folder still exists.
struct LastCalibrationTest : ::testing::Test {
    QTemporaryDir dir;
    QSettings settings{dir.filePath("Tovalis.ini"), QSettings::IniFormat};
};

TEST_F(LastCalibrationTest, ComesBackWithItsSourceDateAndStandards) {
    const auto cal = applied();
    StandardTexts texts = defaultStandardTexts();
    // One value differs from the defaults, so a restore that ignored the stored texts would fail
    // on loadR and useIdealLoad.
    texts[static_cast<size_t>(StandardParam::LoadR)] = "49.5";
    LastCalibration::remember(settings, *cal, texts);

    const LastCalibration::Restored back = LastCalibration::restore(settings);
    ASSERT_TRUE(back.calibration) << back.problem.toStdString();
    EXPECT_TRUE(back.problem.isEmpty());
    EXPECT_TRUE(back.calibration->isCalculated());
    EXPECT_EQ(back.calibration->source, "Calibration assistant");
    // Compared in whole seconds, so a lost fraction of a second does not count.
    EXPECT_EQ(back.calibration->date.toSecsSinceEpoch(), cal->date.toSecsSinceEpoch());
    EXPECT_FALSE(back.calibration->useIdealLoad);
    EXPECT_DOUBLE_EQ(back.calibration->loadR, 49.5);
    EXPECT_EQ(back.calibration->size(), 3u);
}

TEST_F(LastCalibrationTest, StandardsStoredBeforeOffsetLinesHadLossStillComeBack) {
    LastCalibration::remember(settings, *applied(), std::nullopt);
    QStringList older;
    for (size_t i = 0; i < OLDER_STANDARD_PARAM_COUNT; ++i) {
        older << QString::fromUtf8(standardParams()[i].defaultText);
    }
    older[static_cast<qsizetype>(StandardParam::LoadR)] = "49.5";
    // Replaces the stored list with one of the older length. That length must be accepted with a
    // load of 50 ohms and no loss, whereas the list of two texts in the damage test must be
    // refused.
    settings.setValue(LastCalibration::STANDARDS_KEY, older);
    const LastCalibration::Restored back = LastCalibration::restore(settings);
    ASSERT_TRUE(back.calibration) << back.problem.toStdString();
    EXPECT_DOUBLE_EQ(back.calibration->loadR, 49.5);
    EXPECT_EQ(back.calibration->loadZ0, 50.0);
    EXPECT_EQ(back.calibration->loadLoss, 0.0);
}

TEST_F(LastCalibrationTest, NothingWhenForgottenOrSwitchedOff) {
    EXPECT_FALSE(LastCalibration::restore(settings).calibration);
    LastCalibration::remember(settings, *applied(), std::nullopt);
    // Switched off only after something was remembered, so the empty result comes from the switch.
    // The empty problem text keeps the user's choice apart from a failure.
    settings.setValue(LastCalibration::RESTORE_KEY, false);
    LastCalibration::Restored off = LastCalibration::restore(settings);
    EXPECT_FALSE(off.calibration);
    EXPECT_TRUE(off.problem.isEmpty());

    // Switched on again first; otherwise the check after forget would pass because of the switch
    // alone.
    settings.setValue(LastCalibration::RESTORE_KEY, true);
    LastCalibration::forget(settings);
    EXPECT_FALSE(LastCalibration::restore(settings).calibration);
}

TEST_F(LastCalibrationTest, AGoneOrDamagedCopyIsAProblemNamedForTheUser) {
    LastCalibration::remember(settings, *applied(), std::nullopt);
    // Taken once and used in every round, which relies on remember writing to the same path each
    // time.
    const QString path = LastCalibration::copyPath(settings);
    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* says;
    };
    const std::vector<Case> cases{
        {"gone", [&] { QFile::remove(path); },
         "the last calibration (Calibration assistant) was not restored"},
        {"no data",
         [&] {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("# Calibration data for Tovalis\n");
         },
         "holds no complete calibration"},
        {"standards",
         [&] {
             settings.setValue(LastCalibration::STANDARDS_KEY, QStringList{"1", "2"});
         },
         "description of its standards is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stores an intact calibration again, so each case meets only its own damage and not that
        // of the case before.
        LastCalibration::remember(settings, *applied(), std::nullopt);
        c.damage();
        const LastCalibration::Restored back = LastCalibration::restore(settings);
        EXPECT_FALSE(back.calibration);
        EXPECT_TRUE(back.problem.contains(c.says)) << back.problem.toStdString();
    }
}

} // namespace
