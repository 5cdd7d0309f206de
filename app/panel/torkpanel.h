#pragma once
// The content panel: the message link to its module (msgOut / msgIn), the
// requests made on attach, editor widgets bound to module properties (a
// value coming from the module never goes back to it), HTML documents with
// clickable application anchors, the Home action of the kiosk GUI modes,
// dropped text and a deferred scroll-to-end for log views.
#include "app/panel/panelshortcuts.h"
#include "app/panel/torkpanelbase.h"
#include "core/torkmessage.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QShortcut>
#include <QUrl>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSignalMapper;
class QSlider;
class QTextEdit;
class QTimer;

class TorkPanel : public TorkPanelBase
{
    Q_OBJECT
public:
    explicit TorkPanel(QWidget *parent = nullptr);
    ~TorkPanel() override;

    // Records "panelVisible" on the module element; false when not bound.
    bool prepareSave() override;

    // Every concrete panel overrides it and calls setupModuleLink first.
    virtual bool setupContent(const QModelIndex &index, TorkDomModelBase *model);
    // setupPanel, then (when bound) the info text and status requests.
    virtual bool setupModuleLink(const QModelIndex &index, TorkDomModelBase *model);

    int guiMode() const { return m_guiMode; }
    int userLevel() const { return m_userLevel; }

    // Property binding. The widget is added under the name, the decimals are
    // recorded for the name, and the module is asked for the current value.
    // With sendOnEdit the widget's edits are sent to the module.
    void bindLineEdit(const QString &name, QLineEdit *edit, int decimals, bool sendOnEdit);
    void bindSlider(const QString &name, QSlider *slider, int decimals, bool sendOnEdit);
    void bindComboBox(const QString &name, QComboBox *box, bool sendOnEdit);
    void bindLabel(const QString &name, QLabel *label, int decimals);
    // The last value the module reported for the property (formatted).
    QString propertyValue(const QString &name) const { return m_values.value(name); }

    // TM_GETPROPERTY / TM_SETPROPERTY in any state: "name=value" to the
    // bound widgets.
    void handlePropertyMessage(const TorkMessage &msg);

    // Shows the panel document as HTML in the view; web links are routed
    // through the application-control command openurl.
    bool showDocument(QTextEdit *view, const QString &name);
    // One paragraph, optionally after a time stamp; the view scrolls to its
    // end within 500 ms.
    void appendText(QPlainTextEdit *view, const QString &text, bool withTimeStamp);
    void scheduleScrollToEnd(QPlainTextEdit *view);

    // The Home action (and its separator) added to the widget; visible in
    // GUI modes 4 and 5 only.
    QAction *addHomeActions(QWidget *widget);
    // Accepts dropped text when the mode is above 0 and records the mode on
    // the module element; false when not bound.
    bool setDragDropMode(int mode);

    // A shortcut of this panel (installPanelShortcut): it calls the slot
    // while the panel is active, also while the control that had the focus
    // is disabled; of several panels binding the key only one acts.
    template <typename Slot>
    QShortcut *newShortcut(const QKeySequence &key, Slot slot)
    {
        auto *shortcut = new QShortcut(key, this);
        installPanelShortcut(this, shortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
        return shortcut;
    }

signals:
    void msgOut(TorkMessage msg);

public slots:
    void msgIn(TorkMessage msg);
    // Emits a copy with the source "GUI": the way out of every request.
    void sendGuiMsg(TorkMessage msg);
    virtual void setGuiMode(int guiMode);
    virtual void setUserLevel(int newUserLevel);
    virtual void processIn(TorkMessage msg) = 0;
    void processAnchorClicked(const QUrl &link);
    void goBackHome();
    void propertyNewValue(const QString &propName, const QString &propValue);
    void propertyEdited(const QString &propName);
    void doTheScrollToEnd();

protected:
    // A request of the type with the payload, sent through sendGuiMsg.
    void sendRequest(int type, const QVariant &data = QVariant());
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    int decimalsOf(const QString &name) const { return m_decimals.value(name, 0); }
    QString formatted(double value, int decimals) const;

    int m_userLevel = 0;
    int m_guiMode = 0;
    QHash<QString, QList<QPointer<QLineEdit>>> m_lineEdits;
    QHash<QString, QList<QPointer<QSlider>>> m_sliders;
    QHash<QString, QList<QPointer<QComboBox>>> m_comboBoxes;
    QHash<QString, QList<QPointer<QLabel>>> m_labels;
    QHash<QString, QString> m_values;
    QHash<QString, int> m_decimals;
    QSignalMapper *m_mapper = nullptr;
    // Set while values from the module are put into the widgets, so that
    // their change signals send nothing back.
    bool m_applyingValues = false;
    QTimer *m_scrollTimer = nullptr;
    QHash<QPlainTextEdit *, QPointer<QPlainTextEdit>> m_scrollViews;
    QPointer<QAction> m_homeAction;
    QPointer<QAction> m_homeSeparator;
};
