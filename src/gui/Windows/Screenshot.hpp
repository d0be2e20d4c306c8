#pragma once
// The screenshot viewer: the instrument's screen image scaled to the window (aspect kept,
// nearest-pixel scaling), preset sizes and saving in its context menu.
#include <QImage>
#include <QLabel>
#include <QList>
#include <functional>

class QAction;

class ScreenshotWindow : public QLabel {
    Q_OBJECT
public:
    explicit ScreenshotWindow(QWidget* parent = nullptr);

    // Shows the image; the first one also sizes the window to it.
    void setScreenshot(const QImage& image);
    // Asks for a file name and writes the image as shown; failures are reported in a box.
    void saveScreenshot();
    // The window at factor times the screenshot's size.
    void setScale(int factor);

    bool hasScreenshot() const { return hasScreenshot_; }
    // The last screenshot as received.
    const QImage& pix() const { return pix_; }
    // The image as the window shows it now (what "Save image" writes).
    const QImage& shownImage() const { return shown_; }

    // "Original size", "2x size" ... "5x size", then "Save image".
    QList<QAction*> sizeActions;
    QAction* saveAction = nullptr;
    // Asks for the file name to save to; empty when cancelled. Tests put their answer here.
    std::function<QString(QWidget* parent)> askFileName;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showScaled();

    QImage pix_;
    QImage shown_;
    bool hasScreenshot_ = false;
};
