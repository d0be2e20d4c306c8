/*
 * Drives BandsModel, an editable table of named frequency ranges, against INI files in a temporary
 * directory that is new for each test. A test may seed the file through store or writeRaw, acts on
 * a model built on the same path, and then checks the model, the raw strings read back by
 * storedBands, or a second model that stands for a restart. A band is stored as one string,
 * name;start;end. Accepted edits, removals and resets reach the file at once, while added rows
 * wait for the next save.
 */
#include "core/Settings/Bands.hpp"

#include "core/Logging.hpp"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sstream>

namespace {

class BandsTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("Bands%1.ini").arg(fileNumber)); }
    // QSettings caches files by name, size and time stamp, so a file rewritten behind its back
    // within the same time stamp and with the same size may read stale: give each its own name.
    void useFreshFile() { ++fileNumber; }

    // What another program run would read from the file.
    QStringList storedBands() const {
        // Returns the strings before the model parses them, so tests can check the exact stored
        // form. A missing key gives an empty list.
        QSettings file(path(), QSettings::IniFormat);
        return file.value(QStringLiteral("bands")).toStringList();
    }

    // Goes through QSettings so that lists and special characters get proper INI escaping; the
    // local object writes its change out when it is destroyed.
    void store(const QString& key, const QVariant& value) const {
        QSettings file(path(), QSettings::IniFormat);
        file.setValue(key, value);
    }

    // Replaces the whole file with these bytes, for forms QSettings would not write itself. A
    // failed ASSERT_TRUE leaves only this helper, so the calling test carries on.
    void writeRaw(const QByteArray& text) const {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir dir;
    // Part of the name path() builds, so raising it moves all later stores, reads and new models
    // to another file.
    int fileNumber = 0;
};

TEST_F(BandsTest, WithoutAFileThePlanIsTheDefaultTableAndDisplayIsOff) {
    BandsModel model(path());
    EXPECT_EQ(model.bands(), BandsModel::default_bands());
    // Other tests rest on this count: they use row 17 as the last one and row 18 as the first
    // beyond the end.
    ASSERT_EQ(model.rowCount(), 18);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_FALSE(model.enabled());
    EXPECT_EQ(model.color(), QColor(128, 128, 128, 48));
    EXPECT_EQ(model.bands().front(), (Band{"2200 m", 135700, 137800}));
    EXPECT_EQ(model.bands().back(), (Band{"13 cm", 2320000000, 2450000000}));
    EXPECT_FALSE(QFile::exists(path())); // nothing written until something changes

    // An explicit save writes the default table even though nothing was edited.
    ASSERT_TRUE(model.saveSettings());
    const QStringList stored = storedBands();
    ASSERT_EQ(stored.size(), 18);
    EXPECT_EQ(stored.front(), "2200 m;135700;137800");
    EXPECT_EQ(stored.back(), "13 cm;2320000000;2450000000");
}

TEST_F(BandsTest, UserScopeFileLivesUnderTheConfigurationArea) {
    // Without a path the model works on a file outside the temporary directory, so this test only
    // reads and makes no edit.
    BandsModel model;
    const QSettings& settings = model.settings();
    EXPECT_EQ(settings.format(), QSettings::IniFormat);
    EXPECT_EQ(settings.organizationName(), "Tovalis");
    EXPECT_EQ(settings.applicationName(), "Bands");
    EXPECT_TRUE(settings.fileName().endsWith("Tovalis/Bands.ini")) << settings.fileName().toStdString();
}

TEST_F(BandsTest, CellsHeadersAndFlags) {
    const BandsModel model(path());
    // Row 7 of the default table is the 20 m band; columns 0, 1 and 2 hold name, start and end.
    const QModelIndex name = model.index(7, 0);
    const QModelIndex end = model.index(7, 2);
    EXPECT_EQ(model.data(name).toString(), "20 m");
    EXPECT_EQ(model.data(name, Qt::EditRole).toString(), "20 m");
    EXPECT_EQ(model.data(end).toLongLong(), 14350000);
    // 2450000000 is above the signed 32-bit maximum of 2147483647, so the cell must carry a 64-bit
    // number.
    EXPECT_EQ(model.data(model.index(17, 2)).toLongLong(), 2450000000);
    EXPECT_EQ(model.data(name, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    EXPECT_EQ(model.data(end, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    // An unserved role and a row past the end both give an invalid QVariant.
    EXPECT_FALSE(model.data(name, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model.data(model.index(18, 0)).isValid());

    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Band");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Start (Hz)");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "End (Hz)");
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Invalid");
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toInt(), 1);

    EXPECT_EQ(model.flags(end), Qt::ItemIsEditable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
}

TEST_F(BandsTest, EditingACellStoresItAtOnce) {
    BandsModel model(path());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex end = model.index(7, 2);
    ASSERT_TRUE(model.setData(end, 14400000));
    ASSERT_EQ(changed.count(), 1);
    // The first argument of dataChanged is the top left index of the changed area, here the edited
    // cell itself.
    EXPECT_EQ(changed.front().at(0).toModelIndex(), end);
    EXPECT_EQ(storedBands().at(7), "20 m;14000000;14400000");

    // Editors may hand over text or an integral double; both are whole numbers of Hz.
    EXPECT_TRUE(model.setData(model.index(7, 1), QStringLiteral("13900000")));
    EXPECT_TRUE(model.setData(model.index(0, 1), 135000.0));
    EXPECT_TRUE(model.setData(model.index(0, 0), QStringLiteral("LF")));
    const QStringList stored = storedBands();
    EXPECT_EQ(stored.at(7), "20 m;13900000;14400000");
    EXPECT_EQ(stored.at(0), "LF;135000;137800");
}

TEST_F(BandsTest, RejectedEditsChangeNothing) {
    BandsModel model(path());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex start = model.index(2, 1);
    // In turn: a word, a fraction, a negative number, exponent text, empty text and an invalid
    // variant. "1e6" is refused as text although it denotes a whole number.
    const QVariant refused[] = {QStringLiteral("abc"), 1.5,       -5, QStringLiteral("1e6"),
                                QStringLiteral(""),    QVariant()};
    for (const QVariant& value : refused) {
        EXPECT_FALSE(model.setData(start, value)) << value.toString().toStdString();
    }
    // Here the value 1000 is fine, but the display role and the invalid index are not.
    EXPECT_FALSE(model.setData(start, 1000, Qt::DisplayRole));
    EXPECT_FALSE(model.setData(QModelIndex(), 1000));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model.bands()[2], (Band{"160 m", 1800000, 2000000}));
    // A refused edit must not trigger the save that an accepted one does.
    EXPECT_FALSE(QFile::exists(path()));
}

// Names may hold the separator itself, so the numbers have to be taken from the right:
// "x;1;2;472000;479000" gives end 479000, start 472000 and the name "x;1;2".
TEST_F(BandsTest, NamesWithSeparatorsSurviveASaveAndReload) {
    const QString names[] = {"a;b",       "x;1;2", ";", "tail;", "line\nbreak", "quote \" and , comma",
                             "\u00b5wave"};
    {
        BandsModel model(path());
        int row = 0;
        for (const QString& name : names) {
            ASSERT_TRUE(model.setData(model.index(row, 0), name));
            ++row;
        }
    }
    const BandsModel reloaded(path());
    ASSERT_EQ(reloaded.rowCount(), 18);
    int row = 0;
    for (const QString& name : names) {
        // Only the name was edited, so start and end must still be those of the same default row.
        EXPECT_EQ(reloaded.bands()[size_t(row)], (Band{name, BandsModel::default_bands()[size_t(row)].start,
                                                       BandsModel::default_bands()[size_t(row)].end}))
            << name.toStdString();
        ++row;
    }
    EXPECT_EQ(storedBands().at(1), "x;1;2;472000;479000");
}

TEST_F(BandsTest, MalformedEntriesAreSkippedAndTheRestKept) {
    // Three of the ten entries survive. Two whole, non-negative numbers must end an entry:
    // 99999999999999999999 exceeds the 64-bit maximum of about 9.2e18 and costs its entry, while
    // blanks around 7 and 8 are tolerated and blanks in the name are kept.
    store("bands",
          QStringList{"good;100;200", "no separators", "one;5", "text;abc;200", "neg;-1;5", "fraction;1.5;2",
                      "empty end;1;", "big;1;99999999999999999999", "a;b;300;400", " spaced ; 7 ; 8 "});
    std::ostringstream out;
    const auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    // The sink refers to the local stream, so it must be removed again before the test ends.
    Logging::addSink(sink);
    const BandsModel model(path());
    Logging::removeSink(sink);
    const std::vector<Band> expected = {{"good", 100, 200}, {"a;b", 300, 400}, {" spaced ", 7, 8}};
    EXPECT_EQ(model.bands(), expected);
    EXPECT_NE(out.str().find("Tovalis.Settings.Bands - WARNING - Ignoring malformed band entry: one;5"),
              std::string::npos)
        << out.str();
}

// INI text for a one-element list looks like a plain string, so the reader cannot count on a list
// type. An empty list must stay distinct from a missing key, which would bring the default table.
TEST_F(BandsTest, StoredListsOfOneAndOfNone) {
    store("bands", QStringList{"only;1;2"});
    EXPECT_EQ(BandsModel(path()).bands(), (std::vector<Band>{{"only", 1, 2}}));
    store("bands", QStringList{});
    EXPECT_TRUE(BandsModel(path()).bands().empty());
    // A hand-edited key with nothing after "=" is an empty plan too, not the default one.
    useFreshFile();
    writeRaw("[General]\nbands=\n");
    EXPECT_TRUE(BandsModel(path()).bands().empty());
}

TEST_F(BandsTest, DeletingEveryBandGivesAnEmptyPlanAfterRestart) {
    {
        BandsModel model(path());
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        while (model.rowCount() > 0) {
            ASSERT_TRUE(model.removeRow(model.rowCount() - 1));
        }
        EXPECT_EQ(removed.count(), 18);
    }
    // Were the key dropped instead of stored empty, this new model would show the 18 defaults.
    EXPECT_EQ(BandsModel(path()).rowCount(), 0);
}

TEST_F(BandsTest, RemovingRowsSavesAndRefusesBadRanges) {
    BandsModel model(path());
    // Refused are the row after the last, a negative row, rows 17 to 18 of which only 17 exists,
    // and a valid parent, since rows of a flat table have no children.
    EXPECT_FALSE(model.removeRow(18));
    EXPECT_FALSE(model.removeRow(-1));
    EXPECT_FALSE(model.removeRows(17, 2));
    EXPECT_FALSE(model.removeRows(0, 1, model.index(0, 0)));
    EXPECT_EQ(model.rowCount(), 18);

    ASSERT_TRUE(model.removeRows(1, 2)); // 630 m and 160 m
    const QStringList stored = storedBands();
    ASSERT_EQ(stored.size(), 16);
    EXPECT_EQ(stored.at(0), "2200 m;135700;137800");
    EXPECT_EQ(stored.at(1), "80 m;3500000;3800000");
}

TEST_F(BandsTest, AddedRowsAreWrittenWithTheNextSave) {
    BandsModel model(path());
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.addRow();
    ASSERT_EQ(inserted.count(), 1);
    // Argument 1 of rowsInserted is the first new row: 18, directly after the last default band.
    EXPECT_EQ(inserted.front().at(1).toInt(), 18);
    EXPECT_EQ(model.bands().back(), (Band{"New", 0, 0}));
    EXPECT_FALSE(QFile::exists(path()));

    ASSERT_TRUE(model.insertRows(0, 2));
    // The table has 18 + 1 + 2 = 21 rows by now, so 22 lies beyond even the position after the
    // last row.
    EXPECT_FALSE(model.insertRows(22, 1));
    EXPECT_EQ(model.rowCount(), 21);
    EXPECT_EQ(model.bands()[1], (Band{"New", 0, 0}));
    EXPECT_EQ(model.bands()[2].name, "2200 m");

    // The first accepted edit creates the file, and the rows added before it are written along
    // with it.
    ASSERT_TRUE(model.setData(model.index(20, 0), "3 cm"));
    ASSERT_TRUE(model.setData(model.index(20, 2), 10500000000LL));
    ASSERT_TRUE(model.setData(model.index(20, 1), 10000000000LL));
    EXPECT_EQ(storedBands().last(), "3 cm;10000000000;10500000000");
    EXPECT_EQ(BandsModel(path()).bands().back(), (Band{"3 cm", 10000000000, 10500000000}));
}

TEST_F(BandsTest, ResetRestoresAndWritesTheDefaultTable) {
    // Starting from a one-band file ensures that the defaults seen later come from the reset.
    store("bands", QStringList{"mine;1;2"});
    BandsModel model(path());
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.resetBands();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.bands(), BandsModel::default_bands());
    EXPECT_EQ(storedBands().size(), 18);
    EXPECT_EQ(BandsModel(path()).bands(), BandsModel::default_bands());
}

TEST_F(BandsTest, ShowBandsFlag) {
    struct Case {
        QByteArray stored;
        bool enabled;
    };
    const Case cases[] = {{"true", true}, {"false", false}, {"1", true},
                          {"0", false},   {"maybe", false}, {"", false}};
    for (const auto& c : cases) {
        // Without a new name, "1" and "0" would give files of equal size that QSettings might take
        // for the same one.
        useFreshFile();
        writeRaw("[General]\nShowBands=" + c.stored + "\n");
        EXPECT_EQ(BandsModel(path()).enabled(), c.enabled) << c.stored.constData();
    }

    // path() still names the last case's file, whose empty value means off, so the true read back
    // below must come from setEnabled.
    BandsModel model(path());
    model.setEnabled(true);
    EXPECT_TRUE(model.enabled());
    EXPECT_TRUE(BandsModel(path()).enabled()); // written at once
    model.setColor(QColor(255, 0, 0, 30));
    EXPECT_EQ(model.color(), QColor(255, 0, 0, 30));
}

} // namespace
