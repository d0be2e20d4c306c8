#pragma once
// The base of every analysis: reads the main window's current sweep, shows its figures in a
// form of its own and may move the main window's markers onto what it found.
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <utility>

class QWidget;
class Tovalis;

// A horizontal separator line between form sections.
class QHLine : public QFrame {
    Q_OBJECT
public:
    explicit QHLine(QWidget* parent = nullptr);
};

class Analysis : public QObject {
    Q_OBJECT
public:
    explicit Analysis(Tovalis& app, QObject* parent = nullptr);
    ~Analysis() override;
    Analysis(const Analysis&) = delete;
    Analysis& operator=(const Analysis&) = delete;

    // The form, for the analysis window to embed.
    QWidget* widget() const { return _widget.data(); }
    virtual void runAnalysis() {}
    // Clears the result fields.
    virtual void reset() {}
    // (dB per octave, dB per decade) between two points of the current S21 sweep; (0, 0) for
    // one point twice, NaN for two points at one frequency.
    std::pair<double, double> calculateRolloff(int location1, int location2) const;

protected:
    // Marker `index` (0: the first) to the frequency, then its input to the given text. A
    // marker the main window does not have is left out.
    void moveMarker(int index, int64_t frequency, const QString& inputText);

    Tovalis& app;
    // Owned; it lives inside the analysis window's layout while shown.
    QPointer<QWidget> _widget;
};
