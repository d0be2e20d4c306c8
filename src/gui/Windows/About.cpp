/*
 * Builds the window's widgets once in the constructor and afterwards only refreshes their texts.
 * The update part holds no state of its own: button and check box call into the shared
 * UpdateCheck, whose signals come back to redraw the label, the button and the box. A check
 * started elsewhere therefore shows here as well. The firmware label is read from the current
 * device each time the window is shown.
 */
#include "gui/Windows/About.hpp"

#include "core/About.hpp"
#include "core/Hardware/VNA.hpp"
#include "gui/Tovalis.hpp"
#include "gui/UpdateCheck.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* plainLabel(const QString& text = {}) {
    auto* label = new QLabel(text);
    // QLabel guesses the format by default, so text that happens to look like markup would be
    // rendered as such.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

AboutWindow::AboutWindow(Tovalis& app, UpdateCheck& check, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , app_(app)
    , check_(check) {
    setWindowTitle(QStringLiteral("About Tovalis"));
    setWindowIcon(app.icon);

    auto* top = new QHBoxLayout(this);
    iconLabel = new QLabel();
    // The icon is drawn larger than its 48 pixels here; smooth scaling keeps it from blocking.
    iconLabel->setPixmap(QPixmap(QStringLiteral(":/icon_48x48.png"))
                             .scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    iconLabel->setAlignment(Qt::AlignTop);
    top->addWidget(iconLabel);

    auto* column = new QVBoxLayout();
    // The column joins the window's layout before it is filled, so the widgets created without a
    // parent below become children of the window as they are added.
    top->addLayout(column);
    versionLabel = plainLabel("Tovalis version " + Tovalis::version());
    column->addWidget(versionLabel);
    column->addWidget(plainLabel());
    column->addWidget(plainLabel(fromView(About::NOTICE)));
    column->addWidget(plainLabel());
    const QString infoUrl = fromView(About::INFO_URL);
    // The address is escaped both in the attribute and in the visible text, since a character such
    // as & or a quote would otherwise be read as markup.
    infoLinkLabel = new QLabel("For further details, see: <a href=\"" + infoUrl.toHtmlEscaped() + "\">" +
                               infoUrl.toHtmlEscaped() + "</a>");
    infoLinkLabel->setTextFormat(Qt::RichText);
    infoLinkLabel->setOpenExternalLinks(true);
    column->addWidget(infoLinkLabel);
    column->addWidget(plainLabel());
    firmwareLabel = plainLabel(QStringLiteral("NanoVNA Firmware Version: Not connected."));
    column->addWidget(firmwareLabel);

    auto* updateRow = new QHBoxLayout();
    btnCheckForUpdates = new QPushButton(QStringLiteral("Check for updates"));
    connect(btnCheckForUpdates, &QPushButton::clicked, this, [this] { findUpdates(false); });
    updateRow->addWidget(btnCheckForUpdates);
    auto* updateColumn = new QVBoxLayout();
    updateLabel = new QLabel();
    updateLabel->setOpenExternalLinks(true);
    updateColumn->addWidget(updateLabel);
    updateCheckBox = new QCheckBox(QStringLiteral("Check for updates on startup"));
    // Set before the connection below, so showing the stored choice does not write it back. An
    // undecided "Ask" appears as an empty box and stays "Ask" until the user decides.
    updateCheckBox->setChecked(check_.checkAtStart());
    connect(updateCheckBox, &QCheckBox::toggled, this, &AboutWindow::updateSettings);
    updateColumn->addWidget(updateCheckBox);
    updateRow->addLayout(updateColumn);
    column->addLayout(updateRow);

    btnOk = new QPushButton(QStringLiteral("Ok"));
    // This constructor does not set Qt::WA_DeleteOnClose, so close() hides the window and keeps it
    // for the next showing.
    connect(btnOk, &QPushButton::clicked, this, &QWidget::close);
    column->addWidget(btnOk);

    connect(&check_, &UpdateCheck::statusChanged, this, &AboutWindow::showUpdateStatus);
    // Ticking the box stores the choice, which emits this signal again; setChecked() with an
    // unchanged state emits no toggled(), so the round trip ends there.
    connect(&check_, &UpdateCheck::checkAtStartChanged, updateCheckBox, &QCheckBox::setChecked);
    // A check may have started or ended before this window was built, and its signals are not
    // repeated.
    showUpdateStatus();
}

void AboutWindow::updateLabels() {
    const std::shared_ptr<VNA> device = app_.session().device();
    firmwareLabel->setText("NanoVNA Firmware Version: " + QString::fromStdString(device->name) + " v" +
                           QString::fromStdString(device->version.toString()));
}

void AboutWindow::updateSettings() {
    check_.setCheckAtStart(updateCheckBox->isChecked());
}

void AboutWindow::askAboutUpdates() {
    check_.askAboutUpdates();
}

void AboutWindow::findUpdates(bool automatic) {
    check_.findUpdates(automatic);
}

void AboutWindow::showUpdateStatus() {
    const QUrl link = check_.releaseLink();
    // Without a usable link, a newer release falls through to the plain status text "New version
    // available."
    if (check_.outcome() == UpdateCheck::Outcome::NewerAvailable && link.isValid()) {
        updateLabel->setTextFormat(Qt::RichText);
        updateLabel->setText("<a href=\"" + link.toString(QUrl::FullyEncoded).toHtmlEscaped() +
                             "\">New version available</a>.");
    } else {
        // The format is set each time, since the label may still be in rich text from an earlier
        // link.
        updateLabel->setTextFormat(Qt::PlainText);
        updateLabel->setText(check_.statusText());
    }
    // UpdateCheck sets reply_ before announcing a start and clears it before announcing the end,
    // so this disables the button exactly while a request is open.
    btnCheckForUpdates->setEnabled(!check_.isRunning());
}

void AboutWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateLabels();
}

void AboutWindow::keyPressEvent(QKeyEvent* event) {
    // A plain QWidget does not react to Escape as a QDialog does. Accepting the event keeps it
    // from travelling on to the parent.
    if (event->key() == Qt::Key_Escape) {
        hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
