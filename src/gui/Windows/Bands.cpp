/*
 * Lets the user edit the band plan in a table backed directly by a BandsModel. Text typed for a
 * start or end is judged by frequencyProblem on every change and again by setFrequency when the
 * editor commits, and only a text without a problem reaches the model. New rows are added by the
 * model itself, while deleting and resetting go through the window, which works out the rows or
 * asks first. Message boxes are opened without waiting, so what follows an answer runs from a
 * signal.
 */
#include "gui/Windows/Bands.hpp"

#include "core/Formatting.hpp"
#include "core/Logging.hpp"
#include "core/Settings/Bands.hpp"
#include "gui/Theme.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <functional>
#include <set>

namespace {
auto logger() {
    return Logging::get("Windows.Bands");
}

QString hz(int64_t frequency) {
    return QString::fromStdString(format_frequency_inputs(static_cast<double>(frequency)));
}

// Start and end are typed like the sweep fields ("1.9M", "1900k", "1900000") and checked as
// they are typed; a refused entry leaves the band as it was.
class FrequencyDelegate : public QStyledItemDelegate {
public:
    explicit FrequencyDelegate(BandsWindow& window)
        : QStyledItemDelegate(&window)
        , window_(window) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        auto* editor = new QLineEdit(parent);
        editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Row and column are copied because the index reference need not outlive this call, while
        // the connection below lasts as long as the editor.
        const int row = index.row();
        const int column = index.column();
        // With the editor as context, the connection ends when the view destroys it. An empty
        // problem is passed on too, which lets markField follow a text that has become valid
        // again.
        connect(editor, &QLineEdit::textChanged, editor, [this, editor, row, column](const QString& text) {
            Theme::markField(editor, window_.frequencyProblem(row, column, text));
        });
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // The cast relies on createEditor making nothing but a QLineEdit. Filling in a text also
        // fires textChanged, so the stored value is checked as soon as it appears.
        static_cast<QLineEdit*>(editor)->setText(index.data(Qt::EditRole).toString());
    }

    // Leaves the given model alone and goes through the window, which checks the text once more;
    // the marking while typing does not stop a commit.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        window_.setFrequency(index.row(), index.column(), static_cast<QLineEdit*>(editor)->text());
    }

private:
    BandsWindow& window_;
};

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
    // One delegate serves both columns. The view does not take ownership of it, so the window is
    // its parent.
    auto* frequencies = new FrequencyDelegate(*this);
    bands_table->setItemDelegateForColumn(1, frequencies);
    bands_table->setItemDelegateForColumn(2, frequencies);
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

QString BandsWindow::frequencyProblem(int row, int column, const QString& text) const {
    const std::vector<Band>& plan = model_.bands();
    // The negative test has to come before the cast: row -1, as an invalid index has, would turn
    // into a huge unsigned number.
    if (row < 0 || static_cast<size_t>(row) >= plan.size() || (column != 1 && column != 2)) {
        return QStringLiteral("No such band.");
    }
    const Band& band = plan[static_cast<size_t>(row)];
    const QString name = column == 1 ? QStringLiteral("Start") : QStringLiteral("End");
    const int64_t value = parse_frequency(text);
    if (text.trimmed().isEmpty() || value < 0) {
        return name + ": \"" + text.trimmed() +
               "\" is not a frequency. Type one such as 1.9M, 1900k or 1900000.";
    }
    // Equal limits pass. With an end of 7200000, a start of 7300000 is refused and 7200000 is
    // taken.
    if (column == 1 && band.end > 0 && value > band.end) {
        return "Start " + hz(value) + " lies above the band's end, " + hz(band.end) + ".";
    }
    if (column == 2 && value < band.start) {
        return "End " + hz(value) + " lies below the band's start, " + hz(band.start) + ".";
    }
    return {};
}

bool BandsWindow::setFrequency(int row, int column, const QString& text) {
    const QString problem = frequencyProblem(row, column, text);
    if (!problem.isEmpty()) {
        logger()->warn("Band entry refused: {}", problem.toStdString());
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Band not changed"), problem,
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return false;
    }
    return model_.setData(model_.index(row, column), qlonglong(parse_frequency(text)), Qt::EditRole);
}

void BandsWindow::deleteRows() {
    // A set drops repeats: selected cells in rows 2, 2 and 5 give 5, then 2. The rows are
    // collected before the first removal, since removing changes the selection.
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
    // A second click brings the open question forward instead of stacking another one.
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
        // Cleared first, because the box deletes itself after closing and confirm_ would be left
        // dangling.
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
