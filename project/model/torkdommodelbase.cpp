/*
 * Presents a project's DOM as a Qt item tree with two columns and edits the DOM through it. An
 * index carries a pointer to a DomItem, and the item leads to the DOM element that holds labels,
 * types and settings. Runtime status and info are kept outside the DOM, in hashes keyed by
 * persistent indexes of column 0, so they are not part of the project document. Rows are added and
 * removed between Qt's begin and end calls, which also keep those keys in step. Property and slave
 * elements are not rows and are written straight to the DOM.
 */
#include "project/model/torkdommodelbase.h"

#include "project/model/domitem.h"
#include "project/model/propertykey.h"

#include <QDateTime>
#include <QMimeData>
#include <QRegularExpression>

namespace {
QString stampText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

QString labelOrDefault(const QDomElement &e)
{
    // An empty label attribute still counts as a label; the type's default is used only when the
    // attribute is absent.
    if (e.hasAttribute(QStringLiteral("label")))
        return e.attribute(QStringLiteral("label"));
    return TorkDomModelBase::moduleDefaultLabel(e.attribute(QStringLiteral("type")));
}
} // namespace

QHash<QString, QString> &TorkDomModelBase::moduleDescriptions()
{
    // A static inside a function is built at first use, so the table does not depend on the order
    // in which static objects are set up. All models share it.
    static QHash<QString, QString> map;
    return map;
}

QHash<QString, QString> &TorkDomModelBase::moduleDefaultLabels()
{
    static QHash<QString, QString> map;
    return map;
}

QString TorkDomModelBase::moduleDescription(const QString &type)
{
    return moduleDescriptions().value(type);
}

QString TorkDomModelBase::moduleDefaultLabel(const QString &type)
{
    return moduleDefaultLabels().value(type);
}

TorkDomModelBase::TorkDomModelBase(const QDomDocument &document, QObject *parent)
    : QAbstractItemModel(parent),
      m_document(document)
{
    const QDomElement root = projectRootElement();
    // The item for the root element is never shown: it stands behind the invalid index, and its
    // "module" children are the top-level rows.
    if (!root.isNull())
        m_root = new TorkProjectDomItem(root, 0, nullptr);
}

TorkDomModelBase::~TorkDomModelBase()
{
    // Frees the whole tree, since an item deletes its children.
    delete m_root;
}

QDomElement TorkDomModelBase::projectRootElement() const
{
    // A document whose root still has the older name gives a null element here; migrateProjectText
    // has to rename it before the text is parsed.
    return m_document.firstChildElement(QStringLiteral("TorkwinProject"));
}

DomItem *TorkDomModelBase::itemFor(const QModelIndex &index) const
{
    // Qt uses the invalid index for the parent of the top-level rows, which is the hidden root
    // here. The result can be null when the project has no root element.
    if (!index.isValid())
        return m_root;
    // index() and parent() store the item in the index, so the cast holds for indexes that this
    // model has made.
    return static_cast<DomItem *>(index.internalPointer());
}

QModelIndex TorkDomModelBase::index(int row, int column, const QModelIndex &parent) const
{
    // Children hang below column 0 alone. The upper bound of row is not tested here, because
    // child() returns null for it.
    if (!m_root || row < 0 || column < 0 || column >= columnCount() || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    DomItem *parentItem = itemFor(parent);
    DomItem *child = parentItem ? parentItem->child(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex TorkDomModelBase::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    DomItem *item = itemFor(index);
    DomItem *parentItem = item->parent();
    // The hidden root must not get an index of its own, so its children report an invalid parent.
    if (!parentItem || parentItem == m_root)
        return QModelIndex();
    return createIndex(parentItem->row(), 0, parentItem);
}

int TorkDomModelBase::rowCount(const QModelIndex &parent) const
{
    // An invalid index has column -1 and passes, as it stands for the top level; an index in the
    // Status column has no children.
    if (!m_root || parent.column() > 0)
        return 0;
    DomItem *item = itemFor(parent);
    return item ? item->childCount() : 0;
}

int TorkDomModelBase::columnCount(const QModelIndex &) const
{
    return 2;
}

QString TorkDomModelBase::rowRuntimeInfo(const QModelIndex &index) const
{
    if (!index.isValid())
        return QString();
    // The key is taken from column 0, so both columns of a row find the same text.
    return m_runtimeInfo.value(QPersistentModelIndex(index.sibling(index.row(), 0)));
}

QVariant TorkDomModelBase::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const QDomElement e = itemFor(index)->node().toElement();
    const QPersistentModelIndex key(index.sibling(index.row(), 0));
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == 0) {
            if (e.hasAttribute(QStringLiteral("label")))
                return e.attribute(QStringLiteral("label"));
            if (e.hasAttribute(QStringLiteral("type")))
                return moduleDefaultLabel(e.attribute(QStringLiteral("type")));
            return QVariant();
        }
        if (index.column() == 1) {
            const QString info = rowRuntimeInfo(index);
            return info.isEmpty() ? QVariant() : QVariant(info);
        }
        return QVariant();
    case TorkRoles::Type:
        return e.hasAttribute(QStringLiteral("type")) ? QVariant(e.attribute(QStringLiteral("type"))) : QVariant();
    case TorkRoles::RuntimeStatus:
        // A row without an entry reads as 0, the same as a row whose status was set to 0.
        return m_runtimeStatus.value(key, 0);
    case TorkRoles::RuntimeInfo: {
        auto it = m_runtimeInfo.constFind(key);
        // The iterator keeps "no text set" apart from "empty text set", a difference that
        // setRuntimeInfo relies on.
        return it == m_runtimeInfo.constEnd() ? QVariant() : QVariant(it.value());
    }
    case TorkRoles::Description: {
        const QString d = e.hasAttribute(QStringLiteral("description"))
            ? e.attribute(QStringLiteral("description"))
            : moduleDescription(e.attribute(QStringLiteral("type")));
        return d.isEmpty() ? QVariant() : QVariant(d);
    }
    default:
        return QVariant();
    }
}

QVariant TorkDomModelBase::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    if (section == 0)
        return tr("Module");
    if (section == 1)
        return tr("Status");
    return QVariant();
}

Qt::ItemFlags TorkDomModelBase::flags(const QModelIndex &) const
{
    return Qt::ItemIsDropEnabled;
}

bool TorkDomModelBase::dropMimeData(const QMimeData *data, Qt::DropAction, int row, int column,
                                    const QModelIndex &parent)
{
    // Qt passes -1 for row and column when something is dropped directly on an item; such a drop
    // is refused, as is one at the top level.
    if (row == -1 || column == -1 || !parent.isValid() || !data || !data->hasText())
        return false;
    // The model changes nothing itself and leaves the text to whoever receives the signal. A drop
    // behind the last row gives an invalid index, which the receiver has to expect.
    emit textDropped(index(row, column, parent), data->text());
    return true;
}

bool TorkDomModelBase::removeRows(int row, int count, const QModelIndex &parent)
{
    // The whole range is checked before anything is announced, so views
    // never hear of rows that do not exist.
    if (count <= 0 || row < 0 || row + count > rowCount(parent))
        return false;
    DomItem *parentItem = itemFor(parent);
    if (!parentItem)
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    bool any = false;
    for (int i = 0; i < count; ++i) {
        m_runtimeStatus.remove(QPersistentModelIndex(index(row, 0, parent)));
        // Each removal moves the next row up to the same place, so the loop stays at `row`. With
        // row 2 and count 3, the former rows 2, 3 and 4 go.
        if (!parentItem->removeChild(row))
            break;
        any = true;
    }
    endRemoveRows();
    // Has to follow endRemoveRows: the persistent indexes of the removed rows and of the items
    // below them are invalid only from then on, and the recount leaves invalid ones out.
    recomputeProjectStatus();
    return any;
}

bool TorkDomModelBase::hasRoot() const
{
    return m_root != nullptr;
}

bool TorkDomModelBase::removeRow(int row, const QModelIndex &parent)
{
    return removeRows(row, 1, parent);
}

QDomNode TorkDomModelBase::domNode(const QModelIndex &index) const
{
    if (!index.isValid())
        return QDomNode();
    return itemFor(index)->node();
}

void TorkDomModelBase::recomputeProjectStatus()
{
    int highest = 0;
    // Entries of removed modules can remain under invalid keys; skipping them keeps an old error
    // from colouring the project. Valid entries of 300, 1200 and 1 give 1200, and without a
    // positive status the result is 0.
    for (auto it = m_runtimeStatus.cbegin(); it != m_runtimeStatus.cend(); ++it)
        if (it.key().isValid() && it.value() > highest)
            highest = it.value();
    m_projectRuntimeStatus = highest;
}

void TorkDomModelBase::setRuntimeStatus(const QModelIndex &index, int status)
{
    // A row without an entry counts as 0, so setting 0 on it stores and announces nothing.
    if (!index.isValid() || data(index, TorkRoles::RuntimeStatus).toInt() == status)
        return;
    const QModelIndex first = index.sibling(index.row(), 0);
    // A persistent index follows its row when others are inserted or removed above it, so the
    // status stays with its module.
    m_runtimeStatus.insert(QPersistentModelIndex(first), status);
    const int before = m_projectRuntimeStatus;
    recomputeProjectStatus();
    emit dataChanged(first, index.sibling(index.row(), columnCount() - 1));
    // The top-level item shows the project's overall status.
    if (before != m_projectRuntimeStatus && rowCount() > 0)
        emit dataChanged(this->index(0, 0), this->index(0, columnCount() - 1));
}

void TorkDomModelBase::setRuntimeInfo(const QModelIndex &index, const QString &text)
{
    if (!index.isValid())
        return;
    const QVariant current = data(index, TorkRoles::RuntimeInfo);
    // isValid() makes the difference for a first, empty text: it is stored, since there was no
    // entry before.
    if (current.isValid() && current.toString() == text)
        return;
    const QModelIndex first = index.sibling(index.row(), 0);
    m_runtimeInfo.insert(QPersistentModelIndex(first), text);
    emit dataChanged(first, index.sibling(index.row(), columnCount() - 1));
}

void TorkDomModelBase::updateModuleDepth(bool clear)
{
    // Starts at the first top-level item with depth 0; its modules get 1, their panels 2.
    setModuleDepth(index(0, 0), 0, clear);
}

QDomElement TorkDomModelBase::moduleTemplate(const QString &type)
{
    const QDomElement root = projectRootElement();
    if (root.isNull())
        return QDomElement();
    const QDomElement templates = root.firstChildElement(QStringLiteral("templates"));
    // A templates element decides alone: if nothing in it matches, the result is null and the
    // built-in elements are not tried. The type is also passed as the label, so a template can be
    // found by either.
    if (!templates.isNull())
        return findModuleElement(templates, type, type);
    return defaultModuleElement(type);
}

QDomElement TorkDomModelBase::defaultModuleElement(const QString &)
{
    return QDomElement();
}

void TorkDomModelBase::loadModuleCatalog()
{
    // Fills only an empty table, so a later call leaves a loaded catalogue as it is.
    if (moduleDescriptions().isEmpty())
        moduleDescriptions().insert(QStringLiteral("project"), tr("Project overview and status"));
    if (moduleDefaultLabels().isEmpty())
        moduleDefaultLabels().insert(QStringLiteral("project"), tr("Project Home"));
}

bool TorkDomModelBase::appendModuleElement(const QDomElement &element, const QModelIndex &parent)
{
    DomItem *parentItem = itemFor(parent);
    if (!parentItem || element.isNull())
        return false;
    // childCount() reads the children first, so the new row is announced with its right number.
    // The label is taken as it is; assignUniqueLabels has to run before this call if it must not
    // clash.
    const int row = parentItem->childCount();
    beginInsertRows(parent, row, row);
    parentItem->insertChild(row, element);
    endInsertRows();
    return true;
}

bool TorkDomModelBase::removeModuleElements(const QString &label, const QString &type, const QModelIndex &index)
{
    // With an index but neither label nor type, the item itself is removed. In the other cases the
    // index names the parent whose children are searched, and without an index this is the first
    // top-level item.
    if (index.isValid() && label.isEmpty() && type.isEmpty())
        return removeRow(index.row(), index.parent());
    const QModelIndex searchParent = index.isValid() ? index : this->index(0, 0);
    if (!searchParent.isValid())
        return false;
    bool removed = false;
    int row = 0;
    while (row < rowCount(searchParent)) {
        const QModelIndex child = this->index(row, 0, searchParent);
        const QVariant childType = data(child, TorkRoles::Type);
        const QVariant childLabel = data(child, Qt::DisplayRole);
        // Either match is enough: a child with the type goes even if its label differs.
        const bool match = (childType.isValid() && childType.toString() == type)
            || (childLabel.isValid() && childLabel.toString() == label);
        if (match && removeRow(row, searchParent)) {
            removed = true;
            // The rows have moved up, so the search starts again from the top and ends once a full
            // pass removes nothing.
            row = 0;
        } else {
            ++row;
        }
    }
    return removed;
}

bool TorkDomModelBase::renameModuleElement(const QModelIndex &index, const QString &newLabel, QString *actual)
{
    if (!index.isValid())
        return false;
    QDomElement e = domElement(index);
    const QString oldLabel = e.attribute(QStringLiteral("label"));
    // The label that is really set can differ from the one asked for; the caller learns it through
    // `actual`.
    const QString unique = uniqueLabel(newLabel, QStringList(), index.parent());
    e.setAttribute(QStringLiteral("label"), unique);
    if (actual)
        *actual = unique;
    // Slave elements anywhere in the project that carry the old label are renamed as well, or they
    // would keep a label the module no longer has. A blank old label is left out, because an empty
    // one would also match slaves without a label attribute.
    if (!oldLabel.trimmed().isEmpty()) {
        const QDomNodeList slaves = projectRootElement().elementsByTagName(QStringLiteral("slave"));
        for (int i = 0; i < slaves.count(); ++i) {
            QDomElement s = slaves.at(i).toElement();
            if (s.attribute(QStringLiteral("label")) == oldLabel)
                s.setAttribute(QStringLiteral("label"), unique);
        }
    }
    const QModelIndex first = index.sibling(index.row(), 0);
    emit dataChanged(first, index.sibling(index.row(), columnCount() - 1));
    return true;
}

// The element is a handle, so the changes reach the caller's element although it is passed by
// value. It must not be inserted below parent yet, or its own label would count as taken.
void TorkDomModelBase::assignUniqueLabels(QDomElement element, const QModelIndex &parent)
{
    const QString own = labelOrDefault(element);
    if (!own.isEmpty())
        element.setAttribute(QStringLiteral("label"), uniqueLabel(own, QStringList(), parent));
    // Modules inside the element are compared with each other, at every depth, and not with the
    // rest of the project. Two that are called "Setup" become "Setup" and "Setup 1".
    QStringList used;
    const QDomNodeList modules = element.elementsByTagName(QStringLiteral("module"));
    for (int i = 0; i < modules.count(); ++i) {
        QDomElement m = modules.at(i).toElement();
        const QString label = labelOrDefault(m);
        if (label.isEmpty())
            continue;
        const QString unique = uniqueLabel(label, used, QModelIndex());
        m.setAttribute(QStringLiteral("label"), unique);
        used.append(unique);
    }
}

QDomElement TorkDomModelBase::findModuleElement(const QDomElement &searchRoot, const QString &type,
                                                const QString &label)
{
    // Covers all levels below searchRoot in document order, and the first module that matches by
    // type or label wins. Empty search texts are skipped, as they would match modules without the
    // attribute.
    const QDomNodeList modules = searchRoot.elementsByTagName(QStringLiteral("module"));
    for (int i = 0; i < modules.count(); ++i) {
        const QDomElement m = modules.at(i).toElement();
        if (!type.isEmpty() && m.attribute(QStringLiteral("type")) == type)
            return m;
        if (!label.isEmpty() && m.attribute(QStringLiteral("label")) == label)
            return m;
    }
    return QDomElement();
}

QString TorkDomModelBase::uniqueLabel(const QString &label, const QStringList &labelsInUse,
                                      const QModelIndex &parent) const
{
    QStringList inUse;
    // With an invalid parent only labelsInUse counts, which assignUniqueLabels uses for inner
    // modules. The siblings' displayed labels are compared, so default labels count as taken too.
    if (parent.isValid()) {
        for (int r = 0; r < rowCount(parent); ++r)
            inUse.append(data(index(r, 0, parent), Qt::DisplayRole).toString());
    }
    inUse += labelsInUse;
    if (!inUse.contains(label))
        return label;

    static const QRegularExpression trailingNumber(QStringLiteral("(\\d+)$"));
    const QRegularExpressionMatch m = trailingNumber.match(label);
    QString stem;
    QString zeros;
    if (m.hasMatch()) {
        // The number is cut off and its leading zeros are kept: if "Drive01" is taken, the stem is
        // "Drive", the zeros are "0" and the next candidate is "Drive02". The zeros are not used
        // up, so "Drive010" follows "Drive09".
        const QString digits = m.captured(1);
        stem = label.left(label.size() - digits.size());
        for (QChar c : digits) {
            if (c != QLatin1Char('0'))
                break;
            zeros += QLatin1Char('0');
        }
    } else {
        stem = label;
        if (stem.isEmpty() || !stem.at(stem.size() - 1).isSpace())
            stem += QLatin1Char(' ');
    }
    // Counting starts at 1 and not at the label's own number, so gaps are filled: "Drive10"
    // becomes "Drive1" if that is free.
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate = stem + zeros + QString::number(n);
        if (!inUse.contains(candidate))
            return candidate;
    }
    // After 1000 taken candidates the current time serves as the suffix; this label is not
    // compared with the list.
    return QStringLiteral("%1 %2").arg(stem, stampText());
}

void TorkDomModelBase::setModuleDepth(const QModelIndex &index, int depth, bool clear)
{
    if (!index.isValid())
        return;
    QDomElement e = domNode(index).toElement();
    if (e.isNull())
        return;
    // Runs when clearing too. From then on the element carries the default label itself and no
    // longer depends on the catalogue for it.
    if (e.hasAttribute(QStringLiteral("type")) && !e.hasAttribute(QStringLiteral("label")))
        e.setAttribute(QStringLiteral("label"), moduleDefaultLabel(e.attribute(QStringLiteral("type"))));
    if (clear)
        e.removeAttribute(QStringLiteral("moduleDepth"));
    else
        e.setAttribute(QStringLiteral("moduleDepth"), depth);
    for (int r = 0; r < rowCount(index); ++r)
        setModuleDepth(this->index(r, 0, index), depth + 1, clear);
}

bool TorkDomModelBase::isModuleElement(const QModelIndex &index) const
{
    return domNode(index).isElement();
}

QList<QPair<QString, QString>> TorkDomModelBase::savedModuleProperties(const QModelIndex &index) const
{
    QList<QPair<QString, QString>> out;
    // Without a properties element props is null; its first child is then null as well, and the
    // list stays empty.
    const QDomElement props = domElement(index).firstChildElement(QStringLiteral("properties"));
    for (QDomElement p = props.firstChildElement(); !p.isNull(); p = p.nextSiblingElement())
        out.append(qMakePair(p.tagName(), p.text()));
    return out;
}

void TorkDomModelBase::writeModuleProperty(const QModelIndex &index, const QString &key, const QString &value)
{
    QDomElement e = domElement(index);
    // A key that is no XML name would make the saved project unreadable.
    if (e.isNull() || !isValidPropertyKey(key))
        return;
    QDomElement props = e.firstChildElement(QStringLiteral("properties"));
    if (props.isNull())
        props = e.appendChild(m_document.createElement(QStringLiteral("properties"))).toElement();
    QDomElement p = props.firstChildElement(key);
    if (p.isNull())
        p = props.appendChild(m_document.createElement(key)).toElement();
    // An unchanged value ends here without a signal. text() joins the text of several child nodes,
    // so the count is tested too, and a property split over more than one node is rewritten as a
    // single one.
    if (p.text() == value && p.childNodes().count() <= 1)
        return;
    while (p.hasChildNodes())
        p.removeChild(p.firstChild());
    // An empty value leaves the element without a text node; savedModuleProperties reads it back
    // as an empty text.
    if (!value.isEmpty())
        p.appendChild(m_document.createTextNode(value));
    emit modulePropertyWritten(index, key, value);
}

QList<QPair<QString, QString>> TorkDomModelBase::slaveElements(const QModelIndex &index) const
{
    QList<QPair<QString, QString>> out;
    const QDomElement e = domElement(index);
    for (QDomElement s = e.firstChildElement(QStringLiteral("slave")); !s.isNull();
         s = s.nextSiblingElement(QStringLiteral("slave")))
        out.append(qMakePair(s.attribute(QStringLiteral("label")), s.attribute(QStringLiteral("type"))));
    return out;
}

void TorkDomModelBase::appendSlaveElement(const QModelIndex &index, const QString &label, const QString &type)
{
    QDomElement e = domElement(index);
    if (e.isNull())
        return;
    QDomElement s = m_document.createElement(QStringLiteral("slave"));
    s.setAttribute(QStringLiteral("label"), label);
    s.setAttribute(QStringLiteral("type"), type);
    // The item tree accepts only "module" elements, so a slave adds no row and the views need no
    // insert notice.
    e.appendChild(s);
}

void TorkDomModelBase::removeSlaveElement(const QModelIndex &index, const QString &label)
{
    QDomElement e = domElement(index);
    for (QDomElement s = e.firstChildElement(QStringLiteral("slave")); !s.isNull();
         s = s.nextSiblingElement(QStringLiteral("slave"))) {
        if (s.attribute(QStringLiteral("label")) == label) {
            e.removeChild(s);
            // Removes the first match only. The loop could not go on from here anyway, since a
            // removed node has lost its siblings.
            return;
        }
    }
}

void TorkDomModelBase::removeAllSlaveElements(const QModelIndex &index)
{
    QDomElement e = domElement(index);
    QDomElement s = e.firstChildElement(QStringLiteral("slave"));
    while (!s.isNull()) {
        // Fetched before the removal, because afterwards s no longer leads to the next slave.
        const QDomElement next = s.nextSiblingElement(QStringLiteral("slave"));
        e.removeChild(s);
        s = next;
    }
}
