#pragma once
// The "About Tovalis" window: program version and notices, the connected device's firmware,
// and the update check (its result, the button that runs it, the choice to run it at start).
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class Tovalis;
class UpdateCheck;

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    AboutWindow(Tovalis& app, UpdateCheck& check, QWidget* parent = nullptr);

    // The firmware label from the current device.
    void updateLabels();
    // The check box's state into "CheckForUpdates".
    void updateSettings();
    void askAboutUpdates();
    void findUpdates(bool automatic = false);

    QLabel* iconLabel = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* infoLinkLabel = nullptr;
    QLabel* firmwareLabel = nullptr;
    QLabel* updateLabel = nullptr;
    QCheckBox* updateCheckBox = nullptr;
    QPushButton* btnCheckForUpdates = nullptr;
    QPushButton* btnOk = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showUpdateStatus();

    Tovalis& app_;
    UpdateCheck& check_;
};
