/*
 * Shows a captured image scaled to the window and saves it as shown. The untouched original stays
 * in pix_, and showScaled() derives shown_ from it at each resize, so repeated resizing does not
 * add up losses. The size actions merely resize the window; the resize event then does the
 * scaling. Saving writes shown_, so the window size decides the file's resolution.
 */
#include "gui/Windows/Screenshot.hpp"

#include "core/Errors.hpp"
#include "core/ImageFile.hpp"
#include "core/Logging.hpp"

#include <QAction>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QResizeEvent>

namespace {

auto logger() {
    return Logging::get("Windows.Screenshot");
}

const char* const IMAGE_FILTER = "PNG (*.png);;All files (*.*)";

QString askWithDialog(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Save image"), QString(), IMAGE_FILTER);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added by Qt when the typed name has no ending: "plot" becomes "plot.png".
    dialog.setDefaultSuffix(QStringLiteral("png"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().first();
}

} // namespace

ScreenshotWindow::ScreenshotWindow(QWidget* parent)
    : QLabel(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Screenshot"));
    setAlignment(Qt::AlignCenter);
    // The shown pixmap must not keep the window from shrinking.
    setMinimumSize(1, 1);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    for (int factor = 1; factor <= 5; ++factor) {
        auto* action = new QAction(
            factor == 1 ? QStringLiteral("Original size") : QStringLiteral("%1x size").arg(factor), this);
        connect(action, &QAction::triggered, this, [this, factor] { setScale(factor); });
        addAction(action);
        sizeActions.append(action);
    }
    saveAction = new QAction(QStringLiteral("Save image"), this);
    connect(saveAction, &QAction::triggered, this, &ScreenshotWindow::saveScreenshot);
    addAction(saveAction);
    // A replaceable function, so the file name can be supplied without opening the blocking
    // dialog.
    askFileName = askWithDialog;
}

void ScreenshotWindow::setScreenshot(const QImage& image) {
    // The first image sets the window size; later ones are fitted into whatever size the user has
    // chosen since.
    if (!hasScreenshot_ && !image.isNull()) {
        resize(image.size());
    }
    hasScreenshot_ = true;
    pix_ = image;
    showScaled();
    const int w = image.width();
    const int h = image.height();
    sizeActions[0]->setText(QStringLiteral("Original size (%1x%2)").arg(w).arg(h));
    for (int factor = 2; factor <= 5; ++factor) {
        // The actions start at factor 1, so factor n sits at index n - 1. For a 400x300 image,
        // index 2 reads "3x size (1200x900)".
        sizeActions[factor - 1]->setText(
            QStringLiteral("%1x size (%2x%3)").arg(factor).arg(factor * w).arg(factor * h));
    }
}

void ScreenshotWindow::showScaled() {
    if (pix_.isNull()) {
        shown_ = QImage();
        clear();
        return;
    }
    // Keeps the proportions: 400x300 in a 1000x600 window becomes 800x600, limited by the height.
    // The fast transformation repeats pixels instead of blending them, so enlarged text and lines
    // stay sharp.
    shown_ = pix_.scaled(size(), Qt::KeepAspectRatio, Qt::FastTransformation);
    setPixmap(QPixmap::fromImage(shown_));
}

void ScreenshotWindow::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (hasScreenshot_) {
        showScaled();
    }
}

// Factors refer to the original image and not to the present window, so choosing 2x twice gives
// the same size.
void ScreenshotWindow::setScale(int factor) {
    if (pix_.isNull()) {
        return;
    }
    resize(factor * pix_.width(), factor * pix_.height());
}

void ScreenshotWindow::saveScreenshot() {
    if (!hasScreenshot_) {
        logger()->warn("The user got shown an empty screenshot window?");
        return;
    }
    logger()->info("Saving screenshot to file...");
    const QString name = askFileName ? askFileName(this) : QString();
    logger()->debug("Filename: {}", name.toStdString());
    // An empty name means the user cancelled, or that no askFileName function is set.
    if (name.isEmpty()) {
        return;
    }
    try {
        save_image(shown_, name);
    } catch (const std::exception& e) {
        Logging::logException(*logger(), e, "Unable to save the screenshot");
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Unable to save image"),
                                    "The screenshot was not saved:\n\n" + QString::fromStdString(e.what()),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

void ScreenshotWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Hides the window and keeps the picture, so it is still there when the window is shown
        // again.
        hide();
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}
