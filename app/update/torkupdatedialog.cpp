/*
 * Runs the update wizard as a state machine behind one Next button: log in, check the server's
 * catalogue, download into a new folder, then restart with the new version. wizardNextStep picks
 * the action from m_state, while the catalogue's completion signals move the state on. The user
 * name, password and catalogue file name kept from the check serve the later steps. Failures end
 * in a state that leaves only the cancel button, except a rejected login, which returns to the
 * start.
 */
#include "app/update/torkupdatedialog.h"

#include "app/network/downloadsafety.h"
#include "app/network/torkcatalog.h"
#include "app/prompt/torkprompt.h"
#include "project/config/configvariables.h"
#include "project/files/filehelpers.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

const char *const kCatalogSuffix = "-Catalog.torkctl";

QString value(const char *name)
{
    return configValue(QLatin1String(name));
}

} // namespace

// Both settings must contain more than blanks; a prefix without an address, or the reverse, counts
// as not configured.
bool updatesConfigured()
{
    return !value("UpdateUserPrefix").trimmed().isEmpty() && !value("UpdateUrl").trimmed().isEmpty();
}

TorkUpdateDialog::TorkUpdateDialog(QWidget *parent) : QDialog(parent)
{
    m_userPrefix = value("UpdateUserPrefix");

    m_userNameLabel = new QLabel(tr("User Name"), this);
    m_passwordLabel = new QLabel(tr("Password"), this);
    m_userNameEdit = new QLineEdit(this);
    m_userNameEdit->setObjectName(QStringLiteral("lineEditUserName"));
    m_userNameEdit->setMaxLength(30);
    m_passwordEdit = new QLineEdit(this);
    m_passwordEdit->setObjectName(QStringLiteral("lineEditPassword"));
    m_passwordEdit->setMaxLength(30);
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_nextButton = new QPushButton(tr("Check for Updates"), this);
    m_nextButton->setObjectName(QStringLiteral("pushButtonNext"));
    m_nextButton->setDefault(true);
    // The same button serves each step; only its text and m_state change.
    connect(m_nextButton, &QPushButton::clicked, this, &TorkUpdateDialog::wizardNextStep);
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("pushButtonCancel"));
    m_cancelButton->setDefault(false);
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &TorkUpdateDialog::wizardCanceled);
    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("plainTextEditLog"));
    m_log->setReadOnly(true);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    // onDownloadProgressUpdate delivers whole percentages, so the range ends at 100.
    m_progressBar->setMaximum(100);
    m_progressBar->hide();

    auto *grid = new QGridLayout();
    grid->addWidget(m_userNameLabel, 0, 0);
    grid->addWidget(m_userNameEdit, 0, 1);
    grid->addWidget(m_passwordLabel, 1, 0);
    grid->addWidget(m_passwordEdit, 1, 1);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(m_nextButton);
    buttons->addWidget(m_cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_log);
    layout->addWidget(m_progressBar);
    layout->addLayout(buttons);

    setWindowTitle(tr("Check For Updates - ") + m_userPrefix);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);

    m_urlOpener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    // The detached process outlives the local QProcess object. It gets this process's ID in its
    // environment, next to the inherited variables.
    m_starter = [](const QString &program, const QStringList &arguments) {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TORKWIN_PARENT_PID"), QString::number(QCoreApplication::applicationPid()));
        process.setProcessEnvironment(env);
        return process.startDetached();
    };

    setStatus(tr("Current application: %1 %2 (AppID %3)\n%4\n")
                  .arg(value("AppTitle"), value("AppVersion"), value("UpdateUserPrefix"), value("OrganizationName")));
    setStatus(tr("Please enter your update user name and password, then press \"Check for Updates\"."));
    m_state = Login;
}

QString TorkUpdateDialog::programFolder() const
{
    return QDir(value("AppExeDir")).absolutePath();
}

void TorkUpdateDialog::setStatus(QString status)
{
    m_log->appendPlainText(status);
    m_log->moveCursor(QTextCursor::End);
    m_log->ensureCursorVisible();
}

// Final for this dialog: wizardNextStep ignores Failed and the Next button is hidden, so the user
// can only close and open the wizard anew.
void TorkUpdateDialog::showFailure(const QString &text)
{
    m_state = Failed;
    setStatus(text);
    m_cancelButton->setEnabled(true);
    m_nextButton->hide();
    m_nextButton->setDefault(false);
}

// Moving to ReadyToDownload makes the next press of the same button start the installation instead
// of another check.
void TorkUpdateDialog::offerDownload(const QString &text)
{
    setStatus(text);
    m_nextButton->setText(tr("Download"));
    m_nextButton->setEnabled(true);
    m_cancelButton->setEnabled(true);
    m_state = ReadyToDownload;
}

// Going back to Login makes the next press run startCheck again, which builds a fresh catalogue
// with the newly typed data.
void TorkUpdateDialog::askLoginAgain(const QString &text)
{
    setStatus(text);
    m_userNameEdit->setEnabled(true);
    m_passwordEdit->setEnabled(true);
    m_passwordEdit->setFocus();
    m_nextButton->setEnabled(true);
    m_nextButton->setText(tr("Check for Updates"));
    m_state = Login;
}

void TorkUpdateDialog::wizardNextStep()
{
    // Checking, Failed and Closed have no next step, so a press in those states does nothing.
    switch (m_state) {
    case Login:
        startCheck();
        break;
    case ReadyToDownload:
        startInstallation();
        break;
    case Installed:
        restart();
        break;
    default:
        break;
    }
}

void TorkUpdateDialog::startCheck()
{
    // Locked while the check runs, so the fields keep showing the data being checked;
    // askLoginAgain and the early return below unlock them.
    m_userNameEdit->setEnabled(false);
    m_passwordEdit->setEnabled(false);
    m_nextButton->setEnabled(false);

    const QString user = m_userNameEdit->text();
    const QString password = m_passwordEdit->text();
    // The user name becomes part of a file name and of the server path.
    if (user.isEmpty() || password.isEmpty() || !isSafeDataName(m_userPrefix + user)) {
        // m_state is still Login here, so the user can correct the input and press the button
        // again.
        setStatus(tr("Login required. Please enter a valid user name and password."));
        m_userNameEdit->setEnabled(true);
        m_passwordEdit->setEnabled(true);
        m_nextButton->setEnabled(true);
        m_cancelButton->setEnabled(true);
        return;
    }

    m_state = Checking;
    // Kept as members because the completion handler needs the name and password of this request
    // to find and read the installed catalogue.
    m_userName = user;
    m_password = password;
    QString url = value("UpdateUrl");
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    // With UpdateUrl "base/up", prefix "T-" and user "u1" the file name is "T-u1-Catalog.torkctl"
    // and the full URL "base/up/T-u1-Catalog.torkctl". The slash is added only when the setting
    // lacks it.
    const QString fileName = m_userPrefix + m_userName + QLatin1String(kCatalogSuffix);
    url += fileName;

    if (m_catalog)
        m_catalog->deleteLater();
    // The login data goes in through the constructor, so each attempt needs a new object. The
    // previous one is released once control is back in the event loop.
    m_catalog = new TorkCatalog(this, m_userPrefix + m_userName, m_password);
    // The optional hook runs before initialize, so its changes apply from the first request.
    if (m_catalogSetup)
        m_catalogSetup(m_catalog);
    // Connected before initialize, so that status texts and a result sent during that call are not
    // missed.
    connect(m_catalog, &TorkCatalog::statusChanged, this, &TorkUpdateDialog::setStatus);
    connect(m_catalog, &TorkCatalog::catalogInitializationCompleted, this,
            &TorkUpdateDialog::catalogInitializationCompleted);
    if (!m_catalog->initialize(url, fileName))
        showFailure(tr("Could not create temporary folder for update files. Please contact technical support."));
}

void TorkUpdateDialog::catalogInitializationCompleted(bool success, QString errorStr, bool isAuthenticationError)
{
    // A result that arrives after the dialog was closed must not change its state or widgets
    // again.
    if (m_state == Closed)
        return;
    if (success && m_catalog) {
        m_catalogFileName = m_userPrefix + m_userName + QLatin1String(kCatalogSuffix);
        // Stays true when there is no installed catalogue or it can't be read, so the download is
        // then offered as new. Only a readable local catalogue that does not differ gives false;
        // the test is for any difference, not for a higher version number.
        bool newer = true;
        const QString local = programFolder() + QLatin1Char('/') + m_catalogFileName;
        if (QFileInfo(local).isFile()) {
            TorkCatalog installed(nullptr, m_userPrefix + m_userName, m_password);
            if (installed.loadCatalogFile(local, false))
                newer = installed.differsFrom(*m_catalog);
        }
        m_latestVersion = m_catalog->versionText();
        // An empty version text ends in failure even when the catalogue loaded, because the
        // version names the new folder in prepareFolder.
        setStatus(tr("\nLatest application version available: \n%1\n").arg(m_latestVersion));
        if (m_latestVersion.isEmpty())
            showFailure(tr("Failed to read update data. Please contact technical support."));
        else if (newer)
            offerDownload(tr("Download this version?"));
        else
            offerDownload(tr("Your application is up to date. Do you want to download the application files anyway?"));
        return;
    }
    // Tested before the authentication flag: without an error text the result is treated as a
    // connection problem, and the login is not offered again.
    if (errorStr.isEmpty()) {
        showFailure(tr("Could not check for new updates. Please check your Internet connection, then close this "
                       "application and start it again. If the error persists, please contact technical support."));
    } else if (isAuthenticationError) {
        askLoginAgain(errorStr);
    } else {
        showFailure(tr("Could not check for new updates: ") + errorStr);
    }
}

// Creates the version's folder below `parent` and puts the catalogue into it. `folder` is set even
// when false is returned, so callers may use it only after true.
bool TorkUpdateDialog::prepareFolder(const QString &parent, QString &folder)
{
    // The version text comes from the server: it may name one folder only.
    const QString name = uniqueFolderName(parent, safeFolderName(m_latestVersion, QStringLiteral("Torkwin update")));
    folder = QDir(parent).absoluteFilePath(name);
    if (!QDir(parent).mkdir(name))
        return false;
    // Stored under the name that the check looks for in the program folder, so a version running
    // from here can compare itself with the server for the same user name.
    return m_catalog->writeCatalogFile(folder + QLatin1Char('/') + m_catalogFileName);
}

void TorkUpdateDialog::startInstallation()
{
    if (!m_catalog)
        return;
    // m_state remains ReadyToDownload during the download; the disabled button is what prevents a
    // second start.
    m_nextButton->setEnabled(false);
    m_cancelButton->setEnabled(true);

    QString folder;
    // The new version goes beside the running one: a program in /opt/tork/v1 gets its new folder
    // in /opt/tork.
    QDir parentDir(programFolder());
    const bool hasParent = parentDir.cdUp();
    const QString tried = hasParent ? parentDir.absolutePath() : programFolder();
    // The order of the tests matters: prepareFolder creates things on disk and so runs only once
    // the parent is known to be a folder.
    bool ready = hasParent && QFileInfo(tried).isDir() && prepareFolder(tried, folder);
    if (!ready) {
        // Reached when the parent can't be used or written to. The user chooses another one,
        // starting from the folder just tried; an empty answer means the choice was cancelled.
        const QString picked =
            torkPrompt().getExistingDirectory(this, tr("Select parent folder for new application directory"), tried);
        if (picked.isEmpty()) {
            showFailure(QStringLiteral("Error: No parent installation folder selected."));
            return;
        }
        if (!prepareFolder(picked, folder)) {
            showFailure(QStringLiteral("Error occurred during update. Could not copy the application files to new "
                                       "location."));
            return;
        }
    }
    // UniqueConnection keeps one connection per signal even if this method runs again for the same
    // catalogue; otherwise the result would be handled twice.
    connect(m_catalog, &TorkCatalog::catalogInstallCompleted, this, &TorkUpdateDialog::catalogInstallCompleted,
            Qt::UniqueConnection);
    connect(m_catalog, &TorkCatalog::downloadProgress, this, &TorkUpdateDialog::onDownloadProgressUpdate,
            Qt::UniqueConnection);
    m_catalog->startInstall(folder);
}

void TorkUpdateDialog::onDownloadProgressUpdate(qlonglong downloaded, qlonglong total)
{
    // A total of 0 would divide by zero, so the bar then keeps its value. The 64-bit product
    // matters: 50,000,000 of 200,000,000 bytes gives 25, but 50,000,000 * 100 no longer fits into
    // 32 bits.
    if (total != 0)
        m_progressBar->setValue(int(qint64(downloaded) * 100 / qint64(total)));
    if (m_progressBar->isHidden())
        m_progressBar->show();
}

void TorkUpdateDialog::catalogInstallCompleted(bool success)
{
    if (m_state == Closed)
        return;
    // Folders and files created before the failure are left in place; only the wizard's state
    // changes.
    if (!success || !m_catalog) {
        showFailure(tr("Update Error. Please check your Internet connection and try again. If the error persists, "
                       "please contact technical support."));
        return;
    }
    setStatus(tr("\nUpdate successful!\n\nThe new application files have been copied to:\n")
              + m_catalog->installFolder());
    // Close becomes the default button and Next gives that role up below, so restarting needs a
    // deliberate choice.
    m_cancelButton->setEnabled(true);
    m_cancelButton->setDefault(true);
    m_cancelButton->setText(tr("Close"));
    m_state = Installed;
    if (!m_catalog->isVerified()) {
        // Downloaded code runs only when the catalogue vouched for every file.
        setStatus(tr("The new application files could not be verified against checksums from the update server, "
                     "so the new version is not started automatically. Please check the files before you start "
                     "the application from the folder above."));
        m_nextButton->hide();
        m_nextButton->setDefault(false);
        return;
    }
    m_nextButton->setEnabled(true);
    m_nextButton->setText(tr("Restart with new version"));
    m_nextButton->setDefault(false);
}

// Repeats the verification test of catalogInstallCompleted, so the new program is not launched by
// any other route into this method either.
void TorkUpdateDialog::restart()
{
    if (!m_catalog || !m_catalog->isVerified())
        return;
    const QString folder = m_catalog->installFolder();
    m_urlOpener(QUrl::fromLocalFile(folder));
    // The new program is expected under the running one's file name: AppExePath /opt/v1/tork and
    // folder /opt/v2 give /opt/v2/tork. The what's-new file follows as a second argument only when
    // there is one.
    QStringList arguments{folder + QLatin1Char('/') + QFileInfo(value("AppExePath")).fileName()};
    if (!m_catalog->whatsNewFile().isEmpty())
        arguments << m_catalog->whatsNewFile();
    // The launcher script is taken from the running version's folder, not from the downloaded one.
    m_starter(programFolder() + QStringLiteral("/Tools/LaunchApp.sh"), arguments);
    // Asks the main window to exit through its application-control channel, after the launcher was
    // started and before this dialog ends.
    emit msgOut(TorkMessage(TM_APPLICATION_CONTROL, TS_REQUEST, QStringLiteral("exit")));
    accept();
}

void TorkUpdateDialog::wizardCanceled()
{
    accept();
}

void TorkUpdateDialog::closeEvent(QCloseEvent *event)
{
    // Set before the catalogue is deleted, so a completion signal sent during its destruction is
    // ignored by the handlers. Deleting is harmless when no check was ever started.
    m_state = Closed;
    delete m_catalog.data();
    event->accept();
}
