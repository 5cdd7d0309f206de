/*
 * Joins a panel's QML scene to its data-object model and to the program's messages. Scene signals
 * arrive in the qml slots: a new value is written to the model, a message text is parsed and
 * emitted, and a closed or moved instance starts a delayed sweep that rewrites the model's
 * instance column from the scene. In the other direction modelDataChanged queues values by object
 * id, and a short timer hands them to the scene. m_updatingFromQml marks the sweep's own writes,
 * so that they are not announced as edits. Attach a host before use and detach it before attaching
 * another.
 */
#include "qmlpanels/uipanel/torkqmlinterface.h"

#include "models/objectroles.h"
#include "models/torkdynamicuieditmodel.h"
#include "qmlpanels/uipanel/uipanellog.h"

#include <QDebug>
#include <QJSValue>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWidget>
#include <QStringList>

#include <utility>

namespace {

// Column positions in the data-object model. They must agree with the model's own layout, since
// the cells here are reached by number.
enum Column { ColName = 3, ColValue = 5, ColStatus = 10, ColUiFormat = 11, ColScaling = 13, ColInstances = 14 };

// True when the changed range includes the column. A change over columns 3 to 5 covers ColName and
// ColValue but not ColStatus.
bool covers(const QModelIndex &topLeft, const QModelIndex &bottomRight, int column)
{
    return topLeft.column() <= column && bottomRight.column() >= column;
}

// Called with cells of column 0, ColValue and ColInstances, so the model has to answer
// DataObjectIdRole in those columns.
QString idOf(const QModelIndex &index)
{
    return index.data(DataObjectIdRole).toString();
}

} // namespace

// For example "Type:Slider; Min : 0;Url:a:b" gives type=Slider and min=0. The third item splits
// into three parts and is skipped, so a value cannot itself contain a colon.
QVariantMap parseUiFormatProps(const QString &uiFormat)
{
    QVariantMap props;
    for (const QString &item : uiFormat.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(QLatin1Char(':'));
        if (parts.size() != 2)
            continue;
        props.insert(parts.at(0).toLower().trimmed(), parts.at(1).trimmed());
    }
    return props;
}

TorkQmlInterface::TorkQmlInterface()
{
    // Single-shot timers restarted by each event act as a debounce: dragging an instance leads to
    // one sweep, half a second after the last move, not one for each step.
    m_collectTimer.setSingleShot(true);
    m_collectTimer.setInterval(500);
    connect(&m_collectTimer, &QTimer::timeout, this, &TorkQmlInterface::updateModelFromQmlInstances);
    m_valueTimer.setSingleShot(true);
    m_valueTimer.setInterval(15);
    connect(&m_valueTimer, &QTimer::timeout, this, &TorkQmlInterface::processPendingValueUpdates);
}

TorkQmlInterface::~TorkQmlInterface()
{
    m_collectTimer.stop();
    m_valueTimer.stop();
}

// m_useWidget decides which pointer counts. Both are QPointers, so a host destroyed elsewhere
// reads as null here instead of dangling.
QObject *TorkQmlInterface::rootObject() const
{
    if (m_useWidget)
        return m_widget ? m_widget->rootObject() : nullptr;
    return m_view ? m_view->rootObject() : nullptr;
}

// Asks about the host alone: it is true even while the scene has no root object, so callers that
// need the scene test rootObject() instead.
bool TorkQmlInterface::isHostAlive() const
{
    return m_useWidget ? !m_widget.isNull() : !m_view.isNull();
}

void TorkQmlInterface::attachModel(TorkDynamicUiEditModel *model)
{
    m_model = model;
    // The unique connection keeps a second attach of the same model from delivering every change
    // twice.
    if (model)
        connect(model, &QAbstractItemModel::dataChanged, this, &TorkQmlInterface::modelDataChanged,
                Qt::UniqueConnection);
}

void TorkQmlInterface::attachView(TorkDynamicUiEditModel *model, QQuickView *view)
{
    // The host is switched as a whole: flag, new pointer, and the other pointer cleared, because
    // rootObject() follows the flag. A view whose scene is not loaded yet has no root, so nothing
    // is connected, and connectQmlRoot has to be called once the root exists.
    attachModel(model);
    m_view = view;
    m_useWidget = false;
    m_widget.clear();
    if (view)
        connectQmlRoot(view->rootObject());
}

void TorkQmlInterface::attachWidget(TorkDynamicUiEditModel *model, QQuickWidget *widget)
{
    attachModel(model);
    m_widget = widget;
    m_useWidget = true;
    m_view.clear();
    if (widget)
        connectQmlRoot(widget->rootObject());
}

void TorkQmlInterface::detach()
{
    // Cleared directly and not through setCollectionError, so detaching emits no
    // collectionErrorChanged.
    m_collectionError.clear();
    if (m_model) {
        disconnect(m_model.data(), &QAbstractItemModel::dataChanged, this, &TorkQmlInterface::modelDataChanged);
        m_model.clear();
    }
    if (isHostAlive()) {
        // The root is reached through the host pointer, so the signals must be disconnected before
        // that pointer is cleared.
        disconnectQmlRoot(rootObject());
        if (m_useWidget)
            m_widget.clear();
        else
            m_view.clear();
    }
}

// Connected by signature: the scene declares these signals with QML string
// and int parameters. A root without one of them is tolerated.
void TorkQmlInterface::connectQmlRoot(QObject *root)
{
    if (!root)
        return;
    // Unique connections allow this to be called again for the same root, for instance after a
    // reload, without doubling the slots.
    connect(root, SIGNAL(valueChanged(QString, QString)), this, SLOT(qmlValueChanged(QString, QString)),
            Qt::UniqueConnection);
    connect(root, SIGNAL(instanceClosed(QString, QString)), this, SLOT(qmlInstanceClosed(QString, QString)),
            Qt::UniqueConnection);
    connect(root, SIGNAL(instancePositionChanged(QString, QString, int, int)), this,
            SLOT(qmlInstancePositionChanged(QString, QString, int, int)), Qt::UniqueConnection);
    connect(root, SIGNAL(messageStrOut(QString)), this, SLOT(qmlMessageStrOut(QString)), Qt::UniqueConnection);
}

void TorkQmlInterface::disconnectQmlRoot(QObject *root)
{
    if (!root)
        return;
    // The signatures must stay the same as in connectQmlRoot, since string-based connections are
    // found again by their text.
    disconnect(root, SIGNAL(valueChanged(QString, QString)), this, SLOT(qmlValueChanged(QString, QString)));
    disconnect(root, SIGNAL(instanceClosed(QString, QString)), this, SLOT(qmlInstanceClosed(QString, QString)));
    disconnect(root, SIGNAL(instancePositionChanged(QString, QString, int, int)), this,
               SLOT(qmlInstancePositionChanged(QString, QString, int, int)));
    disconnect(root, SIGNAL(messageStrOut(QString)), this, SLOT(qmlMessageStrOut(QString)));
}

void TorkQmlInterface::notifyDesignMode(bool designMode)
{
    // Functions written in QML take their untyped parameters as QVariant, so the argument is
    // wrapped; with a plain bool the call would not find the function.
    if (QObject *root = rootObject())
        QMetaObject::invokeMethod(root, "designModeToggled", Q_ARG(QVariant, QVariant(designMode)));
}

void TorkQmlInterface::requestDynamicUi(const QString &instance, const QString &dataObjectId, const QString &uiFormat,
                                        const QString &name, const QString &value)
{
    QObject *root = rootObject();
    if (!root)
        return;
    // The format text is parsed here, so the scene receives an object with named properties. The
    // order of the arguments is part of the contract with the scene's function.
    QMetaObject::invokeMethod(root, "dynamicUiCreateRequested", Q_ARG(QVariant, QVariant(instance)),
                              Q_ARG(QVariant, QVariant(dataObjectId)),
                              Q_ARG(QVariant, QVariant(parseUiFormatProps(uiFormat))), Q_ARG(QVariant, QVariant(name)),
                              Q_ARG(QVariant, QVariant(value)));
}

void TorkQmlInterface::createDynamicUiForRow(int row)
{
    if (!m_model)
        return;
    const QModelIndex first = m_model->index(row, 0);
    if (!first.isValid())
        return;
    // All texts are copied out before the first request, because the scene may change the model
    // during a call and the index could then be stale.
    const QString id = idOf(first);
    const QString uiFormat = first.sibling(row, ColUiFormat).data().toString();
    const QString name = first.sibling(row, ColName).data().toString();
    const QString value = first.sibling(row, ColValue).data().toString();
    const QString instances = first.sibling(row, ColInstances).data().toString();
    if (uiFormat.trimmed().isEmpty() || instances.trimmed().isEmpty())
        return;
    // A cell "a;b" leads to two requests that differ in the instance text alone.
    for (const QString &instance : instances.split(QLatin1Char(';')))
        requestDynamicUi(instance, id, uiFormat, name, value);
}

void TorkQmlInterface::createAllDynamicUi()
{
    // The row count is read anew each time: the scene may change the model
    // while it creates an element.
    for (int row = 0; m_model && row < m_model->rowCount(); ++row)
        createDynamicUiForRow(row);
}

void TorkQmlInterface::torkMessageIn(TorkMessage msg)
{
    QObject *root = rootObject();
    if (!root)
        return;
    // A message without a text form is not passed on to the scene.
    const QString text = msg.toString(2);
    if (!text.isEmpty())
        QMetaObject::invokeMethod(root, "messageStrIn", Q_ARG(QVariant, QVariant(text)));
}

void TorkQmlInterface::qmlValueChanged(QString dataObjectId, QString newValue)
{
    if (!m_model)
        return;
    const QModelIndex row = m_model->indexOfDataObject(dataObjectId);
    if (!row.isValid())
        return;
    // When the model reports this write, modelDataChanged queues the value for the scene as well,
    // so the scene gets back what the model made of it.
    m_model->setData(row.sibling(row.row(), ColValue), newValue, Qt::EditRole);
}

void TorkQmlInterface::qmlMessageStrOut(QString msgStr)
{
    // Parsed first to choose the route. A text that names a target travels unparsed inside a
    // TM_MASTER_OUT request; one without a target is emitted as the parsed message. A text with
    // neither a target nor a known type is dropped.
    const TorkMessage parsed(msgStr, 1);
    if (!parsed.target().isEmpty())
        emit torkMessageOut(TorkMessage(TM_MASTER_OUT, TS_REQUEST, msgStr));
    else if (parsed.type != TM_UNDEFINED)
        emit torkMessageOut(parsed);
}

void TorkQmlInterface::qmlInstanceClosed(QString, QString)
{
    // The arguments are not needed, since the sweep collects the state of the whole scene.
    // Starting a running timer begins its interval again.
    m_collectTimer.start();
}

void TorkQmlInterface::qmlInstancePositionChanged(QString, QString, int, int)
{
    m_collectTimer.start();
}

// Makes the model match the scene: rows whose object is no longer in the collected text are
// removed, and the others get their instance list rewritten. Everything that can fail comes before
// the first write.
void TorkQmlInterface::updateModelFromQmlInstances()
{
    QObject *root = rootObject();
    if (!m_model || !root)
        return;
    QString text;
    QString error;
    if (!collectControlData(root, text, error)) {
        // A scene with a fault must not cost the panel its data objects:
        // the model stays as it is, and the panel shows why.
        qCWarning(lcUiPanel).noquote() << QStringLiteral("TorkQmlInterface: collectChildControlData failed: ") + error;
        setCollectionError(error);
        return;
    }
    setCollectionError(QString());
    // While this is set, modelDataChanged leaves out modelChangeNotify. The loop below has no
    // return, so the flag is reset however the walk ends.
    m_updatingFromQml = true;

    // Groups the items by object. "Obj1,i1,10;obj1,i2" becomes one entry, obj1 with "i1,10" and
    // "i2", which is later written to the cell as "i1,10;i2". Ids are lower-cased and trimmed here
    // and in the row walk, and both places must do the same.
    QMap<QString, QStringList> instances;
    for (const QString &item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const int comma = item.indexOf(QLatin1Char(','));
        const QString id = (comma < 0 ? item : item.left(comma)).toLower().trimmed();
        instances[id].append(comma < 0 ? QString() : item.mid(comma + 1));
    }

    // Ids that already have their row; a second row with the same id is removed. With rows a, b, a
    // and the text "a,1", row 0 stays, b goes, and the last a, now at row 1, goes too.
    QStringList handled;
    int row = 0;
    // The model may go away while its rows are written (a slot of its
    // change signal may reload the panel).
    while (m_model) {
        const QModelIndex cell = m_model->index(row, ColInstances);
        if (!cell.isValid())
            break;
        const QString id = idOf(cell).toLower().trimmed();
        if (handled.contains(id) || !instances.contains(id)) {
            if (!m_model->removeRow(row, QModelIndex()))
                ++row; // a row that cannot go must not stop the walk forever
            // The row number stays after a removal, because the next row has moved into this
            // place.
            continue;
        }
        m_model->setData(cell, instances.value(id).join(QLatin1Char(';')), Qt::EditRole);
        handled.append(id);
        ++row;
    }
    m_updatingFromQml = false;
}

bool TorkQmlInterface::collectControlData(QObject *root, QString &text, QString &error) const
{
    text.clear();
    QQmlEngine *engine = qmlEngine(root);
    // An object without a QML engine is called through its meta-object. The outcome of the call is
    // not checked, so a missing function reads as an empty text.
    if (!engine) {
        QVariant collected;
        QMetaObject::invokeMethod(root, "collectChildControlData", Q_RETURN_ARG(QVariant, collected));
        text = collected.toString();
        return true;
    }
    // Through the engine, so that a thrown error comes back to us instead
    // of being printed and read as an empty collection.
    QJSValue self = engine->newQObject(root);
    QJSValue function = self.property(QStringLiteral("collectChildControlData"));
    if (!function.isCallable())
        return true;
    const QJSValue result = function.callWithInstance(self);
    if (result.isError()) {
        error = result.toString();
        const QJSValue line = result.property(QStringLiteral("lineNumber"));
        const QJSValue file = result.property(QStringLiteral("fileName"));
        if (file.isString() && !file.toString().isEmpty())
            error += QStringLiteral(" (%1%2)").arg(
                file.toString(), line.isNumber() ? QStringLiteral(":%1").arg(line.toInt()) : QString());
        else if (line.isNumber())
            error += QStringLiteral(" (line %1)").arg(line.toInt());
        return false;
    }
    // Other types are refused instead of converted: an undefined result, as from a function
    // without a return, would otherwise be read as the text "undefined" and taken for an object
    // id.
    if (!result.isString()) {
        QString kind;
        if (result.isUndefined())
            kind = QStringLiteral("undefined");
        else if (result.isNull())
            kind = QStringLiteral("null");
        else if (result.isArray())
            kind = tr("an array");
        else if (result.isNumber())
            kind = tr("a number");
        else if (result.isBool())
            kind = tr("a boolean");
        else
            kind = tr("an object");
        error = tr("collectChildControlData returned %1 instead of a text").arg(kind);
        return false;
    }
    text = result.toString();
    return true;
}

void TorkQmlInterface::setCollectionError(const QString &error)
{
    // The same failure on repeated sweeps is announced once, and a good sweep is announced when it
    // follows a failure.
    if (error == m_collectionError)
        return;
    m_collectionError = error;
    emit collectionErrorChanged(error);
}

// Sorts a change by the columns it covers: name, format or instances mean the element itself
// changed, value, scaling or status mean its shown value may have. One wide change can do both.
void TorkQmlInterface::modelDataChanged(QModelIndex topLeft, QModelIndex bottomRight)
{
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    const QAbstractItemModel *model = topLeft.model();
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QModelIndex value = model->index(row, ColValue, topLeft.parent());
        if (!value.isValid())
            continue;
        const QString id = idOf(value);
        if (id.isEmpty())
            continue;
        if (!m_updatingFromQml
            && (covers(topLeft, bottomRight, ColName) || covers(topLeft, bottomRight, ColUiFormat)
                || covers(topLeft, bottomRight, ColInstances)))
            emit modelChangeNotify(id);
        bool push = covers(topLeft, bottomRight, ColValue) || covers(topLeft, bottomRight, ColScaling);
        // A change of status alone sends the value when the object is now OK; with another status
        // nothing is pushed.
        if (!push && covers(topLeft, bottomRight, ColStatus))
            push = value.sibling(row, ColStatus).data(StatusCodeRole).toInt() == ObjectStatusOk;
        if (push) {
            m_valueTimer.start();
            // Keyed by id, so a later value replaces a waiting one: changes to 1, 2 and 3 in quick
            // succession reach the scene as one call with 3.
            m_pendingValues.insert(id, value.data().toString());
        }
    }
}

void TorkQmlInterface::processPendingValueUpdates()
{
    QObject *root = rootObject();
    // Without a root the map stays untouched, and the values go out with a later push.
    if (!root)
        return;
    // Taken out first: the scene may answer a value with a new one, which
    // queues again instead of being lost or changing the map under the loop.
    const QMap<QString, QString> values = std::exchange(m_pendingValues, {});
    const QPointer<QObject> alive(root);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!alive) {
            // The scene went away during a call: what is left waits for the
            // next push, unless a newer value is already queued.
            for (; it != values.cend(); ++it) {
                if (!m_pendingValues.contains(it.key()))
                    m_pendingValues.insert(it.key(), it.value());
            }
            break;
        }
        QMetaObject::invokeMethod(root, "modelValueChanged", Q_ARG(QVariant, QVariant(it.key())),
                                  Q_ARG(QVariant, QVariant(it.value())));
    }
}
