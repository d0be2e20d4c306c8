#pragma once
// Line edits through which frequencies are typed: sweep fields and marker inputs.
#include <QLineEdit>
#include <cstdint>

class QKeyEvent;

class FrequencyInputWidget : public QLineEdit {
    Q_OBJECT
public:
    explicit FrequencyInputWidget(const QString& text = {}, QWidget* parent = nullptr);

    // Programmatic text is shown in the input format; what the user types is left alone.
    void setText(int64_t frequency);
    // A frequency as text (decimal digits or a formatted frequency); text that does not read
    // as one is shown unchanged.
    void setText(const QString& text);

    // Frequencies of the data points on either side, −1 for none.
    int64_t nextFrequency = -1;
    int64_t previousFrequency = -1;
};

// Up and Down step to the neighbouring data point when there is one.
class MarkerFrequencyInputWidget : public FrequencyInputWidget {
    Q_OBJECT
public:
    using FrequencyInputWidget::FrequencyInputWidget;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
