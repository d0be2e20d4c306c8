#pragma once
// The update check: fetches the update-check file without blocking the user interface,
// compares the latest release with this program's version and tells the user. It also owns
// the start behaviour (check at once, or ask once shortly after start), so that works
// whether or not the About window, which shows the result, exists yet.
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QSettings;
class QWidget;

namespace UpdateCheckKeys {
// "Yes", "No" or "Ask"; any other value counts as "Ask".
inline constexpr char CheckForUpdates[] = "CheckForUpdates";
// Where the update-check file is fetched from; the build's update location when absent.
inline constexpr char Location[] = "UpdateCheckUrl";
} // namespace UpdateCheckKeys

class UpdateCheck : public QObject {
    Q_OBJECT
public:
    // Connecting, and every wait for more of the answer.
    static constexpr int CONNECT_TIMEOUT_MS = 3000;
    static constexpr int READ_TIMEOUT_MS = 3000;
    // A server that keeps trickling bytes must not keep the check open for ever.
    static constexpr int TOTAL_TIMEOUT_MS = 30000;
    // The file holds a few short lines; anything larger is not that file.
    static constexpr qint64 MAX_ANSWER_BYTES = qint64{64} * 1024;
    // The question at first start comes this long after start.
    static constexpr int ASK_DELAY_MS = 2000;

    enum class Outcome { NotChecked, Running, UpToDate, NewerAvailable, ConnectionError, DataError };

    // Message boxes appear over mainWindow (the question) or over boxParent() (the news of
    // a release).
    UpdateCheck(QSettings& settings, QWidget* mainWindow, QObject* parent = nullptr);
    ~UpdateCheck() override;
    UpdateCheck(const UpdateCheck&) = delete;
    UpdateCheck& operator=(const UpdateCheck&) = delete;

    // Once, when the program starts: "Yes" checks at once, "No" does nothing, anything else
    // asks the user ASK_DELAY_MS later.
    void startup();
    // The question whether to check at every start; non-blocking.
    void askAboutUpdates();
    // Starts a check unless one is running; returns at once. `automatic` only changes the
    // wording of the box that announces a newer release.
    void findUpdates(bool automatic = false);

    bool checkAtStart() const;
    // Stores "Yes" or "No".
    void setCheckAtStart(bool yes);
    QString location() const;

    bool isRunning() const { return reply_ != nullptr; }
    Outcome outcome() const { return outcome_; }
    // The update label's text: "Last checked: ...", "Connection error.", ...
    QString statusText() const;
    // The release page of a newer release, when the file gave a web location for it.
    QUrl releaseLink() const { return releaseLink_; }
    QString latestVersion() const { return latest_; }

    // The widget the "Updates available" box appears over; the main window when unset or null.
    std::function<QWidget*()> boxParent;

signals:
    void statusChanged();
    void checkAtStartChanged(bool yes);
    // A check ended, whatever its outcome.
    void finished();

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    // Takes what the reply holds, within the size limit; false once the limit is passed.
    bool takeAnswer();
    void conclude(Outcome outcome);
    // An HTTP error status, or any other failure to get the answer.
    void failConnection(bool httpStatus, const QString& reason);
    void failData(const QString& reason);
    void evaluate();
    void showNewRelease();

    QSettings& settings_;
    QWidget* mainWindow_;
    QNetworkAccessManager* network_;
    QNetworkReply* reply_ = nullptr;
    QTimer idleTimer_;
    QTimer totalTimer_;
    QByteArray answer_;
    bool automatic_ = false;
    Outcome outcome_ = Outcome::NotChecked;
    QDateTime lastChecked_;
    QString latest_;
    QUrl releaseLink_;
};
