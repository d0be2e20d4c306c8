#pragma once
// A marker: pins one point of the sweep and shows readouts of it in a box.
#include "core/MarkerSearch.hpp"
#include "gui/Inputs.hpp"
#include "gui/Marker/SearchRow.hpp"
#include "gui/Marker/Values.hpp"

#include <QColor>
#include <QGroupBox>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <array>
#include <map>
#include <utility>

class QFormLayout;
class QHBoxLayout;
class QSettings;

// One readout value; carries the caption of its readout kind.
class MarkerLabel : public QLabel {
    Q_OBJECT
public:
    explicit MarkerLabel(const QString& name, QWidget* parent = nullptr);
    const QString& name() const { return name_; }

private:
    QString name_;
};

class Marker : public QObject, public Values::Value {
    Q_OBJECT
public:
    static const std::array<QColor, 7> COLORS;

    // With a settings store the marker is numbered (counted) and reads its colour and the
    // shared readout selection from it; without one it is an unnumbered helper marker.
    // boxParent: the widget the readout box will live in. A styled box given a parent later is
    // styled a second time, with every readout in it.
    explicit Marker(const QString& name = {}, QSettings* qsettings = nullptr, QObject* parent = nullptr,
                    QWidget* boxParent = nullptr);
    ~Marker() override;
    // Lays out the readout form if that waited for the box to be shown.
    void ensureForm();
    Marker(const Marker&) = delete;
    Marker& operator=(const Marker&) = delete;

    // Number of existing numbered markers.
    static int count();
    // Shared by every marker, the delta marker and markers made later.
    static bool returnLossPositive() { return returnloss_is_positive; }
    static void setReturnLossPositive(bool positive) { returnloss_is_positive = positive; }

    const QString& name() const { return name_; }
    // The colour to draw with: the chosen one, except that the default blue becomes a lighter
    // blue on the dark theme, where it would hardly show.
    QColor color() const;
    // The chosen colour, as stored.
    const QColor& chosenColor() const { return color_; }
    // Repaints the colour button and the box title after a change of theme.
    void refreshColor();
    int index() const { return index_; }
    bool coloredText() const { return coloredText_; }
    // The ids shown, in display order: this marker's own selection or the shared one.
    QStringList activeLabels() const;

    // The marker's frequency (freq) is what it keeps from sweep to sweep: typing, dragging, the
    // arrow keys, searches and analyses set it, and each sweep places the marker on the point
    // nearest to it. −1 until the marker is first placed, when it takes its default place.
    // Text that reads as no frequency changes nothing; the field shows the frequency again.
    void setFrequency(const QString& frequency);
    void setFrequency(int64_t frequency);
    // Places the marker on the point nearest its frequency, or on the nearer end of a sweep
    // that does not reach it (outsideSweep() then says so).
    void findLocation(const Datapoints& data);
    bool outsideSweep() const { return side_ != MarkerAnchor::Side::Inside; }
    // The note shown while the marker lies outside the sweep; empty otherwise.
    QString placementNote() const;
    void resetLabels();
    void updateLabels(const Datapoints& s11data, const Datapoints& s21data);
    void setFieldSelection(const QStringList& fields);
    void buildForm();
    void setColor(const QColor& color);
    void setColoredText(bool colored_text);
    void setScale(double scale);
    void update_settings();

    // The marker's own search (numbered markers only) on this sweep: the marker moves to the
    // hit and its box shows what was found, or why nothing was. Whether anything was found.
    // Tracking, a next peak or valley is looked for from the point below the marker, so that
    // the one it sits on is found again rather than the one after it.
    bool runSearch(const Datapoints& s11data, const Datapoints& s21data, bool tracking = false);
    // Searched again after every completed sweep.
    bool tracking() const { return searchRow && searchRow->tracking(); }

    // Caption label and the row (frequency input, colour button, radio button) for the panel.
    std::pair<QLabel*, QHBoxLayout*> getRow();
    QGroupBox* get_data_layout() const { return group_box; }
    // Rows in the left and right halves of the readout box.
    int leftRowCount() const;
    int rightRowCount() const;
    // The readout text of one kind (empty for an unknown id).
    QString labelText(const QString& label_id) const;

    // Index into the S11 list, -1 while the marker has no point.
    int location = -1;

    // Owned by the marker; they live in the main window's layouts while it is shown.
    QPointer<MarkerFrequencyInputWidget> frequencyInput;
    QPointer<QPushButton> btnColorPicker;
    QPointer<QRadioButton> isMouseControlledRadioButton;
    QPointer<QGroupBox> group_box;
    // Readout labels of the kinds shown so far: a kind gets its label when first shown, since
    // every widget in the styled box costs time at start.
    std::map<QString, MarkerLabel*> label;
    // In the readout box of a numbered marker; null for the others.
    QPointer<MarkerSearchRow> searchRow;
    // Under the readouts, shown while the marker lies outside the sweep.
    QPointer<QLabel> placementLabel;

signals:
    void updated(Marker* marker);
    // The box's "Search" was pressed; the owner runs the search on the sweep it shows.
    void searchRequested(Marker* marker);

protected:
    // Now: the readout form is laid out at once. WhenShown: for a box that starts hidden,
    // it waits for ensureForm().
    enum class Form { Now, WhenShown };
    Marker(const QString& name, QSettings* qsettings, QObject* parent, QWidget* boxParent, Form form);
    void setName(const QString& name);
    void setLabelText(const QString& label_id, const QString& value);
    // Marks the resistive readouts while the point's resistance is negative.
    void applyMark(const QString& label_id, MarkerLabel* readout) const;
    void applyStyle();

private:
    MarkerLabel* readoutLabel(const QString& label_id);
    void applyMinimumWidths();
    // The field shows the marker's frequency, unless the user is typing in it.
    void showFrequency();
    void showPlacement(const Datapoints& data);

    static int s_count;
    static QStringList s_activeLabels;
    static bool returnloss_is_positive;

    QString name_;
    MarkerAnchor::Side side_ = MarkerAnchor::Side::Inside;
    QString placementNote_;
    QString shownText_;
    bool reflectionGain_ = false;
    bool formBuilt_ = false;
    QColor color_;
    int index_ = 0;
    QSettings* qsettings_ = nullptr;
    bool hasOwnLabels_ = false;
    QStringList active_labels_;
    bool coloredText_ = true;
    double scale_ = 1.0;
    QFormLayout* leftForm_ = nullptr;
    QFormLayout* rightForm_ = nullptr;
    // Readout texts of every kind, shown or not.
    std::map<QString, QString> texts_;
};

// Magnitude text of the polar readout: rounded to 2 decimals (halves to even), shortest
// form with at least one decimal.
QString polar_magnitude_text(double magnitude);
