/*
 * Presents the elements of a device description as an editable table, adding scaling, status and
 * export texts, and keeps chosen objects in step with the device. User edits and object timers put
 * rows into two pending tables; processPendingReadWriteRequest turns these into one request at a
 * time, writes first, and sends it through objectUpdateOut. The answer with the same id comes back
 * through objectUpdateIn, which stores values and status, sends what has gathered meanwhile and
 * arms the timers for the next read. setupObjectUpdates does nothing unless m_autoUpdate is
 * already set.
 */
#include "models/torkobjeditmodel.h"

#include "can/frame/canopentext.h"
#include "can/frame/numbertext.h"
#include "models/torkscaling.h"
#include "models/uiformat.h"

#include <QBrush>
#include <QColor>
#include <QSignalMapper>
#include <QStringList>
#include <QTime>

#include <cmath>

namespace {

// A status has two halves on the same element: the number that selects the icon and the text that
// the Status column shows. Writing the text leaves the number alone, so setRowStatus handles both.
const QString kStatus = QStringLiteral("torkStatus");
const QString kStatusText = QStringLiteral("torkStatusTxt");
const QString kActualValue = QStringLiteral("actualValue");
const QString kDefaultValue = QStringLiteral("defaultValue");

bool isValueAttribute(const QString &attribute)
{
    return attribute == kActualValue || attribute == kDefaultValue;
}

// Access texts as the Access cell shows them: empty or with a "w" is
// writable.
bool accessAllowsWrite(const QString &access)
{
    return access.isEmpty() || access.contains(QLatin1Char('w'));
}

// The attribute is read as hex with or without its suffix: "0007" becomes "0007h" and gives 7,
// while "0007h" is parsed as it stands.
int dataTypeCodeOf(const QDomElement &element)
{
    QString code = element.attribute(QStringLiteral("dataType"));
    if (!code.endsWith(QLatin1Char('h'), Qt::CaseInsensitive))
        code += QLatin1Char('h');
    return int(quint16(parseUnsignedNumber(code)));
}

bool isIntegerType(int code)
{
    return code >= 2 && code <= 7;
}

// A CSV field; one holding the separator, a quote or a line break is quoted
// so that it cannot shift the columns of its line.
QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too. The text a;"b comes out as "a;""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Appends the lowest byte first: 0x1234 with size 2 gives 34 12. The size must not exceed 4,
// because a larger one would shift a 32-bit value by its full width or more; the callers here pass
// 1, 2 or 4.
void appendLittleEndian(QByteArray &bytes, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
}

struct TypeWidth {
    const char *name;
    int bytes;
    bool isSigned;
};

const TypeWidth kIntegerTypes[] = {
    {"unsigned8", 1, false}, {"integer8", 1, true},    {"unsigned16", 2, false},
    {"integer16", 2, true},  {"unsigned32", 4, false}, {"integer32", 4, true},
};

// Matches the whole name, case included, and returns a pointer into the static table, so the
// caller must not delete it. Null means "not an integer type", which the callers use to choose
// another path.
const TypeWidth *integerTypeNamed(const QString &name)
{
    for (const TypeWidth &t : kIntegerTypes) {
        if (name == QLatin1String(t.name))
            return &t;
    }
    return nullptr;
}

// The value of an integer type, read by the number parsers and cut to the
// type's width, in decimal; false when the text is no number.
bool normalisedInteger(const QString &value, const TypeWidth &type, QString &out)
{
    bool ok = false;
    // The casts wrap instead of clamping: "300" as unsigned8 gives "44" and "200" as integer8
    // gives "-56". The output is written even when the result is false, so callers must test the
    // result before using it.
    if (type.isSigned) {
        const qint32 n = parseSignedNumber(value, &ok);
        if (type.bytes == 1)
            out = QString::number(qint8(n));
        else if (type.bytes == 2)
            out = QString::number(qint16(n));
        else
            out = QString::number(n);
    } else {
        const quint32 n = parseUnsignedNumber(value, &ok);
        if (type.bytes == 1)
            out = QString::number(quint8(n));
        else if (type.bytes == 2)
            out = QString::number(quint16(n));
        else
            out = QString::number(n);
    }
    return ok;
}

QString timeStamped(const QString &text)
{
    return QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + QLatin1Char(' ') + text;
}

} // namespace

TorkObjEditModel::TorkObjEditModel(const QDomDocument &document, bool nodeIdLockable, QObject *parent)
    : TorkDeviceDescModel(document, nodeIdLockable, parent),
      m_iconGreen(QStringLiteral(":/Icons/Icons/status_green_16x16.png")),
      m_iconYellow(QStringLiteral(":/Icons/Icons/status_yellow_16x16.png")),
      m_iconRed(QStringLiteral(":/Icons/Icons/status_red_16x16.png")),
      m_iconScaled(QStringLiteral(":/Icons/Icons/status_scaled_16x16.png"))
{
    // Both timers are single shot and are started only while idle. The delay therefore counts from
    // the first row of a burst, and rows that follow within it join the same request.
    m_writeTimer.setSingleShot(true);
    m_readTimer.setSingleShot(true);
    connect(&m_writeTimer, &QTimer::timeout, this, &TorkObjEditModel::processPendingReadWriteRequest);
    connect(&m_readTimer, &QTimer::timeout, this, &TorkObjEditModel::processPendingReadWriteRequest);
}

TorkObjEditModel::~TorkObjEditModel()
{
    stopObjectUpdate();
    // The cached scalings are plain heap objects that belong to this model, so they have to be
    // freed by hand.
    qDeleteAll(m_scalings);
    m_scalings.clear();
}

// The words end in a blank because callers append "started", "ok" or "error" directly. Any other
// kind gives an empty word, which leaves just that ending.
QString TorkObjEditModel::kindWord(int kind)
{
    switch (kind) {
    case TM_OBJLIST_READ:
        return tr("read ");
    case TM_OBJLIST_WRITE:
        return tr("write ");
    case TM_OBJLIST_VERIFY:
        return tr("verify ");
    default:
        return QString();
    }
}

int TorkObjEditModel::columnCount(const QModelIndex &) const
{
    return EditColumnCount;
}

QVariant TorkObjEditModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return QString::number(section + 1);
    // Both arrays are indexed by section - ColStatus, so the columns from ColStatus to ColScaling
    // must stay consecutive and in the order of the arrays. QT_TR_NOOP merely marks the titles;
    // tr() translates them at each call.
    if (orientation == Qt::Horizontal && section >= ColStatus && section <= ColScaling) {
        static const char *const headers[] = {QT_TR_NOOP("Status"), QT_TR_NOOP("UI Format"), QT_TR_NOOP("Edit Comment"),
                                              QT_TR_NOOP("Scaling")};
        static const char *const attributes[] = {"torkStatusTxt", "torkUiFormat", "torkComment", "torkScaling"};
        if (role == AttributeNameRole)
            return QString::fromLatin1(attributes[section - ColStatus]);
        if (role == Qt::DisplayRole)
            return tr(headers[section - ColStatus]);
    }
    return TorkDeviceDescModel::headerData(section, orientation, role);
}

// Returns null when the row has no formula. Otherwise the object comes from a cache keyed by the
// formula text, so rows with the same formula share it; the model owns it and callers must not
// delete it. The formula is read through data(), which calls back here just for the two value
// columns, so this does not recurse.
const TorkScaling *TorkObjEditModel::scalingOf(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    const QString formula = data(index.sibling(index.row(), ColScaling), Qt::DisplayRole).toString();
    if (formula.isEmpty())
        return nullptr;
    auto it = m_scalings.find(formula);
    if (it == m_scalings.end())
        it = m_scalings.insert(formula, new TorkScaling(formula));
    return it.value();
}

QVariant TorkObjEditModel::data(const QModelIndex &index, int role) const
{
    const QDomElement element = elementOf(index);
    if (element.isNull() || !element.hasAttributes())
        return QVariant();
    const QString attribute = attributeNameOf(index.column());

    // The code belongs to the row, so it is returned whatever the column. A missing attribute
    // reads as 0.
    if (role == StatusCodeRole)
        return element.attribute(kStatus).toInt();

    if (role == Qt::DisplayRole || role == Qt::EditRole || role == RawValueRole) {
        const QVariant base = TorkDeviceDescModel::data(index, role);
        // A missing sub-index appears as zero, so lists and exports that read this cell get a
        // number to parse instead of an empty field.
        if (attribute == QLatin1String("subIndex") && base.toString().isEmpty())
            return QStringLiteral("0h");
        if (isValueAttribute(attribute)) {
            // Raw means the text before scaling, which the base class delivers as its display
            // text. Exports, write lists and the tooltip ask for this role so that they do not
            // pick up the rounded, scaled number.
            if (role == RawValueRole)
                return TorkDeviceDescModel::data(index, Qt::DisplayRole);
            bool isNumber = false;
            const double raw = base.toString().toDouble(&isNumber);
            if (isNumber) {
                double scaled = 0;
                const TorkScaling *scaling = scalingOf(index);
                if (scaling && scaling->apply(raw, scaled))
                    return QString::number(scaled, 'g', 6);
            }
        }
        return base;
    }

    const QVariant base = TorkDeviceDescModel::data(index, role);
    if (role == Qt::DecorationRole) {
        if (attribute == kStatusText) {
            switch (element.attribute(kStatus).toInt()) {
            case ObjectStatusOk:
                return m_iconGreen;
            case ObjectStatusStarted:
                return m_iconYellow;
            case ObjectStatusError:
                return m_iconRed;
            default:
                return base;
            }
        }
        if (isValueAttribute(attribute) && data(index, Qt::DisplayRole).isValid() && scalingOf(index))
            return m_iconScaled;
        return base;
    }

    if (role == Qt::ToolTipRole) {
        if (!isValueAttribute(attribute))
            return base;
        const int row = index.row();
        const int typeCode = dataTypeCodeOf(element);
        const QString access = element.attribute(QStringLiteral("accessType"));
        const bool writable = accessAllowsWrite(access);
        const QString valueText = data(index.sibling(row, ColValue), Qt::DisplayRole).toString();
        const QString typeText = data(index.sibling(row, ColDataType), Qt::DisplayRole).toString();
        const TorkScaling *scaling = scalingOf(index);
        // The placeholders go by number, not by position: the raw value is the third argument
        // although it stands before the type. Passing all texts in one arg() call also keeps a
        // "%1" inside a value from being replaced.
        QString tip = scaling
            ? tr("Scaled = %1, Unscaled = %3, Type = %2").arg(valueText, typeText, data(index, RawValueRole).toString())
            : tr("Value = %1, Type = %2").arg(valueText, typeText);
        if (attribute == kActualValue) {
            if (!writable) {
                tip += access == QLatin1String("const") ? tr(". Const value, never changes.") : tr(". Read Only.");
            } else if (isIntegerType(typeCode)) {
                if (scaling && scaling->isLinear())
                    tip += tr(". Value is scaled back to raw data on write.");
                else if (scaling)
                    tip += tr(". Display value, no edit.");
                else if (flags(index) & Qt::ItemIsEditable)
                    tip += tr(". Edit in decimal, hex (0x.. or ..h) or binary format (0b...) possible.");
            } else if (typeCode == 9) {
                tip += tr(". Write access not supported in the current version.");
            }
        }
        return tip;
    }

    if (role == Qt::ForegroundRole) {
        if (attribute == kActualValue
            && accessAllowsWrite(data(index.sibling(index.row(), ColAccess), Qt::DisplayRole).toString()))
            return QBrush(Qt::black);
        return QBrush(QColor(64, 64, 64));
    }
    return base;
}

// Looks up the Access cell of the row, so the index may lie in any column. An empty access text
// counts as writable.
bool TorkObjEditModel::rowIsWritable(const QModelIndex &index) const
{
    return accessAllowsWrite(data(index.sibling(index.row(), ColAccess), Qt::DisplayRole).toString());
}

Qt::ItemFlags TorkObjEditModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = TorkDeviceDescModel::flags(index);
    bool editable = false;
    if (index.isValid()) {
        switch (index.column()) {
        case ColName:
        case ColAccess:
        case ColUiFormat:
        case ColComment:
        case ColScaling:
            editable = true;
            break;
        case ColValue: {
            const TorkScaling *scaling = scalingOf(index);
            // Besides a writable row, the cell needs either no scaling or a pure factor, because
            // setData refuses an edit under any other formula.
            editable = rowIsWritable(index) && (!scaling || scaling->isFactor());
            break;
        }
        default:
            break;
        }
        if (m_readOnlyColumns.value(index.column(), false))
            editable = false;
    }
    // The flag is set or cleared explicitly, so whatever the base class says about editing has no
    // effect here.
    return editable ? (f | Qt::ItemIsEditable) : (f & ~Qt::ItemIsEditable);
}

// Takes effect through flags(), which lets it override an otherwise editable column. setData does
// not consult it, so code can still fill such a column.
void TorkObjEditModel::setColumnReadOnly(int column, bool readOnly)
{
    m_readOnlyColumns.insert(column, readOnly);
}

// The role decides the path. StatusCodeRole stores the row's status number, RawValueRole stores an
// unscaled value without marking it as modified, and EditRole is a user's input, which is scaled
// back and may be queued for writing. False means that nothing was stored.
bool TorkObjEditModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || (role != Qt::EditRole && role != RawValueRole && role != StatusCodeRole))
        return false;
    QDomElement element = elementOf(index);
    if (element.isNull())
        return false;

    const QString attribute = attributeNameOf(index.column());
    const QString oldText = element.attribute(attribute);
    QString newText = value.toString().trimmed();

    if (role == StatusCodeRole) {
        // The number goes to the row's status attribute whatever column the index names, and views
        // are told even if it did not change.
        element.setAttribute(kStatus, newText);
        emit dataChanged(index, index);
        return true;
    }
    if (attribute.isEmpty())
        return false;

    // A formula may be typed with a decimal comma: "0,1" is stored as "0.1".
    if (index.column() == ColScaling && !newText.isEmpty())
        newText.replace(QLatin1Char(','), QLatin1Char('.'));

    if (index.column() == ColValue) {
        if (role == RawValueRole) {
            const int code = int(parseUnsignedNumber(element.attribute(QStringLiteral("dataType")) + QLatin1Char('h')));
            const QString old = oldText.toLower();
            if (isIntegerType(code)) {
                bool ok = false;
                quint32 n = parseUnsignedNumber(newText, &ok);
                // A negative answer of a signed object keeps its bit pattern.
                if (!ok)
                    n = quint32(parseSignedNumber(newText, &ok));
                // Text that is no number stays as it is rather than turning
                // into a zero in the old radix.
                if (ok) {
                    // The new number takes over the notation of the old text. If that was "0x10",
                    // an answer of 255 is stored in hex behind "0x"; a trailing "h" is kept
                    // likewise and "0b" stays binary. Old text in any other form leaves the answer
                    // as it came.
                    const bool prefix = old.startsWith(QLatin1String("0x"));
                    const bool suffix = old.endsWith(QLatin1Char('h'));
                    if (prefix || suffix) {
                        newText = valueToHexText(qint32(n), code);
                        if (prefix)
                            newText.prepend(QLatin1String("0x"));
                        if (suffix)
                            newText.append(QLatin1Char('h'));
                    } else if (old.startsWith(QLatin1String("0b"))) {
                        newText = QLatin1String("0b") + valueToBinText(qint32(n), code);
                    }
                }
            }
        } else if (const TorkScaling *scaling = scalingOf(index)) {
            if (!scaling->isFactor())
                return false;
            bool isNumber = false;
            const double scaled = newText.toDouble(&isNumber);
            double raw = 0;
            if (!isNumber || !scaling->unscale(scaled, raw))
                return false;
            // The raw value is rounded to a whole number, halves upwards: 12.5 gives 13 and -12.5
            // gives -12. The 'f' format keeps large values from being written with an exponent.
            newText = QString::number(std::floor(raw + 0.5), 'f', 0);
        }
    }

    // Unchanged text counts as success but emits no signal, sets no "modified" status and queues
    // no write, so confirming the same value again sends nothing.
    if (newText == oldText)
        return true;

    const QString id = data(index, DataObjectIdRole).toString();
    const bool rebuildUpdates =
        m_autoUpdate && attribute == QLatin1String("torkUiFormat") && m_objectIntervals.contains(id);
    // The object's timer and interval are taken down before the new format is stored and set up
    // again afterwards, since setupObjectUpdates reads the format from the cell.
    if (rebuildUpdates)
        setupObjectUpdates(index.row(), 1, false);
    element.setAttribute(attribute, newText);
    if (rebuildUpdates) {
        setupObjectUpdates(index.row(), 1, true);
    }

    // Values from the device arrive with RawValueRole and skip this block; otherwise each answer
    // would be marked as modified and sent straight back.
    if (role == Qt::EditRole && attribute == kActualValue) {
        element.setAttribute(kStatus, QStringLiteral("2"));
        element.setAttribute(kStatusText, tr("modified"));
        if (m_autoUpdate) {
            if (!m_objectIntervals.contains(id))
                m_objectIntervals.insert(id, 0);
            // An edit is queued just for objects without a periodic read, that is with interval 0.
            // The table is keyed by object id and the value is fetched when the request is built,
            // so several edits of one object within the 400 ms go out once, with the last value.
            if (m_objectIntervals.value(id) == 0) {
                m_pendingWrites.insert(id, QPersistentModelIndex(index));
                if (!m_writeTimer.isActive())
                    m_writeTimer.start(400);
            }
        }
    }
    emit dataChanged(index, index);
    return true;
}

void TorkObjEditModel::cleanExportedElement(QDomElement &element) const
{
    // Status is the state of this session, not part of the device description, so it is removed
    // before the base class does its own cleaning.
    element.removeAttribute(kStatus);
    element.removeAttribute(kStatusText);
    TorkDeviceDescModel::cleanExportedElement(element);
}

// A negative code leaves the stored number alone and changes just the text, for callers that have
// already set the number.
void TorkObjEditModel::setRowStatus(const QModelIndex &index, int code, const QString &text, bool timeStamp)
{
    const QModelIndex status = index.sibling(index.row(), ColStatus);
    if (code >= 0)
        setData(status, code, StatusCodeRole);
    setData(status, timeStamp ? timeStamped(text) : text, Qt::EditRole);
}

void TorkObjEditModel::copyDefaultValues(const QModelIndexList &indexes)
{
    const QMap<int, QModelIndex> rows = rowsOf(indexes);
    for (const QModelIndex &i : rows) {
        if (!i.isValid() || !rowIsWritable(i))
            continue;
        const QString defaultValue = data(i.sibling(i.row(), ColDefault), RawValueRole).toString();
        // The raw role copies the default without scaling and, unlike a user's edit, does not
        // queue a write to the device. The copy also takes over the notation of the value it
        // replaces.
        setData(i.sibling(i.row(), ColValue), defaultValue, RawValueRole);
        setRowStatus(i, ObjectStatusNone, tr("default"), false);
    }
}

QString TorkObjEditModel::csvText(const QModelIndexList &indexes) const
{
    static const int headerColumns[] = {ColIndex,   ColSubIndex, ColName,   ColValue,
                                        ColDefault, ColDataType, ColAccess, ColStatus};
    QStringList header;
    for (int c : headerColumns)
        header << headerData(c, Qt::Horizontal, AttributeNameRole).toString();
    QString text = header.join(QLatin1Char(';')) + QLatin1Char('\n');

    const QMap<int, QModelIndex> rows = rowsOf(indexes);
    for (const QModelIndex &i : rows) {
        const int r = i.row();
        QStringList fields;
        // The fields must follow the order of headerColumns, or the values would stand under the
        // wrong names. Value and default are exported raw, the rest as displayed.
        fields << data(i.sibling(r, ColIndex)).toString() << data(i.sibling(r, ColSubIndex)).toString()
               << data(i.sibling(r, ColName)).toString() << data(i.sibling(r, ColValue), RawValueRole).toString()
               << data(i.sibling(r, ColDefault), RawValueRole).toString() << data(i.sibling(r, ColDataType)).toString()
               << data(i.sibling(r, ColAccess)).toString() << data(i.sibling(r, ColStatus)).toString();
        for (QString &f : fields)
            f = csvField(f);
        text += fields.join(QLatin1Char(';')) + QLatin1Char('\n');
    }
    return text;
}

QByteArray TorkObjEditModel::conciseDcfBytes(const QModelIndexList &indexes) const
{
    // Entries of index (2 bytes), sub-index (1), size (4) and data, all
    // little-endian, behind the number of entries (4).
    QByteArray entries;
    quint32 count = 0;
    const QMap<int, QModelIndex> rows = rowsOf(indexes);
    for (const QModelIndex &i : rows) {
        const int r = i.row();
        const QString value = data(i.sibling(r, ColValue), RawValueRole).toString();
        const QString type = data(i.sibling(r, ColDataType)).toString();
        const quint16 objectIndex = quint16(parseUnsignedNumber(data(i.sibling(r, ColIndex)).toString()));
        const quint8 subIndex = quint8(parseUnsignedNumber(data(i.sibling(r, ColSubIndex)).toString()));

        QByteArray payload;
        // A string is stored as its Latin-1 bytes without a terminator; the size field carries its
        // length.
        if (type == QLatin1String("visible_string")) {
            payload = value.toLatin1();
        } else if (const TypeWidth *width = integerTypeNamed(type)) {
            // A negative number keeps its two's complement pattern: -2 as integer16 is stored as
            // FE FF.
            const quint32 n = width->isSigned ? quint32(parseSignedNumber(value)) : parseUnsignedNumber(value);
            appendLittleEndian(payload, n, width->bytes);
        } else {
            // Other types are left out before anything is appended or counted, so the leading
            // count matches the entries that follow.
            continue;
        }
        // For example, index 1017h, sub-index 0 with the unsigned16 value 1000 becomes 17 10, 00,
        // 02 00 00 00, E8 03.
        appendLittleEndian(entries, objectIndex, 2);
        appendLittleEndian(entries, subIndex, 1);
        appendLittleEndian(entries, quint32(payload.size()), 4);
        entries += payload;
        ++count;
    }
    QByteArray bytes;
    appendLittleEndian(bytes, count, 4);
    return bytes + entries;
}

// Builds the same text as a write request but leaves the status cells untouched, because nothing
// is being sent.
QString TorkObjEditModel::writeListText(const QModelIndexList &indexes)
{
    return buildObjectList(indexes, TM_OBJLIST_WRITE, false, false);
}

QString TorkObjEditModel::objectListText(const QModelIndexList &indexes, int kind, bool silent)
{
    return buildObjectList(indexes, kind, silent, true);
}

// Goes through the rows once and gives each a status. A row that is refused gets its reason and
// stays out of the text; the others add one line each. With mark set, that status is also shown in
// the table.
QString TorkObjEditModel::buildObjectList(const QModelIndexList &indexes, int kind, bool silent, bool mark)
{
    QString text;
    if (silent)
        text = QStringLiteral("SilentReadWrite\n");
    const QString word = kindWord(kind);
    const QMap<int, QModelIndex> rows = rowsOf(indexes);
    for (const QModelIndex &i : rows) {
        if (!i.isValid())
            continue;
        const int r = i.row();
        const QString access = data(i.sibling(r, ColAccess)).toString();
        const QString type = data(i.sibling(r, ColDataType)).toString();
        const QString name = data(i.sibling(r, ColName)).toString();
        const QString id = data(i, DataObjectIdRole).toString();
        const QString value = kind == TM_OBJLIST_VERIFY ? data(i.sibling(r, ColValue)).toString()
                                                        : data(i.sibling(r, ColValue), RawValueRole).toString();

        QString status;
        int code = -1;
        // An empty access text passes both tests, in line with accessAllowsWrite. The first reason
        // found stands, since the checks below run just while the status is still empty.
        if (!access.isEmpty()) {
            const bool reading = kind == TM_OBJLIST_READ || kind == TM_OBJLIST_VERIFY;
            if (reading && access == QLatin1String("wo")) {
                status = tr("read not allowed");
                code = ObjectStatusError;
            } else if (!reading && !access.contains(QLatin1Char('w'))) {
                status = tr("is read-only");
                code = ObjectStatusStarted;
            }
        }
        if (status.isEmpty() && kind == TM_OBJLIST_WRITE && value.isEmpty()) {
            status = tr("empty / unused");
            code = ObjectStatusNone;
        }
        if (status.isEmpty()) {
            QString sent;
            bool valid = true;
            if (kind == TM_OBJLIST_WRITE) {
                sent = value;
                // Integer types are sent in decimal, cut to their width, so "300" for an unsigned8
                // goes out as 44. A type outside the table is sent as its raw text, with no check.
                if (const TypeWidth *width = integerTypeNamed(type))
                    valid = normalisedInteger(value, *width, sent);
            } else if (kind == TM_OBJLIST_VERIFY) {
                sent = value;
            }
            if (!valid) {
                // Text that is no number would reach the device as 0.
                status = tr("invalid value");
                code = ObjectStatusError;
            } else {
                // The line reads id, type, value and then the name behind " # ". A read leaves the
                // value field empty. The name is a remark that applyObjectListAnswer cuts off
                // again.
                text += id + QLatin1Char(',') + type + QLatin1Char(',') + sent + QStringLiteral(" # ") + name
                    + QLatin1Char('\n');
                status = word + tr("started");
                code = ObjectStatusStarted;
            }
        }
        if (mark)
            setRowStatus(i, code, status, true);
    }
    return text;
}

void TorkObjEditModel::applyObjectListAnswer(const QString &text, int kind, bool failed)
{
    const QString word = kindWord(kind);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const int hash = line.indexOf(QLatin1Char('#'));
        const QStringList fields = (hash < 0 ? line : line.left(hash)).trimmed().split(QLatin1Char(','));
        QString id;
        QString value;
        QString error;
        // Two line layouts are understood. A line led by an object id has its value in field 2 and
        // its error in field 3; otherwise index and sub-index stand in fields 1 and 2, value and
        // error in 4 and 5, and the node is the locked one. Fields missing from a short line read
        // as empty.
        if (isDataObjectId(fields.value(0).trimmed())) {
            id = fields.value(0).trimmed();
            value = fields.value(2);
            error = fields.value(3);
        } else {
            const quint32 node = quint32(lockedNodeId().toInt());
            const quint16 objectIndex = quint16(parseUnsignedNumber(fields.value(1).trimmed()));
            const quint8 subIndex = quint8(parseUnsignedNumber(fields.value(2).trimmed()));
            id = dataObjectId(node, objectIndex, subIndex);
            value = fields.value(4);
            error = fields.value(5);
        }
        const QModelIndex row = indexOfDataObject(id);
        // A line whose object has no row in this table is passed over.
        if (!row.isValid())
            continue;
        QString status;
        // An error text fails just its own line, while the failed flag fails them all. Either way
        // the old value stays in the cell.
        if (!error.isEmpty() || failed) {
            setData(row.sibling(row.row(), ColStatus), ObjectStatusError, StatusCodeRole);
            status = !error.isEmpty() ? error : word + tr("error");
        } else {
            setData(row.sibling(row.row(), ColValue), value, RawValueRole);
            setData(row.sibling(row.row(), ColStatus), ObjectStatusOk, StatusCodeRole);
            status = word + tr("ok");
        }
        setRowStatus(row, -1, status, true);
    }
}

// Building the text already marks the rows as started. After the emit, the stored request changes
// to TS_WAITING, which holds back processPendingReadWriteRequest until objectUpdateIn accepts the
// matching answer.
void TorkObjEditModel::sendRequest(int kind, const QModelIndexList &rows)
{
    const QString text = objectListText(rows, kind, m_autoUpdate);
    m_currentRequest = TorkMessage(kind, TS_REQUEST, text);
    emit objectUpdateOut(m_currentRequest);
    m_currentRequest.status = TS_WAITING;
}

void TorkObjEditModel::processPendingReadWriteRequest()
{
    // Rows that come due while a request is outstanding stay in their tables; objectUpdateIn calls
    // this method again once the answer is in.
    if (m_currentRequest.status == TS_WAITING)
        return;
    // Empties a table into a plain list. Persistent indexes follow their rows when others are
    // inserted or removed, and turn invalid when their own row goes.
    auto take = [](QHash<QString, QPersistentModelIndex> &pending) {
        QModelIndexList rows;
        for (const QPersistentModelIndex &p : qAsConst(pending)) {
            if (p.isValid())
                rows.append(p);
        }
        pending.clear();
        return rows;
    };
    // Writes go first and end the call, so waiting reads are sent after the write has been
    // answered and do not fetch a value that is about to change.
    if (!m_pendingWrites.isEmpty()) {
        m_writeTimer.stop();
        const QModelIndexList rows = take(m_pendingWrites);
        // Rows removed meanwhile leave nothing to send; an empty list would
        // mean every row.
        if (!rows.isEmpty()) {
            sendRequest(TM_OBJLIST_WRITE, rows);
            return;
        }
    }
    if (!m_pendingReads.isEmpty()) {
        m_readTimer.stop();
        const QModelIndexList rows = take(m_pendingReads);
        if (!rows.isEmpty())
            sendRequest(TM_OBJLIST_READ, rows);
    }
}

void TorkObjEditModel::readObject(QString dataObjId)
{
    const QModelIndex row = indexOfDataObject(dataObjId);
    if (!row.isValid())
        return;
    m_pendingReads.insert(dataObjId, QPersistentModelIndex(row));
    // Waiting 20 ms lets objects whose timers fire close together share one request.
    if (!m_readTimer.isActive())
        m_readTimer.start(20);
    // Runs as a watchdog: if no answer arrives, the object is read again after about 10 s. A good
    // answer re-arms the same timer with the normal interval.
    armObjectTimer(dataObjId, false, true);
}

void TorkObjEditModel::objectUpdateIn(TorkMessage msg)
{
    // Nothing outstanding (serial 0) takes no answer either.
    if (m_currentRequest.id == 0 || msg.id != m_currentRequest.id)
        return;
    // The request is cleared before the answer is applied, because processPendingReadWriteRequest
    // would otherwise still see it as waiting and send nothing.
    m_currentRequest = TorkMessage();
    const QString text = msg.data.toString();
    // An answer in any state but TS_ANSWER is a failure: its lines must not
    // show as read or written, nor blank the values.
    applyObjectListAnswer(text, msg.type, msg.status != TS_ANSWER);
    processPendingReadWriteRequest();
    if (m_autoUpdate && msg.type == TM_OBJLIST_READ) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            const QString id = line.section(QLatin1Char(','), 0, 0).trimmed();
            // A failed answer counts as an error for each of its lines, so these objects are
            // retried after the error delay and not at their normal interval.
            const bool error = msg.status != TS_ANSWER || !line.section(QLatin1Char(','), 3, 3).trimmed().isEmpty();
            armObjectTimer(id, error, false);
        }
    }
}

void TorkObjEditModel::initObjectUpdate()
{
    if (m_autoUpdate)
        return;
    // The flag has to be set first, since setupObjectUpdates returns at once while it is off.
    m_autoUpdate = true;
    setupObjectUpdates(0, rowCount(), true);
}

void TorkObjEditModel::stopObjectUpdate()
{
    if (!m_autoUpdate)
        return;
    // A request already sent is not withdrawn: its answer still fills the rows, but with the flag
    // off it no longer arms any timer. The two collecting timers may also still fire, and then
    // find their tables empty.
    m_autoUpdate = false;
    for (const QPointer<QTimer> &timer : qAsConst(m_objectTimers)) {
        if (timer) {
            timer->stop();
            delete timer.data();
        }
    }
    m_objectTimers.clear();
    m_objectIntervals.clear();
    m_pendingWrites.clear();
    m_pendingReads.clear();
    if (m_signalMapper)
        delete m_signalMapper.data();
}

void TorkObjEditModel::setGlobalUpdateInterval(int msec)
{
    const bool wasOn = m_autoUpdate;
    if (wasOn)
        stopObjectUpdate();
    // Zero means that each object uses the interval of its own UI format; any other value replaces
    // them all. The updates are stopped and set up again because the intervals are worked out
    // during setup.
    m_globalUpdateInterval = qBound(0, msec, 9999);
    if (wasOn) {
        m_autoUpdate = true;
        setupObjectUpdates(0, rowCount(), true);
    }
}

// Reads the "updates" entry of each row's UI format and creates or removes the object's timer to
// match. No timer is started here: one common request reads all the enabled objects, and its
// answer arms them.
void TorkObjEditModel::setupObjectUpdates(int firstRow, int count, bool enable)
{
    if (!m_autoUpdate)
        return;
    m_staggerMs = 0;
    m_pendingWrites.clear();
    m_pendingReads.clear();

    QModelIndexList firstReads;
    const int rows = rowCount();
    for (int r = firstRow; r < firstRow + count && r < rows; ++r) {
        const QModelIndex row = index(r, 0);
        const QString uiFormat = data(row.sibling(r, ColUiFormat)).toString();
        const QString id = data(row, DataObjectIdRole).toString();
        bool read = false;
        bool write = false;
        int interval = 0;
        if (enable) {
            const QStringList parts = uiFormatValue(uiFormat, QStringLiteral("updates")).split(QLatin1Char(','));
            for (const QString &part : parts) {
                if (part.startsWith(QLatin1Char('r'))) {
                    read = true;
                    // Part "r500" gives 500 ms, "r50" is raised to 100 and a bare "r" gives 0.
                    // Zero is kept out of the limits because it means "read once".
                    interval = m_globalUpdateInterval != 0 ? m_globalUpdateInterval : part.mid(1).toInt();
                    if (interval > 0)
                        interval = qBound(100, interval, 9999);
                }
                if (part.contains(QLatin1Char('w')))
                    write = true;
            }
            // A writable object is not read periodically, as a read could overwrite an edit not
            // yet sent. The interval of 0 is also what lets setData queue its writes.
            if (write)
                interval = 0;
        }
        if (read) {
            firstReads.append(row);
            // This reference points into the hash and stays valid as long as nothing else is
            // inserted there, which holds for the rest of this branch.
            QPointer<QTimer> &timer = m_objectTimers[id];
            if (!timer)
                timer = new QTimer(this);
            m_objectIntervals.insert(id, interval);
            // Single shot, so the next read is scheduled when an answer arrives and reads of a
            // slow device cannot pile up.
            timer->setSingleShot(true);
            if (!m_signalMapper) {
                m_signalMapper = new QSignalMapper(this);
                connect(m_signalMapper.data(), &QSignalMapper::mappedString, this, &TorkObjEditModel::readObject);
            }
            // An existing timer is reused when the row is set up again; the unique connection
            // keeps it from triggering two reads per timeout.
            connect(timer.data(), &QTimer::timeout, m_signalMapper.data(), qOverload<>(&QSignalMapper::map),
                    Qt::UniqueConnection);
            m_signalMapper->setMapping(timer.data(), id);
        } else {
            QPointer<QTimer> timer = m_objectTimers.take(id);
            if (timer) {
                timer->stop();
                delete timer.data();
            }
            m_objectIntervals.remove(id);
        }
    }
    if (enable && !firstReads.isEmpty()) {
        // Sent even while an older request is outstanding: its answer now
        // replaces the older one.
        sendRequest(TM_OBJLIST_READ, firstReads);
    }
}

void TorkObjEditModel::armObjectTimer(const QString &dataObjectId, bool afterError, bool watchdog)
{
    // After an error the interval is not checked, so an object that is read just once is still
    // retried. Without an error, interval 0 ends here and the object is left alone.
    if (!afterError) {
        if (!m_objectIntervals.contains(dataObjectId))
            m_objectIntervals.insert(dataObjectId, 0);
        if (m_objectIntervals.value(dataObjectId) <= 0)
            return;
    }
    QTimer *timer = m_objectTimers.value(dataObjectId);
    if (!timer)
        return;
    // The offset spreads retries of objects that failed together: three in a row wait 5000, 5021
    // and 5042 ms. It grows by 21 up to 189 and then returns to 0.
    int interval = afterError ? 5000 + m_staggerMs : m_objectIntervals.value(dataObjectId);
    if (watchdog)
        interval = 10000 + m_staggerMs;
    timer->setInterval(interval);
    m_staggerMs += 21;
    if (m_staggerMs >= 200)
        m_staggerMs = 0;
    // start() restarts a timer that is already running, so a normal interval replaces the pending
    // watchdog time.
    timer->start();
}
