#pragma once
// The internal-error dialog of the automation library: the error details
// with the operating-system line, a default button that copies them and
// opens a mail to the support address, and a button that closes it.
// Clipboard and mail go through the host of the calling (GUI) thread, so a
// test host records them; a thread without a host uses the library's.
#include <QDialog>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace snv {

class frmInternalError : public QDialog
{
    Q_OBJECT

public:
    explicit frmInternalError(const std::string &supportAddress, QWidget *parent = nullptr);

    // The library's identification with error number and module, a line
    // break and the message; set before the dialog is shown.
    void setErrDescription(const std::string &text) { m_errDescription = text; }
    const std::string &errDescription() const { return m_errDescription; }
    // The text of txtErr as the report has it (CR LF line breaks).
    const std::string &errorText() const { return m_errorText; }

    QPlainTextEdit *txtErr() const { return m_txtErr; }
    QPushButton *cmdSendErrorInformation() const { return m_cmdSend; }
    QPushButton *cmdOK() const { return m_cmdOK; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillText();
    void sendErrorInformation();

    std::string m_supportAddress;
    std::string m_errDescription;
    std::string m_errorText;
    QPlainTextEdit *m_txtErr = nullptr;
    QPushButton *m_cmdSend = nullptr;
    QPushButton *m_cmdOK = nullptr;
};

} // namespace snv
