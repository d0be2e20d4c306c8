#pragma once
// The "Remote control (SCPI)" section of the device settings: on or off, TCP port and listen
// address, and what the server is doing. Every change applies at once.
#include <QGroupBox>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class Tovalis;

class RemoteControlSettings : public QGroupBox {
    Q_OBJECT
public:
    explicit RemoteControlSettings(Tovalis& app, QWidget* parent = nullptr);

    QCheckBox* enabled = nullptr;
    QSpinBox* port = nullptr;
    QLineEdit* address = nullptr;
    QLabel* status = nullptr;

private:
    // Stores the fields and restarts the server with them.
    void store();
    void showStatus();

    Tovalis& app_;
};
