/*
 * Declares a panel whose document and scrolling are set up in setupContent, not in the
 * constructor, and whose state line follows the module's messages.
 */
#pragma once
// A page of HTML with kinetic scrolling below a status line (the wizard).
#include "app/panel/torkpanel.h"
#include "qmlpanels/flickcharm.h"

#include <optional>

class QLineEdit;
class QTextBrowser;

class TorkContentInteractive : public TorkPanel
{
    Q_OBJECT
public:
    explicit TorkContentInteractive(QWidget *parent = nullptr);
    ~TorkContentInteractive() override;

    bool setupContent(const QModelIndex &index, TorkDomModelBase *model) override;
    // Null until setupContent has run.
    FlickCharm *flickCharm() const { return m_flick; }

public slots:
    void processIn(TorkMessage msg) override;

private:
    QLineEdit *m_state = nullptr;
    QTextBrowser *m_browser = nullptr;
    QPointer<FlickCharm> m_flick;
    // Empty until the first status, so that an initial 0 is not taken for a repeat.
    std::optional<int> m_lastStatus;
};
