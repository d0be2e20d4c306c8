#pragma once
// The band plan: named frequency ranges shaded on the charts and offered as sweep ranges.
// A table model (name, start Hz, end Hz) so views and combo boxes show it directly; it keeps
// its own settings file, separate from the main one.
#include <QAbstractTableModel>
#include <QColor>
#include <QSettings>
#include <QString>
#include <cstdint>
#include <vector>

struct Band {
    QString name;
    int64_t start = 0; // Hz; the 13 cm band is past 2^31
    int64_t end = 0;
    friend bool operator==(const Band&, const Band&) = default;
};

class BandsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr const char* KEY_SHOW_BANDS = "ShowBands";
    static constexpr const char* KEY_BANDS = "bands";

    // The user's band file (organisation "Tovalis", application "Bands", INI).
    explicit BandsModel(QObject* parent = nullptr);
    // An INI file at settingsPath instead (tests, portable setups).
    explicit BandsModel(const QString& settingsPath, QObject* parent = nullptr);

    static const std::vector<Band>& default_bands();

    // Stored form of one row: name;start;end. Loading splits at the last two ";", so a name
    // may itself contain ";". Returns false on anything that is not a name and two whole numbers.
    static QString toStoredText(const Band& band);
    static bool fromStoredText(const QString& text, Band& band);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Edit role on a valid cell only; start and end must be whole, non-negative numbers of Hz.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Inserts ("New", 0, 0) rows; like addRow they are written with the next save.
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    // Removes and saves at once; false for a range outside the table.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    void addRow();
    void resetBands();
    // Writes "bands" and syncs the file; false (and an error in the log) when it cannot be written.
    bool saveSettings();

    const std::vector<Band>& bands() const { return bands_; }
    bool enabled() const { return enabled_; }
    // Sets band display and writes "ShowBands" to the band file at once.
    void setEnabled(bool enabled);
    QColor color() const { return color_; }
    void setColor(const QColor& color) { color_ = color; }
    QSettings& settings() { return settings_; }

private:
    void load();

    QSettings settings_;
    std::vector<Band> bands_;
    bool enabled_ = false;
    QColor color_{128, 128, 128, 48};
};
