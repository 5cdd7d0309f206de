// Device descriptions as devices ship them (data/prefixed.xdd): prefixed
// element names, and objects whose data type and access sit only in the
// parameter they reference. Every case runs over the file parsed with and
// without namespace processing.
#include "models/torkdeviceconfigmodel.h"
#include "models/torkobjeditmodel.h"
#include "models/xmlnames.h"

#include "modelsfixture.h"

#include <QFile>
#include <QMimeData>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A failed open or parse is recorded with EXPECT, so the caller still gets a document back,
// possibly an empty one, and its own checks fail after that. With namespaces false the prefix
// stays part of the tag name; with true QDom splits it into prefix, local name and URI.
QDomDocument loadPrefixed(bool namespaces)
{
    QFile file(modelsTestDataPath(QStringLiteral("prefixed.xdd")));
    QDomDocument doc;
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QString error;
    EXPECT_TRUE(doc.setContent(&file, namespaces, &error)) << error.toStdString();
    return doc;
}

// Counts only elements at the top level; comments and processing instructions beside the root are
// skipped by firstChildElement and nextSiblingElement.
int rootElementCount(const QDomDocument &doc)
{
    int n = 0;
    for (QDomElement e = doc.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        ++n;
    return n;
}

// Finds a row by the exact text of its index attribute, so "1" would not match "01". Without sub
// the first matching object is returned; with sub its child rows are searched by subIndex. If
// nothing matches, the test is marked as failed but goes on with an invalid index.
QModelIndex rowOf(const TorkDeviceDescModel &model, const char *index, const char *sub = nullptr)
{
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex row = model.index(r, 0);
        if (model.elementOf(row).attribute(QStringLiteral("index")) != QLatin1String(index))
            continue;
        if (!sub)
            return row;
        for (int c = 0; c < model.rowCount(row); ++c) {
            const QModelIndex child = model.index(c, 0, row);
            if (model.elementOf(child).attribute(QStringLiteral("subIndex")) == QLatin1String(sub))
                return child;
        }
    }
    ADD_FAILURE() << "no row " << index;
    return QModelIndex();
}

// sibling() keeps the parent of the row, so this works for the sub-object 2400/01 as well as for
// top-level objects.
QString cell(const TorkDeviceDescModel &model, const QModelIndex &row, int column)
{
    return model.data(row.sibling(row.row(), column)).toString();
}

// The bool is the namespaces flag that each test hands to loadPrefixed.
class PrefixedFile : public ::testing::TestWithParam<bool>
{};

} // namespace

TEST_P(PrefixedFile, DictionaryShowsObjectsWithTypeAndAccessOfTheirParameters)
{
    QDomDocument doc = loadPrefixed(GetParam());
    // QDomDocument copies share one tree, so the model writes into this very document. The text
    // has to be taken before the model exists, or the comparison at the end would have nothing to
    // differ from.
    const QString before = doc.toString(1);
    TorkDeviceDictModel model(doc);
    model.setLockedNodeId(QStringLiteral("5"));
    // Counts top-level rows only; sub-objects such as 2400/01 are rows below their object.
    EXPECT_EQ(model.rowCount(), 15);

    // A null sub means the object itself. An empty type means that the cell must stay empty, as
    // for 2302, while its access is still filled in.
    const struct {
        const char *index;
        const char *sub;
        const char *type;
        const char *access;
    } cases[] = {
        {"6040", nullptr, "unsigned16", "rw"},
        {"6041", nullptr, "unsigned16", "ro"},
        {"6060", nullptr, "integer8", "rw"}, // readWriteOutput
        {"6064", nullptr, "integer32", "ro"},
        {"6081", nullptr, "unsigned32", "rw"},
        {"2300", nullptr, "real32", "ro"},
        {"2301", nullptr, "visible_string", "const"},
        {"2302", nullptr, "", "rw"}, // BYTE has no CANopen counterpart here
        {"2303", nullptr, "boolean", "wo"},
        {"2304", nullptr, "unsigned8", "ro"}, // its own attributes win
        {"2305", nullptr, "unsigned8", "rw"}, // readWriteInput
        {"2306", nullptr, "integer16", "rw"},
        {"2400", "01", "unsigned16", "rw"}, // a sub-object with a parameter
        {"1000", nullptr, "unsigned32", "const"}, // attributes of its own only
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.index) + (c.sub ? c.sub : ""));
        const QModelIndex row = rowOf(model, c.index, c.sub);
        EXPECT_EQ(cell(model, row, TorkDeviceDescModel::ColDataType), QLatin1String(c.type));
        EXPECT_EQ(cell(model, row, TorkDeviceDescModel::ColAccess), QLatin1String(c.access));
    }
    // Values and limits come from prefixed value elements too.
    const QModelIndex velocity = rowOf(model, "6081");
    EXPECT_EQ(cell(model, velocity, TorkDeviceDescModel::ColDefault), QStringLiteral("1000"));
    EXPECT_EQ(cell(model, velocity, TorkDeviceDescModel::ColValue), QStringLiteral("1500"));
    EXPECT_EQ(model.elementOf(velocity).attribute(QStringLiteral("torkUiFormat")),
              QStringLiteral("updates:r,w; shape:dial; range:10,40000; step:20"));
    // The merged attribute holds the CANopen type code, while the type column shows its name: 0007
    // here, "unsigned32" in the table above.
    EXPECT_EQ(model.elementOf(velocity).attribute(QStringLiteral("dataType")), QStringLiteral("0007"));
    // The lookup takes a "0x" prefix and the short sub-index "0", although rowOf finds the same
    // object under the plain text "6041".
    EXPECT_EQ(model.findObject(QStringLiteral("5"), QStringLiteral("0x6041"), QStringLiteral("0")).row(),
              rowOf(model, "6041").row());

    // Nothing but the merged attributes changed: still the one root element.
    EXPECT_EQ(rootElementCount(doc), 1);
    // Local names are compared because the raw tag name differs between the two parse modes.
    EXPECT_EQ(xmlLocalName(doc.documentElement()), QStringLiteral("ISO15745ProfileContainer"));
    EXPECT_EQ(elementsByLocalName(doc, QStringLiteral("CANopenObjectList")).size(), 1);
    // The merge has to be visible in the caller's document, not just in the model's cells.
    EXPECT_NE(doc.toString(1), before);
}

TEST_P(PrefixedFile, DraggedObjectsReachTheEditorAsPlainElements)
{
    QDomDocument doc = loadPrefixed(GetParam());
    TorkDeviceDictModel dictionary(doc);
    dictionary.setLockedNodeId(QStringLiteral("5"));

    // mimeData() hands over ownership of the object, hence the unique_ptr. 2400 is dragged last on
    // purpose: the rows in the editor are expected in another order.
    std::unique_ptr<QMimeData> mime(
        dictionary.mimeData({rowOf(dictionary, "6040"), rowOf(dictionary, "6081"), rowOf(dictionary, "2400")}));
    ASSERT_TRUE(mime);
    const QString text = mime->text();
    // Neither prefixes nor their declarations may travel with the drag, since the editor's
    // elements carry plain names.
    EXPECT_FALSE(text.contains(QLatin1String("q1:")) || text.contains(QLatin1String("q2:"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1String("xmlns"))) << text.toStdString();

    // The editor starts from an empty document, so the CANopenObjectList root checked further down
    // has to be created by the drop itself.
    TorkObjEditModel editor(QDomDocument(), true);
    editor.setLockedNodeId(QStringLiteral("5"));
    ASSERT_TRUE(editor.dropMimeData(mime.get(), Qt::CopyAction, 0, 0, QModelIndex()));
    ASSERT_EQ(editor.rowCount(), 4); // 2400 is a record: its two sub-objects come
    // The rows are ordered by ID rather than by drag order, so 2400 comes first. The locked node
    // "5" appears as the three-digit "005".
    const QStringList ids{"005.2400h.00h", "005.2400h.01h", "005.6040h.00h", "005.6081h.00h"};
    for (int r = 0; r < editor.rowCount(); ++r) {
        SCOPED_TRACE(r);
        const QModelIndex row = editor.index(r, 0);
        const QDomElement e = editor.elementOf(row);
        // Both names are allowed because the rows mix whole objects, such as 6040, with the
        // sub-objects of 2400.
        EXPECT_TRUE(e.nodeName() == QLatin1String("CANopenObject") || e.nodeName() == QLatin1String("CANopenSubObject"))
            << e.nodeName().toStdString();
        EXPECT_TRUE(e.prefix().isEmpty());
        // Type and access must be on the element itself: the parameter that supplied them in the
        // device description does not come along with the drag.
        EXPECT_TRUE(e.hasAttribute(QStringLiteral("dataType")));
        EXPECT_TRUE(e.hasAttribute(QStringLiteral("accessType")));
        EXPECT_EQ(editor.data(row, DataObjectIdRole).toString(), ids.at(r));
    }
    EXPECT_EQ(editor.document().documentElement().tagName(), QStringLiteral("CANopenObjectList"));
    // So Read can build its lines.
    EXPECT_EQ(editor.objectListText(QModelIndexList(), TM_OBJLIST_READ, false),
              QStringLiteral("005.2400h.00h,unsigned8, # Number of entries\n"
                             "005.2400h.01h,unsigned16, # Maximum current\n"
                             "005.6040h.00h,unsigned16, # Controlword\n"
                             "005.6081h.00h,unsigned32, # Profile velocity\n"));

    // A prefixed object list pasted as text is taken the same way.
    auto pasted = std::make_unique<QMimeData>();
    // Only plain text is set here, so the drop has to parse the XML from it.
    pasted->setText(QStringLiteral(R"(<q2:CANopenObjectList xmlns:q2="urn:x">)"
                                   R"(<q2:CANopenObject xmlns:q2="urn:x" index="6041" subIndex="00" objectType="7" )"
                                   R"(dataType="0006" accessType="ro" name="Statusword"/></q2:CANopenObjectList>)"));
    ASSERT_TRUE(editor.dropMimeData(pasted.get(), Qt::CopyAction, 0, 0, QModelIndex()));
    ASSERT_EQ(editor.rowCount(), 5);
    // The pasted element names no node, so the "005" in its ID comes from the editor's locked
    // node.
    const QDomElement statusword = editor.elementOf(editor.indexOfDataObject(QStringLiteral("005.6041h.00h")));
    EXPECT_EQ(statusword.nodeName(), QStringLiteral("CANopenObject"));
    // Without namespace processing a declaration is an ordinary attribute, which would stay on the
    // element unless it is removed.
    EXPECT_FALSE(statusword.hasAttribute(QStringLiteral("xmlns:q2")));
}

TEST_P(PrefixedFile, ExportStoresValuesAtObjectsAndInPrefixedParameters)
{
    QDomDocument doc = loadPrefixed(GetParam());
    TorkDeviceConfigModel config(doc);
    config.setFileInfo(QStringLiteral("/tmp/axis.xdc"), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    const QDomElement body = firstElementByLocalName(doc, QStringLiteral("ProfileBody"));
    // Only the last part of the path is stored, so "/tmp/axis.xdc" becomes "axis.xdc".
    EXPECT_EQ(body.attribute(QStringLiteral("fileName")), QStringLiteral("axis.xdc"));
    EXPECT_EQ(body.attribute(QStringLiteral("fileModificationTime")), QStringLiteral("14:07:09"));

    // The edited list has plain names and each row carries a uniqueIDRef, which leads from the
    // object to the parameter that has the same uniqueID.
    QDomDocument edited = documentFromText(QStringLiteral(R"(<CANopenObjectList>
      <CANopenObject index="6040" objectType="7" dataType="0006" actualValue="15" uniqueIDRef="UID_PARAM_6040"/>
      <CANopenObject index="6081" objectType="7" dataType="0007" actualValue="2500" uniqueIDRef="UID_PARAM_6081"/>
      <CANopenSubObject index="2400" subIndex="01" objectType="7" dataType="0006" actualValue="3000" uniqueIDRef="UID_PARAM_2400_01"/>
    </CANopenObjectList>)"));
    TorkObjEditModel source(edited, false);
    // An empty selection stands for the whole list: all three values are expected in the document
    // afterwards.
    config.storeActualValues(source, QModelIndexList());

    // Looks the parameter up afresh on each call. An unknown uid gives a null element, which has
    // no children, so the size check in the loop stops the test.
    auto parameter = [&](const char *uid) {
        for (const QDomElement &p : elementsByLocalName(doc, QStringLiteral("parameter")))
            if (p.attribute(QStringLiteral("uniqueID")) == QLatin1String(uid))
                return p;
        return QDomElement();
    };
    const struct {
        const char *uid;
        const char *index;
        const char *sub;
        const char *value;
    } cases[] = {
        {"UID_PARAM_6040", "6040", "", "15"}, // actualValue element added
        {"UID_PARAM_6081", "6081", "", "2500"}, // the existing one set
        {"UID_PARAM_2400_01", "2400", "01", "3000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uid);
        const QDomElement p = parameter(c.uid);
        // Looks at direct children only. Exactly one match shows that an existing element was
        // updated, as for 6081, instead of a second one being added next to it.
        const QList<QDomElement> actuals = [&] {
            QList<QDomElement> out;
            for (QDomElement a = p.firstChildElement(); !a.isNull(); a = a.nextSiblingElement())
                if (xmlLocalName(a) == QLatin1String("actualValue"))
                    out.append(a);
            return out;
        }();
        ASSERT_EQ(actuals.size(), 1);
        // A newly added element must take the prefix and namespace of its parameter, or a reader
        // that follows namespaces would not see it as part of the same vocabulary.
        EXPECT_EQ(actuals.first().nodeName(), QStringLiteral("q1:actualValue"));
        EXPECT_EQ(actuals.first().namespaceURI(), p.namespaceURI());
        EXPECT_EQ(actuals.first().attribute(QStringLiteral("value")), QLatin1String(c.value));
        // The value is kept in two places, as an attribute of the object and as an element in the
        // parameter, and both must agree.
        EXPECT_EQ(findObjectElement(doc, QString(), QLatin1String(c.index), QLatin1String(c.sub))
                      .attribute(QStringLiteral("actualValue")),
                  QLatin1String(c.value));
    }

    // Written out and read back: one well-formed document, one root.
    QDomDocument reread;
    QString error;
    // Namespace processing is on here in both runs, so text written from a tree of plain prefixed
    // names is read back that way too.
    ASSERT_TRUE(reread.setContent(config.documentText(), true, &error)) << error.toStdString();
    EXPECT_EQ(rootElementCount(reread), 1);
}

INSTANTIATE_TEST_SUITE_P(NamespaceProcessing, PrefixedFile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // The suffix becomes part of the test name, where GoogleTest accepts
                             // only letters, digits and underscores and needs each one to be
                             // unique.
                             return info.param ? std::string("Namespaces") : std::string("PlainNames");
                         });
