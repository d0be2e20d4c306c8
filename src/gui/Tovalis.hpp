#pragma once
// The main window: owns the program's state for the whole run.
#include <QMainWindow>

class Tovalis : public QMainWindow {
    Q_OBJECT
public:
    explicit Tovalis(QWidget* parent = nullptr);
    static QString baseTitle();
};
