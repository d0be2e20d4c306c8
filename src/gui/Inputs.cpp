/*
 * Frequencies set by the program are put into the input format before QLineEdit shows them, and in
 * the marker field Up and Down jump to a stored neighbouring frequency instead of editing the
 * text.
 */
#include "Inputs.hpp"

#include "core/Errors.hpp"
#include "core/Formatting.hpp"

#include <QKeyEvent>

FrequencyInputWidget::FrequencyInputWidget(const QString& text, QWidget* parent)
    : QLineEdit(text, parent) {}

void FrequencyInputWidget::setText(int64_t frequency) {
    QLineEdit::setText(QString::fromStdString(format_frequency_inputs(static_cast<double>(frequency))));
}

void FrequencyInputWidget::setText(const QString& text) {
    const std::string utf8 = text.toStdString();
    try {
        QLineEdit::setText(QString::fromStdString(format_frequency_inputs(utf8)));
    } catch (const ValueError&) {
        QLineEdit::setText(text);
    }
}

void MarkerFrequencyInputWidget::keyPressEvent(QKeyEvent* event) {
    const int64_t target = event->key() == Qt::Key_Up     ? nextFrequency
                           : event->key() == Qt::Key_Down ? previousFrequency
                                                          : -1;
    // Up or Down with no neighbour also gives -1 and goes to the base class like any other key.
    if (target == -1) {
        FrequencyInputWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    setText(QString::number(target));
    // Setting text from code does not emit this by itself, so listeners would miss the step.
    emit editingFinished();
}
