/*
 * Checks the CSV export of one-port and two-port sweeps: the header, the derived cells, exact
 * round trips of doubles, refusal of sweeps that do not line up, and output under a comma locale.
 * Sweeps are built with at(), and the resulting text is cut back into rows and cells by lines()
 * and split(). Derived cells go through expectCell, which allows a small rounding difference,
 * while raw real and imaginary parts are compared exactly. Tests of saving read the file back from
 * a temporary folder.
 */
#include "core/Csv.hpp"

#include "core/Errors.hpp"
#include "core/NumberText.hpp"

#include <QFile>
#include <QLocale>
#include <QStringList>
#include <QTemporaryDir>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
// NaN never equals itself, so expectCell has to recognise this marker with isnan.
constexpr double NONE = std::numeric_limits<double>::quiet_NaN(); // an empty cell

std::vector<std::string> split(const std::string& text, char sep) {
    // Starting with one empty string keeps empty cells countable: "a,,b," gives four cells, the
    // second and the last empty.
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == sep) {
            out.emplace_back();
        } else {
            out.back().push_back(c);
        }
    }
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all = split(text, '\n');
    // Text ending in a line feed leaves an empty last piece, which is dropped below. This check
    // does not stop the function, so without that line feed the last real row is dropped after the
    // failure is reported.
    EXPECT_EQ(all.back(), "") << "the last row ends with a line feed";
    all.pop_back();
    return all;
}

std::string readFile(const QString& path) {
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "<missing>";
}

// A cell against the value it should hold: NONE for an empty cell, otherwise the text must
// read back (locale-free) to the expected double within `ulps` units in the last place.
void expectCell(const std::string& cell, double expected, const std::string& what) {
    if (std::isnan(expected)) {
        EXPECT_EQ(cell, "") << what;
        return;
    }
    const auto value = parse_double(cell);
    // A failure here returns from this helper only; the calling test goes on to its next cell.
    ASSERT_TRUE(value.has_value()) << what << ": '" << cell << "'";
    // Infinity and zero are compared exactly, because EXPECT_DOUBLE_EQ accepts neighbours within 4
    // units in the last place: the largest finite double would pass for infinity, and a tiny
    // subnormal for zero. The sign of a zero is not checked here.
    if (std::isinf(expected) || expected == 0.0) {
        EXPECT_EQ(*value, expected) << what << ": '" << cell << "'";
    } else {
        EXPECT_DOUBLE_EQ(*value, expected) << what << ": '" << cell << "'";
    }
}

Datapoints at(std::initializer_list<Complex> values) {
    Datapoints d;
    // Frequencies depend only on position (1 MHz, 1.25 MHz, 1.5 MHz and so on), so two lists of
    // equal length line up as S11 and S21.
    int64_t f = 1'000'000;
    for (const Complex& v : values) {
        d.push_back({f, v.real(), v.imag()});
        f += 250'000;
    }
    return d;
}

struct S11Case {
    const char* name;
    Complex gamma;
    double db, deg, r, x, vswr;
};

// Must stay above S11_CASES, which reads it during initialisation; within a file, such
// initialisation runs in order of definition.
const double LOG_HALF = 20.0 * std::log10(0.5);

// Limits have fixed outcomes: a zero gamma gives -INF dB and an empty phase, and gamma = 1 divides
// by zero, giving infinite R and an empty X.
const S11Case S11_CASES[] = {
    {"matched load", {0, 0}, -INF, NONE, 50, 0, 1},
    {"ideal open", {1, 0}, 0, 0, INF, NONE, INF},
    {"ideal short", {-1, 0}, 0, 180, 0, 0, INF},
    {"pure inductance", {0, 1}, 0, 90, 0, 50, INF},
    {"pure capacitance", {0, -1}, 0, -90, 0, -50, INF},
    {"half, resistive", {0.5, 0}, LOG_HALF, 0, 150, 0, 3},
    {"half, low resistance", {-0.5, 0}, LOG_HALF, 180, 50.0 / 3.0, 0, 3},
    {"half, inductive", {0, 0.5}, LOG_HALF, 90, 30, 40, 3},
    // No passive load reflects more than it receives: no finite standing-wave ratio.
    {"beyond the unit circle", {1.5, 0}, 20 * std::log10(1.5), 0, -250, 0, INF},
};

TEST(Csv, HeaderNamesEveryColumnOnce) {
    EXPECT_EQ(split(Csv::header(false), ',').size(), 8u);
    const auto two = split(Csv::header(true), ',');
    ASSERT_EQ(two.size(), 12u);
    EXPECT_EQ(two[0], "Frequency (Hz)");
    EXPECT_EQ(two[4], "S11 phase (deg)");
    EXPECT_EQ(two[7], "VSWR");
    EXPECT_EQ(two[10], "|S21| (dB)");
    EXPECT_EQ(Csv::header(true).rfind(Csv::header(false), 0), 0u)
        << "2-port columns come after the 1-port ones";
}

TEST(Csv, OnePortRowsHoldTheDerivedQuantities) {
    for (const S11Case& c : S11_CASES) {
        SCOPED_TRACE(c.name);
        const Datapoints s11 = at({c.gamma});
        const auto rows = lines(Csv::text(s11));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0], Csv::header(false));
        const auto cells = split(rows[1], ',');
        ASSERT_EQ(cells.size(), 8u) << rows[1];
        EXPECT_EQ(cells[0], "1000000");
        // Raw parts must match the shortest text character for character; the derived cells below
        // are compared as numbers.
        EXPECT_EQ(cells[1], shortest_double(c.gamma.real()));
        EXPECT_EQ(cells[2], shortest_double(c.gamma.imag()));
        expectCell(cells[3], c.db, "dB");
        expectCell(cells[4], c.deg, "phase");
        expectCell(cells[5], c.r, "R");
        expectCell(cells[6], c.x, "X");
        expectCell(cells[7], c.vswr, "VSWR");
    }
}

TEST(Csv, TwoPortRowsAppendS21) {
    const Datapoints s11 = at({{0.5, 0}, {0, 0.5}, {0.25, -0.25}});
    const Datapoints s21 = at({{0.5, 0}, {0, 0}, {-0.001, -0.001}});
    const auto rows = lines(Csv::text(s11, s21));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], Csv::header(true));
    // The zero S21 has no phase, so its cell is empty. The last point has both parts negative and
    // must give -135 degrees, not the 45 that the bare quotient of the parts would suggest.
    const struct {
        double db, deg;
    } expected[] = {{LOG_HALF, 0}, {-INF, NONE}, {20 * std::log10(std::hypot(0.001, 0.001)), -135}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto cells = split(rows[i + 1], ',');
        ASSERT_EQ(cells.size(), 12u);
        EXPECT_EQ(cells[0], std::to_string(s11[i].freq));
        EXPECT_EQ(cells[1], shortest_double(s11[i].re));
        EXPECT_EQ(cells[8], shortest_double(s21[i].re));
        EXPECT_EQ(cells[9], shortest_double(s21[i].im));
        expectCell(cells[10], expected[i].db, "S21 dB");
        expectCell(cells[11], expected[i].deg, "S21 phase");
    }
}

TEST(Csv, ValuesReadBackToTheSameDouble) {
    // Includes negative zero, the smallest subnormal, the smallest normal double and values that
    // need all 17 digits or an exponent.
    const std::vector<double> values = {0.1,   1.0 / 3.0, -0.0,    1e-05, 5e-324, 2.2250738585072014e-308,
                                        1e+16, -1e-300,   123.456, 1e300, 0.3,    9.999999999999999e-05};
    Datapoints s11;
    for (size_t i = 0; i < values.size(); ++i) {
        // The imaginary part is the negated value, so each number is written with both signs.
        s11.push_back({static_cast<int64_t>(1000 + i), values[i], -values[i]});
    }
    const auto rows = lines(Csv::text(s11));
    ASSERT_EQ(rows.size(), values.size() + 1);
    for (size_t i = 0; i < values.size(); ++i) {
        const auto cells = split(rows[i + 1], ',');
        ASSERT_GE(cells.size(), 3u);
        for (int part = 0; part < 2; ++part) {
            const double want = part == 0 ? values[i] : -values[i];
            const auto got = parse_double(cells[1 + part]);
            ASSERT_TRUE(got.has_value()) << cells[1 + part];
            // Negative zero equals zero, so only the sign bit shows whether its minus survived.
            EXPECT_EQ(std::signbit(*got), std::signbit(want)) << cells[1 + part];
            EXPECT_EQ(*got, want) << cells[1 + part];
            EXPECT_EQ(cells[1 + part], shortest_double(want)) << "not the shortest form";
        }
    }
}

TEST(Csv, UnalignedS21IsRefusedAndNothingIsWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath("old.csv");
    {
        // The inner scope closes the file, and so flushes it, before anything else opens the path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("previous\n");
    }
    const Datapoints s11 = at({{0.1, 0}, {0.2, 0}});
    Datapoints shifted = at({{0.1, 0}, {0.2, 0}});
    shifted[1].freq += 1;
    // The first S21 has one point against two; the second has the right count, but its last
    // frequency is 1 Hz off.
    for (const Datapoints& s21 : {at({{0.1, 0}}), shifted}) {
        EXPECT_THROW(Csv::text(s11, s21), ValueError);
        EXPECT_THROW(Csv::save(path, s11, s21), ValueError);
        // A refused save must leave the earlier file's content untouched.
        EXPECT_EQ(readFile(path), "previous\n");
    }
}

TEST(Csv, FileHoldsTheWholeTextAcrossChunkSeams) {
    // Some megabytes of rows, so the file is written in several pieces.
    Datapoints s11;
    Datapoints s21;
    for (int i = 0; i < 30000; ++i) {
        const double t = i * 1e-4;
        s11.push_back({1'000'000 + i * 1000LL, std::cos(t) / 3, std::sin(t) / 7});
        s21.push_back({1'000'000 + i * 1000LL, std::sin(t) / 11, -std::cos(t) / 13});
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("big.csv");
    Csv::save(path, s11, s21);
    const std::string expected = Csv::text(s11, s21);
    // More than 3 MiB, about 105 bytes for each of the 30000 points.
    EXPECT_GT(expected.size(), size_t{3} << 20);
    // A plain comparison keeps a failure from printing megabytes of text.
    EXPECT_TRUE(readFile(path) == expected);
    EXPECT_EQ(lines(expected).size(), s11.size() + 1);
}

TEST(Csv, UnwritablePlaceIsAnIoError) {
    QTemporaryDir dir;
    EXPECT_THROW(Csv::save(dir.filePath("no-such-folder/x.csv"), at({{0.5, 0}})), IoError);
}

// Restores the process's C locale and Qt's default locale.
class GermanLocale {
public:
    // setlocale returns a pointer that a later call may invalidate, so the name is copied into a
    // string before the locale changes.
    GermanLocale()
        : savedC_(std::setlocale(LC_ALL, nullptr)) {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // A null result means the locale is not installed and the C locale stays as it was.
        cLocaleSet_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanLocale() {
        std::setlocale(LC_ALL, savedC_.c_str());
        QLocale::setDefault(QLocale::c());
    }
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;
    bool cLocaleSet() const { return cLocaleSet_; }

private:
    std::string savedC_;
    bool cLocaleSet_ = false;
};

TEST(Csv, CommaLocaleStillWritesPoints) {
    const GermanLocale german;
    // Without proof that the locale took effect, the rest could pass without testing anything.
    ASSERT_EQ(QLocale().toString(0.5), "0,5") << "Qt's default locale did not change";
    if (german.cLocaleSet()) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 0.5);
        ASSERT_STREQ(buf, "0,5") << "the C locale did not change";
    } else {
        // Only Qt's locale changes then; scripts/install-deps generates de_DE.UTF-8.
        std::fprintf(stderr, "de_DE.UTF-8 is not installed; testing with Qt's default locale only\n");
    }
    const Datapoints s11 = at({{0.5, -0.25}, {0.125, 1e-05}});
    const Datapoints s21 = at({{0.75, 0.5}, {-0.5, 0.0625}});
    QTemporaryDir dir;
    const QString path = dir.filePath("de.csv");
    Csv::save(path, s11, s21);
    const auto rows = lines(readFile(path));
    ASSERT_EQ(rows.size(), 3u);
    // The third number is the start of the level in dB: 10 log10(0.25 + 0.0625) is about -5.0515.
    EXPECT_EQ(rows[1].substr(0, 27), "1000000,0.5,-0.25,-5.051499");
    for (size_t i = 1; i < rows.size(); ++i) {
        const auto cells = split(rows[i], ',');
        ASSERT_EQ(cells.size(), 12u) << "a decimal comma splits a cell: " << rows[i];
        for (const std::string& cell : cells) {
            // Empty cells are allowed, since quantities without a value are written that way.
            EXPECT_TRUE(cell.empty() || parse_double(cell).has_value()) << cell;
        }
    }
}

} // namespace
