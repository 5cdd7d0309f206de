/*
 * Builds a fixed-size dialog and turns a stored error description into a report the user can copy
 * and mail. The owner sets the description first. Showing the dialog then composes the report in
 * m_errorText and puts a copy in the read-only box. The send button hands that same string to the
 * clipboard and the mail, so what the user reads and what is sent come from one source.
 */
#include "serialterm/engine/ui/frminternalerror.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

#include "serialterm/engine/common_function.h"
#include "serialterm/engine/snvhost.h"
#include "serialterm/engine/ui/snvqthost.h"

namespace snv {

namespace {

// Each byte becomes one character, so there is no input that fails to decode. The length is passed
// along, so a zero byte inside the text does not cut it short.
QString latin1(const std::string &text)
{
    return QString::fromLatin1(text.data(), int(text.size()));
}

} // namespace

frmInternalError::frmInternalError(const std::string &supportAddress, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                  | Qt::CustomizeWindowHint),
      m_supportAddress(supportAddress)
{
    setObjectName(QStringLiteral("frmInternalError"));
    setWindowTitle(QStringLiteral("Sernova Internal Error"));
    QFont f = font();
    f.setPointSize(9);
    setFont(f);

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Picture1"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    auto *title = new QLabel(QStringLiteral("Internal Program Error"), this);
    title->setObjectName(QStringLiteral("labIntErrOccurred"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto *label1 = new QLabel(QStringLiteral("The following internal error causes Sernova to terminate:"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    m_txtErr = new QPlainTextEdit(this);
    m_txtErr->setObjectName(QStringLiteral("txtErr"));
    m_txtErr->setReadOnly(true);
    m_txtErr->setBackgroundRole(QPalette::Button);
    QPalette p = m_txtErr->palette();
    // A text edit paints its background with the Base colour, so Base takes the Button colour to
    // make the box look like part of the dialog rather than an input field.
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    m_txtErr->setPalette(p);
    m_txtErr->setMinimumSize(500, 121);
    auto *label2 = new QLabel(QStringLiteral("To assist us in finding and fixing this problem, we would appreciate if "
                                             "you could send us the above error message by E-Mail. We will try to "
                                             "solve your issue as soon as possible."),
                              this);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setWordWrap(true);
    m_cmdSend =
        new QPushButton(QStringLiteral("Copy error details and send e-mail to ") + latin1(m_supportAddress), this);
    m_cmdSend->setObjectName(QStringLiteral("cmdSendErrorInformation"));
    m_cmdSend->setDefault(true);
    m_cmdSend->setAutoDefault(true);
    m_cmdOK = new QPushButton(QStringLiteral("Exit Sernova"), this);
    m_cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // In a dialog an auto-default button becomes the default once it has the focus. Switching that
    // off here keeps this button from taking over the Enter key from m_cmdSend that way.
    m_cmdOK->setAutoDefault(false);

    auto *head = new QHBoxLayout;
    head->addWidget(picture);
    head->addWidget(title, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_cmdSend, 1);
    buttons->addWidget(m_cmdOK);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(label1);
    layout->addWidget(m_txtErr, 1);
    layout->addWidget(label2);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // A word-wrapped label has no single natural width, and the fixed-size layout follows the size
    // hints. The width of 500 matches the minimum width of the error box.
    label2->setFixedWidth(500);

    connect(m_cmdSend, &QPushButton::clicked, this, &frmInternalError::sendErrorInformation);
    connect(m_cmdOK, &QPushButton::clicked, this, &QDialog::close);
    m_cmdSend->setFocus();
}

void frmInternalError::showEvent(QShowEvent *event)
{
    // The text is composed before the base class handles the event, so the box is filled when the
    // dialog appears. It is built anew on each show event and picks up a description changed in
    // between.
    fillText();
    QDialog::showEvent(event);
    m_cmdSend->setFocus();
}

void frmInternalError::fillText()
{
    m_errorText = m_errDescription + "\r\n" + "Windows OS: " + Common_Function::osVersionText() + "\r\n";
    QString shown = latin1(m_errorText);
    // Line breaks are changed in the displayed copy alone; m_errorText keeps CR LF for the
    // clipboard and the mail.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_txtErr->setPlainText(shown);
}

void frmInternalError::sendErrorInformation()
{
    // Through this thread's host; a thread without one gets the library's,
    // which reaches the real clipboard.
    std::unique_ptr<SnvQtHost> own;
    // Declared after own, so it is destroyed first: the scope holds a plain pointer to the host
    // that own deletes.
    std::unique_ptr<ScopedSnvHost> scope;
    if (!hasCurrentHost()) {
        own = std::make_unique<SnvQtHost>();
        scope = std::make_unique<ScopedSnvHost>(own.get());
    }
    Common_Function::clearClipboard();
    Common_Function::setClipboardText("Sernova Internal Error:" + m_errorText);
    Common_Function::sendMail(m_supportAddress, "Sernova Internal Error",
                              m_errorText + "\r\n" + "Thank you for reporting the error! The Sernova Team.");
}

} // namespace snv
