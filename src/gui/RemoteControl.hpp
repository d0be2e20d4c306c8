#pragma once
// The window's SCPI server: scripts drive the window's own instrument session, so the sweep
// controls and the charts show what a script does. Off unless the setting "RemoteControl" is on.
#include "remote/SessionBackend.hpp"

#include <QObject>
#include <QString>
#include <memory>

class RemoteServer;
class Tovalis;

namespace RemoteControlKeys {
inline constexpr char Enabled[] = "RemoteControl";
inline constexpr char Port[] = "RemoteControlPort";
inline constexpr char Address[] = "RemoteControlAddress";
inline constexpr char DefaultAddress[] = "127.0.0.1";
} // namespace RemoteControlKeys

class RemoteControl : public QObject {
    Q_OBJECT

public:
    explicit RemoteControl(Tovalis& app);
    ~RemoteControl() override;

    // Starts, restarts or stops the server as the settings say. The reason when it cannot
    // listen (also shown by status()), else empty.
    QString apply();
    void stop();
    bool listening() const;
    quint16 port() const;
    // One line for the settings window: off, listening where, with or without a client, or why
    // it could not listen.
    QString status() const;

signals:
    void statusChanged();

private:
    Tovalis& app_;
    std::unique_ptr<SessionBackend> backend_;
    std::unique_ptr<RemoteServer> server_;
    QString address_;
    QString error_;
};
