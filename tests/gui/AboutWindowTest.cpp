// The About window and the update check against a real HTTP server on 127.0.0.1: the labels
// and boxes of each answer, failures, limits, the window staying responsive, and the choice
// made at first start.
#include "HttpTestServer.hpp"
#include "MainWindowFixture.hpp"
#include "core/Hardware/VNA.hpp"
#include "gui/UpdateCheck.hpp"
#include "gui/Windows/About.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>

namespace {

// Leaves every option but the kind at its default.
SimOptions simOf(SimKind kind) {
    SimOptions o;
    o.kind = kind;
    return o;
}

// Anchored at both ends and with a full date and time, so it does not match the bare "Last
// checked: " shown before the first check.
const QString LAST_CHECKED = QStringLiteral(R"(^Last checked: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)");

// Each test prepares the server's answer, then writes the settings and builds the window through
// windowFor, then presses the button or waits. The windows are locals of the test bodies, so they
// are gone before the server member is destroyed.
class AboutWindowTest : public MainWindowTest {
protected:
    // A main window whose update check asks `location`; `choice` is the stored
    // "CheckForUpdates" (empty: none stored).
    std::unique_ptr<Tovalis> windowFor(const QUrl& location, const QString& choice = QStringLiteral("No")) {
        // The settings have to be in place before the window is built, since a stored "Yes"
        // already starts a check at start. The default choice "No" keeps both that check and the
        // first-start question out of tests that press the button themselves.
        QSettings stored(settingsPath(), QSettings::IniFormat);
        stored.setValue(UpdateCheckKeys::Location, location.toString());
        if (!choice.isEmpty()) {
            stored.setValue(UpdateCheckKeys::CheckForUpdates, choice);
        }
        // Writes the values to the file now, so that they are there when the window is made.
        stored.sync();
        return makeWindow(false, true);
    }
    static AboutWindow* about(Tovalis& w) { return qobject_cast<AboutWindow*>(w.window("about")); }
    // Presses "Check for updates" and waits (generously) for the check to end.
    static bool check(Tovalis& w) {
        about(w)->btnCheckForUpdates->click();
        // qWaitFor runs the event loop while it waits, so the reply can be handled. False means
        // the check was still running after 60 seconds.
        return QTest::qWaitFor([&w] { return !w.updateCheck->isRunning(); }, 60000);
    }
    // Reads through a new QSettings object on each call, so a test sees what the window has stored
    // since.
    QString stored(const char* key) const {
        return QSettings(settingsPath(), QSettings::IniFormat).value(key).toString();
    }

    HttpTestServer server;
};

// One answer of the server and what the user must then see. A check ends with a label, and also
// with a box and possibly a link when a newer release is announced.
struct AnswerCase {
    const char* name;
    int status;
    QByteArray body;
    // A regular expression for the update label's visible text.
    QString label;
    // The box announcing a release: its text, or empty when none may appear.
    QString box;
    // The link the label offers; empty when none.
    QString link;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds the parameter to a fixture that is already a test class; TestWithParam
// would bring in a second ::testing::Test base.
class UpdateAnswers : public AboutWindowTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(UpdateAnswers, LabelBoxAndLink) {
    const AnswerCase& c = GetParam();
    // The answer is set before the window exists, so no request can arrive ahead of it.
    server.answer(c.status, c.body, c.status == 200 ? "OK" : "Not Found");
    auto w = windowFor(server.url());
    AboutWindow* window = about(*w);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->updateLabel->text(), "Last checked: ");
    ASSERT_TRUE(check(*w));

    // The tags are removed from a copy of the text, so the anchored expressions see what the user
    // reads, whether or not the label holds a link.
    EXPECT_TRUE(QRegularExpression(c.label)
                    .match(window->updateLabel->text().remove(QRegularExpression("<[^>]*>")))
                    .hasMatch())
        << window->updateLabel->text().toStdString();
    QMessageBox* box = findBox(*w, "Updates available");
    if (c.box.isEmpty()) {
        EXPECT_EQ(box, nullptr);
        // Also rules out a box under some other title, such as one reporting an error.
        EXPECT_EQ(visibleBoxes(*w), 0);
    } else {
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), c.box);
        // Over the About window, not the main window.
        EXPECT_EQ(box->parentWidget(), window);
    }
    if (c.link.isEmpty()) {
        EXPECT_FALSE(window->updateLabel->text().contains("href"))
            << window->updateLabel->text().toStdString();
    } else {
        EXPECT_EQ(window->updateLabel->textFormat(), Qt::RichText);
        // The location stands inside HTML, so an & in it must appear as &amp;; the
        // NewerInDoubleQuotes case has such a link.
        EXPECT_TRUE(window->updateLabel->text().contains("href=\"" + c.link + "\""))
            << window->updateLabel->text().toStdString();
        EXPECT_TRUE(window->updateLabel->openExternalLinks());
    }
    // The button must come back after failures as well as after success, or the user could not try
    // again.
    EXPECT_TRUE(window->btnCheckForUpdates->isEnabled());
    // Saves a picture of the window when the environment variable names a directory. The short
    // wait lets the window be laid out and painted first.
    if (const QByteArray dir = qgetenv("TOVALIS_RENDER_DIR"); !dir.isEmpty()) {
        window->show();
        QTest::qWait(100);
        window->grab().save(QString::fromLocal8Bit(dir) + "/about-" + c.name + ".png");
    }
    // Exactly one request for one press, so an error answer is not followed by another attempt.
    ASSERT_EQ(server.userAgents.size(), 1);
    EXPECT_EQ(server.userAgents.front(), "Tovalis/0.3.7");
}

const QString NEWER_TEXT = QStringLiteral("There is a new update for Tovalis available!");

// NotFound carries a newer version in its body, yet the status decides and the body is not used.
// OversizedAnswer starts with a good version line, but 200 KiB of filler takes it over the size
// limit and the whole answer is rejected. Text without a usable version counts as a completed
// check with nothing new. When the release location is not a web address the update is still
// announced, just without a link.
INSTANTIATE_TEST_SUITE_P(
    Server, UpdateAnswers,
    ::testing::Values(
        AnswerCase{
            "NewerInSingleQuotes", 200,
            "# Tovalis releases\nVERSION = '0.3.8'\nRELEASE_URL = 'https://example.org/releases/0.3.8'\n",
            "^New version available\\.$", NEWER_TEXT, "https://example.org/releases/0.3.8"},
        AnswerCase{"NewerInDoubleQuotes", 200,
                   "VERSION = \"0.3.8\"\r\nRELEASE_URL = \"http://example.org/r?v=0.3.8&x=1\"\r\n",
                   "^New version available\\.$", NEWER_TEXT, "http://example.org/r?v=0.3.8&amp;x=1"},
        AnswerCase{
            "Same", 200, "VERSION = '0.3.7'\nRELEASE_URL = 'https://example.org/'\n", LAST_CHECKED, {}, {}},
        AnswerCase{"Beta", 200, "VERSION = '0.3.7-beta'\n", LAST_CHECKED, {}, {}},
        AnswerCase{"NoVersionLine", 200, "Nothing to see here\n", LAST_CHECKED, {}, {}},
        AnswerCase{"VersionThatDoesNotParse", 200, "VERSION = 'next'\n", LAST_CHECKED, {}, {}},
        AnswerCase{
            "NotText", 200, "VERSION = '0.3.8'\n\xFF\xFE\x80\n", "^Data error reading versions\\.$", {}, {}},
        AnswerCase{"NotFound", 404, "VERSION = '0.3.8'\n", "^Connection error\\.$", {}, {}},
        AnswerCase{"ServerError", 500, "", "^Connection error\\.$", {}, {}},
        AnswerCase{"OversizedAnswer",
                   200,
                   QByteArray("VERSION = '0.3.8'\n") + QByteArray(200 * 1024, 'x'),
                   "^Data error reading versions\\.$",
                   {},
                   {}},
        AnswerCase{"ReleaseLinkNotOnTheWeb",
                   200,
                   "VERSION = '0.3.8'\nRELEASE_URL = 'javascript:alert(1)'\n",
                   "^New version available\\.$",
                   NEWER_TEXT,
                   {}},
        AnswerCase{"ReleaseLinkToAFile",
                   200,
                   "VERSION = '0.3.8'\nRELEASE_URL = 'file:///etc/passwd'\n",
                   "^New version available\\.$",
                   NEWER_TEXT,
                   {}}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(AboutWindowTest, RefusedConnectionIsAConnectionError) {
    auto w = windowFor(HttpTestServer::refusingUrl());
    ASSERT_TRUE(check(*w));
    EXPECT_EQ(about(*w)->updateLabel->text(), "Connection error.");
    EXPECT_EQ(visibleBoxes(*w), 0);
}

TEST_F(AboutWindowTest, LocationThatIsNotHttpIsNotFetched) {
    // A location of another scheme ends in the same label as a network failure. Each pass builds
    // its own window, because the location is stored before the window is made.
    for (const QUrl& location : {QUrl("file:///etc/hostname"), QUrl("ftp://127.0.0.1/VERSION.txt")}) {
        auto w = windowFor(location);
        ASSERT_TRUE(check(*w));
        EXPECT_EQ(about(*w)->updateLabel->text(), "Connection error.") << location.toString().toStdString();
    }
}

TEST_F(AboutWindowTest, EndlessAnswerIsCutAtTheLimit) {
    server.endless();
    auto w = windowFor(server.url());
    ASSERT_TRUE(check(*w));
    // Going over the limit counts as bad data, not as a lost connection, just as for the oversized
    // answer of fixed length.
    EXPECT_EQ(about(*w)->updateLabel->text(), "Data error reading versions.");
    EXPECT_EQ(findBox(*w, "Updates available"), nullptr);
    // The reply was dropped: the server sees the connection close, far below its own bound.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.endlessEnded; }, 30000));
    // The bound is loose on purpose: buffers between the two ends let the server send more than
    // the client reads. It only has to show that the transfer was cut.
    EXPECT_LT(server.endlessBytesSent, 64 * 1024 * 1024);
}

TEST_F(AboutWindowTest, SilentServerTimesOutWhileTheWindowStaysResponsive) {
    server.neverAnswer();
    auto w = windowFor(server.url());
    AboutWindow* window = about(*w);
    int ticks = 0;
    QTimer ticker;
    // The timer can fire only while the event loop runs, so its count shows whether the check
    // blocks the window.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);

    window->btnCheckForUpdates->click();
    // The press returned before any answer: the check runs on in the background.
    EXPECT_TRUE(w->updateCheck->isRunning());
    EXPECT_EQ(window->updateLabel->text(), "Checking for updates ...");
    EXPECT_FALSE(window->btnCheckForUpdates->isEnabled());
    // Taken after the press, so that the ticks compared below all fall into the wait for the
    // timeout.
    const int ticksAtStart = ticks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->updateCheck->isRunning(); }, 60000));
    // The event loop kept running the timer all the while.
    EXPECT_GT(ticks - ticksAtStart, 10);
    EXPECT_EQ(window->updateLabel->text(), "Connection error.");
    EXPECT_TRUE(window->btnCheckForUpdates->isEnabled());
    // The timeout is final: the request is not repeated.
    EXPECT_EQ(server.userAgents.size(), 1);
}

TEST_F(AboutWindowTest, CheckAtStartWhenChosenAnnouncesWithTheVersion) {
    server.answer(200, "VERSION = '0.4.0'\nRELEASE_URL = 'https://example.org/0.4.0'\n");
    auto w = windowFor(server.url(), "Yes");
    EXPECT_TRUE(about(*w)->updateCheckBox->isChecked());
    EXPECT_EQ(stored(UpdateCheckKeys::CheckForUpdates), "Yes");
    // Nothing is pressed here; the stored "Yes" alone must lead to the box.
    ASSERT_TRUE(QTest::qWaitFor([&] { return findBox(*w, "Updates available") != nullptr; }, 60000));
    // The box from a check at start names the version and sends the user to the About window.
    // After a press in that window the text is the first line alone, as the link is already in
    // view.
    EXPECT_EQ(
        findBox(*w, "Updates available")->text(),
        "There is a new update for Tovalis available!\nVersion 0.4.0\n\nPress \"About\" to find the update.");
    EXPECT_TRUE(about(*w)->updateLabel->text().contains("href=\"https://example.org/0.4.0\""));
    EXPECT_EQ(findBox(*w, "Enable checking for updates?"), nullptr);
}

TEST_F(AboutWindowTest, NoCheckAndNoQuestionWhenDeclined) {
    server.answer(200, "VERSION = '0.4.0'\n");
    auto w = windowFor(server.url(), "No");
    EXPECT_FALSE(about(*w)->updateCheckBox->isChecked());
    // Proving that nothing happens needs a wait past the moment the question would appear, here by
    // one second. The server offers 0.4.0, so an unwanted check would show up as a box and as a
    // request.
    QTest::qWait(UpdateCheck::ASK_DELAY_MS + 1000);
    EXPECT_EQ(visibleBoxes(*w), 0);
    EXPECT_TRUE(server.userAgents.isEmpty());
    EXPECT_EQ(about(*w)->updateLabel->text(), "Last checked: ");
}

struct FirstStartCase {
    const char* name;
    QString stored; // "CheckForUpdates" before start; empty: absent
    bool answerYes;
};

void PrintTo(const FirstStartCase& c, std::ostream* os) {
    *os << c.name;
}

// The stored choice before the start and the button pressed are the two inputs; the steps up to
// the question are the same for all cases.
class FirstStart : public AboutWindowTest, public ::testing::WithParamInterface<FirstStartCase> {};

TEST_P(FirstStart, AsksOnceShortlyAfterStartAndStoresTheAnswer) {
    const FirstStartCase& c = GetParam();
    server.answer(200, "VERSION = '0.3.7'\n");
    auto w = windowFor(server.url(), c.stored);
    // Not at once: from the event loop, about two seconds later.
    EXPECT_EQ(findBox(*w, "Enable checking for updates?"), nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return findBox(*w, "Enable checking for updates?") != nullptr; }, 60000));
    QMessageBox* question = findBox(*w, "Enable checking for updates?");
    EXPECT_EQ(question->text(), "Would you like Tovalis to check for updates automatically?");
    EXPECT_EQ(question->parentWidget(), w.get());
    // Nothing may be sent before the user has agreed.
    EXPECT_TRUE(server.userAgents.isEmpty());

    // Yes stores the choice and starts a check at once; No stores it and shows a hint instead. The
    // box is fetched by title beforehand because the hint is a second box.
    question->button(c.answerYes ? QMessageBox::Yes : QMessageBox::No)->click();
    if (c.answerYes) {
        EXPECT_EQ(stored(UpdateCheckKeys::CheckForUpdates), "Yes");
        EXPECT_TRUE(about(*w)->updateCheckBox->isChecked());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->updateCheck->isRunning(); }, 60000));
        EXPECT_EQ(server.userAgents.size(), 1);
        // The server reports 0.3.7, the program's own version, so the check ends with the date and
        // no announcement.
        EXPECT_TRUE(QRegularExpression(LAST_CHECKED).match(about(*w)->updateLabel->text()).hasMatch());
    } else {
        EXPECT_EQ(stored(UpdateCheckKeys::CheckForUpdates), "No");
        EXPECT_FALSE(about(*w)->updateCheckBox->isChecked());
        QMessageBox* hint = findBox(*w, "Checking for updates disabled");
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->text(), "You can check for updates using the \"About\" window.");
        EXPECT_TRUE(server.userAgents.isEmpty());
    }
}

// "Ask" and an unknown value such as "maybe" are treated like a missing one: the question comes
// up, and the answer replaces what was stored.
INSTANTIATE_TEST_SUITE_P(
    Choices, FirstStart,
    ::testing::Values(FirstStartCase{"AbsentYes", {}, true}, FirstStartCase{"AbsentNo", {}, false},
                      FirstStartCase{"AskNo", "Ask", false}, FirstStartCase{"MalformedYes", "maybe", true}),
    [](const ::testing::TestParamInfo<FirstStartCase>& info) { return std::string(info.param.name); });

TEST_F(AboutWindowTest, CheckBoxStoresTheChoice) {
    // The window starts with "No" stored, so the first click switches checking on and the second
    // switches it off. Each click reaches the settings without the window being closed.
    auto w = windowFor(server.url());
    QCheckBox* box = about(*w)->updateCheckBox;
    box->click();
    EXPECT_EQ(stored(UpdateCheckKeys::CheckForUpdates), "Yes");
    box->click();
    EXPECT_EQ(stored(UpdateCheckKeys::CheckForUpdates), "No");
}

TEST_F(AboutWindowTest, LocationDefaultsToTheBuildSetting) {
    auto w = makeWindow();
    EXPECT_EQ(w->updateCheck->location(), TOVALIS_VERSION_URL);
    // The temporary QSettings is destroyed at the end of this statement and writes its change out
    // then, before the second window reads the location.
    QSettings(settingsPath(), QSettings::IniFormat)
        .setValue(UpdateCheckKeys::Location, "http://127.0.0.1:1/v");
    auto again = makeWindow();
    EXPECT_EQ(again->updateCheck->location(), "http://127.0.0.1:1/v");
}

TEST_F(AboutWindowTest, VersionFirmwareAndClosing) {
    auto w = makeWindow();
    AboutWindow* window = about(*w);
    EXPECT_EQ(window->windowTitle(), "About Tovalis");
    EXPECT_EQ(window->versionLabel->text(), "Tovalis version 0.3.7");
    EXPECT_FALSE(w->icon.isNull());
    EXPECT_EQ(window->iconLabel->pixmap().size(), QSize(128, 128));
    EXPECT_TRUE(window->infoLinkLabel->text().contains(TOVALIS_INFO_URL));
    EXPECT_EQ(window->firmwareLabel->text(), "NanoVNA Firmware Version: Not connected.");
    QPushButton* aboutButton = nullptr;
    // The button is looked up by its caption, so changing that text breaks this test.
    for (QPushButton* button : w->findChildren<QPushButton*>()) {
        if (button->text() == "About ...") {
            aboutButton = button;
        }
    }
    ASSERT_NE(aboutButton, nullptr);
    EXPECT_TRUE(aboutButton->isEnabled());
    aboutButton->click();
    EXPECT_TRUE(window->isVisible());
    // Opening the window refreshes the label: it read "Not connected." when built and now shows
    // the placeholder device's name and version.
    EXPECT_EQ(window->firmwareLabel->text(), "NanoVNA Firmware Version: VNA v0.0.0");
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());

    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H4));
    offerPort(*w, sim);
    w->connect_device();
    // Connecting goes on after connect_device returns, so the firmware version is read once the
    // window is idle again.
    ASSERT_TRUE(waitForIdle(*w));
    // Shown again through display_window because the label takes the new device's version when the
    // window is opened.
    w->display_window("about");
    EXPECT_EQ(window->firmwareLabel->text(), "NanoVNA Firmware Version: NanoVNA-H4 v1.2.52");
    if (const QByteArray dir = qgetenv("TOVALIS_RENDER_DIR"); !dir.isEmpty()) {
        QTest::qWait(100);
        window->grab().save(QString::fromLocal8Bit(dir) + "/about.png");
    }
    window->btnOk->click();
    EXPECT_FALSE(window->isVisible());
}

} // namespace
