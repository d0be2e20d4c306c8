#pragma once
// The "Device settings" window: the connected device's status, firmware, calibration text
// and features; input validation, data points and IF bandwidth; the screenshot button.
#include <QWidget>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class ScreenshotWindow;
class Tovalis;

namespace DeviceSettingsKeys {
// 0 or 2 (Qt's check states); non-zero means the sweep task rejects implausible values.
inline constexpr char SerialInputValidation[] = "SerialInputValidation";
// The main window validates when the key is absent; the check box shows the same.
inline constexpr bool SerialInputValidationDefault = true;
// Yes/no: a lost instrument is looked for again about once a second.
inline constexpr char ReconnectAutomatically[] = "ReconnectAutomatically";
inline constexpr bool ReconnectAutomaticallyDefault = true;
} // namespace DeviceSettingsKeys

class DeviceSettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit DeviceSettingsWindow(Tovalis& app, QWidget* parent = nullptr);

    // Reads everything afresh from the device.
    void updateFields();
    // Qt's check state: 0 unchecked, 2 checked.
    void updateValidation(int state);
    void captureScreenshot();
    void updateNrDatapoints(int index);
    void updateBandwidth(int index);

    // The last refusal or failure of a change made here; empty when the last one worked.
    QString message() const;

    QLabel* statusLabel = nullptr;
    QLabel* firmwareLabel = nullptr;
    QLabel* calibrationLabel = nullptr;
    QListWidget* featureList = nullptr;
    QPushButton* btnRefresh = nullptr;
    QPushButton* btnCaptureScreenshot = nullptr;
    QCheckBox* chkValidateInputData = nullptr;
    QCheckBox* chkReconnect = nullptr;
    QComboBox* datapoints = nullptr;
    QComboBox* bandwidth = nullptr;
    QLabel* messageLabel = nullptr;
    ScreenshotWindow* screenshotWindow = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool sweepRunning() const;
    // Refills a list with the values, selecting `current`, without firing its change handler.
    static void fillList(QComboBox* list, std::vector<int> values, int current);
    // Puts the list back on `current` without firing its change handler.
    static void selectValue(QComboBox* list, int current);
    void showMessage(const QString& text);

    Tovalis& app_;
};
