#pragma once
// TorkQmlInterface: the one door between a user panel's QML scene and the
// rest of the program. No context property is set: the bridge connects four
// signals of the scene's root object and calls five of its functions by
// name. Module messages go to the scene as message texts and texts from the
// scene come back as messages; values flow both ways between the scene and
// the panel's data-object model; the scene's list of UI element instances
// is collected back into the model, and instances are created from it.
// GUI thread only.
#include "core/torkmessage.h"

#include <QMap>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

class QQuickView;
class QQuickWidget;
class TorkDynamicUiEditModel;

// The entries of a UI format text ("key:value" items joined by ";") as a map
// of texts: keys lower-cased and trimmed, values trimmed; items without a
// colon or with more than one are ignored, a later key replaces an earlier.
QVariantMap parseUiFormatProps(const QString &uiFormat);

class TorkQmlInterface : public QObject
{
    Q_OBJECT
public:
    TorkQmlInterface();
    ~TorkQmlInterface() override;

    // Binds the model and the scene host; the earlier root is not
    // disconnected here (detach comes first).
    void attachView(TorkDynamicUiEditModel *model, QQuickView *view);
    void attachWidget(TorkDynamicUiEditModel *model, QQuickWidget *widget);
    void detach();
    void connectQmlRoot(QObject *root);
    void disconnectQmlRoot(QObject *root);

    void notifyDesignMode(bool designMode);
    // Asks the scene for one UI element instance.
    void requestDynamicUi(const QString &instance, const QString &dataObjectId, const QString &uiFormat,
                          const QString &name, const QString &value);
    void createDynamicUiForRow(int row);
    void createAllDynamicUi();

    // The root object of the active host; null when the host is gone or
    // its scene did not load.
    QObject *rootObject() const;
    bool isHostAlive() const;
    bool usesWidget() const { return m_useWidget; }
    TorkDynamicUiEditModel *model() const { return m_model.data(); }
    QMap<QString, QString> pendingValues() const { return m_pendingValues; }
    bool isUpdatingFromQml() const { return m_updatingFromQml; }
    // Why the last collection sweep failed; empty after a good one.
    QString collectionError() const { return m_collectionError; }
    QTimer *collectTimer() { return &m_collectTimer; }
    QTimer *valueTimer() { return &m_valueTimer; }

signals:
    void torkMessageOut(TorkMessage msg);
    void modelChangeNotify(QString dataObjectId);
    // The scene's "collectChildControlData" threw or gave something other
    // than a text (the model was left as it was), or, with an empty text,
    // worked again after such a failure.
    void collectionErrorChanged(QString error);

public slots:
    void torkMessageIn(TorkMessage msg);
    void qmlValueChanged(QString dataObjectId, QString newValue);
    void qmlMessageStrOut(QString msgStr);
    void qmlInstanceClosed(QString dataObjectId, QString instanceId);
    void qmlInstancePositionChanged(QString dataObjectId, QString instanceId, int newX, int newY);
    void updateModelFromQmlInstances();
    void modelDataChanged(QModelIndex topLeft, QModelIndex bottomRight);
    void processPendingValueUpdates();

private:
    void attachModel(TorkDynamicUiEditModel *model);
    // Calls the scene's "collectChildControlData": true with its text
    // (empty when the scene has no such function), false with the reason
    // when it threw or returned something that is not a text.
    bool collectControlData(QObject *root, QString &text, QString &error) const;
    void setCollectionError(const QString &error);

    QPointer<TorkDynamicUiEditModel> m_model;
    QPointer<QQuickView> m_view;
    QPointer<QQuickWidget> m_widget;
    bool m_useWidget = false;
    bool m_updatingFromQml = false;
    QTimer m_collectTimer;
    QTimer m_valueTimer;
    QMap<QString, QString> m_pendingValues;
    QString m_collectionError;
};
