#pragma once
// "Manage bands": a table editor for the band plan, with add, delete and reset.
#include <QWidget>

class BandsModel;
class QMessageBox;
class QPushButton;
class QTableView;

class BandsWindow : public QWidget {
    Q_OBJECT
public:
    BandsWindow(BandsModel& model, const QIcon& icon, QWidget* parent = nullptr);

    // Removes every row that holds a selected cell, each once.
    void deleteRows();
    // Asks "Are you sure ..." (without blocking); Yes restores the default plan.
    void resetBands();

    QTableView* bands_table = nullptr;
    QPushButton* btn_add_row = nullptr;
    QPushButton* btn_delete_row = nullptr;
    QPushButton* btn_reset_bands = nullptr;
    // The open confirmation, while it is shown.
    QMessageBox* confirmBox() const { return confirm_; }

    // What is wrong with text typed for a start (column 1) or end (column 2) of a row, empty
    // when it reads as a frequency the row can take. An end of 0 counts as not yet entered.
    QString frequencyProblem(int row, int column, const QString& text) const;
    // Stores a typed start or end, or shows why it was refused; returns whether it was stored.
    bool setFrequency(int row, int column, const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    BandsModel& model_;
    QMessageBox* confirm_ = nullptr;
};
