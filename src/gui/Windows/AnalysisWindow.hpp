#pragma once
// "Sweep analysis": picks one of the analyses, runs it on the current sweep on request or
// after every data update.
#include <QMetaObject>
#include <QWidget>

class Analysis;
class QCheckBox;
class QComboBox;
class QPushButton;
class QVBoxLayout;
class Tovalis;

class AnalysisWindow : public QWidget {
    Q_OBJECT
public:
    explicit AnalysisWindow(Tovalis& app, QWidget* parent = nullptr);

    void runAnalysis();
    void updateSelection();
    void toggleAutomaticRun(int state);
    // Whether the window follows every data update.
    bool runsAutomatically() const { return static_cast<bool>(autoRun_); }

    Tovalis& app;
    QComboBox* analysis_list = nullptr;
    // The selected analysis; null until the first selection.
    Analysis* analysis = nullptr;
    QPushButton* btn_run_analysis = nullptr;
    QCheckBox* checkbox_run_automatically = nullptr;
    QVBoxLayout* analysis_layout = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QMetaObject::Connection autoRun_;
};
