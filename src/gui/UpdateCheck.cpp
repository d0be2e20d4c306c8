/*
 * Runs one asynchronous download at a time, parses the answer and compares the release it names
 * with the program's own version. findUpdates() starts the request and two timers; from then on
 * the reply's signals and the timers drive the check from the event loop. A time-out, an HTTP
 * error, an unusable answer and a success all end in conclude(), which drops the reply before it
 * emits any signal. reply_ therefore doubles as the running flag, and code that follows a
 * failConnection() or failData() must not use it. The stored start choice decides whether
 * startup() checks, asks or stays quiet.
 */
#include "gui/UpdateCheck.hpp"

#include "core/About.hpp"
#include "core/Errors.hpp"
#include "core/Logging.hpp"
#include "core/UpdateInfo.hpp"

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSettings>
#include <QWidget>

namespace {

auto logger() {
    return Logging::get("Windows.About");
}

QString programVersion() {
    return QString::fromUtf8(About::VERSION.data(), static_cast<qsizetype>(About::VERSION.size()));
}

// Logged "with traceback": the message, then the failure's kind and text.
void logFailure(const std::string& message, const QString& reason, bool dataError = false) {
    const std::string text = reason.toStdString();
    // ValueError stands for an answer that arrived but cannot be used, IoError for a failure to
    // get one.
    if (dataError) {
        Logging::logException(*logger(), ValueError(text), message + text);
    } else {
        Logging::logException(*logger(), IoError(text), message + text);
    }
}

// open() returns at once, so a caller that needs the answer connects to finished() before calling
// this. The box deletes itself when closed.
void openBox(QMessageBox* box) {
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace

UpdateCheck::UpdateCheck(QSettings& settings, QWidget* mainWindow, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , mainWindow_(mainWindow)
    , network_(new QNetworkAccessManager(this)) {
    // One expiry ends the check, so neither timer may repeat. idleTimer_ is restarted at each sign
    // of progress, while totalTimer_ runs through from the start of the request.
    idleTimer_.setSingleShot(true);
    totalTimer_.setSingleShot(true);
    connect(&idleTimer_, &QTimer::timeout, this,
            [this] { failConnection(false, QStringLiteral("no answer within 3 s (timed out)")); });
    connect(&totalTimer_, &QTimer::timeout, this, [this] {
        failConnection(false, QStringLiteral("the answer took longer than 30 s (timed out)"));
    });
}

UpdateCheck::~UpdateCheck() {
    if (reply_) {
        // abort() emits finished() directly; without the disconnect first, onFinished() would run
        // on an object that is being destroyed.
        reply_->disconnect(this);
        reply_->abort();
    }
}

bool UpdateCheck::checkAtStart() const {
    // An undecided "Ask" reads as false here, the same as "No"; startup() reads the setting itself
    // because it has to tell the two apart.
    return settings_.value(UpdateCheckKeys::CheckForUpdates, "Ask").toString() == "Yes";
}

void UpdateCheck::setCheckAtStart(bool yes) {
    settings_.setValue(UpdateCheckKeys::CheckForUpdates, yes ? "Yes" : "No");
    emit checkAtStartChanged(yes);
}

QString UpdateCheck::location() const {
    const QString fallback =
        QString::fromUtf8(About::VERSION_URL.data(), static_cast<qsizetype>(About::VERSION_URL.size()));
    const QString stored = settings_.value(UpdateCheckKeys::Location, fallback).toString().trimmed();
    // A stored value that is empty or only blanks counts as absent, so clearing the setting brings
    // the built-in location back.
    return stored.isEmpty() ? fallback : stored;
}

void UpdateCheck::startup() {
    const QString choice = settings_.value(UpdateCheckKeys::CheckForUpdates, "Ask").toString();
    // The comparison is exact: a hand-edited "yes" matches neither word and leads to the question.
    if (choice == "Yes") {
        setCheckAtStart(true);
        findUpdates(true);
    } else if (choice != "No") {
        logger()->debug("Starting timer");
        // Passing this as the context cancels the call if the object is destroyed during the
        // delay.
        QTimer::singleShot(ASK_DELAY_MS, this, &UpdateCheck::askAboutUpdates);
    }
}

void UpdateCheck::askAboutUpdates() {
    logger()->debug("Asking about automatic update checks");
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Enable checking for updates?"),
                                QStringLiteral("Would you like Tovalis to check for updates automatically?"),
                                QMessageBox::Yes | QMessageBox::No, mainWindow_);
    connect(box, &QMessageBox::finished, this, [this, box] {
        // standardButton() gives NoButton when no button was recorded as clicked, which lands in
        // the last branch and leaves the question for the next start.
        const QMessageBox::StandardButton answer = box->standardButton(box->clickedButton());
        if (answer == QMessageBox::Yes) {
            setCheckAtStart(true);
            findUpdates();
        } else if (answer == QMessageBox::No) {
            setCheckAtStart(false);
            openBox(new QMessageBox(QMessageBox::Information, QStringLiteral("Checking for updates disabled"),
                                    QStringLiteral("You can check for updates using the \"About\" window."),
                                    QMessageBox::Ok, mainWindow_));
        } else {
            settings_.setValue(UpdateCheckKeys::CheckForUpdates, "Ask");
        }
    });
    openBox(box);
}

void UpdateCheck::findUpdates(bool automatic) {
    if (reply_) {
        logger()->debug("An update check is running already");
        return;
    }
    automatic_ = automatic;
    // Results of the previous check go before the location is tested, so even a check that fails
    // at once leaves no old version or link behind.
    answer_.clear();
    latest_.clear();
    releaseLink_.clear();
    const QString where = location();
    const QUrl url(where, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // An unusable location ends through the same path as a network failure, so listeners still get
    // statusChanged() and finished(). No reply exists yet, which conclude() allows for.
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        outcome_ = Outcome::Running;
        failConnection(false, "not an http or https location: " + where);
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, "Tovalis/" + programVersion());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Our own timers decide; Qt's default transfer time-out would only add a second, longer one.
    request.setTransferTimeout(0);
    reply_ = network_->get(request);
    // Qt would otherwise buffer whatever the server sends, however much.
    reply_->setReadBufferSize(MAX_ANSWER_BYTES + 1);
    // Sending the request starts a fresh wait: 2.5 s to connect and another 2.5 s until the
    // headers arrive both pass, although together they exceed 3 s.
    connect(reply_, &QNetworkReply::requestSent, this, [this] { idleTimer_.start(READ_TIMEOUT_MS); });
    connect(reply_, &QNetworkReply::metaDataChanged, this, &UpdateCheck::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &UpdateCheck::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &UpdateCheck::onFinished);
    idleTimer_.start(CONNECT_TIMEOUT_MS);
    totalTimer_.start(TOTAL_TIMEOUT_MS);
    outcome_ = Outcome::Running;
    // Emitted last, because listeners read isRunning() and outcome() from inside the signal.
    emit statusChanged();
}

void UpdateCheck::onMetaData() {
    // Restarted before the checks below: they may conclude the check, and a restart after that
    // would leave a timer running with no reply.
    idleTimer_.start(READ_TIMEOUT_MS);
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
        const QString reason = reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        failConnection(true, QStringLiteral("HTTP Error %1: %2").arg(status).arg(reason));
        return;
    }
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    // Only a 2xx answer carries the file itself, so the length of a redirect's body does not
    // count. A missing length passes here, and takeAnswer() counts the bytes that really arrive.
    if (status >= 200 && status < 300 && length.isValid() && length.toLongLong() > MAX_ANSWER_BYTES) {
        failData(
            QStringLiteral("the answer announces %1 bytes, more than the %2 an update-check file may have")
                .arg(length.toLongLong())
                .arg(MAX_ANSWER_BYTES));
    }
}

bool UpdateCheck::takeAnswer() {
    while (reply_->bytesAvailable() > 0) {
        // Asks for at most one byte over the limit, which is enough to prove the excess. With
        // 60000 bytes held, up to 5537 more are read; a total of 65537 fails, while exactly 65536
        // is accepted. The size never passes the limit when the loop comes round again, so the
        // argument stays positive.
        answer_ += reply_->read(MAX_ANSWER_BYTES + 1 - answer_.size());
        if (answer_.size() > MAX_ANSWER_BYTES) {
            failData(QStringLiteral("the answer is larger than the %1 bytes an update-check file may have")
                         .arg(MAX_ANSWER_BYTES));
            // failData() has already cleared reply_, so the loop must not test its condition
            // again.
            return false;
        }
    }
    return true;
}

void UpdateCheck::onReadyRead() {
    idleTimer_.start(READ_TIMEOUT_MS);
    takeAnswer();
}

void UpdateCheck::onFinished() {
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested before error(), since Qt reports an HTTP error status as a reply error too and it
    // would then be logged as a URL exception. Without any HTTP response the status reads as 0 and
    // error() decides.
    if (status >= 400) {
        const QString reason = reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        failConnection(true, QStringLiteral("HTTP Error %1: %2").arg(status).arg(reason));
        return;
    }
    if (reply_->error() != QNetworkReply::NoError) {
        failConnection(false, reply_->errorString());
        return;
    }
    // Bytes may still be waiting that no readyRead() has delivered; they are collected before
    // parsing.
    if (takeAnswer()) {
        evaluate();
    }
}

void UpdateCheck::failConnection(bool httpStatus, const QString& reason) {
    if (httpStatus) {
        logFailure("Checking for updates produced an HTTP exception: ", reason);
    } else {
        logFailure("Checking for updates produced a URL exception: ", reason);
    }
    conclude(Outcome::ConnectionError);
}

void UpdateCheck::failData(const QString& reason) {
    logFailure("Checking for updates provided an unparseable file: ", reason, true);
    conclude(Outcome::DataError);
}

void UpdateCheck::evaluate() {
    ReleaseInfo info;
    try {
        info = parse_release_info(std::string_view(answer_.constData(), static_cast<size_t>(answer_.size())));
    } catch (const ValueError& e) {
        failData(QString::fromStdString(e.what()));
        return;
    }
    const Version own(About::VERSION);
    latest_ = QString::fromStdString(info.latest.toString());
    logger()->info("Latest version is {}", info.latest.toString());
    logger()->info("This is {}", own.toString());
    // Strictly greater: an equal or older release counts as up to date.
    if (info.latest > own) {
        logger()->info("New update available: {}!", info.latest.toString());
        if (is_web_location(info.releaseUrl)) {
            releaseLink_ = QUrl(QString::fromStdString(info.releaseUrl), QUrl::StrictMode);
        } else if (!info.releaseUrl.empty()) {
            logger()->warn("The release location is not an http or https link and is not offered: {}",
                           info.releaseUrl);
        }
        // latest_ and releaseLink_ are set by now, because the listeners of conclude() read them.
        // The box follows once the check is closed.
        conclude(Outcome::NewerAvailable);
        showNewRelease();
    } else {
        // Set only on this path, so a failed check leaves the time of the last successful
        // comparison alone.
        lastChecked_ = QDateTime::currentDateTime();
        conclude(Outcome::UpToDate);
    }
}

void UpdateCheck::showNewRelease() {
    QString text = QStringLiteral("There is a new update for Tovalis available!");
    // A check the user did not start names the version and points to the "About" window; any other
    // gets the first sentence alone.
    if (automatic_) {
        text += "\nVersion " + latest_ + "\n\nPress \"About\" to find the update.";
    }
    QWidget* parent = boxParent ? boxParent() : nullptr;
    openBox(new QMessageBox(QMessageBox::Information, QStringLiteral("Updates available"), text,
                            QMessageBox::Ok, parent ? parent : mainWindow_));
}

void UpdateCheck::conclude(Outcome outcome) {
    idleTimer_.stop();
    totalTimer_.stop();
    if (reply_) {
        // reply_ is cleared before the signals go out, so listeners see the check as ended and may
        // start another one. The disconnect keeps late signals of this reply away from the next
        // check.
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        reply->disconnect(this);
        // Queued: conclude() may run inside one of the reply's own signals, where Qt still has
        // work to finish on it.
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        // Posted after the abort, so the reply is aborted first and deleted afterwards.
        reply->deleteLater();
    }
    outcome_ = outcome;
    emit statusChanged();
    emit finished();
}

QString UpdateCheck::statusText() const {
    switch (outcome_) {
    case Outcome::NotChecked:
        return QStringLiteral("Last checked: ");
    case Outcome::Running:
        return QStringLiteral("Checking for updates ...");
    case Outcome::UpToDate:
        return "Last checked: " + lastChecked_.toString("yyyy-MM-dd hh:mm:ss");
    case Outcome::NewerAvailable:
        return QStringLiteral("New version available.");
    case Outcome::ConnectionError:
        return QStringLiteral("Connection error.");
    case Outcome::DataError:
        return QStringLiteral("Data error reading versions.");
    }
    return {};
}
