/*
 * Keeps an editable list of named frequency ranges as a three-column table and mirrors it in an
 * INI file. Both constructors end in load, which takes the rows from the file or falls back to the
 * default plan. setData, removeRows and resetBands change the rows in memory, notify the views and
 * then have saveSettings rewrite the whole list; inserted rows wait in memory for the next such
 * save. The display flag is stored under its own key and written separately by setEnabled.
 */
#include "core/Settings/Bands.hpp"

#include "core/Logging.hpp"

#include <QStringList>
#include <cmath>
#include <optional>

namespace {

spdlog::logger& log() {
    static const auto logger = Logging::get("Settings.Bands");
    return *logger;
}

// Shared by the file loader and the cell editor. Blanks around the number are dropped, but the
// rest must be plain decimal digits in the int64 range: " 7000000 " is accepted, while "7e6",
// "7.0", "-1" and empty text give nothing.
std::optional<int64_t> parseWholeHz(const QString& text) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok, 10);
    if (!ok || value < 0) {
        return std::nullopt;
    }
    return value;
}

// A frequency from an editor or a caller: a non-negative whole number, given as an integer,
// as an integral floating-point value, or as decimal text.
std::optional<int64_t> wholeHz(const QVariant& value) {
    // Dispatches on the stored type instead of letting QVariant convert, so 7.5 is refused rather
    // than turned into an integer. Types not listed, bool among them, are refused too.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort: {
        const qlonglong v = value.toLongLong();
        return v < 0 ? std::nullopt : std::optional<int64_t>(v);
    }
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        // Read as unsigned and compared before the cast, since a value above INT64_MAX would not
        // fit the signed result.
        const qulonglong v = value.toULongLong();
        return v > qulonglong(INT64_MAX) ? std::nullopt : std::optional<int64_t>(int64_t(v));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = value.toDouble();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(v) || v < 0 || v != std::floor(v) || v >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return int64_t(v);
    }
    case QMetaType::QString:
        return parseWholeHz(value.toString());
    default:
        return std::nullopt;
    }
}

// INI files hold everything as text; accept the forms QSettings writes and the obvious others.
bool readFlag(const QVariant& value, const char* key) {
    // A missing key means off, without a warning.
    if (!value.isValid()) {
        return false;
    }
    // A value set during this session can still be a real bool; one read from the file is text and
    // goes through the comparison below.
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1")) {
        return true;
    }
    // Malformed text also counts as off, but is logged, unlike a proper "false" or "0".
    if (text != QLatin1String("false") && text != QLatin1String("0")) {
        log().warn("Ignoring malformed {} value: {}", key, value.toString().toStdString());
    }
    return false;
}

} // namespace

BandsModel::BandsModel(QObject* parent)
    : QAbstractTableModel(parent)
    , settings_(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tovalis"),
                QStringLiteral("Bands")) {
    // No model reset signals are needed in load, because no view can be attached while the
    // constructor runs.
    load();
}

BandsModel::BandsModel(const QString& settingsPath, QObject* parent)
    : QAbstractTableModel(parent)
    , settings_(settingsPath, QSettings::IniFormat) {
    load();
}

// Built on the first call and never changed afterwards. load and resetBands copy it, so edits to
// the rows do not touch the defaults.
const std::vector<Band>& BandsModel::default_bands() {
    static const std::vector<Band> table = {
        {QStringLiteral("2200 m"), 135700, 137800},        {QStringLiteral("630 m"), 472000, 479000},
        {QStringLiteral("160 m"), 1800000, 2000000},       {QStringLiteral("80 m"), 3500000, 3800000},
        {QStringLiteral("60 m"), 5250000, 5450000},        {QStringLiteral("40 m"), 7000000, 7200000},
        {QStringLiteral("30 m"), 10100000, 10150000},      {QStringLiteral("20 m"), 14000000, 14350000},
        {QStringLiteral("17 m"), 18068000, 18168000},      {QStringLiteral("15 m"), 21000000, 21450000},
        {QStringLiteral("12 m"), 24890000, 24990000},      {QStringLiteral("10 m"), 28000000, 29700000},
        {QStringLiteral("6 m"), 50000000, 52000000},       {QStringLiteral("4 m"), 69887500, 70512500},
        {QStringLiteral("2 m"), 144000000, 146000000},     {QStringLiteral("70 cm"), 432000000, 438000000},
        {QStringLiteral("23 cm"), 1240000000, 1300000000}, {QStringLiteral("13 cm"), 2320000000, 2450000000},
    };
    return table;
}

// The name is written without escaping, for example "20 m;14000000;14350000"; fromStoredText copes
// with a ";" in it by splitting from the right.
QString BandsModel::toStoredText(const Band& band) {
    return band.name + u';' + QString::number(band.start) + u';' + QString::number(band.end);
}

// "a;b;100;200" gives the name "a;b", start 100 and end 200. The band is assigned only after both
// numbers parsed, so a failure leaves it untouched.
bool BandsModel::fromStoredText(const QString& text, Band& band) {
    const qsizetype endSeparator = text.lastIndexOf(u';');
    // Position 0 must be refused as well: the next search would start at -1, which Qt takes as the
    // last character, and could find the same separator again.
    if (endSeparator <= 0) {
        return false;
    }
    const qsizetype startSeparator = text.lastIndexOf(u';', endSeparator - 1);
    if (startSeparator < 0) {
        return false;
    }
    const auto start = parseWholeHz(text.mid(startSeparator + 1, endSeparator - startSeparator - 1));
    const auto end = parseWholeHz(text.mid(endSeparator + 1));
    if (!start || !end) {
        return false;
    }
    band = Band{text.left(startSeparator), *start, *end};
    return true;
}

void BandsModel::load() {
    // Read before the early returns below, so the flag is loaded whichever way the band list turns
    // out.
    enabled_ = readFlag(settings_.value(QLatin1String(KEY_SHOW_BANDS)), KEY_SHOW_BANDS);

    // Only a missing key means the default plan; an empty list stays empty.
    if (!settings_.contains(QLatin1String(KEY_BANDS))) {
        bands_ = default_bands();
        return;
    }
    const QVariant stored = settings_.value(QLatin1String(KEY_BANDS));
    bands_.clear();
    if (!stored.isValid()) { // how an empty list reads back
        return;
    }
    if (!stored.canConvert<QStringList>()) {
        log().warn("Band list in {} is not a list of texts, using the default bands",
                   settings_.fileName().toStdString());
        bands_ = default_bands();
        return;
    }
    // A list of one entry can come back from an INI file as a single text, which toStringList
    // turns into a one-element list. Bad entries are skipped one by one, and the good ones keep
    // their order.
    for (const QString& entry : stored.toStringList()) {
        Band band;
        if (fromStoredText(entry, band)) {
            bands_.push_back(std::move(band));
        } else {
            log().warn("Ignoring malformed band entry: {}", entry.toStdString());
        }
    }
}

// The table is flat: a valid parent is a cell, and cells have no children.
int BandsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(bands_.size());
}

int BandsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant BandsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        return index.column() == 0 ? int(Qt::AlignCenter) : int(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) {
        return {};
    }
    const Band& band = bands_[size_t(index.row())];
    switch (index.column()) {
    case 0:
        return band.name;
    case 1:
        // int64_t is a different built-in type on different platforms; the cast always gives the
        // variant a LongLong, one of the types wholeHz accepts when an editor hands the value
        // back.
        return qlonglong(band.start);
    default:
        return qlonglong(band.end);
    }
}

// A refused frequency leaves the band as it was. After an accepted edit the result is true even if
// the file could not be written; saveSettings only logs that.
bool BandsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.row() >= rowCount() ||
        index.column() >= columnCount()) {
        return false;
    }
    Band& band = bands_[size_t(index.row())];
    // Names are taken as they are, with no check for empty or repeated ones.
    if (index.column() == 0) {
        band.name = value.toString();
    } else {
        const auto hz = wholeHz(value);
        if (!hz) {
            log().warn("Band frequency must be a whole number of Hz, not {}", value.toString().toStdString());
            return false;
        }
        (index.column() == 1 ? band.start : band.end) = *hz;
    }
    emit dataChanged(index, index);
    saveSettings();
    return true;
}

QVariant BandsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal) {
        switch (section) {
        case 0:
            return QStringLiteral("Band");
        case 1:
            return QStringLiteral("Start (Hz)");
        case 2:
            return QStringLiteral("End (Hz)");
        default:
            return QStringLiteral("Invalid");
        }
    }
    // Row headers and other roles fall through to Qt, which numbers the rows from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags BandsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Every cell is editable; whether the entered value is acceptable is decided in setData.
    return Qt::ItemIsEditable | Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// A row equal to rowCount() is valid and appends, which is how addRow uses it.
bool BandsModel::insertRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || row < 0 || row > rowCount() || count < 1) {
        return false;
    }
    // Qt wants the last row inclusive: 2 rows inserted at 3 are announced as 3 to 4. The call must
    // come before the vector changes, and endInsertRows after it.
    beginInsertRows(parent, row, row + count - 1);
    bands_.insert(bands_.begin() + row, size_t(count), Band{QStringLiteral("New"), 0, 0});
    endInsertRows();
    return true;
}

bool BandsModel::removeRows(int row, int count, const QModelIndex& parent) {
    // Subtracting count avoids the overflow that row + count could cause. With 5 rows, removing 3
    // from row 3 is refused, since 3 > 5 - 3.
    if (parent.isValid() || row < 0 || count < 1 || row > rowCount() - count) {
        return false;
    }
    beginRemoveRows(parent, row, row + count - 1);
    bands_.erase(bands_.begin() + row, bands_.begin() + row + count);
    endRemoveRows();
    saveSettings();
    return true;
}

void BandsModel::addRow() {
    insertRows(rowCount(), 1);
}

// A full reset, because the number of rows may change; views then drop their old indexes. The
// display flag and colour stay as they are.
void BandsModel::resetBands() {
    beginResetModel();
    bands_ = default_bands();
    endResetModel();
    saveSettings();
}

// Replaces the whole stored list. An empty one is written too, so the key exists and the next load
// gives no rows instead of the default plan.
bool BandsModel::saveSettings() {
    QStringList entries;
    entries.reserve(qsizetype(bands_.size()));
    for (const Band& band : bands_) {
        entries.append(toStoredText(band));
    }
    settings_.setValue(QLatin1String(KEY_BANDS), entries);
    // setValue alone may leave the change in memory; sync writes it out, so the status is worth
    // testing only afterwards.
    settings_.sync();
    if (settings_.status() != QSettings::NoError) {
        log().error("Could not write the band settings file {}", settings_.fileName().toStdString());
        return false;
    }
    return true;
}

// Writes only the flag, so inserted rows that are not yet saved stay unsaved. If writing fails,
// the new state still holds in memory and the error is logged.
void BandsModel::setEnabled(bool enabled) {
    enabled_ = enabled;
    settings_.setValue(QLatin1String(KEY_SHOW_BANDS), enabled);
    settings_.sync();
    if (settings_.status() != QSettings::NoError) {
        log().error("Could not write the band settings file {}", settings_.fileName().toStdString());
    }
}
