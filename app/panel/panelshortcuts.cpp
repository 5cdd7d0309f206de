#include "app/panel/panelshortcuts.h"

#include <QApplication>
#include <QDockWidget>
#include <QEvent>
#include <QPointer>
#include <QShortcut>

namespace {

const char kPanelShortcut[] = "torkPanelShortcut";
const char kKeeperName[] = "panelFocusKeeper";

bool holdsFocus(const QWidget *panel, const QWidget *widget)
{
    return widget && (widget == panel || panel->isAncestorOf(widget));
}

// Keeps a panel with shortcuts active the way its user sees it.
class PanelFocusKeeper : public QObject
{
public:
    explicit PanelFocusKeeper(QWidget *panel) : QObject(panel), m_panel(panel)
    {
        setObjectName(QLatin1String(kKeeperName));
        if (panel->focusPolicy() == Qt::NoFocus)
            panel->setFocusPolicy(Qt::ClickFocus);
        panel->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, &PanelFocusKeeper::focusChanged);
        watchDock();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_panel && event->type() == QEvent::ParentChange)
            watchDock();
        return false;
    }

private:
    void focusChanged(QWidget *old, QWidget *now)
    {
        // A control of the panel lost the focus because it was disabled;
        // Qt would hand the focus to the next control of the window, which
        // may belong to another panel.
        if (!m_panel || old == m_panel || !holdsFocus(m_panel, old) || old->isEnabled())
            return;
        if (holdsFocus(m_panel, now) || !m_panel->isVisible() || !m_panel->isEnabled())
            return;
        m_panel->setFocus(Qt::OtherFocusReason);
    }

    void watchDock()
    {
        auto *dock = qobject_cast<QDockWidget *>(m_panel ? m_panel->parentWidget() : nullptr);
        if (!dock || dock == m_dock)
            return;
        m_dock = dock;
        // A click on the dock's title makes the panel active.
        if (!dock->focusProxy())
            dock->setFocusProxy(m_panel);
        if (dock->focusPolicy() == Qt::NoFocus)
            dock->setFocusPolicy(Qt::ClickFocus);
        // So does raising the dock's tab with the mouse.
        connect(dock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
            if (visible && m_panel && QGuiApplication::mouseButtons() != Qt::NoButton
                && !holdsFocus(m_panel, QApplication::focusWidget()))
                m_panel->setFocus(Qt::MouseFocusReason);
        });
    }

    QPointer<QWidget> m_panel;
    QPointer<QDockWidget> m_dock;
};

// Qt hands an ambiguous key press to one of the shortcuts in turn; the
// panel that holds the focus most closely is the one meant.
void activateInnermost(const QShortcut *pressed)
{
    const QKeySequence key = pressed->key();
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        for (QObject *child : w->children()) {
            auto *shortcut = qobject_cast<QShortcut *>(child);
            if (shortcut && shortcut->isEnabled() && shortcut->key() == key
                && shortcut->property(kPanelShortcut).toBool()) {
                emit shortcut->activated();
                return;
            }
        }
        if (w->isWindow())
            return;
    }
}

} // namespace

void installPanelShortcut(QWidget *panel, QShortcut *shortcut)
{
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    shortcut->setProperty(kPanelShortcut, true);
    QObject::connect(shortcut, &QShortcut::activatedAmbiguously, shortcut, [shortcut] { activateInnermost(shortcut); });
    if (!panel->findChild<QObject *>(QLatin1String(kKeeperName), Qt::FindDirectChildrenOnly))
        new PanelFocusKeeper(panel);
}
