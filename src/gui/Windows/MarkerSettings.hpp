#pragma once
// Chooses which readouts every marker shows and whether marker names are coloured, with a
// live example marker on fixed example data.
#include "core/RFTools.hpp"

#include <QStringList>
#include <QWidget>

class Marker;
class MarkerHost;
class QCheckBox;
class QListView;
class QSettings;
class QStandardItem;
class QStandardItemModel;

namespace MarkerSettingsKeys {
inline constexpr const char* MARKER_FIELDS = "MarkerFields";
inline constexpr const char* COLORED_MARKER_NAMES = "ColoredMarkerNames";
} // namespace MarkerSettingsKeys

class MarkerSettingsWindow : public QWidget {
    Q_OBJECT
public:
    static const Datapoints exampleData11;
    static const Datapoints exampleData21;

    explicit MarkerSettingsWindow(MarkerHost& host, QWidget* parent = nullptr);
    ~MarkerSettingsWindow() override;

    // The stored readout selection and name colouring, given to every numbered marker. The
    // window does this when it is built; at start-up it runs without the window.
    static void applyStored(MarkerHost& host);

    void updateMarker();
    void updateField(QStandardItem* field);
    void applyButtonClick();
    void okButtonClick();
    void cancelButtonClick();
    void defaultButtonClick();
    void update_displayed_data_form();

    const QStringList& savedFieldSelection() const { return savedFieldSelection_; }
    const QStringList& currentFieldSelection() const { return currentFieldSelection_; }
    QStandardItemModel* model() const { return model_; }

    Marker* exampleMarker = nullptr;
    QCheckBox* checkboxColouredMarker = nullptr;
    QListView* fieldSelectionView = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    static QStringList storedSelection(QSettings& settings);

    MarkerHost& host_;
    QStringList savedFieldSelection_;
    QStringList currentFieldSelection_;
    QStandardItemModel* model_ = nullptr;
};
