/*
 * Edits the stored remote control settings and shows what the server reports about itself. The
 * constructor fills the widgets from the settings before connecting any signal, so loading does
 * not count as an edit. An edit then runs through store(), which writes the settings and tells the
 * app's RemoteControl to apply them. The answer comes back separately through statusChanged, which
 * makes showStatus() fetch the text again.
 */
#include "gui/Windows/RemoteControlSettings.hpp"

#include "gui/RemoteControl.hpp"
#include "gui/Tovalis.hpp"
#include "remote/RemoteServer.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

RemoteControlSettings::RemoteControlSettings(Tovalis& app, QWidget* parent)
    : QGroupBox(QStringLiteral("Remote control"), parent)
    , app_(app) {
    auto* layout = new QFormLayout(this);
    const QSettings& settings = *app.settings;
    enabled = new QCheckBox(QStringLiteral("Remote control (SCPI)"));
    enabled->setToolTip(QStringLiteral("Scripts written for LibreVNA's SCPI commands drive this window's "
                                       "instrument and sweep over TCP."));
    enabled->setChecked(settings.value(RemoteControlKeys::Enabled, false).toBool());
    layout->addRow(enabled);
    port = new QSpinBox();
    port->setRange(0, 65535);
    // Qt shows the special text in place of the range's minimum, so port 0 reads "any free" while
    // value() still returns 0.
    port->setSpecialValueText(QStringLiteral("any free"));
    port->setValue(settings.value(RemoteControlKeys::Port, RemoteServer::DEFAULT_PORT).toInt());
    layout->addRow(QStringLiteral("Port"), port);
    address = new QLineEdit(
        settings.value(RemoteControlKeys::Address, QString::fromLatin1(RemoteControlKeys::DefaultAddress))
            .toString());
    address->setToolTip(QStringLiteral("127.0.0.1 serves this computer only; another address lets anyone who "
                                       "can reach it drive the instrument."));
    layout->addRow(QStringLiteral("Listen on"), address);
    status = new QLabel();
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    status->setMaximumWidth(260);
    layout->addRow(status);

    connect(enabled, &QCheckBox::toggled, this, &RemoteControlSettings::store);
    connect(port, &QSpinBox::editingFinished, this, &RemoteControlSettings::store);
    connect(address, &QLineEdit::editingFinished, this, &RemoteControlSettings::store);
    connect(&app.remoteControl(), &RemoteControl::statusChanged, this, &RemoteControlSettings::showStatus);
    // The signal reports later changes, so the present status has to be fetched once here.
    showStatus();
}

void RemoteControlSettings::store() {
    QSettings& settings = *app_.settings;
    const bool changed =
        settings.value(RemoteControlKeys::Enabled, false).toBool() != enabled->isChecked() ||
        settings.value(RemoteControlKeys::Port, RemoteServer::DEFAULT_PORT).toInt() != port->value() ||
        settings.value(RemoteControlKeys::Address, RemoteControlKeys::DefaultAddress).toString() !=
            address->text().trimmed();
    if (!changed) {
        return;
    }
    settings.setValue(RemoteControlKeys::Enabled, enabled->isChecked());
    settings.setValue(RemoteControlKeys::Port, port->value());
    settings.setValue(RemoteControlKeys::Address, address->text().trimmed());
    // apply() is passed no values, so the settings have to be written before it is called.
    app_.remoteControl().apply();
}

void RemoteControlSettings::showStatus() {
    status->setText(app_.remoteControl().status());
}
