/*
 * Common base of the charts: it holds the data, colours and sizes, and provides drawing helpers,
 * mouse handling and image export. Most setters store a value and call update(), so painting
 * follows later from the event loop. Mouse input becomes either a pixel box for zoomTo() or a call
 * to moveMarker(), and both are left to subclasses. A chart without plotMargins() has no panning
 * or wheel zoom. While painting, drawHeading() comes before drawTitle(), which needs to know where
 * the heading ended.
 */
#include "gui/Charts/Chart.hpp"

#include "core/Logging.hpp"
#include "core/NumberText.hpp"

#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadioButton>
#include <QSaveFile>
#include <QWheelEvent>
#include <cmath>
#include <limits>

namespace {
std::shared_ptr<spdlog::logger> log() {
    return Logging::get("Charts.Chart");
}

// Lets data() return a reference even when no snapshot is set, so callers need no null check.
const Datapoints& emptyData() {
    static const Datapoints empty;
    return empty;
}

const MarkerList& emptyMarkers() {
    static const MarkerList empty;
    return empty;
}

// Rounded to the given decimals (halves to even, from the exact double), then written in
// the shortest form that reads back, with at least one decimal.
std::string roundedShortest(double value, int decimals) {
    const auto rounded = parse_double(fixed_decimals(value, decimals));
    // Should the rounded text not parse, the unrounded value is written instead.
    return shortest_double(rounded.value_or(value));
}
} // namespace

Chart::Chart(const QString& name, QWidget* parent)
    : QWidget(parent)
    , name_(name) {
    // Qt builds the right-click menu from the widget's actions, in the order they are added. The
    // mouse handlers therefore leave the right button alone.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    saveImageAction_ = new QAction(QStringLiteral("Save image"), this);
    connect(saveImageAction_, &QAction::triggered, this, [this] { saveScreenshot(); });
    addAction(saveImageAction_);
    popoutAction_ = new QAction(QStringLiteral("Popout chart"), this);
    connect(popoutAction_, &QAction::triggered, this, [this] { emit popoutRequested(this); });
    addAction(popoutAction_);
}

// The precision falls as the frequency grows: 49999 stays "49999", 1234567 gives "1235k", 14200000
// gives "14.2M". Halves go to the even number in the default rounding mode, so 62500 gives "62k".
// The limits are tested before rounding, which is why 4999999 gives "5000k" and 5000000 gives
// "5.0M".
QString Chart::shortenFrequency(int64_t frequency) {
    const auto f = static_cast<double>(frequency);
    if (frequency < 50'000) {
        return QString::number(frequency);
    }
    if (frequency < 5'000'000) {
        return QString::number(static_cast<int64_t>(std::nearbyint(f / 1000.0))) + "k";
    }
    if (frequency < 50'000'000) {
        return QString::fromStdString(roundedShortest(f / 1e6, 2)) + "M";
    }
    return QString::fromStdString(roundedShortest(f / 1e6, 1)) + "M";
}

void Chart::setSweepColor(const QColor& color) {
    sweepColor_ = color;
    update();
}

void Chart::setSecondarySweepColor(const QColor& color) {
    secondarySweepColor_ = color;
    update();
}

void Chart::setReferenceColor(const QColor& color) {
    referenceColor_ = color;
    update();
}

void Chart::setSecondaryReferenceColor(const QColor& color) {
    secondaryReferenceColor_ = color;
    update();
}

void Chart::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    // Qt fills the widget from its palette, not from backgroundColor_, so both have to change
    // together.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    update();
}

void Chart::setForegroundColor(const QColor& color) {
    foregroundColor_ = color;
    update();
}

void Chart::setTextColor(const QColor& color) {
    textColor_ = color;
    update();
}

void Chart::setSWRColor(const QColor& color) {
    swrColor_ = color;
    update();
}

void Chart::setLineThickness(int thickness) {
    lineThickness_ = thickness;
    update();
}

void Chart::setPointSize(int size) {
    pointSize_ = size;
    update();
}

void Chart::setMarkerSize(int size) {
    markerSize_ = size;
    update();
}

void Chart::setDrawLines(bool drawLines) {
    drawLines_ = drawLines;
    update();
}

void Chart::setDrawMarkerNumbers(bool draw) {
    drawMarkerNumbers_ = draw;
    update();
}

void Chart::setMarkerAtTip(bool atTip) {
    markerAtTip_ = atTip;
    update();
}

void Chart::setFilledMarkers(bool filled) {
    filledMarkers_ = filled;
    update();
}

void Chart::setSweepTitle(const QString& title) {
    sweepTitle_ = title;
    update();
}

void Chart::setData(DataSnapshot data) {
    data_ = std::move(data);
    update();
}

void Chart::setReference(DataSnapshot reference) {
    reference_ = std::move(reference);
    update();
}

void Chart::resetReference() {
    reference_.reset();
    update();
}

const Datapoints& Chart::data() const {
    return data_ ? *data_ : emptyData();
}

const Datapoints& Chart::reference() const {
    return reference_ ? *reference_ : emptyData();
}

// The list is not owned and must outlive the chart and its copies. No repaint is requested here.
void Chart::setMarkers(const MarkerList* markers) {
    markers_ = markers;
}

const MarkerList& Chart::markers() const {
    return markers_ != nullptr ? *markers_ : emptyMarkers();
}

void Chart::setBands(BandsModel* bands) {
    bands_ = bands;
}

void Chart::addSWRMarker(double value) {
    // copy() hands on the pointer to this set, so a chart and its copies work on the same values.
    swrMarkers_->insert(value);
    update();
}

void Chart::removeSWRMarker(double value) {
    // Finds a value only by its exact double; one that is not there is logged and otherwise
    // ignored.
    if (swrMarkers_->erase(value) == 0) {
        log()->debug("KeyError from {}", name_.toStdString());
    }
    update();
}

void Chart::clearSWRMarkers() {
    swrMarkers_->clear();
    update();
}

double Chart::getXPosition(const Datapoint&) const {
    return 0;
}

double Chart::getYPosition(const Datapoint&) const {
    return 0;
}

std::pair<double, double> Chart::getPosition(const Datapoint& point) const {
    return {getXPosition(point), getYPosition(point)};
}

// Does nothing here, so that the mouse handlers can call it on a chart that cannot zoom.
void Chart::zoomTo(int, int, int, int) {}

ChartScale::PlotArea Chart::plotArea() const {
    // A chart without margins gets offsets of 0.
    const QMargins margins = plotMargins().value_or(QMargins());
    return {margins.left(), margins.top(), chartWidth, chartHeight};
}

void Chart::fillWithBackground() {
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, backgroundColor_);
    setPalette(pal);
    // Without this a child widget shows its parent's background, and the palette colour set above
    // has no effect.
    setAutoFillBackground(true);
}

// Adds two menu entries of which one is ticked at a time. choose receives true when the second is
// the one picked.
std::pair<QAction*, QAction*> Chart::addChoicePair(QMenu* menu, const QString& first, const QString& second,
                                                   bool secondChosen,
                                                   const std::function<void(bool)>& choose) {
    auto* group = new QActionGroup(menu);
    QAction* firstAction = menu->addAction(first);
    QAction* secondAction = menu->addAction(second);
    for (QAction* a : {firstAction, secondAction}) {
        a->setCheckable(true);
        group->addAction(a);
        // Captures a copy of choose, because the caller's function object may be gone when the
        // menu is used. triggered comes from user action and not from setChecked(), so setting the
        // initial ticks below does not call it.
        connect(a, &QAction::triggered, this, [choose, secondAction] { choose(secondAction->isChecked()); });
    }
    firstAction->setChecked(!secondChosen);
    secondAction->setChecked(secondChosen);
    return {firstAction, secondAction};
}

void Chart::drawDragBox(QPainter& painter) const {
    // An x of -1 means the pointer has not moved since the press, so a plain Ctrl click shows no
    // box. normalized() allows dragging in any direction.
    if (draggedBox_ && draggedBoxCurrent.x() != -1) {
        painter.setPen(QPen(foregroundColor_, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(draggedBoxStart, draggedBoxCurrent).normalized());
    }
}

Marker* Chart::getActiveMarker() const {
    // A marker held by a Shift drag goes before the one chosen by its radio button.
    if (draggedMarker_) {
        return draggedMarker_;
    }
    for (Marker* marker : markers()) {
        if (marker != nullptr && marker->isMouseControlledRadioButton &&
            marker->isMouseControlledRadioButton->isChecked()) {
            return marker;
        }
    }
    return nullptr;
}

Marker* Chart::getNearestMarker(int x, int y) const {
    const Datapoints& points = data();
    if (points.empty()) {
        return nullptr;
    }
    Marker* nearest = nullptr;
    double best = 1e6;
    for (Marker* marker : markers()) {
        // location is an index into the data. Negative values and those beyond the end of a
        // shorter sweep are skipped, which protects the access below.
        if (marker == nullptr || marker->location < 0 ||
            static_cast<size_t>(marker->location) >= points.size()) {
            continue;
        }
        const double distance = markerDistance(points[static_cast<size_t>(marker->location)], x, y);
        // The strict comparison lets the marker listed first win a tie. Markers 1e6 pixels away or
        // more are not found.
        if (distance < best) {
            best = distance;
            nearest = marker;
        }
    }
    return nearest;
}

double Chart::markerDistance(const Datapoint& point, int x, int y) const {
    const auto [px, py] = getPosition(point);
    // For a point at (100, 50) and a pointer at (103, 54) the distance is 5.
    return std::hypot(x - px, y - py);
}

void Chart::drawMarker(int x, int y, QPainter& painter, const QColor& color, int number) const {
    const int s = markerSize_;
    if (markerAtTip_) {
        // Moves the triangle up so that its lower tip touches the point. With y = 100 and size 3
        // the tip is at 103 when centred; after the shift it is at 100 and the top edge at 94.
        y -= s;
    }
    painter.setPen(QPen(color, 1, Qt::SolidLine));
    QPainterPath path;
    path.moveTo(x, y + s);
    path.lineTo(x - s, y - s);
    path.lineTo(x + s, y - s);
    path.lineTo(x, y + s);
    if (filledMarkers_) {
        painter.fillPath(path, color);
    } else {
        painter.drawPath(path);
    }
    if (drawMarkerNumbers_) {
        painter.drawText(x - 3, y - s - 3, QString::number(number));
    }
}

void Chart::drawHeading(QPainter& painter, QPointF position, const QString& text) const {
    const QString shown = displayNote_.isEmpty() ? text : text + QStringLiteral(" \u00b7 ") + displayNote_;
    painter.drawText(position, shown);
    // Measured for the painter's own font and device, with the note included, so drawTitle() can
    // start right behind it.
    headingEnd_ = position.x() + QFontMetricsF(painter.font(), painter.device()).horizontalAdvance(shown);
}

// With a position the title is drawn there uncut. Otherwise it is centred on the widget, pushed
// right if it would touch the heading, and shortened if it then passes the right edge. With a
// width of 400 and a heading ending at 150, the room runs from 160 to 390: a title 100 wide moves
// from 150 to 160, and one 300 wide is cut to 230.
void Chart::drawTitle(QPainter& painter, std::optional<QPointF> position,
                      std::optional<double> rightEdge) const {
    if (sweepTitle_.isEmpty()) {
        return;
    }
    painter.setPen(textColor_);
    if (position) {
        painter.drawText(*position, sweepTitle_);
        return;
    }
    const QFontMetricsF metrics(painter.font(), painter.device());
    constexpr double gap = 10;
    // A negative headingEnd_ means no heading was recorded; the end is then estimated from the
    // name, as if drawn at x = 3.
    const double headingEnd = headingEnd_ >= 0 ? headingEnd_ : 3 + metrics.horizontalAdvance(name_);
    const double left = headingEnd + gap;
    const double right = std::min(width() - 4.0, rightEdge.value_or(width()) - gap);
    QString title = sweepTitle_;
    double titleWidth = metrics.horizontalAdvance(title);
    double x = width() / 2.0 - titleWidth / 2.0;
    if (x < left) {
        x = left;
    }
    if (x + titleWidth > right) {
        title = metrics.elidedText(sweepTitle_, Qt::ElideRight, right - left);
        if (title.isEmpty() || title == QStringLiteral("\u2026")) {
            return; // no room beside the heading
        }
        // The shortened text may fill the whole room, so it has to start at its left end, even if
        // the full title was centred further right.
        x = left;
    }
    painter.drawText(QPointF(x, 15), title);
}

void Chart::mousePressEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::RightButton) {
        event->ignore();
        return;
    }
    if (event->buttons() == Qt::MiddleButton) {
        event->accept();
        moveStartX = event->position().toPoint().x();
        moveStartY = event->position().toPoint().y();
        return;
    }
    if (event->modifiers() == Qt::ShiftModifier) {
        const QPoint pos = event->position().toPoint();
        // Stays set until the button is released, so the following moves act on this marker even
        // when the pointer passes closer to another. It is null when no marker lies on the data.
        draggedMarker_ = getNearestMarker(pos.x(), pos.y());
    } else if (event->modifiers() == Qt::ControlModifier) {
        event->accept();
        draggedBox_ = true;
        draggedBoxStart = event->position().toPoint();
        return;
    }
    // Handles the press as a move, so a click moves a marker without any dragging.
    mouseMoveEvent(event);
}

void Chart::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::RightButton) {
        event->ignore();
        return;
    }
    if (const auto margins = plotMargins()) {
        const QPoint pos = event->position().toPoint();
        if (event->buttons() == Qt::MiddleButton) {
            event->accept();
            // -1 means there is no starting point yet; this event then only records one.
            if (moveStartX != -1 && moveStartY != -1) {
                // The box shifts against the drag, so the plot follows the pointer. With a left
                // margin of 30 and a width of 300, dragging 10 pixels to the right asks for 20 to
                // 320.
                const int dx = moveStartX - pos.x();
                const int dy = moveStartY - pos.y();
                zoomTo(margins->left() + dx, margins->top() + dy, margins->left() + chartWidth + dx,
                       margins->top() + chartHeight + dy);
            }
            // The next event measures from here, because zoomTo() has already applied the step so
            // far.
            moveStartX = pos.x();
            moveStartY = pos.y();
            return;
        }
        if (event->modifiers() == Qt::ControlModifier) {
            // With no box begun by a Ctrl press, the start simply follows the pointer. Neither
            // drawing nor release uses it while draggedBox_ is false.
            if (!draggedBox_) {
                draggedBoxStart = pos;
            }
            draggedBoxCurrent = pos;
            update();
            event->accept();
            return;
        }
    }
    moveMarker(event);
}

void Chart::moveMarker(QMouseEvent* event) {
    // An ignored mouse event goes on to the parent widget.
    event->ignore();
}

void Chart::wheelEvent(QWheelEvent* event) {
    if (!plotMargins() || !hasValues()) {
        event->ignore();
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    const QPointF pos = event->position();
    // Shift turns off the first flag and Ctrl the second. The comparison is exact, so with both
    // keys held, or neither, both flags stay on.
    const auto box = ChartScale::wheelZoom(plotArea(), pos.x(), pos.y(), event->angleDelta().y(),
                                           mods != Qt::ShiftModifier, mods != Qt::ControlModifier);
    if (!box) {
        event->ignore();
        return;
    }
    event->accept();
    zoomTo(box->x1, box->y1, box->x2, box->y2);
}

void Chart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (const auto margins = plotMargins()) {
        // The drawing and zoom code relies on these sizes, so they follow each resize: a width of
        // 400 with margins of 30 and 20 leaves 350.
        chartWidth = width() - margins->left() - margins->right();
        chartHeight = height() - margins->top() - margins->bottom();
        update();
    }
}

void Chart::mouseReleaseEvent(QMouseEvent* event) {
    draggedMarker_ = nullptr;
    if (draggedBox_) {
        const QPoint end = event->position().toPoint();
        // The corners are passed as dragged, so the end may lie left of or above the start. This
        // must happen before the reset below clears the start.
        zoomTo(draggedBoxStart.x(), draggedBoxStart.y(), end.x(), end.y());
        draggedBox_ = false;
        draggedBoxCurrent = QPoint(-1, -1);
        draggedBoxStart = QPoint(0, 0);
        update();
    }
}

void Chart::saveScreenshot() {
    log()->info("Saving {} to file...", name_.toStdString());
    const QString fileName = QFileDialog::getSaveFileName(this, QStringLiteral("Save image"), QString(),
                                                          QStringLiteral("PNG (*.png);;All files (*.*)"));
    log()->debug("Filename: {}", fileName.toStdString());
    if (fileName.isEmpty()) {
        return;
    }
    saveImage(fileName);
}

// Takes the name by value because it may add a suffix: "plot" becomes "plot.png". On failure the
// user has already been told when it returns false.
bool Chart::saveImage(QString fileName) {
    if (QFileInfo(fileName).suffix().isEmpty()) {
        fileName += ".png";
    }
    QString error;
    if (writeImage(fileName, &error)) {
        return true;
    }
    log()->error("Unable to save {} to {}: {}", name_.toStdString(), fileName.toStdString(),
                 error.toStdString());
    QMessageBox::warning(this, QStringLiteral("Error"),
                         QStringLiteral("Unable to save the image to %1: %2").arg(fileName, error));
    return false;
}

bool Chart::writeImage(const QString& fileName, QString* error) {
    // The suffix picks the image format. Lower case is needed to match Qt's list, so "PNG" works
    // like "png".
    const QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (!QImageWriter::supportedImageFormats().contains(format)) {
        if (error != nullptr) {
            *error = QStringLiteral("unsupported image format \"%1\"").arg(QString::fromLatin1(format));
        }
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target on commit(), so a failed export
    // leaves an existing image as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return false;
    }
    const QPixmap pixmap = grab();
    QImageWriter writer(&file, format);
    if (!writer.write(pixmap.toImage())) {
        if (error != nullptr) {
            *error = writer.errorString();
        }
        file.cancelWriting();
        return false;
    }
    // Writing can still fail at this last step, so success is reported only after it.
    if (!file.commit()) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}

// Subclasses override this; copy() would otherwise return a plain Chart that lacks their drawing.
Chart* Chart::newInstance(const QString& name) const {
    return new Chart(name);
}

// Fields are copied by hand, so a new setting has to be added here to reach the copy. Markers,
// bands and SWR values are shared through their pointers, and a drag in progress is not taken
// over. The caller owns the result.
Chart* Chart::copy() const {
    Chart* c = newInstance(name_);
    c->data_ = data_;
    c->reference_ = reference_;
    c->memoryTraces_ = memoryTraces_;
    c->memoryNames_ = memoryNames_;
    c->memoryDisplay_ = memoryDisplay_;
    c->memorySlot_ = memorySlot_;
    c->displayNote_ = displayNote_;
    c->sweepColor_ = sweepColor_;
    c->secondarySweepColor_ = secondarySweepColor_;
    c->referenceColor_ = referenceColor_;
    c->secondaryReferenceColor_ = secondaryReferenceColor_;
    // Goes through the setter because the copy's palette has to change as well.
    c->setBackgroundColor(backgroundColor_);
    c->textColor_ = textColor_;
    c->foregroundColor_ = foregroundColor_;
    c->swrColor_ = swrColor_;
    c->markers_ = markers_;
    c->swrMarkers_ = swrMarkers_;
    c->bands_ = bands_;
    c->drawLines_ = drawLines_;
    c->markerSize_ = markerSize_;
    c->drawMarkerNumbers_ = drawMarkerNumbers_;
    c->filledMarkers_ = filledMarkers_;
    c->markerAtTip_ = markerAtTip_;
    c->resize(size());
    c->setPointSize(pointSize_);
    c->setLineThickness(lineThickness_);
    return c;
}
