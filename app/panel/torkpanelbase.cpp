/*
 * Ties a widget to one element of the project's DOM tree and reads or edits that element in place.
 * setupPanel stores the model and a persistent index; later access passes through isBound, so a
 * deleted model or removed row yields empty results. Panel documents sit below a "docs" child,
 * each root wrapped in an element carrying the document's name. Saving runs prepareSave first and
 * calls saveToProject only if that succeeds.
 */
#include "app/panel/torkpanelbase.h"

#include "app/panel/panellog.h"
#include "project/model/propertykey.h"
#include "project/model/torkdommodelbase.h"

#include <QDebug>
#include <QDomNodeList>
#include <QTextStream>

namespace {
const QString kDocs = QStringLiteral("docs");
const QString kModule = QStringLiteral("module");

// Serialises an element so that storeDocument can compare contents; a null element gives a null
// string.
QString elementText(const QDomElement &element)
{
    if (element.isNull())
        return QString();
    QString out;
    QTextStream stream(&out);
    element.save(stream, 1);
    return out;
}
} // namespace

TorkPanelBase::TorkPanelBase(QWidget *parent) : QWidget(parent)
{
    qCDebug(lcPanel).noquote() << "TorkPanel created";
}

TorkPanelBase::~TorkPanelBase()
{
    qCDebug(lcPanel).noquote() << QStringLiteral("TorkPanelBase ") + moduleLabel() + QStringLiteral(" destroyed");
}

QString TorkPanelBase::saveToProject()
{
    // Nothing to write at this level; the empty text counts as success.
    return QString();
}

bool TorkPanelBase::connectsAsMaster()
{
    return true;
}

QString TorkPanelBase::moduleLabel()
{
    if (!isBound())
        return QString();
    return m_index.data(Qt::DisplayRole).toString();
}

QString TorkPanelBase::moduleType()
{
    if (!isBound())
        return QString();
    return m_index.data(256).toString();
}

QString TorkPanelBase::moduleDescription()
{
    if (!isBound())
        return QString();
    // Read from column 0 of the row, whichever column the panel was bound with.
    return m_index.sibling(m_index.row(), 0).data(259).toString();
}

bool TorkPanelBase::setupPanel(const QModelIndex &index, TorkDomModelBase *model)
{
    // Stored before the check, because moduleLabel in the log lines below reads them.
    m_model = model;
    m_index = QPersistentModelIndex(index);
    // An index of another model would be read through the wrong item type.
    const bool ok = model && index.isValid() && index.model() == model && model->domNode(index).isElement();
    if (ok)
        qCDebug(lcPanel).noquote() << QStringLiteral("setupPanel for ") + moduleLabel();
    else
        qCDebug(lcPanel).noquote() << QStringLiteral("setupPanel failed for ") + moduleLabel();
    return ok;
}

bool TorkPanelBase::prepareSave()
{
    return isBound();
}

QString TorkPanelBase::savePanel()
{
    if (prepareSave())
        return saveToProject();
    return QString();
}

bool TorkPanelBase::isBound() const
{
    // The model pointer turns null when the model is destroyed, and the persistent index turns
    // invalid when its row is removed.
    return m_model && m_index.isValid() && m_index.model() == m_model.data();
}

QDomElement TorkPanelBase::moduleElement() const
{
    if (!isBound())
        return QDomElement();
    return m_model->domElement(m_index);
}

bool TorkPanelBase::storeDocument(const QString &name, const QDomDocument &document)
{
    QDomElement module = moduleElement();
    if (module.isNull())
        return false;
    // An invalid name would be written as broken XML and the project could
    // not be opened again.
    if (!isValidPropertyKey(name)) {
        qCWarning(lcPanel).noquote() << QStringLiteral("storeDocument: '%1' is no valid document name").arg(name);
        return false;
    }
    QDomDocument owner = module.ownerDocument();
    QDomElement docs = module.firstChildElement(kDocs);
    if (docs.isNull()) {
        docs = owner.createElement(kDocs);
        module.appendChild(docs);
    }
    QString before;
    // Removes duplicates of the name too, searching from the start each time because a removed
    // node no longer leads to its siblings. Only the first one's text is kept for the comparison.
    for (QDomElement old = docs.firstChildElement(name); !old.isNull(); old = docs.firstChildElement(name)) {
        if (before.isNull())
            before = elementText(old);
        docs.removeChild(old);
    }
    QDomElement stored;
    const QDomElement root = document.documentElement();
    if (!root.isNull()) {
        stored = owner.createElement(name);
        // The root belongs to another document, so a deep copy owned by the project's document is
        // inserted: name "notes" with root "html" gives docs/notes/html.
        stored.appendChild(owner.importNode(root, true));
        docs.appendChild(stored);
    }
    // Null and empty strings compare equal, so removing a document that was not stored emits
    // nothing.
    if (elementText(stored) != before)
        emit documentChanged(name);
    return true;
}

std::unique_ptr<QDomDocument> TorkPanelBase::loadDocument(const QString &name)
{
    const QDomElement module = moduleElement();
    if (module.isNull())
        return nullptr;
    const QDomElement docs = module.firstChildElement(kDocs);
    if (docs.isNull())
        return nullptr;
    const QDomElement stored = docs.firstChildElement(name);
    if (stored.isNull())
        return nullptr;
    auto document = std::make_unique<QDomDocument>(name);
    // Steps over the wrapper element that storeDocument added. Changes to the copy reach the
    // project only through storeDocument.
    const QDomElement root = stored.firstChildElement();
    if (!root.isNull())
        document->appendChild(document->importNode(root, true));
    return document;
}

QStringList TorkPanelBase::childModuleLabels()
{
    QStringList labels;
    for (const auto &pair : childModules())
        labels.append(pair.first);
    return labels;
}

QList<QPair<QString, QString>> TorkPanelBase::childModules()
{
    QList<QPair<QString, QString>> out;
    const QDomElement module = moduleElement();
    if (module.isNull())
        return out;
    // Searches all depths, so modules nested in child modules are listed too; a missing attribute
    // gives an empty string.
    const QDomNodeList list = module.elementsByTagName(kModule);
    for (int i = 0; i < list.count(); ++i) {
        const QDomElement e = list.at(i).toElement();
        out.append(qMakePair(e.attribute(QStringLiteral("label")), e.attribute(QStringLiteral("type"))));
    }
    return out;
}
