#pragma once
// The "Files" window: load a Touchstone file as the sweep or as the reference, and export
// the current sweep as a 1-port or 2-port file (Touchstone, or a CSV table).
#include <QWidget>

class QPushButton;
class Tovalis;

class FileWindow : public QWidget {
    Q_OBJECT
public:
    explicit FileWindow(Tovalis& app, QWidget* parent = nullptr);

    QPushButton* btnLoadSweep = nullptr;
    QPushButton* btnLoadReference = nullptr;
    QPushButton* btnExportFile = nullptr;
    QPushButton* btnExportFile2 = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
