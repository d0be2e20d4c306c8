/*
 * Offers four buttons for loading and exporting sweep files and leaves the work to the application
 * object. A click goes straight to a method of that object, and the window keeps no state of its
 * own beyond the buttons. Escape hides the window, so it can be shown again without being rebuilt.
 */
#include "gui/Windows/Files.hpp"

#include "gui/Tovalis.hpp"

#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

FileWindow::FileWindow(Tovalis& app, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Files"));
    setWindowIcon(app.icon);
    setMinimumWidth(200);

    auto* layout = new QVBoxLayout(this);

    auto* load_box = new QGroupBox(QStringLiteral("Import file"));
    load_box->setMaximumWidth(300);
    auto* load_layout = new QVBoxLayout(load_box);
    btnLoadSweep = new QPushButton(QStringLiteral("Load as sweep"));
    btnLoadReference = new QPushButton(QStringLiteral("Load reference"));
    // The handlers hold the application by reference, so it must outlive this window. Passing this
    // as context ends the connections when the window is deleted.
    connect(btnLoadSweep, &QPushButton::clicked, this, [&app] { app.loadSweepFile(); });
    connect(btnLoadReference, &QPushButton::clicked, this, [&app] { app.loadReferenceFile(); });
    load_layout->addWidget(btnLoadSweep);
    load_layout->addWidget(btnLoadReference);

    auto* save_box = new QGroupBox(QStringLiteral("Export file"));
    save_box->setMaximumWidth(300);
    auto* save_layout = new QVBoxLayout(save_box);
    btnExportFile = new QPushButton(QStringLiteral("Save 1-Port file (S1P)"));
    btnExportFile2 = new QPushButton(QStringLiteral("Save 2-Port file (S2P)"));
    btnExportFile->setToolTip(
        QStringLiteral("S11 as a Touchstone file, or as a CSV table when the name ends in .csv"));
    btnExportFile2->setToolTip(
        QStringLiteral("S11 and S21 as a Touchstone file, or as a CSV table when the name ends in .csv"));
    // Both export buttons call the same method and differ only in the argument, which is 4 and not
    // 2 for the 2-port file.
    connect(btnExportFile, &QPushButton::clicked, this, [&app] { app.exportFile(1); });
    connect(btnExportFile2, &QPushButton::clicked, this, [&app] { app.exportFile(4); });
    save_layout->addWidget(btnExportFile);
    save_layout->addWidget(btnExportFile2);

    layout->addWidget(load_box);
    layout->addWidget(save_box);
}

void FileWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
