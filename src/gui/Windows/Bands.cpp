#include "gui/Windows/Bands.hpp"

#include "core/Logging.hpp"
#include "core/Settings/Bands.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <functional>
#include <set>

namespace {
auto logger() {
    return Logging::get("Windows.Bands");
}
} // namespace

BandsWindow::BandsWindow(BandsModel& model, const QIcon& icon, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , model_(model) {
    setWindowTitle(QStringLiteral("Manage bands"));
    setWindowIcon(icon);
    setMinimumSize(500, 300);

    auto* layout = new QVBoxLayout(this);
    bands_table = new QTableView();
    bands_table->setModel(&model_);
    bands_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(bands_table);

    auto* buttons = new QHBoxLayout();
    btn_add_row = new QPushButton(QStringLiteral("Add row"));
    btn_delete_row = new QPushButton(QStringLiteral("Delete row"));
    btn_reset_bands = new QPushButton(QStringLiteral("Reset bands"));
    connect(btn_add_row, &QPushButton::clicked, &model_, &BandsModel::addRow);
    connect(btn_delete_row, &QPushButton::clicked, this, &BandsWindow::deleteRows);
    connect(btn_reset_bands, &QPushButton::clicked, this, &BandsWindow::resetBands);
    buttons->addWidget(btn_add_row);
    buttons->addWidget(btn_delete_row);
    buttons->addWidget(btn_reset_bands);
    layout->addLayout(buttons);
}

void BandsWindow::deleteRows() {
    std::set<int, std::greater<>> rows;
    for (const QModelIndex& index : bands_table->selectionModel()->selectedIndexes()) {
        rows.insert(index.row());
    }
    // Highest first, so the rows still to go keep their numbers.
    for (int row : rows) {
        logger()->debug("Removing band row {}", row);
        model_.removeRows(row, 1);
    }
}

void BandsWindow::resetBands() {
    if (confirm_ != nullptr) {
        confirm_->raise();
        return;
    }
    confirm_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Confirm reset"),
                               QStringLiteral("Are you sure you want to reset the bands to default?"),
                               QMessageBox::Yes | QMessageBox::Cancel, this);
    confirm_->setAttribute(Qt::WA_DeleteOnClose);
    confirm_->setDefaultButton(QMessageBox::Cancel);
    connect(confirm_, &QMessageBox::finished, this, [this](int result) {
        confirm_ = nullptr;
        if (result == QMessageBox::Yes) {
            model_.resetBands();
        }
    });
    confirm_->open();
}

void BandsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
