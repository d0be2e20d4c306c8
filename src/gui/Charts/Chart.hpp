#pragma once
// Base widget of every chart: shared colours and options, the data, reference, markers and
// band plan handed in by the main window, marker glyphs, the mouse (marker moves, drag box,
// and on charts with a rectangular plot panning, wheel zoom and a plot that follows the
// widget's size), image saving, pop-out requests and copies.
#include "core/RFTools.hpp"
#include "core/TraceMemory.hpp"
#include "gui/Charts/ChartScale.hpp"
#include "gui/Marker/Widget.hpp"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class BandsModel;
class QAction;
class QMenu;
class QPainter;

using MarkerList = QList<Marker*>;

class Chart : public QWidget {
    Q_OBJECT
public:
    explicit Chart(const QString& name = {}, QWidget* parent = nullptr);

    // Frequency axis label text: 49999, 50k, 2500k, 5.0M, 7.07M, 433.9M.
    static QString shortenFrequency(int64_t frequency);

    const QString& name() const { return name_; }

    void setSweepColor(const QColor& color);
    void setSecondarySweepColor(const QColor& color);
    void setReferenceColor(const QColor& color);
    void setSecondaryReferenceColor(const QColor& color);
    void setBackgroundColor(const QColor& color);
    void setForegroundColor(const QColor& color);
    void setTextColor(const QColor& color);
    void setSWRColor(const QColor& color);
    void setLineThickness(int thickness);
    void setPointSize(int size);
    void setMarkerSize(int size);
    void setDrawLines(bool drawLines);
    void setDrawMarkerNumbers(bool draw);
    void setMarkerAtTip(bool atTip);
    void setFilledMarkers(bool filled);
    void setSweepTitle(const QString& title);

    // The chart only reads the lists; a null snapshot counts as empty. A chart that derives
    // values of its own from the lists, or keeps lists of its own, overrides these.
    virtual void setData(DataSnapshot data);
    virtual void setReference(DataSnapshot reference);
    virtual void resetReference();
    const Datapoints& data() const;
    const Datapoints& reference() const;
    const DataSnapshot& dataSnapshot() const { return data_; }
    const DataSnapshot& referenceSnapshot() const { return reference_; }

    // Stored sweeps drawn like the reference while the chart shows its data, one colour per
    // memory slot; a null or empty snapshot is a slot without a memory (or without this
    // parameter). The names, by slot, label the chart menu's choices.
    void setMemoryTraces(std::vector<DataSnapshot> traces, QStringList names);
    const std::vector<DataSnapshot>& memoryTraces() const { return memoryTraces_; }
    static QColor memoryColor(size_t slot);
    // A swatch of that colour, for the menus that name the memories.
    static QIcon memoryIcon(size_t slot);
    // What the curve shows of the data and memory `slot`; the main window computes the lists
    // it hands to setData from it, and says in the note what the curve is, or why there is none.
    MemoryDisplay memoryDisplay() const { return memoryDisplay_; }
    size_t memorySlot() const { return memorySlot_; }
    void setMemoryDisplay(MemoryDisplay display, size_t slot);
    void setDisplayNote(const QString& note);
    const QString& displayNote() const { return displayNote_; }

    // The main window's own list (not a copy): markers added or removed later show up here.
    // The list must outlive the chart or be replaced first.
    void setMarkers(const MarkerList* markers);
    const MarkerList& markers() const;
    void setBands(BandsModel* bands);
    BandsModel* bands() const { return bands_; }

    void addSWRMarker(double value);
    void removeSWRMarker(double value);
    void clearSWRMarkers();
    const std::set<double>& swrMarkers() const { return *swrMarkers_; }

    const QColor& sweepColor() const { return sweepColor_; }
    const QColor& secondarySweepColor() const { return secondarySweepColor_; }
    const QColor& referenceColor() const { return referenceColor_; }
    const QColor& secondaryReferenceColor() const { return secondaryReferenceColor_; }
    const QColor& backgroundColor() const { return backgroundColor_; }
    const QColor& foregroundColor() const { return foregroundColor_; }
    const QColor& textColor() const { return textColor_; }
    const QColor& swrColor() const { return swrColor_; }
    bool drawLines() const { return drawLines_; }
    int lineThickness() const { return lineThickness_; }
    int pointSize() const { return pointSize_; }
    int markerSize() const { return markerSize_; }
    bool drawMarkerNumbers() const { return drawMarkerNumbers_; }
    bool markerAtTip() const { return markerAtTip_; }
    bool filledMarkers() const { return filledMarkers_; }
    const QString& sweepTitle() const { return sweepTitle_; }
    bool isPopout() const { return isPopout_; }
    void setPopout(bool popout) { isPopout_ = popout; }
    Marker* draggedMarker() const { return draggedMarker_; }
    bool draggedBox() const { return draggedBox_; }

    // Pixel position of a point; families override the two coordinates.
    virtual double getXPosition(const Datapoint& point) const;
    virtual double getYPosition(const Datapoint& point) const;
    std::pair<double, double> getPosition(const Datapoint& point) const;
    virtual void zoomTo(int x1, int y1, int x2, int y2);
    // The plot inside plotMargins(), chartWidth by chartHeight.
    ChartScale::PlotArea plotArea() const;

    // The dragged marker, else the first marker whose mouse-control button is checked.
    Marker* getActiveMarker() const;
    // The placed marker drawn nearest to (x, y) by markerDistance; the earlier one on ties.
    Marker* getNearestMarker(int x, int y) const;
    // Pixel distance between (x, y) and where a marker on this point is drawn; charts that
    // draw a point on two curves take the nearer one.
    virtual double markerDistance(const Datapoint& point, int x, int y) const;

    void drawMarker(int x, int y, QPainter& painter, const QColor& color, int number) const;
    // The chart's heading (its name and unit) at the given baseline start; the sweep title
    // keeps clear of it.
    void drawHeading(QPainter& painter, QPointF position, const QString& text) const;
    // Without a position the title is centred, moved right of the heading where they would
    // meet, and shortened with "…" where the width (up to rightEdge, when given: a legend's
    // start) does not hold it whole.
    void drawTitle(QPainter& painter, std::optional<QPointF> position = std::nullopt,
                   std::optional<double> rightEdge = std::nullopt) const;

    // Asks for a file name and saves the chart's current appearance there.
    void saveScreenshot();
    // Saves to fileName (".png" appended when it has no suffix); a failure is logged and
    // shown in a warning box. Returns whether the file was written.
    bool saveImage(QString fileName);
    // Writes without any dialog; on failure returns false and sets error.
    bool writeImage(const QString& fileName, QString* error = nullptr);

    // A new chart of the same class and name, without parent, sharing data, markers, bands
    // and the VSWR value set. A family overrides newInstance, and overrides copy to call
    // this one and then carry over its own state.
    virtual Chart* copy() const;

    // The base context menu's actions, for families that build a menu of their own.
    QAction* saveImageAction() const { return saveImageAction_; }
    QAction* popoutAction() const { return popoutAction_; }

signals:
    void popoutRequested(Chart* chart);
    // The user chose another memory display in the chart's menu.
    void memoryDisplayChosen(Chart* chart);

protected:
    // A fresh instance of the concrete class with the given name; each family overrides it.
    virtual Chart* newInstance(const QString& name) const;

    // The margins around a rectangular plot that follows the widget's size, that the middle
    // button pans and the wheel zooms (both through zoomTo); none for charts without one.
    virtual std::optional<QMargins> plotMargins() const { return std::nullopt; }
    // Whether the wheel has anything to zoom.
    virtual bool hasValues() const { return !data().empty() || !reference().empty(); }
    // A move that neither pans nor drags a box: the chart places its marker at the pointer
    // and accepts the event, or ignores it.
    virtual void moveMarker(QMouseEvent* event);

    // Size policy, and the background colour filling the widget.
    void fillWithBackground();
    // The memory display submenu (for charts of the sweep's parameters), a separator and the
    // base actions, at the end of a chart's own context menu.
    void addBaseActions(QMenu* menu, bool withMemory = true);
    void addMemoryMenu(QMenu* menu);
    // While the curve shows the data: the reference, then each memory, with their two colours.
    void
    forEachOverlay(const std::function<void(const Datapoints&, const QColor&, const QColor&)>& draw) const;
    // Two checkable items, one chosen at a time; choosing either calls choose with whether
    // the second is chosen.
    std::pair<QAction*, QAction*> addChoicePair(QMenu* menu, const QString& first, const QString& second,
                                                bool secondChosen, const std::function<void(bool)>& choose);
    // The dashed rectangle of a drag box under way.
    void drawDragBox(QPainter& painter) const;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    QString name_;
    QString sweepTitle_;
    QColor sweepColor_{128, 128, 0};
    QColor secondarySweepColor_{128, 0, 128};
    QColor referenceColor_{0, 0, 255, 64};
    QColor secondaryReferenceColor_{0, 0, 255, 64};
    QColor backgroundColor_{255, 255, 255};
    QColor foregroundColor_{192, 192, 192};
    QColor textColor_{0, 0, 0};
    QColor swrColor_{255, 0, 0, 128};
    bool drawLines_ = false;
    int lineThickness_ = 1;
    int pointSize_ = 2;
    int markerSize_ = 3;
    bool drawMarkerNumbers_ = false;
    bool markerAtTip_ = false;
    bool filledMarkers_ = false;

    int minChartWidth = 200;
    int minChartHeight = 200;
    int chartWidth = 200;
    int chartHeight = 200;

    DataSnapshot data_;
    DataSnapshot reference_;
    std::vector<DataSnapshot> memoryTraces_;
    QStringList memoryNames_;
    MemoryDisplay memoryDisplay_ = MemoryDisplay::Data;
    size_t memorySlot_ = 0;
    QString displayNote_;
    const MarkerList* markers_ = nullptr;
    BandsModel* bands_ = nullptr;
    std::shared_ptr<std::set<double>> swrMarkers_ = std::make_shared<std::set<double>>();
    bool isPopout_ = false;
    // Right end of the heading drawn by the last paint; negative before the first.
    mutable double headingEnd_ = -1;
    QAction* saveImageAction_ = nullptr;
    QAction* popoutAction_ = nullptr;

    QPointer<Marker> draggedMarker_;
    bool draggedBox_ = false;
    QPoint draggedBoxStart{0, 0};
    QPoint draggedBoxCurrent{-1, -1};
    int moveStartX = -1;
    int moveStartY = -1;
};
